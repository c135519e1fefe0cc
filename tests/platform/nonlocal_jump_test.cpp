// Fiber-aware non-local jumps: status values, copied buffers, jumps within a fiber, and refused
// jumps to another fiber's or thread's buffer, a returned frame or an unset buffer.

#include "platform/nonlocal_jump.h"

#include "platform/fiber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

__attribute__((noinline)) void unwind_from_depth(PlatJumpBuf *buf, int depth, int status) {
    volatile char frame[256];
    frame[0] = 1;
    if (depth < 0) return;
    if (depth == 0) plat_jump_to(buf, status);
    unwind_from_depth(buf, depth - 1, status + frame[0] - 1);
}

// Sets a buffer and jumps back to it from nested calls with each status in
// turn; records what plat_jump_set returned each time.
std::vector<int> g_seen;

void jump_with_statuses(const std::vector<int> &statuses) {
    g_seen.clear();
    PlatJumpBuf buf;
    volatile size_t next = 0;
    const int got = plat_jump_set(&buf);
    g_seen.push_back(got);
    if (next < statuses.size()) {
        const int status = statuses[next];
        next = next + 1;
        unwind_from_depth(&buf, 20, status);
    }
}

TEST(NonlocalJump, ReturnsStatusAndZeroBecomesOne) {
    jump_with_statuses({1, 2, 0, -7});
    EXPECT_EQ(g_seen, (std::vector<int>{0, 1, 2, 1, -7}));
}

TEST(NonlocalJump, CopiedBufferResumesTheSameFrame) {
    PlatJumpBuf original, copy;
    volatile int passes = 0;
    if (plat_jump_set(&original) == 0) {
        copy = original;
        passes = passes + 1;
        unwind_from_depth(&copy, 3, 5);
    }
    EXPECT_EQ(passes, 1);
}

struct JumpOnFiber {
    PlatFiber *main = nullptr;
    PlatFiber *other = nullptr;
    int status_seen = -1;
    int jumps = 0;
};

void jumping_fiber(void *p) {
    auto *j = static_cast<JumpOnFiber *>(p);
    PlatJumpBuf buf;
    volatile int jumps = 0;
    const int status = plat_jump_set(&buf);
    if (status == 0) {
        // Leave and come back before jumping: the buffer must still be good.
        plat_fiber_switch(j->main);
        jumps = jumps + 1;
        unwind_from_depth(&buf, 10, 42);
    }
    j->status_seen = status;
    j->jumps = jumps;
    for (;;) plat_fiber_switch(j->main);
}

TEST(NonlocalJump, WorksWithinAFiber) {
    JumpOnFiber j;
    j.main = plat_fiber_convert_thread();
    j.other = plat_fiber_create(64 * 1024, jumping_fiber, &j);
    ASSERT_NE(j.other, nullptr);
    plat_fiber_switch(j.other);
    EXPECT_EQ(j.status_seen, -1);
    plat_fiber_switch(j.other);
    EXPECT_EQ(j.status_seen, 42);
    EXPECT_EQ(j.jumps, 1);
    plat_fiber_delete(j.other);
}

TEST(NonlocalJump, BufferSetBeforeConvertingStillMatchesTheThread) {
    // A fresh thread, so the conversion really happens between set and jump.
    int result = 0;
    std::thread t([&] {
        PlatFiber *before = plat_fiber_current();
        PlatJumpBuf buf;
        const int status = plat_jump_set(&buf);
        if (status == 0) {
            EXPECT_EQ(plat_fiber_convert_thread(), before);  // converting keeps the identity
            plat_jump_to(&buf, 9);
        }
        result = status;
    });
    t.join();
    EXPECT_EQ(result, 9);
}

// --- Refusals --------------------------------------------------------------

PlatJumpBuf g_main_buf;

void jump_to_main_buf(void *) { plat_jump_to(&g_main_buf, 1); }

TEST(NonlocalJumpDeathTest, JumpToAnotherFibersBufferIsRefused) {
    EXPECT_EXIT(
        {
            plat_fiber_convert_thread();
            if (plat_jump_set(&g_main_buf) == 0) {
                PlatFiber *f = plat_fiber_create(0, jump_to_main_buf, nullptr);
                plat_fiber_switch(f);
            }
            std::exit(0);  // reached only if the jump was performed
        },
        testing::ExitedWithCode(1), "tessary: FATAL: nonlocal jump refused: buffer was set on fiber");
}

TEST(NonlocalJumpDeathTest, JumpToAnotherThreadsBufferIsRefused) {
    EXPECT_EXIT(
        {
            if (plat_jump_set(&g_main_buf) == 0) {
                std::thread t([] { plat_jump_to(&g_main_buf, 1); });
                t.join();
            }
            std::exit(0);
        },
        testing::ExitedWithCode(1), "nonlocal jump refused: buffer was set on fiber");
}

__attribute__((noinline)) void set_deep(PlatJumpBuf *buf, int depth) {
    volatile char frame[1024];
    frame[0] = 0;
    if (depth == 0) {
        if (plat_jump_set(buf) != 0) std::exit(0);  // reached only if the jump was performed
        return;
    }
    set_deep(buf, depth - 1);
    EXPECT_EQ(frame[0], 0);
}

TEST(NonlocalJumpDeathTest, JumpToAReturnedFrameOrUnsetBufferIsRefused) {
    EXPECT_EXIT(
        {
            PlatJumpBuf buf;
            set_deep(&buf, 4);
            plat_jump_to(&buf, 1);
        },
        testing::ExitedWithCode(1), "the frame that set the buffer has returned");
    EXPECT_EXIT(
        {
            PlatJumpBuf buf{};
            plat_jump_to(&buf, 1);
        },
        testing::ExitedWithCode(1), "buffer that was never set");
}

}  // namespace
