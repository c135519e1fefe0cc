// The guest clock: batching, device service, event stepping, the service
// bound, device order, and the multiply/divide and GTE latencies.

#include <algorithm>
#include <deque>
#include <random>

#include "core/cycle_scale.h"
#include "core/idle_skip.h"
#include "core/ls_shadow.h"
#include "core_harness.h"
#include "psx_inline.h"

using namespace core_test;

namespace {

// Devices with scripted events at absolute cycles. The timers report the
// next event; every step is logged with the count it ends at.
struct Script {
    std::deque<uint64_t> events;
    std::vector<std::string> order;   // device calls of the steps, by name
    std::vector<uint64_t> step_ends;  // count after each step
    std::vector<uint32_t> steps;      // size of each step
    std::vector<uint64_t> reached;    // events reached exactly
    std::vector<std::string> faults;  // events stepped over
    bool log_order = false;
    uint32_t vblank = 0xFFFFFFFFu;
};

Script &script() {
    static Script s;
    return s;
}

void note(const char *name) {
    if (script().log_order) script().order.push_back(name);
}

void timers_step(uint32_t k) {
    note("timers");
    Script &s = script();
    s.steps.push_back(k);
    s.step_ends.push_back(psx_cycle_count);
    while (!s.events.empty() && s.events.front() <= psx_cycle_count) {
        if (s.events.front() == psx_cycle_count)
            s.reached.push_back(psx_cycle_count);
        else
            s.faults.push_back("stepped over event at " + std::to_string(s.events.front()) + " to " +
                               std::to_string(psx_cycle_count));
        s.events.pop_front();
    }
}

uint32_t timers_next(uint32_t) {
    Script &s = script();
    if (s.events.empty()) return 0xFFFFFFFFu;
    return uint32_t(s.events.front() - psx_cycle_count);
}

const PsxDeviceClock kScripted = {
    [](uint32_t) { note("sio"); },
    [](uint32_t) { note("cdrom"); },
    [](uint32_t) { note("dma"); },
    timers_step,
    [](uint32_t) { note("interrupts"); },
    []() { note("spu_sample"); },
    []() {},
    []() { return script().vblank; },
    timers_next,
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
};

class Clock : public ::testing::Test {
protected:
    void SetUp() override {
        script() = Script{};
        g_psx_device_clock = &kScripted;
        psx_cycles_reset_for_boot();
        psx_cpu_state_reset(&cpu);
    }
    void TearDown() override {
        g_psx_device_clock = &kPsxDeviceClock;
        psx_event_step_set_conservative(0);
        g_psx_cyc_bb_defer = 0;
        psx_cycles_reset_for_boot();
    }
    // Devices synced at the current count and the next deadline computed.
    void settle() { psx_devices_mmio_sync(); }
    CPUState cpu;
};

}  // namespace

TEST_F(Clock, DeadlineTenCyclesAwayIsServicedExactly) {
    script().events = {10};
    settle();
    EXPECT_EQ(psx_next_service_cycle, 10u);
    psx_cyc_charge(4);
    EXPECT_EQ(g_psx_cyc_batch_limit, 10u);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 4u);  // the open batch counts as time
    psx_cyc_charge(6);
    EXPECT_EQ(psx_cycle_count, 10u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(script().reached, (std::vector<uint64_t>{10}));
    EXPECT_EQ(script().steps, (std::vector<uint32_t>{9, 1}));
    EXPECT_EQ(psx_next_service_cycle, 10u + 0x4000u);
}

TEST_F(Clock, BatchesCloseAtSixtyFourCyclesFarFromTheDeadline) {
    script().events = {1000};
    settle();
    psx_cyc_charge(100);
    EXPECT_EQ(g_psx_cyc_batch, 100u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 101u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Clock, EventInsideACatchUpIsReachedBySingleCycleStep) {
    settle();
    script().events = {5};
    psx_devices_mmio_sync();  // deadline recomputed for the new event
    psx_cycle_count = 20;     // 20 cycles to catch up
    psx_devices_service_to_now();
    EXPECT_EQ(script().steps, (std::vector<uint32_t>{4, 1, 15}));
    EXPECT_EQ(script().reached, (std::vector<uint64_t>{5}));
    EXPECT_EQ(s_devices_synced_cycle, 20u);
}

TEST_F(Clock, DevicesAreSteppedInTheirFixedOrder) {
    settle();
    script().log_order = true;
    psx_cpu_charge(0x4000);
    EXPECT_EQ(script().order,
              (std::vector<std::string>{"sio", "cdrom", "dma", "timers", "interrupts", "spu_sample"}));
}

// Random mixes of block charges, batched charges and flushes against random
// device events: no step jumps over an event, every event is reached
// exactly, and outside translated bodies no uncommitted time lies at or
// beyond the deadline once a charge returns.
TEST_F(Clock, BatchingNeverCrossesADeviceEvent) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 20; ++round) {
        SetUp();
        uint64_t t = 0;
        for (int i = 0; i < 200; ++i) {
            t += 1 + rng() % 3000;
            script().events.push_back(t);
        }
        const std::deque<uint64_t> all = script().events;
        settle();
        uint64_t charged = 0;
        while (charged < t + 100) {
            uint32_t kind = rng() % 10;
            uint32_t n = 1 + rng() % (kind < 6 ? 80 : 400);
            if (kind < 6)
                psx_cyc_charge(n);
            else if (kind < 9)
                psx_cpu_charge(n);
            else {
                psx_cyc_batch_flush();
                n = 0;
            }
            charged += n;
            ASSERT_EQ(psx_get_cycle_count(), charged);
            ASSERT_LT(psx_get_cycle_count(), psx_next_service_cycle) << "round " << round;
        }
        psx_cyc_batch_flush();
        ASSERT_TRUE(script().faults.empty()) << script().faults.front();
        std::vector<uint64_t> expected(all.begin(), all.end());
        EXPECT_EQ(script().reached, expected) << "round " << round;
        uint64_t stepped = 0;
        for (uint32_t k : script().steps) stepped += k;
        EXPECT_EQ(stepped, s_devices_synced_cycle);
    }
}

// A counter register access brings the root counters alone up to the count
// (no device event lies before it); the next service steps the other
// devices over the whole span and the counters over the rest, and a counter
// event is still reached by a single-cycle step.
struct CounterScript {
    uint64_t counters_at = 0;
    uint64_t event = 1000;
    std::vector<std::string> steps;
};
CounterScript &counters() {
    static CounterScript s;
    return s;
}
const PsxDeviceClock kCounterClock = {
    [](uint32_t k) { counters().steps.push_back("sio " + std::to_string(k)); },
    [](uint32_t) {},
    [](uint32_t) {},
    [](uint32_t k) {
        counters().counters_at += k;
        counters().steps.push_back("timers " + std::to_string(k) + " at " +
                                   std::to_string(counters().counters_at));
    },
    [](uint32_t) {},
    []() {},
    []() {},
    []() { return 0xFFFFFFFFu; },
    // Counted from where the counters stand.
    [](uint32_t) { return uint32_t(counters().event - counters().counters_at); },
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
    [](uint32_t) { return 0xFFFFFFFFu; },
    []() { return 0xFFFFFFFFu; },
};

TEST_F(Clock, CounterAccessesCatchUpTheCountersAlone) {
    counters() = CounterScript{};
    g_psx_device_clock = &kCounterClock;
    settle();
    EXPECT_EQ(psx_next_service_cycle, 1000u);
    psx_cyc_charge(30);
    psx_devices_mmio_sync_timers();
    EXPECT_EQ(counters().steps, (std::vector<std::string>{"timers 30 at 30"}));
    EXPECT_EQ(s_devices_synced_cycle, 0u);
    EXPECT_EQ(psx_cycle_count, 30u);
    psx_cyc_charge(20);
    psx_devices_mmio_sync_timers();  // again: only the 20 new cycles
    psx_devices_mmio_sync_timers();  // nothing new
    counters().steps.clear();
    psx_cpu_charge(950);  // reaches the counter event at 1000
    EXPECT_EQ(counters().steps,
              (std::vector<std::string>{"sio 999", "timers 949 at 999", "sio 1", "timers 1 at 1000"}));
    EXPECT_EQ(s_devices_synced_cycle, 1000u);
    counters().event = 5000;
    counters().steps.clear();
    psx_cyc_charge(5);
    psx_devices_mmio_sync();
    EXPECT_EQ(counters().steps, (std::vector<std::string>{"sio 5", "timers 5 at 1005"}));
}

TEST_F(Clock, DevicesAreServicedAtLeastEvery0x4000Cycles) {
    // No device reports an event: single-cycle charges still reach the
    // devices in steps of exactly 0x4000 cycles.
    settle();
    for (int i = 0; i < 100000; ++i) psx_cyc_charge(1);
    ASSERT_EQ(script().steps.size(), 100000u / 0x4000u);
    for (uint32_t k : script().steps) EXPECT_EQ(k, 0x4000u);
    // With larger charges a service may land a few cycles past the deadline,
    // which is never more than 0x4000 cycles ahead.
    for (int i = 0; i < 100000; ++i) {
        psx_cyc_charge(1 + (i & 3));
        ASSERT_LE(psx_next_service_cycle - psx_cycle_count, 0x4000u);
    }
    for (uint32_t k : script().steps) EXPECT_LE(k, 0x4000u + 3);
}

TEST_F(Clock, TranslatedBodiesBatchUntilTheirOutermostExit) {
    settle();
    ++g_psx_cyc_bb_defer;
    ++g_psx_cyc_bb_defer;
    for (int i = 0; i < 100; ++i) psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 700u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(psx_cycle_count, 0u);
    psx_cyc_bb_defer_end();
    EXPECT_EQ(psx_cycle_count, 700u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

// Pending cycles as a transfer between translated bodies sees them through
// the block-end limit: an open batch or an accumulator holding cycles makes
// a flush commit and counts in the current time; with nothing pending (the
// limit open) the committed count is the current one.
TEST_F(Clock, PendingCyclesAreSeenThroughTheBlockEndLimit) {
    psx_idle_skip_set_enabled(0);
    settle();
    int32_t acc = 0;
    struct Case {
        const char *what;
        void (*open)(int32_t *acc);
        bool commits;
        uint64_t pending;
    } cases[] = {
        {"nothing pending", [](int32_t *) {}, false, 0},
        {"open batch", [](int32_t *) { psx_cyc_charge(5); }, true, 5},
        {"accumulator holding cycles",
         [](int32_t *a) {
             *a = 9;
             g_psx_cyc_local_acc = a;
             psx_cycle_limits_refresh();
         },
         true, 9},
        {"empty accumulator",
         [](int32_t *a) {
             *a = 0;
             g_psx_cyc_local_acc = a;
             psx_cycle_limits_refresh();
         },
         false, 0},
    };
    for (const Case &c : cases) {
        c.open(&acc);
        if (c.pending == 0 && !g_psx_cyc_local_acc) ASSERT_NE(g_psx_block_end_limit, 0u) << c.what;
        EXPECT_EQ(psx_cyc_batch_flush_commits_limited() != 0, c.commits) << c.what;
        EXPECT_EQ(psx_get_cycle_count_limited(), psx_cycle_count + c.pending) << c.what;
        psx_cyc_batch_flush();
        g_psx_cyc_local_acc = nullptr;
        psx_cycle_limits_refresh();
    }
}

TEST_F(Clock, ConservativeModeStepsOneCycleAtATime) {
    settle();
    psx_event_step_set_conservative(1);
    script().steps.clear();
    psx_cpu_charge(3);
    EXPECT_EQ(script().steps, (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_EQ(psx_cycle_count, 3u);
    EXPECT_EQ(s_devices_synced_cycle, 3u);
}

// A block's charge tests the rarely switched conditions through one word
// their setters keep. Each condition switched on is seen by the very next
// block start and by the next block end that runs into a block; switched
// off, both are plain charges again.
TEST_F(Clock, ChargeConditionsReachTheNextBlock) {
    struct Case {
        const char *what;
        void (*on)();
        void (*off)();
        uint64_t counted;  // of a 10-cycle block
        size_t steps;      // device steps it takes
    } cases[] = {
        {"cycle scale 2", [] { psx_guest_cycle_scale_set(2); }, [] { psx_guest_cycle_scale_set(1); }, 5, 0},
        {"load/store replay", [] { ASSERT_EQ(ls_shadow_replay_begin(), 1); }, [] { ls_shadow_abort(); }, 0,
         0},
        {"conservative stepping", [] { psx_event_step_set_conservative(1); },
         [] { psx_event_step_set_conservative(0); }, 10, 10},
    };
    psx_idle_skip_set_enabled(0);
    settle();
    for (const Case &c : cases) {
        for (const bool into_block : {false, true}) {
            auto charge = [&](uint64_t counted, size_t steps, const char *state) {
                script().steps.clear();
                const uint64_t before = psx_cycle_count;
                if (into_block)
                    psx_block_end_charge(&cpu, 0x80012340u, 10);
                else
                    psx_cpu_charge(10);
                EXPECT_EQ(psx_cycle_count - before, counted) << c.what << " " << state << " " << into_block;
                EXPECT_EQ(script().steps.size(), steps) << c.what << " " << state << " " << into_block;
            };
            c.on();
            settle();
            charge(c.counted, c.steps, "on");
            c.off();
            settle();  // conservative steps leave the deadline at 0
            charge(10, 0, "off");
        }
    }
}

// Cycles an interpreted stretch left in an open batch go with the next
// block's charge, in both block forms: an event the two reach together is
// met at its cycle.
TEST_F(Clock, OpenBatchGoesWithTheNextBlockCharge) {
    psx_idle_skip_set_enabled(0);
    script().events = {20, 60};
    settle();
    psx_cyc_charge(4);
    psx_cpu_charge(16);
    EXPECT_EQ(psx_cycle_count, 20u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    psx_cyc_charge(4);
    const uint64_t checks = g_psx_irq_quiet_checks;
    psx_block_end_charge(&cpu, 0x80012340u, 36);
    EXPECT_EQ(psx_cycle_count, 60u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_irq_quiet_checks, checks + 1) << "the block end's check is counted";
    EXPECT_EQ(script().reached, (std::vector<uint64_t>{20, 60}));
    EXPECT_TRUE(script().faults.empty());
}

TEST_F(Clock, MultiplyLatencyByOperandMagnitude) {
    struct Case {
        uint32_t rs;
        uint32_t unsigned_latency;
        uint32_t signed_latency;
    } cases[] = {
        {0, 7, 7},
        {0x7FF, 7, 7},
        {0x800, 10, 10},
        {0xFFFFF, 10, 10},
        {0x100000, 14, 14},
        {0xFFFFFFFFu, 14, 7},   // -1
        {0xFFFFF800u, 14, 7},   // -2048
        {0xFFFFF7FFu, 14, 10},  // -2049
        {0xFFF00000u, 14, 10},  // -2^20
        {0x80000000u, 14, 14},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(psx_mult_latency_u(c.rs), c.unsigned_latency) << hex(c.rs);
        EXPECT_EQ(psx_mult_latency_s(int32_t(c.rs)), c.signed_latency) << hex(c.rs);
    }
}

TEST_F(Clock, GteCommandLatencies) {
    const std::pair<uint32_t, uint32_t> table[] = {
        {0x00, 14}, {0x01, 14}, {0x06, 7}, {0x0C, 5},  {0x10, 7},  {0x11, 7},  {0x12, 7},  {0x13, 18},
        {0x14, 12}, {0x16, 43}, {0x1A, 7}, {0x1B, 16}, {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},
        {0x29, 7},  {0x2A, 16}, {0x2D, 4}, {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38},
    };
    uint32_t nonzero = 0;
    for (uint32_t cmd = 0; cmd < 64; ++cmd) {
        auto it = std::find_if(std::begin(table), std::end(table), [&](auto &e) { return e.first == cmd; });
        uint32_t want = it == std::end(table) ? 0 : it->second;
        EXPECT_EQ(psx_gte_cmd_latency(cmd), want) << hex(cmd);
        nonzero += want != 0;
    }
    EXPECT_EQ(nonzero, 24u);
    EXPECT_EQ(psx_gte_cmd_latency(0x4A280030u), 22u);  // RTPT with its flag bits
}

TEST_F(Clock, MultiplyDivideStall) {
    settle();
    psx_cpu_charge(100);
    psx_muldiv_set(&cpu, 37);
    EXPECT_EQ(cpu.hilo_ready_cycle, 137u);
    psx_cpu_charge(36);
    psx_muldiv_stall(&cpu);  // one cycle early: no wait
    EXPECT_EQ(psx_cycle_count, 136u);
    EXPECT_EQ(cpu.hilo_ready_cycle, 136u);

    psx_muldiv_set(&cpu, 6);
    cpu.ld_slot = 3;
    cpu.ld_credit[3] = 4;
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(cpu.ld_credit[3], 0);
    EXPECT_EQ(psx_cycle_count, 142u);

    // Cycles still gathered in a batch count towards the wait: committing
    // them reaches the ready cycle, so nothing more is charged.
    psx_muldiv_set(&cpu, 10);
    psx_cyc_charge(10);
    EXPECT_EQ(psx_cycle_count, 142u);
    psx_muldiv_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 152u);
    EXPECT_EQ(psx_get_cycle_count(), 152u);
}

TEST_F(Clock, GteBusyTimeIsWaitedOut) {
    settle();
    psx_gte_set(&cpu, 22);
    EXPECT_EQ(cpu.gte_busy_until, 22u);
    psx_cpu_charge(10);
    psx_gte_set(&cpu, 14);  // the first command finishes first
    EXPECT_EQ(psx_cycle_count, 22u);
    EXPECT_EQ(cpu.gte_busy_until, 36u);
    psx_cpu_charge(11);
    psx_gte_read(&cpu, 9);
    EXPECT_EQ(cpu.ld_pending_value, 3);
    EXPECT_EQ(cpu.ld_pending_reg, 9);
    EXPECT_EQ(psx_cycle_count, 36u);
    psx_gte_stall(&cpu);
    EXPECT_EQ(psx_cycle_count, 36u);
}

TEST_F(Clock, InstructionStepUsesLoadCreditThenRetiresThePendingLoad) {
    settle();
    cpu.ld_slot = 0;
    cpu.ld_credit[0] = 2;
    cpu.ld_credit[5] = 9;
    cpu.ld_pending_reg = 7;
    cpu.ld_pending_value = 5;
    psx_cyc_step(&cpu, (1u << 5) | 1u);
    EXPECT_EQ(psx_get_cycle_count(), 0u);  // the credit paid for it
    EXPECT_EQ(cpu.ld_credit[0], 1);
    EXPECT_EQ(cpu.ld_credit[5], 0);
    EXPECT_EQ(cpu.ld_credit[7], 5);
    EXPECT_EQ(cpu.ld_last_reg, 7);
    EXPECT_EQ(cpu.ld_slot, 7);
    EXPECT_EQ(cpu.ld_pending_reg, 32);
    cpu.ld_credit[7] = 0;
    psx_cyc_step(&cpu, 0);
    EXPECT_EQ(psx_get_cycle_count(), 1u);
    EXPECT_EQ(cpu.ld_credit[32], 5);  // nothing pending: the sink absorbs it
}

TEST_F(Clock, CycleReplayNeedsLoadStoreReplay) {
    psx_cpu_charge(50);
    EXPECT_EQ(psx_cycle_replay_begin(1000), 0);
    EXPECT_EQ(psx_cycle_count, 50u);
    g_ls_replay_active = 1;
    psx_cycle_charge_gate_refresh();
    ASSERT_EQ(psx_cycle_replay_begin(1000), 1);
    psx_cpu_charge(25);
    EXPECT_EQ(psx_cycle_replay_end(), 1025u);
    EXPECT_EQ(psx_cycle_count, 50u);
    psx_cpu_charge(25);  // replay without a cycle replay adds nothing
    EXPECT_EQ(psx_cycle_count, 50u);
    g_ls_replay_active = 0;
    psx_cycle_charge_gate_refresh();
}

TEST_F(Clock, RestoreResyncResetsCpuTiming) {
    psx_cpu_charge(500);
    cpu.ld_credit[4] = 3;
    cpu.ld_pending_reg = 2;
    cpu.hilo_ready_cycle = 9999;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(s_devices_synced_cycle, 500u);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(cpu.hilo_ready_cycle, 500u);
    EXPECT_EQ(cpu.gte_busy_until, 500u);
    EXPECT_EQ(cpu.ld_credit[4], 0);
    EXPECT_EQ(cpu.ld_last_reg, 32);
    EXPECT_EQ(cpu.ld_pending_reg, 32);
}

// Timed RAM load: the issue step, retirement of the load in flight and the
// access cost (5 with a load pending, 7 without).
TEST_F(Clock, TimedLoadRetiresThePreviousLoadAndCostsByOverlap) {
    settle();
    cpu.ld_pending_reg = 32;
    cpu.ld_pending_value = 0;
    psx_cyc_timed_load_issue(&cpu, 4, 1u << 2);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 1u + 7u);
    EXPECT_EQ(cpu.ld_pending_reg, 4);
    EXPECT_EQ(cpu.ld_pending_value, 5);
    EXPECT_EQ(cpu.ld_last_reg, 32);

    cpu.ld_credit[0] = 1;  // the next issue overlaps the access in flight
    psx_cyc_timed_load_issue(&cpu, 6, 0);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 8u + 5u);
    EXPECT_EQ(cpu.ld_credit[4], 0);  // retired load's credit, cleared as ld_slot | 4
    EXPECT_EQ(cpu.ld_last_reg, 4);
    EXPECT_EQ(cpu.ld_pending_reg, 6);

    // Reloading the register in flight retires it through entry 0.
    psx_cyc_timed_load_issue(&cpu, 6, 0);
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 13u + 1u + 5u);
    EXPECT_EQ(cpu.ld_last_reg, 0);
    EXPECT_EQ(cpu.ld_pending_reg, 6);
}

// Code that supplies its own accumulator takes batched charges there until
// it would pass 0x0FFFFFFF; a flush commits it.
TEST_F(Clock, LocalAccumulatorGathersBatchedCharges) {
    settle();
    int32_t acc = 0;
    g_psx_cyc_local_acc = &acc;
    psx_cyc_charge(30);
    psx_cyc_charge(12);
    EXPECT_EQ(acc, 42);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 42u);
    acc = 0x0FFFFFF0;
    psx_cyc_charge(0x20);  // would pass the cap: the old value is committed
    EXPECT_EQ(acc, 0x20);
    EXPECT_EQ(psx_cycle_count, 0x0FFFFFF0u);
    psx_cyc_batch_flush();
    EXPECT_EQ(acc, 0);
    EXPECT_EQ(psx_cycle_count, 0x10000010u);
    EXPECT_EQ(g_psx_cyc_local_acc, &acc);
    g_psx_cyc_local_acc = nullptr;
}

// With a guest cycle scale of 1/2 block charges keep the fractional carry.
TEST_F(Clock, ScaledChargesCarryTheirFraction) {
    settle();
    g_psx_gcs_recip_q16 = 0x8000;
    psx_cycle_charge_gate_refresh();
    g_psx_gcs_frac = 0;
    psx_cpu_charge(3);
    EXPECT_EQ(psx_cycle_count, 1u);
    psx_cpu_charge(3);
    EXPECT_EQ(psx_cycle_count, 3u);
    psx_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, 3u);  // half a cycle: nothing committed yet
    psx_cpu_charge(1);
    EXPECT_EQ(psx_cycle_count, 4u);
    g_psx_gcs_recip_q16 = 0x10000;
    psx_cycle_charge_gate_refresh();
    g_psx_gcs_frac = 0;
}
