// Idle-loop skipping: polling and countdown loops skipped to the next
// observable event after four identical iterations, loops that touch device
// registers or store more than once left alone, memory countdowns at audited
// sites, the enable decision, and the vblank fixture run with skipping on.

#include <cstdlib>
#include <map>

#include "core/device_bus.h"
#include "core/dirty_ram_dispatch.h"
#include "core/idle_skip.h"
#include "core/io_registers.h"
#include "guest_runner.h"
#include "psx_cycles.h"

extern "C" int32_t g_psx_vblank_cycles;

namespace {

uint64_t g_vblank_at;  // absolute cycle of the next vblank

const PsxDeviceClock kClock = {
    [](uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) {},
    []() {},
    []() {},
    []() { return psx_cycle_count >= g_vblank_at ? 0u : uint32_t(g_vblank_at - psx_cycle_count); },
    [](uint32_t) { return 0xFFFFFFFFu; },
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
};

std::map<uint32_t, uint32_t> g_host_writes;
void host_write(uint32_t a, uint32_t v) { g_host_writes[a] = v; }

constexpr uint32_t kLoop = 0x80012000u;

struct IdleTest : ::testing::Test {
    CPUState cpu{};
    uint32_t track = 0, last_addr = 0xFFFFFFFFu, last_val = 0;

    void SetUp() override {
        core_test::boot();
        g_psx_device_clock = &kClock;
        psx_cycles_reset_for_boot();
        psx_cpu_state_reset(&cpu);
        psx_idle_skip_set_enabled(1);
        psx_idle_skip_set_ext(0);
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_audited_only(0);
        g_host_writes.clear();
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        i_mask = 0;
    }
    void TearDown() override {
        g_psx_device_clock = &kPsxDeviceClock;
        psx_idle_skip_set_enabled(0);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_audited_only(0);
        psx_cycles_reset_for_boot();
    }
    // One loop iteration of q cycles ending at the interrupt check at pc.
    void iterate(uint32_t q, uint32_t pc = kLoop) {
        psx_cpu_charge(q);
        psx_idle_note_check(&cpu, pc);
    }
};

TEST_F(IdleTest, PollingLoopSkipsToTheNextVblankAfterFourIdenticalIterations) {
    g_vblank_at = 1200;
    psx_idle_note_check(&cpu, kLoop);  // a new candidate at cycle 0
    for (int i = 0; i < 4; ++i) iterate(40);
    EXPECT_EQ(g_idle_skip_count, 0u) << "three identical iterations are not enough";
    iterate(40);
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 1000u) << "25 iterations of 40 cycles";
    EXPECT_EQ(g_idle_skip_last_quantum, 40u);
    EXPECT_EQ(g_idle_skip_last_pc, kLoop);
    EXPECT_EQ(psx_get_cycle_count(), 1200u);
}

TEST_F(IdleTest, CountdownRegisterStopsAtOne) {
    g_vblank_at = 1000000;
    cpu.gpr[5] = 15;
    psx_idle_note_check(&cpu, kLoop);
    for (int i = 0; i < 5; ++i) {
        --cpu.gpr[5];
        iterate(16);
    }
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_idle_skip_cycles, 9u * 16);
    EXPECT_EQ(cpu.gpr[5], 1u);
}

TEST_F(IdleTest, DoubtfulLoopsAreNeverSkipped) {
    struct Case {
        const char *what;
        void (*each)(CPUState *);
    } cases[] = {
        {"device register access", [](CPUState *) { ++g_mmio_access_count; }},
        {"a guest store", [](CPUState *) { ++g_guest_store_count; }},
        {"two registers change", [](CPUState *c) { --c->gpr[5], --c->gpr[6]; }},
        {"hi changes", [](CPUState *c) { ++c->hi; }},
        {"register counts down by two", [](CPUState *c) { c->gpr[5] -= 2; }},
    };
    for (const Case &c : cases) {
        g_vblank_at = psx_cycle_count + 100000;
        cpu.gpr[5] = cpu.gpr[6] = 1000;
        psx_idle_skip_reset();
        psx_idle_note_check(&cpu, kLoop);
        for (int i = 0; i < 20; ++i) {
            c.each(&cpu);
            iterate(40);
        }
        EXPECT_EQ(g_idle_skip_count, 0u) << c.what;
    }
    // A varying quantum or a pending call bail never builds a streak either.
    psx_idle_skip_reset();
    for (int i = 0; i < 20; ++i) iterate(40 + i);
    EXPECT_EQ(g_idle_skip_count, 0u) << "quantum varies";
    g_psx_call_bail = 1;
    for (int i = 0; i < 20; ++i) iterate(40);
    g_psx_call_bail = 0;
    EXPECT_EQ(g_idle_skip_count, 0u) << "call bail";
}

TEST_F(IdleTest, SkipNeverPassesAnEvent) {
    // The event is less than one iteration away: nothing to skip.
    psx_idle_note_check(&cpu, kLoop);
    g_vblank_at = 40 * 5 + 30;
    for (int i = 0; i < 5; ++i) iterate(40);
    EXPECT_EQ(g_idle_skip_count, 0u);
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 30u);
    g_vblank_at = psx_cycle_count;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u) << "at least 1";
}

TEST_F(IdleTest, MemoryCountdownAtAnAuditedSite) {
    const uint32_t sites[] = {kLoop};
    psx_idle_skip_set_ext(1);
    psx_idle_skip_set_host_writer(host_write);
    psx_idle_skip_set_store_tracker(&track, &last_addr, &last_val);
    psx_idle_skip_set_store_counter_sites(sites, 1);
    psx_idle_skip_set_audited_only(1);
    psx_devices_mmio_sync();
    g_vblank_at = 100000;
    uint32_t counter = 50;
    auto store = [&] {
        --counter;
        ++g_guest_store_count;
        last_addr = 0x80030000u;
        last_val = counter;
    };
    psx_idle_note_check(&cpu, kLoop);
    EXPECT_EQ(track, 1u) << "the tracker is on at an audited site";
    for (int i = 0; i < 5; ++i) {
        store();
        iterate(20);
    }
    EXPECT_EQ(g_idle_skip_count, 1u);
    ASSERT_EQ(g_host_writes.count(0x80030000u), 1u);
    EXPECT_EQ(g_host_writes[0x80030000u], 1u) << "the word is counted down to 1";
    EXPECT_EQ(g_idle_skip_cycles, (counter - 1) * 20u);

    // Away from the audited site nothing is watched and the tracker is off.
    psx_idle_note_check(&cpu, kLoop + 0x100);
    EXPECT_EQ(track, 0u);
}

TEST(IdleSkipSwitch, DecidedOnceFromTheEnvironment) {
    struct Case {
        const char *value;
        int on;
    } cases[] = {{"1", 1}, {"1yes", 1}, {"0", 0}, {"true", 0}, {"", 0}};
    for (const Case &c : cases) {
        setenv("PSX_IDLE_SKIP", c.value, 1);
        g_idle_skip_enabled = -1;
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << c.value;
        setenv("PSX_IDLE_SKIP", c.on ? "0" : "1", 1);
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << "cached";
    }
    unsetenv("PSX_IDLE_SKIP");
    g_idle_skip_enabled = 0;
}

// The vblank fixture spins on a RAM word until its handler has counted ten
// vblanks; with skipping on the spin is jumped over to each vblank.
struct FixtureRun {
    uint32_t seen, acks, other, done;
    uint64_t insns, cycles, skips;
};

FixtureRun run_vblank_fixture(bool skip) {
    setenv("PSX_IDLE_SKIP", skip ? "1" : "0", 1);
    g_idle_skip_enabled = -1;
    core_test::GuestMachine m;
    m.boot();
    core_test::GuestProgram p;
    EXPECT_TRUE(core_test::load_guest_program("vblank_count", p));
    m.start(p);
    const uint64_t insns = g_dirty_ram_insns_run, skips = g_idle_skip_count;
    m.run_dispatched(p.entry);
    const uint32_t st = p.symbol("vb_state");
    FixtureRun r{core_test::ram_word(st),      core_test::ram_word(st + 4),   core_test::ram_word(st + 8),
                 core_test::ram_word(st + 12), g_dirty_ram_insns_run - insns, psx_get_cycle_count(),
                 g_idle_skip_count - skips};
    unsetenv("PSX_IDLE_SKIP");
    g_idle_skip_enabled = 0;
    return r;
}

TEST(IdleSkipFixture, VblankFixtureSameResultsFarFewerInstructions) {
    const FixtureRun plain = run_vblank_fixture(false);
    const FixtureRun skipped = run_vblank_fixture(true);
    EXPECT_EQ(plain.skips, 0u);
    EXPECT_GT(skipped.skips, 0u);
    EXPECT_EQ(skipped.seen, 10u);
    EXPECT_EQ(skipped.acks, 10u);
    EXPECT_EQ(skipped.other, 0u);
    EXPECT_EQ(skipped.done, 0x600DC0DEu);
    EXPECT_EQ(plain.seen, skipped.seen);
    // Both end in the frame of the tenth vblank.
    const uint64_t frame = uint32_t(g_psx_vblank_cycles);
    EXPECT_EQ(plain.cycles / frame, skipped.cycles / frame);
    RecordProperty("interpreted_plain", std::to_string(plain.insns));
    RecordProperty("interpreted_skipping", std::to_string(skipped.insns));
    EXPECT_LT(skipped.insns * 10, plain.insns)
        << plain.insns << " interpreted without skipping, " << skipped.insns << " with";
}

}  // namespace
