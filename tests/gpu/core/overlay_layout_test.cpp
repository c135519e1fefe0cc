// The host overlays' places in a window, the one rule of the software,
// OpenGL and Vulkan presents: scale and margin by the window's height, the
// message at the margin, the volume bar at the right edge, the rewind strip
// rising from the bottom edge and the menus over the whole window.

#include <gtest/gtest.h>

#include "gpu/core/overlay_layout.h"

namespace {

void expect_rect(const OverlayRect& r, int x, int y, int w, int h) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
    EXPECT_EQ(r.w, w);
    EXPECT_EQ(r.h, h);
}

TEST(OverlayLayout, ScaleAndMarginFollowTheWindowHeight) {
    struct Case {
        int h, k, m;
    };
    for (const Case c : {Case{360, 1, 8}, Case{479, 1, 8}, Case{480, 1, 8}, Case{959, 1, 8}, Case{960, 2, 16},
                         Case{1080, 2, 16}, Case{4319, 8, 64}, Case{4320, 8, 64}, Case{5000, 8, 64}}) {
        int k = 0, m = 0;
        overlay_scale_margin(c.h, &k, &m);
        EXPECT_EQ(k, c.k) << c.h;
        EXPECT_EQ(m, c.m) << c.h;
    }
}

TEST(OverlayLayout, EachImageHasItsPlaceInTheWindow) {
    // A 1280 x 960 window: twice the 640 x 480 the menus are drawn at.
    {
        SCOPED_TRACE("1280 x 960");
        expect_rect(overlay_message_rect(1280, 960, 200, 40), 16, 16, 400, 80);
        expect_rect(overlay_volume_rect(1280, 960, 32, 240), 1280 - 64 - 16, 240, 64, 480);
        expect_rect(overlay_rewind_rect(1280, 960, 640, 120, 1.0f), 0, 720, 1280, 240);
        expect_rect(overlay_rewind_rect(1280, 960, 640, 120, 0.5f), 0, 840, 1280, 240);
        expect_rect(overlay_rewind_rect(1280, 960, 640, 120, 0.0f), 0, 960, 1280, 240);
        expect_rect(overlay_menu_rect(1280, 960), 0, 0, 1280, 960);
    }
    // Full screen at 1920 x 1080: scale 2, the menus over the whole screen.
    {
        SCOPED_TRACE("1920 x 1080");
        expect_rect(overlay_message_rect(1920, 1080, 200, 40), 16, 16, 400, 80);
        expect_rect(overlay_volume_rect(1920, 1080, 32, 240), 1920 - 64 - 16, 300, 64, 480);
        expect_rect(overlay_rewind_rect(1920, 1080, 640, 120, 1.0f), 0, 810, 1920, 270);
        expect_rect(overlay_menu_rect(1920, 1080), 0, 0, 1920, 1080);
    }
    // A window too small for them: the bar at the margin, the strip at its
    // own height while a scaled one would be under 8 lines.
    {
        SCOPED_TRACE("small");
        expect_rect(overlay_volume_rect(40, 200, 32, 240), 8, 8, 32, 240);
        expect_rect(overlay_rewind_rect(320, 200, 640, 19, 1.0f), 0, 181, 320, 19);
        expect_rect(overlay_rewind_rect(320, 240, 640, 16, 1.0f), 0, 232, 320, 8);
    }
}

}  // namespace
