// The code-site fixture (tests/guest/interp_sites) with its widened-culling
// block switched on, run interpreted against the real widescreen engine's
// site tables and through its translation with the same sites built in:
// both give the game's own results at margin 0 and the same widened ones at
// margin 53. The expected values are worked out by hand from the
// instructions and the widening rules (16:9 on a 320-pixel display).

#include <gtest/gtest.h>

#include <vector>

#include "core/dirty_ram.h"
#include "core/interp_ws_sites.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_state.h"
#include "guest_runner.h"
#include "interp_sites_tables.h"
#include "psx_dispatch.h"

namespace {

using core_test::GuestMachine;
using core_test::GuestProgram;

constexpr int kWords = 33;  // result[0..32]; [32] is the end marker

uint32_t u(int32_t v) { return uint32_t(v); }

// result[] at margin 0 (the game's own) and at margin 53, for the indices
// that hold a site's result ([0], [1], [5] to [10] are other fixtures' and
// stay as the game computes them).
struct ExpectedSite {
    int index;
    uint32_t m0, m53;
    const char *what;
};
const ExpectedSite kExpectedSites[] = {
    {2, u(-10), u(-63), "negate-subtract: -M - 10"},
    {3, 0x01400000u, 0x01750000u, "screen-x LUI 320 -> 373"},
    {4, 1, 0x101, "branch-keep BLTZ"},
    {11, u(-160), u(-213), "signed x bound ADDIU"},
    {12, 0, 1, "slti 360 < 320 + M"},
    {13, 1, 0, "slti-lower -200 < -160 - M"},
    {14, 0, 1, "screen-x SLTIU -40"},
    {15, 0, 1, "screen-x SLTU -200"},
    {16, 0, 0, "screen-x SLTU -213, below -4M"},
    {17, 1, 0x101, "bltz -40 against -M"},
    {18, 0x101, 1, "bgez -40 against -M"},
    {19, 1, 0x101, "branch-keep BEQ"},
    {20, 110, 163, "bias + A"},
    {21, 110, 57, "bias-lower - A"},
    {22, 0, 1, "range 400 < 320 + 2A"},
    {23, 0, 1, "vertex-x range -40"},
    {24, 0, 1, "depth 1100 < 1000 * 4/3"},
    {25, 320, 0x7FFFFFFFu, "x-clip load"},
    {26, 320, 373, "clip-edge load of the right edge"},
    {27, 0, u(-53), "clip-edge load of the left edge"},
    {28, 512, 604, "angle 45 degrees widened"},
    {29, 0, 1, "keep site forcing 1"},
    {30, 160, 213, "signed x bound ORI"},
    {31, 4096, 3072, "plane normal x * 3/4"},
    {32, 0x600DC0DEu, 0x600DC0DEu, "end marker"},
};

struct WsSitesFixture : ::testing::Test {
    GuestMachine m;
    GuestProgram p;
    std::vector<uint8_t> image;

    void TearDown() override {
        reset_sites();
        psx_dispatch_register_game_tables(nullptr);
        text_ref_image = nullptr;
    }

    static void reset_sites() {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_cull_screen_x_sites(nullptr, 0);
        gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
        gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
        gpu_ws_set_negsub_cull_sites(nullptr, 0);
        gpu_ws_set_vxrange_cull_sites(nullptr, 0);
        gpu_ws_set_depth_cull_sites(nullptr, 0);
        gpu_ws_set_plane_nx_sites(nullptr, 0);
        gpu_ws_set_xclip_load_sites(nullptr, 0);
        gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
        gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 0);
        gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
        gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
        gpu_ws_set_angle_sites(nullptr, nullptr, 0);
        gpu_ws_set_auto_hooks(0, 0);
        const uint32_t w[] = {320, 321}, h[] = {224, 241};
        gpu_ws_set_cull_imms(w, 2, h, 2);
    }

    uint32_t at(const char *name) { return p.symbol(name); }
    uint32_t word(const char *name) { return core_test::ram_word(at(name)); }

    // The engine's tables: the same sites the translation has built in.
    void install_sites() {
        auto list = [&](std::initializer_list<const char *> names) {
            std::vector<uint32_t> v;
            for (const char *n : names) v.push_back(at(n));
            return v;
        };
        const auto screen_x = list({"site_lui", "ws_sltiu", "ws_sltu", "ws_sltu2"});
        gpu_ws_set_cull_screen_x_sites(screen_x.data(), int(screen_x.size()));
        const auto bias = list({"ws_bias"}), slti = list({"ws_slti"}), range = list({"ws_range"});
        gpu_ws_set_explicit_cull_sites(bias.data(), 1, slti.data(), 1, range.data(), 1);
        const auto lower = list({"ws_bias_lower"}), slti_lower = list({"ws_slti_lower"});
        gpu_ws_set_bias_lower_cull_sites(lower.data(), 1);
        gpu_ws_set_slti_lower_cull_sites(slti_lower.data(), 1);
        const auto negsub = list({"site_negsub"}), vx = list({"ws_vxrange"}), depth = list({"ws_depth"});
        gpu_ws_set_negsub_cull_sites(negsub.data(), 1);
        gpu_ws_set_vxrange_cull_sites(vx.data(), 1);
        gpu_ws_set_depth_cull_sites(depth.data(), 1);
        const auto plane = list({"ws_plane"}), xclip = list({"ws_xclip"});
        gpu_ws_set_plane_nx_sites(plane.data(), 1);
        gpu_ws_set_xclip_load_sites(xclip.data(), 1);
        const auto bltz = list({"ws_bltz"}), bgez = list({"ws_bgez"}), keep = list({"site_bltz", "ws_beq"});
        gpu_ws_set_branch_cull_sites(bltz.data(), 1, bgez.data(), 1, keep.data(), 2);
        const auto edges = list({"ws_clip_edge", "ws_clip_edge0"});
        gpu_ws_set_clip_edge_x_load_sites(edges.data(), 2, 320);
        const uint32_t keep_a[] = {at("ws_keep")}, keep_w[] = {word("ws_keep")}, keep_r[] = {1};
        gpu_ws_set_cull_keep_sites(keep_a, keep_w, keep_r, 1);
        const uint32_t bound_a[] = {at("site_bound"), at("ws_ori_bound")};
        const uint32_t bound_w[] = {word("site_bound"), word("ws_ori_bound")};
        gpu_ws_set_signed_x_bound_sites(bound_a, bound_w, 2);
        const uint32_t angle_a[] = {at("ws_angle")}, angle_w[] = {word("ws_angle")};
        gpu_ws_set_angle_sites(angle_a, angle_w, 1);
    }

    // One run from a fresh boot at margin m; translated with the tables
    // registered, else interpreted. Without listed sites only the automatic
    // detection acts.
    std::vector<uint32_t> run(int margin, bool translated, bool listed = true) {
        m.boot();
        EXPECT_TRUE(core_test::load_guest_program("interp_sites", p));
        gpu_write_gp1(0x08000001u);  // 320 pixels wide: half width 160
        core_test::put_ram_word(at("ws_cases"), 1);
        const uint8_t *ram = memory_get_ram_ptr() + (p.load & 0x1FFFFFFFu & g_psx_ram_mask);
        image.assign(ram, ram + p.size);
        dirty_ram_register_text_image(p.load & 0x1FFFFFFFu, image.data(), p.size);
        if (listed) install_sites();
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_margin_override(margin);
        EXPECT_EQ(g_interp_ws_sites_live, 1);
        if (translated) xl_interp_sites::psx_generated_register();
        m.start(p);
        const uint64_t interpreted_before = g_dirty_ram_insns_run;
        if (translated)
            m.run_dispatched(p.entry);
        else
            m.step_until(p.entry, 0);
        if (translated)
            EXPECT_EQ(g_dirty_ram_insns_run, interpreted_before) << "every site ran in translated code";
        psx_dispatch_register_game_tables(nullptr);
        std::vector<uint32_t> out;
        for (int i = 0; i < kWords; ++i) out.push_back(core_test::ram_word(at("result") + 4u * uint32_t(i)));
        return out;
    }
};

TEST_F(WsSitesFixture, InterpretedAndTranslatedWidenAlike) {
    for (int margin : {0, 53}) {
        const std::vector<uint32_t> interpreted = run(margin, false);
        const std::vector<uint32_t> translated = run(margin, true);
        for (const ExpectedSite &e : kExpectedSites) {
            const uint32_t want = margin > 0 ? e.m53 : e.m0;
            EXPECT_EQ(interpreted[e.index], want)
                << "interpreted [" << e.index << "] " << e.what << " m=" << margin;
            EXPECT_EQ(translated[e.index], want)
                << "translated [" << e.index << "] " << e.what << " m=" << margin;
        }
        for (int i = 0; i < kWords; ++i)
            EXPECT_EQ(translated[i], interpreted[i]) << "result[" << i << "] m=" << margin;
    }
}

// The automatic detection at addresses no listed site holds: with 1000 as
// a height immediate the SLTI 1000 of the depth case makes the fixture's
// code window a screen cull, so its SLTI and SLTIU with the width
// immediate 320 are widened although the engine's site filter is empty.
TEST_F(WsSitesFixture, AutomaticDetectionActsWhereNoSiteIsListed) {
    const uint32_t w[] = {320}, h[] = {1000};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    gpu_ws_set_auto_hooks(1, 0);
    const std::vector<uint32_t> out = run(53, false, false);
    EXPECT_EQ(out[12], 1u) << "SLTI 360 < 320 + 53";
    EXPECT_EQ(out[14], 1u) << "SLTIU -40 against the widened band";
    EXPECT_EQ(out[20], 110u) << "the bias site is not listed";
    EXPECT_EQ(out[32], 0x600DC0DEu);
}

}  // namespace
