// The frame blend and the flash guard against hand-worked frames: the mean
// of two frames, restarts on a size change, the held history, a flash eased
// over two frames, a strobe held down for its flicker window, and the
// limit's range.

#include <gtest/gtest.h>

#include <vector>

#include "launcher/dodero_frame_filters.h"

namespace {

std::vector<uint32_t> frame(int w, int h, uint32_t v) { return std::vector<uint32_t>(size_t(w) * h, v); }

TEST(FrameBlend, MeanOfTheLastTwoFrames) {
    DoderoFrameBlend* b = dodero_frame_blend_create();
    auto f = frame(4, 2, 0xFFFFFFFFu);
    EXPECT_EQ(dodero_frame_blend_apply(b, f.data(), 4, 2, 16), 0);
    EXPECT_EQ(f[0], 0xFFFFFFFFu);  // the first frame is shown as it is
    auto g = frame(4, 2, 0x00000000u);
    g[3] = 0x10203040u;
    EXPECT_EQ(dodero_frame_blend_apply(b, g.data(), 4, 2, 16), 1);
    EXPECT_EQ(g[0], 0x7F7F7F7Fu);
    EXPECT_EQ(g[3], 0x878F979Fu);  // (0x10+0xFF)/2 ... per byte, rounded down
    // The history now holds the second frame as it came in.
    auto h = frame(4, 2, 0x00000000u);
    dodero_frame_blend_apply(b, h.data(), 4, 2, 16);
    EXPECT_EQ(h[3], 0x08101820u);
    // Another size starts again.
    auto other = frame(2, 2, 0xFFFFFFFFu);
    EXPECT_EQ(dodero_frame_blend_apply(b, other.data(), 2, 2, 8), 0);
    EXPECT_EQ(other[0], 0xFFFFFFFFu);
    // Holding: a stored frame blends every later frame.
    for (int i = 0; i < 2; ++i) {
        auto z = frame(2, 2, 0x00000000u);
        EXPECT_EQ(dodero_frame_blend_apply_holding(b, z.data(), 2, 2, 8), 1);
        EXPECT_EQ(z[0], 0x7F7F7F7Fu);
    }
    // Bad arguments change nothing.
    EXPECT_EQ(dodero_frame_blend_apply(b, other.data(), 2, 2, 4), 0);
    EXPECT_EQ(dodero_frame_blend_apply(nullptr, other.data(), 2, 2, 8), 0);
    dodero_frame_blend_destroy(b);
}

// The blue, green and red of a guarded frame's first pixel.
int level(const std::vector<uint32_t>& f) { return int(f[0] & 0xFF); }

TEST(FlashGuard, FlashIsEasedOverTwoFramesThenLetThrough) {
    DoderoFlashGuard* g = dodero_flash_guard_create();
    EXPECT_EQ(dodero_flash_guard_get_limit(g), 12);
    auto black = frame(8, 4, 0xFF000000u);
    EXPECT_EQ(dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(black.data()), 8, 4, 32), 0);
    const int want[] = {11, 22, 255};
    for (int w : want) {
        auto white = frame(8, 4, 0xFFFFFFFFu);
        dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(white.data()), 8, 4, 32);
        EXPECT_EQ(level(white), w);
        EXPECT_EQ(white[0] >> 24, 0xFFu);  // alpha is the frame's own
    }
    DoderoFlashGuardStats st;
    dodero_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.limited_frames, 2u);
    EXPECT_EQ(st.max_delta, 255u);
    dodero_flash_guard_destroy(g);
}

TEST(FlashGuard, StrobeIsHeldForItsFlickerWindow) {
    DoderoFlashGuard* g = dodero_flash_guard_create();
    std::vector<int> whites;
    for (int i = 0; i < 40; ++i) {
        auto f = frame(8, 4, i % 2 ? 0xFFFFFFFFu : 0xFF000000u);
        dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(f.data()), 8, 4, 32);
        if (i % 2)
            whites.push_back(level(f));
        else
            EXPECT_EQ(level(f), 0) << i;
    }
    for (int w : whites) EXPECT_EQ(w, 11);
    DoderoFlashGuardStats st;
    dodero_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flicker_events, 1u);
    EXPECT_EQ(st.flicker_active, 1u);
    // Black held: its first frame is the last reversal; the window closes 44
    // frames later.
    for (int i = 0; i < 45; ++i) {
        auto f = frame(8, 4, 0xFF000000u);
        dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(f.data()), 8, 4, 32);
        dodero_flash_guard_get_stats(g, &st);
        EXPECT_EQ(st.flicker_active, i < 44 ? 1u : 0u) << i;
    }
    // A flash after the darkening is a reversal again: a new window opens
    // and the flash keeps being eased.
    std::vector<int> flash;
    for (int i = 0; i < 3; ++i) {
        auto f = frame(8, 4, 0xFFFFFFFFu);
        dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(f.data()), 8, 4, 32);
        flash.push_back(level(f));
    }
    EXPECT_EQ(flash, (std::vector<int>{11, 22, 33}));
    dodero_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.flicker_events, 2u);
    dodero_flash_guard_destroy(g);
}

TEST(FlashGuard, LimitRangeAndNullState) {
    DoderoFlashGuard* g = dodero_flash_guard_create();
    dodero_flash_guard_set_limit(g, 300);
    EXPECT_EQ(dodero_flash_guard_get_limit(g), 255);
    dodero_flash_guard_set_limit(g, -5);
    EXPECT_EQ(dodero_flash_guard_get_limit(g), 0);
    auto f = frame(4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(dodero_flash_guard_apply(g, reinterpret_cast<uint8_t*>(f.data()), 4, 4, 16), 0);  // off
    DoderoFlashGuardStats st;
    st.frames = 99;
    dodero_flash_guard_get_stats(nullptr, &st);
    EXPECT_EQ(st.frames, 0u);
    EXPECT_EQ(st.flicker_active, 0u);
    EXPECT_EQ(dodero_flash_guard_get_limit(nullptr), 0);
    dodero_flash_guard_destroy(g);
}

}  // namespace
