// Backdrops in native-wide mode: x widening at sites for both modes, the
// value widening modes, the event ring and its JSON bounds, the coverage
// grid's full, short and veto verdicts, the classification rules and the
// host backdrop arena.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_debug_hooks.h"
#include "core/interp_ws_engine.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_snapshot.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu_words.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

using gpu_words::v;

// A textured rectangle of any size at (x, y).
void tile(int x, int y, int w, int h) { gp0({0x64808080u, v(x, y), 0, uint32_t(w) | (uint32_t(h) << 16)}); }
// A flat triangle: the first polygon after the tiles runs the evaluation.
void polygon() { gp0({0x20000000u, v(0, 0), v(4, 0), v(0, 4)}); }

class Backdrop : public ::testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 12000;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        reset_with_recorder();
        gpu_write_gp1(0x08000001u);                       // 320 wide
        gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
        gpu_write_gp1(0x03000000u);
        native_wide();
    }
    void TearDown() override {
        gpu_ws_set_auto_hooks(0, 0);
        g_ws_bd_margin = 0;
        g_ws_bd_from_interp = 0;
        g_dbg_mode = 0;
        gpu_ws_set_nw_phase_backdrop(0);
        gpu_ws_set_nw_textured_edges(0, 0);
        psx_ws_set_backdrop_sites(nullptr, 0);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    }
    // Native-wide at 16:9 on the 320-wide display (offset 53), widened
    // every frame.
    static void native_wide() {
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_set_full_2d(1);
    }
    // The command at `source` as the executors see it.
    static void current(uint32_t source, std::initializer_list<uint32_t> words) {
        int i = 0;
        for (uint32_t w : words) g_gpu.gp0_cmd_buf[i++] = w;
        g_gpu.gp0_words_needed = uint32_t(i);
        g_gpu.gp0_cmd_source_addr = source;
    }
};

TEST_F(Backdrop, XAtSitesSpreadsInNativeWideAndSqueezesInProjection) {
    ASSERT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(gpu_ws_backdrop_x(0), -53);
    EXPECT_EQ(gpu_ws_backdrop_x(320), 373);
    EXPECT_EQ(gpu_ws_backdrop_x(160), 160);
    EXPECT_EQ(gpu_ws_backdrop_x(0xFFF0), 160 + (426 * -176 - 160) / 320);  // -16 as a halfword
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(gpu_ws_backdrop_x(0), 40);
    EXPECT_EQ(gpu_ws_backdrop_x(320), 280);
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(gpu_ws_backdrop_x(17), 17);

    // The interpreter's store hook at a listed site, as a halfword.
    native_wide();
    const uint32_t sites[] = {0x80031000u};
    psx_ws_set_backdrop_sites(sites, 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x00031000u), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80031004u), 0);
    EXPECT_EQ(psx_ws_backdrop_x(0), uint16_t(-53));
}

TEST_F(Backdrop, ValueModesAndTheRingEntryOfEachCall) {
    gpu_ws_set_auto_hooks(0, 1);
    ASSERT_EQ(ws_x_margin(), 53);
    struct Case {
        int32_t mode;
        uint32_t value;
        int add, coefficient;
        uint32_t result;
    } cases[] = {
        {0, 1234, 1, 16, 1234}, {-2, 0x7FFE, 1, 16, 0x7FFF}, {-2, 1, 0, 16, 0},
        {-2, 100, 1, -16, 103}, {-2, 100, 0, 0, 100},        {-1, 5, 1, 16, 0x7FFF},
        {-7, 0x7000, 0, 16, 0}, {5, 0xFFFFFFFE, 1, 16, 3},   {5, 2, 0, 16, 0xFFFFFFFDu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.value);
        g_ws_bd_margin = c.mode;
        char before[64], after[64];
        psx_ws_backdrop_ring_json(before, 0);  // refused: nothing written
        std::vector<char> json(256 * 1024);
        psx_ws_backdrop_ring_json(json.data(), int(json.size()));
        std::snprintf(before, sizeof before, "%s", json.data());
        EXPECT_EQ(gpu_ws_backdrop_value(c.value, c.add, c.coefficient), c.result);
        psx_ws_backdrop_ring_json(json.data(), int(json.size()));
        std::snprintf(after, sizeof after, "%s", json.data());
        EXPECT_STRNE(before, after);  // one more entry: seq advanced
        const std::string text(json.data());
        const std::string kind = c.add ? "\"k\":2" : "\"k\":1";
        const std::string last = text.substr(text.rfind("{\"f\""));
        EXPECT_NE(last.find(kind), std::string::npos) << last;
        EXPECT_NE(last.find("\"pc\":\"00000000\""), std::string::npos) << last;
        EXPECT_NE(last.find("\"wc\":" + std::to_string(c.coefficient < 0 ? -c.coefficient : c.coefficient)),
                  std::string::npos)
            << last;
    }
    // The interpreter's own call: no entry, and the flag is cleared even
    // with widening off.
    g_ws_bd_margin = 0;
    std::vector<char> a(256 * 1024), b(256 * 1024);
    psx_ws_backdrop_ring_json(a.data(), int(a.size()));
    g_ws_bd_from_interp = 1;
    EXPECT_EQ(psx_ws_backdrop_value(77, 1, 16), 77u);
    EXPECT_EQ(g_ws_bd_from_interp, 0);
    psx_ws_backdrop_ring_json(b.data(), int(b.size()));
    EXPECT_STREQ(a.data(), b.data());
    // Without the automatic hooks or at native 4:3 the value is untouched
    // and nothing is recorded.
    gpu_ws_set_auto_hooks(0, 0);
    g_ws_bd_margin = -1;
    EXPECT_EQ(gpu_ws_backdrop_value(9, 1, 16), 9u);
    psx_ws_backdrop_ring_json(a.data(), int(a.size()));
    EXPECT_STREQ(a.data(), b.data());
}

TEST_F(Backdrop, RingJsonShowsTheNewest512AndStaysInsideItsCap) {
    // Events numbered by pc from wherever the ring stands.
    std::vector<char> big(256 * 1024);
    psx_ws_backdrop_ring_json(big.data(), int(big.size()));
    unsigned seq0 = 0;
    ASSERT_EQ(std::sscanf(big.data(), "\"seq\":%u", &seq0), 1);
    for (uint32_t i = 0; i < 600; ++i) gpu_ws_backdrop_ring_note(i, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    const int n = psx_ws_backdrop_ring_json(big.data(), int(big.size()));
    const std::string text(big.data());
    EXPECT_EQ(n, int(text.size()));
    EXPECT_EQ(text.rfind("\"seq\":" + std::to_string(seq0 + 600) + ",\"n\":512,\"ents\":[{", 0), 0u);
    EXPECT_NE(text.find("\"pc\":\"00000058\""), std::string::npos);  // event 88 is the oldest kept
    EXPECT_EQ(text.find("\"pc\":\"00000057\""), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "}]");
    EXPECT_NE(
        text.find(
            "\"o\":3,\"fin\":4,\"ext\":5,\"cam\":6,\"cnt\":7,\"base\":\"00000008\",\"dl\":\"00000009\""),
        std::string::npos);

    // Small caps: below 256 nothing at all; from 256 on the text ends with
    // its bracket inside the cap and nothing past it is touched.
    for (int cap : {0, 10, 199, 255}) {
        char buf[300];
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(psx_ws_backdrop_ring_json(buf, cap), 0) << cap;
        if (cap > 0) {
            EXPECT_EQ(buf[0], '\0');
        }
        EXPECT_EQ(buf[cap + 1], 'x');
    }
    for (int cap : {256, 300, 457, 1000}) {
        std::vector<char> buf(size_t(cap) + 64, 'x');
        const int len = psx_ws_backdrop_ring_json(buf.data(), cap);
        SCOPED_TRACE(cap);
        ASSERT_GT(len, 0);
        EXPECT_LT(len, cap);
        EXPECT_EQ(buf[size_t(len) - 1], ']');
        EXPECT_EQ(buf[size_t(len)], '\0');
        for (size_t i = size_t(cap); i < buf.size(); ++i) ASSERT_EQ(buf[i], 'x');
    }
}

TEST_F(Backdrop, CoverageOfTheExactNativeSpanIsFullButShortAndTwiceVetoes) {
    const WsBackdropCoverage before = ws_bdx;
    tile(0, 0, 320, 240);
    polygon();
    EXPECT_EQ(ws_bdx.columns, 54);  // (320 + 106 + 7) / 8
    EXPECT_EQ(ws_bdx.origin_x, -53);
    EXPECT_EQ(ws_bdx.bands, 30);
    EXPECT_EQ(ws_bdx.evaluations, before.evaluations + 1);
    EXPECT_EQ(ws_bdx.full, 1);
    EXPECT_EQ(ws_bdx.short_, 1);
    EXPECT_EQ(ws_bdx.canon_pct, 100u);
    EXPECT_EQ(ws_bdx.left_pct, 0u);
    EXPECT_EQ(ws_bdx.right_pct, 0u);
    EXPECT_EQ(ws_backdrop_veto_live(), 0);  // one short frame is not a veto
    polygon();                              // evaluated once per frame only
    EXPECT_EQ(ws_bdx.evaluations, before.evaluations + 1);

    s_frame_count += 6;
    tile(0, 0, 320, 240);
    polygon();
    EXPECT_EQ(ws_bdx.short_frames, before.short_frames + 2);
    EXPECT_EQ(ws_backdrop_veto_live(), 1);
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop.veto, 1);
    EXPECT_EQ(d.backdrop.rects, 1u);
    EXPECT_EQ(d.backdrop.x[0], 0);
    EXPECT_EQ(d.backdrop.x[1], 320);
    EXPECT_EQ(d.backdrop.reveal, 53u);
    s_frame_count += 7;
    EXPECT_EQ(ws_backdrop_veto_live(), 0);  // lapses 7 frames later

    // Tiles reaching over the whole grid (54 columns from x = -53) are
    // full and not short.
    tile(-53, 0, 440, 240);
    polygon();
    EXPECT_EQ(ws_bdx.full, 1);
    EXPECT_EQ(ws_bdx.short_, 0);
    EXPECT_EQ(ws_bdx.left_pct, 100u);
    EXPECT_EQ(ws_bdx.right_pct, 100u);

    // A render-pass checkpoint brings the record back; a GPU reset clears it.
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);
    const uint64_t kept = ws_bdx.evaluations;
    s_frame_count += 1;
    tile(0, 0, 320, 240);
    polygon();
    EXPECT_EQ(ws_bdx.evaluations, kept + 1);
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(ws_bdx.evaluations, kept);
    reset_with_recorder();
    EXPECT_EQ(ws_bdx.evaluations, 0u);
    EXPECT_EQ(ws_bdx.veto, 0);
}

TEST_F(Backdrop, ShortFramesMoreThanSixApartDoNotVeto) {
    tile(0, 0, 320, 240);
    polygon();
    s_frame_count += 7;
    tile(0, 0, 320, 240);
    polygon();
    EXPECT_EQ(ws_bdx.short_, 1);
    EXPECT_EQ(ws_backdrop_veto_live(), 0);
}

TEST_F(Backdrop, EightyNinePercentOfTheNativeSpanIsNeverFullOrShort) {
    // Native columns 7..46 and 30 bands: 1200 cells. 26 whole bands (centre
    // rows 4..204) and 28 columns of the 27th cover 1068 = 89 %.
    tile(0, 0, 320, 212);
    tile(0, 208, 224, 8);
    polygon();
    EXPECT_EQ(ws_bdx.canon_pct, 89u);
    EXPECT_EQ(ws_bdx.full, 0);
    EXPECT_EQ(ws_bdx.short_, 0);
    EXPECT_EQ(ws_bdx.short_frames, 0u);
}

TEST_F(Backdrop, ClassificationByTagPhaseRoleAndDebugSelector) {
    const uint32_t header = 0x80120000u;
    const uint32_t words[] = {0x2C808080u, v(0, 0), 0, v(32, 0), 0, v(0, 32), 0, v(32, 32), 0};
    psx_write_word(header, (9u << 24) | 0xFFFFFF);
    for (int i = 0; i < 9; ++i) psx_write_word(header + 4 + 4 * uint32_t(i), words[i]);
    gpu_ws_tag_background_prim(header);
    const WsTagStats s0 = ws_background_tag_stats;
    current(header + 4,
            {words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7], words[8]});
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(ws_background_tag_stats.hits, s0.hits + 1);
    // The colour word changed since tagging: a guard mismatch, then the
    // phase rule (untagged: not backdrop).
    g_gpu.gp0_cmd_buf[0] = 0x2C818080u;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(ws_background_tag_stats.mismatched, s0.mismatched + 1);
    g_gpu.gp0_cmd_buf[0] = words[0];
    // Three frames later the tag path no longer runs at all.
    s_frame_count += 3;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);

    // Phase backdrop: untagged primitives count until the first Gouraud
    // polygon of the frame.
    gpu_ws_set_nw_phase_backdrop(1);
    s_frame_count += 1;
    const uint32_t other = 0x80130004u;
    current(other, {0x2C808080u, v(1, 1), 0, v(2, 1), 0, v(1, 2), 0, v(2, 2), 0});
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    ws_bg_phase_note(0x38);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    s_frame_count += 1;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    // Textured polygons are edge backdrop when that option is on.
    gpu_ws_set_nw_textured_edges(1, 150);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 2);
    EXPECT_EQ(g_ws_tex_edge_pct, 150);
    gpu_ws_set_nw_textured_edges(0, 0);
    // A fresh world role vetoes before the phase rule.
    gpu_ws_tag_world_primitive(other - 4, 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    // The debug selector replaces the rules: range, then everything.
    g_dbg_mode = 1;
    g_dbg_lo = 0x00130000u;
    g_dbg_hi = 0x00130010u;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    g_dbg_lo = 0x00130008u;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    g_dbg_mode = 8;  // untextured only
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    g_dbg_mode = 9;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(g_bdg_src_lo, 0x80130004u);
    EXPECT_EQ(g_bdg_src_hi, 0x80130004u);
}

TEST_F(Backdrop, HostArenaNeedsAlignmentSlotsAndTheMarker) {
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80140010u, 4096), 0u);
    EXPECT_EQ(g_bg2d_host_size, 0u);  // misaligned: disabled
    EXPECT_EQ(g_bg2d_host_base, 0x00140010u);
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80140000u, 16), 0x00140000u);
    EXPECT_EQ(g_bg2d_host_size, 0u);
    EXPECT_EQ(gpu_ws_bg2d_set_host_arena(0x80140000u, 96), 0u);
    EXPECT_EQ(g_bg2d_host_size, 96u);
    // Three slots: a packet on slot 1 with each marker form.
    const uint32_t slot = 0x80140020u;
    psx_write_word(slot + 28, 0x51364247u);
    EXPECT_EQ(ws_host_backdrop_packet(slot + 4), 1);
    psx_write_word(slot + 28, 0x51364248u | 0x80000000u);
    EXPECT_EQ(ws_host_backdrop_packet(slot + 4), 1);
    psx_write_word(slot + 28, 0x51364249u);
    EXPECT_EQ(ws_host_backdrop_packet(slot + 4), 0);
    psx_write_word(slot + 28, 0x51364247u);
    EXPECT_EQ(ws_host_backdrop_packet(slot + 8), 0);              // not a slot's packet
    EXPECT_EQ(ws_host_backdrop_packet(0x80140000u + 96 + 4), 0);  // past the arena
    gpu_ws_bg2d_set_host_arena(0x80140010u, 4096);
    EXPECT_EQ(ws_host_backdrop_packet(slot + 4), 0);
}

}  // namespace
