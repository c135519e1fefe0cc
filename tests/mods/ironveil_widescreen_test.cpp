// The title's widescreen plugins: registration, the aspect choices, and the
// packet walk over synthetic guest RAM (walk bounds, HUD anchoring, fixed
// and standalone gradients, the tiled sky composite).

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "ironveil_ws_fixture.h"
#include "mods/host_enhancements.h"
#include "mods/ironveil_plugins.h"
#include "mods/mod_registry.h"

namespace {

using ironveil_ws_test::Guest;
using ironveil_ws_test::xy;
namespace ws = ironveil::widescreen;

// The two buffers lie 780 bytes (0x30C) apart, so the slot offsets used below, which stop short of
// 780, mean the same place in either one.
constexpr std::uint32_t kHud0 = 0x80072A14u, kHud1 = 0x80072D20u;
constexpr std::uint32_t kSkyLow = 0x801D0000u;
// A link is 24 bits wide and all ones ends the list. Written as a whole word it also has a zero
// count byte, so it doubles as an empty last packet.
constexpr std::uint32_t kEnd = 0x00FFFFFFu;

// ws::services() is global to the process, so the table in force before the test is kept in
// `saved` and put back in TearDown; otherwise a later test would run against this test's guest.
// The walk code is installed as well, because the walk tags nothing when the code words in guest
// RAM differ.
struct IronveilWalk : ::testing::Test {
    Guest g;
    ws::Services saved = ws::services();
    void SetUp() override {
        ws::services() = g.table();
        g.install_walk_code();
    }
    void TearDown() override { ws::services() = saved; }
    // Calls the hook as the game would on entering the function: register 4 (a0, the first
    // argument) holds the address of the first packet. Passing another pc shows that the hook acts
    // at the list entry alone.
    void walk(std::uint32_t first, std::uint32_t pc = ws::kSubmitListEntry) {
        CPUState cpu{};
        cpu.gpr[4] = first;
        ws::tag_list(&cpu, pc);
    }
    // A counter that was not bumped has no entry in the map; it reads as 0, so tests can compare
    // with 0u without caring whether the name exists.
    std::uint64_t counter(const char* name) const {
        const auto it = g.counters.find(name);
        return it == g.counters.end() ? 0 : it->second;
    }
    // A rectangle (4 words) or a Gouraud quad (8 words) with vertex 0 at x.
    void prim(std::uint32_t p, std::uint32_t n, std::uint32_t k, int x, std::uint32_t link) {
        // The header has the word count in its top byte and the link in the low 24 bits, so the
        // mask drops the 0x80 segment of a full address. Four words ending the list give
        // 0x04FFFFFF.
        g.w32(p, (n << 24) | (link & 0xFFFFFFu));
        g.w32(p + 4, (k << 24) | 0x808080u);
        g.w32(p + 8, xy(x, 10));
    }
    // A full-width band from y0 to y2, top colour above, bottom below.
    void gradient(std::uint32_t a, int y0, int y2, std::uint32_t top, std::uint32_t bottom,
                  std::uint32_t link) {
        // Eight words follow the header, so a band takes 36 bytes and a neighbour can start at a +
        // 36. The corners go top left, top right, bottom left, bottom right. `top` is merged with
        // the command byte 0x38 and must have a zero top byte; `bottom` may carry anything there.
        g.w32(a, 0x08000000u | (link & 0xFFFFFFu));
        g.w32(a + 4, 0x38000000u | top);
        g.w32(a + 8, xy(-256, y0));
        g.w32(a + 12, top);
        g.w32(a + 16, xy(256, y0));
        g.w32(a + 20, bottom);
        g.w32(a + 24, xy(-256, y2));
        g.w32(a + 28, bottom);
        g.w32(a + 32, xy(256, y2));
    }
};

// The one ASSERT comes before the setters are replaced. After that there are EXPECTs alone, which
// do not leave the function, so the line that restores the setters is reached even when a check
// fails.
TEST(IronveilWidescreen, PluginsAreRegisteredWithTheListHookAndChooseAspects) {
    EXPECT_EQ(psx_ironveil_plugins_registered(), 1);
    EXPECT_TRUE(TessaryV4::mod_plugin_registered("ironveil.widescreen.fixed"));
    EXPECT_TRUE(TessaryV4::mod_plugin_registered("ironveil.widescreen.adaptive"));
    const auto hooks = TessaryV4::mod_function_entry_hooks("ironveil.widescreen.packets");
    ASSERT_EQ(hooks.size(), 1u);
    EXPECT_EQ(hooks[0].address & 0x1FFFFFFFu, 0x00028D80u);

    // Static, so that the lambdas below can append to it without a capture.
    static std::vector<std::string> calls;
    auto& setters = mod_builtin_setters();
    const ModBuiltinSetters saved = setters;
    setters.set_fixed_display_aspect = [](unsigned n, unsigned d) {
        calls.push_back("fixed " + std::to_string(n) + ":" + std::to_string(d));
        return 1;
    };
    setters.set_adaptive_display_aspect = [](unsigned n, unsigned d) {
        calls.push_back("adaptive " + std::to_string(n) + ":" + std::to_string(d));
        return 1;
    };
    TessaryV4::mod_invoke_activation_plugin("ironveil.widescreen.fixed");
    EXPECT_EQ(calls, (std::vector<std::string>{"fixed 16:9"}));
    calls.clear();
    TessaryV4::mod_invoke_activation_plugin("ironveil.widescreen.adaptive");
    // The adaptive plugin sets the fixed 16:9 aspect first and then the adaptive 21:9 one; the
    // comparison covers the order as well as the values.
    EXPECT_EQ(calls, (std::vector<std::string>{"fixed 16:9", "adaptive 21:9"}));
    setters = saved;
}

// Three lists around the limit: an endless one, one of exactly 16384 packets, and one of 16385.
// Reaching the limit is no error by itself; it is counted when the last permitted packet still has
// a successor.
TEST_F(IronveilWalk, StopsAtTheLimitOnlyWhenThe16384thPacketStillLinks) {
    // One empty packet linking to itself runs into the limit.
    g.w32(0x80100000u, 0x00100000u);
    walk(0x80100000u);
    EXPECT_EQ(counter("ironveil.ws.walk_limit"), 1u);

    // 16384 empty packets whose last one ends the list.
    g.clear_records();
    // Each empty packet is a single word, so packet i sits at 0x80100000 + 4 * i and links to the
    // next word. The last, i = 16383, is at 0x8010FFFC and holds the end mark.
    for (std::uint32_t i = 0; i < ws::kWalkLimit; ++i)
        g.w32(0x80100000u + 4 * i, i + 1 == ws::kWalkLimit ? kEnd : 0x00100000u + 4 * (i + 1));
    walk(0x80100000u);
    EXPECT_EQ(counter("ironveil.ws.walk_limit"), 0u);

    // The same list with its last packet linking on.
    g.w32(0x80100000u + 4 * (ws::kWalkLimit - 1), 0x00180000u);
    g.w32(0x80180000u, kEnd);
    // The records are not cleared before this walk: the counter was just checked to be 0, so the 1
    // expected below comes from this list.
    walk(0x80100000u);
    EXPECT_EQ(counter("ironveil.ws.walk_limit"), 1u);
}

// Every case but the first must tag nothing, although the same valid HUD packet is waiting at
// `centre` each time. A case therefore fails for its own single reason: a bad link, another pc, an
// unsuitable width or margin, or changed code.
TEST_F(IronveilWalk, GatesAndBadLinksTagNothing) {
    const std::uint32_t centre = kHud0 + 8;
    prim(centre, 4, 0x64, 0, kEnd);
    struct Case {
        const char* name;
        std::uint32_t first;
        std::uint32_t pc;
        int width, margin;
        bool break_code;
        bool tags;
    };
    // Empty packets at 0x80100000 lead to the HUD packet or break the chain.
    g.w32(0x80100000u, centre & 0xFFFFFFu);
    g.w32(0x80100010u, (centre + 2) & 0xFFFFFFu);            // misaligned
    g.w32(0x80100020u, 0x001FFFFCu);                         // above 0x1FFFFB
    // The header is at 0x801FFFF8, so its second word would be at 0x80200000, just past 2 MB of
    // RAM. Its link leads to the HUD packet, so a walk that followed it anyway would be noticed by
    // the tag.
    g.w32(0x801FFFF8u, 0x02000000u | (centre & 0xFFFFFFu));  // two words run past the end
    const Case cases[] = {
        {"reachable", 0x80100000u, ws::kSubmitListEntry, 512, 64, false, true},
        {"misaligned link", 0x80100010u, ws::kSubmitListEntry, 512, 64, false, false},
        {"link above RAM", 0x80100020u, ws::kSubmitListEntry, 512, 64, false, false},
        {"words past the end", 0x801FFFF8u, ws::kSubmitListEntry, 512, 64, false, false},
        {"misaligned first", centre + 1, ws::kSubmitListEntry, 512, 64, false, false},
        {"another pc", centre, 0x80028D84u, 512, 64, false, false},
        {"width 320", centre, ws::kSubmitListEntry, 320, 64, false, false},
        {"width 640", centre, ws::kSubmitListEntry, 640, 64, false, false},
        {"no margin", centre, ws::kSubmitListEntry, 512, 0, false, false},
        {"other game code", centre, ws::kSubmitListEntry, 512, 64, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.clear_records();
        g.width = c.width;
        g.margin = c.margin;
        // Written again for each case, so that the word zeroed by break_code does not carry over
        // into a case added after it.
        g.install_walk_code();
        if (c.break_code) g.w32(0x8006AC1Cu, 0);
        walk(c.first, c.pc);
        EXPECT_EQ(g.hud.size(), c.tags ? 1u : 0u);
        EXPECT_EQ(counter("ironveil.ws.hud"), c.tags ? 1u : 0u);
        // A chain cut off at a bad link is a plain stop and must not be counted as running into
        // the limit.
        EXPECT_EQ(counter("ironveil.ws.walk_limit"), 0u);
    }
}

// A buffer has 20-byte slots for 4-word rectangles at offsets 8 to 328, then twelve 36-byte slots
// for 8-word quads from 348. The slots at 8 and 28 are centred whatever their x (-200 and 120 both
// give 0); the others go by the sign of x, so -1 gives -1 and 0 gives 1. The packet must also fit
// its slot: offset 38 is between two slots, 348 with 4 words has the wrong size, and 348 + 36 * 12
// = 780 is past the last quad.
TEST_F(IronveilWalk, AnchorsHudPrimitivesByTheirPlaceInEitherBuffer) {
    struct Case {
        std::uint32_t buffer, offset, n, k;
        int x;
        // Empty means that no tag is expected. That has to differ from 0, which is a real answer:
        // anchored to the centre.
        std::optional<int> side;
    };
    const Case cases[] = {
        {kHud0, 8, 4, 0x64, -200, 0},  {kHud1, 28, 4, 0x67, 120, 0},           {kHud0, 48, 4, 0x66, 0, 1},
        {kHud1, 48, 4, 0x64, -1, -1},  {kHud0, 328, 4, 0x65, -256, -1},        {kHud0, 348, 8, 0x38, 3, 1},
        {kHud1, 744, 8, 0x3A, -9, -1}, {kHud0, 48, 9, 0x2C, -1, {}},           {kHud0, 0, 4, 0x64, 0, {}},
        {kHud0, 38, 4, 0x64, 0, {}},   {kHud0, 348, 4, 0x64, 0, {}},           {kHud0, 68, 4, 0x60, 0, {}},
        {kHud1, 384, 8, 0x3C, 0, {}},  {kHud0, 348 + 36 * 12, 8, 0x38, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.buffer << "+" << std::dec << c.offset);
        g.clear_records();
        const std::uint32_t p = c.buffer + c.offset;
        prim(p, c.n, c.k, c.x, kEnd);
        walk(p);
        if (c.side) {
            // Must be an ASSERT, since the next two lines index hud[0].
            ASSERT_EQ(g.hud.size(), 1u);
            EXPECT_EQ(g.hud[0].first, p);
            EXPECT_EQ(g.hud[0].second, *c.side);
        } else {
            EXPECT_TRUE(g.hud.empty());
        }
        EXPECT_EQ(counter("ironveil.ws.hud"), c.side ? 1u : 0u);
        EXPECT_TRUE(g.background.empty());
    }
}

// Background 5 with everything a standalone gradient pair needs, except
// the packets themselves.
void install_pair_state(Guest& g, std::uint32_t sky_mode) {
    g.set_background(5);
    g.w32(0x801B0004u, 0x20200210u);
    g.w32(0x801B1004u, 0x01020002u);
    // The one word that differs between callers: 0x80000000 stands for the sky being off and 0 for
    // it being on.
    g.w32(0x800A9BDCu, sky_mode);
    g.w32(0x8006F718u, 0x01010200u);
    const std::uint32_t code[][2] = {{0x8004B86Cu, 0x263188CCu}, {0x8004B890u, 0x0C00855Au},
                                     {0x8004B8B8u, 0x26310024u}, {0x800555E4u, 0x240503FFu},
                                     {0x800555FCu, 0x0C012DF8u}, {0x80021580u, 0x8D020004u},
                                     {0x8002170Cu, 0x0C008535u}};
    for (const auto& w : code) g.w32(w[0], w[1]);
}

TEST_F(IronveilWalk, StandaloneGradientPairsNeedBackgroundFiveJoinedColoursAndTheSkyOff) {
    // The list runs against the screen order: the walk starts at the lower band p, which links to
    // the upper band u, which links to the end mark at 0x801DFFF8.
    const std::uint32_t u = kSkyLow + 0x200, p = u + 36;
    g.w32(0x801DFFF8u, kEnd);
    struct Case {
        const char* name;
        std::uint32_t sky_mode;
        std::uint32_t lower_top;
        bool tags;
    };
    // The upper band ends in 0xFF402010 and the lower one starts with 0x00402010. They join
    // because the top byte does not count; 0x00402011 is off by one in the lowest colour byte and
    // is refused.
    const Case cases[] = {
        {"joined, sky off", 0x80000000u, 0x00402010u, true},
        {"colours do not join", 0x80000000u, 0x00402011u, false},
        {"sky on", 0u, 0x00402010u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g.clear_records();
        install_pair_state(g, c.sky_mode);
        gradient(u, -128, 0, 0x00102030u, 0xFF402010u, 0x1DFFF8u);
        gradient(p, 0, 128, c.lower_top, 0x00000000u, u);
        walk(p);
        // The counter goes up per packet, so one pair gives 2. The tags come upper band first,
        // although the walk meets the lower one first.
        EXPECT_EQ(counter("ironveil.ws.standalone_gradient"), c.tags ? 2u : 0u);
        const std::vector<std::uint32_t> expected =
            c.tags ? std::vector<std::uint32_t>{u, p} : std::vector<std::uint32_t>{};
        EXPECT_EQ(g.background, expected);
        EXPECT_EQ(counter("ironveil.ws.gradient"), 0u);
    }
}

TEST_F(IronveilWalk, GradientsAtTheStartOfASkyRegionAreTaggedOneByOne) {
    // Also shaped and placed as a standalone pair; the fixed rule wins.
    install_pair_state(g, 0x80000000u);
    for (const std::uint32_t b : {kSkyLow, 0x801D3000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << b);
        g.clear_records();
        // Each region gets an end mark of its own, at 0x801DFFF8 or 0x801E1FF8, clear of the two
        // bands at its start.
        const std::uint32_t end = b == kSkyLow ? 0x1DFFF8u : 0x1E1FF8u;
        g.w32(0x80000000u | end, kEnd);
        gradient(b, -128, 0, 0x00102030u, 0x00405060u, end);
        gradient(b + 0x24, 0, 128, 0x00405060u, 0u, b);
        walk(b + 0x24);
        // Here the tags follow the walk, b + 0x24 before b, where a standalone pair would be
        // tagged upper band first. Together with the two counters this shows which rule was
        // applied.
        EXPECT_EQ(g.background, (std::vector<std::uint32_t>{b + 0x24, b}));
        EXPECT_EQ(counter("ironveil.ws.gradient"), 2u);
        EXPECT_EQ(counter("ironveil.ws.standalone_gradient"), 0u);
    }
}

// The sky of background 10 (2 rows of a 32-column map, 36 tiles, three
// gradients) as the game lays it out, started at map column 3 and texel
// offset d. Returns the packets the composite is made of, in order; the
// gradients follow at `gradients`.
struct SkyFixture {
    static constexpr std::uint32_t kRows = 2, kColumns = 32, kTiles = 36, kStart = 3;
    std::vector<std::uint32_t> sky;
    std::vector<std::uint32_t> gradients;

    // Gives 0 to 35 over the 64 map cells, so tiles repeat: row 0, column 3 is tile 4, and row 1,
    // column 3 is (32 + 3 + 1) % 36 = 0.
    static std::uint32_t tile(std::uint32_t r, std::uint32_t c) { return (r * kColumns + c + 1) % kTiles; }
    // The tile number goes into the second byte and the lowest byte stays 0, which leaves room for
    // lay_out to add the scroll offset without a carry.
    static std::uint32_t texel(std::uint32_t t) { return 0x7F000000u | (t << 8); }
    static std::uint32_t page(std::uint32_t t) { return t % 32; }

    void install_state(Guest& g) {
        g.set_background(10);
        const std::uint32_t words[][2] = {{0x8004D534u, 0x0C00830Fu},
                                          {0x8004C248u, 0x34631008u},
                                          {0x8004C250u, 0x34420008u},
                                          {0x80020C3Cu, 0x27BDFF58u},
                                          {0x80020C80u, 0x8DE90014u},
                                          {0x8004B858u, 0x9022F714u},
                                          {0x8004D520u, 0x10620002u},
                                          {0x8006F714u, 0x01010001u},
                                          {0x8006F718u, 0x01010200u},
                                          {0x800A9BDCu, 0u},
                                          {0x800A9BECu, 0x00808080u},
                                          {0x800A9BF0u, 0x800A9C00u},
                                          {0x800A9BF8u, 0x10001000u},
                                          {0x800A9C08u, 0x801B1008u},
                                          {0x800A9C0Cu, 0x801B0008u},
                                          {0x801B0004u, 0x20200220u},
                                          {0x801B1004u, 0x01240024u},
                                          {0x801B0000u, 0xC0000023u},
                                          {0x801B1000u, 0xC0000322u},
                                          {0x800A9BE4u, (kRows << 21) | 0x200},
                                          {0x800A9BF4u, (kRows << 20) | 0x100},
                                          {0x800A9C00u, (kColumns << 16) | 0x2020},
                                          {0x800A9C04u, kRows}};
        // Entries built from kRows and kColumns must agree with lay_out: kRows << 21 is 32 times
        // the row count in the upper half, 64 for two rows, beside a width of 0x200 = 512, the
        // span from -256 to 256.
        for (const auto& w : words) g.w32(w[0], w[1]);
        g.w16(0x8006F71Cu, 1);
        g.w8(0x8006F71Eu, 3);
        g.w16(0x800A9BE0u, 7);
        // The opposite of the 7 written just above. The mismatch test puts 0 here and the whole
        // composite is then refused.
        g.w16(0x8003BC4Au, std::uint16_t(-7));
        for (std::uint32_t r = 0; r < kRows; ++r)
            for (std::uint32_t c = 0; c < kColumns; ++c)
                g.w16(0x801B0008u + 2 * (r * kColumns + c), tile(r, c));
        // Eight bytes per tile: the texel word, then the page in the upper half of the second
        // word. lay_out draws from the same texel() and page(), so map, tile set and packets
        // agree.
        for (std::uint32_t t = 0; t < kTiles; ++t) {
            g.w32(0x801B1008u + 8 * t, texel(t));
            g.w32(0x801B100Cu + 8 * t, page(t) << 16);
        }
    }

    // Lays each row from x = -256 to 256 in pieces up to 32 wide, clipping the first by d and the
    // last at the right edge. With d = 6 a row is 26, then fifteen times 32, then 6 pixels: 17
    // sprites.
    void lay_out(Guest& g, std::uint32_t p0, int first_y, std::uint32_t d) {
        std::uint32_t p = p0;
        int y = first_y;
        for (std::uint32_t r = 0; r < kRows; ++r) {
            int x = -256;
            std::uint32_t c = kStart, s = d;
            bool first = true;
            while (x < 256) {
                const std::uint32_t t = tile(r, c), e = texel(t), pg = page(t);
                int w = std::min(32 - int(s), 256 - x);
                std::uint32_t tex = e;
                if (first) {
                    first = false;
                    const std::uint32_t u = (e & ~0xFFu) | ((e + s) & 0xFFu);
                    // An odd offset begins with a quad one pixel wide, so that the sprite after it
                    // can start at an even texel. Both its left and right corners use the same
                    // texel column.
                    if (d & 1) {
                        // Moves 32 texel rows down within the second byte and keeps the column:
                        // 0x7F000405 gives 0x2405.
                        const std::uint32_t lower = ((u + 0x2000) & 0xFF00u) | (u & 0xFFu);
                        g.w32(p, 0x09000000u | ((p + 40) & 0xFFFFFFu));
                        g.w32(p + 4, 0x2C808080u);
                        g.w32(p + 8, xy(-256, y));
                        g.w32(p + 12, u);
                        g.w32(p + 16, xy(-255, y));
                        g.w32(p + 20, (u & 0xFFFFu) | (pg << 16));
                        g.w32(p + 24, xy(-256, y + 32));
                        g.w32(p + 28, lower);
                        g.w32(p + 32, xy(-255, y + 32));
                        g.w32(p + 36, lower);
                        sky.push_back(p);
                        p += 40;
                        x += 1;
                        w -= 1;
                        // Happens with d = 31, where the quad has used up the tile's last pixel.
                        // The next tile then starts at its own texel 0 with no sprite for this
                        // one.
                        if (w == 0) {
                            c = (c + 1) % kColumns;
                            s = 0;
                            continue;
                        }
                    }
                    // Steps past the texel that the quad has drawn and leaves an even offset
                    // alone: 5 becomes 6, while 6 becomes 7 and is masked back to 6.
                    tex = (u & ~0xFFu) | (((u & 0xFFu) + 1) & 0xFEu);
                }
                // The last sprite links to the end mark at 0x801E3000, not to the gradients behind
                // it. They are not reached through the links, so their tags depend on their lying
                // directly after the last piece.
                const bool last = r + 1 == kRows && x + w == 256;
                g.w32(p, 0x05000000u | (last ? 0x1E3000u : ((p + 24) & 0xFFFFFFu)));
                g.w32(p + 4, 0xE1000200u | pg);
                g.w32(p + 8, 0x64808080u);
                g.w32(p + 12, xy(x, y));
                g.w32(p + 16, tex);
                g.w32(p + 20, 0x00200000u | std::uint32_t(w));
                // The sprite packet has a page word before its drawing command. Recording p + 4
                // puts the command one word after the recorded address, as it is for the quad
                // recorded at p.
                sky.push_back(p + 4);
                p += 24;
                x += w;
                c = (c + 1) % kColumns;
                s = 0;
            }
            y += 32;
        }
        g.w32(0x801E3000u, kEnd);
        // Three bands of 20 lines, at 64, 84 and 104, each starting where the one before ends.
        // Their colours need not join: the second ends in 0x404040 and the third starts with
        // 0x303030.
        for (std::uint32_t i = 0; i < 3; ++i) {
            const std::uint32_t a = p + 36 * i;
            gradients.push_back(a);
            g.w32(a, 0x08000000u | ((a + 36) & 0xFFFFFFu));
            g.w32(a + 4, 0x38000000u | 0x101010u * (i + 1));
            g.w32(a + 8, xy(-256, 64 + 20 * int(i)));
            g.w32(a + 12, 0x101010u * (i + 1));
            g.w32(a + 16, xy(256, 64 + 20 * int(i)));
            g.w32(a + 20, 0x202020u * (i + 1));
            g.w32(a + 24, xy(-256, 84 + 20 * int(i)));
            g.w32(a + 28, 0x202020u * (i + 1));
            g.w32(a + 32, xy(256, 84 + 20 * int(i)));
        }
    }
};

TEST_F(IronveilWalk, SkyCompositeTagsItsGradientsThenItsPiecesForEachScrollOffset) {
    // Pieces per row: d = 0 sixteen sprites; d = 6 seventeen; d = 5 the
    // one-pixel quad and seventeen sprites; d = 31 the quad alone covers the
    // first tile, then sixteen sprites.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 32}, {6, 34}, {5, 36}, {31, 34}};
    for (const auto& [d, pieces] : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << d);
        // SetUp runs once per test, not per case, so each round starts from a new guest and
        // repeats its steps; packets of the previous offset would otherwise stay in RAM.
        Guest fresh;
        g = fresh;
        ws::services() = g.table();
        g.install_walk_code();
        SkyFixture f;
        f.install_state(g);
        const std::uint32_t p0 = kSkyLow + 0x100;
        f.lay_out(g, p0, -40, d);
        // Checks the fixture before the walk: two rows of pieces, for example 2 * (1 + 17) = 36
        // for d = 5. A wrong layout is then not mistaken for a fault of the walk.
        ASSERT_EQ(f.sky.size(), pieces);
        walk(p0);
        std::vector<std::uint32_t> expected = f.gradients;
        expected.insert(expected.end(), f.sky.begin(), f.sky.end());
        EXPECT_EQ(g.background, expected);
        EXPECT_EQ(counter("ironveil.ws.sky"), pieces);
        EXPECT_EQ(counter("ironveil.ws.gradient"), 3u);
    }
}

// The composite is all or nothing: one wrong word anywhere leaves even the untouched pieces and
// gradients untagged.
TEST_F(IronveilWalk, SkyCompositeWithAnyMismatchTagsNothing) {
    struct Case {
        const char* name;
        void (*spoil)(Guest&, const SkyFixture&);
    };
    // Each change is small. The sixth sprite moves from x = -102 to -100, one bottom corner of the
    // last gradient gets another colour, and map cell 40 (row 1, column 8, on screen) names tile
    // 36 where 35 is the highest.
    const Case cases[] = {
        {"trailing gradient not a band",
         [](Guest& g, const SkyFixture& f) { g.w32(f.gradients[2] + 28, 1); }},
        {"sprite shifted", [](Guest& g, const SkyFixture& f) { g.w32(f.sky[5] + 8, xy(-100, -40)); }},
        {"descriptor moved", [](Guest& g, const SkyFixture&) { g.w16(0x8003BC4Au, 0); }},
        {"other background", [](Guest& g, const SkyFixture&) { g.set_background(11); }},
        {"tile out of the set", [](Guest& g, const SkyFixture&) { g.w16(0x801B0008u + 2 * 40, 36); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Guest fresh;
        g = fresh;
        ws::services() = g.table();
        g.install_walk_code();
        SkyFixture f;
        f.install_state(g);
        const std::uint32_t p0 = kSkyLow + 0x100;
        f.lay_out(g, p0, -40, 6);
        c.spoil(g, f);
        walk(p0);
        EXPECT_TRUE(g.background.empty());
        EXPECT_EQ(counter("ironveil.ws.sky"), 0u);
        EXPECT_EQ(counter("ironveil.ws.gradient"), 0u);
    }
}

}  // namespace
