// Widescreen role tags and HUD re-anchoring: the packet fingerprint, tag
// lifetime and content guards, the acceptance bounds of the effect tags,
// eviction in a full probe run, the role table, the GTE screen-position
// grid, and the squeeze arithmetic of the HUD transforms at 16:9.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/core_debug_hooks.h"
#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/mdec.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_tags.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu_words.h"
#include "psx_memory.h"
#include "recording_backend.h"

using namespace gputest;

namespace {

constexpr uint32_t kAnchorWord = 0x801F0000u;

using gpu_words::packet;
using gpu_words::v;

void flat_quad(uint32_t header, uint32_t colour = 0x00FF00) {
    packet(header, {0x28000000u | colour, v(0, 0), v(10, 0), v(0, 10), v(10, 10)});
}

// The GPU executes the command of the packet at header, as the DMA would
// hand it over.
void execute(uint32_t header) {
    const uint32_t op = psx_read_word(header + 4) >> 24;
    const int n = gpu_gp0_command_word_count(op);
    for (int i = 0; i < n; ++i) g_gpu.gp0_cmd_buf[i] = psx_read_word(header + 4 + 4 * uint32_t(i));
    g_gpu.gp0_words_needed = uint32_t(n);
    g_gpu.gp0_cmd_source_addr = header + 4;
}

void execute_untracked() { g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu; }

template <class T>
const T *find_key(const T *table, int capacity, uint32_t key) {
    for (int i = 0; i < capacity; ++i)
        if (table[i].key == key && table[i].used) return &table[i];
    return nullptr;
}

bool packet_tagged(const WsPacketTag *table, uint32_t header) {
    return find_key(table, kWsTagSlots, psx_gpu_packet_key(header + 4)) != nullptr;
}

class WsTags : public ::testing::Test {
protected:
    void SetUp() override { configure(16, 9, 1); }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_gte_sxy_tracking(0);
        Tessary::GTE::g_gte_hooks.note_sxy = nullptr;
        ws_shared_ui_copy = -1;
        execute_untracked();
    }
    // Aspect num:den in the given mode, on a freshly reset 320 x 240
    // display, presented widened (a full 2D game).
    static void configure(int num, int den, int mode, int hud_sprt = 0) {
        s_frame_count = 9000;
        mdec_last_color_decode_cycle = MDEC_NEVER_DECODED;
        reset_with_recorder();
        gpu_write_gp1(0x08000001u);  // 320 pixels wide
        gpu_ws_configure(num, den, kAnchorWord, hud_sprt, mode);
        gpu_ws_set_full_2d(1);
        execute_untracked();
    }
};

TEST_F(WsTags, FingerprintOfNoWordsAndOfWords) {
    EXPECT_EQ(ws_packet_fingerprint(nullptr, 0), 0x44BD2BD473CCF799ull);
    // One word 0x00000001: bytes 01 00 00 00, then the count 1.
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint64_t b : {1u, 0u, 0u, 0u, 1u}) h = (h ^ b) * 0x100000001B3ull;
    const uint32_t w = 1;
    EXPECT_EQ(ws_packet_fingerprint(&w, 1), h);
}

TEST_F(WsTags, ScreenTagServesThreeFramesAndOnlyTheSameContent) {
    const uint32_t hdr = 0x80110000u;
    flat_quad(hdr);
    gpu_ws_tag_screen_prim(hdr, 160);
    for (int age = 0; age <= 3; ++age) {
        execute(hdr);
        EXPECT_EQ(psx_ws_prim_is_tagged(), age <= 2 ? 1 : 0) << "age " << age;
        EXPECT_EQ(ws_screen_tag() != nullptr, age <= 2) << "age " << age;
        s_frame_count += 1;
    }
    s_frame_count -= 4;
    flat_quad(hdr, 0x0000FF);  // the buffer reused with another colour
    execute(hdr);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(ws_screen_tag(), nullptr);
    // Native-wide reports no content-matched screen tag.
    flat_quad(hdr);
    gpu_ws_configure(16, 9, kAnchorWord, 0, 2);
    execute(hdr);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

TEST_F(WsTags, SpriteTagSurvivesAContentChange) {
    const uint32_t hdr = 0x80111000u;
    flat_quad(hdr);
    psx_write_word(kAnchorWord, 0xFFFF0123u);  // anchor 0x0123 in the low half
    CPUState cpu{};
    cpu.read32 = psx_read_word;
    cpu.gpr[4] = hdr;
    psx_ws_sprite_tag(&cpu);
    EXPECT_EQ(ws_last_tag_stamp, uint32_t(s_frame_count));
    flat_quad(hdr, 0x123456);
    execute(hdr);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    int a = 0;
    ASSERT_EQ(ws_tagged_anchor(&a), 1);
    EXPECT_EQ(a, 0x123);
    // A packet at RAM offset 0 has key 0 and is never a screen tag.
    flat_quad(0x80000000u);
    EXPECT_EQ(gpu_ws_tag_screen_prim(0x80000000u, 0), nullptr);
}

TEST_F(WsTags, ScreenTagArgumentBounds) {
    const uint32_t hdr = 0x80112000u;
    flat_quad(hdr);
    struct Case {
        int strip, tile;
        bool stored;
    } cases[] = {{256, 256, true},  {257, 257, false}, {256, 0, false},
                 {100, 101, false}, {4097, 16, false}, {4096, 16, true}};
    for (const Case &c : cases) {
        s_frame_count += 10;  // every earlier tag of the packet stale
        gpu_ws_tag_tiled_strip(hdr, 0, c.strip, c.tile);
        execute(hdr);
        const WsScreenTag *t = ws_screen_tag();
        EXPECT_EQ(t != nullptr && t->tile_width == c.tile, c.stored) << c.strip << "/" << c.tile;
    }
    s_frame_count += 10;
    gpu_ws_tag_stretched_prim(hdr, 50, 50, 0, 320);
    execute(hdr);
    EXPECT_EQ(ws_screen_tag(), nullptr);
}

TEST_F(WsTags, EffectTagBoundsInNativeWide) {
    configure(16, 9, 2);
    const uint32_t quad = 0x80113000u, rect = 0x80113100u;
    flat_quad(quad);
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    struct Radial {
        float factor;
        bool stored;
    } radial[] = {{1.0f, true}, {64.0f, true}, {0.999f, false}, {64.5f, false}, {inf, false}, {nan, false}};
    for (const Radial &c : radial) {
        for (auto &e : ws_radial_screen_mask_tags) e.tag.used = 0;
        gpu_ws_tag_radial_screen_mask_quad(quad, c.factor);
        bool found = false;
        for (const auto &e : ws_radial_screen_mask_tags) found |= e.tag.used && e.radius_factor == c.factor;
        EXPECT_EQ(found, c.stored) << c.factor;
    }
    // Textured free-size rectangle: colour, x/y, clut|v|u, height|width.
    struct Repeat {
        uint32_t period, u, size;
        bool stored;
    } repeat[] = {{1, 0, 0x00100100u, true},     {4096, 0, 0x00100100u, true}, {0, 0, 0x00100100u, false},
                  {4097, 0, 0x00100100u, false}, {8, 1, 0x00100100u, false},   {8, 0, 0x00000010u, false},
                  {8, 0, 0x02000010u, false},    {8, 0, 0x01FF0010u, true}};
    for (const Repeat &c : repeat) {
        for (auto &e : ws_repeat_rect_tags) e.used = 0;
        packet(rect, {0x64808080u, v(0, 0), c.u, c.size});
        gpu_ws_tag_repeat_rect(rect, c.period);
        const WsRectTag *t = find_key(ws_repeat_rect_tags, kWsRectTagSlots, psx_gpu_packet_key(rect + 4));
        EXPECT_EQ(t != nullptr, c.stored) << c.period << " u " << c.u << " size " << std::hex << c.size;
    }
    // A HUD tag in native-wide with a 4:3 aspect is rejected and counted.
    configure(4, 3, 2);
    WsTagStats before{}, after{};
    gpu_ws_get_tag_stats(&before, nullptr);
    gpu_ws_tag_hud_prim(quad, 1);
    gpu_ws_get_tag_stats(&after, nullptr);
    EXPECT_EQ(after.calls, before.calls + 1);
    EXPECT_EQ(after.rejected, before.rejected + 1);
}

TEST_F(WsTags, BackgroundTagTurnsOnFullCompositeUntilReset) {
    configure(16, 9, 2);
    const uint32_t semi = 0x80114000u, opaque = 0x80114100u;
    packet(semi, {0x2A000000u, v(0, 0), v(10, 0), v(0, 10), v(10, 10)});
    flat_quad(opaque);
    gpu_ws_tag_background_prim(semi);
    EXPECT_FALSE(packet_tagged(ws_background_tags, semi));
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
    gpu_ws_tag_background_prim(opaque);
    EXPECT_TRUE(packet_tagged(ws_background_tags, opaque));
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    reset_with_recorder();
    EXPECT_FALSE(packet_tagged(ws_background_tags, opaque));
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);

    // Either native-wide backdrop option asks for it as well, but only in
    // native-wide mode at an aspect wider than 4:3.
    for (const bool phase : {false, true}) {
        gpu_ws_set_nw_phase_backdrop(phase ? 1 : 0);
        gpu_ws_set_nw_flat_backdrop(phase ? 0 : 1);
        EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1) << phase;
        gpu_ws_configure(4, 3, 0, 0, 2);
        EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0) << phase;
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    gpu_ws_set_nw_phase_backdrop(0);
    gpu_ws_set_nw_flat_backdrop(0);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
}

TEST_F(WsTags, NinthCollidingKeyTakesFarthestOldSlotElseHome) {
    // Headers 0x4000 apart share a home slot of the 4096-entry table.
    const uint32_t base = 0x80150010u;
    auto hdr = [&](int k) { return base + uint32_t(k) * 0x4000u; };
    for (int k = 0; k < 10; ++k) flat_quad(hdr(k));
    const uint32_t home = (psx_gpu_packet_key(base) >> 2) & 0xFFF;
    auto slot_key = [&](int pos) { return ws_tags[(home + uint32_t(pos)) & 0xFFF].key; };

    for (int k = 0; k < 8; ++k) gpu_ws_tag_screen_prim(hdr(k), 0);
    s_frame_count += 3;
    for (int k : {0, 1, 2, 3, 4, 7}) gpu_ws_tag_screen_prim(hdr(k), 0);  // 5 and 6 stay 3 frames old
    gpu_ws_tag_screen_prim(hdr(8), 0);
    EXPECT_EQ(slot_key(6), psx_gpu_packet_key(hdr(8)));
    EXPECT_EQ(slot_key(5), psx_gpu_packet_key(hdr(5)));
    // With every probe fresh the home slot goes, whatever its age.
    gpu_ws_tag_screen_prim(hdr(5), 0);
    gpu_ws_tag_screen_prim(hdr(9), 0);
    EXPECT_EQ(slot_key(0), psx_gpu_packet_key(hdr(9)));
    for (int pos = 1; pos < 8; ++pos) EXPECT_NE(slot_key(pos), psx_gpu_packet_key(hdr(9)));
}

// A packet given both roles in one frame keeps both; a role given in a
// later frame replaces the earlier ones. Roles are looked up but never
// counted: their statistics stay zeros.
TEST_F(WsTags, RolesOfOneFrameAddUpAndAreNotCounted) {
    const uint32_t hdr = 0x80130000u;
    gpu_ws_tag_hud_primitive(hdr, -5);
    gpu_ws_tag_world_primitive(hdr, 1);
    const WsRoleEntry *e = ws_role_lookup(hdr + 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hud_anchor, 0xFF);
    EXPECT_EQ(e->world, 1);
    s_frame_count += 1;
    gpu_ws_tag_world_primitive(hdr, 1);
    e = ws_role_lookup(hdr + 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->hud_anchor, 0);
    EXPECT_EQ(e->world, 1);
    s_frame_count += 3;
    EXPECT_EQ(ws_role_lookup(hdr + 4), nullptr);
    gpu_ws_tag_hud_primitive(0x80000000u, 1);  // key 0: nothing stored
    WsTagStats hud{}, world{};
    hud.calls = world.hits = 99;
    gpu_ws_get_role_stats(&hud, &world);
    const WsTagStats zero{};
    for (const WsTagStats *st : {&hud, &world}) {
        EXPECT_EQ(st->calls, zero.calls);
        EXPECT_EQ(st->rejected, zero.rejected);
        EXPECT_EQ(st->hits, zero.hits);
        EXPECT_EQ(st->stale, zero.stale);
        EXPECT_EQ(st->mismatched, zero.mismatched);
        EXPECT_EQ(st->last_tag_frame, zero.last_tag_frame);
        EXPECT_EQ(st->last_hit_frame, zero.last_hit_frame);
    }
    gpu_ws_get_role_stats(nullptr, nullptr);
}

TEST_F(WsTags, GteScreenGridRemembersEightFramesWhileTracking) {
    gpu_ws_set_gte_sxy_tracking(1);
    gpu_ws_note_gte_sxy(-20, 37);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 37), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-19, 37), 0);
    EXPECT_EQ(gpu_ws_set_gte_sxy_tracking(0), 0);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 37), 0);
    gpu_ws_set_gte_sxy_tracking(5);
    s_frame_count += 8;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 37), 1);
    s_frame_count += 1;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 37), 0);
    // Cells keep 15 bits of the stamp.
    s_frame_count += 32768 - 9;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 37), 1);
}

// Once attached, the GTE's own projections land in the grid while a mod
// tracks them; with tracking off the GTE has no entry to call at all.
TEST_F(WsTags, GteProjectionsReachTheGridOnlyWhileTracking) {
    using Tessary::GTE::g_gte_hooks;
    gpu_ws_attach_gte_sxy_note();
    EXPECT_EQ(g_gte_hooks.note_sxy, nullptr);
    gpu_ws_set_gte_sxy_tracking(1);
    // Identity rotation, translation (0x40, 0x20, 1000) and H = 1000: the
    // vertex at the origin lands on (0x40, 0x20).
    CPUState cpu{};
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 5, 0x40);
    gte_write_ctrl(&cpu, 6, 0x20);
    gte_write_ctrl(&cpu, 7, 1000);
    gte_write_ctrl(&cpu, 26, 1000);
    psx_hle_gte_execute(&cpu, 0x00080001u);  // RTPS, sf = 1
    ASSERT_EQ(cpu.gte_data[14], 0x00200040u);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(0x40, 0x20), 1);
    gpu_ws_set_gte_sxy_tracking(0);
    EXPECT_EQ(g_gte_hooks.note_sxy, nullptr);
}

// ---- HUD re-anchoring at 16:9 on a 320-pixel display ----

TEST_F(WsTags, ScreenTagSqueezesAboutItsAnchorAndStretchesBetweenTwo) {
    ASSERT_EQ(ws_disp_w(), 320);
    const uint32_t hdr = 0x80140000u;
    flat_quad(hdr);
    gpu_ws_tag_screen_prim(hdr, 0);
    execute(hdr);
    int xs[4] = {2, -2, -1, 160};
    ws_screen_transform_quad(xs);
    EXPECT_EQ(xs[0], 2);
    EXPECT_EQ(xs[1], -2);
    EXPECT_EQ(xs[2], -1);
    EXPECT_EQ(xs[3], 120);

    gpu_ws_tag_stretched_prim(hdr, 100, 220, 0, 320);
    execute(hdr);
    int ss[4] = {100, 220, 160, 320};
    ws_screen_transform_quad(ss);
    EXPECT_EQ(ss[0], 75);
    EXPECT_EQ(ss[1], 245);
    EXPECT_EQ(ss[2], 160);
}

// Both Gouraud quad families take a screen tag's transform: a stretched
// tag maps the tagged span onto its two separately squeezed ends.
TEST_F(WsTags, GouraudQuadsOfEitherKindFollowAStretchedScreenTag) {
    gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    const struct {
        const char *what;
        std::vector<uint32_t> words;
        const char *call;
        int x1;  // argument index of the first triangle's second x
    } cases[] = {
        {"gouraud", {0x38000000u, v(100, 10), 0, v(220, 10), 0, v(100, 20), 0, v(220, 20)},
         "draw_gouraud_triangle", 3},
        {"gouraud textured",
         {0x3C808080u, v(100, 10), 0, 0x808080u, v(220, 10), 0x000F0000u, 0x808080u, v(100, 20), 0x0808u,
          0x808080u, v(220, 20), 0x0810u},
         "draw_shaded_textured_triangle", 5},
    };
    for (const auto &c : cases) {
        const uint32_t hdr = 0x80142000u;
        psx_write_word(hdr, (uint32_t(c.words.size()) << 24) | 0xFFFFFF);
        for (size_t i = 0; i < c.words.size(); ++i) psx_write_word(hdr + 4 + 4 * uint32_t(i), c.words[i]);
        gpu_ws_tag_stretched_prim(hdr, 100, 220, 0, 320);
        calls().clear();
        gpu_words::send_packet(hdr);
        const std::vector<Call> d = named(c.call);
        ASSERT_EQ(d.size(), 2u) << c.what;
        EXPECT_EQ(d[0].a[0], 75) << c.what;
        EXPECT_EQ(d[0].a[size_t(c.x1)], 245) << c.what;
    }
}

TEST_F(WsTags, ProjectedShiftAndSharedCopyOffset) {
    EXPECT_EQ(ws_projected_hud_shift(0), -40);
    EXPECT_EQ(ws_projected_hud_shift(160), 0);
    EXPECT_EQ(ws_projected_hud_shift(320), 40);
    EXPECT_EQ(ws_shared_ui_delta(), 0);
    ws_shared_ui_copy = 0;
    EXPECT_EQ(ws_shared_ui_delta(), -80);
    ws_shared_ui_copy = 1;
    EXPECT_EQ(ws_shared_ui_delta(), 80);
}

TEST_F(WsTags, ExplicitHudTagsScaleOrShiftRectangles) {
    const uint32_t hdr = 0x80141000u;
    packet(hdr, {0x60FFFFFFu, v(300, 10), 0x00100010u});
    gpu_ws_tag_hud_prim(hdr, 1);
    execute(hdr);
    int x = 300, y = 10, w = 16, h = 16;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    EXPECT_EQ(x, 320 + (-20 * 3 - 2) / 4);  // 305
    EXPECT_EQ(w, 12);
    EXPECT_EQ(y, 10);

    gpu_ws_tag_hud_prim_projected(hdr, -1);
    execute(hdr);
    x = 300, w = 16;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    EXPECT_EQ(x, 260);
    EXPECT_EQ(w, 16);

    // Another colour: counted as mismatched and left alone.
    WsTagStats before{}, after{};
    gpu_ws_get_tag_stats(&before, nullptr);
    packet(hdr, {0x60000000u, v(300, 10), 0x00100010u});
    execute(hdr);
    x = 300, w = 16;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0);
    gpu_ws_get_tag_stats(&after, nullptr);
    EXPECT_EQ(after.mismatched, before.mismatched + 1);
    EXPECT_EQ(x, 300);
    w = 0;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0);
}

TEST_F(WsTags, HudSpritesFollowTheThirdsRule) {
    configure(16, 9, 1, /*hud_sprt=*/1);
    // 16-pixel sprites centred at 106, 107, 213 and 214.
    struct Case {
        int x, expect_x;
    } cases[] = {{98, 0 + (98 * 3 + 2) / 4},
                 {99, 160 + (-61 * 3 - 2) / 4},
                 {205, 160 + (45 * 3 + 2) / 4},
                 {206, 320 + (-114 * 3 - 2) / 4}};
    for (const Case &c : cases) {
        int x = c.x, y = 100, h = 16;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 12) << c.x;
        EXPECT_EQ(x, c.expect_x) << c.x;
    }
    int x = 10, y = 0, h = 8;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 8, &h), 6);
    x = 10;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 1, &h), 1);
    // No squeeze in native-wide: nothing changes.
    configure(16, 9, 2, 1);
    x = 98;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 0);
    EXPECT_EQ(x, 98);
}

}  // namespace

namespace {

using gpu_words::send_packet;

TEST_F(WsTags, ExecutorsDrawTaggedHudSqueezedAndTheRestAsGiven) {
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
    const uint32_t rect = 0x80142000u, sprite = 0x80142100u, tri = 0x80142200u;
    packet(rect, {0x60000010u, v(300, 10), 0x00100010u});
    packet(sprite, {0x70000020u, v(300, 50)});
    packet(tri, {0x20000030u, v(300, 90), v(310, 90), v(300, 100)});
    gpu_ws_tag_hud_prim(rect, 1);
    calls().clear();
    for (uint32_t h : {rect, sprite, tri}) send_packet(h);
    const std::vector<Call> d = draws();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0], (Call{"draw_flat_rect", {305, 10, 12, 16, 2}}));
    EXPECT_EQ(d[1], (Call{"draw_flat_rect", {300, 50, 8, 8, 4}}));
    EXPECT_EQ(d[2].a[0], 300);
    EXPECT_EQ(d[2].a[2], 310);
}

// The quad executors apply a screen tag's squeeze outside native-wide mode
// too: a tagged Gouraud quad reaches the renderer with the squeezed corner
// (as ScreenTagSqueezesAboutItsAnchorAndStretchesBetweenTwo finds it), an
// untagged one as given.
TEST_F(WsTags, TaggedGouraudQuadReachesTheRendererSqueezed) {
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u});
    const uint32_t tagged = 0x80142400u, plain = 0x80142500u;
    for (uint32_t h : {tagged, plain})
        packet(h, {0x38000010u, v(2, 10), 0x20u, v(-2, 10), 0x30u, v(-1, 20), 0x40u, v(160, 20)});
    gpu_ws_tag_screen_prim(tagged, 0);
    for (const auto &c : {std::make_pair(tagged, 120), std::make_pair(plain, 160)}) {
        calls().clear();
        send_packet(c.first);
        const std::vector<Call> d = draws();
        ASSERT_EQ(d.size(), 2u);
        EXPECT_EQ(d[0].op, "draw_gouraud_triangle");
        EXPECT_EQ(d[0].a[0], 2);
        EXPECT_EQ(d[0].a[3], -2);
        EXPECT_EQ(d[1].a[6], c.second) << "the fourth corner";
    }
}

}  // namespace
