// VRAM dirty-row tracking.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/core/gpu_vram_dirty.h"

namespace {

// Checks the dirty mask of the 512 VRAM rows, one bit per row in 64-bit words, so row 511 is bit
// 63 of word 7. Tests mark rows singly, by range or by rectangle, then compare single bits and the
// total count. Tracking is a global switch, so tests set the state they need, and those that turn
// it on turn it off afterwards.
bool row_set(int r) { return (gpu_vram_dirty_mask()[r / 64] >> (r % 64)) & 1; }

struct TrackingOn : ::testing::Test {
    void SetUp() override {
        gpu_vram_dirty_set_tracking(1);
        // Switching tracking on marks all rows dirty, so without this clear the small counts
        // expected below would read 512.
        gpu_vram_dirty_clear();
    }
    void TearDown() override { gpu_vram_dirty_set_tracking(0); }
};

TEST(GpuVramDirty, TrackingOnStartsAllDirtyAndClears) {
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(TrackingOn, RowRangesWrapPastTheLastRow) {
    gpu_vram_dirty_mark_rows(510, 2);
    EXPECT_TRUE(row_set(510) && row_set(511));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    gpu_vram_dirty_clear();
    // Rows 511, 512 and 513 are meant, which land on 511, 0 and 1.
    gpu_vram_dirty_mark_rows(511, 3);
    EXPECT_TRUE(row_set(511) && row_set(0) && row_set(1));
    EXPECT_EQ(gpu_vram_dirty_row_count(), 3);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(900, 1000, 4, 1);  // rows are taken modulo 512
    // 1000 & 511 is row 488.
    EXPECT_TRUE(row_set(1000 & 511));
    gpu_vram_dirty_mark_row_impl(513);
    EXPECT_TRUE(row_set(1));
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
}

TEST_F(TrackingOn, EmptyAndWholeRanges) {
    // A rectangle without width marks nothing, even though it names ten rows.
    gpu_vram_dirty_mark_rect(0, 100, 0, 10);
    gpu_vram_dirty_mark_rect(0, 100, 10, 0);
    gpu_vram_dirty_mark_rows(5, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_mark_rows(0, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_all();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

TEST(GpuVramDirty, TrackingOffReportsEverythingAndIgnoresMarks) {
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_mark_rows(3, 1);
    gpu_vram_dirty_mark_all();
    gpu_vram_dirty_clear();
    // The mask stays zero while the count says 512, so code that reads the mask directly has to
    // ask about tracking first.
    for (int w = 0; w < 8; ++w) EXPECT_EQ(gpu_vram_dirty_mask()[w], 0u);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
}

using GpuVramDirtyDeathTest = ::testing::Test;

TEST(GpuVramDirtyDeathTest, VerifySwitchReadsEnvironmentOnce) {
    // The answer is cached per process, so each value is asked in a child.
    auto ask = [](const char *value) {
        if (value)
            setenv("PSX_NET_VRAM_DIRTY_VERIFY", value, 1);
        else
            unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
        const int first = gpu_vram_dirty_verify_enabled();
        // The variable now says the opposite, so a second read of the environment would change the
        // answer.
        setenv("PSX_NET_VRAM_DIRTY_VERIFY", first ? "0" : "1", 1);
        // Exit code 11 means on and 10 means off, both with a stable answer; 2 means it changed
        // and matches no expectation below.
        std::exit(gpu_vram_dirty_verify_enabled() == first ? 10 + first : 2);
    };
    EXPECT_EXIT(ask("1"), ::testing::ExitedWithCode(11), "");
    EXPECT_EXIT(ask("yes"), ::testing::ExitedWithCode(11), "");
    EXPECT_EXIT(ask("0"), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(ask(""), ::testing::ExitedWithCode(10), "");
    EXPECT_EXIT(ask(nullptr), ::testing::ExitedWithCode(10), "");
}

}  // namespace
