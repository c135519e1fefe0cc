// CD-ROM read stream: sector timing, data through DMA and port 2, whole-
// sector mode, the ring when the guest falls behind, held data-ready
// interrupts, and stream continuation.
#include "cdrom_test_util.h"

#include "disc/iso_reader.h"

using namespace cdrom_test;
using disc_test::Fixture;
using disc_test::ScratchDir;
using Bytes = std::vector<uint8_t>;

namespace {

class CdromRead : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        fx = disc_test::build_fixture(dir.path(), false, true);
        bin = disc_test::read_file(fx.disc.bin_path);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(fx.disc.cue_path));
        PS1::ISOFileEntry e;
        ASSERT_TRUE(r.FindFile("README.TXT", e));
        readme_lba = e.lba;
    }
    // Bytes [from, from + n) of raw sector lba, straight from the image file.
    Bytes raw(uint32_t lba, size_t from, size_t n) const {
        if (size_t(lba) * 2352 + from + n > bin.size()) {
            ADD_FAILURE() << "sector " << lba << " is past the end of the fixture image";
            return {};
        }
        const auto *p = bin.data() + size_t(lba) * 2352 + from;
        return Bytes(p, p + n);
    }
    static Bytes dma_sector() {
        Bytes out;
        const uint32_t words = cdrom_dma_sector_word_count();
        for (uint32_t i = 0; i < words; ++i) {
            if (!cdrom_dma_ready()) break;
            const uint32_t w = cdrom_dma_read();
            for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
        }
        return out;
    }
    static void want_data() { reg_write(kPort3, 0, 0x80); }
    void start(uint8_t mode, uint32_t lba) {
        exchange(0x0E, {mode});
        exchange(0x02, setloc_params(lba));
        t_read = psx_cycle_count;
        uint32_t type = 0;
        EXPECT_EQ(exchange(0x06, {}, &type), Bytes{uint8_t(0x22)});
        EXPECT_EQ(type, 3u);
    }
    static CdromDebugSnapshot snap() {
        CdromDebugSnapshot s;
        cdrom_debug_snapshot(&s);
        return s;
    }

    ScratchDir dir;
    Fixture fx;
    Bytes bin;
    uint32_t readme_lba = 0;
    uint64_t t_read = 0;
};

TEST_F(CdromRead, SectorsArriveAtTheirPeriodAndDmaCarriesTheUserData) {
    struct Case {
        uint8_t mode;
        uint64_t first, period;
    } cases[] = {{0x80, 451584, 225792}, {0x00, 903168, 451584}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        mount(fx.disc.cue_path);
        start(c.mode, readme_lba);
        for (uint32_t k = 0; k < 3; ++k) {
            ASSERT_EQ(run_to_raise(), 1u);
            EXPECT_EQ(rec().raises.back().cycle, t_read + c.first + k * c.period + 5000);
            EXPECT_EQ(response(), Bytes{0x22});
            ack();
            want_data();
            EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
            EXPECT_EQ(dma_sector(), raw(readme_lba + k, 24, 2048));
            EXPECT_EQ(cdrom_dma_ready(), 0);
            EXPECT_EQ(cdrom_dma_read(), 0u);  // past the sector's end
            reg_write(kPort3, 0, 0x00);
        }
        EXPECT_EQ(cdrom_get_delivered_lba(), int32_t(readme_lba + 2));
    }
}

TEST_F(CdromRead, WholeSectorModeGivesHeaderSubheaderDataAndErrorCodes) {
    mount(fx.disc.cue_path);
    start(0xA0, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    ack();
    want_data();
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    EXPECT_EQ(dma_sector(), raw(readme_lba, 12, 2340));
}

TEST_F(CdromRead, PortTwoReadsBytesAndRequestBitReplaysTheSector) {
    mount(fx.disc.cue_path);
    start(0x80, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    ack();
    EXPECT_EQ(cdrom_read(kPort2), 0u);  // request bit clear: nothing
    want_data();
    EXPECT_TRUE(cdrom_read(kPort0) & 0x40);
    Bytes got;
    for (int i = 0; i < 2048; ++i) got.push_back(static_cast<uint8_t>(cdrom_read(kPort2)));
    EXPECT_EQ(got, raw(readme_lba, 24, 2048));
    EXPECT_FALSE(cdrom_read(kPort0) & 0x40);
    EXPECT_EQ(cdrom_read(kPort2), 0u);
    // Setting bit 7 again replays the same sector from its first byte.
    want_data();
    EXPECT_EQ(cdrom_read(kPort2), raw(readme_lba, 24, 1)[0]);
    // Clearing it empties the FIFO.
    reg_write(kPort3, 0, 0x00);
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
}

TEST_F(CdromRead, EmptyFifoWordCountFollowsTheSectorSize) {
    exchange(0x0E, {0x20});
    EXPECT_EQ(cdrom_dma_sector_word_count(), 585u);
    exchange(0x0E, {0x00});
    EXPECT_EQ(cdrom_dma_sector_word_count(), 512u);
}

TEST_F(CdromRead, CookedImageSynthesisesTheWholeSectorHeader) {
    mount(fx.disc.iso_path);
    start(0xA0, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    ack();
    want_data();
    EXPECT_EQ(cdrom_dma_sector_word_count(), 515u);
    const Bytes got = dma_sector();
    ASSERT_EQ(got.size(), 2060u);
    const uint32_t f = readme_lba + 150;
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 12),
              (Bytes{bcd(f / 4500), bcd(f / 75 % 60), bcd(f % 75), 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(got.begin() + 12, got.end()), raw(readme_lba, 24, 2048));
}

TEST_F(CdromRead, UnacknowledgedStreamWrapsTheRingAndKeepsOnlyTheNewest) {
    mount(fx.disc.cue_path);
    start(0x80, 20);
    ASSERT_EQ(run_to_raise(), 1u);  // sector 1 delivered, never acknowledged
    const size_t raised = rec().raises.size();
    // Sectors 2..8 fill the rest of the ring; each further one drops one.
    for (int k = 2; k <= 8; ++k) run(225792);
    EXPECT_EQ(snap().ring_dropped, 0u);
    EXPECT_EQ(snap().int1_pended, 7u);
    EXPECT_EQ(snap().int1_lost, 6u);
    run(225792);
    EXPECT_EQ(snap().ring_dropped, 1u);
    run(225792);
    EXPECT_EQ(snap().ring_dropped, 2u);
    EXPECT_EQ(rec().raises.size(), raised);
    // The acknowledge lets the held INT1 through 500 cycles later, with the
    // newest sector (the tenth, LBA 29) current.
    response();
    const uint64_t t_ack = psx_cycle_count;
    ack();
    ASSERT_EQ(run_to_raise(), 1u);
    EXPECT_EQ(rec().raises.back().cycle, t_ack + 500 + 5000);
    ack();
    want_data();
    EXPECT_EQ(dma_sector(), raw(29, 24, 2048));
}

TEST_F(CdromRead, DuringDmaANewSectorBecomesCurrentWithoutAnInterrupt) {
    mount(fx.disc.cue_path);
    start(0x80, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    want_data();
    rec().dma_active = 1;
    EXPECT_EQ(dma_sector(), raw(readme_lba, 24, 2048));
    const size_t raised = rec().raises.size();
    run(225792);  // next sector while INT1 is still set and DMA runs
    EXPECT_EQ(rec().raises.size(), raised);
    EXPECT_EQ(snap().pending_dataready, 0u);
    EXPECT_EQ(dma_sector(), raw(readme_lba + 1, 24, 2048));
    rec().dma_active = 0;
}

// A sector that arrives while the FIFO still holds part of the one before
// waits in the ring: asking whether DMA data is ready without loading it
// (the clock's next-event search) leaves it there; loading it is a separate
// step, made only while a transfer to RAM runs.
TEST_F(CdromRead, ReadinessIsAnsweredWithoutLoadingTheNextSector) {
    mount(fx.disc.cue_path);
    start(0x80, readme_lba);
    ASSERT_EQ(run_to_raise(), 1u);
    want_data();
    rec().dma_active = 1;
    for (int i = 0; i < 10; ++i) cdrom_dma_read();
    run(225792);  // the next sector, with 502 words of this one unread
    for (int i = 10; i < 512; ++i) cdrom_dma_read();
    rec().dma_active = 0;
    EXPECT_EQ(cdrom_dma_ready_peek(), 0) << "no transfer runs";
    EXPECT_EQ(cdrom_dma_fifo_prime(), 0);
    rec().dma_active = 1;
    EXPECT_EQ(cdrom_dma_ready_peek(), 1);
    EXPECT_EQ(cdrom_dma_ready_peek(), 1);
    EXPECT_EQ(cdrom_dma_read(), 0u) << "the FIFO was loaded by a question";
    EXPECT_EQ(cdrom_dma_fifo_prime(), 1);
    EXPECT_EQ(cdrom_dma_fifo_prime(), 0) << "loaded once";
    EXPECT_EQ(dma_sector(), raw(readme_lba + 1, 24, 2048));
    rec().dma_active = 0;
}

TEST_F(CdromRead, ReadNContinuesTheSameStreamAndRestartsAfterANewSetloc) {
    mount(fx.disc.cue_path);
    start(0x80, 20);
    ASSERT_EQ(run_to_raise(), 1u);
    ack();
    // Same stream, no Setloc: INT3 and the next sector on its normal period.
    uint32_t type = 0;
    exchange(0x06, {}, &type);
    EXPECT_EQ(type, 3u);
    ASSERT_EQ(run_to_raise(), 1u);
    EXPECT_EQ(rec().raises.back().cycle, t_read + 451584 + 225792 + 5000);
    ack();
    // A Setloc elsewhere on the 32-sector disc and ReadN: the stream restarts
    // with the first delay.
    exchange(0x02, setloc_params(30));
    const uint64_t t1 = psx_cycle_count;
    exchange(0x06);
    ASSERT_EQ(run_to_raise(), 1u);
    EXPECT_EQ(rec().raises.back().cycle, t1 + 451584 + 5000);
    ack();
    want_data();
    EXPECT_EQ(dma_sector(), raw(30, 24, 2048));
}

TEST_F(CdromRead, PauseStopsTheStream) {
    mount(fx.disc.cue_path);
    start(0x80, 20);
    ASSERT_EQ(run_to_raise(), 1u);
    ack();
    exchange(0x09);
    uint32_t type = 0;
    second_response(&type);
    EXPECT_EQ(type, 2u);
    const size_t n = rec().raises.size();
    run(5000000);
    EXPECT_EQ(rec().raises.size(), n);
    EXPECT_FALSE(cdrom_data_read_active());
}

}  // namespace

namespace {

TEST_F(CdromRead, GetlocLReportsTheLastSectorsHeaderAndStatusQueriesFollowTheStream) {
    mount(fx.disc.cue_path);
    EXPECT_FALSE(cdrom_load_in_progress());
    exchange(0x0E, {0x80});
    exchange(0x02, setloc_params(readme_lba));
    exchange(0x1B);  // ReadS reads like ReadN
    EXPECT_TRUE(cdrom_data_read_active());
    EXPECT_TRUE(cdrom_load_in_progress());
    EXPECT_FALSE(cdrom_fmv_stream_pending());
    ASSERT_EQ(run_to_raise(), 1u);
    ack();
    const Bytes header = raw(readme_lba, 12, 8);  // BCD time, mode, file, channel, submode, coding
    EXPECT_EQ(exchange(0x10), header);
    exchange(0x09);
    uint32_t type;
    second_response(&type);
    EXPECT_FALSE(cdrom_data_read_active());
    EXPECT_TRUE(cdrom_load_in_progress());  // the burst ended within the last 30 frames
}

}  // namespace
