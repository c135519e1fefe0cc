// CD-ROM save-state section: size, byte-exact round trips, restored
// behaviour, the shorter accepted forms, and refusal of every count, index
// and size that is out of range.
#include "cdrom_test_util.h"

using namespace cdrom_test;
using disc_test::ScratchDir;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kBase = 4935;

Bytes section() {
    Bytes b(cdrom_snapshot_bytes());
    EXPECT_TRUE(cdrom_snapshot_write(b.data()));
    return b;
}

void put32(Bytes &b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

class CdromSnapshot : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        fx = disc_test::build_fixture(dir.path(), false, false);
        mount(fx.disc.cue_path);
    }
    // A busy controller: a read stream whose guest fell behind (held INT1,
    // several ring slots), a queued command and a partly read FIFO.
    void busy_state() {
        exchange(0x0E, {0x80});
        exchange(0x02, {0x00, 0x02, 0x20});
        exchange(0x06);
        ASSERT_EQ(run_to_raise(), 1u);
        ack();
        cdrom_write(kPort0, 0);
        cdrom_write(kPort3, 0x80);
        for (int i = 0; i < 100; ++i) cdrom_read(kPort2);
        run(225792 * 3 + 1000);             // INT1 set again; more sectors held
        command(0x02, {0x00, 0x03, 0x00});  // queued behind the INT1
        cdrom_write(kPort2, 0x42);          // a parameter byte left over
        step(777);
    }
    ScratchDir dir;
    disc_test::Fixture fx;
};

TEST_F(CdromSnapshot, SectionRoundTripsByteForByte) {
    EXPECT_EQ(cdrom_snapshot_bytes(), kSectionBytes);
    busy_state();
    const Bytes a = section();
    ASSERT_EQ(a.size(), kSectionBytes);
    EXPECT_EQ(Bytes(a.begin() + 4935, a.begin() + 4939), (Bytes{'C', 'D', 'F', '2'}));
    EXPECT_EQ(Bytes(a.begin() + 23739, a.begin() + 23743), (Bytes{'C', 'D', 'F', '3'}));
    cdrom_init(nullptr);  // a fresh controller with the same disc
    ASSERT_TRUE(cdrom_snapshot_validate(a.data(), kSectionBytes));
    ASSERT_TRUE(cdrom_snapshot_read(a.data(), kSectionBytes));
    EXPECT_EQ(section(), a);
}

// What the guest sees from a point on: raises and the data it takes.
std::vector<uint64_t> continue_and_trace(CdromTest &) {
    std::vector<uint64_t> trace;
    const size_t first = rec().raises.size();
    for (int k = 0; k < 6; ++k) {
        uint32_t d = cdrom_cycles_to_irq(0xFF);
        uint64_t end = psx_cycle_count + 600000;
        size_t before = rec().raises.size();
        while (rec().raises.size() == before && psx_cycle_count < end) {
            d = cdrom_cycles_to_irq(0xFF);
            if (d == 0) d = 1;
            if (d > 0x4000) d = 0x4000;
            psx_cycle_count += d;
            cdrom_advance(d);
        }
        while (cdrom_read(kPort0) & 0x20) trace.push_back(cdrom_read(kPort1));
        cdrom_write(kPort0, 1);
        cdrom_write(kPort3, 0x1F);
        cdrom_write(kPort0, 0);
        cdrom_write(kPort3, 0x80);
        for (int i = 0; i < 8; ++i) trace.push_back(cdrom_read(kPort2));
    }
    for (size_t i = first; i < rec().raises.size(); ++i) {
        trace.push_back(rec().raises[i].cycle);
        trace.push_back(rec().raises[i].type);
    }
    return trace;
}

TEST_F(CdromSnapshot, RestoredControllerBehavesAsTheOriginal) {
    busy_state();
    const Bytes a = section();
    const uint64_t t = psx_cycle_count;
    const auto original = continue_and_trace(*this);
    EXPECT_GT(original.size(), 60u);
    psx_cycle_count = t;
    cdrom_init(nullptr);
    ASSERT_TRUE(cdrom_snapshot_read(a.data(), kSectionBytes));
    EXPECT_EQ(continue_and_trace(*this), original);
}

TEST_F(CdromSnapshot, ShorterFormsAreAcceptedWithTheirDefaults) {
    busy_state();
    Bytes a = section();
    // The tail carries the pending-Setloc flag; without it none is pending.
    a[23743] = 1;
    ASSERT_TRUE(cdrom_snapshot_read(a.data(), kSectionBytes));
    EXPECT_EQ(section()[23743], 1);
    ASSERT_TRUE(cdrom_snapshot_read(a.data(), kSectionBytes - 5));
    EXPECT_EQ(section()[23743], 0);
    // Base part only: the data FIFO becomes ring slot 0 and nothing is held
    // for presentation.
    ASSERT_TRUE(cdrom_snapshot_validate(a.data(), kBase));
    ASSERT_TRUE(cdrom_snapshot_read(a.data(), kBase));
    const Bytes b = section();
    EXPECT_EQ(Bytes(b.begin(), b.begin() + kBase), Bytes(a.begin(), a.begin() + kBase));
    EXPECT_EQ(Bytes(b.begin() + 4939, b.begin() + 4955), Bytes(16, 0));  // indices 0, no held time
    EXPECT_EQ(Bytes(b.begin() + 4955, b.begin() + 4955 + 2340), Bytes(a.begin() + 65, a.begin() + 65 + 2340));
    EXPECT_EQ(b[23743], 0);
}

TEST_F(CdromSnapshot, EveryOutOfRangeCountIsRefusedWithoutChange) {
    busy_state();
    const Bytes good = section();
    struct Case {
        const char *name;
        size_t off;
        uint32_t value;
        int width;
    } cases[] = {
        {"index", 0, 4, 1},
        {"interrupt flag", 4, 6, 1},
        {"interrupt enable", 3, 0x20, 1},
        {"parameter count high", 37, 17, 4},
        {"parameter count negative", 37, 0xFFFFFFFFu, 4},
        {"response count", 61, 17, 4},
        {"response read beyond count", 57, 2, 4},
        {"fifo size", 2413, 2341, 4},
        {"fifo position beyond size", 2405, 2049, 4},
        {"last sector size", 4761, 2341, 4},
        {"read minute", 4807, 100, 4},
        {"read second", 4811, 60, 4},
        {"read sector", 4815, 75, 4},
        {"read sector negative", 4815, 0xFFFFFFFFu, 4},
        {"xa history", 4860, 40000, 4},
        {"speed divisor", 4883, 0xFFFFFFFFu, 4},
        {"instant budget", 4891, 0, 4},
        {"queued count", 4925, 17, 4},
        {"ring read index", 4939, 8, 4},
        {"ring write index", 4943, 0xFFFFFFFFu, 4},
        {"held slot", 4947, 8, 4},
        {"held presentation", 4951, 502, 4},
        {"slot position beyond size", 4955 + 2340, 2341, 4},
        {"slot size", 4955 + 3 * 2348 + 2344, 2341, 4},
        {"extension tag", 4935, 'X', 1},
        {"tail tag", 23739, 'X', 1},
        {"setloc pending", 23743, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = good;
        if (c.width == 1)
            bad[c.off] = static_cast<uint8_t>(c.value);
        else
            put32(bad, c.off, c.value);
        EXPECT_FALSE(cdrom_snapshot_validate(bad.data(), kSectionBytes));
        EXPECT_FALSE(cdrom_snapshot_read(bad.data(), kSectionBytes));
        EXPECT_EQ(section(), good);
    }
    // Sizes other than the three forms, and no buffer.
    for (uint32_t len : {0u, kBase - 1, kBase + 1, kSectionBytes - 6, kSectionBytes - 4, kSectionBytes + 1}) {
        SCOPED_TRACE(len);
        Bytes longer = good;
        longer.resize(kSectionBytes + 1);
        EXPECT_FALSE(cdrom_snapshot_validate(longer.data(), len));
    }
    EXPECT_FALSE(cdrom_snapshot_validate(nullptr, kSectionBytes));
    EXPECT_FALSE(cdrom_snapshot_read(nullptr, kSectionBytes));
    // The edges that are still valid.
    Bytes edge = good;
    put32(edge, 4951, 501);
    EXPECT_TRUE(cdrom_snapshot_validate(edge.data(), kSectionBytes));
}

// A section loaded a second after it was taken: the next sector is due one
// stored read delay after the load, and its timing record says so.
TEST_F(CdromSnapshot, RestoreSchedulesTheNextTimingRecordFromTheLoad) {
    exchange(0x0E, {0x80});
    exchange(0x02, {0x00, 0x02, 0x20});
    exchange(0x06);
    ASSERT_EQ(run_to_raise(), 1u);
    response();
    ack();
    run(100000);
    const Bytes a = section();
    psx_cycle_count += 33868800;
    const uint64_t loaded = psx_cycle_count;
    ASSERT_TRUE(cdrom_snapshot_read(a.data(), kSectionBytes));
    const uint64_t next = cdrom_timing_total();
    ASSERT_EQ(run_to_raise(), 1u);
    CdromTimingRecord r{};
    ASSERT_EQ(cdrom_timing_record(next, &r), 1);
    EXPECT_EQ(r.scheduled, r.processed);
    // The INT1 reached the interrupt controller 5,000 cycles after its
    // sector; the section was taken 100,000 cycles after that.
    EXPECT_EQ(r.processed, loaded + (225792 - 5000 - 100000));
}

TEST_F(CdromSnapshot, RestoreDuringALidCycleRestartsItWithoutAnInterrupt) {
    const char *paths[8] = {fx.disc.cue_path.c_str()};
    cdrom_disc_roster_set(paths, 1, 1);
    ASSERT_EQ(cdrom_disc_select(1), 1);
    EXPECT_EQ(run_to_raise(), 5u);
    response();
    ack();
    run(1000000);
    const Bytes a = section();
    const uint64_t t = psx_cycle_count;
    ASSERT_TRUE(cdrom_snapshot_read(a.data(), kSectionBytes));
    const size_t n = rec().raises.size();
    run(67737600 - 1);
    EXPECT_FALSE(cdrom_has_disc());  // a full two seconds from the restore
    run(1);
    EXPECT_TRUE(cdrom_has_disc());
    EXPECT_EQ(psx_cycle_count, t + 67737600);
    EXPECT_EQ(rec().raises.size(), n);
    EXPECT_EQ(exchange(0x01), Bytes{0x12});
}

}  // namespace
