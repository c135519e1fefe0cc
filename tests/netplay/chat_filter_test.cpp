// The chat word filter (folding, whole and anywhere words, separators and
// repeated letters) and the chat report text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/net_test_util.h"
#include "netplay/chat_filter.h"

namespace {

// Checks the chat word filter, its switch, the cleaning of text for display and the JSON text of a
// chat report, mostly through tables of input and expected output. The filter rewrites its buffer
// in place, so filtered() works on a copy and hands back both the resulting text and the number of
// words replaced. The switch tests need a new process for each value: the parent sets the variable
// and reruns the test, and the checks happen in that second run.
std::string filtered(const std::string& text, int* count = nullptr) {
    char buf[8192];
    std::snprintf(buf, sizeof buf, "%s", text.c_str());
    const int n = znet_chat_filter_apply(buf, sizeof buf);
    if (count) *count = n;
    return buf;
}

TEST(ChatFilter, ListedWordsBecomeAsterisks) {
    // Every expectation here needs the filter on, so a run with it switched off stops at this
    // line.
    ASSERT_EQ(1, znet_chat_filter_enabled());
    ASSERT_GT(znet_chat_filter_word_count(), 100);
    // count is the number of words replaced, not of asterisks. Each character of a match gives one
    // asterisk: shiiiiit gives eight, b-i-t-c-h nine with its joiners, and four full-width letters
    // of three bytes each give four.
    struct Case {
        const char* text;
        const char* want;
        int count;
    } cases[] = {
        {"well SHIT now", "well **** now", 1},
        {"well shiiiiit now", "well ******** now", 1},  // repeated letters go too
        {"a b-i-t-c-h here", "a ********* here", 1},    // joiners inside a word over 3 letters
        {"you b.i.t.c.h", "you *********", 1},
        {"an a-s-s there", "an a-s-s there", 0},            // not inside a three-letter word
        {"shitty weather", "shitty weather", 0},            // whole word followed by a small letter
        {"shit2 and shitX", "****2 and ****X", 2},          // a digit or capital ends the word
        {"unfuckingbelievable", "un****ingbelievable", 1},  // anywhere words, only their letters
        {"$h1t and @ss", "**** and ***", 2},                // symbols and digits read as letters
        {"\xEF\xBD\x93\xEF\xBD\x88\xEF\xBD\x89\xEF\xBD\x94!", "****!", 1},    // full-width
        {"\xD0\xA1\xD0\xA3\xD0\x9A\xD0\x90", "****", 1},                      // Cyrillic capitals
        {"ok \xE5\x82\xBB\xE9\x80\xBC\xE5\x90\x97", "ok **\xE5\x90\x97", 1},  // no spaces needed
        {"nothing to see", "nothing to see", 0},
    };
    for (const Case& c : cases) {
        int n = -1;
        EXPECT_EQ(c.want, filtered(c.text, &n)) << c.text;
        EXPECT_EQ(c.count, n) << c.text;
    }
}

TEST(ChatFilter, MalformedOrOverlongTextIsLeftAlone) {
    int n = -1;
    // One bad byte leaves the whole text as it was, including the listed word in front of it.
    EXPECT_EQ("shit \xFF", filtered("shit \xFF", &n));
    EXPECT_EQ(0, n);
    EXPECT_EQ("shit \xE5\x82", filtered("shit \xE5\x82", &n)) << "truncated sequence";
    EXPECT_EQ(0, n);
    const std::string long_text = "shit " + std::string(1020, 'a');  // 1025 code points
    EXPECT_EQ(long_text, filtered(long_text, &n));
    EXPECT_EQ(0, n);
    // 5 + 1019 makes 1024 code points, the longest text that is still filtered; one more and the
    // text above came back unchanged.
    EXPECT_EQ("**** " + std::string(1019, 'a'), filtered("shit " + std::string(1019, 'a'), &n));
    EXPECT_EQ(1, n);

    char dst[16];
    EXPECT_EQ(1, znet_chat_filter_copy("a shit day", dst, sizeof dst));
    EXPECT_STREQ("a **** day", dst);
    // dst still holds the previous result, so the empty string below shows that a null source
    // clears it.
    EXPECT_EQ(0, znet_chat_filter_copy(nullptr, dst, sizeof dst));
    EXPECT_STREQ("", dst);
    EXPECT_EQ(0, znet_chat_filter_apply(nullptr, 8));
}

// Folding stays within a script: Greek and Cyrillic letters lose case and accent but do not become
// Latin ones. Full-width 0xFF10 goes all the way to the letter o, as the plain digit 0 does. The
// multiplication sign 0xD7, the space and 0x4E00 map to themselves.
TEST(ChatFilter, FoldingTable) {
    struct Case {
        uint32_t in, out;
    } cases[] = {
        {'Q', 'q'},    {'|', 'l'},     {'0', 'o'},     {'3', 'e'},     {'@', 'a'},     {'7', 't'},
        {0xC5, 'a'},   {0xDF, 's'},    {0xFE, 't'},    {0xD7, 0xD7},   {0x10D, 'c'},   {0x142, 'l'},
        {0x17F, 's'},  {0x391, 0x3B1}, {0x3AC, 0x3B1}, {0x3C2, 0x3C3}, {0x401, 0x435}, {0x410, 0x430},
        {0xFF10, 'o'}, {0xFF21, 'a'},  {0xFF5C, 'l'},  {0x20AC, 'e'},  {' ', ' '},     {0x4E00, 0x4E00},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, fold(c.in)) << std::hex << c.in;
}

// The switch is read once per process, so each value runs in a fresh
// process of its own (the test program run again for this test).
void expect_enabled_with(const char* value, int enabled) {
    // The rerun finds itself inside the namespace and skips this block, which keeps it from
    // starting yet another run.
    if (!net_test::in_netns()) {
        setenv("ZNET_CHAT_FILTER", value, 1);
        std::string why;
        const auto r = net_test::rerun_in_netns("", &why);
        // Cleared before the result is looked at, because GTEST_SKIP returns at once and would
        // leave the variable set for later tests.
        unsetenv("ZNET_CHAT_FILTER");
        if (r == net_test::NetnsResult::kMissing) TESSARY_MISSING(why);
        if (r == net_test::NetnsResult::kSkipped) GTEST_SKIP() << why;
        EXPECT_EQ(net_test::NetnsResult::kPassed, r) << why;
        return;
    }
    EXPECT_EQ(enabled, znet_chat_filter_enabled());
    // enabled doubles as the expected count: one word replaced when the filter is on, none when it
    // is off. The length 5 includes the terminator.
    EXPECT_EQ(enabled, znet_chat_filter_apply(std::string("shit").data(), 5));
}
TEST(ChatFilterSwitch, OffKeepsTheFilterOn) { expect_enabled_with("off", 1); }
TEST(ChatFilterSwitch, NoTurnsItOff) { expect_enabled_with("no", 0); }
TEST(ChatFilterSwitch, ZeroTurnsItOff) { expect_enabled_with("0", 0); }

TEST(ChatDisplay, ControlAndDirectionCharactersNeverReachTheScreen) {
    struct Case {
        const char* what;
        const char* text;
        size_t cap;
        const char* shown;
        // Counts characters replaced or removed, not bytes, so a two-byte C1 control adds one.
        // Characters lost to a small cap are not counted: with cap 5, ab plus a three-byte sign
        // and the terminator would need 6, so the sign is dropped and changed stays 0.
        int changed;
    } cases[] = {
        {"plain text and emoji stay", "hi \xF0\x9F\x98\x80 there", 64, "hi \xF0\x9F\x98\x80 there", 0},
        {"line breaks and tabs become spaces", "a\nb\r\nc\td", 64, "a b  c d", 4},
        {"escape, bell and DEL go", "\x1b[2Jred\x07\x7f!", 64, "[2Jred!", 3},
        {"C1 controls go", "x\xC2\x85y\xC2\x9Bz", 64, "xyz", 2},
        {"direction overrides, isolates and marks go",
         "\xE2\x80\xAE" "abc\xE2\x80\xAC\xE2\x81\xA7" "d\xE2\x80\x8F\xD8\x9C", 64, "abcd", 5},
        {"line and paragraph separators become spaces", "a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", 64, "a b c", 2},
        {"a byte that starts no character becomes U+FFFD", "ok\xFF", 64, "ok\xEF\xBF\xBD", 1},
        {"the copy ends before a character that does not fit", "ab\xE2\x82\xAC", 5, "ab", 0},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(c.changed, znet_chat_display_copy(c.text, out, c.cap)) << c.what;
        EXPECT_STREQ(c.shown, out) << c.what;
    }
    char out[4] = "x";
    EXPECT_EQ(0, znet_chat_display_copy(nullptr, out, sizeof out));
    EXPECT_STREQ("", out);
}

TEST(ChatReport, TextKeysAndLimits) {
    const char* mids[] = {"m1", "m\"2"};
    // The order is fixed: game, game version, platform, server, lobby, scope.
    const char* context[] = {"Skyrend", "1.0", "linux", "srv", "L1", "room"};
    char buf[2048];
    int n = znet_chat_report_build(buf, sizeof buf, mids, 2, "spam", "line\none", context);
    // Raw strings, so the backslashes are part of the expected JSON: the line break in the note
    // and the quote in the second id must come out escaped.
    const std::string want =
        R"({"op":"chat_report","v":1,"reason":"spam","note":"line\none","game":"Skyrend","game_version":"1.0",)"
        R"("platform":"linux","server":"srv","lobby":"L1","scope":"room","mids":["m1","m\"2"]})";
    EXPECT_EQ(want, buf);
    EXPECT_EQ(static_cast<int>(want.size()), n);

    // Defaults: reason "other", empty context; control characters as \u00XX.
    n = znet_chat_report_build(buf, sizeof buf, mids, 1, nullptr, "\x01", nullptr);
    EXPECT_NE(nullptr, std::strstr(buf, R"("reason":"other","note":"\u0001","game":"",)"));

    // Twenty ids: the first sixteen.
    std::string ids[20];
    const char* many[20];
    // ids owns the text that many points into, so it has to outlive the build call and its strings
    // must not change after this loop.
    for (int i = 0; i < 20; ++i) many[i] = (ids[i] = "id" + std::to_string(i)).c_str();
    ASSERT_GT(znet_chat_report_build(buf, sizeof buf, many, 20, "x", "", context), 0);
    EXPECT_NE(nullptr, std::strstr(buf, R"("id15"])"));
    EXPECT_EQ(nullptr, std::strstr(buf, "id16"));

    // A 600-byte note goes out as its first 500 bytes.
    const std::string note(600, 'n');
    ASSERT_GT(znet_chat_report_build(buf, sizeof buf, mids, 1, "x", note.c_str(), context), 0);
    // The quotes on both sides make the length exact; 501 letters would not match.
    EXPECT_NE(nullptr, std::strstr(buf, ("\"" + std::string(500, 'n') + "\"").c_str()));

    // Empty and null ids do not count, and a report left with no ids is not built.
    const char* empty[] = {"", nullptr};
    EXPECT_EQ(0, znet_chat_report_build(buf, sizeof buf, empty, 2, "x", "", context));
    // The keys up to platform alone pass 100 bytes, so neither capacity can hold the report, and
    // the result is 0 rather than the length of a shortened text.
    EXPECT_EQ(0, znet_chat_report_build(buf, 63, mids, 1, "x", "", context));
    EXPECT_EQ(0, znet_chat_report_build(buf, 100, mids, 1, "x", "", context)) << "does not fit";
}

}  // namespace
