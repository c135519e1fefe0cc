// The ordering-table pre-pass on lists built in test RAM: item selection
// with backing panels and enclosed parts, the size limits, grouping and its
// anchors, dense UIs, the checks made while the DMA sends the list, the
// walk's limits and the JSON report.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_debug_hooks.h"
#include "devices/dma_neighbours.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu_words.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

using gpu_words::v;

using Words = std::vector<uint32_t>;

// A linked list written packet after packet from base; an empty packet is
// an ordering-table slot.
struct List {
    uint32_t base;
    std::vector<Words> packets;
    std::vector<uint32_t> at;  // address of each packet's header

    uint32_t write() {
        at.clear();
        uint32_t a = base;
        for (const Words &p : packets) at.push_back(a), a += 4 * uint32_t(p.size() + 1);
        for (size_t i = 0; i < packets.size(); ++i) {
            const uint32_t next = i + 1 < packets.size() ? (at[i + 1] & 0xFFFFFF) : 0xFFFFFF;
            psx_write_word(at[i], (uint32_t(packets[i].size()) << 24) | next);
            for (size_t k = 0; k < packets[i].size(); ++k)
                psx_write_word(at[i] + 4 + 4 * uint32_t(k), packets[i][k]);
        }
        return psx_mod_gpu_dma_resolve_address(base);
    }
    // The DMA's checks for every node, in list order.
    void send() const {
        for (size_t i = 0; i < packets.size(); ++i) {
            const uint32_t node = psx_mod_gpu_dma_resolve_address(at[i]);
            gpu_ws_validate_linked_list_header(node, psx_read_word(node));
            gpu_ws_validate_linked_list_node(node, uint32_t(packets[i].size()));
            gpu_set_gp0_linked_list_node(node, uint32_t(packets[i].size()));
        }
    }
};

Words quad(int x0, int y0, int x1, int y1, uint32_t colour = 0x404040) {
    return {0x28000000u | colour, v(x0, y0), v(x1, y0), v(x0, y1), v(x1, y1)};
}
Words tex_tri(int ax, int ay, int bx, int by, int cx, int cy) {
    return {0x24808080u, v(ax, ay), 0x7FC00000u, v(bx, by), 0x000F0000u, v(cx, cy), 0};
}
Words cat(std::initializer_list<Words> parts) {
    Words out;
    for (const Words &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The GPU executes words found at address (a command inside a packet).
void execute_at(uint32_t address, const Words &cmd) {
    for (size_t i = 0; i < cmd.size(); ++i) g_gpu.gp0_cmd_buf[i] = cmd[i];
    g_gpu.gp0_words_needed = uint32_t(cmd.size());
    g_gpu.gp0_cmd_source_addr = address;
}

std::string report(int size = 512 * 1024) {
    std::vector<char> buf(size_t(size), '\0');
    const int n = psx_ws_ui_groups_json(buf.data(), size);
    return std::string(buf.data(), size_t(n));
}

class WsPrepass : public ::testing::Test {
protected:
    void SetUp() override {
        s_frame_count = 7000;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        reset_with_recorder();
        gpu_write_gp1(0x08000001u);  // 320 pixels wide
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_full_2d(1);
        gpu_ws_set_auto_ui_squash(1);
        gpu_ws_set_auto_ui_in_place(0);
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
        ASSERT_EQ(ws_disp_w(), 320);
    }
    void TearDown() override {
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_local_viewport_native_wide(0);
        split_recent_left_age = split_recent_right_age = 255;
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    }

    // A HUD at the top rank of a two-slot table: two quads over a panel of
    // the rank below, a triangle inside them and one sticking out, and a
    // screen-wide bar; a quad before the first slot.
    List hud_list() {
        List l{0x80160000u, {}, {}};
        l.packets = {quad(30, 30, 40, 40),
                     {},
                     quad(20, 20, 80, 60, 0x101010),
                     {},
                     cat({quad(30, 30, 40, 40), quad(50, 30, 60, 40), tex_tri(32, 32, 38, 32, 35, 38),
                          tex_tri(70, 50, 90, 50, 80, 70), quad(0, 100, 320, 110)})};
        return l;
    }
};

TEST_F(WsPrepass, TopRankHudKeepsItsPanelAndEnclosedPartsInOneGroup) {
    List l = hud_list();
    gpu_ws_prepass_linked_list(l.write());
    ASSERT_EQ(ws_ui_prepass_count, 4u);
    EXPECT_EQ(ws_ui_prepass_rank, 1);
    // List order: the panel, the two quads, the enclosed triangle.
    const uint8_t ops[4] = {0x28, 0x28, 0x28, 0x24};
    const int xs[4] = {20, 30, 50, 32};
    for (int i = 0; i < 4; ++i) {
        const WsUiItem &it = ws_ui_prepass[i];
        EXPECT_EQ(it.op, ops[i]) << i;
        EXPECT_EQ(it.x, xs[i]) << i;
        EXPECT_EQ(it.root, ws_ui_prepass[0].root) << i;
        EXPECT_EQ(it.anchor, 0) << i;     // group 20..80 lies in the left third
        EXPECT_EQ(it.anchor_y, 20) << i;  // upper half: hangs from its top
    }
    EXPECT_EQ(ws_ui_prepass[0].rank, 0);
    EXPECT_EQ(ws_ui_prepass[3].not_axis, 1);
    const std::string j = report();
    EXPECT_NE(j.find("\"too_big\":1,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"rank\":2,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"backing_panels\":1,\"enclosed_parts\":1,\"n\":4,"), std::string::npos) << j;
    EXPECT_NE(j.find("\"rank_dropped\":[{\"op\":\"24\",\"rank\":1,\"x\":70,\"w\":20,\"y\":50,\"h\":20}]"),
              std::string::npos)
        << j;
    EXPECT_EQ(j.rfind(']'), j.size() - 1);

    // The quad at the first slot's packet executes: its item squeezes it
    // toward the left edge.
    const uint32_t quad1 = l.at[4] + 4;
    execute_at(quad1, quad(30, 30, 40, 40));
    const WsUiItem *it = ws_auto_ui_item();
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->x, 30);
    int qx[4] = {30, 40, 30, 40}, qy[4] = {30, 30, 40, 40};
    ws_auto_ui_transform_quad(qx, qy);
    EXPECT_EQ(qx[0], (30 * 3 + 2) / 4);
    EXPECT_EQ(qx[1], 30);
    EXPECT_EQ(qy[0], 30);
    // The one before the first slot is no item.
    execute_at(psx_mod_gpu_dma_resolve_address(l.at[0]) + 4, quad(30, 30, 40, 40));
    EXPECT_EQ(ws_auto_ui_item(), nullptr);
}

// The executors judge an item's size against the same display height the
// pre-pass used: an interlaced display with an empty vertical range is 480
// lines high, so a 200x100 panel is no screen-sized box for either.
TEST_F(WsPrepass, ExecutorsSizeItemsByTheDisplayHeightThePrepassUsed) {
    gpu_write_gp1(0x08000025u);  // 320 wide, 480 lines, interlaced
    gpu_write_gp1(0x07000000u);  // empty vertical range
    List l{0x80160000u, {}, {}};
    l.packets = {{}, {}, quad(10, 20, 210, 120)};
    gpu_ws_prepass_linked_list(l.write());
    ASSERT_EQ(ws_ui_prepass_count, 1u);
    execute_at(l.at[2] + 4, quad(10, 20, 210, 120));
    const WsUiItem *it = ws_auto_ui_item();
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->anchor, 160);  // centred at 110: the middle third
    // Squeezed by 3/4 about the centre, halves away from zero.
    int qx[4] = {10, 210, 10, 210}, qy[4] = {20, 20, 120, 120};
    ws_auto_ui_transform_quad(qx, qy);
    EXPECT_EQ(qx[0], 47);
    EXPECT_EQ(qx[1], 198);
    EXPECT_EQ(qy[2], 120);
    int x = 10, y = 20, w = 200, h = 100;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    EXPECT_EQ(x, 47);
    EXPECT_EQ(w, 150);
}

TEST_F(WsPrepass, ChangedPacketOrCommandDropsTheResult) {
    List l = hud_list();
    gpu_ws_prepass_linked_list(l.write());
    l.send();
    ASSERT_EQ(ws_ui_prepass_count, 4u);  // an unchanged list keeps its result

    const uint32_t before5 = ws_ui_stale_why[5];
    gpu_ws_prepass_linked_list(l.write());
    psx_write_word(l.at[4] + 4 + 4 * 5, 0x28FF0000u);  // the second quad gets another colour
    l.send();
    EXPECT_EQ(ws_ui_stale_why[5], before5 + 1);
    EXPECT_EQ(ws_ui_stale_addr, psx_gpu_packet_key(l.at[4]));
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    execute_at(l.at[4] + 4, quad(30, 30, 40, 40));
    EXPECT_EQ(ws_auto_ui_item(), nullptr);

    // Content at draw time differs from the item: reason 1.
    const uint32_t before1 = ws_ui_stale_why[1];
    gpu_ws_prepass_linked_list(l.write());
    execute_at(l.at[4] + 4, quad(30, 30, 40, 41));
    EXPECT_EQ(ws_auto_ui_item(), nullptr);
    EXPECT_EQ(ws_ui_stale_why[1], before1 + 1);
    EXPECT_EQ(ws_ui_prepass_count, 0u);

    // A header whose link changed: reason 3; a node never seen: reason 2.
    const uint32_t before3 = ws_ui_stale_why[3], before2 = ws_ui_stale_why[2];
    gpu_ws_prepass_linked_list(l.write());
    gpu_ws_validate_linked_list_header(psx_mod_gpu_dma_resolve_address(l.at[0]), 0x05FFFFFFu);
    EXPECT_EQ(ws_ui_stale_why[3], before3 + 1);
    gpu_ws_prepass_linked_list(l.write());
    gpu_ws_validate_linked_list_node(0x1F0000u, 0);
    EXPECT_EQ(ws_ui_stale_why[2], before2 + 1);
    // Switching the option drops the result too.
    gpu_ws_prepass_linked_list(l.write());
    gpu_ws_set_auto_ui_squash(1);
    EXPECT_EQ(ws_ui_prepass_count, 0u);
}

// Empty nodes taken in one call move the ordering-table rank as taking
// them one at a time does (from none to 0, wrapping at 65536); while the
// pre-pass holds a result each header must be checked, so none are taken.
TEST_F(WsPrepass, EmptyNodesTakenTogetherMoveTheRankAsOneByOne) {
    const struct {
        int32_t rank;
        uint32_t count;
        uint16_t after;
    } cases[] = {{0xFFFF, 1, 0},      {0xFFFF, 3, 2}, {7, 5, 12},
                 {0xFFFE, 1, 0xFFFF}, {0xFFFE, 3, 1}, {0, 0x10000, 0}};
    for (const auto &c : cases) {
        gpu_ws_restore_linked_list_rank(c.rank);
        EXPECT_EQ(gpu_ws_take_empty_linked_list_nodes(c.count), 1);
        EXPECT_EQ(gp0_ot_rank, c.after) << c.rank << " + " << c.count;
        gpu_ws_restore_linked_list_rank(c.rank);
        for (uint32_t k = 0; k < c.count; ++k) gpu_ws_take_linked_list_header(0x1000u, 0x00001000u);
        EXPECT_EQ(gp0_ot_rank, c.after) << "one by one";
    }
    List l = hud_list();
    gpu_ws_prepass_linked_list(l.write());
    ASSERT_EQ(ws_ui_prepass_count, 4u);
    gpu_ws_restore_linked_list_rank(3);
    EXPECT_EQ(gpu_ws_take_empty_linked_list_nodes(2), 0);
    EXPECT_EQ(gp0_ot_rank, 3);
    EXPECT_EQ(ws_ui_prepass_count, 4u);
}

TEST_F(WsPrepass, WalkLimitsGiveNoResult) {
    // 8191 slots and one HUD packet are 8192 nodes; one slot more is too many.
    for (int slots : {8191, 8192}) {
        List l{0x80100000u, std::vector<Words>(size_t(slots)), {}};
        l.packets.push_back(quad(30, 30, 40, 40));
        gpu_ws_prepass_linked_list(l.write());
        EXPECT_EQ(ws_ui_prepass_count, slots == 8191 ? 1u : 0u) << slots;
        EXPECT_EQ(report().find("\"cap\":1,") != std::string::npos, slots == 8192) << slots;
    }
    // A list whose links never end.
    List loop{0x80170000u, {{}, quad(30, 30, 40, 40)}, {}};
    loop.write();
    psx_write_word(loop.at[1], (5u << 24) | (loop.at[0] & 0xFFFFFF));
    gpu_ws_prepass_linked_list(psx_mod_gpu_dma_resolve_address(loop.base));
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_prepass_node_count, 0u);
}

TEST_F(WsPrepass, ThirtyTwoItemsMakeADenseUiAnchoredAtTheCentre) {
    for (int n : {31, 32}) {
        Words rects;
        for (int i = 0; i < n; ++i) {
            rects.push_back(0x70FFFFFFu);  // 8 x 8 monochrome rectangle
            rects.push_back(v(10 + (i % 8) * 30, 10 + (i / 8) * 30));
        }
        List l{0x80180000u, {{}, rects}, {}};
        gpu_ws_prepass_linked_list(l.write());
        ASSERT_EQ(ws_ui_prepass_count, uint32_t(n));
        EXPECT_EQ(ws_auto_ui_dense, n == 32 ? 1 : 0);
        if (n == 32) {
            for (int i = 0; i < n; ++i) EXPECT_EQ(ws_ui_prepass[i].anchor, 160) << i;
        }
    }
}

// A native-wide local viewport whose split screen was seen lately makes
// a dense UI of a full frame of items even without a state gate.
TEST_F(WsPrepass, RecentSplitScreenMakesALocalViewportUiDense) {
    gpu_ws_set_netplay_local_viewport(1, 0);
    gpu_ws_set_local_viewport_native_wide(1);
    Words rects;
    for (int i = 0; i < 32; ++i) {
        rects.push_back(0x70FFFFFFu);
        rects.push_back(v(10 + (i % 8) * 30, 10 + (i / 8) * 30));
    }
    const struct {
        uint8_t left, right;
        int dense;
    } cases[] = {{255, 32, 1}, {9, 0, 1}, {0, 9, 1}, {8, 8, 0}};
    for (const auto &c : cases) {
        split_recent_left_age = c.left;
        split_recent_right_age = c.right;
        List l{0x80180000u, {{}, rects}, {}};
        gpu_ws_prepass_linked_list(l.write());
        ASSERT_EQ(ws_ui_prepass_count, 32u);
        EXPECT_EQ(ws_auto_ui_dense, c.dense) << int(c.left) << "/" << int(c.right);
    }
}

// On a split screen drawn by a projection mode, a small HUD group that the
// full-width drawing area reaches across the middle of the screen is
// shared: anchored at the middle and drawn once for each half.
TEST_F(WsPrepass, SplitScreenSharesSmallFullWidthGroupsAcrossTheMiddle) {
    gpu_write_gp1(0x07000000u | 16u | (256u << 10));  // 240 lines
    gp0({0xE3000000u, 0xE4000000u | 319u | (239u << 10)});
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_recent_left_age = split_recent_right_age = 0;
    const Words area_full = {0xE3000000u, 0xE4000000u | 319u};
    const Words area_left = {0xE3000000u, 0xE4000000u | 200u};
    const struct {
        const char *what;
        Words area;
        int x0, x1, y1;
        uint8_t shared;
    } cases[] = {
        {"straddles the middle", area_full, 150, 170, 20, 1},
        {"left of the middle", area_full, 100, 150, 20, 0},
        {"drawing area short of the width", area_left, 150, 170, 20, 0},
        {"taller than a quarter", area_full, 150, 170, 80, 0},
    };
    for (const auto &c : cases) {
        List l{0x80190000u, {{}, cat({c.area, quad(c.x0, 10, c.x1, c.y1)})}, {}};
        gpu_ws_prepass_linked_list(l.write());
        ASSERT_EQ(ws_ui_prepass_count, 1u) << c.what;
        const WsUiItem &it = ws_ui_prepass[0];
        EXPECT_EQ(it.full_width_area, c.area[1] == area_full[1] ? 1 : 0) << c.what;
        EXPECT_EQ(it.shared, c.shared) << c.what;
        if (c.shared) {
            EXPECT_EQ(it.anchor, 160) << c.what;
        }
    }

    // The shared quad is dispatched twice, half a screen apart, and the copy
    // number reads -1 again afterwards; without a recent split, once.
    for (const uint8_t age : {uint8_t(0), uint8_t(9)}) {
        split_recent_left_age = split_recent_right_age = 0;
        List l{0x80190000u, {{}, cat({area_full, quad(150, 10, 170, 20)})}, {}};
        gpu_ws_prepass_linked_list(l.write());
        ASSERT_EQ(ws_ui_prepass[0].shared, 1);
        split_recent_left_age = age;
        calls().clear();
        execute_at(l.at[1] + 4 + 8, quad(150, 10, 170, 20));
        gp0_execute_command();
        EXPECT_EQ(ws_shared_ui_copy, -1);
        const std::vector<Call> d = named("draw_flat_triangle");
        if (age == 0) {
            ASSERT_EQ(d.size(), 4u);
            EXPECT_EQ(d[2].a[0] - d[0].a[0], 160);
        } else {
            EXPECT_EQ(d.size(), 2u);
        }
    }
}

TEST_F(WsPrepass, GroupingJoinsByGapAndAnchorsByThirds) {
    struct Case {
        const char *what;
        std::vector<WsUiGroupRecord> in;
        bool joined;
    } cases[] = {
        {"same key, gap 24", {{5, 0, 10, 0, 10, 0, 0}, {5, 34, 10, 100, 10, 0, 0}}, true},
        {"same key, gap 25", {{5, 0, 10, 0, 10, 0, 0}, {5, 35, 10, 100, 10, 0, 0}}, false},
        {"keys differ, consecutive, 4 apart", {{5, 0, 10, 0, 10, 0, 0}, {6, 20, 10, 14, 10, 0, 0}}, true},
        {"keys differ, consecutive, 5 apart", {{5, 0, 10, 0, 10, 0, 0}, {6, 20, 10, 15, 10, 0, 0}}, false},
        {"keys differ, overlapping x, 4 apart", {{5, 0, 10, 0, 10, 0, 0}, {6, 5, 10, 14, 10, 0, 0}}, true},
    };
    for (Case &c : cases) {
        ws_ui_group_assign(c.in.data(), uint32_t(c.in.size()), 320, 0, 0);
        EXPECT_EQ(c.in[0].root == c.in[1].root, c.joined) << c.what;
    }
    // Different keys two apart in the list do not join across a gap.
    std::vector<WsUiGroupRecord> three = {
        {5, 0, 10, 0, 10, 0, 0}, {7, 200, 10, 0, 10, 0, 0}, {6, 20, 10, 0, 10, 0, 0}};
    ws_ui_group_assign(three.data(), 3, 320, 0, 0);
    EXPECT_NE(three[0].root, three[2].root);

    // Thirds of a 320 display by the group's centre, or the group's own centre.
    struct Anchor {
        int x, w, in_place, expect;
    } anchors[] = {{98, 16, 0, 0}, {99, 16, 0, 160}, {205, 16, 0, 160}, {206, 16, 0, 320}, {100, 21, 1, 110}};
    for (const Anchor &a : anchors) {
        WsUiGroupRecord r{1, a.x, a.w, 0, 8, 0, 0};
        ws_ui_group_assign(&r, 1, 320, 0, a.in_place);
        EXPECT_EQ(r.anchor, a.expect) << a.x;
    }
    EXPECT_EQ(ws_ui_anchor_for_bounds(99, 16, 320), 160);
}

TEST_F(WsPrepass, ReportClosesItsBracketsWhenShort) {
    List l = hud_list();
    gpu_ws_prepass_linked_list(l.write());
    const std::string full = report();
    for (int size : {560, 650, 800, 1000, int(full.size()) + 1}) {
        const std::string j = report(size);
        ASSERT_LT(int(j.size()), size);
        int square = 0, curly = 0;
        for (char c : j) {
            square += c == '[' ? 1 : c == ']' ? -1 : 0;
            curly += c == '{' ? 1 : c == '}' ? -1 : 0;
        }
        EXPECT_EQ(square, 0) << size << ": " << j;
        EXPECT_EQ(curly, 0) << size << ": " << j;
        EXPECT_EQ(j.back(), ']') << size;
    }
    EXPECT_NE(full.find("\"items\":[{\"i\":0,\"op\":\"28\""), std::string::npos) << full;
}

}  // namespace
