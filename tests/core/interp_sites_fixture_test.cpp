// The code-site fixture (tests/guest/interp_sites) run through the
// interpreter's instruction step: immediate patch selections, draw-distance
// clamps and the widescreen engine's replacements at configured sites.
// Expected values are worked out by hand from the instruction words and
// the site rules; the widescreen engine here is a recording stand-in whose
// answers are chosen so that every replacement is visible.

#include <gtest/gtest.h>

#include <vector>

#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"
#include "core/interp_ws_sites.h"
#include "guest_runner.h"
#include "psx_dispatch.h"

namespace {

using core_test::GuestMachine;
using core_test::GuestProgram;

constexpr uint32_t kImmWord = 0x24080011u;    // addiu t0, zero, 0x11
constexpr uint32_t kClampWord = 0x01405821u;  // addu t3, t2, zero
constexpr uint32_t kSltiWord = 0x29280140u;   // slti t0, t1, 320
constexpr uint32_t kSltiOther = 0x29480140u;  // slti t0, t2, 320 (t2 = t1 = 300)

// result[] indices of the fixture.
enum { kImm = 0, kClamp, kNegsub, kLui, kBltz, kLw, kSh, kSlti, kBd1, kBd2, kBound = 11 };

struct InterpSites : ::testing::Test {
    GuestMachine m;
    GuestProgram p;
    PsxGameDispatchTables tables{};

    void SetUp() override {
        m.boot();
        ASSERT_TRUE(core_test::load_guest_program("interp_sites", p));
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        interp_ws_set_sites(nullptr, 0);
    }
    void TearDown() override {
        psx_mod_immediate_set_sites(nullptr, 0);
        psx_mod_immediate_reset();
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
        interp_ws_set_sites(nullptr, 0);
        psx_dispatch_register_game_tables(nullptr);
    }

    void run() {
        m.start(p);
        m.step_until(p.entry, 0);
        ASSERT_EQ(g_unsupported_seen, 0) << std::hex << g_unsupported_pc << " " << g_unsupported_reason;
    }
    uint32_t out(int index) { return core_test::ram_word(p.symbol("result") + 4u * uint32_t(index)); }
    uint32_t phys(const char *name) { return p.symbol(name) & 0x1FFFFFFFu; }

    // Selects `selection` for group 3 in a fresh session.
    int32_t select(int online, uint32_t selection) {
        psx_mod_immediate_reset();
        psx_mod_immediate_begin_session(online);
        psx_mod_immediate_begin_activation();
        const int32_t stored = psx_mod_set_immediate_selector(3, selection);
        psx_mod_immediate_end_activation();
        return stored;
    }
};

PSXModImmediateSite imm_site(uint32_t address, uint32_t expected) {
    PSXModImmediateSite s{};
    s.address = address;
    s.expected = expected;
    s.group = 3;
    s.count = 3;
    s.values[0] = 0x0100;
    s.values[1] = 0xFFF0;
    s.values[2] = 0x0300;
    return s;
}

TEST_F(InterpSites, ImmediateSelectionReplacesTheLowHalfOfTheExecutedWord) {
    ASSERT_EQ(core_test::ram_word(p.symbol("site_imm")), kImmWord);
    struct Case {
        uint32_t expected;  // the site's expected word
        uint32_t selection;
        uint32_t t0;
        const char *what;
    } cases[] = {
        {kImmWord, 2, 0xFFFFFFF0u, "second value, sign-extended by the ADDIU itself"},
        {kImmWord, 1, 0x100u, "first value"},
        {kImmWord, 0, 0x11u, "selection 0 keeps the game's immediate"},
        {kImmWord, 4, 0x11u, "selection above the site's three values"},
        {kImmWord + 1, 1, 0x11u, "the fetched word is not the expected one"},
    };
    for (const Case &c : cases) {
        // A KSEG0 address is reduced to the physical form on installation.
        const PSXModImmediateSite site = imm_site(p.symbol("site_imm"), c.expected);
        ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
        select(0, c.selection);
        run();
        EXPECT_EQ(out(kImm), c.t0) << c.what;
        EXPECT_EQ(core_test::ram_word(p.symbol("site_imm")), kImmWord)
            << "guest memory keeps the original word";
    }
}

TEST_F(InterpSites, OnlineNonZeroSelectionInvalidatesTheSession) {
    const PSXModImmediateSite site = imm_site(phys("site_imm"), kImmWord);
    ASSERT_EQ(psx_mod_immediate_set_sites(&site, 1), 1);
    EXPECT_EQ(select(1, 2), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    run();
    EXPECT_EQ(out(kImm), 0x11u) << "the refused selection is not applied";

    EXPECT_EQ(select(1, 0), 1) << "selection 0 is accepted online";
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
}

TEST_F(InterpSites, DrawDistanceClampOnlyInsideTheTextWindow) {
    ASSERT_EQ(core_test::ram_word(p.symbol("site_clamp")), kClampWord);
    const DrawDistanceClampSite site{p.symbol("site_clamp"), kClampWord, 10, 100};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1);
    psx_mod_set_draw_distance_clamp(1);
    struct Case {
        uint32_t text_lo, text_hi;
        uint32_t t3;
    } cases[] = {
        {p.load & 0x1FFFFFFFu, (p.load & 0x1FFFFFFFu) + p.size, 100},  // t2 = 250 capped at 100
        {0x00100000u, 0x00180000u, 250},                               // site outside the window
    };
    for (const Case &c : cases) {
        tables.text_lo = c.text_lo;
        tables.text_hi = c.text_hi;
        psx_dispatch_register_game_tables(&tables);
        run();
        EXPECT_EQ(out(kClamp), c.t3) << std::hex << c.text_lo;
    }
    psx_mod_set_draw_distance_clamp(0);
    tables.text_lo = p.load & 0x1FFFFFFFu;
    tables.text_hi = tables.text_lo + p.size;
    psx_dispatch_register_game_tables(&tables);
    run();
    EXPECT_EQ(out(kClamp), 250u) << "switch off";
}

// The recording engine: sites at the fixture's labels, margin 40,
// automatic cull detection and the backdrop preload on.
struct Sites {
    uint32_t negsub, lui, bltz, lw, sh, slti, bd1, bd2, bound;
};
Sites g_sites;
struct SiteCalls {
    int calls;              // every entry point below counts here
    int screen_cull_scans;  // psx_ws_func_has_screen_cull
    std::vector<uint32_t> window;  // the words of the last scan
    uint32_t lui_imm;       // argument of cull_lui_hi
    uint32_t lw_value;      // argument of local_viewport_width
    uint16_t sh_value;      // argument of backdrop_x
    uint32_t slti_x, slti_imm;
    uint32_t bound_imm;          // argument of screen_x_bound
    std::vector<uint32_t> bd;    // backdrop_value: source, second_kind, value per call
    std::vector<uint32_t> ring;  // backdrop_ring_note: pc, kind, value, count per call
};
SiteCalls g_site_calls;

int site_is(uint32_t pc, uint32_t site) {
    ++g_site_calls.calls;
    return (pc & 0x1FFFFFFFu) == site;
}

const PsxWsEngine kRecordingEngine = [] {
    PsxWsEngine e{};
    e.x_margin = [] {
        ++g_site_calls.calls;
        return 40;
    };
    e.auto_cull_on = [] {
        ++g_site_calls.calls;
        return 1;
    };
    e.backdrop_preload = [] {
        ++g_site_calls.calls;
        return 1;
    };
    e.is_cull_negsub_site = [](uint32_t pc) { return site_is(pc, g_sites.negsub); };
    e.is_cull_screen_x_site = [](uint32_t pc) { return site_is(pc, g_sites.lui); };
    e.cull_lui_hi = [](uint32_t imm) -> uint32_t {
        g_site_calls.lui_imm = imm;
        return (imm << 16) + 0x8000u;
    };
    e.is_cull_branch_keep_site = [](uint32_t pc) { return site_is(pc, g_sites.bltz); };
    e.is_local_viewport_width_site = [](uint32_t pc) { return site_is(pc, g_sites.lw); };
    e.local_viewport_width = [](uint32_t v) -> uint32_t {
        g_site_calls.lw_value = v;
        return v + 107;
    };
    e.is_backdrop_site = [](uint32_t pc) { return site_is(pc, g_sites.sh); };
    e.backdrop_x = [](uint16_t v) -> uint16_t {
        g_site_calls.sh_value = v;
        return uint16_t(v ^ 0xFFFFu);
    };
    e.is_signed_x_bound_site = [](uint32_t pc, uint32_t) { return site_is(pc, g_sites.bound); };
    e.screen_x_bound = [](uint32_t imm) -> uint32_t {
        g_site_calls.bound_imm = imm;
        return imm - 40u;
    };
    e.is_cull_w_imm = [](uint32_t imm) {
        ++g_site_calls.calls;
        return imm == 320 ? 1 : 0;
    };
    e.func_has_screen_cull = [](const uint32_t *words, int n) {
        ++g_site_calls.screen_cull_scans;
        g_site_calls.window.assign(words, words + n);
        return 1;
    };
    e.cull_slti = [](uint32_t x, uint32_t imm) {
        g_site_calls.slti_x = x;
        g_site_calls.slti_imm = imm;
        return 0;
    };
    e.backdrop_value = [](uint32_t source, int second_kind, int16_t value) -> uint32_t {
        g_site_calls.bd.insert(g_site_calls.bd.end(), {source, uint32_t(second_kind), uint32_t(value)});
        return source + 0x100u * uint32_t(second_kind + 1);
    };
    e.backdrop_ring_note = [](uint32_t pc, int kind, int value, uint32_t, uint32_t, int16_t count, int16_t,
                              uint8_t, uint32_t, uint32_t) {
        g_site_calls.ring.insert(g_site_calls.ring.end(),
                                 {pc & 0x1FFFFFFFu, uint32_t(kind), uint32_t(value), uint32_t(count)});
    };
    return e;
}();

struct InterpWsSites : InterpSites {
    void SetUp() override {
        InterpSites::SetUp();
        g_sites = {phys("site_negsub"), phys("site_lui"), phys("site_bltz"),
                   phys("site_lw"),     phys("site_sh"),  phys("site_slti"),
                   phys("site_bd1"),    phys("site_bd2"), phys("site_bound")};
        g_site_calls = SiteCalls{};
        g_ws_bd_from_interp = 0;
        g_ws_backdrop_lo = g_ws_backdrop_hi = 0;
    }
    // The game's own results: SUBU 0 - 10, LUI 0x140, BLTZ -1 taken, LW 320,
    // SH 0x1234, SLTI 300 < 320, quotient 12 plus 16 and minus 16, ADDIU -160.
    void expect_plain() {
        EXPECT_EQ(out(kNegsub), 0xFFFFFFF6u);
        EXPECT_EQ(out(kLui), 0x01400000u);
        EXPECT_EQ(out(kBltz), 1u);
        EXPECT_EQ(out(kLw), 320u);
        EXPECT_EQ(out(kSh), 0x1234u);
        EXPECT_EQ(out(kSlti), 1u);
        EXPECT_EQ(out(kBd1), 28u);
        EXPECT_EQ(out(kBd2), 0xFFFFFFFCu);
        EXPECT_EQ(out(kBound), 0xFFFFFF60u);
    }
};

TEST_F(InterpWsSites, NotConsultedWhileSitesAreNotLive) {
    interp_ws_set_sites(&kRecordingEngine, 0);  // installed, widescreen off
    EXPECT_EQ(g_interp_ws_sites_live, 0);
    run();
    expect_plain();
    EXPECT_EQ(g_site_calls.calls + g_site_calls.screen_cull_scans, 0);
    EXPECT_TRUE(g_site_calls.bd.empty());

    const PsxWsEngine neutral{};  // live, but every answer is the game's own
    interp_ws_set_sites(&neutral, 1);
    EXPECT_EQ(g_interp_ws_sites_live, 1);
    run();
    expect_plain();
    EXPECT_EQ(g_ws_bd_from_interp, 0);
}

TEST_F(InterpWsSites, ReplacementsAtConfiguredSites) {
    interp_ws_set_sites(&kRecordingEngine, 1);
    run();
    EXPECT_EQ(out(kNegsub), 0xFFFFFFCEu) << "-margin - r[rt] = -40 - 10";
    EXPECT_EQ(g_site_calls.lui_imm, 0x140u);
    EXPECT_EQ(out(kLui), 0x01408000u);
    EXPECT_EQ(out(kBltz), 0x101u) << "a taken branch at a branch-keep site is dropped while the margin is 40";
    EXPECT_EQ(g_site_calls.lw_value, 320u);
    EXPECT_EQ(out(kLw), 427u);
    EXPECT_EQ(g_site_calls.sh_value, 0x1234u);
    EXPECT_EQ(out(kSh), 0xEDCBu);
    EXPECT_EQ(g_site_calls.slti_x, 300u);
    EXPECT_EQ(g_site_calls.slti_imm, 320u);
    EXPECT_EQ(out(kSlti), 0u);
    EXPECT_EQ(g_site_calls.bound_imm, 0xFFFFFF60u) << "the sign-extended immediate";
    EXPECT_EQ(out(kBound), 0xFFFFFF38u);

    // Backdrop step: offsets +16 then -16, diff -32: the first use is kind
    // 2 (second_kind 1), the second kind 1, both with value 32; the source
    // is quotient + offset.
    EXPECT_EQ(g_site_calls.bd, (std::vector<uint32_t>{28, 1, 32, 0xFFFFFFFCu, 0, 32}));
    EXPECT_EQ(out(kBd1), 28u + 0x200u);
    EXPECT_EQ(out(kBd2), 0xFFFFFFFCu + 0x100u);
    EXPECT_EQ(g_site_calls.ring, (std::vector<uint32_t>{g_sites.bd1, 2, 32, 2, g_sites.bd2, 1, 32, 2}));
    EXPECT_EQ(g_ws_bd_from_interp, 1);
    // Count 2 in s7: the column table at s4 with word 2 = 0x100.
    const uint32_t table = p.symbol("bd_table");
    EXPECT_EQ(g_ws_backdrop_lo, table);
    EXPECT_EQ(g_ws_backdrop_hi, table + 0x100u + 1024u);
}

TEST_F(InterpWsSites, ScreenCullAnalysisCachedUntilTheWordChanges) {
    interp_ws_set_sites(&kRecordingEngine, 1);
    run();
    // One scan for the automatic BLTZ analysis, one for the SLTI.
    EXPECT_EQ(g_site_calls.screen_cull_scans, 2);
    run();
    EXPECT_EQ(g_site_calls.screen_cull_scans, 2) << "both answers come from the caches";
    EXPECT_EQ(out(kSlti), 0u);

    core_test::put_ram_word(p.symbol("site_slti"), kSltiOther);
    g_site_calls.slti_x = 0;
    run();
    EXPECT_EQ(g_site_calls.screen_cull_scans, 3) << "the SLTI's site is analysed again";
    EXPECT_EQ(g_site_calls.slti_x, 300u);
    EXPECT_EQ(out(kSlti), 0u);
    run();
    EXPECT_EQ(g_site_calls.screen_cull_scans, 3);
}

TEST_F(InterpWsSites, ScreenCullWindowReachesHalfAKilobyteEitherSide) {
    interp_ws_set_sites(&kRecordingEngine, 1);
    run();
    // The last scan is the SLTI's: the words from 512 bytes before it to
    // 512 bytes after it, both ends included.
    const uint32_t site = p.symbol("site_slti");
    ASSERT_GE(site & 0x1FFFFFFFu, 512u);
    const std::vector<uint32_t> &w = g_site_calls.window;
    ASSERT_EQ(w.size(), 257u);
    EXPECT_EQ(w[0], core_test::ram_word(site - 512u));
    EXPECT_EQ(w[128], kSltiWord) << "the site sits in the middle";
    EXPECT_EQ(w[256], core_test::ram_word(site + 512u));
}

}  // namespace
