// The reprojection pass on OpenGL: a scene that moved by a pure sideways
// translation between two frames, warped to the middle, shows the picture
// shifted by half the move; where no warped geometry lands the real
// picture stays.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/frame_gen_plan.h"
#include "gpu/present/frame_gen_reproject.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_warp.h"
#include "present_window.h"

namespace {

using namespace gl_detail;

constexpr int kW = 64, kH = 64;

class FrameGenWarp : public testing::Test {
protected:
    void SetUp() override {
        if (!test_common::shared_x_server()->ok()) TESSARY_MISSING("Xvfb could not start");
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_NO_FATAL_FAILURE(
            presenttest::open_present_window("frame gen warp test", 320, 240, 1, &window_));
    }
    void TearDown() override {
        rp_free();
        gl_renderer_shutdown();
        if (window_) SDL_DestroyWindow(window_);
        if (test_common::shared_x_server()->ok()) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    SDL_Window* window_ = nullptr;
};

// Adds a flat wall facing the camera at depth z (projection distance 256,
// centre 32, 32) over columns x0..x1 of the picture, its vertices with the
// given precise depth (0: none).
void add_wall(FgPrimList* list, std::uint32_t view_key, float x0, float x1, float z, float precise = 0) {
    const float corner[2][3][2] = {{{x0, 0}, {x1, 0}, {x0, 64}}, {{x1, 0}, {x1, 64}, {x0, 64}}};
    for (int t = 0; t < 2; ++t) {
        FgPrim p{};
        p.view_key = view_key;
        for (int k = 0; k < 3; ++k) {
            p.src_id[k] = list->count * 3 + std::uint32_t(k) + 1;
            p.sx[k] = corner[t][k][0];
            p.sy[k] = corner[t][k][1];
            p.vpos[k][0] = (p.sx[k] - 32.0f) * z / 256.0f;
            p.vpos[k][1] = (p.sy[k] - 32.0f) * z / 256.0f;
            p.vpos[k][2] = z;
            p.proj_h[k] = 256.0f;
            p.depth[k] = precise;
        }
        fg_prims_add(list, &p);
    }
}

// At depth 256 one view unit is one pixel.
FgPrimList wall(std::uint32_t view_key) {
    FgPrimList list{nullptr, 0, 0};
    add_wall(&list, view_key, 0, 64, 256.0f);
    return list;
}

// Warps `newer` moved 8 view units to the right to the middle and reads
// the picture back (red counts columns, green rows in the real picture).
std::vector<std::uint8_t> warp_to_middle(const FgPrimList* newer, const FgPrimList* older = nullptr,
                                         const std::uint8_t* rect = nullptr) {
    // Red counts columns, green counts rows.
    std::vector<std::uint8_t> px(kW * kH * 4);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            std::uint8_t* p = &px[size_t(y * kW + x) * 4];
            p[0] = std::uint8_t(x * 4), p[1] = std::uint8_t(y * 4), p[2] = 0, p[3] = 255;
        }
    const GLuint base = make_texture(kW, kH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    glBindTexture(GL_TEXTURE_2D, base);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    const GLuint target = make_texture(kW, kH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    const GLuint target_rb = make_depth_stencil_rb(kW, kH);
    GLuint base_fbo = 0, target_fbo = 0;
    EXPECT_TRUE(make_fbo(&base_fbo, base, 0));
    EXPECT_TRUE(make_fbo(&target_fbo, target, target_rb));

    FgCamFit fit{};
    fit.ok = 1;
    fit.views = 1;
    fit.view[0].view_key = 77;
    fit.view[0].ok = 1;
    fit.view[0].q[0] = 1.0;
    fit.view[0].t[0] = 8.0;  // everything moved 8 pixels to the right
    // The previous picture, for HUD that stayed: all blue.
    std::vector<std::uint8_t> blue(kW * kH * 4);
    for (std::size_t i = 0; i < blue.size(); i += 4) blue[i + 2] = 200, blue[i + 3] = 255;
    const GLuint prev = make_texture(kW, kH, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    glBindTexture(GL_TEXTURE_2D, prev);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, blue.data());
    const FgReprojectExtra extra{older, nullptr, prev, nullptr, rect};
    EXPECT_EQ(fg_reproject(newer, &fit, 0.5, base, base_fbo, kW, kH, 1, target_fbo, &extra), 1);

    std::vector<std::uint8_t> out(kW * kH * 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, target_fbo);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glDeleteFramebuffers(1, &base_fbo);
    p_glDeleteFramebuffers(1, &target_fbo);
    p_glDeleteRenderbuffers(1, &target_rb);
    glDeleteTextures(1, &base);
    glDeleteTextures(1, &target);
    glDeleteTextures(1, &prev);
    return out;
}

TEST_F(FrameGenWarp, APureTranslationReprojectsToTheMidpointImage) {
    FgPrimList newer = wall(77);
    const std::vector<std::uint8_t> out = warp_to_middle(&newer);
    fg_prims_free(&newer);
    int wrong = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < 56; ++x) {
            const std::uint8_t* p = &out[size_t(y * kW + x) * 4];
            if (p[0] != (x + 4) * 4 || p[1] != y * 4) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    const std::uint8_t* mid = &out[size_t(32 * kW + 20) * 4];
    EXPECT_EQ(mid[0], 24 * 4);
    EXPECT_EQ(mid[1], 32 * 4);
    // The last columns have no warped geometry: the real picture stays.
    const std::uint8_t* edge = &out[size_t(32 * kW + 62) * 4];
    EXPECT_EQ(edge[0], 62 * 4);
}

TEST_F(FrameGenWarp, CellsTornOpenAtADepthStepKeepTheRealPicture) {
    // Near on the left (moves 4 pixels), far on the right (moves 2): the
    // cells across the step would stretch over columns 27..29.
    FgPrimList newer{nullptr, 0, 0};
    add_wall(&newer, 77, 0, 32, 256.0f);
    add_wall(&newer, 77, 32, 64, 512.0f);
    const std::vector<std::uint8_t> out = warp_to_middle(&newer);
    fg_prims_free(&newer);
    const auto red = [&](int x) { return int(out[size_t(32 * kW + x) * 4]); };
    EXPECT_EQ(red(10), 14 * 4);  // near: shifted by 4
    EXPECT_EQ(red(40), 42 * 4);  // far: shifted by 2
    EXPECT_EQ(red(28), 28 * 4);  // the gap: the real picture
}

// Precise depths count in view units through the list's median ratio of
// precise to view depth (2 here, over 18 vertices): a wall whose precise
// depth says twice as far as its integer view depth moves half as much.
TEST_F(FrameGenWarp, PreciseDepthsScaledToViewUnitsDecideTheMotion) {
    FgPrimList newer{nullptr, 0, 0};
    add_wall(&newer, 77, 0, 16, 256.0f, 512.0f);
    add_wall(&newer, 77, 16, 32, 256.0f, 512.0f);
    add_wall(&newer, 77, 32, 64, 256.0f, 1024.0f);
    ASSERT_EQ(rp_pz_scale(&newer), 2.0);
    const std::vector<std::uint8_t> out = warp_to_middle(&newer);
    fg_prims_free(&newer);
    const auto red = [&](int x) { return int(out[size_t(32 * kW + x) * 4]); };
    EXPECT_EQ(red(10), 14 * 4);  // view depth 256: shifted by 4
    EXPECT_EQ(red(40), 42 * 4);  // precise depth 1024 / 2: shifted by 2
}

TEST_F(FrameGenWarp, HudUnchangedSinceTheOlderFrameTakesThePreviousPicture) {
    // A flat triangle over the wall, the same in the older frame: it stays
    // in place and shows the previous picture; the same triangle without
    // its older twin keeps the real picture.
    FgPrim hud{};
    hud.content_key = 9;
    hud.view_key = 77;
    const float corner[3][2] = {{8, 8}, {24, 8}, {8, 24}};
    for (int k = 0; k < 3; ++k) hud.sx[k] = corner[k][0], hud.sy[k] = corner[k][1];
    FgPrimList newer = wall(77);
    fg_prims_add(&newer, &hud);
    FgPrimList older{nullptr, 0, 0};
    fg_prims_add(&older, &hud);
    const std::vector<std::uint8_t> stayed = warp_to_middle(&newer, &older);
    const std::vector<std::uint8_t> alone = warp_to_middle(&newer, nullptr);
    fg_prims_free(&newer);
    fg_prims_free(&older);
    const auto at = [](const std::vector<std::uint8_t>& px, int x, int y) {
        return &px[size_t(y * kW + x) * 4];
    };
    EXPECT_EQ(at(stayed, 10, 10)[2], 200);
    EXPECT_EQ(at(stayed, 10, 10)[0], 0);
    EXPECT_EQ(at(alone, 10, 10)[0], 10 * 4);
    EXPECT_EQ(at(alone, 10, 10)[2], 0);
    // Away from it the wall is warped as before.
    EXPECT_EQ(at(stayed, 40, 40)[0], 44 * 4);
}

TEST_F(FrameGenWarp, AnUnchangedHudRectangleStaysInPlaceOverItsWholeArea) {
    // A 16 x 16 rectangle at (8, 8), kept as its corners top left, top
    // right and bottom left, unchanged since the older frame: all of it
    // shows the previous picture, including (18, 20) beyond the diagonal
    // its three corners span, where a triangle would let the wall in. (Its
    // last four columns take the wall carried 4 pixels left over them.)
    FgPrim hud{};
    hud.content_key = 9;
    hud.view_key = 77;
    const float corner[3][2] = {{8, 8}, {24, 8}, {8, 24}};
    for (int k = 0; k < 3; ++k) hud.sx[k] = corner[k][0], hud.sy[k] = corner[k][1];
    FgPrimList newer = wall(77);
    fg_prims_add(&newer, &hud);
    FgPrimList older{nullptr, 0, 0};
    fg_prims_add(&older, &hud);
    std::vector<std::uint8_t> rect(newer.count, 0);
    rect.back() = 1;
    const std::vector<std::uint8_t> quad = warp_to_middle(&newer, &older, rect.data());
    const std::vector<std::uint8_t> tri = warp_to_middle(&newer, &older);
    fg_prims_free(&newer);
    fg_prims_free(&older);
    const auto at = [](const std::vector<std::uint8_t>& px, int x, int y) {
        return &px[size_t(y * kW + x) * 4];
    };
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{18, 20}, std::pair{19, 23}, std::pair{8, 23}}) {
        EXPECT_EQ(at(quad, x, y)[2], 200) << x << "," << y;
        EXPECT_EQ(at(quad, x, y)[0], 0) << x << "," << y;
    }
    EXPECT_EQ(at(tri, 18, 20)[2], 0);
    EXPECT_EQ(at(quad, 40, 40)[0], 44 * 4);
    // The quad's two triangles: six vertices counted.
    std::uint32_t count = 0;
    EXPECT_EQ(rp_push_quad(&count, 0, 0, 4, 4), 1);
    EXPECT_EQ(count, 6u);
}

}  // namespace

TEST_F(FrameGenWarp, TheFirstFourCostSamplesAfterTheWarpIsBuiltAreDiscarded) {
    FgCost* cost = fg_cost();
    fg_cost_init(cost, 2.0, 16.0);
    rp_free();
    FgPrimList newer = wall(77);
    warp_to_middle(&newer);
    // Warping again reuses what was built: nothing more is discarded.
    warp_to_middle(&newer);
    fg_prims_free(&newer);
    for (int i = 0; i < 5; ++i) fg_cost_add(cost, 0.004, 0.01);
    EXPECT_EQ(cost->cold_dropped, 4);
    EXPECT_EQ(cost->samples, 1);
    EXPECT_DOUBLE_EQ(cost->ema, 0.004);
}
