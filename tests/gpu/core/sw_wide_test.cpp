// Wide side surfaces of the software rasteriser: the surface store and its
// slots, clears and margin clears, the view, the feedback copy, scan-out
// and dump, and a native-wide GP0 scene whose wide surface must match a
// reference worked out by hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/sw_wide.h"
#include "replay_stream.h"
#include "sw_fixture.h"
#include "wide_reference.h"

using namespace swtest;

namespace {

void stretch_off(int *on, int *pct) {
    *on = 0;
    *pct = 0;
}

// The rasteriser fixture with wide mode switched off again afterwards and
// the backdrop stretch off (the scene's expectations do not depend on the
// backdrop classification).
class SwWide : public SwRaster {
protected:
    void (*saved_stretch_)(int *, int *) = nullptr;
    void SetUp() override {
        SwRaster::SetUp();
        saved_stretch_ = g_gpu_renderer_hooks.gl_renderer_bd_stretch;
        g_gpu_renderer_hooks.gl_renderer_bd_stretch = stretch_off;
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
    }
    void TearDown() override {
        sw_wide_configure(0, 0);
        sw_wide_set_view(0, 0, 0, 0);
        g_gpu_renderer_hooks.gl_renderer_bd_stretch = saved_stretch_;
        SwRaster::TearDown();
    }
    // The whole surface of base as 32-bit pixels; empty when there is none.
    std::vector<uint32_t> dump(int base, int *w = nullptr, int *h = nullptr) {
        std::vector<uint32_t> out(size_t(4096) * 2048);
        int ow = 0, oh = 0;
        const int n = sw_wide_dump_full(out.data(), int(out.size()), &ow, &oh, base);
        out.resize(size_t(n));
        if (w) *w = ow;
        if (h) *h = oh;
        return out;
    }
};

constexpr uint32_t kBlack = 0xFF000000u;

// 15-bit colour as scanned out.
uint32_t rgb32(uint16_t c) {
    auto w = [](uint32_t v) { return (v << 3) | (v >> 2); };
    return 0xFF000000u | w(c & 31) << 16 | w((c >> 5) & 31) << 8 | w((c >> 10) & 31);
}

TEST_F(SwWide, SameWidthKeepsSurfacesAndANewWidthReleasesThem) {
    sw_wide_configure(480, 80);
    sw_wide_clear(0, 0, 512, 0x001F);
    ASSERT_EQ(sw_wide_width(), 480);
    EXPECT_EQ(dump(0).size(), 480u * 512u);

    sw_wide_configure(480, 96);  // only the margin moves
    const auto kept = dump(0);
    ASSERT_EQ(kept.size(), 480u * 512u);
    EXPECT_EQ(kept[0], 0xFFFF0000u);

    sw_wide_configure(512, 96);
    EXPECT_TRUE(dump(0).empty());
    sw_wide_configure(0, 0);
    EXPECT_EQ(sw_wide_width(), 0);
}

TEST_F(SwWide, FourBasesFillTheSlotsAndAFifthGetsNoSurface) {
    sw_wide_configure(426, 53);
    for (int base : {0, 320, 640, 960}) {
        sw_wide_set_target(base);
        sw_draw_flat_rect(10, 10, 4, 4, uint16_t(0x0100 + base / 320));
    }
    sw_wide_set_target(100);
    sw_draw_flat_rect(110, 20, 4, 4, 0x7FFF);  // no surface: the wide pass is skipped
    EXPECT_TRUE(dump(100).empty());
    sw_wide_clear(100, 0, 512, 0x7FFF);  // nor does a clear make one
    EXPECT_TRUE(dump(100).empty());

    // Each base has its own surface: x 10 lands at column 63 of base 0 and
    // left of the surface of base 320.
    EXPECT_EQ(dump(0)[10 * 426 + 63], rgb32(0x0100));
    EXPECT_EQ(dump(320)[10 * 426 + 63], kBlack);
    // Base 320 is found again.
    sw_wide_set_target(320);
    sw_draw_flat_rect(330, 30, 2, 2, 0x03E0);
    EXPECT_EQ(dump(320)[30 * 426 + 63], rgb32(0x03E0));
}

TEST_F(SwWide, MarginClearsFillOnlyTheMarginColumns) {
    sw_renderer_set_scale(2);
    sw_wide_configure(480, 80);
    sw_wide_clear_margins(0, 0, 512, 0x7C00, 3);
    int w = 0, h = 0;
    const auto s = dump(0, &w, &h);
    ASSERT_EQ(w, 960);
    ASSERT_EQ(h, 1024);
    for (int y : {0, 511, 1023})
        for (int x = 0; x < 960; ++x) {
            const bool margin = x <= 159 || x >= 800;
            ASSERT_EQ(s[size_t(y) * 960 + size_t(x)], margin ? rgb32(0x7C00) : kBlack) << x << "," << y;
        }

    // Margins of 0 or of at least half the width, and one side at a time.
    struct Case {
        int width, margin, sides;
        int left_px, right_px;  // columns expected filled at scale 2
    };
    for (const Case c : {Case{480, 0, 3, 0, 0}, Case{480, 240, 3, 0, 0}, Case{480, 80, 1, 160, 0},
                         Case{480, 80, 2, 0, 160}}) {
        sw_wide_configure(0, 0);
        sw_wide_configure(c.width, c.margin);
        sw_wide_clear_margins(0, 10, 2, 0x7C00, c.sides);
        const auto d = dump(0);
        const int W = 2 * c.width;
        for (int x = 0; x < W; ++x) {
            const bool filled = x < c.left_px || x >= W - c.right_px;
            ASSERT_EQ(d[size_t(21) * size_t(W) + size_t(x)], filled ? rgb32(0x7C00) : kBlack)
                << c.margin << "/" << c.sides << " x " << x;
        }
        // Rows 10 and 11 are surface rows 20 to 23 at scale 2.
        EXPECT_EQ(d[size_t(24) * size_t(W)], kBlack);
        EXPECT_EQ(d[size_t(19) * size_t(W) + size_t(W - 1)], kBlack);
    }
}

TEST_F(SwWide, WidePassShiftsByMarginViewAndBaseAndKeepsThePadsClear) {
    sw_wide_configure(426, 53);
    sw_wide_set_target(320);
    sw_wide_set_view(1, 10, 20, 30);
    // x 300 lands at 300 + 10 + 53 - 320 = 43; 40 columns wide.
    sw_draw_flat_rect(300, 5, 40, 1, 0x001F);
    // Reaching left of the pad: columns below 20 stay clear.
    sw_draw_flat_rect(250, 6, 100, 1, 0x001F);
    // Reaching right of the pad: columns 396 and up stay clear.
    sw_draw_flat_rect(640, 7, 100, 1, 0x001F);
    // Covers the whole display width: every column between the pads.
    sw_draw_flat_rect(320, 8, 320, 1, 0x001F);
    const auto s = dump(320);
    auto row_span = [&](int y) {
        int first = -1, last = -1;
        for (int x = 0; x < 426; ++x)
            if (s[size_t(y) * 426 + size_t(x)] != kBlack) {
                if (first < 0) first = x;
                last = x;
            }
        return std::pair<int, int>(first, last);
    };
    EXPECT_EQ(row_span(5), std::make_pair(43, 82));
    EXPECT_EQ(row_span(6), std::make_pair(20, 92));
    EXPECT_EQ(row_span(7), std::make_pair(383, 395));
    EXPECT_EQ(row_span(8), std::make_pair(20, 395));

    // Lines and triangles take the same mapping; the view off removes it.
    sw_wide_set_view(0, 0, 0, 0);
    sw_draw_line(320, 20, 322, 20, 0x001F);
    sw_draw_flat_triangle(320, 30, 324, 30, 320, 34, 0x001F);
    const auto t = dump(320);
    for (int x = 50; x < 60; ++x) EXPECT_EQ(t[20 * 426 + x] != kBlack, x >= 53 && x <= 55) << x;
    for (int x = 50; x < 60; ++x) EXPECT_EQ(t[30 * 426 + x] != kBlack, x >= 53 && x <= 56) << x;
}

TEST_F(SwWide, FeedbackCopiesBetweenSurfacesAndRestoresBlending) {
    sw_wide_configure(426, 53);
    sw_wide_clear(0, 0, 512, 0);
    // Source frame buffer at base 0: a pixel of red 16, green 8 at x 5.
    sw_wide_set_target(0);
    sw_draw_flat_rect(5, 3, 1, 1, rgb15(16, 8, 0));
    sw_wide_set_target(320);
    sw_wide_clear(320, 0, 512, rgb15(20, 20, 20));
    sw_set_semi_transparency(1, 1);  // additive, to be restored

    // Raw, unblended: the source with bit 15 set, at x 7 of base 320.
    sw_wide_feedback_rect(0, 5, 3, 327, 3, 1, 1, 128, 128, 128, 1, -1);
    // Modulated by 255/128/0 and subtracted (mode 2):
    // red (255>>3)*16 = 496 -> 31, green 16*8 = 128 -> 8, blue 0.
    sw_wide_feedback_rect(0, 5, 3, 328, 3, 1, 1, 255, 128, 0, 0, 2);
    // A transparent source pixel is skipped.
    sw_wide_feedback_rect(0, 6, 3, 329, 3, 1, 1, 128, 128, 128, 1, -1);
    const auto s = dump(320);
    EXPECT_EQ(s[3 * 426 + 60], rgb32(rgb15(16, 8, 0)));
    EXPECT_EQ(s[3 * 426 + 61], rgb32(rgb15(0, 12, 20)));
    EXPECT_EQ(s[3 * 426 + 62], rgb32(rgb15(20, 20, 20)));

    // The stored pixels carry bit 15: with the mask check on they are kept.
    sw_set_mask_bits(0, 1);
    sw_draw_flat_rect(327, 3, 3, 1, 0x7FFF);
    sw_set_mask_bits(0, 0);
    const auto m = dump(320);
    EXPECT_EQ(m[3 * 426 + 60], rgb32(rgb15(16, 8, 0)));
    EXPECT_EQ(m[3 * 426 + 62], rgb32(0x7FFF));

    // Blending is additive again afterwards.
    at(0, 0) = rgb15(1, 2, 3);
    sw_draw_flat_rect(0, 0, 1, 1, rgb15(1, 1, 1));
    EXPECT_EQ(at(0, 0), rgb15(2, 3, 4));

    // No current target, or the source itself as target: nothing happens.
    sw_wide_set_target(0);
    sw_wide_feedback_rect(0, 5, 3, 6, 3, 1, 1, 128, 128, 128, 1, -1);
    EXPECT_EQ(dump(0)[3 * 426 + 59], kBlack);
}

TEST_F(SwWide, ScanOutRepeatsTheLastRowAndTheDumpNeedsRoomForAll) {
    sw_renderer_set_scale(2);
    sw_wide_configure(400, 40);
    sw_wide_clear(0, 0, 512, 0x001F);
    sw_wide_clear(0, 511, 1, 0x03E0);
    // Rows 510..513 at scale 2: 1020..1027, clamped to 1023 past the end.
    std::vector<uint32_t> out(size_t(800 + 8) * 8, 0);
    const int pitch = (800 + 8) * 4;
    ASSERT_EQ(sw_render_wide_display(out.data(), pitch, 0, 510, 4), 800 * 8);
    EXPECT_EQ(out[0], rgb32(0x001F));
    for (int j = 2; j < 8; ++j) EXPECT_EQ(out[size_t(j) * 808 + 799], rgb32(0x03E0)) << j;
    EXPECT_EQ(out[800], 0u);  // the pitch's spare pixels are left alone
    EXPECT_EQ(sw_render_wide_display(out.data(), pitch, 64, 0, 1), 0);  // no surface
    EXPECT_EQ(sw_render_wide_display(out.data(), pitch, 0, 0, 0), 0);
    // A row one pixel narrower than the surface is refused, nothing written.
    std::fill(out.begin(), out.end(), 5u);
    EXPECT_EQ(sw_render_wide_display(out.data(), 799 * 4, 0, 0, 1), 0);
    EXPECT_EQ(out[0], 5u);

    const int need = 800 * 1024;
    std::vector<uint32_t> big(size_t(need), 7);
    int w = -1, h = -1;
    EXPECT_EQ(sw_wide_dump_full(big.data(), need - 1, &w, &h, 0), 0);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(big[0], 7u);
    EXPECT_EQ(sw_wide_dump_full(big.data(), need, &w, &h, 0), need);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(big[size_t(need) - 1], rgb32(0x03E0));

    // A scale change releases the surfaces.
    sw_renderer_set_scale(1);
    EXPECT_EQ(sw_wide_dump_full(big.data(), need, &w, &h, 0), 0);
    EXPECT_EQ(sw_wide_width(), 400);
}

TEST_F(SwWide, EmittedTilesIgnoreTheDrawAreaButStopAt240RowsFromTop) {
    for (int tv = 0; tv < 16; ++tv)
        for (int tu = 0; tu < 16; ++tu) at(640 + tu, tv) = rgb15(2 * (tu + 1) - 1, tv + 1, 0);
    const int page = 10 | (2 << 7);
    // Without a wide target nothing is drawn and nothing is set.
    sw_wide_emit_tile(0, 0, 0, 0, 0, 0, 0, page, 0x404040, 1, 1, 0);
    at(0, 0) = rgb15(4, 4, 4);
    sw_draw_flat_rect(0, 0, 1, 1, rgb15(1, 1, 1));
    EXPECT_EQ(at(0, 0), rgb15(1, 1, 1));  // still unblended

    sw_renderer_set_scale(2);
    sw_wide_configure(426, 53);
    sw_wide_set_target(0);
    sw_set_draw_area(100, 100, 200, 200);  // not consulted
    sw_wide_set_view(1, 0, 60, 60);        // nor are the pads
    // At x -20, y 230: surface columns 2 * 33 = 66.., rows 460..; only the
    // rows below 2 * 240 are drawn. Colour 0x40 per channel halves.
    sw_wide_emit_tile(0, -20, 230, 0, 0, 0, 0, page, 0x404040, 0, 0, 0);
    int w = 0;
    const auto s = dump(0, &w);
    ASSERT_EQ(w, 852);
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 16; ++k)
            for (int sub : {0, 1}) {
                const uint16_t want = rgb15((2 * (k + 1) - 1) / 2, (i + 1) / 2, 0);
                ASSERT_EQ(s[size_t(460 + 2 * i + sub) * 852 + size_t(66 + 2 * k + sub)], rgb32(want))
                    << k << "," << i;
            }
    for (int x = 60; x < 100; ++x) EXPECT_EQ(s[size_t(480) * 852 + size_t(x)], kBlack) << x;
    EXPECT_EQ(s[size_t(460) * 852 + 65], kBlack);
    EXPECT_EQ(s[size_t(460) * 852 + 98], kBlack);

    // The modulation it set stays: a sprite of texel (0, 0) comes out halved.
    sw_wide_disable_target();
    sw_set_draw_area(0, 0, 1023, 511);
    sw_draw_textured_rect(301, 300, 1, 1, 15, 15, 0, 0, page);
    EXPECT_EQ(at(301, 300), rgb15(15, 8, 0));  // 31 -> 15, 16 -> 8
}

int s_stretch_pct = 0;
void stretch_on(int *on, int *pct) {
    *on = 1;
    *pct = s_stretch_pct;
}

TEST_F(SwWide, BackdropPrimitivesAreStretchedAboutTheDisplayCentre) {
    sw_wide_configure(426, 53);
    sw_wide_set_target(0);
    g_gpu_renderer_hooks.gl_renderer_bd_stretch = stretch_on;
    const int32_t saved_dbg = g_dbg_mode;
    g_dbg_mode = 7;  // every primitive counts as backdrop
    // Automatic strength 426 / 320 about x 160: 100 -> 80.125 -> 80 and
    // 120 -> 106.75 -> 107, so columns 133..159.
    s_stretch_pct = 0;
    sw_draw_flat_rect(100, 1, 20, 1, 0x001F);
    // 200 percent: 100 -> 40, 120 -> 80, columns 93..132.
    s_stretch_pct = 200;
    sw_draw_flat_rect(100, 2, 20, 1, 0x001F);
    // Lines are never stretched; a full-width rectangle takes every column.
    sw_draw_line(100, 3, 119, 3, 0x001F);
    sw_draw_flat_rect(0, 4, 320, 1, 0x001F);
    g_dbg_mode = saved_dbg;
    const auto s = dump(0);
    auto span = [&](int y) {
        int first = -1, last = -1;
        for (int x = 0; x < 426; ++x)
            if (s[size_t(y) * 426 + size_t(x)] != kBlack) {
                if (first < 0) first = x;
                last = x;
            }
        return std::pair<int, int>(first, last);
    };
    EXPECT_EQ(span(1), std::make_pair(133, 159));
    EXPECT_EQ(span(2), std::make_pair(93, 132));
    EXPECT_EQ(span(3), std::make_pair(153, 172));
    EXPECT_EQ(span(4), std::make_pair(0, 425));
}

TEST_F(SwWide, NativeWideSceneMatchesItsReference) {
    const std::string dir = std::string(TESSARY_FIXTURE_DIR) + "/gpu/";
    const auto stream = replay::load(dir + "wide_scene.txt");
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    for (int s : {1, 2}) {
        SCOPED_TRACE(s);
        sw_renderer_set_scale(s);
        gpu_reset_state(1);
        sw_wide_configure(0, 0);
        // Native-wide 16:9 through the engine: the stream's drawing area
        // selects the wide target of the buffer at x 0 (426 wide, 53 a side).
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        replay::run(stream);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        int rw = 0, rh = 0, w = 0, h = 0;
        const auto want = wideref::load(dir + "wide_scene_ref.txt", s, &rw, &rh);
        const auto got = dump(0, &w, &h);
        ASSERT_EQ(w, rw);
        ASSERT_EQ(h, rh);
        ASSERT_EQ(got.size(), want.size());
        int diffs = 0;
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && ++diffs <= 10)
                ADD_FAILURE() << "(" << i % size_t(w) << ", " << i / size_t(w) << "): " << std::hex << got[i]
                              << ", reference " << want[i];
        EXPECT_EQ(diffs, 0);
    }
}

}  // namespace
