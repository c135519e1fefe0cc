// Widened culling at guest code sites: the sorted site lists and their cap,
// the value predicates at margins 0 and 53, the record sites (packed x,
// keep, scale, masked reject, SXY fold), the Q12 angle widening, the 3D
// aspect cone with hysteresis, queue guard and eviction, the NCLIP branch
// sites with precise signs from the GTE, and the refusal of invalid tables.
// Expected values are worked out by hand from the hardware's instruction
// semantics and the widening rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/core_debug_hooks.h"
#include "core/interp_ws_sites.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/gte_nclip.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_vblank.h"
#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_state.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

// Passes signed test values as guest register bits: u(-5) becomes 0xFFFFFFFB, which the predicates
// must read back as signed.
uint32_t u(int32_t v) { return uint32_t(v); }

// The setters write process-wide state, so a list left by one test would still match addresses in
// the next. A null array with count 0 empties a list. A setter added to the engine needs its own
// line here to keep the tests independent of their order.
void clear_sites() {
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
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_packed_x_sites(nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_scale_sites(nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    gpu_ws_set_sxy_cull_sites(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_aspect_cone(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                           nullptr, 0, 0, 0, nullptr, nullptr, nullptr);
    // The two NCLIP tables differ in side effects: setting the exact sites also resets the rescue
    // counter and the previous-NCLIP marks, while setting the zero sites leaves the counter alone.
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
}

// A 320-pixel display (half width 160, so M320 = M) at frame 5000, 4:3,
// with no site anywhere.
class WsSites : public ::testing::Test {
protected:
    // Restoring on both sides shields each test from whatever ran before it and leaves 4:3 without
    // sites for the tests of other files that follow.
    void SetUp() override { restore(); }
    void TearDown() override { restore(); }

    static void restore() {
        // A fixed frame number makes whatever depends on frame age repeatable. The cone eviction
        // test advances it by hand.
        s_frame_count = 5000;
        reset_with_recorder();
        // GP1(08h) with value 1 selects the 320-pixel horizontal mode, on which the half width of
        // 160 in the expected values rests.
        gpu_write_gp1(0x08000001u);
        gpu_ws_configure(4, 3, 0, 0, 0);
        // Zero is itself a margin that tests force, so the reset uses -1, which is not a margin.
        gpu_ws_set_margin_override(-1);
        gpu_ws_set_precise_nclip(0);
        gpu_ws_set_cull_guard_pixels(0);
        gpu_ws_set_activation_guard_pixels(0);
        clear_sites();
    }

    // 16:9 projection widescreen with the margin forced to m.
    static void margin(int m) {
        // With m = 0 widescreen stays configured, so margin(0) exercises the zero-margin path of
        // an active engine, which is a different state from the 4:3 set by restore().
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_margin_override(m);
        // The ASSERT macros return only from this helper, not from the calling test, which would
        // run on after a failure here. They also require a function returning void, as this one
        // does.
        ASSERT_EQ(psx_ws_x_margin(), m);
        ASSERT_EQ(psx_ws_x_margin_320(), m);
    }
};

// Sites are compared by physical address, so the KUSEG, KSEG0 and KSEG1 views of one instruction
// count as the same site both when a list is set and when it is queried.
TEST_F(WsSites, ListsAreMaskedSortedAndDeduplicated) {
    // Masked, these are 0x10008, 0x10000, 0x10008, 0x10004 and 0x10000: unsorted, with two
    // duplicates, leaving three.
    const uint32_t given[] = {0x80010008u, 0x00010000u, 0xA0010008u, 0x00010004u, 0x80010000u};
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(given, 5), 3) << "three distinct masked addresses";
    margin(53);
    // The lookups use other segments than the entries given, for example 0xA0010008 against both
    // 0x80010008 and 0xA0010008.
    for (uint32_t pc : {0x00010000u, 0x80010004u, 0xA0010008u})
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(pc), 1);
    // One address before the first entry, one after the last, and one between two entries, the
    // places where a bisection could go wrong.
    for (uint32_t pc : {0x0000FFFCu, 0x0001000Cu, 0x80010002u})
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(pc), 0);

    // A missing array or a negative count empties a list.
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(given, -1), 0);
    // The negative count must also remove the earlier entries; keeping the old list would still
    // return 1 here.
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x00010000u), 0);

    // The bias-lower list keeps duplicates but is still found by bisection.
    const uint32_t lower[] = {0x80020010u, 0x00020000u, 0x00020010u};
    gpu_ws_set_bias_lower_cull_sites(lower, 3);
    EXPECT_EQ(psx_ws_is_cull_bias_lower_site(0x00020000u), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_lower_site(0x80020010u), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_lower_site(0x00020008u), 0);
}

// The descending order is what makes this test tell cutting before sorting from cutting after.
// sites[0] is the highest address, 0x800014AC; had the list been sorted first, the 256 lowest
// addresses would be kept and sites[0] lost.
TEST_F(WsSites, OverTheInterpreterCapOneMessageAndTheFirst256Kept) {
    std::vector<uint32_t> sites;
    for (uint32_t i = 0; i < 300; ++i) sites.push_back(0x80001000u + 4u * (299u - i));  // descending
    // The capture has to start before the setter runs. GetCapturedStderr ends it and returns the
    // text, so the comparison also proves that the message appears just once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(sites.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap "
              "stay vanilla in interpreted code\n");
    margin(53);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[0]), 1);
    // Entries 255 and 256 are neighbours, 0x800010B0 and 0x800010AC, so this pair pins the cap to
    // exactly 256.
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[255]), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[256]), 0) << "past the cap before sorting";
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(sites[299]), 0);
}

// Margin 0 must reproduce the game's own instruction, and margin 53 moves the limit outwards. For
// width 320 the right limit becomes 373, so 360 passes. The left limit becomes -53, so BLTZ on -40
// is no longer taken while -60 still is, and BGEZ holds at -53 but not at -54.
TEST_F(WsSites, ValuePredicatesAtMargins0And53) {
    struct Case {
        int m;
        const char *what;
        // Both values are kept as unsigned bits so that booleans, packed coordinates and 16.16
        // numbers fit one table. For example 160.0 is 0x00A00000 and widens to 213.0, 0x00D50000.
        uint32_t got, want;
    };
    // The margin must be set before the table is built, because the predicates are evaluated while
    // the initialiser list is filled, not later in the comparing loop.
    auto run = [](int m) {
        margin(m);
        // Not all bounds widen by the margin. The depth bound and plane normal use the aspect
        // ratio: 1000 * 4/3 gives 1333, where 213/160 would give 1331, and 4096 * 3/4 gives 3072.
        // For -4097 the exact result is -3072.75 and -3073 is expected, so it is not cut towards
        // zero. In sxy_and, 0x0010FFD8 holds y 16 and x -40; inside the margin the sign bit of x
        // is cleared from the result. cull_scale saturates at 0x7FFFFFFF instead of wrapping
        // negative.
        return std::vector<Case>{
            {m, "slti(320,320)", u(psx_ws_cull_slti(320, 320)), u(m > 0 ? 1 : 0)},
            {m, "slti(360,320)", u(psx_ws_cull_slti(360, 320)), u(m > 0 ? 1 : 0)},
            {m, "slti_lower(-200,-160)", u(psx_ws_cull_slti_lower(u(-200), 0xFF60u)), u(m > 0 ? 0 : 1)},
            {m, "bltz(-5)", u(psx_ws_cull_bltz(u(-5))), u(m > 0 ? 0 : 1)},
            {m, "bltz(-40)", u(psx_ws_cull_bltz(u(-40))), u(m > 0 ? 0 : 1)},
            {m, "bltz(-60)", u(psx_ws_cull_bltz(u(-60))), 1},
            {m, "bgez(-53)", u(psx_ws_cull_bgez(u(-53))), u(m > 0 ? 1 : 0)},
            {m, "bgez(-54)", u(psx_ws_cull_bgez(u(-54))), 0},
            {m, "bltz_hi(-40<<16)", u(psx_ws_cull_bltz_hi(u(-40 * 65536))), u(m > 0 ? 0 : 1)},
            {m, "sltiu(0x00010005,320)", u(psx_ws_cull_sltiu(0x00010005u, 320)), 1},
            {m, "sltiu(-40,320)", u(psx_ws_cull_sltiu(u(-40), 320)), u(m > 0 ? 1 : 0)},
            {m, "sltu_band(-200,320)", u(psx_ws_cull_sltu_band(u(-200), 320)), u(m > 0 ? 1 : 0)},
            {m, "sltu_band(-213,320)", u(psx_ws_cull_sltu_band(u(-213), 320)), 0},
            {m, "sltu_band(319,320)", u(psx_ws_cull_sltu_band(319, 320)), 1},
            {m, "vxrange(-40,320)", u(psx_ws_cull_vxrange(u(-40), 320)), u(m > 0 ? 1 : 0)},
            {m, "lui_hi(0x140)", psx_ws_cull_lui_hi(0x140), u((m > 0 ? 373 : 320) << 16)},
            {m, "lui_hi(-320)", psx_ws_cull_lui_hi(0xFEC0u), u(m > 0 ? -373 * 65536 : -320 * 65536)},
            {m, "screen_x_bound(-160)", psx_ws_screen_x_bound(u(-160)), u(m > 0 ? -213 : -160)},
            {m, "screen_x_bound(160)", psx_ws_screen_x_bound(160), u(m > 0 ? 213 : 160)},
            {m, "player_x_bound(160.0)", psx_ws_player_x_bound(0x00A00000u),
             m > 0 ? 0x00D50000u : 0x00A00000u},
            {m, "depth_bound(1000)", u(psx_ws_depth_bound(1000)), u(m > 0 ? 1333 : 1000)},
            {m, "plane_nx(4096)", psx_ws_plane_nx(4096), u(m > 0 ? 3072 : 4096)},
            {m, "plane_nx(-4097)", psx_ws_plane_nx(u(-4097)), u(m > 0 ? -3073 : -4097)},
            {m, "xclip_bound(320)", psx_ws_xclip_bound(320), m > 0 ? 0x7FFFFFFFu : 320u},
            {m, "clip_edge_x(320,320)", psx_ws_clip_edge_x(320, 320), u(m > 0 ? 373 : 320)},
            {m, "clip_edge_x(0,320)", psx_ws_clip_edge_x(0, 320), u(m > 0 ? -53 : 0)},
            {m, "clip_edge_x(100,320)", psx_ws_clip_edge_x(100, 320), 100},
            {m, "sxy_and(x=-40)", psx_ws_cull_sxy_and(0xFFFF8000u, 0x0010FFD8u),
             m > 0 ? 0x00100000u : 0x00108000u},
            {m, "sxy_and(x=-60)", psx_ws_cull_sxy_and(0xFFFF8000u, 0x0010FFC4u), 0x00108000u},
            {m, "keep_result(0,1)", u(psx_ws_cull_keep_result(0, 1)), u(m > 0 ? 1 : 0)},
            {m, "masked_reject(6,1)", u(psx_ws_masked_reject(6, 1)), u(m > 0 ? 0 : 1)},
            {m, "cull_scale(160,160)", psx_ws_cull_scale(160, 160), u(m > 0 ? 213 : 160)},
            {m, "cull_scale(max,1)", psx_ws_cull_scale(0x7FFFFFFFu, 1), 0x7FFFFFFFu},
        };
    };
    for (int m : {0, 53})
        for (const Case &c : run(m)) EXPECT_EQ(c.got, c.want) << c.what << " at margin " << c.m;
}

// Record sites carry the instruction word besides the address, because the same RAM address can
// hold other code at another time. Each query returns whether the site matched and hands the
// branch or compare result back through out.
TEST_F(WsSites, RecordSitesMatchAddressAndWord) {
    constexpr uint32_t kSltu = 0x0109502Bu;  // sltu t2, t0, t1
    constexpr uint32_t kSlt = 0x0109502Au;   // slt t2, t0, t1
    const uint32_t pa[] = {0x80030000u}, pw[] = {kSltu};
    gpu_ws_set_packed_x_sites(pa, pw, 1);
    // The entry in kr is the result forced while the margin is positive; here it is 0.
    const uint32_t ka[] = {0x00030004u}, kw[] = {kSlt}, kr[] = {0};
    gpu_ws_set_cull_keep_sites(ka, kw, kr, 1);
    // so chooses the operand to scale, here rt, and sh is the half width used as the divisor of
    // the scale.
    const uint32_t sa[] = {0x00030008u}, sw[] = {kSlt}, so[] = {1};
    const int32_t sh[] = {160};
    gpu_ws_set_cull_scale_sites(sa, sw, so, sh, 1);
    // Only flag bit 2 may still reject at this site; the flags outside the mask are ignored while
    // the margin is positive.
    const uint32_t ma[] = {0x0003000Cu}, mw[] = {0x15000003u /* bne t0, zero */}, mm[] = {0x4};
    EXPECT_EQ(gpu_ws_set_masked_reject_sites(ma, mw, mm, 1), 1);

    int out = -1;
    margin(53);
    struct Packed {
        uint32_t rs, rt;
        // The upper half of rs is x and the upper half of rt the width, 0x0140 = 320. 0xFFE0 is
        // -32, within the margin of 53, while 0xFFC0 is -64 and lies outside. A zero width accepts
        // nothing, and a nonzero lower half, as in 0xFFE00001, is not widened.
        int want;
    } packed[] = {{0xFFE00000u, 0x01400000u, 1},
                  {0xFFC00000u, 0x01400000u, 0},
                  {0xFFE00000u, 0, 0},
                  {0x01720000u, 0x01400000u, 1} /* x = 370 < 373 */,
                  {0xFFE00001u, 0x01400000u, 0}};
    for (const Packed &c : packed) {
        ASSERT_EQ(psx_ws_cull_packed_x_site(0x00030000u, kSltu, c.rs, c.rt, &out), 1);
        EXPECT_EQ(out, c.want) << std::hex << c.rs << " " << c.rt;
    }
    // A return of 0 means that the caller has to execute the instruction as the game wrote it.
    EXPECT_EQ(psx_ws_cull_packed_x_site(0x00030000u, kSlt, 0, 1, &out), 0) << "another word: not a site";

    EXPECT_EQ(psx_ws_cull_keep_site(0x80030004u, kSlt, 1, &out), 1);
    EXPECT_EQ(out, 0) << "forced result 0 while M > 0";
    EXPECT_EQ(psx_ws_cull_keep_site(0x80030004u, kSltu, 1, &out), 0);

    // SLT 200 < 160 with rt scaled by (160 + 53)/160 to 213.
    ASSERT_EQ(psx_ws_cull_scale_site(0x00030008u, kSlt, 200, 160, &out), 1);
    // Unscaled, 200 < 160 would be false; against 213 it is true.
    EXPECT_EQ(out, 1);

    // 3 & 4 is 0, so the branch is not taken although the game's outcome was 1.
    EXPECT_EQ(psx_ws_masked_reject_site(0x0003000Cu, mw[0], 3, 1), 0) << "flags outside the mask";
    // The outcome passed in is 0, yet the result is 1: it is worked out again from 4 & 4, not
    // taken from the argument.
    EXPECT_EQ(psx_ws_masked_reject_site(0x0003000Cu, mw[0], 4, 0), 1);
    EXPECT_EQ(psx_ws_masked_reject_site(0x0003000Cu, mw[0] + 1, 3, 1), 1) << "another word";

    // At margin 0 the packed, keep and scale sites are still recognised, but they deliver the
    // game's result. 0xFFE00000 is a huge unsigned number, so the SLTU against 0x01400000 gives 0.
    margin(0);
    ASSERT_EQ(psx_ws_cull_packed_x_site(0x00030000u, kSltu, 0xFFE00000u, 0x01400000u, &out), 1);
    EXPECT_EQ(out, 0) << "the game's unsigned comparison";
    ASSERT_EQ(psx_ws_cull_keep_site(0x00030004u, kSlt, 1, &out), 1);
    EXPECT_EQ(out, 1);
    ASSERT_EQ(psx_ws_cull_scale_site(0x00030008u, kSlt, 200, 160, &out), 1);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(psx_ws_masked_reject_site(0x0003000Cu, mw[0], 3, 1), 1);
}

// A refused table leaves the feature without any sites instead of falling back on the previous
// ones, so old records cannot act on code they were not meant for.
TEST_F(WsSites, InvalidMaskedRejectTableIsRefusedAndTheRunGoesOn) {
    const uint32_t ma[] = {0x0003000Cu}, mw[] = {0x15000003u}, mm[] = {0x4};
    ASSERT_EQ(gpu_ws_set_masked_reject_sites(ma, mw, mm, 1), 1);
    // All 300 entries are equal, so the count is checked as given, without first collapsing
    // duplicates.
    std::vector<uint32_t> many(300, 0x00030000u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_masked_reject_sites(many.data(), many.data(), many.data(), 300), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tessary: invalid masked reject site count 300\n");
    margin(53);
    // With the earlier table still active, flags 3 under mask 4 would have given 0.
    EXPECT_EQ(psx_ws_masked_reject_site(0x0003000Cu, mw[0], 3, 1), 1) << "the earlier table is gone too";
}

// A guest code image for the SXY fold: word address -> word.
std::map<uint32_t, uint32_t> g_code;
// An address without an entry reads as 0xFFFFFFFF, which equals none of the words of the pattern,
// so a gap in the image counts as changed code.
uint32_t code_word(uint32_t phys) {
    auto it = g_code.find(phys);
    return it == g_code.end() ? 0xFFFFFFFFu : it->second;
}

// Four ANDs gather the sign bits of four packed vertices in t0 and a BNE rejects on them. Widening
// one AND alone would change code that merely looks alike, so the lookup reads the other folds and
// the consumer branch through code_word before it names a vertex register.
TEST_F(WsSites, SxyFoldOnlyWhileTheWholePatternIsIntact) {
    // and t0, t4, a0 ; and t0, t0, a1 ; and t0, t0, a2 ; and t0, t0, a3 ; bne t0, zero
    const uint32_t folds[4] = {0x00040000u, 0x00040004u, 0x00040008u, 0x0004000Cu};
    const uint32_t words[4] = {0x01844024u, 0x01054024u, 0x01064024u, 0x01074024u};
    const uint32_t regs[4] = {4, 5, 6, 7};
    const uint32_t consumer = 0x00040010u, consumer_word = 0x15000005u;
    g_code.clear();
    for (int i = 0; i < 4; ++i) g_code[folds[i]] = words[i];
    g_code[consumer] = consumer_word;
    // A second entry with a bad vertex count is skipped.
    const uint32_t counts[2] = {5, 4};
    // Both halves of the flat arrays hold the same four folds, so each of the two entries has a
    // full set to read.
    uint32_t fa[8], fw[8], fr[8];
    for (int i = 0; i < 4; ++i) {
        fa[i] = fa[4 + i] = folds[i] | 0x80000000u;
        fw[i] = fw[4 + i] = words[i];
        fr[i] = fr[4 + i] = regs[i];
    }
    const uint32_t ca[2] = {consumer, consumer}, cw[2] = {consumer_word, consumer_word};
    gpu_ws_set_sxy_cull_sites(counts, fa, fw, fr, ca, cw, 2);
    EXPECT_EQ(g_psx_ws_sxy_cull_n, 1);
    margin(53);
    // The third fold combines a2, register 6. The failing queries return 0, which cannot be
    // mistaken for a vertex register because register 0 is the constant zero.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80040008u, words[2], code_word), 6);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80040008u, words[1], code_word), 0) << "word of another position";
    g_code[consumer] = 0x11000005u;  // the consumer branch patched to a BEQ
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80040008u, words[2], code_word), 0);
    // The branch is put back first, so that the next failure can come only from the changed fold.
    // That fold is the first one while the query names the third.
    g_code[consumer] = consumer_word;
    g_code[folds[0]] = 0;  // another fold instruction replaced
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(0x80040008u, words[2], code_word), 0);
}

// Without site lists, a screen cull is recognised by the immediates of its compares. A width test
// alone is too common to act on, so a function qualifies only when a height test is present as
// well.
TEST_F(WsSites, AutomaticScreenCullDetection) {
    const uint32_t w[] = {0x280A0200u};      // slti t2, zero, 512
    // Had the array been used in spite of its count, 512 would have replaced the default width and
    // the check for 320 below would fail.
    gpu_ws_set_cull_imms(w, 0, nullptr, 0);  // a zero count keeps the defaults
    gpu_ws_set_auto_hooks(1, 0);
    margin(53);
    EXPECT_EQ(psx_ws_auto_cull_on(), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(321), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(224), 0);
    constexpr uint32_t kSltiW = 0x29090140u;   // slti t1, t0, 320
    constexpr uint32_t kSltiuH = 0x2D0900E0u;  // sltiu t1, t0, 224
    constexpr uint32_t kBltz = 0x05000003u;    // bltz t0
    constexpr uint32_t kAddu = 0x01094021u;    // addu t0, t0, t1
    constexpr uint32_t kSubu = 0x01095023u;    // subu t2, t0, t1
    const uint32_t both[] = {0, kSltiW, 0, kSltiuH};
    const uint32_t width_only[] = {kSltiW, kSltiW};
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 4), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(width_only, 2), 0);
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 0), 0);
    // The BLTZ tests the left edge and the compare right behind it the right edge of the same
    // register, which marks the pair as a screen test.
    const uint32_t direct[] = {kBltz, kSltiW};
    EXPECT_EQ(psx_ws_cull_bltz_at(direct, 2, 0), 1) << "width test in the delay slot";
    // The register is biased by t1 before the BLTZ, and the SUBU takes that bias off again ahead
    // of the width test.
    const uint32_t folded[] = {kAddu, kBltz, 0, kSubu, kSltiW};
    EXPECT_EQ(psx_ws_cull_bltz_at(folded, 5, 1), 1) << "ADDU, BLTZ, then SUBU followed by the width test";
    EXPECT_EQ(psx_ws_cull_bltz_at(folded, 4, 1), 0) << "the width test lies outside the window";
    EXPECT_EQ(psx_ws_cull_bltz_at(folded, 5, 0), 0) << "not a BLTZ";
}

// 4096 units make a full circle, so 512 is 45 degrees. Its tangent 1 times 213/160 is 1.33125, the
// tangent of about 53.1 degrees, or 604 units. At 1024 the tangent has no finite value, so results
// stop at 1023; 4000 and -5 end there too. A margin of zero or less returns the angle unchanged.
TEST_F(WsSites, AnglesWidenByTheRatioOfTangents) {
    struct Case {
        int a, m, want;
    } cases[] = {{512, 53, 604}, {256, 53, 329}, {1000, 53, 1006}, {1024, 53, 1023}, {4000, 53, 1023},
                 {-5, 53, 1023}, {0, 53, 0},     {512, 0, 512},    {512, -3, 512}};
    for (const Case &c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.a, c.m), c.want) << c.a << " m=" << c.m;

    constexpr uint32_t kAngle = 0x24080200u;  // addiu t0, zero, 512
    const uint32_t a[] = {0x80050000u}, w[] = {kAngle};
    gpu_ws_set_angle_sites(a, w, 1);
    int out = 0;
    margin(0);
    // At margin 0 the site still matches and delivers the unwidened angle, which is counted as
    // identity_43.
    ASSERT_EQ(psx_ws_angle_site(0x00050000u, kAngle, &out), 1);
    EXPECT_EQ(out, 512);
    margin(53);
    ASSERT_EQ(psx_ws_angle_site(0x00050000u, kAngle, &out), 1);
    EXPECT_EQ(out, 604);
    EXPECT_EQ(psx_ws_angle_site(0x00050000u, kAngle + 1, &out), 0);
    GpuWsDebugInfo d{};
    gpu_ws_get_debug(&d);
    // The query with the altered word is not counted, so only the calls at margin 0 and 53 remain.
    EXPECT_EQ(d.terrain_angle.calls, 2u);
    EXPECT_EQ(d.terrain_angle.identity_43, 1u);
    EXPECT_EQ(d.terrain_angle.max_vanilla, 512);
    EXPECT_EQ(d.terrain_angle.max_widened, 604);
}

// The arguments go in the order x, z, y, for the position and for the forward vector alike, so the
// second number is the depth and the third the height.
TEST_F(WsSites, ConeContainment) {
    // Camera looking along +Z (4096 = unit), threshold cos 45 degrees
    // (724/1024): the half-width at depth 1000 is about 1000.3, widened by
    // (160 + 53)/160 to about 1331.7.
    struct Case {
        // The cosine is in units of 1/1024. Its ends 0 and 1024, a half space and a cone without
        // width, are refused like a negative margin.
        int x, z, y, cosine, margin, want;
        const char *what;
    } cases[] = {
        {900, 1000, 0, 724, 0, 1, "inside the game's cone"},
        {1200, 1000, 0, 724, 0, 0, "outside the game's cone"},
        {1200, 1000, 0, 724, 53, 1, "inside the widened cone"},
        {-1300, 1000, 0, 724, 53, 1, "the other side"},
        {1400, 1000, 0, 724, 53, 0, "beyond the widened cone"},
        {0, -100, 0, 724, 53, 0, "behind the camera"},
        {0, 0, 0, 724, 53, 0, "depth 0"},
        {0, 1000, 1100, 724, 200, 0, "above: the vertical extent is never widened"},
        {0, 1000, 0, 0, 53, 0, "threshold 0"},
        {0, 1000, 0, 1024, 53, 0, "threshold 1024"},
        {0, 1000, 0, 724, -1, 0, "negative margin"},
    };
    // In the vertical case the margin of 200 would stretch the limit to about 2250 if it applied
    // to y; 1100 is refused because the limit stays near 1000.
    for (const Case &c : cases)
        EXPECT_EQ(psx_ws_aspect_cone_contains(c.x, c.z, c.y, 0, 4096, 0, c.cosine, c.margin), c.want)
            << c.what;
    // A forward vector pointing straight up or down has no horizontal direction, so there is no
    // screen-wide axis along which to widen.
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 0, 4096, 724, 53), 0) << "no horizontal forward";
}

// The cone code reads the camera's forward vector, the object types and the queue fill from guest
// memory, so the fixture writes them there. A result of 1 rejects the object and 0 keeps it.
class WsCone : public WsSites {
protected:
    static constexpr uint32_t kForward = 0x80060000u;
    static constexpr uint32_t kQueueCount = 0x80060010u;
    static constexpr uint32_t kSite = 0x00070000u;
    static constexpr uint32_t kWord = 0x2A080000u;  // slti t0, s0, 0 (the game's compare)

    void SetUp() override {
        WsSites::SetUp();
        psx_write_half(kForward + 0, 0);     // X
        psx_write_half(kForward + 2, 4096);  // Z
        psx_write_half(kForward + 4, 0);     // Y
        psx_write_half(kQueueCount, 0);
    }
    // One site is installed with queue 0 only: capacity 10, 2 places held in reserve, and a type
    // mask accepting type 3. An object's type byte is read at offset 0x20 from its address.
    void configure(uint32_t queue_guard, int32_t hysteresis) {
        const uint32_t a[] = {kSite}, w[] = {kWord}, g[] = {queue_guard};
        const int32_t cosines[] = {724};
        const uint32_t counts[3] = {kQueueCount, 0, 0}, caps[3] = {10, 0, 0}, masks[3] = {1u << 3, 0, 0};
        gpu_ws_set_aspect_cone(a, w, cosines, nullptr, nullptr, nullptr, nullptr, g, 1, kForward, nullptr,
                               0x20, hysteresis, 2, counts, caps, masks);
    }
    // Depth 1000 and height 0 are fixed, so x alone decides. g is the game's own verdict, by
    // default a rejection, since an object the game keeps is not examined further.
    static int result(uint32_t object, int x, int g = 1) {
        return psx_ws_aspect_cone_result(kSite, g, object, x, 1000, 0);
    }
    static GpuWsDebugInfo debug() {
        GpuWsDebugInfo d{};
        gpu_ws_get_debug(&d);
        return d;
    }
};

// Each object has a remembered inside flag. Entering the widened cone sets it, the wider
// hysteresis limit applies while it is set, and leaving that limit clears it. Objects near the
// edge therefore do not flicker.
TEST_F(WsCone, DecisionsGuardAndHysteresis) {
    configure(0, 32);
    margin(0);
    EXPECT_EQ(result(0x80100000u, 1200), 1) << "margin 0: the game's result";
    EXPECT_EQ(result(0x80100000u, 0, 0), 0);
    EXPECT_EQ(debug().aspect_cone.identity_43, 2u);

    margin(53);
    EXPECT_EQ(result(0x80100000u, 5000, 0), 0) << "a kept object stays kept, forward not read";
    EXPECT_EQ(result(0x80100010u, 1200), 0) << "inside the widened cone";
    // This needs an object address not used before; 0x80100010 is kept at the same x below because
    // it was inside earlier.
    EXPECT_EQ(result(0x80100020u, 1400), 1) << "outside the widened cone, never inside before";
    // Kept once (inside the widened cone), then drifting into the
    // hysteresis band (factor (53 + 32 + 160)/160, about 1531.8).
    EXPECT_EQ(result(0x80100010u, 1400), 0);
    EXPECT_EQ(result(0x80100010u, 1600), 1) << "beyond the hysteresis band";
    EXPECT_EQ(result(0x80100010u, 1400), 1) << "once rejected it needs the cone again";
    const GpuWsDebugInfo d = debug();
    // Each call falls into one group: 2 at margin 0, 1 kept by the game, 1 inside the widened
    // cone, 1 held by hysteresis and 3 rejected, which makes 8.
    EXPECT_EQ(d.aspect_cone.calls, 8u);
    EXPECT_EQ(d.aspect_cone.vanilla_keep, 1u);
    EXPECT_EQ(d.aspect_cone.visible_keep, 1u);
    EXPECT_EQ(d.aspect_cone.hysteresis_keep, 1u);
    EXPECT_EQ(d.aspect_cone.outside_reject, 3u);

    uint64_t site[9] = {};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80070000u, site), 1);
    // The site was installed as 0x00070000, but the report gives its address in KSEG0.
    EXPECT_EQ(site[0], 0x80070000u);
    EXPECT_EQ(site[1], 8u);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80070004u, site), 0);
}

TEST_F(WsCone, GuardBandKeepsOnlyWhileTheQueueHasRoom) {
    configure(1, 0);
    // Objects inside the inner margin of 33 are visible anyway. Those between 33 and 53 are only a
    // precaution, so they give way when the game's draw queue is nearly full.
    gpu_ws_set_cull_guard_pixels(20);  // the guard band: margins 33 to 53
    margin(53);
    // x = 1290 lies beyond factor 193/160 (about 1206.6) but within 1331.7.
    const uint32_t typed = 0x80110000u, untyped = 0x80110100u;
    psx_write_byte(typed + 0x20, 3);     // queue 0 takes type 3
    psx_write_byte(untyped + 0x20, 40);  // type 32 or more: no queue
    psx_write_half(kQueueCount, 7);      // capacity 10, reserve 2: room below 8
    EXPECT_EQ(result(typed, 1290), 0);
    psx_write_half(kQueueCount, 8);
    // The object was kept a moment ago at fill 7, and that does not hold it now.
    EXPECT_EQ(result(typed, 1290), 1) << "the queue reached capacity - reserve";
    // An object that maps to no queue has no fill limit to respect, so the same full queue does
    // not stop it.
    EXPECT_EQ(result(untyped, 1290), 0);
    EXPECT_EQ(result(0, 1290), 1) << "no object address";
    const GpuWsDebugInfo d = debug();
    EXPECT_EQ(d.aspect_cone.guard_keep, 2u);
    EXPECT_EQ(d.aspect_cone.queue_reject, 2u);
    EXPECT_EQ(d.aspect_cone.queue_highwater[0], 8u);
}

// The probe run has eight slots, so the ninth object must replace one of them.
TEST_F(WsCone, TheNinthObjectOnOneProbeRunEvictsTheLeastRecentlySeen) {
    configure(0, 32);
    margin(53);
    // Objects 2048 bytes apart share the low bits of (O >> 2) and so the
    // same eight probe slots.
    auto object = [](uint32_t k) { return 0x80200000u + 2048u * k; };
    for (uint32_t k = 0; k < 9; ++k) {
        EXPECT_EQ(result(object(k), 1200), 0);  // kept: inside flag set
        // Advancing the frame after each object gives the entries different ages and makes object
        // 0 the oldest when object 8 arrives.
        s_frame_count += 1;
    }
    // In the hysteresis band only a remembered inside flag keeps an object.
    EXPECT_EQ(result(object(0), 1400), 1) << "object 0's entry was reused by object 8";
    // Object 1 is not asked, because the query for object 0 may itself have taken over the entry
    // that was then the oldest.
    EXPECT_EQ(result(object(2), 1400), 0) << "object 2 is still remembered";
}

// NCLIP with a fake precise-vertex tracker, as the GTE sees it.
struct FakePrecise {
    int32_t px[3], py[3];
};
// The hook is a plain function pointer without a context argument, so its data has to be global.
FakePrecise g_precise;
int fake_sxy(int i, uint32_t, int, int32_t *px, int32_t *py) {
    *px = g_precise.px[i];
    *py = g_precise.py[i];
    // Returning 1 reports a valid precise position for whichever vertex is asked, so the tests
    // control the precise sign entirely through g_precise.
    return 1;
}

class WsNclip : public WsSites {
protected:
    void SetUp() override {
        WsSites::SetUp();
        using namespace Tessary::GTE;
        // Starting from empty hooks leaves only the three set here active. The lambdas capture
        // nothing, as their conversion to function pointers requires.
        g_gte_hooks = GteHooks{};
        g_gte_hooks.precise_nclip_enabled = [] { return 1; };
        g_gte_hooks.pgxp_get_sxy_checked = fake_sxy;
        g_gte_hooks.geom_generation = [] { return 1u; };
        gte_nclip_stats_reset();
        gte_nclip_exact_set_enabled(1);
        // The registers are cleared first, since a later memset would wipe the projection distance
        // H (control 26) and the depths SZ1 to SZ3 (data 17 to 19).
        std::memset(&cpu_, 0, sizeof cpu_);
        gte_write_ctrl(&cpu_, 26, 100);
        for (uint32_t i = 17; i <= 19; ++i) gte_write_data(&cpu_, i, 200);
    }
    void TearDown() override {
        // The fakes are removed before the shared restore, so no later test computes an NCLIP from
        // g_precise.
        Tessary::GTE::g_gte_hooks = Tessary::GTE::GteHooks{};
        WsSites::TearDown();
    }
    // Integer vertices and their precise positions; returns MAC0.
    int32_t nclip(const int v[3][2], const double p[3][2]) {
        for (int i = 0; i < 3; ++i) {
            // SXY0 to SXY2 are data registers 12 to 14, with y in the upper and x in the lower
            // half. The cast to uint16_t keeps a negative x from spilling into y.
            gte_write_data(&cpu_, 12 + i, (uint32_t(uint16_t(v[i][1])) << 16) | uint16_t(v[i][0]));
            // Precise positions are 16.16 fixed point: 0.5 becomes 32768. They are filled in
            // before the command runs so that they describe the same triangle.
            g_precise.px[i] = int32_t(p[i][0] * 65536.0);
            g_precise.py[i] = int32_t(p[i][1] * 65536.0);
        }
        psx_hle_gte_execute(&cpu_, 0x06);
        return int32_t(cpu_.gte_data[24]);
    }
    CPUState cpu_;
};

constexpr uint32_t kBlez = 0x19000004u;  // blez t0
constexpr uint32_t kBgez = 0x05010004u;  // bgez t0
constexpr uint32_t kBltz = 0x05000004u;  // bltz t0

// On the integer grid a thin triangle can collapse to area 0, and BLEZ then drops it as if it
// faced away. Here y2 is 0.5 before rounding, so the precise area is 10 * 0.5 = 5 and the triangle
// faces the viewer.
TEST_F(WsNclip, ZeroSiteRescuesAFrontFacingZero) {
    const uint32_t za[] = {0x80080000u}, zw[] = {kBlez};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_zero_sites(za, zw, 1), 0);
    const int line[3][2] = {{0, 0}, {10, 0}, {20, 0}};
    const double up[3][2] = {{0, 0}, {10, 0}, {20, 0.5}};  // positive precise area
    ASSERT_EQ(nclip(line, up), 0);

    // Precise NCLIP counts as enabled only with both the setting and a positive margin. The next
    // checks take away one of the two at a time.
    gpu_ws_set_precise_nclip(1);
    margin(0);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
    EXPECT_EQ(psx_ws_nclip_branch(0x00080000u, kBlez, 0, 1), 1) << "margin 0";
    gpu_ws_set_precise_nclip(0);
    margin(53);
    EXPECT_EQ(psx_ws_nclip_branch(0x00080000u, kBlez, 0, 1), 1) << "precise NCLIP off";
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
    EXPECT_EQ(psx_ws_nclip_branch(0x00080000u, kBlez, u(-5), 1), 1) << "a negative result stays taken";
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    // The rescue turns the taken branch into one not taken, and only such a change is counted.
    EXPECT_EQ(psx_ws_nclip_branch(0x00080000u, kBlez, 0, 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
    EXPECT_EQ(psx_ws_nclip_branch(0x00080000u, kBlez + 1, 0, 1), 1) << "another word";

    // Setting the zero sites again keeps the counter.
    ASSERT_EQ(psx_mod_set_native_wide_nclip_zero_sites(za, zw, 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 1u);
}

// Exact sites may change a branch in either direction: the BGEZ below goes from taken to not taken
// and the BLTZ the other way, and both count as rescues. The precise area is 200 - 970 = -770.
TEST_F(WsNclip, ExactSitesFollowThePreciseSign) {
    const uint32_t ea[] = {0x00090000u, 0x00090010u}, ew[] = {kBgez, kBltz};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(ea, ew, 2), 0);
    gpu_ws_set_precise_nclip(1);
    margin(53);
    // Integer vertices on one line, the last clamped at SX = 1023 while its
    // precise x is 1100: MAC0 0, precise area (10)(20) - (10)(97) < 0.
    const int v[3][2] = {{1003, 0}, {1013, 10}, {1023, 20}};
    const double p[3][2] = {{1003, 0}, {1013, 10}, {1100, 20}};
    ASSERT_EQ(nclip(v, p), 0);
    EXPECT_EQ(psx_ws_nclip_branch(0x80090000u, kBgez, 0, 1), 0) << "BGEZ on a negative precise sign";
    EXPECT_EQ(psx_ws_nclip_branch(0x80090010u, kBltz, 0, 0), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 2u);
    // The register value must equal the MAC0 of the NCLIP in question, here 0. A 7 comes from some
    // other calculation, so the game's outcome stands.
    EXPECT_EQ(psx_ws_nclip_branch(0x80090000u, kBgez, 7, 1), 1) << "no precise sign for another value";

    // After another NCLIP only a site marked for the previous one sees it.
    const int w[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    const double q[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    ASSERT_EQ(nclip(w, q), 100);
    // The latest MAC0 is now 100, so a register holding 0 no longer matches it. Code that runs the
    // next NCLIP before branching on the last one needs the mark set below.
    EXPECT_EQ(psx_ws_nclip_branch(0x80090000u, kBgez, 0, 1), 1);
    ASSERT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80090000u, kBgez), 0);
    EXPECT_EQ(psx_ws_nclip_branch(0x80090000u, kBgez, 0, 1), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 3u);

    // Setting the exact sites again resets the counter and the marks.
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(ea, ew, 2), 0);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
    EXPECT_EQ(psx_ws_nclip_branch(0x80090000u, kBgez, 0, 1), 1);
}

// A bad entry refuses the whole table with -1 and a single line on stderr.
TEST_F(WsNclip, InvalidTablesAreRefusedWithOneLine) {
    const uint32_t ok_a[] = {0x000A0000u}, ok_w[] = {kBlez};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_zero_sites(ok_a, ok_w, 1), 0);
    struct Case {
        uint32_t address, word;
        int count;
        bool zero;
        const char *what;
    } cases[] = {
        {0x000A0002u, kBlez, 1, true, "misaligned"},
        {0x000A0000u, 0x18000004u, 1, true, "BLEZ on $zero"},
        {0x000A0000u, kBgez, 1, true, "not a BLEZ"},
        {0x000A0000u, kBlez, 257, true, "too many"},
        {0x000A0000u, 0x04020004u, 1, false, "REGIMM rt 2"},
        {0x000A0000u, 0x19010004u, 1, false, "BLEZ with rt 1"},
        {0x000A0000u, kBlez, -1, false, "negative count"},
    };
    // With 300 elements the count of 257 stays inside the arrays, so the refusal comes from the
    // limit alone.
    std::vector<uint32_t> a(300), w(300);
    for (const Case &c : cases) {
        std::fill(a.begin(), a.end(), c.address);
        std::fill(w.begin(), w.end(), c.word);
        testing::internal::CaptureStderr();
        const int r = c.zero ? psx_mod_set_native_wide_nclip_zero_sites(a.data(), w.data(), c.count)
                             : psx_mod_set_native_wide_nclip_sites(a.data(), w.data(), c.count);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, -1) << c.what;
        // rfind with start position 0 can match only at the beginning, which makes this a prefix
        // test.
        EXPECT_EQ(err.rfind("tessary: ", 0), 0u) << c.what << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what;
    }
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 1), -1) << "missing arrays";
    testing::internal::CaptureStderr();
    // Only an address already in the exact table can be marked, and the refused tables above left
    // none there.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x000A0000u, kBgez), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("tessary: ", 0), 0u);

    // The refused zero table left no sites behind.
    gpu_ws_set_precise_nclip(1);
    margin(53);
    EXPECT_EQ(psx_ws_nclip_branch(0x000A0000u, kBlez, 0, 1), 1);
}

// Two states are tracked apart. The interpreter flag needs widescreen together with sites or
// automatic detection, while the engine is installed whenever widescreen is on. Each setter must
// update both, whichever is called first.
TEST_F(WsSites, InterpreterSitesLiveOnlyWithWidescreenAndSites) {
    EXPECT_EQ(g_interp_ws_sites_live, 0);
    EXPECT_EQ(psx_ws_engine_installed(), nullptr);
    const uint32_t a[] = {0x00010000u};
    gpu_ws_set_cull_screen_x_sites(a, 1);
    EXPECT_EQ(g_interp_ws_sites_live, 0) << "widescreen off: the neutral engine stays";
    EXPECT_EQ(psx_ws_engine_installed(), nullptr);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(g_interp_ws_sites_live, 1);
    EXPECT_EQ(psx_ws_engine_installed(), gpu_ws_sites_engine());
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
    EXPECT_EQ(g_interp_ws_sites_live, 0) << "no sites";
    EXPECT_EQ(psx_ws_engine_installed(), gpu_ws_sites_engine()) << "the margin still reaches overlay code";
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_EQ(g_interp_ws_sites_live, 1) << "automatic detection counts as sites";
    // Automatic detection is still switched on here, so turning widescreen off is enough by itself
    // to clear the flag.
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(g_interp_ws_sites_live, 0);
    EXPECT_EQ(psx_ws_engine_installed(), nullptr);
}

}  // namespace
