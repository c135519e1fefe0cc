// The widescreen projection the present hands to the GTE and to the GPU's
// widescreen engine each vblank: 4:3, the widened projection or native-wide
// rendering, and for a split-screen title's own view in a match, native-wide
// only while the split screen is drawn, or (with the projection renderer)
// the doubled aspect that gives each half of the split the whole aspect.

#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "core/fntrace.h"
#include "devices/gte_projection_state.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/vblank_present.h"
#include "gpu/present/video_settings.h"

namespace {

int s_in_match = 0;
const PresentNetplayView kSeat = {
    [] { return s_in_match; },
    [](std::uint32_t, std::uint32_t, std::uint32_t*, std::uint32_t*, std::uint32_t*, std::uint32_t*) {
        return 0;
    },
    [] { return 0; },
};

class WidescreenProjection : public ::testing::Test {
protected:
    void SetUp() override {
        keep_[0] = g_video_aspect_num, keep_[1] = g_video_aspect_den, keep_[2] = g_ws_native_wide;
        keep_[3] = g_netplay_local_viewport, keep_[4] = g_netplay_local_viewport_projection;
        keep_[5] = g_ws_engaged;
        gpu_init();
        gpu_write_gp1(0x08000001u);                       // 320 wide, 15-bit
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000u);                       // display on
        fntrace_restore_game_started(1);
        present_set_netplay_view(&kSeat);
        g_ws_engaged = 1;
    }
    void TearDown() override {
        present_set_netplay_view(nullptr);
        s_in_match = 0;
        gpu_ws_set_local_view_only(0);
        g_video_aspect_num = keep_[0], g_video_aspect_den = keep_[1], g_ws_native_wide = keep_[2];
        g_netplay_local_viewport = keep_[3], g_netplay_local_viewport_projection = keep_[4];
        g_ws_engaged = keep_[5];
        g_ws_projection_mode = -1;
        fntrace_restore_game_started(0);
        gte_set_display_aspect(4, 3);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_init();
    }
    int keep_[6] = {};
};

TEST_F(WidescreenProjection, ModeAndAspectFollowTheOwnViewOfAMatch) {
    enum Display { kShown, kDeep, kOff };
    struct Case {
        const char* what;
        int own_view, projection, in_match, split, native_wide, local_only, num, den;
        Display display;
        int mode, pnum, pden;
    } cases[] = {
        {"native-wide setting", 0, 0, 0, 0, 1, 0, 16, 9, kShown, 2, 16, 9},
        {"widened projection", 0, 0, 0, 0, 0, 0, 16, 9, kShown, 1, 16, 9},
        {"4:3 in any form", 0, 0, 0, 0, 1, 0, 8, 6, kShown, 0, 8, 6},
        {"a split without the own view", 0, 0, 1, 1, 0, 0, 16, 9, kShown, 1, 16, 9},
        {"own view: split drawn", 1, 0, 1, 1, 0, 0, 16, 9, kShown, 2, 16, 9},
        {"own view: no split", 1, 0, 1, 0, 1, 0, 16, 9, kShown, 1, 16, 9},
        {"own view offline keeps the setting", 1, 0, 0, 0, 1, 0, 16, 9, kShown, 2, 16, 9},
        {"own view offline ignores a split", 1, 0, 0, 1, 0, 0, 16, 9, kShown, 1, 16, 9},
        {"own view at 4:3", 1, 0, 1, 1, 1, 0, 4, 3, kShown, 0, 4, 3},
        {"projection renderer: halves get 16:9", 1, 1, 1, 1, 1, 0, 16, 9, kShown, 1, 32, 9},
        {"projection renderer: halves get 21:9", 1, 1, 1, 1, 1, 0, 21, 9, kShown, 1, 14, 3},
        {"projection renderer: no split", 1, 1, 1, 0, 1, 0, 16, 9, kShown, 1, 16, 9},
        {"projection renderer offline", 1, 1, 0, 1, 1, 0, 16, 9, kShown, 1, 16, 9},
        {"projection renderer: 24-bit display", 1, 1, 1, 1, 1, 0, 16, 9, kDeep, 1, 16, 9},
        {"projection renderer: display off", 1, 1, 1, 1, 1, 0, 16, 9, kOff, 1, 16, 9},
        {"projection renderer at 4:3", 1, 1, 1, 1, 1, 0, 4, 3, kShown, 0, 4, 3},
        {"local view only", 0, 0, 0, 0, 0, 1, 16, 9, kShown, 0, 16, 9},
        {"local view only over the split", 1, 1, 1, 1, 1, 1, 16, 9, kShown, 0, 16, 9},
        {"native-wide before local view only", 0, 0, 0, 0, 1, 1, 16, 9, kShown, 2, 16, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_netplay_local_viewport = c.own_view;
        g_netplay_local_viewport_projection = c.projection;
        s_in_match = c.in_match;
        gpu_write_gp1(c.display == kDeep ? 0x08000011u : 0x08000001u);
        gpu_write_gp1(c.display == kOff ? 0x03000001u : 0x03000000u);
        // Both halves drawn in the last frame, or neither for a long time.
        split_recent_left_age = split_recent_right_age = c.split ? 0 : 255;
        ASSERT_EQ(gpu_last_frame_vertical_split_screen(), c.split);
        g_ws_native_wide = c.native_wide;
        gpu_ws_set_local_view_only(c.local_only);
        g_video_aspect_num = c.num, g_video_aspect_den = c.den;
        g_ws_projection_mode = -1;
        refresh_widescreen_projection();
        EXPECT_EQ(g_ws_projection_mode, c.mode);
        EXPECT_EQ(g_ws_projection_num, c.pnum);
        EXPECT_EQ(g_ws_projection_den, c.pden);
        // The engine takes the projection aspect in every mode; the GTE
        // narrows x by 4:3 over it in the widened projection only.
        EXPECT_EQ(ws_mode.load(), c.mode);
        EXPECT_EQ(ws_cfg_num.load(), c.pnum);
        EXPECT_EQ(ws_cfg_den.load(), c.pden);
        const int a = c.mode == 1 ? 4 * c.pden : 1, b = c.mode == 1 ? 3 * c.pnum : 1;
        EXPECT_EQ(Tessary::GTE::s_ws_xnum, a / std::gcd(a, b));
        EXPECT_EQ(Tessary::GTE::s_ws_xden, b / std::gcd(a, b));
    }
}

// Frame by frame in a match: the projection follows the split as the game
// starts and stops drawing it, and hands nothing on while it stays the same.
TEST_F(WidescreenProjection, TheOwnViewFollowsTheSplitFrameByFrame) {
    g_netplay_local_viewport = 1;
    g_netplay_local_viewport_projection = 1;
    s_in_match = 1;
    g_video_aspect_num = 16, g_video_aspect_den = 9;
    split_recent_left_age = split_recent_right_age = 255;
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_num, 16);
    split_recent_left_age = split_recent_right_age = 0;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_num, 32);
    EXPECT_EQ(Tessary::GTE::s_ws_xden, 8);  // x narrowed to 3/8
    // Unchanged: the engine is not configured again.
    gpu_ws_configure(4, 3, 0, 0, 0);
    refresh_widescreen_projection();
    EXPECT_EQ(ws_mode.load(), 0);
    // Nine frames without the right half: the split is over.
    split_recent_right_age = 9;
    refresh_widescreen_projection();
    EXPECT_EQ(g_ws_projection_mode, 1);
    EXPECT_EQ(g_ws_projection_num, 16);
    EXPECT_EQ(ws_cfg_num.load(), 16);
    EXPECT_EQ(Tessary::GTE::s_ws_xden, 4);
}

}  // namespace
