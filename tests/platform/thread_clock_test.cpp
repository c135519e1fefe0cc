// The monotonic clock and sleeps, and named threads.

#include "platform/clock.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

namespace {

TEST(Clock, CounterIsMonotonicNanoseconds) {
    EXPECT_EQ(plat_clock_frequency(), 1000000000u);
    uint64_t prev = plat_clock_counter();
    for (int i = 0; i < 1000; ++i) {
        const uint64_t now = plat_clock_counter();
        ASSERT_GE(now, prev);
        prev = now;
    }
}

TEST(Clock, SleepsNeverEndEarly) {
    // Only the lower bound is a guarantee; how late a sleep ends depends on
    // the machine and is measured by the benchmarks, not here.
    uint64_t t0 = plat_clock_now_ns();
    plat_sleep_ms(2);
    EXPECT_GE(plat_clock_now_ns() - t0, 2000000u);
    t0 = plat_clock_now_ns();
    plat_sleep_kernel_ns(1500000);
    EXPECT_GE(plat_clock_now_ns() - t0, 1500000u);
    plat_sleep_kernel_ns(0);
}

uint64_t clock_test_thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

TEST(Clock, KernelSleepLeavesTheCpuIdle) {
    // A 3 ms sleep that spun its last stretch would cost this thread a
    // fifth of a millisecond of CPU or more, every time; the kernel sleep
    // costs a system call. The least of five sleeps is taken: the first
    // call's page faults, or a busy machine's scheduling, can charge any
    // one of them more.
    uint64_t least = UINT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const uint64_t cpu0 = clock_test_thread_cpu_ns();
        plat_sleep_kernel_ns(3000000);
        least = std::min<uint64_t>(least, clock_test_thread_cpu_ns() - cpu0);
    }
    EXPECT_LT(least, 150000u);
}

struct Named {
    char name[32];
    std::atomic<int> ran{0};
};

TEST(Thread, StartsNamedAndJoins) {
    Named n{};
    PlatThread *t = plat_thread_start(
        "tessary-worker-with-long-name",
        [](void *p) {
            auto *self = static_cast<Named *>(p);
            pthread_getname_np(pthread_self(), self->name, sizeof self->name);
            self->ran = 1;
        },
        &n);
    ASSERT_NE(t, nullptr);
    plat_thread_join(t);
    EXPECT_EQ(n.ran.load(), 1);
    EXPECT_STREQ(n.name, "tessary-worker-");  // cut to the kernel's 15 bytes
    plat_thread_join(nullptr);
}

}  // namespace
