// The widescreen, cull, background and mod site tables of game.toml as they
// land in GameConfig, and the overlay configuration hash over them. The
// refusal messages are covered by the fixture set in errors/.
#include "config/game_config.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using TessaryV4::GameConfig;

namespace {

GameConfig load(const char* name) {
    return TessaryV4::load_game_config(config_test::fixture(std::string("sites/") + name));
}

std::vector<std::uint32_t> words(std::initializer_list<std::uint32_t> l) { return l; }

}  // namespace

TEST(SiteTables, DefaultsWithoutWidescreenTable) {
    const GameConfig c = load("minimal.toml");
    EXPECT_TRUE(c.native_wide);
    EXPECT_TRUE(c.sprite_tag_funcs.empty());
    EXPECT_EQ(c.sprite_anchor_addr, 0u);
    EXPECT_FALSE(c.auto_ui_anchor_in_place || c.auto_ui_size_proportional || c.full_2d || c.nw_full_mirror);
    EXPECT_EQ(c.nw_textured_edge_scale, 0);
    EXPECT_TRUE(c.signed_x_bounds.empty() && c.masked_reject_sites.empty() && c.packed_x_sites.empty());
    EXPECT_TRUE(c.bias_sites.empty() && c.clip_edge_x_load_sites.empty());
    EXPECT_EQ(c.clip_edge_width, 0);
    EXPECT_EQ(c.guard_pixels, 0);
    EXPECT_EQ(c.screen_w_imms, words({320, 321}));
    EXPECT_EQ(c.screen_h_imms, words({224, 241}));
    EXPECT_EQ(c.aspect_cone_forward_offsets[0], 0u);
    EXPECT_EQ(c.aspect_cone_forward_offsets[1], 2u);
    EXPECT_EQ(c.aspect_cone_forward_offsets[2], 4u);
    EXPECT_TRUE(c.aspect_cone_sites.empty());
    EXPECT_EQ(c.bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(c.bg2d_ring_base, 0x800A21B8u);
    EXPECT_EQ(c.bg2d_map_size_addr, 0x800CD338u);
    EXPECT_EQ(c.bg2d_layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(c.bg2d_ring_cols, 64u);
    EXPECT_EQ(c.bg2d_layer_count, 3u);
    EXPECT_EQ(c.bg2d_layer_struct_stride, 84u);
    EXPECT_EQ(c.bg2d_packet_cap, 1000u);
    EXPECT_TRUE(c.draw_distance_clamps.empty() && c.mod_immediate_sites.empty());
}

TEST(SiteTables, EveryTableAtItsAcceptedEdges) {
    const GameConfig c = load("full.toml");
    EXPECT_EQ(c.sprite_tag_funcs, words({0x80070000, 0x80070100}));
    EXPECT_TRUE(c.auto_ui_anchor_in_place);
    EXPECT_TRUE(c.auto_ui_size_proportional);
    EXPECT_EQ(c.gameplay_state_values, words({1, 3, 1}));  // repeats kept
    EXPECT_FALSE(c.native_wide);
    EXPECT_EQ(c.nw_left_hud_packet_lo, 0x7FFFFFF0u);  // unsigned comparison across 0x80000000
    EXPECT_EQ(c.nw_textured_edge_scale, 400);
    ASSERT_EQ(c.signed_x_bounds.size(), 2u);
    EXPECT_EQ(c.signed_x_bounds[0].expected, 0x3C00FFFFu);  // a LUI needs no register checks

    EXPECT_EQ(c.bias_sites, words({0x80090004, 0x80090000, 0x80090004}));  // document order, repeats kept
    EXPECT_EQ(c.screen_w_imms, words({0x180}));
    EXPECT_TRUE(c.screen_h_imms.empty());
    EXPECT_EQ(c.guard_pixels, 256);
    EXPECT_TRUE(c.auto_screen_x);
    ASSERT_EQ(c.masked_reject_sites.size(), 2u);
    EXPECT_EQ(c.masked_reject_sites[1].reject_mask, 1u);
    ASSERT_EQ(c.cull_keep_sites.size(), 1u);
    EXPECT_EQ(c.cull_keep_sites[0].address, 0x80093001u);  // keep sites are not alignment-checked
    ASSERT_EQ(c.sxy_sites.size(), 1u);
    EXPECT_EQ(c.sxy_sites[0].vertex_count, 3u);
    EXPECT_EQ(c.sxy_sites[0].vertex_regs, words({4, 5, 6}));
    ASSERT_EQ(c.cull_scale_sites.size(), 1u);
    EXPECT_EQ(c.cull_scale_sites[0].operand, 1);
    EXPECT_EQ(c.cull_scale_sites[0].half_extent, 1024);

    EXPECT_EQ(c.aspect_cone_forward_offsets[0], 4u);  // stored as written
    EXPECT_EQ(c.aspect_cone_forward_offsets[1], 0u);
    EXPECT_EQ(c.aspect_cone_queue_reserve, 16u);
    ASSERT_EQ(c.aspect_cone_sites.size(), 2u);
    EXPECT_EQ(c.aspect_cone_sites[0].cosine_threshold, 900);  // the SLTI's immediate
    EXPECT_TRUE(c.aspect_cone_sites[0].queue_guard);          // a string gives true
    EXPECT_EQ(c.aspect_cone_sites[0].x_reg, 5u);              // inherited
    EXPECT_EQ(c.aspect_cone_sites[1].x_reg, 9u);
    EXPECT_FALSE(c.aspect_cone_sites[1].queue_guard);

    EXPECT_EQ(c.bg2d_ring_cols, 1u);
    EXPECT_EQ(c.bg2d_packet_cap, 0xFFFFFFFFu);
    EXPECT_EQ(c.bg2d_layer_base, 0x800971F8u);  // missing key keeps its default
    EXPECT_EQ(c.bg2d_init_func, 0x80098100u);
    EXPECT_EQ(c.dome_call_sites, words({0x80099200}));

    ASSERT_EQ(c.draw_distance_clamps.size(), 1u);
    EXPECT_EQ(c.draw_distance_clamps[0].max, INT32_MIN);
    ASSERT_EQ(c.mod_immediate_sites.size(), 2u);  // one address, two expected words
    EXPECT_EQ(c.mod_immediate_sites[0].values, (std::vector<std::uint16_t>{0x8000, 0xFFFF, 7}));
}

TEST(SiteTables, ClampReadsOnlyAluSourceRegisters) {
    struct Case {
        std::uint32_t word;
        std::uint32_t reg;
        bool reads;
    };
    const Case cases[] = {
        {0x24620001, 3, true},   // addiu v0, v1, 1
        {0x3C030001, 3, false},  // lui v1, 1
        {0x00031080, 3, true},   // sll v0, v1, 2
        {0x00021880, 3, false},  // sll v1, v0, 2: rd only
        {0x00640018, 3, false},  // mult v1, a0
        {0x00641021, 4, true},   // addu v0, v1, a0
        {0x00641021, 0, false},  // register 0 is never clamped
        {0x8C620000, 3, false},  // lw: not ALU
    };
    for (const Case& k : cases) {
        EXPECT_EQ(TessaryV4::draw_distance_clamp_reads(k.word, k.reg), k.reads) << std::hex << k.word;
    }
}

// Golden values computed by tests/config/tools/overlay_hash_reference.py,
// an independent Python rendering of the hash's definition.
TEST(OverlayConfigHash, GoldenValues) {
    EXPECT_EQ(TessaryV4::overlay_codegen_config_hash(load("minimal.toml")), 0x67035A24u);
    EXPECT_EQ(TessaryV4::overlay_codegen_config_hash(load("full.toml")), 0x69A1A4D8u);
}

TEST(OverlayConfigHash, OrderAndPlainRepeatsDoNotCount) {
    const GameConfig base = load("full.toml");
    const std::uint32_t h = TessaryV4::overlay_codegen_config_hash(base);
    GameConfig c = base;
    std::reverse(c.bias_sites.begin(), c.bias_sites.end());
    c.bias_sites.push_back(0x80090000);
    std::reverse(c.masked_reject_sites.begin(), c.masked_reject_sites.end());
    std::reverse(c.mod_immediate_sites.begin(), c.mod_immediate_sites.end());
    std::reverse(c.signed_x_bounds.begin(), c.signed_x_bounds.end());
    std::reverse(c.aspect_cone_sites.begin(), c.aspect_cone_sites.end());
    std::reverse(c.sprite_tag_funcs.begin(), c.sprite_tag_funcs.end());
    c.mod_instruction_sites.push_back(0x80032000);
    EXPECT_EQ(TessaryV4::overlay_codegen_config_hash(c), h);

    GameConfig lower = base;
    lower.bias_lower_sites.clear();  // empty and absent are one case
    EXPECT_EQ(TessaryV4::overlay_codegen_config_hash(lower), h);
    GameConfig packed = base;
    packed.packed_x_sites[0].address &= 0x1FFFFFFFu;  // fed as a physical address
    EXPECT_EQ(TessaryV4::overlay_codegen_config_hash(packed), h);
}

TEST(OverlayConfigHash, ContentChangesCount) {
    const GameConfig base = load("full.toml");
    const std::uint32_t h = TessaryV4::overlay_codegen_config_hash(base);
    std::vector<std::pair<const char*, GameConfig>> changed;
    auto add = [&](const char* what, auto mutate) {
        GameConfig c = base;
        mutate(c);
        changed.emplace_back(what, std::move(c));
    };
    add("repeated batch func", [](GameConfig& c) { c.load_charge_batch_funcs.push_back(0x80040000); });
    add("immediate value order", [](GameConfig& c) {
        std::swap(c.mod_immediate_sites[0].values[0], c.mod_immediate_sites[0].values[1]);
    });
    add("signed bound segment", [](GameConfig& c) { c.signed_x_bounds[0].address &= 0x1FFFFFFFu; });
    add("angle segment", [](GameConfig& c) { c.cull_angle_sites[0].address &= 0x1FFFFFFFu; });
    add("plain list segment", [](GameConfig& c) { c.slti_sites[0] &= 0x1FFFFFFFu; });
    add("forward offsets", [](GameConfig& c) {
        c.aspect_cone_forward_offsets[0] = 0;
        c.aspect_cone_forward_offsets[1] = 4;
        c.aspect_cone_forward_offsets[2] = 2;
    });
    add("empty bias list", [](GameConfig& c) { c.bias_sites.clear(); });
    add("clip edge width", [](GameConfig& c) { c.clip_edge_width = 321; });
    add("queue guard", [](GameConfig& c) { c.aspect_cone_sites[0].queue_guard = false; });
    add("bg2d init", [](GameConfig& c) { c.bg2d_init_func = 0; });
    add("patch replacement", [](GameConfig& c) { c.patches[0].replacement ^= 1; });
    for (const auto& [what, c] : changed) EXPECT_NE(TessaryV4::overlay_codegen_config_hash(c), h) << what;

    // Which width immediate comes first counts while it stands in for the
    // clip-edge width.
    GameConfig w1 = base, w2 = base;
    w1.screen_w_imms = {0x180, 0x200};
    w2.screen_w_imms = {0x200, 0x180};
    EXPECT_NE(TessaryV4::overlay_codegen_config_hash(w1), TessaryV4::overlay_codegen_config_hash(w2));

    // Without clip-edge load sites the width does not enter the hash.
    GameConfig a = base;
    a.clip_edge_x_load_sites.clear();
    GameConfig b = a;
    b.clip_edge_width = 77;
    EXPECT_EQ(TessaryV4::overlay_codegen_config_hash(a), TessaryV4::overlay_codegen_config_hash(b));
    // With them and no explicit width, the first width immediate stands in
    // for it; 320 stands in without one.
    GameConfig w320 = base;
    w320.screen_w_imms.clear();
    GameConfig explicit320 = w320;
    explicit320.clip_edge_width = 320;
    EXPECT_EQ(TessaryV4::overlay_codegen_config_hash(w320),
              TessaryV4::overlay_codegen_config_hash(explicit320));
}
