// Idle-loop skipping: polling and countdown loops skipped to the next
// observable event after four identical iterations, loops that touch device
// registers or store more than once left alone, memory countdowns at audited
// sites, the enable decision, the vblank fixture run with skipping on, and
// loops that poll status registers skipped exactly up to the next device
// event, interpreted and translated.

#include <cstdlib>
#include <map>
#include <string>

#include "core/core_session_hooks.h"
#include "core/device_bus.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/idle_skip.h"
#include "core/io_registers.h"
#include "core/memory_timing.h"
#include "devices/dma.h"
#include "guest_runner.h"
#include "poll_loops_tables.h"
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
        psx_irq_pending_refresh();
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
    for (const int reg : {5, 1, 31}) {
        SCOPED_TRACE(reg);
        psx_idle_skip_reset();
        g_idle_skip_count = 0;
        g_idle_skip_cycles = 0;
        g_vblank_at = psx_cycle_count + 1000000;
        cpu.gpr[reg] = 15;
        psx_idle_note_check(&cpu, kLoop);
        for (int i = 0; i < 5; ++i) {
            --cpu.gpr[reg];
            iterate(16);
        }
        EXPECT_EQ(g_idle_skip_count, 1u);
        EXPECT_EQ(g_idle_skip_cycles, 9u * 16);
        EXPECT_EQ(cpu.gpr[reg], 1u);
        cpu.gpr[reg] = 0;
    }
}

// The status-poll watch counts passes through its head as one run only
// while every register changes by the same amount on every pass.
TEST_F(IdleTest, PollWatchRunNeedsTheSameRegisterChangesEveryPass) {
    const struct {
        const char *what;
        int reg1, reg2;
        uint32_t step1, step2;
        uint32_t run;
    } cases[] = {
        {"r1 by 1 twice", 1, 1, 1, 1, 2},
        {"r31 by 7 twice", 31, 31, 7, 7, 2},
        {"r16 by 3, then by 4", 16, 16, 3, 4, 1},
        {"r1 by 1, then by 2", 1, 1, 1, 2, 1},
        {"r30 by 1, then r29 by 1", 30, 29, 1, 1, 1},
    };
    for (const auto &c : cases) {
        psx_idle_poll_reset();
        psx_idle_poll_note(&cpu, kLoop);  // the head
        psx_cpu_charge(40);
        cpu.gpr[c.reg1] += c.step1;
        psx_idle_poll_note(&cpu, kLoop);
        psx_cpu_charge(40);
        cpu.gpr[c.reg2] += c.step2;
        psx_idle_poll_note(&cpu, kLoop);
        EXPECT_EQ(psx_idle_poll_progress(), c.run) << c.what;
    }
    psx_idle_poll_reset();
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

// A new candidate head starts the count of identical iterations over,
// whether the guest went elsewhere, stored or touched a device register;
// the interrupt check's observation (and the watch it keeps) counts as the
// plain check does.
TEST_F(IdleTest, ANewHeadStartsTheCountOver) {
    using Note = void (*)(CPUState *, uint32_t);
    const struct {
        const char *name;
        Note note;
    } entries[] = {{"check", psx_idle_note_check}, {"observation", psx_idle_observe}};
    const char *const ways[] = {"elsewhere", "a guest store", "device register access"};
    for (const auto &entry : entries) {
        for (int way = 0; way < 3; ++way) {
            const std::string what = std::string(entry.name) + ", " + ways[way];
            psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
            psx_idle_skip_reset();
            g_idle_skip_count = 0;
            g_vblank_at = psx_cycle_count + 100000;
            auto pass = [&](uint32_t pc) {
                psx_cpu_charge(40);
                entry.note(&cpu, pc);
            };
            entry.note(&cpu, kLoop);
            for (int i = 0; i < 3; ++i) pass(kLoop);
            if (way == 0) pass(kLoop + 0x40);
            if (way == 1) ++g_guest_store_count;
            if (way == 2) ++g_mmio_access_count;
            pass(kLoop);  // a new head again
            for (int i = 0; i < 4; ++i) pass(kLoop);
            EXPECT_EQ(g_idle_skip_count, 0u) << what << ": four passes since the new head";
            pass(kLoop);
            EXPECT_EQ(g_idle_skip_count, 1u) << what;
            EXPECT_EQ(g_idle_skip_last_pc, kLoop) << what;
        }
    }
    psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
}

// The watch that observes every check while a loop may be idle gives up
// after forty observations without progress (the guest only ever reaches
// new heads), and stays while its loops keep being skipped.
TEST_F(IdleTest, TheWatchEndsAfterFortyObservationsWithoutProgress) {
    psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
    psx_idle_skip_reset();
    const bool watching[] = {false, true};
    for (const bool loop : watching) {
        SCOPED_TRACE(loop ? "a loop skipped again and again" : "ever new heads");
        psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
        g_idle_skip_count = 0;
        for (int i = 0; i < 200; ++i) {
            g_vblank_at = psx_cycle_count + 100000;
            psx_cpu_charge(40);
            psx_idle_observe(&cpu, loop ? kLoop : kLoop + 0x40u * uint32_t(i & 1));
            const bool on = (g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH) != 0;
            if (i < 30) ASSERT_TRUE(on) << i;
            if (!loop && i >= 45) ASSERT_FALSE(on) << i;
            if (!loop && !on) break;
        }
        if (loop) {
            EXPECT_TRUE((g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH) != 0);
            EXPECT_GE(g_idle_skip_count, 30u);
        } else {
            EXPECT_FALSE((g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH) != 0);
            EXPECT_EQ(g_idle_skip_count, 0u);
        }
    }
    psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
}

// Progress the watch did not see itself still counts: a loop head passed
// again at a whole check (the watch's observations in between only counted
// checks away from it) gives the watch its forty observations anew at the
// next observation, however short its route.
TEST_F(IdleTest, TheWatchCountsProgressMadeAtAWholeCheck) {
    for (const bool whole_check : {false, true}) {
        SCOPED_TRACE(whole_check ? "head passed at a whole check" : "no pass");
        psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
        psx_idle_skip_reset();
        g_idle_skip_count = 0;
        g_vblank_at = psx_cycle_count + 100000;
        psx_idle_observe(&cpu, kLoop);  // arms the watch, the poll watch's head here
        ASSERT_NE(g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH, 0u);
        psx_idle_observe(&cpu, kLoop + 0x40u);  // a block of the loop away from its head
        psx_cpu_charge(40);
        if (whole_check) psx_idle_note_check(&cpu, kLoop);  // the head again, one iteration on
        // Every further check a new address and no cycles on: nothing repeats.
        int left = 0;
        for (uint32_t i = 0; i < 60; ++i, ++left) {
            if (!(g_psx_irq_check_gate & PSX_IRQ_GATE_IDLE_WATCH)) break;
            psx_idle_observe(&cpu, kLoop + 0x44u + 4u * i);
        }
        // Two observations made of the forty, or the first here making
        // progress and forty more after it.
        EXPECT_EQ(left, whole_check ? 41 : 38);
        EXPECT_EQ(g_idle_skip_count, 0u);
    }
    psx_irq_check_gate_set(PSX_IRQ_GATE_IDLE_WATCH, 0);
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

TEST_F(IdleTest, ADmaCompletionEndsTheSkipOnlyWhenTheControllerWouldRaiseItsInterrupt) {
    // SPU DMA (channel 4) of 16 words from RAM finishes 16 x 48 cycles after
    // its start; the device stand-ins here never advance it, so it stays
    // that far ahead of every skip.
    constexpr uint32_t kDicrMasterAndSpu = (1u << 23) | (1u << (16 + 4));
    for (const bool raised : {false, true}) {
        SCOPED_TRACE(raised ? "interrupt enabled in DICR" : "interrupt not enabled in DICR");
        dma_init();
        i_mask = 1u << 3;
        psx_irq_pending_refresh();
        dma_write(0x1F8010F4u, raised ? kDicrMasterAndSpu : 0u);
        dma_write(0x1F8010F0u, 0x8u << 16);  // DPCR: channel 4 enabled
        dma_write(0x1F8010C0u, 0x1000u);
        dma_write(0x1F8010C4u, 0x00010010u);  // one block of 16 words
        dma_write(0x1F8010C8u, 0x01000201u);  // from RAM, block mode, start
        ASSERT_EQ(dma_cycles_to_irq(i_mask), 16u * 48u);

        psx_idle_skip_reset();
        const uint64_t start = psx_get_cycle_count();
        g_vblank_at = start + 100000;
        psx_idle_note_check(&cpu, kLoop);
        for (int i = 0; i < 5; ++i) iterate(40);
        ASSERT_EQ(g_idle_skip_count, 1u);
        if (raised) {
            // Past the completion by less than one iteration at most.
            EXPECT_LT(psx_get_cycle_count(), start + 200 + 16 * 48 + 40) << "stopped at the completion";
        } else {
            EXPECT_GT(psx_get_cycle_count(), start + 100000 - 40) << "skipped on to the vblank";
            EXPECT_LE(psx_get_cycle_count(), start + 100000);
        }
        g_idle_skip_count = 0;
    }
    dma_init();
    i_mask = 0;
    psx_irq_pending_refresh();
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

// A state restore forgets the watched loop; in audited-only mode it also
// turns the store tracker off (the restored run's audited site turns it on
// again), in the full mode the tracker is left as it was.
TEST_F(IdleTest, RestoreTurnsTheAuditedStoreTrackerOff) {
    const uint32_t sites[] = {kLoop};
    for (const bool audited : {true, false}) {
        SCOPED_TRACE(audited ? "audited only" : "every site");
        psx_idle_skip_set_ext(1);
        psx_idle_skip_set_host_writer(host_write);
        psx_idle_skip_set_store_tracker(&track, &last_addr, &last_val);
        psx_idle_skip_set_store_counter_sites(sites, 1);
        psx_idle_skip_set_audited_only(audited ? 1 : 0);
        psx_idle_note_check(&cpu, kLoop);
        ASSERT_EQ(track, 1u) << "on at the audited site";
        psx_cycles_resync_after_restore(&cpu);
        EXPECT_EQ(track, audited ? 0u : 1u);
        psx_idle_note_check(&cpu, kLoop);
        EXPECT_EQ(track, 1u) << "the site turns it on again";
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        track = 0;
    }
}

// The inner blocks counted for an audited loop's head belong to that head
// alone: a new head taken after them (here the same address, after two
// stores) counts its loop's inner blocks from none, so a memory countdown
// with two inner blocks a pass is skipped after its usual five passes.
TEST_F(IdleTest, InnerBlocksCountedForOneHeadDoNotCarryToTheNext) {
    const uint32_t sites[] = {kLoop};
    psx_idle_skip_set_ext(1);
    psx_idle_skip_set_host_writer(host_write);
    psx_idle_skip_set_store_tracker(&track, &last_addr, &last_val);
    psx_idle_skip_set_store_counter_sites(sites, 1);
    psx_devices_mmio_sync();
    g_vblank_at = psx_cycle_count + 100000;
    uint32_t counter = 50;
    psx_idle_note_check(&cpu, kLoop);
    for (int i = 0; i < 7; ++i) iterate(10, kLoop + 0x10);
    g_guest_store_count += 2;
    iterate(10);  // a new head at the same address
    auto pass = [&] {
        iterate(20, kLoop + 0x10);
        iterate(20, kLoop + 0x20);
        --counter;
        ++g_guest_store_count;
        last_addr = 0x80030000u;
        last_val = counter;
        iterate(20);
    };
    for (int i = 0; i < 4; ++i) pass();
    EXPECT_EQ(g_idle_skip_count, 0u) << "a snapshot and three identical passes";
    pass();
    EXPECT_EQ(g_idle_skip_count, 1u);
    EXPECT_EQ(g_host_writes[0x80030000u], 1u) << "the word is counted down to 1";
}

TEST(IdleSkipSwitch, DecidedOnceFromTheEnvironment) {
    struct Case {
        const char *value;
        int on;
    } cases[] = {{"1", 1}, {"1yes", 1}, {"0", 0}, {"true", 0}, {"", 0}};
    for (const Case &c : cases) {
        setenv("PSX_IDLE_SKIP", c.value, 1);
        g_idle_skip_enabled = -1;
        psx_irq_check_gate_refresh();
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << c.value;
        setenv("PSX_IDLE_SKIP", c.on ? "0" : "1", 1);
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.on) << "cached";
    }
    unsetenv("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(0);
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
    psx_irq_check_gate_refresh();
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
    psx_idle_skip_set_enabled(0);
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

// A netplay session or the determinism self-check turns skipping off even
// when the environment asks for it: the spin is run instruction by
// instruction to the same tenth vblank.
TEST(IdleSkipFixture, NetplayAndSelfcheckRunTheVblankSpinUnskipped) {
    const CoreNetplayHooks saved = g_core_netplay_hooks;
    for (const int which : {0, 1}) {
        if (which == 0)
            g_core_netplay_hooks.psx_netplay_active = [] { return 1; };
        else
            g_core_netplay_hooks.psx_selfcheck_enabled = [] { return 1; };
        const FixtureRun r = run_vblank_fixture(true);
        g_core_netplay_hooks = saved;
        EXPECT_EQ(r.skips, 0u) << which;
        EXPECT_EQ(r.seen, 10u) << which;
        EXPECT_EQ(r.acks, 10u) << which;
        EXPECT_EQ(r.done, 0x600DC0DEu) << which;
    }
}

// The status-poll loops of tests/guest/poll_loops, interpreted or through
// their translated bodies, with or without idle skipping.
struct PollRun {
    std::vector<uint32_t> out;
    std::vector<uint32_t> gpr;
    uint64_t cycles, insns, skips;
};

PollRun run_poll_loops(bool translated, bool skip) {
    setenv("PSX_IDLE_SKIP", skip ? "1" : "0", 1);
    g_idle_skip_enabled = -1;
    psx_irq_check_gate_refresh();
    core_test::GuestMachine m;
    m.boot();
    psx_icache_reset();  // every run starts from the same (empty) cache
    core_test::GuestProgram p;
    EXPECT_TRUE(core_test::load_guest_program("poll_loops", p));
    // The translated text is valid where RAM still holds the loaded image.
    const uint8_t *ram = memory_get_ram_ptr() + (p.load & 0x1FFFFFFFu & g_psx_ram_mask);
    std::vector<uint8_t> image(ram, ram + p.size);
    if (translated) {
        dirty_ram_register_text_image(p.load & 0x1FFFFFFFu, image.data(), p.size);
        xl_poll_loops::psx_generated_register();
    }
    m.start(p);
    const uint64_t insns = g_dirty_ram_insns_run, skips = g_idle_skip_count;
    m.run_dispatched(p.entry);
    PollRun r;
    for (uint32_t i = 0; i < 9; ++i) r.out.push_back(core_test::ram_word(p.symbol("poll_out") + 4 * i));
    r.gpr.assign(m.cpu.gpr, m.cpu.gpr + 32);
    r.cycles = psx_get_cycle_count();
    r.insns = g_dirty_ram_insns_run - insns;
    r.skips = g_idle_skip_count - skips;
    psx_dispatch_register_game_tables(nullptr);
    text_ref_image = nullptr;
    unsetenv("PSX_IDLE_SKIP");
    psx_idle_skip_set_enabled(0);
    return r;
}

TEST(IdleSkipPollLoops, StatusPollsAreSkippedToTheDeviceEventAndLeaveEverythingAsRunning) {
    for (bool translated : {false, true}) {
        const PollRun plain = run_poll_loops(translated, false);
        const PollRun skipped = run_poll_loops(translated, true);
        const char *mode = translated ? "translated" : "interpreted";
        ASSERT_EQ(plain.out[8], 0x600DC0DEu) << mode;
        // What the program counted, as its own rules say.
        EXPECT_LT(plain.out[0], 50000000u) << mode;
        EXPECT_GT(plain.out[0], 50000000u - 564480u / 7u) << mode << ": one frame of countdown at most";
        EXPECT_GT(plain.out[1], 0u) << mode;
        EXPECT_EQ(plain.out[2], 1000u) << mode << ": the bound ran out first";
        EXPECT_EQ(plain.out[3] & 1u, 0u) << mode;
        EXPECT_EQ((0u - plain.out[4]) % 3u, 0u) << mode;
        EXPECT_GT(plain.out[6], 0u) << mode;
        EXPECT_GT(plain.out[7], 0u) << mode;
        EXPECT_EQ(plain.skips, 0u) << mode;
        // Skipped, and nothing the guest can see differs.
        EXPECT_GE(skipped.skips, 3u) << mode;
        EXPECT_EQ(skipped.out, plain.out) << mode;
        EXPECT_EQ(skipped.gpr, plain.gpr) << mode;
        EXPECT_EQ(skipped.cycles, plain.cycles) << mode;
        if (!translated) {
            // Loop 6 (a frame of stores) still runs in full.
            EXPECT_LT(skipped.insns * 3, plain.insns)
                << plain.insns << " interpreted without skipping, " << skipped.insns << " with";
        }
    }
}

}  // namespace
