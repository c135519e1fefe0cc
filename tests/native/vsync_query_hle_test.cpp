// The vertical-blank query shortcut over a guest routine of the replayed
// shape (tests/guest/vsync_query): unconfigured it declines everything;
// configured, each call leaves registers, stack and time as the interpreted
// routine does; declines and their counters; site lists; the event-horizon
// skip bounds, and the skip while the drive streams the demo disc.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_native_hooks.h"
#include "core/guest_runner.h"
#include "core/memory_timing.h"
#include "disc/cdrom.h"
#include "native/vsync_query_hle.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"

namespace {

constexpr uint32_t kGpuStatPtr = 0x80090100u, kTimer1Ptr = 0x80090104u, kCache = 0x80090108u,
                   kCounter = 0x8009010Cu;

struct VsyncTest : ::testing::Test {
    core_test::GuestMachine m;
    core_test::GuestProgram prog;
    uint32_t fn = 0;

    void SetUp() override {
        psx_vsync_query_hle_reset_for_tests();
        m.boot();
        ASSERT_TRUE(core_test::load_guest_program("vsync_query", prog));
        fn = prog.symbol("vsync_query");
        core_test::put_ram_word(kGpuStatPtr, 0x1F801814u);
        core_test::put_ram_word(kTimer1Ptr, 0x1F801110u);
        core_test::put_ram_word(kCache, 0x1234u);
        core_test::put_ram_word(kCounter, 77u);
        m.cpu.gpr[28] = prog.gp;
    }
    void TearDown() override {
        psx_vsync_query_hle_reset_for_tests();
        g_core_native_hooks = kCoreNativeHookDefaults;
    }
    void prepare(uint32_t a0) {
        m.cpu.gpr[4] = a0;
        m.cpu.gpr[16] = 0x5150u;
        m.cpu.gpr[17] = 0x5151u;
        m.cpu.gpr[29] = prog.sp;
        m.cpu.gpr[31] = 0;
        psx_icache_reset();
    }
    void configure() { psx_vsync_query_hle_configure(fn, kCounter, kGpuStatPtr, kTimer1Ptr, kCache); }
    int shortcut() { return psx_vsync_query_hle_enter(&m.cpu, fn, kCounter, kGpuStatPtr, kTimer1Ptr, kCache); }
};

struct Effect {
    uint32_t gpr[32];
    uint32_t stack[3];
    uint64_t cycles;
};

Effect effect(const CPUState &cpu, uint32_t sp, uint64_t start) {
    Effect e;
    std::memcpy(e.gpr, cpu.gpr, sizeof e.gpr);
    for (int i = 0; i < 3; ++i) e.stack[i] = core_test::ram_word(sp - 32 + 16 + 4 * i);
    e.cycles = psx_get_cycle_count() - start;
    return e;
}

TEST_F(VsyncTest, UnconfiguredDeclinesEveryAddress) {
    for (uint32_t address : {0u, fn, 0x80010000u, 0xFFFFFFFFu}) EXPECT_EQ(psx_vsync_query_hle_try(&m.cpu, address), 0);
    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"calls\":0,"), std::string::npos) << json;
}

TEST_F(VsyncTest, EachCallLeavesWhatTheInterpretedRoutineLeaves) {
    configure();
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        core_test::put_ram_word(kCounter, 77u + call);
        prepare(0xFFFFFFFFu);
        const CPUState start_cpu = m.cpu;
        uint64_t start = psx_get_cycle_count();
        // Interpreted: the shortcut is out of the dispatcher for this run.
        g_core_native_hooks.psx_vsync_query_hle_try = kCoreNativeHookDefaults.psx_vsync_query_hle_try;
        m.run_dispatched(fn);
        const Effect real = effect(m.cpu, prog.sp, start);
        EXPECT_EQ(real.gpr[2], 77u + call);

        m.cpu = start_cpu;
        psx_icache_reset();
        start = psx_get_cycle_count();
        ASSERT_EQ(shortcut(), 1);
        const Effect fast = effect(m.cpu, prog.sp, start);
        EXPECT_EQ(m.cpu.pc, 0u);
        for (int r = 1; r < 32; ++r) EXPECT_EQ(fast.gpr[r], real.gpr[r]) << "r" << r;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fast.stack[i], real.stack[i]) << "stack word " << i;
        EXPECT_EQ(fast.cycles, real.cycles);
    }
}

TEST_F(VsyncTest, DeclinesWhatItCannotReproduceAndCountsWhy) {
    configure();
    prepare(0);  // a0 other than -1
    EXPECT_EQ(psx_vsync_query_hle_try(&m.cpu, fn), 0);
    prepare(0xFFFFFFFFu);
    psx_vsync_query_hle_set_enabled(0);
    EXPECT_EQ(psx_vsync_query_hle_try(&m.cpu, fn), 0);
    psx_vsync_query_hle_set_enabled(1);
    core_test::put_ram_word(kGpuStatPtr, 0x1F801810u);  // the game's pointer is not the expected one
    EXPECT_EQ(psx_vsync_query_hle_try(&m.cpu, fn), 0);
    EXPECT_EQ(m.cpu.gpr[29], prog.sp);  // a decline leaves the guest untouched
    EXPECT_EQ(psx_vsync_query_hle_try(&m.cpu, fn + 4), 0);  // not the routine: not even counted
    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    const std::string s = json;
    for (const char *member : {"\"calls\":3,", "\"handled\":0,", "\"fallback_mode\":2,", "\"fallback_layout\":1,"})
        EXPECT_NE(s.find(member), std::string::npos) << member << " in " << s;
}

TEST_F(VsyncTest, SiteListsIgnoreZeroRepeatsAndOverflow) {
    psx_vsync_query_hle_add_event_horizon_site(0);
    for (uint32_t i = 0; i < 50; ++i) psx_vsync_query_hle_add_event_horizon_site(0x80020000u + 8 * i);
    psx_vsync_query_hle_add_event_horizon_site(0x80020000u);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80030000u);
    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    const std::string s = json;
    EXPECT_NE(s.find("\"horizon_sites\":48,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"extra_horizon_sites\":1,"), std::string::npos) << s;
}

// The drive streams sectors of the demo disc while the game polls: every
// skip lies within 65..1,200,000 cycles and ends no later than the next
// device event (or, when that is too close, the drive's next interrupt).
TEST_F(VsyncTest, HorizonSkipDuringADiscLoadStopsAtTheNextDeviceEvent) {
    cdrom_init(TESSARY_BINARY_DIR "/demo/demo.cue");
    ASSERT_TRUE(cdrom_has_disc());
    configure();
    psx_vsync_query_hle_set_horizon_any(1);
    i_mask = 0x5;  // the game waits for the vertical blank and the drive
    psx_irq_pending_refresh();
    cdrom_write(0x1F801800u, 0);
    cdrom_write(0x1F801801u, 0x06);  // ReadN from the start of the data area
    ASSERT_TRUE(cdrom_load_in_progress());
    int skips = 0;
    for (int call = 0; call < 400; ++call) {
        SCOPED_TRACE(call);
        const uint32_t next = cycles_to_next_event();
        const uint32_t bound = next > 64 ? next : cdrom_cycles_to_irq(0xFFFFFFFFu);
        uint64_t cycles_before;
        psx_vsync_query_hle_horizon_totals(nullptr, &cycles_before);
        prepare(0xFFFFFFFFu);
        ASSERT_EQ(shortcut(), 1);
        uint64_t cycles_after;
        psx_vsync_query_hle_horizon_totals(nullptr, &cycles_after);
        const uint64_t skip = cycles_after - cycles_before;
        if (skip == 0) continue;
        ++skips;
        EXPECT_GE(skip, 65u);
        EXPECT_LE(skip, 1200000u);
        EXPECT_LE(skip, bound);
        // The guest takes the drive's interrupt so that it keeps streaming.
        cdrom_write(0x1F801800u, 1);
        cdrom_write(0x1F801803u, 0x1F);
    }
    EXPECT_GT(skips, 10);
    i_mask = 0;
    psx_irq_pending_refresh();
    cdrom_init("/nonexistent/tessary-no-disc.cue");
}

}  // namespace
