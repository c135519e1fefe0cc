// CD-ROM read timing settings: the game speed divisor, instant reads, warm
// routes, resident reads completed by a mod, and the post-load boost.
#include "cdrom_test_util.h"

#include <cstring>

using namespace cdrom_test;
using disc_test::ScratchDir;
using Bytes = std::vector<uint8_t>;

namespace {

class CdromTiming : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        fx = disc_test::build_fixture(dir.path(), false, false);
        bin = disc_test::read_file(fx.disc.bin_path);
        mount(fx.disc.cue_path);
    }
    void TearDown() override {
        cdrom_set_speed(1);
        cdrom_set_game_speed(1);
        CdromTest::TearDown();
    }
    Bytes user(uint32_t lba) const {
        const auto *p = bin.data() + size_t(lba) * 2352 + 24;
        return Bytes(p, p + 2048);
    }
    // Starts a read and returns the cycles from ReadN to each of the first
    // n data-ready raises, acknowledging each.
    std::vector<uint64_t> sector_times(uint8_t mode, uint32_t lba, int n) {
        exchange(0x0E, {mode});
        exchange(0x02, setloc_params(lba));
        const uint64_t t0 = psx_cycle_count;
        exchange(0x06);
        std::vector<uint64_t> t;
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(run_to_raise(), 1u);
            t.push_back(rec().raises.back().cycle - 5000 - t0);
            ack();
        }
        exchange(0x09);
        uint32_t type;
        second_response(&type);
        return t;
    }
    ScratchDir dir;
    disc_test::Fixture fx;
    Bytes bin;
};

TEST_F(CdromTiming, GameDivisorAppliesOnceTheGameStarts) {
    cdrom_init(fx.disc.cue_path.c_str());
    cdrom_set_game_speed(4);
    EXPECT_EQ(sector_times(0x80, 20, 2), (std::vector<uint64_t>{451584, 451584 + 225792}));
    cdrom_notify_game_started();
    // At an accelerated speed the sector clock also waits while an
    // interrupt is outstanding: here the 5000 cycles until each one is
    // raised and acknowledged.
    EXPECT_EQ(sector_times(0x80, 20, 2), (std::vector<uint64_t>{5000 + 112896, 2 * 5000 + 112896 + 56448}));
    // Reads with XA audio or the filter on keep the console's timing.
    EXPECT_EQ(sector_times(0xC0, 20, 2), (std::vector<uint64_t>{451584, 451584 + 225792}));
    // cdrom_init puts the speed back to normal until the game starts again.
    cdrom_init(nullptr);
    EXPECT_EQ(sector_times(0x80, 20, 1), std::vector<uint64_t>{451584});
}

TEST_F(CdromTiming, InstantReadsUseTheBudgetWithAFloor) {
    cdrom_set_speed(0);
    cdrom_set_instant_rate(32);
    EXPECT_EQ(sector_times(0x80, 20, 3), (std::vector<uint64_t>{22640, 2 * 22640, 3 * 22640}));
    cdrom_set_instant_rate(100000);
    EXPECT_EQ(cdrom_get_instant_rate(), 4096);
    // 564,480 / 4096 = 137 cycles, raised to the 500-cycle floor.
    const auto t = sector_times(0x80, 20, 1);
    EXPECT_EQ(t[0], 5000u + 500);
    cdrom_set_instant_rate(0);
    EXPECT_EQ(cdrom_get_instant_rate(), 1);
}

TEST_F(CdromTiming, CommandDelaysScaleButPauseAndInitDoNot) {
    cdrom_set_speed(4);
    struct Case {
        uint8_t cmd;
        uint64_t delay;
    } cases[] = {{0x08, 7500}, {0x07, 7500}, {0x0A, 0x20000}, {0x1A, 33868}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        const uint64_t t0 = psx_cycle_count;
        exchange(c.cmd);
        uint32_t type;
        second_response(&type);
        EXPECT_EQ(rec().raises.back().cycle - t0, std::max<uint64_t>(c.delay, 5000) + 5000);
    }
    // A far seek: 1,806,336 / 4.
    exchange(0x02, setloc_params(1000));
    const uint64_t t0 = psx_cycle_count;
    exchange(0x15);
    uint32_t type;
    second_response(&type);
    EXPECT_EQ(rec().raises.back().cycle - t0, 451584u + 5000);
}

TEST_F(CdromTiming, WarmRouteReadsAtItsRateAndWaitsForTheGuest) {
    const int32_t lbas[] = {20, 30};
    cdrom_register_warm_route(18, lbas, 2, 8);
    cdrom_register_warm_route(-1, lbas, 2, 8);  // malformed: ignored
    cdrom_register_warm_route(18, lbas, 0, 8);
    exchange(0x02, setloc_params(18));  // arms
    exchange(0x0E, {0x80});
    exchange(0x02, setloc_params(20));  // becomes active
    const uint64_t t0 = psx_cycle_count;
    exchange(0x06);
    ASSERT_EQ(run_to_raise(), 1u);
    // 564,480 / 8, after the wait for ReadN's INT3.
    EXPECT_EQ(rec().raises.back().cycle - t0, 5000 + 70560u + 5000);
    // Left unacknowledged, the clock stands still: nothing is dropped.
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);
    run(20 * 70560);
    CdromDebugSnapshot s;
    cdrom_debug_snapshot(&s);
    EXPECT_EQ(s.ring_dropped, 0u);
    EXPECT_EQ(s.int1_pended, 0u);
    char json[512];
    cdrom_warm_route_stats_json(json, sizeof json);
    const std::string j = json;
    EXPECT_NE(
        j.find(
            "\"configured\":1,\"enabled\":1,\"armed\":0,\"active\":1,\"routes\":1,\"active_route\":0,"
            "\"arm_lba\":18,\"route_entries\":2,\"next_entry\":1,\"rate\":8,\"matches\":1,\"mismatches\":0,"
            "\"sectors\":1,"),
        std::string::npos)
        << j;
    ack();
    ASSERT_EQ(run_to_raise(), 1u);
    ack();
    // A Setloc off the route drops it; an arming LBA re-arms.
    exchange(0x02, setloc_params(50));
    cdrom_warm_route_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"active\":0"), std::string::npos);
    EXPECT_NE(std::string(json).find("\"mismatches\":1"), std::string::npos);
    EXPECT_EQ(cdrom_warm_route_stats_json(nullptr, 7), 7);
}

TEST_F(CdromTiming, ResidentCompleteReadAndFeedDeliverFromMemory) {
    exchange(0x0E, {0x80});
    exchange(0x02, setloc_params(20));
    exchange(0x06);
    Bytes last = user(22);
    int calls = 0;
    auto deliver = [](void *ctx) {
        ++*static_cast<int *>(ctx);
        return 1;
    };
    // Wrong data for the last sector: refused, nothing delivered.
    Bytes wrong = last;
    wrong[100] ^= 1;
    EXPECT_EQ(cdrom_resident_complete_read(20, 3, wrong.data(), deliver, &calls), 0);
    EXPECT_EQ(calls, 0);
    const size_t raised = rec().raises.size();
    ASSERT_EQ(cdrom_resident_complete_read(20, 3, last.data(), deliver, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(cdrom_data_read_active());
    EXPECT_EQ(cdrom_get_delivered_lba(), 22);
    EXPECT_EQ(cdrom_dma_ready(), 0);  // the sector was taken by the mod
    EXPECT_EQ(rec().raises.size(), raised);

    // A new stream at the next LBA can be fed: the sector arrives at once.
    exchange(0x06);
    const Bytes next = user(23);
    EXPECT_EQ(cdrom_resident_feed_sector(24, user(24).data()), 0);  // not the read position
    ASSERT_EQ(cdrom_resident_feed_sector(23, next.data()), 1);
    EXPECT_EQ(run_to_raise(), 1u);
    ack();
    reg_write(kPort3, 0, 0x80);
    Bytes got;
    while (cdrom_dma_ready()) {
        const uint32_t w = cdrom_dma_read();
        for (int b = 0; b < 4; ++b) got.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
    EXPECT_EQ(got, next);
}

TEST_F(CdromTiming, BoostAfterALoadBringsLongDeadlinesNear) {
    command(0x1E);  // ReadTOC: second response 30,000,000 cycles out
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 180);
    EXPECT_TRUE(cdrom_savestate_cd_wait_active());
    const uint64_t t0 = psx_cycle_count;
    EXPECT_EQ(run_to_raise(), 3u);
    EXPECT_EQ(rec().raises.back().cycle - t0, 4096u);  // presentation clamped too
    ack();
    EXPECT_EQ(run_to_raise(), 2u);
    EXPECT_EQ(rec().raises.back().cycle - t0, 4096u + 5000);
    ack();
    cdrom_savestate_boost_vblank();
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 179);
    EXPECT_FALSE(cdrom_savestate_cd_wait_active());
    // A drive brought up afresh (the next session in this process) has no
    // load to catch up with.
    cdrom_init(nullptr);
    EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
}

}  // namespace
