// Widescreen extensions of flat quads and textured rectangles: screen-mask
// pieces in the margins, reveal clears, screen-tag tiling and its fallback,
// HUD sprite re-centring, repeat and feedback reveals, and the host
// backdrop's mirrored and banked 16 x 16 sprites.

#include <gtest/gtest.h>

#include "core/core_debug_hooks.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_rect_ext.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/sw_renderer.h"
#include "gpu_words.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

using gpu_words::packet;
using gpu_words::v;

// Loads the command at source into the GPU as the DMA would hand it over.
void load_command(uint32_t source) {
    const uint32_t op = psx_read_word(source) >> 24;
    const int n = gpu_gp0_command_word_count(op);
    for (int i = 0; i < n; ++i) g_gpu.gp0_cmd_buf[i] = psx_read_word(source + 4 * uint32_t(i));
    g_gpu.gp0_words_needed = uint32_t(n);
    g_gpu.gp0_cmd_source_addr = source;
}

std::vector<std::vector<int64_t>> args_of(const std::string &op) {
    std::vector<std::vector<int64_t>> out;
    for (const Call &c : named(op)) out.push_back(c.a);
    return out;
}

constexpr uint32_t kHeader = 0x80120000u;

class WsRectExt : public ::testing::Test {
protected:
    void SetUp() override { configure(2); }
    void TearDown() override {
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
    // 16:9 in the given mode on a 320 x 240 display starting at (0, 0),
    // presented widened, drawing into (0, 0)-(319, 239).
    static void configure(int mode, int hud_sprt = 0) {
        s_frame_count = 7000;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        reset_with_recorder();
        ws_frame_base_count = 0;  // the display starts of earlier tests
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x03000000u);
        gpu_ws_configure(16, 9, 0, hud_sprt, mode);
        gpu_ws_set_full_2d(1);
        gp0({0xE3000000u, 0xE403BD3Fu, 0xE5000000u});
        calls().clear();
    }
};

TEST_F(WsRectExt, ScreenMaskBandsContinueIntoTheMargins) {
    ASSERT_EQ(ws_nw_offset(), 53);
    ASSERT_EQ(gpu_ws_configured_x_reveal(), 53);
    struct Case {
        int x0, x1, y0, y2;
        std::vector<std::vector<int64_t>> pieces;
    };
    const Case cases[] = {
        // A top letterbox band: one piece on each side.
        {0, 320, 0, 32, {{-53, 0, 53, 32, 0}, {320, 0, 53, 32, 0}}},
        // A bottom band already reaching 10 pixels into each margin.
        {-10, 330, 200, 240, {{-53, 200, 43, 40, 0}, {330, 200, 43, 40, 0}}},
        // Touching both edges: no margin pieces (the full-screen rule widens it).
        {0, 320, 0, 240, {}},
        // A full-height bar at the left edge; at the right edge.
        {0, 40, 0, 240, {{-53, 0, 53, 240, 0}}},
        {280, 320, 0, 240, {{320, 0, 53, 240, 0}}},
        // Neither a band nor a bar: nothing.
        {0, 320, 10, 32, {}},
    };
    for (const Case &c : cases) {
        packet(kHeader, {0x28000000u, v(c.x0, c.y0), v(c.x1, c.y0), v(c.x0, c.y2), v(c.x1, c.y2)});
        gpu_ws_tag_screen_mask_quad(kHeader);
        load_command(kHeader + 4);
        calls().clear();
        EXPECT_EQ(ws_screen_mask_quad(std::vector<int>{c.x0, c.x1, c.x0, c.x1}.data(),
                                      std::vector<int>{c.y0, c.y0, c.y2, c.y2}.data(), 0),
                  1);
        EXPECT_EQ(args_of("draw_flat_rect"), c.pieces)
            << c.x0 << ".." << c.x1 << " x " << c.y0 << ".." << c.y2;
    }

    // Through the executor: pieces first, then the quad itself. Untagged or
    // stale, nothing extra is drawn.
    packet(kHeader, {0x28000000u, v(0, 0), v(320, 0), v(0, 32), v(320, 32)});
    gpu_ws_tag_screen_mask_quad(kHeader);
    for (int age : {0, 3}) {
        s_frame_count = 7000 + age;
        load_command(kHeader + 4);
        calls().clear();
        gp0_exec_mono_quad();
        EXPECT_EQ(named("draw_flat_rect").size(), age == 0 ? 2u : 0u) << age;
        EXPECT_EQ(named("draw_flat_triangle").size(), 2u);
    }
}

TEST_F(WsRectExt, RevealRectanglesClearTheMarginsOfTheirRows) {
    packet(kHeader, {0x64808080u, v(40, 10), 0x00000000u, 0x00140020u});
    gpu_ws_tag_black_reveal_rect(kHeader);
    load_command(kHeader + 4);
    gp0_exec_textured_rect();
    EXPECT_EQ(args_of("wide_clear_margins"), (std::vector<std::vector<int64_t>>{{0, 10, 20, 0, 3}}));
    EXPECT_EQ(named("draw_textured_rect").size(), 1u);

    // Clipped to the draw area's rows.
    gp0({0xE3000000u | (100u << 10), 0xE403BD3Fu});
    calls().clear();
    load_command(kHeader + 4);
    gp0_exec_textured_rect();
    EXPECT_TRUE(named("wide_clear_margins").empty());
}

TEST_F(WsRectExt, TiledStripsCoverTheWidenedScreenOrFallBack) {
    configure(1);
    ASSERT_EQ(ws_xnum * 4, ws_xden * 3);
    EXPECT_EQ(gpu_ws_configured_x_reveal(), 0);  // no reveal outside native-wide
    // A 16-pixel strip at x 0 anchored at 160: visible from -53 to 373 in
    // 4:3 space, tiles k = -4..23.
    packet(kHeader, {0x64808080u, v(0, 100), 0x00000000u, 0x00100010u});
    gpu_ws_tag_tiled_strip(kHeader, 160, 16, 16);
    load_command(kHeader + 4);
    gp0_exec_textured_rect();
    const auto tiles = args_of("draw_textured_rect_scaled");
    ASSERT_EQ(tiles.size(), 28u);
    // First tile at 4:3 x -64: 160 + round(3 * -224 / 4) = -8, 12 wide.
    EXPECT_EQ(tiles.front(), (std::vector<int64_t>{-8, 100, 12, 16, 0, 0, 16, 16, 0, 0, 0}));
    EXPECT_EQ(tiles.back()[0], 316);
    EXPECT_TRUE(named("draw_textured_rect").empty());

    // A period of 1 would need 428 tiles: the rectangle is drawn once.
    gpu_ws_tag_tiled_strip(kHeader, 160, 16, 1);
    calls().clear();
    load_command(kHeader + 4);
    gp0_exec_textured_rect();
    EXPECT_EQ(named("draw_textured_rect_scaled").size() + named("draw_textured_rect").size(), 1u);
}

TEST_F(WsRectExt, HudSpritesSqueezeAboutTheThirdTheyLieIn) {
    configure(1, 1);
    struct Case {
        int x, want_x;
    };
    // 20 wide at 3/4: 15 wide; anchors 0, 160 and 320.
    for (const Case c : {Case{10, 8}, Case{150, 152}, Case{290, 297}}) {
        packet(kHeader, {0x64808080u, v(c.x, 50), 0x00000000u, 0x00080014u});
        load_command(kHeader + 4);
        calls().clear();
        gp0_exec_textured_rect();
        const auto d = args_of("draw_textured_rect_scaled");
        ASSERT_EQ(d.size(), 1u) << c.x;
        EXPECT_EQ(d[0][0], c.want_x);
        EXPECT_EQ(d[0][2], 15);
    }
}

TEST_F(WsRectExt, RepeatRectanglesTileTheirTextureIntoBothMargins) {
    packet(kHeader, {0x64808080u, v(0, 30), 0x00000000u, 0x00080010u});
    gpu_ws_tag_repeat_rect(kHeader, 16);
    load_command(kHeader + 4);
    gp0_exec_textured_rect();
    // The rectangle itself, then pieces of period 16 over [-53, 0) and
    // [320, 373): the outermost ones cut to 5 pixels.
    using R = std::vector<int64_t>;
    const auto d = args_of("draw_textured_rect");
    const int page = 0;
    EXPECT_EQ(d, (std::vector<R>{{0, 30, 16, 8, 0, 0, 0, 0, page},
                                 {-53, 30, 5, 8, 11, 0, 0, 0, page},
                                 {-48, 30, 16, 8, 0, 0, 0, 0, page},
                                 {-32, 30, 16, 8, 0, 0, 0, 0, page},
                                 {-16, 30, 16, 8, 0, 0, 0, 0, page},
                                 {320, 30, 16, 8, 0, 0, 0, 0, page},
                                 {336, 30, 16, 8, 0, 0, 0, 0, page},
                                 {352, 30, 16, 8, 0, 0, 0, 0, page},
                                 {368, 30, 5, 8, 0, 0, 0, 0, page}}));

    // Period 2: 34 pieces per margin, though 221 tiles span the line;
    // period 1 would need 136 pieces, more than 128: nothing extra.
    for (const auto &[period, draws] : {std::pair{2u, 69u}, std::pair{1u, 1u}}) {
        gpu_ws_tag_repeat_rect(kHeader, period);
        calls().clear();
        load_command(kHeader + 4);
        gp0_exec_textured_rect();
        EXPECT_EQ(named("draw_textured_rect").size(), draws) << period;
    }

    // u 250 with width 10 runs past the texture row: nothing extra.
    calls().clear();
    EXPECT_EQ(ws_repeat_textured_rect_reveal(0, 30, 10, 8, 250, 0, 0, 0), 0);
    EXPECT_TRUE(named("draw_textured_rect").empty());
}

TEST_F(WsRectExt, FeedbackRectanglesCopyTheWideFrameIntoTheMargins) {
    gpu_write_gp1(0x05000000u | 320u);  // a second frame buffer at x 320
    gpu_write_gp1(0x05000000u);
    gp0({0xE1000105u});  // 15-bit page at x 320
    packet(kHeader, {0x66406080u, v(0, 20), 0x00000000u, 0x00100140u});
    gpu_ws_tag_feedback_rect(kHeader);
    load_command(kHeader + 4);
    calls().clear();
    gp0_exec_textured_rect();
    using R = std::vector<int64_t>;
    // Left piece: destination -53 from texture x 320 - 53; right piece:
    // destination 320 from texture x 640. Colour 0x80, 0x60, 0x40; semi
    // bit set, so the page's mode (0).
    EXPECT_EQ(args_of("wide_feedback_rect"),
              (std::vector<R>{{320, 267, 0, -53, 20, 53, 16, 0x80, 0x60, 0x40, 0, 0},
                              {320, 640, 0, 320, 20, 53, 16, 0x80, 0x60, 0x40, 0, 0}}));
    // A 4-bit page is no frame buffer: no copies.
    gp0({0xE1000005u});
    calls().clear();
    load_command(kHeader + 4);
    gp0_exec_textured_rect();
    EXPECT_TRUE(named("wide_feedback_rect").empty());
}

TEST_F(WsRectExt, MirroredHostBackdropSpriteSamplesItsTexelsBackwards) {
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
    sw_renderer_set_scale(1);
    gpu_reset_state(1);
    gp0({0xE100010Au, 0xE3000000u, 0xE403BD3Fu, 0xE5000000u});  // 15-bit page at x 640
    for (int u = 0; u < 16; ++u) sw_vram_write(640 + u, 0, uint16_t(u + 1));
    constexpr uint32_t kArena = 0x80150000u, kSource = kArena + 4;
    gpu_ws_bg2d_set_host_arena(kArena, 64);
    packet(kSource - 4, {0x7D808080u, v(100, 50), 0x00000000u, 0u, 0u, 0u, kWsBackdropMarker | 0x80000000u});
    load_command(kSource);
    gp0_exec_fixed_rect(0x7D);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(sw_vram_read(100 + j, 50), 16 - j) << j;

    // Unmirrored, the same sprite runs forwards.
    psx_write_word(kSource + 24, kWsBackdropMarker);
    load_command(kSource);
    gp0_exec_fixed_rect(0x7D);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(sw_vram_read(100 + j, 50), j + 1) << j;

    // With the second marker and a texture bank it needs the OpenGL
    // renderer: dropped here.
    psx_write_word(kSource + 12, 0x00070000u);
    psx_write_word(kSource + 24, kWsBackdropMarkerSigned);
    psx_write_word(kSource + 4, v(100, 60));
    load_command(kSource);
    gp0_exec_fixed_rect(0x7D);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(sw_vram_read(100 + j, 60), 0) << j;

    // Its x has 16 bits: 0x07FF is 2047, right of the draw area, not -1.
    reset_with_recorder();
    gp0({0xE3000000u, 0xE40FFFFFu, 0xE5000000u});
    psx_write_word(kSource + 24, kWsBackdropMarker);
    psx_write_word(kSource + 4, 0x000A07FFu);
    load_command(kSource);
    calls().clear();
    gp0_exec_fixed_rect(0x7D);
    EXPECT_TRUE(named("draw_textured_rect").empty());
    psx_write_word(kSource + 4, 0x000AFFFFu);  // -1 in 16 bits
    load_command(kSource);
    gp0_exec_fixed_rect(0x7D);
    EXPECT_EQ(args_of("draw_textured_rect"),
              (std::vector<std::vector<int64_t>>{{-1, 10, 16, 16, 0, 0, 0, 0, 0}}));

    // Native-wide: culled with the bounds widened into the side margins, so
    // a sprite in the left margin is drawn.
    configure(2);
    gpu_ws_bg2d_set_host_arena(kArena, 64);
    psx_write_word(kSource + 4, 0x000AFFD0u);  // x -48
    load_command(kSource);
    gp0_exec_fixed_rect(0x7D);
    EXPECT_EQ(args_of("draw_textured_rect"),
              (std::vector<std::vector<int64_t>>{{-48, 10, 16, 16, 0, 0, 0, 0, 0}}));
    reset_with_recorder();
}

}  // namespace
