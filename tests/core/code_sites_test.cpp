// Immediate patch sites, draw-distance clamps and the interpreter's
// widescreen site helpers, exercised directly: selection groups and their
// session rules, the clamp table and its text-window condition, and the
// backdrop scroll recognition over guest code written into RAM.
#include <gtest/gtest.h>

#include <vector>

#include "core/dirty_ram.h"
#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"
#include "core/interp_ws_sites.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
constexpr uint32_t R(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}

PSXModImmediateSite site(uint32_t address, uint32_t expected, uint32_t group, std::vector<uint16_t> values) {
    PSXModImmediateSite s{};
    s.address = address;
    s.expected = expected;
    s.group = group;
    s.count = uint32_t(values.size());
    for (size_t i = 0; i < values.size() && i < 15; ++i) s.values[i] = values[i];
    return s;
}

struct ImmediateSites : ::testing::Test {
    void SetUp() override {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
    }
    void TearDown() override {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
    }
    static int select(uint32_t group, uint32_t selection) {
        psx_mod_immediate_begin_activation();
        const int r = psx_mod_set_immediate_selector(group, selection);
        psx_mod_immediate_end_activation();
        return r;
    }
};

constexpr uint32_t kAddiu = 0x24620005u;  // addiu v0, v1, 5

TEST_F(ImmediateSites, SelectionReplacesTheLowHalfOnly) {
    const PSXModImmediateSite sites[] = {
        site(0x80020000, kAddiu, 3, {0x1111, 0x2222, 0x3333}),
        site(0x00020000, 0x8C620010u, 3, {0x0040}),  // lw at the same physical address
        site(0x80020100, kAddiu, 64, {1}),           // dropped: group
        site(0x80020104, kAddiu, 1, {}),             // dropped: no values
    };
    EXPECT_EQ(psx_mod_immediate_set_sites(sites, 4), 2);
    EXPECT_EQ(psx_mod_immediate_patch(0xA0020000, kAddiu), kAddiu);  // selection 0
    EXPECT_EQ(g_psx_mod_immediate_live, 0);

    ASSERT_EQ(select(3, 2), 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000, kAddiu), 0x24622222u);
    EXPECT_EQ(psx_mod_immediate_patch(0x00020000, kAddiu), 0x24622222u);       // any segment
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000, 0x24620006u), 0x24620006u);  // code changed
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000, 0x8C620010u), 0x8C620010u);  // selection 2 > its one value
    ASSERT_EQ(select(3, 1), 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000, 0x8C620010u), 0x8C620040u);
    ASSERT_EQ(select(3, 4), 1);
    EXPECT_EQ(psx_mod_immediate_patch(0x80020000, kAddiu), kAddiu);
    EXPECT_EQ(psx_mod_immediate_select(3), 4);
    EXPECT_EQ(psx_mod_immediate_select(64), 0);
}

TEST_F(ImmediateSites, SelectionRulesOfTheSession) {
    EXPECT_EQ(select(5, 1), 0);  // stored, but no sites yet
    EXPECT_EQ(psx_mod_immediate_select(5), 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    const PSXModImmediateSite s = site(0x80020000, kAddiu, 5, {7});
    psx_mod_immediate_set_sites(&s, 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);

    EXPECT_EQ(psx_mod_set_immediate_selector(5, 0), 0);  // outside an activation window
    EXPECT_EQ(psx_mod_immediate_select(5), 1);
    EXPECT_EQ(select(5, 16), 0);

    psx_mod_immediate_begin_session(1);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    EXPECT_EQ(select(5, 1), 0);  // refused online
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(psx_mod_immediate_select(5), 0);
    EXPECT_EQ(select(5, 0), 1);                       // zero is allowed online
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);  // until the next session
    psx_mod_immediate_begin_session(0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    EXPECT_EQ(psx_mod_immediate_site_count(), 1);  // the table outlives sessions
}

TEST_F(ImmediateSites, OverlongTableIsCutWithAWarning) {
    std::vector<PSXModImmediateSite> many;
    for (uint32_t i = 0; i < 5000; ++i) many.push_back(site(0x80020000 + 4 * i, kAddiu, 1, {1}));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_immediate_set_sites(many.data(), int32_t(many.size())), 4096);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tessary: [[mod_immediate.sites]] lists 5000 sites; keeping the first 4096\n");
}

struct DrawDistance : ::testing::Test {
    PsxGameDispatchTables tables{};
    void SetUp() override {
        tables.text_lo = 0x00010000u;
        tables.text_hi = 0x0003FFFFu;
        psx_dispatch_register_game_tables(&tables);
        psx_mod_set_draw_distance_clamp(0);
        psx_draw_distance_set_clamp_sites(nullptr, 0);
    }
    void TearDown() override {
        psx_mod_set_draw_distance_clamp(0);
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_dispatch_register_game_tables(nullptr);
    }
};

TEST_F(DrawDistance, ClampsInsideTheTextWindowOnly) {
    const uint32_t word = 0x24620001u;                 // addiu v0, v1, 1
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);  // no sites yet
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    const DrawDistanceClampSite sites[] = {{0x80020000, word, 3, 100}, {0x00050000, word, 3, 100}};
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites, 2), 2);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    EXPECT_NE(psx_draw_distance_clamp_find(0x00020000, word), nullptr);  // either segment
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000, word + 1), nullptr);

    CPUState cpu{};
    struct Case {
        uint32_t pc;
        uint32_t fetched;
        uint32_t before;
        uint32_t after;
    };
    const Case cases[] = {
        {0x80020000, word, 250, 100},
        {0x80020000, word, uint32_t(-5), uint32_t(-5)},
        {0x80020000, word, 0x80000000u, 0x80000000u},
        {0x80020000, word + 1, 250, 250},  // self-modified code
        {0x80050000, word, 250, 250},      // found, but outside the text window
    };
    for (const Case& c : cases) {
        cpu.gpr[3] = c.before;
        psx_draw_distance_apply(&cpu, c.pc, c.fetched);
        EXPECT_EQ(cpu.gpr[3], c.after) << std::hex << c.pc << " " << c.before;
    }
    psx_mod_set_draw_distance_clamp(0);
    cpu.gpr[3] = 250;
    EXPECT_EQ(psx_draw_distance_apply(&cpu, 0x80020000, word), 0);
    EXPECT_EQ(cpu.gpr[3], 250u);
}

TEST_F(DrawDistance, OverlongTableIsCutWithAWarning) {
    std::vector<DrawDistanceClampSite> many;
    for (uint32_t i = 0; i < 300; ++i) many.push_back({0x80020000 + 4 * (299 - i), 0, 3, 1});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(many.data(), 300), 256);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tessary: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    // The kept ones are the first 256 given, found after sorting.
    EXPECT_NE(psx_draw_distance_clamp_find(0x80020000 + 4 * 299, 0), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80020000, 0), nullptr);
}

// Guest code written into a private 2 MiB RAM.
struct WsSites : ::testing::Test {
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);
    uint8_t* saved_ram = nullptr;
    uint32_t saved_mask = 0, saved_size = 0;
    void SetUp() override {
        saved_ram = g_psx_ram;
        saved_mask = g_psx_ram_mask;
        saved_size = g_psx_ram_size;
        g_psx_ram = ram.data();
        g_psx_ram_mask = 0x1FFFFF;
        g_psx_ram_size = 0x200000;
    }
    void TearDown() override {
        g_psx_ram = saved_ram;
        g_psx_ram_mask = saved_mask;
        g_psx_ram_size = saved_size;
    }
    void put(uint32_t phys, const std::vector<uint32_t>& words) {
        for (size_t i = 0; i < words.size(); ++i) {
            for (int b = 0; b < 4; ++b) ram[phys + 4 * i + b] = uint8_t(words[i] >> (8 * b));
        }
    }
    int kind_at(uint32_t pc, int* value) {
        uint32_t base = 0;
        const int n = ws_backdrop_window_read(pc, &base);
        return psx_ws_backdrop_kind_at(n, base, pc, value);
    }
};

// camera = *(int16*)0x1F800176; q = hi(camera * 0x66666667) >> 5; two
// offsets added to q.
std::vector<uint32_t> parallax(uint32_t camera_offset, int16_t first, int16_t second) {
    return {
        I(0x0F, 0, 8, 0x6666),                       // lui t0, 0x6666
        I(0x0D, 8, 8, 0x6667),                       // ori t0, t0, 0x6667
        I(0x0F, 0, 10, 0x1F80),                      // lui t2, 0x1F80
        I(0x21, 10, 9, camera_offset),               // lh t1, off(t2)
        R(9, 8, 0, 0, 0x18),                         // mult t1, t0
        R(0, 0, 11, 0, 0x10),                        // mfhi t3
        R(0, 11, 12, 5, 0x03),                       // sra t4, t3, 5
        I(0x09, 12, 4, uint32_t(uint16_t(first))),   // addiu a0, t4, first
        I(0x09, 12, 5, uint32_t(uint16_t(second))),  // addiu a1, t4, second
        R(31, 0, 0, 0, 0x08),                        // jr ra
        0,
    };
}

TEST_F(WsSites, BackdropStepTagsBothOffsetInstructions) {
    put(0x1000, parallax(0x176, 16, -16));
    int value = -1;
    EXPECT_EQ(kind_at(0x80001000 + 7 * 4, &value), 2);
    EXPECT_EQ(value, 32);
    EXPECT_EQ(kind_at(0x80001000 + 8 * 4, &value), 1);
    EXPECT_EQ(value, 32);
    EXPECT_EQ(kind_at(0x80001000 + 6 * 4, &value), 0);

    put(0x3000, parallax(0x176, -8, 24));
    EXPECT_EQ(kind_at(0x00003000 + 7 * 4, &value), 1);  // diff 32 above 0: the first use gets kind 1
    EXPECT_EQ(value, 32);
}

TEST_F(WsSites, BackdropNeedsTheCameraHalfword) {
    put(0x1000, parallax(0x178, 16, -16));
    int value = -1;
    EXPECT_EQ(kind_at(0x80001000 + 7 * 4, &value), 0);
    EXPECT_EQ(kind_at(0x80001000 + 8 * 4, &value), 0);

    std::vector<uint32_t> code = parallax(0x176, 16, -16);
    code[1] = I(0x0D, 8, 8, 0x6666);  // the multiplier is 0x66666666: not the divide-by-80 step
    put(0x1000, code);
    EXPECT_EQ(kind_at(0x80001000 + 7 * 4, &value), 0);
}

TEST_F(WsSites, BackdropWindowAtTheStartOfRam) {
    put(0x0040, parallax(0x176, 4, 12));
    int value = 0;
    EXPECT_EQ(kind_at(0x80000040 + 7 * 4, &value), 1);
    EXPECT_EQ(value, 8);
}

TEST_F(WsSites, BackdropAnswerCachedUntilTheWordOrCodeGenerationChanges) {
    const uint32_t pc = 0x80005000 + 7 * 4;
    put(0x5000, parallax(0x176, 16, -16));
    int16_t value = 0;
    EXPECT_EQ(ws_backdrop_site(pc, &value), 2);
    EXPECT_EQ(value, 32);

    // Another word of the step changes without a code-generation bump: the
    // entry for pc still holds.
    put(0x5000 + 8 * 4, {I(0x09, 12, 5, 0xFFF0 - 16)});  // addiu a1, t4, -32
    EXPECT_EQ(ws_backdrop_site(pc, &value), 2);
    EXPECT_EQ(value, 32);
    // A bump invalidates every entry.
    ++g_dirty_ram_code_gen;
    EXPECT_EQ(ws_backdrop_site(pc, &value), 2);
    EXPECT_EQ(value, 48);
    // So does a new word at pc itself.
    put(0x5000 + 7 * 4, {I(0x09, 12, 4, uint32_t(uint16_t(-40)))});  // addiu a0, t4, -40
    EXPECT_EQ(ws_backdrop_site(pc, &value), 1);
    EXPECT_EQ(value, 8);
}

TEST_F(WsSites, FoldWordReader) {
    put(0x1234, {0xA1B2C3D4u});
    EXPECT_EQ(sxy_fold_word(0x1234), 0xA1B2C3D4u);
    EXPECT_EQ(sxy_fold_word(0x800000), 0xFFFFFFFFu);
}

}  // namespace
