// The on-screen display: message timing and length, the composed image,
// the volume bar's fill, the present protocol and the placement scale.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_osd.h"
#include "host/host_osd_font.h"
#include "host/savestate_menu_overlay.h"

namespace {

std::uint32_t g_osd_now = 1000;
std::uint32_t test_now() { return g_osd_now; }

struct OsdTest : testing::Test {
    void SetUp() override {
        g_osd_now = 1000;
        host_osd_set_clock(test_now);
        host_osd_reset();
        host_osd_present_done();
    }
    void TearDown() override {
        host_osd_reset();
        host_osd_set_clock(nullptr);
    }
};

TEST_F(OsdTest, MessageDefaultsToTwoSecondsAndKeeps63Characters) {
    host_osd_push("x", 0);
    int w = 0, h = 0;
    ASSERT_EQ(host_osd_image(nullptr, &w, &h), 1);
    EXPECT_EQ(w, 16 + 8);
    EXPECT_EQ(h, 24);
    g_osd_now += 1999;
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 1);
    g_osd_now += 1;
    EXPECT_EQ(host_osd_image(nullptr, &w, &h), 0);
    EXPECT_EQ(w, 0);

    host_osd_push("", 500);
    host_osd_push(nullptr, 500);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);

    // 63 characters are kept; a word longer than a line is cut at 38.
    host_osd_push(std::string(70, 'a').c_str(), 1000);
    ASSERT_EQ(host_osd_image(nullptr, &w, &h), 1);
    EXPECT_EQ(w, 16 * 38 + 8);
    EXPECT_EQ(h, 16 * 2 + 8);
}

// The cell of column `col` on line `line` as 8 rows of 8 bits, read back
// from the composed image (each glyph pixel is 2 x 2).
std::uint64_t osd_cell(const std::uint32_t* px, int w, int line, int col) {
    std::uint64_t bits = 0;
    for (int r = 0; r < 8; ++r)
        for (int b = 0; b < 8; ++b)
            if (px[(16 * line + 4 + 2 * r) * w + 16 * col + 4 + 2 * b] == 0xFFFFFFFFu)
                bits |= std::uint64_t(1) << (r * 8 + b);
    return bits;
}

TEST_F(OsdTest, LongMessagesWrapAtASpaceToFitA640PixelWindow) {
    host_osd_push("Rewind is off \xE2\x80\x94 enable it in the launcher's Settings", 1000);
    int w = 0, h = 0;
    std::uint32_t* px = nullptr;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_LE(w, 640);
    EXPECT_EQ(h, 16 * 2 + 8);
    // "Rewind is off \u2014 enable it in the" is 32 characters; the dash is
    // one cell, drawn as a dash and not as "?".
    EXPECT_EQ(w, 16 * 32 + 8);
    host_osd_push("?", 1000);
    std::uint32_t* q = nullptr;
    int qw = 0, qh = 0;
    ASSERT_EQ(host_osd_image(&q, &qw, &qh), 1);
    const std::uint64_t question = osd_cell(q, qw, 0, 0);
    host_osd_push("Rewind is off \xE2\x80\x94 enable it in the launcher's Settings", 1000);
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_NE(osd_cell(px, w, 0, 14), question);
    EXPECT_NE(osd_cell(px, w, 0, 14), 0u);
    EXPECT_EQ(osd_cell(px, w, 0, 15), 0u);  // a space, not the rest of a three-byte sequence
}

TEST_F(OsdTest, ThreeLinesAndTheStatusReturnsAfterTheMessage) {
    EXPECT_EQ(host_osd_set_status("status"), 6);
    EXPECT_EQ(host_osd_set_diagnostics("d1", "diag two"), 1);
    EXPECT_EQ(host_osd_set_diagnostics("d1", "diag two"), 0);
    host_osd_push("message!!", 100);
    int w = 0, h = 0;
    std::uint32_t* px = nullptr;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(h, 16 * 3 + 8);
    EXPECT_EQ(w, 16 * 9 + 8);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0xFF202020u);
    g_osd_now += 100;
    ASSERT_EQ(host_osd_image(&px, &w, &h), 1);
    EXPECT_EQ(w, 16 * 8 + 8);  // "diag two" is now the longest line; the head is "status"
    EXPECT_EQ(host_osd_set_status(nullptr), 1);
    host_osd_set_diagnostics(nullptr, nullptr);
    EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);
}

TEST_F(OsdTest, VolumeBarFill) {
    struct Case {
        int start, delta, volume, rows;
    };
    for (const Case c :
         {Case{95, 5, 100, 232}, Case{55, -5, 50, 116}, Case{3, -5, 0, 0}, Case{100, 5, 100, 232}}) {
        SCOPED_TRACE(c.volume);
        host_volume_set(c.start);
        EXPECT_EQ(host_volume_adjust(c.delta), c.volume);
        EXPECT_EQ(host_volume_get(), c.volume);
        std::uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1);
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 240);
        int filled = 0;
        for (int y = 4; y < 236; ++y) filled += px[y * 32 + 16] == 0xFFFFFFFFu;
        EXPECT_EQ(filled, c.rows);
        EXPECT_EQ(px[0], 0xFFE0E0E0u);
        if (c.rows) EXPECT_EQ(px[235 * 32 + 4], 0xFFFFFFFFu);
    }
}

TEST_F(OsdTest, NeedsPresentUntilTheFrameThatWipesIt) {
    EXPECT_EQ(host_osd_needs_present(), 0);
    host_osd_push("hi", 50);
    host_osd_show_volume(40, 50);
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_osd_now += 60;
    EXPECT_EQ(host_osd_needs_present(), 1);  // the volume bar ends here
    EXPECT_EQ(host_osd_needs_present(), 1);  // and one present must wipe it
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

// Notices at start-up (a card another copy holds, no audio device) each get
// their time on screen, in order; a hotkey's message meanwhile replaces the
// one showing without dropping those that wait.
TEST_F(OsdTest, NoticesWaitForTheMessageBeforeThemInsteadOfReplacingIt) {
    host_osd_notice("card1", 6000);
    host_osd_notice("card2", 6000);
    host_osd_notice("audio", 5000);
    EXPECT_STREQ(host_osd_message(), "card1");
    g_osd_now += 5999;
    EXPECT_STREQ(host_osd_message(), "card1");
    g_osd_now += 1;
    EXPECT_STREQ(host_osd_message(), "card2");
    host_osd_push("Scanlines on", 1200);
    EXPECT_STREQ(host_osd_message(), "Scanlines on");
    g_osd_now += 1200;
    EXPECT_STREQ(host_osd_message(), "audio");
    EXPECT_EQ(host_osd_needs_present(), 1);
    g_osd_now += 5000;
    EXPECT_STREQ(host_osd_message(), "");

    // A notice with the line free shows at once; one behind a live push
    // waits for it.
    host_osd_push("Fullscreen", 1500);
    host_osd_notice("later", 2000);
    EXPECT_STREQ(host_osd_message(), "Fullscreen");
    g_osd_now += 1500;
    EXPECT_STREQ(host_osd_message(), "later");
    // Clearing the display (the window goes) drops waiting notices.
    host_osd_notice("dropped", 2000);
    host_osd_clear();
    g_osd_now += 2000;
    EXPECT_STREQ(host_osd_message(), "");
}

// A player's file refused before the game's window opens (the launcher
// saves the settings) is shown, for its full six seconds, once frames are
// asked for: its time starts then, not when it came.
TEST_F(OsdTest, AFileNoticeWaitsForTheFirstFrameAndThenShowsItsFullTime) {
    host_osd_player_notice("Settings not saved: the file is read-only");
    g_osd_now += 60000;
    EXPECT_STREQ(host_osd_message(), "Settings not saved: the file is read-only");
    g_osd_now += 5999;
    EXPECT_STREQ(host_osd_message(), "Settings not saved: the file is read-only");
    g_osd_now += 1;
    EXPECT_STREQ(host_osd_message(), "");
}

// An open save-state menu is drawn with the overlays, so every frame is
// presented while it is open, message or not.
TEST_F(OsdTest, AnOpenSaveStateMenuNeedsEveryPresent) {
    psx_savestate_menu_set_state(1, 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_EQ(host_osd_needs_present(), 1);
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(host_osd_needs_present(), 0);
}

}  // namespace

namespace {

// Every text the program shows on the on-screen display, as its sources
// write it (the literals handed to host_osd_push and host_osd_set_status),
// has a glyph for each of its characters: none draws as "?".
TEST(OsdGlyphs, EveryCharacterOfOurMessagesHasAGlyph) {
    namespace fs = std::filesystem;
    std::vector<std::string> texts;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TESSARY_SOURCE_DIR) / "runtime")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream in(entry.path());
        std::stringstream all;
        all << in.rdbuf();
        const std::string src = all.str();
        for (const char* call : {"host_osd_push(", "host_osd_set_status("}) {
            for (std::size_t at = src.find(call); at != std::string::npos; at = src.find(call, at + 1)) {
                const std::size_t end = src.find(';', at);
                // The string literals of the call, joined as the compiler joins them.
                std::string text;
                for (std::size_t q = src.find('"', at); q < end; q = src.find('"', q + 1)) {
                    const std::size_t close = src.find('"', q + 1);
                    if (close == std::string::npos || close > end) break;
                    text += src.substr(q + 1, close - q - 1);
                    q = close;
                }
                if (!text.empty()) texts.push_back(text);
            }
        }
    }
    ASSERT_GE(texts.size(), 10u);
    for (const std::string& text : texts) {
        for (const char* p = text.c_str(); *p;) {
            const std::uint32_t cp = host_osd_next_code_point(&p);
            EXPECT_NE(host_osd_glyph_of(cp), nullptr) << "U+" << std::hex << cp << " in \"" << text << "\"";
        }
    }
}

TEST(OsdGlyphs, Utf8IsReadOneCharacterAtATime) {
    struct osd_utf8_case {
        const char* text;
        std::uint32_t first;
        int length;
    };
    for (const osd_utf8_case& c : {osd_utf8_case{"A", 'A', 1},
                                   {"\xC3\x97", 0xD7, 2},
                                   {"\xE2\x80\x94", 0x2014, 3},
                                   {"\xF0\x9F\x98\x80", 0x1F600, 4},
                                   {"\xE2\x80", 0xFFFD, 1},
                                   {"\x80", 0xFFFD, 1},
                                   {"\xFF", 0xFFFD, 1}}) {
        const char* p = c.text;
        EXPECT_EQ(host_osd_next_code_point(&p), c.first) << c.text;
        EXPECT_EQ(p - c.text, c.length) << c.text;
    }
}

}  // namespace
