// The native-wide view: camera sampling within the level bounds, the
// manual anchor and its freshness, the high-resolution cut-off, host
// backdrop packets carrying their own view, background layer views, and
// what the GP0 decoder hands the backend per command: the packet's view
// and the once-per-frame wipe of a framebuffer's side margins.

#include <gtest/gtest.h>

#include <cstring>

#include "core/core_debug_hooks.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_native_wide.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_view.h"
#include "gpu_words.h"
#include "psx_memory.h"
#include "recording_backend.h"
#include "ws_guest_layout.h"

using namespace gputest;

namespace {

using ws_layout::kActive;
using ws_layout::kArena;
using ws_layout::kCam;
using ws_layout::kLayerBase;
using ws_layout::kMax;
using ws_layout::kMin;

struct ViewRow {
    int32_t left, right, shift, pad_left, pad_right;
};

ViewRow row(const WsView &v) { return {v.left, v.right, v.shift, v.padding[0], v.padding[1]}; }
bool operator==(const ViewRow &a, const ViewRow &b) { return std::memcmp(&a, &b, sizeof a) == 0; }
std::ostream &operator<<(std::ostream &os, const ViewRow &r) {
    return os << "{" << r.left << ", " << r.right << ", " << r.shift << ", " << r.pad_left << ", "
              << r.pad_right << "}";
}

ViewRow current() {
    WsView v{};
    ws_view_current(&v);
    return row(v);
}

ViewRow packet(uint32_t source) {
    g_gpu.gp0_cmd_source_addr = source;
    WsView v{};
    ws_view_packet(&v);
    return row(v);
}

constexpr ViewRow kCentred{53, 53, 0, 0, 0};

// A vertex word with 16-bit x and y.
uint32_t vertex_xy(int x, int y) { return (uint32_t(y) << 16) | (uint32_t(x) & 0xFFFF); }

using gpu_words::packet;
using gpu_words::send_packet;

const Call kNoCall{"none", {}};
// The last view the backend was given.
Call last_view() {
    const std::vector<Call> views = named("wide_set_view");
    return views.empty() ? kNoCall : views.back();
}
Call view_call(int anchored, int shift, int pad_left, int pad_right) {
    return {"wide_set_view", {anchored, shift, pad_left, pad_right}};
}

class WideView : public ::testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 10;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        reset_with_recorder();
        gpu_write_gp1(0x08000001u);                       // 320 wide
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000u);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
        g_bg2d_layer_base = kLayerBase;
        psx_write_byte(kActive, 1);
    }
    void TearDown() override {
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        std::memset(ws_view_layers, 0, sizeof ws_view_layers);
        ws_view_layer = -1;
        ws_view_independent_mask = 0;
        g_bg2d_layer_base = 0x800971F8u;
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
        ws_nw_left_hud_packet_lo = ws_nw_left_hud_packet_hi = 0;
        ws_frame_base_count = 0;
    }
    // The camera anchor with guest bounds [lo, hi] and the camera at cam,
    // sampled in the current frame.
    static void camera(int lo, int hi, int cam) {
        gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
        psx_write_half(kMin, uint32_t(lo));
        psx_write_half(kMax, uint32_t(hi));
        psx_write_half(kCam, uint32_t(cam));
        ws_view_sample();
    }
    // Layer 0's struct: scroll x, first and last map column, link byte.
    static void layer0(int scroll_x, int first, int last, int link) {
        psx_write_half(kLayerBase + 10, uint32_t(scroll_x));
        psx_write_byte(kLayerBase + 77, uint32_t(first));
        psx_write_byte(kLayerBase + 78, uint32_t(last));
        psx_write_byte(kLayerBase + 82, uint32_t(link));
    }
};

TEST_F(WideView, CameraKeepsTheWindowInsideTheLevel) {
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    struct Case {
        int lo, hi, cam;
        ViewRow want;
    } cases[] = {
        {0, 4000, 1000, kCentred},
        {0, 4000, 10, {10, 96, -43, 0, 0}},
        {0, 4000, 3990, {96, 10, 43, 0, 0}},
        {100, 120, 110, {10, 10, 0, 43, 43}},
        {100, 121, 110, {10, 11, -1, 42, 43}},      // odd slack: the extra pixel pads right
        {-4000, -100, -3995, {5, 101, -48, 0, 0}},  // signed halfwords
        {0, 4000, 4001, kCentred},                  // camera past the bound
        {200, 100, 150, kCentred},                  // reversed bounds
    };
    for (const Case &c : cases) {
        camera(c.lo, c.hi, c.cam);
        EXPECT_EQ(current(), c.want) << c.lo << ".." << c.hi << " at " << c.cam;
    }
    camera(0, 4000, 10);
    psx_write_byte(kActive, 0);
    ws_view_sample();
    EXPECT_EQ(current(), kCentred);
}

TEST_F(WideView, BoundsOverrideReplacesTheGuestBounds) {
    camera(0, 4000, 110);
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 100, 120), 1);
    ws_view_sample();
    EXPECT_EQ(current(), (ViewRow{10, 10, 0, 43, 43}));
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 120, 100), 0);
    ws_view_sample();
    EXPECT_EQ(current(), kCentred);
    // Setting the anchor again drops the override.
    gpu_ws_set_view_bounds_override(1, 100, 120);
    camera(0, 4000, 110);
    EXPECT_EQ(current(), kCentred);
}

TEST_F(WideView, ManualAnchorIsClampedAndFreshForTwoFrames) {
    calls().clear();
    gpu_ws_set_manual_view_anchor(1, 80);
    EXPECT_EQ(current(), (ViewRow{106, 0, 53, 0, 0}));
    gpu_ws_set_manual_view_anchor(1, -80);
    EXPECT_EQ(current(), (ViewRow{0, 106, -53, 0, 0}));
    EXPECT_EQ(named("wide_set_view"),
              (std::vector<Call>{{"wide_set_view", {1, 53, 0, 0}}, {"wide_set_view", {1, -53, 0, 0}}}));
    s_frame_count = 11;
    EXPECT_EQ(current(), (ViewRow{0, 106, -53, 0, 0}));
    s_frame_count = 12;
    EXPECT_EQ(current(), kCentred);

    // Disabling without a camera drops the view and tells the backend.
    calls().clear();
    gpu_ws_set_manual_view_anchor(1, 20);
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_EQ(current(), kCentred);
    EXPECT_EQ(named("wide_set_view").back(), (Call{"wide_set_view", {0, 0, 0, 0}}));
}

TEST_F(WideView, HighResolutionAndOtherModesKeepTheCentredWindow) {
    gpu_write_gp1(0x08000002u);  // 512 wide
    ASSERT_EQ(ws_disp_w(), 512);
    const int32_t o = ws_nw_configured_offset();
    calls().clear();
    gpu_ws_set_manual_view_anchor(1, 80);
    EXPECT_EQ(current(), (ViewRow{o, o, 0, 0, 0}));
    EXPECT_EQ(named("wide_set_view").back().a[0], 0);
    camera(0, 4000, 10);
    EXPECT_EQ(current(), (ViewRow{o, o, 0, 0, 0}));
    WsView v{};
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, &v), 0);

    // Outside native-wide the view is empty.
    gpu_write_gp1(0x08000001u);
    gpu_ws_configure(16, 9, 0, 0, 1);
    camera(0, 4000, 10);
    EXPECT_EQ(current(), (ViewRow{0, 0, 0, 0, 0}));
}

TEST_F(WideView, HostBackdropPacketCarriesItsOwnView) {
    ASSERT_EQ(gpu_ws_bg2d_set_host_arena(kArena, 4096), 0u);
    const uint32_t slot = kArena + 32, s = slot + 4;
    psx_write_word(s + 12, 0x0000FFF0u);
    psx_write_word(s + 16, 3);
    psx_write_word(s + 20, 5);
    psx_write_word(slot + 28, 0x51364248u | 0x80000000u);  // x is a signed halfword
    EXPECT_EQ(packet(s), (ViewRow{-16 + 53 - 3, 106 - 34 - 8, -16, 3, 5}));
    psx_write_word(slot + 28, 0x51364247u);  // x is the whole word
    EXPECT_EQ(packet(s), (ViewRow{65520 + 50, 106 - 65570 - 8, 65520, 3, 5}));
    // Anchoring is off above 384 pixels, but the packet still places itself.
    gpu_write_gp1(0x08000002u);
    psx_write_word(slot + 28, 0x51364248u);
    const int32_t o = ws_nw_configured_offset();
    EXPECT_EQ(packet(s), (ViewRow{-16 + o - 3, 2 * o - (-16 + o - 3) - 8, -16, 3, 5}));
    // Outside native-wide the offset drops out.
    gpu_write_gp1(0x08000001u);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(packet(s), (ViewRow{-19, 11, -16, 3, 5}));
}

TEST_F(WideView, PacketsInsideALayerUseItsViewForTwoFrames) {
    camera(0, 4000, 1000);
    layer0(20, 0, 3, 0x80);  // own scroll 20 on a 1024-wide map
    gpu_ws_bg2d_begin_view_layer(0, 0x80100000u, 1);
    EXPECT_EQ(ws_view_layer, 0);
    gpu_ws_bg2d_end_view_layer(0, 0x80100100u);
    EXPECT_EQ(ws_view_layer, -1);
    const ViewRow layer{20, 86, -33, 0, 0};
    EXPECT_EQ(packet(0x00100000u), layer);
    EXPECT_EQ(packet(0x801000FCu), layer);
    EXPECT_EQ(packet(0x80100100u), kCentred);  // end is exclusive
    EXPECT_EQ(packet(0x800FFFFCu), kCentred);
    s_frame_count = 11;
    ws_view_sample();
    EXPECT_EQ(packet(0x80100010u), layer);
    s_frame_count = 12;
    ws_view_sample();
    EXPECT_EQ(packet(0x80100010u), kCentred);
    // Without a configured view no layer opens.
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    gpu_ws_bg2d_begin_view_layer(1, 0x80100000u, 2);
    EXPECT_EQ(ws_view_layer, -1);
}

TEST_F(WideView, IndependentLayerFollowsTheCameraWithinItsMap) {
    struct Case {
        int cam, scroll, first, last, link;
        uint32_t mask;
        ViewRow want;
    } cases[] = {
        {1000, 500, 0, 3, 0x80, 1, kCentred},            // well inside the map
        {1000, 20, 0, 3, 0x80, 1, {20, 86, -33, 0, 0}},  // near the map's left end
        {1000, 699, 0, 3, 0x80, 1, {101, 5, 48, 0, 0}},  // near its right end
        {10, 500, 0, 3, 0x80, 1, {10, 96, -43, 0, 0}},   // the camera's own shift
        {1000, 20, 0, 3, 0x00, 1, kCentred},             // linked to a parent
        {1000, 20, 0, 3, 0x80, 2, kCentred},             // not independent
        {1000, 100, 1, 3, 0x80, 1, kCentred},            // native window off the map
        {1000, 0, 0, 0, 0x80, 1, kCentred},              // narrow map, no host arena
    };
    for (const Case &c : cases) {
        camera(0, 4000, c.cam);
        layer0(c.scroll, c.first, c.last, c.link);
        ws_view_independent_mask = int32_t(c.mask);
        WsView v{};
        EXPECT_EQ(gpu_ws_bg2d_get_view(0, &v), 320);
        EXPECT_EQ(row(v), c.want) << "camera " << c.cam << " scroll " << c.scroll;
    }
    // A map narrower than the wide window is centred when the host draws it.
    gpu_ws_bg2d_set_host_arena(kArena, 4096);
    camera(0, 4000, 1000);
    layer0(0, 0, 0, 0x80);
    ws_view_independent_mask = 1;
    WsView v{};
    ws_bg2d_layer_view(&v, 0);
    EXPECT_EQ(row(v), (ViewRow{0, 0, 32, 85, 85}));
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, nullptr), 0);
}

TEST_F(WideView, LayerZeroWithAHostArenaSamplesAndAdvancesTheGeneration) {
    gpu_ws_bg2d_set_host_arena(kArena, 4096);
    const uint32_t gen = g_bg2d_host_generation;
    gpu_ws_bg2d_begin_view_layer(1, 0x80100000u, 0);
    EXPECT_EQ(g_bg2d_host_generation, gen);
    gpu_ws_bg2d_begin_view_layer(0, 0x80100000u, 0);  // no view configured: still counts
    EXPECT_EQ(g_bg2d_host_generation, gen + 1);

    gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
    psx_write_half(kMin, 0);
    psx_write_half(kMax, 4000);
    psx_write_half(kCam, 10);
    s_frame_count = 20;
    EXPECT_EQ(current(), kCentred);  // nothing sampled yet
    gpu_ws_bg2d_begin_view_layer(0, 0x80100000u, 0);
    EXPECT_EQ(current(), (ViewRow{10, 96, -43, 0, 0}));
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.view_anchor, 1);
    EXPECT_EQ((ViewRow{d.view_left, d.view_right, d.view_shift, d.view_padding[0], d.view_padding[1]}),
              (ViewRow{10, 96, -43, 0, 0}));
}

TEST_F(WideView, EveryCommandHandsTheBackendItsPacketView) {
    camera(0, 4000, 10);  // shift -43, no padding
    const uint32_t plain = 0x80142000u, hud = 0x80142100u, ranged = 0x80142200u;
    for (uint32_t h : {plain, hud, ranged}) packet(h, {0x60000010u, vertex_xy(300, 10), 0x00100010u});
    gpu_ws_tag_hud_prim(hud, 1);
    calls().clear();
    gp0({0xE1000000u});
    EXPECT_EQ(last_view(), view_call(1, -43, 0, 0));
    calls().clear();
    gp0({0x02000000u, 0, 0x00100010u});  // a fill carries the view too
    EXPECT_EQ(last_view(), view_call(1, -43, 0, 0));
    send_packet(plain);
    EXPECT_EQ(last_view(), view_call(1, -43, 0, 0));
    // HUD packets keep the centred window: an explicit anchor, or a source
    // inside the native-wide HUD range.
    send_packet(hud);
    EXPECT_EQ(last_view(), view_call(1, 0, 0, 0));
    ws_nw_left_hud_packet_lo = (ranged + 4) & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = ws_nw_left_hud_packet_lo + 12;
    send_packet(ranged);
    EXPECT_EQ(last_view(), view_call(1, 0, 0, 0));
    ws_nw_left_hud_packet_hi = ws_nw_left_hud_packet_lo;  // an empty range holds nothing
    send_packet(ranged);
    EXPECT_EQ(last_view(), view_call(1, -43, 0, 0));
    // With a host backdrop, world geometry keeps the view even when anchored.
    gpu_ws_bg2d_set_host_arena(kArena, 4096);
    gpu_ws_tag_world_primitive(hud, 1);
    send_packet(hud);
    EXPECT_EQ(last_view(), view_call(1, -43, 0, 0));
    gpu_ws_bg2d_set_host_arena(0, 0);

    // Above 384 pixels nothing is anchored.
    gpu_write_gp1(0x08000002u);
    calls().clear();
    gp0({0xE1000000u});
    EXPECT_EQ(last_view(), view_call(0, 0, 0, 0));
    // Without a configured view the commands leave the backend's view alone.
    gpu_write_gp1(0x08000001u);
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    calls().clear();
    send_packet(plain);
    gp0({0xE1000000u});
    EXPECT_EQ(last_view(), kNoCall);
}

TEST_F(WideView, FirstDrawIntoAFramebufferWipesItsMarginsOncePerFrame) {
    s_frame_count = 7000;
    ws_frame_base_count = 0;
    gpu_write_gp1(0x05000000u | 320u);  // the display shows x 320
    camera(100, 120, 110);              // paddings 43 and 43
    const std::initializer_list<uint32_t> rect = {0x60000010u, vertex_xy(10, 10), 0x00080008u};
    auto area = [](uint32_t left, uint32_t top) {
        gp0({0xE3000000u | left | (top << 10), 0xE4000000u | (left + 319) | ((top + 239) << 10)});
    };
    auto wipes = [] { return named("wide_clear_margins"); };
    const std::vector<Call> once{{"wide_clear_margins", {320, 16, 240, 0, 3}}};
    area(320, 16);
    calls().clear();
    gp0(rect);
    gp0(rect);
    EXPECT_EQ(wipes(), once);
    // The next frame wipes again at its first drawing command, not at a
    // fill before it.
    s_frame_count = 7001;
    calls().clear();
    gp0({0x02000000u, 0, 0x00100010u});
    EXPECT_TRUE(wipes().empty());
    gp0(rect);
    EXPECT_EQ(wipes(), once);
    // An off-screen draw area, or a view without padding, wipes nothing.
    s_frame_count = 7002;
    ws_view_sample();
    area(640, 16);
    calls().clear();
    gp0(rect);
    EXPECT_TRUE(wipes().empty());
    area(320, 16);
    camera(0, 4000, 1000);
    calls().clear();
    gp0(rect);
    EXPECT_TRUE(wipes().empty());
    // With a host backdrop the margins are wiped once per backdrop
    // generation, padding or not.
    gpu_ws_bg2d_set_host_arena(kArena, 4096);
    gpu_ws_bg2d_begin_view_layer(0, 0x80100000u, 0);
    gpu_ws_bg2d_end_view_layer(0, 0x80100000u);
    calls().clear();
    gp0(rect);
    gp0(rect);
    EXPECT_EQ(wipes(), once);
    gpu_ws_bg2d_begin_view_layer(0, 0x80100000u, 0);
    gpu_ws_bg2d_end_view_layer(0, 0x80100000u);
    gp0(rect);
    EXPECT_EQ(wipes().size(), 2u);
}

}  // namespace
