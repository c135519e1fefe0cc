// Fibers: state kept across many switches, the SSE control word per fiber, refused creation, and
// the faults that stop the run (stack guard, returning entry, bad switch or delete).

#include "platform/fiber.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <thread>

namespace {

// Two fibers and the thread's own fiber pass a token around a ring. Each
// keeps its own running state in locals (on its own stack) and in
// callee-saved registers across switches; any lost or swapped state shows
// up in the counters or the checksums.
struct Ring {
    PlatFiber *main = nullptr;
    PlatFiber *a = nullptr;
    PlatFiber *b = nullptr;
    int rounds = 0;
    int64_t a_sum = 0;
    int64_t b_sum = 0;
    double a_float = 0;
    const void *a_stack = nullptr;
    const void *b_stack = nullptr;
};

void fiber_a(void *p) {
    auto *r = static_cast<Ring *>(p);
    volatile char marker = 'a';
    r->a_stack = const_cast<const char *>(&marker);
    int64_t sum = 0;
    double f = 0.5;
    for (int i = 0; i < r->rounds; ++i) {
        sum += i * 3 + 1;
        f = f * 1.0000001 + 0.25;
        plat_fiber_switch(r->b);
        EXPECT_EQ(plat_fiber_current(), r->a);
    }
    r->a_sum = sum;
    r->a_float = f;
    plat_fiber_switch(r->main);
}

void fiber_b(void *p) {
    auto *r = static_cast<Ring *>(p);
    volatile char marker = 'b';
    r->b_stack = const_cast<const char *>(&marker);
    int64_t sum = 0;
    for (int i = 0; i < r->rounds; ++i) {
        sum += i * 5 + 2;
        plat_fiber_switch(r->main);
        EXPECT_EQ(plat_fiber_current(), r->b);
    }
    r->b_sum = sum;
    for (;;) plat_fiber_switch(r->main);
}

TEST(Fiber, HundredThousandSwitchesKeepEachFibersState) {
    Ring r;
    r.rounds = 33334;  // three switches per round: main -> a -> b -> main
    r.main = plat_fiber_convert_thread();
    ASSERT_NE(r.main, nullptr);
    EXPECT_EQ(plat_fiber_convert_thread(), r.main);  // converting twice gives the same fiber
    r.a = plat_fiber_create(64 * 1024, fiber_a, &r);
    r.b = plat_fiber_create(64 * 1024, fiber_b, &r);
    ASSERT_NE(r.a, nullptr);
    ASSERT_NE(r.b, nullptr);

    int64_t main_sum = 0;
    for (int i = 0; i < r.rounds; ++i) {
        main_sum += i;
        plat_fiber_switch(r.a);
        ASSERT_EQ(plat_fiber_current(), r.main);
    }
    // Fiber a finishes its loop and reports back.
    plat_fiber_switch(r.a);

    int64_t expect_a = 0, expect_b = 0, expect_main = 0;
    double expect_f = 0.5;
    for (int64_t i = 0; i < r.rounds; ++i) {
        expect_a += i * 3 + 1;
        expect_b += i * 5 + 2;
        expect_main += i;
        expect_f = expect_f * 1.0000001 + 0.25;
    }
    EXPECT_EQ(main_sum, expect_main);
    EXPECT_EQ(r.a_sum, expect_a);
    EXPECT_DOUBLE_EQ(r.a_float, expect_f);
    EXPECT_EQ(r.b_sum, 0);  // b is parked inside its loop, not finished
    // The two fibers ran on different stacks, neither of them the thread's.
    volatile char here = 'm';
    const auto dist = [](const void *x, const void *y) {
        const auto d = reinterpret_cast<intptr_t>(x) - reinterpret_cast<intptr_t>(y);
        return d < 0 ? -d : d;
    };
    EXPECT_GT(dist(r.a_stack, r.b_stack), 32 * 1024);
    EXPECT_GT(dist(r.a_stack, const_cast<const char *>(&here)), 32 * 1024);
    plat_fiber_delete(r.a);
    plat_fiber_delete(r.b);
    plat_fiber_delete(nullptr);
    plat_fiber_delete(r.main);  // the thread's own fiber stays usable
    EXPECT_EQ(plat_fiber_current(), r.main);
}

// The SSE rounding mode belongs to the fiber that set it.
struct RoundingPair {
    PlatFiber *main = nullptr;
    PlatFiber *other = nullptr;
    uint32_t seen_on_other = 0;
};

uint32_t read_mxcsr() {
    uint32_t v;
    __asm__ volatile("stmxcsr %0" : "=m"(v));
    return v;
}
void write_mxcsr(uint32_t v) { __asm__ volatile("ldmxcsr %0" : : "m"(v)); }

void rounding_fiber(void *p) {
    auto *rp = static_cast<RoundingPair *>(p);
    write_mxcsr((read_mxcsr() & ~0x6000u) | 0x6000u);  // round toward zero
    plat_fiber_switch(rp->main);
    rp->seen_on_other = read_mxcsr() & 0x6000u;
    plat_fiber_switch(rp->main);
}

TEST(Fiber, SseControlWordTravelsWithTheFiber) {
    RoundingPair rp;
    rp.main = plat_fiber_convert_thread();
    const uint32_t saved = read_mxcsr();
    rp.other = plat_fiber_create(0, rounding_fiber, &rp);
    ASSERT_NE(rp.other, nullptr);
    plat_fiber_switch(rp.other);
    EXPECT_EQ(read_mxcsr() & 0x6000u, saved & 0x6000u);  // main's mode is back
    plat_fiber_switch(rp.other);
    EXPECT_EQ(rp.seen_on_other, 0x6000u);  // the other fiber kept its own
    plat_fiber_delete(rp.other);
}

TEST(Fiber, CreateRefusesMissingEntryAndImpossibleStack) {
    EXPECT_EQ(plat_fiber_create(4096, nullptr, nullptr), nullptr);
    EXPECT_EQ(plat_fiber_create(
                  SIZE_MAX - 4095, [](void *) {}, nullptr),
              nullptr);
}

// --- Faults that must stop the run -------------------------------------

// A fiber with a 64 KiB stack recurses without end. The fault must land in
// the guard just below its stack: at least 60 KiB below the fiber's first
// frame (the whole stack was usable) and not far below the stack's end
// (nothing under the stack was written). The handler, on its own signal
// stack, checks that and lets the fault kill the process; a fault anywhere
// else exits with status 4 instead.
constexpr size_t kOverflowStack = 64 * 1024;
volatile uintptr_t g_overflow_top = 0;

void on_overflow_fault(int, siginfo_t *info, void *) {
    const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
    const uintptr_t top = g_overflow_top;
    const bool in_guard = addr < top - 60 * 1024 && addr + kOverflowStack + 8 * 1024 > top;
    if (!in_guard) _exit(4);
    signal(SIGSEGV, SIG_DFL);  // returning re-runs the access, which now kills
}

__attribute__((noinline)) int recurse(volatile int *limit, int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= *limit) return frame[0];
    return recurse(limit, depth + 1) + frame[0];
}

struct Overflow {
    PlatFiber *main;
    volatile int depth_limit;
};

void overflow_fiber(void *p) {
    auto *o = static_cast<Overflow *>(p);
    g_overflow_top = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    recurse(&o->depth_limit, 0);
    plat_fiber_switch(o->main);
}

void overflow_a_fiber_stack() {
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_overflow_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(SIGSEGV, &sa, nullptr);

    Overflow o{plat_fiber_convert_thread(), 1 << 30};
    PlatFiber *f = plat_fiber_create(kOverflowStack, overflow_fiber, &o);
    plat_fiber_switch(f);
}

TEST(FiberDeathTest, StackOverflowHitsTheGuard) {
    EXPECT_EXIT(overflow_a_fiber_stack(), testing::KilledBySignal(SIGSEGV), "");
}

TEST(FiberDeathTest, ReturningEntryStopsTheRun) {
    EXPECT_EXIT(
        {
            plat_fiber_convert_thread();
            PlatFiber *f = plat_fiber_create(
                0, [](void *) {}, nullptr);
            plat_fiber_switch(f);
        },
        testing::ExitedWithCode(1), "tessary: FATAL: fiber entry function returned");
}

void delete_self(void *p) { plat_fiber_delete(*static_cast<PlatFiber **>(p)); }

TEST(FiberDeathTest, SwitchingToARunningFiberStopsTheRun) {
    EXPECT_EXIT(
        {
            PlatFiber *main_fiber = plat_fiber_convert_thread();
            std::thread t([main_fiber] { plat_fiber_switch(main_fiber); });
            t.join();
        },
        testing::ExitedWithCode(1), "target fiber is already running");
}

TEST(FiberDeathTest, DeletingTheRunningFiberStopsTheRun) {
    EXPECT_EXIT(
        {
            plat_fiber_convert_thread();
            static PlatFiber *self = nullptr;
            self = plat_fiber_create(0, delete_self, &self);
            plat_fiber_switch(self);
        },
        testing::ExitedWithCode(1), "cannot delete a running fiber");
}

}  // namespace
