// 2D background column streaming on a fake guest map: the widened column
// arithmetic of the hooks and when they stay identities, the refill of
// the widened ring columns and its check, the per-frame work, the stage
// wipe and the refusal of descriptions whose stores would leave the rings.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/core_debug_hooks.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_bg2d.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_view.h"
#include "psx_memory.h"
#include "psx_ws_bg2d.h"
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
constexpr uint32_t kLayerStride = 84;
constexpr uint32_t kRingBase = 0x80030000u;
constexpr uint32_t kMapSize = 0x80040000u, kMapLayerStride = 0x80040002u;
constexpr uint32_t kMap = 0x80050000u, kChunks = 0x80060000u;
constexpr int kRingCols = 64;
constexpr uint16_t kUntouched = 0xEEEE;
// The fake map: 4 chunks wide and 2 high, each chunk holding its own id.
constexpr int kMapW = 4, kMapH = 2;

// Layer 1's map holds the same chunks mirrored left to right.
uint8_t chunk_id(int cx, int cy, int layer = 0) {
    return uint8_t(1 + cy * kMapW + (layer == 0 ? cx : kMapW - 1 - cx));
}
// Every tile entry names its chunk and its place inside it.
uint16_t tile_entry(int chunk, int tx, int ty) { return uint16_t(chunk << 8 | ty << 4 | tx); }
// The tile the map holds at map pixel (x, y).
uint16_t map_tile(int x, int y, int layer = 0) {
    return tile_entry(chunk_id(x >> 8, y >> 8, layer), (x >> 4) & 15, (y >> 4) & 15);
}

uint32_t ring_addr(int layer, int row, int col) {
    return kRingBase + uint32_t(layer * kRingCols * 64 + (row * kRingCols + col) * 2);
}
uint16_t ring(int row, int col, int layer = 0) { return uint16_t(psx_read_half(ring_addr(layer, row, col))); }

// What the hooks answer for the game's values 21 columns, x 100 and 400,
// start column 2 and 500 packets under a cap of 400.
struct Values {
    int32_t cols, startx, stream_left, stream_right, startcol, qvd6_startcol, undercap;
    bool operator==(const Values &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

void PrintTo(const Values &v, std::ostream *os) {
    *os << "{" << v.cols << ", " << v.startx << ", " << v.stream_left << ", " << v.stream_right << ", "
        << v.startcol << ", " << v.qvd6_startcol << ", " << v.undercap << "}";
}

class ColumnStreaming : public ::testing::Test {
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
        ASSERT_EQ(gpu_ws_bg2d_configure(kLayerBase, kRingBase, kMapSize, kMapLayerStride, kRingCols, 1,
                                        int(kLayerStride), 1000),
                  1);
        g_qvd6_refill_frame = 0xFFFFFFFFu;
        g_bg2d_native_cols = 21;
        psx_write_byte(kActive, 1);
        psx_write_byte(kMapSize, kMapW);
        psx_write_half(kMapLayerStride, kMapW * kMapH);
        psx_write_word(0x1F800004u, kMap);
        psx_write_word(0x1F800008u, kChunks);
        for (int layer = 0; layer < 2; ++layer)
            for (int cy = 0; cy < kMapH; ++cy)
                for (int cx = 0; cx < kMapW; ++cx)
                    psx_write_byte(kMap + uint32_t(layer * kMapW * kMapH + cy * kMapW + cx),
                                   chunk_id(cx, cy, layer));
        for (int k = 1; k <= kMapW * kMapH; ++k)
            for (int ty = 0; ty < 16; ++ty)
                for (int tx = 0; tx < 16; ++tx)
                    psx_write_half(kChunks + uint32_t(k * 512 + ty * 32 + tx * 2), tile_entry(k, tx, ty));
        fill_rings();
        layer(0, 256, 8, 0, kMapW - 1, 0x80);
        layer(1, 0, 0, 0, kMapW - 1, 0x80);
    }
    void TearDown() override {
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_bg2d_configure(0x800971F8u, 0x800A21B8u, 0x800CD338u, 0x8008EC10u, 64, 3, 84, 1000);
        gpu_ws_bg2d_set_parent_links(1);
        gpu_ws_qvd6_set_freshfix(1);
        gpu_ws_set_clear_reveal(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        ws_frame_base_count = 0;
    }
    static void fill_rings() {
        for (int l = 0; l < 2; ++l)
            for (int r = 0; r < 32; ++r)
                for (int c = 0; c < kRingCols; ++c) psx_write_half(ring_addr(l, r, c), kUntouched);
    }
    static void layer(int i, int sx, int sy, int first, int last, int link) {
        const uint32_t base = kLayerBase + uint32_t(i) * kLayerStride;
        psx_write_half(base + 10, uint32_t(sx));
        psx_write_half(base + 14, uint32_t(sy));
        psx_write_byte(base + 77, uint32_t(first));
        psx_write_byte(base + 78, uint32_t(last));
        psx_write_byte(base + 82, uint32_t(link));
    }
    // A camera anchor with bounds [lo, hi] and the camera at cam, not yet
    // sampled.
    static void camera(int lo, int hi, int cam) {
        gpu_ws_set_view_anchor(kCam, kMin, kMax, kActive);
        psx_write_half(kMin, uint32_t(lo));
        psx_write_half(kMax, uint32_t(hi));
        psx_write_half(kCam, uint32_t(cam));
    }
    static Values values() {
        return {psx_ws_bg2d_cols(21),          psx_ws_bg2d_startx(100),       psx_ws_bg2d_stream_left(100),
                psx_ws_bg2d_stream_right(400), psx_ws_bg2d_startcol(2, 0x1F), psx_ws_qvd6_bg_startcol(2),
                psx_ws_bg2d_undercap(500, 400)};
    }
};

constexpr Values kGame{21, 100, 100, 400, 2, 2, 0};

TEST_F(ColumnStreaming, HooksWidenByWholeColumnsOfTheView) {
    gpu_ws_qvd6_set_freshfix(0);
    // The centred view at offset 53: four columns each side, the left one
    // only partly visible.
    EXPECT_EQ(values(), (Values{29, 36, 36, 464, 30, 62, 1}));
    EXPECT_EQ(g_bg2d_native_cols, 21);
    EXPECT_EQ(psx_ws_qvd6_bg_cols(20), 28);
    EXPECT_EQ(psx_ws_qvd6_bg_startx(100), 36);
    EXPECT_EQ(psx_ws_qvd6_bg_stream_left(100), 36);
    EXPECT_EQ(psx_ws_qvd6_bg_stream_right(400), 464);
    EXPECT_EQ(psx_ws_qvd6_bg_undercap(999), 1);
    EXPECT_EQ(psx_ws_qvd6_bg_undercap(1000), 0);
    EXPECT_EQ(psx_ws_bg2d_undercap(999, 10), 1);  // the cap is lifted while columns are added
    EXPECT_EQ(psx_ws_qvd6_bg_bufbase(0x80123456u), 0x80123456u);

    // The camera near the level's left end: 10 pixels left (one column),
    // 96 right (six columns).
    camera(0, 4000, 10);
    s_frame_count = 11;
    EXPECT_EQ(values(), (Values{28, 84, 84, 496, 1, 1, 1}));

    // Bounds [100, 100]: nothing revealed on either side, so every hook
    // gives the game's value and the game's own cap.
    camera(100, 100, 100);
    s_frame_count = 12;
    EXPECT_EQ(values(), kGame);
    EXPECT_EQ(psx_ws_bg2d_undercap(300, 400), 1);
}

TEST_F(ColumnStreaming, HooksAreIdentitiesOffTheNativeWidePath) {
    gpu_ws_qvd6_set_freshfix(0);
    gpu_write_gp1(0x08000002u);  // 512 wide
    ASSERT_EQ(ws_disp_w(), 512);
    EXPECT_EQ(values(), kGame);
    gpu_write_gp1(0x08000001u);
    gpu_ws_configure(16, 9, 0, 0, 1);  // projection widescreen
    EXPECT_EQ(values(), kGame);
    gpu_ws_configure(16, 9, 0, 0, 2);
    ASSERT_EQ(values().cols, 29);

    // A host arena draws the backdrop instead, but the first hook of a
    // frame still samples the camera.
    gpu_ws_bg2d_set_host_arena(kArena, 4096);
    camera(0, 4000, 10);
    s_frame_count = 20;
    EXPECT_EQ(values(), kGame);
    WsView v{};
    ws_view_current(&v);
    EXPECT_EQ(v.shift, -43);
}

TEST_F(ColumnStreaming, RefillWritesTheWidenedColumnsFromTheMap) {
    struct Case {
        int sy, first_row, rows;
    } cases[] = {{8, 0, 17}, {40, 1, 18}};
    for (const Case &c : cases) {
        fill_rings();
        layer(0, 256, c.sy, 0, kMapW - 1, 0x80);
        psx_ws_qvd6_bg_refill_all();
        EXPECT_EQ(gpu_ws_qvd6_refill_cols(), 29) << "sy " << c.sy;
        const int y0 = c.sy - 16 < 0 ? 0 : c.sy - 16;
        // Columns x = 256 - 64 .. 256 + 16 * 24, one tile row above the
        // screen down to the row past its bottom.
        int wrong = 0, written = 0;
        for (int k = -4; k <= 24; ++k) {
            const int x = 256 + 16 * k, col = (x % 1024) / 16;
            for (int r = 0; r < 32; ++r) {
                const int i = (r - c.first_row + 32) % 32;
                const uint16_t want = i < c.rows ? map_tile(x, y0 + 16 * i) : kUntouched;
                wrong += ring(r, col) != want;
                written += ring(r, col) != kUntouched;
            }
        }
        EXPECT_EQ(wrong, 0) << "sy " << c.sy;
        EXPECT_EQ(written, 29 * c.rows) << "sy " << c.sy;
        EXPECT_EQ(ring(c.first_row, 0), kUntouched);  // column x = 0 lies outside the window
        int bad = -1;
        EXPECT_EQ(gpu_ws_qvd6_validate(&bad), 21 * c.rows);
        EXPECT_EQ(bad, 0);
        psx_write_half(ring_addr(0, c.first_row + 2, 20), 0x1234);
        EXPECT_EQ(gpu_ws_qvd6_validate(&bad), 21 * c.rows);
        EXPECT_EQ(bad, 1);
    }
}

TEST_F(ColumnStreaming, RefillAtTheMapEnds) {
    // Just short of the map's end, the columns past its last chunk wrap to
    // the first: x = 1040 is ring column 1 and reads chunk column 0.
    layer(0, 704, 8, 0, kMapW - 1, 0x80);
    psx_ws_qvd6_bg_refill_all();
    EXPECT_EQ(ring(0, 1), map_tile(16, 0));
    EXPECT_EQ(ring(16, 1), map_tile(16, 256));
    EXPECT_EQ(gpu_ws_qvd6_refill_cols(), 29);
    int bad = -1;
    gpu_ws_qvd6_validate(&bad);
    EXPECT_EQ(bad, 0);

    // Scrolled past the last chunk: the columns beyond it are counted but
    // left alone.
    fill_rings();
    layer(0, 1024, 8, 0, kMapW - 1, 0x80);
    psx_ws_qvd6_bg_refill_all();
    EXPECT_EQ(ring(0, 0), kUntouched);
    EXPECT_EQ(ring(0, 60), map_tile(960, 0));  // x = 1024 - 64 is still on the map
    EXPECT_EQ(gpu_ws_qvd6_refill_cols(), 29);

    // Left of the map: six columns are cleared over the whole ring and not
    // counted.
    fill_rings();
    layer(0, -32, 8, 0, kMapW - 1, 0x80);
    psx_ws_qvd6_bg_refill_all();
    EXPECT_EQ(gpu_ws_qvd6_refill_cols(), 23);
    for (int k = -4; k < 2; ++k) {
        const int col = (-2 + k) & 63;
        EXPECT_EQ(ring(0, col), 0) << k;
        EXPECT_EQ(ring(31, col), 0) << k;
    }
    EXPECT_EQ(ring(0, 0), map_tile(0, 0));

    // Without the map pointer nothing is written or counted.
    fill_rings();
    layer(0, 256, 8, 0, kMapW - 1, 0x80);
    psx_write_word(0x1F800004u, 0);
    psx_ws_qvd6_bg_refill_all();
    EXPECT_EQ(gpu_ws_qvd6_refill_cols(), 0);
    EXPECT_EQ(ring(0, 16), kUntouched);

    // A wild count from the game refills no more than the ring holds.
    psx_write_word(0x1F800004u, kMap);
    g_bg2d_native_cols = 1 << 30;
    psx_ws_qvd6_bg_refill_all();
    EXPECT_EQ(gpu_ws_qvd6_refill_cols(), kRingCols);
}

TEST_F(ColumnStreaming, LinkedLayerAddsItsParentsScroll) {
    ASSERT_EQ(gpu_ws_bg2d_configure(kLayerBase, kRingBase, kMapSize, kMapLayerStride, kRingCols, 2,
                                    int(kLayerStride), 1000),
              1);
    layer(1, 0, 40, 0, kMapW - 1, 0x80);
    struct Case {
        int link, parent_links, first_row;
    } cases[] = {{1, 1, 2}, {0x81, 1, 0}, {1, 0, 0}};
    for (const Case &c : cases) {
        fill_rings();
        gpu_ws_bg2d_set_parent_links(c.parent_links);
        layer(0, 256, 8, 0, kMapW - 1, c.link);
        psx_ws_qvd6_bg_refill_all();
        // Layer 0 scrolls to y 8 alone and to y 48 with its parent, whose
        // refill then starts one tile row higher, at y 32 (ring row 2).
        const int y0 = c.first_row == 0 ? 0 : 32;
        EXPECT_EQ(ring(c.first_row, 16), map_tile(256, y0)) << c.link;
        EXPECT_EQ(ring(c.first_row == 0 ? 17 : 0, 16), kUntouched) << c.link;
        // Layer 1 reads its own chunk map, one map stride further on.
        EXPECT_EQ(ring(1, 0, 1), map_tile(0, 24, 1)) << c.link;
        EXPECT_NE(map_tile(0, 24, 1), map_tile(0, 24));
    }
}

TEST_F(ColumnStreaming, PerFrameWorkRunsAtTheFirstHookOfAFrame) {
    camera(0, 4000, 10);
    layer(0, 256, 8, 0, kMapW - 1, 0x80);
    EXPECT_EQ(psx_ws_qvd6_bg_startcol(2), 1);  // sampled: one column on the left
    EXPECT_EQ(ring(0, 16), map_tile(256, 0));
    psx_write_half(ring_addr(0, 0, 16), 0x1234);
    psx_write_half(kCam, 1000);
    EXPECT_EQ(psx_ws_qvd6_bg_cols(21), 28);  // same frame: neither sampled nor refilled
    EXPECT_EQ(ring(0, 16), 0x1234);
    s_frame_count = 11;
    EXPECT_EQ(psx_ws_qvd6_bg_cols(21), 29);
    EXPECT_EQ(ring(0, 16), map_tile(256, 0));

    // The refill switch keeps the per-frame refill off.
    EXPECT_EQ(gpu_ws_qvd6_set_freshfix(0), 0);
    EXPECT_EQ(gpu_ws_qvd6_freshfix_get(), 0);
    psx_write_half(ring_addr(0, 0, 16), 0x1234);
    s_frame_count = 12;
    psx_ws_qvd6_bg_startcol(2);
    psx_ws_qvd6_bg_refill_all();
    EXPECT_EQ(ring(0, 16), 0x1234);
}

TEST_F(ColumnStreaming, StageInitWipesEveryKnownFramebufferOncePerFrame) {
    ws_frame_base_count = 0;
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x05000000u | 320u);
    calls().clear();
    psx_ws_qvd6_bg_stage_init();  // reveal clearing off
    EXPECT_TRUE(named("wide_clear_margins").empty());
    gpu_ws_set_clear_reveal(1);
    psx_ws_qvd6_bg_stage_init();
    psx_ws_qvd6_bg_stage_init();
    EXPECT_EQ(named("wide_clear_margins"), (std::vector<Call>{{"wide_clear_margins", {0, 0, 512, 0, 3}},
                                                              {"wide_clear_margins", {320, 0, 512, 0, 3}}}));
    calls().clear();
    s_frame_count = 11;
    gpu_ws_bg2d_set_host_arena(kArena, 4096);
    psx_ws_qvd6_bg_stage_init();
    EXPECT_TRUE(named("wide_clear_margins").empty());
}

TEST_F(ColumnStreaming, DescriptionsThatWouldWriteOutsideTheRingsAreRefused) {
    struct Case {
        uint32_t ring_base;
        int ring_cols, layers, stride, cap;
    } cases[] = {
        {kRingBase, 48, 1, 84, 1000},      // not a power of two
        {kRingBase, 0, 1, 84, 1000},       //
        {kRingBase, -64, 1, 84, 1000},     //
        {kRingBase, 64, 0, 84, 1000},      // no layer
        {kRingBase, 64, 1, 0, 1000},       //
        {kRingBase, 64, 1, 84, -1},        //
        {kRingBase + 1, 64, 1, 84, 1000},  // odd base
        {0x801FF000u, 64, 3, 84, 1000},    // crosses the 2 MiB mirror
        {0x807FF800u, 64, 1, 84, 1000},    // runs past main RAM
        {0x1F800000u, 64, 1, 84, 1000},    // scratchpad, not RAM
        {0x80000000u, 1 << 20, 4096, 84, 1000},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(gpu_ws_bg2d_configure(0x80001000u, c.ring_base, 0x80002000u, 0x80003000u, c.ring_cols,
                                        c.layers, c.stride, c.cap),
                  0)
            << std::hex << c.ring_base << std::dec << " " << c.ring_cols;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("tessary: widescreen.bg2d refused: ", 0), 0u) << err;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    // The previous description stays in force.
    EXPECT_EQ(g_bg2d_ring_base, kRingBase);
    EXPECT_EQ(g_bg2d_ring_cols, kRingCols);
    EXPECT_EQ(g_bg2d_layer_base, kLayerBase);
    // A ring that ends exactly at a mirror boundary is fine.
    EXPECT_EQ(gpu_ws_bg2d_configure(kLayerBase, 0x801FC000u, kMapSize, kMapLayerStride, 32, 8, 84, 500), 1);
    EXPECT_EQ(g_bg2d_packet_cap, 500);
}

}  // namespace
