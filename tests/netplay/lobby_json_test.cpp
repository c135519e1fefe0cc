// Lobby JSON: parsing whole texts, top-level field readers and escaping.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "netplay/lobby_json.h"

namespace {

TEST(LobbyJson, StringsAreReadAtTheTopLevelOnlyAndUnescaped) {
    char out[64] = "keep";
    // The nested key comes first in the text; the top-level one is read.
    const LobbyJson nested = lobby_json_parse(R"({"room":{"name":"inner"},"name":"outer"})");
    EXPECT_NE(nullptr, json_get_str(nested, "name", out, sizeof out));
    EXPECT_STREQ("outer", out);
    // A key only inside a sub-object or a string value is not there.
    EXPECT_EQ(nullptr, json_get_str(lobby_json_parse(R"({"room":{"id":"inner"},"t":"\"id\":\"x\""})"), "id",
                                    out, sizeof out));
    EXPECT_STREQ("", out);

    json_get_str(lobby_json_parse(R"({"t":"a\"b\\c\nd\u0041\ud83d\ude00"})"), "t", out, sizeof out);
    EXPECT_STREQ("a\"b\\c\ndA\xF0\x9F\x98\x80", out);

    // Too long: cut, not refused, and never inside a UTF-8 sequence.
    char small[6];
    EXPECT_NE(nullptr, json_get_str(lobby_json_parse(R"({"t":"abcdefghij"})"), "t", small, sizeof small));
    EXPECT_STREQ("abcde", small);
    EXPECT_NE(nullptr, json_get_str(lobby_json_parse(R"({"t":"abcd\u00e9f"})"), "t", small, sizeof small));
    EXPECT_STREQ("abcd", small);

    // A non-string leaves out alone.
    std::snprintf(out, sizeof out, "keep");
    EXPECT_EQ(nullptr, json_get_str(lobby_json_parse(R"({"n":12})"), "n", out, sizeof out));
    EXPECT_STREQ("keep", out);
}

TEST(LobbyJson, NumbersAndBooleansFallBackOnlyAsTheRulesSay) {
    struct Case {
        const char* json;
        int as_int;   // json_get_int(json, "v", -7)
        int as_bool;  // json_get_bool(json, "v", 9)
    } cases[] = {
        {R"({"v":12})", 12, 9},  {R"({"v":"12"})", 0, 9},        {R"({"v": -3})", -3, 9},
        {R"({"v":true})", 0, 1}, {R"({"v": false})", 0, 0},      {R"({"v":1})", 1, 9},
        {R"({"w":5})", -7, 9},   {R"({"v" 5})", -7, 9},          {R"({"o":{"v":5}})", -7, 9},
        {R"({"v":1.5})", -7, 9}, {R"({"v":4294967296})", -7, 9}, {R"({"v":-2147483648})", -2147483647 - 1, 9},
    };
    for (const Case& c : cases) {
        const LobbyJson doc = lobby_json_parse(c.json);
        EXPECT_EQ(c.as_int, json_get_int(doc, "v", -7)) << c.json;
        EXPECT_EQ(c.as_bool, json_get_bool(doc, "v", 9)) << c.json;
    }
}

TEST(LobbyJson, ModStringsAreStrict) {
    char out[8];
    struct Case {
        const char* json;
        int ok;
        const char* value;
    } cases[] = {
        {R"({"id":"a\/b\"c"})", 1, "a/b\"c"}, {R"({"id":"a\tb"})", 1, "a\tb"},
        {R"({"other":"x"})", 1, ""},                                    // missing key: empty success
        {R"({"id":"abcdefghij"})", 0, ""},                              // longer than cap - 1
        {R"({"id":"a\u0001"})", 0, ""},                                 // a control character
        {R"({"id":"a\u0000b"})", 0, ""},      {R"({"id":12})", 0, ""},  // not a string
    };
    for (const Case& c : cases) {
        std::snprintf(out, sizeof out, "junk");
        EXPECT_EQ(c.ok, json_get_mod_str(lobby_json_parse(c.json), "id", out, sizeof out)) << c.json;
        EXPECT_STREQ(c.value, out) << c.json;
    }
}

TEST(LobbyJson, TextsThatAreNotOneBoundedValueAreRefused) {
    const auto depth = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    struct Case {
        std::string text;
        const char* why;  // null: parsed
    } cases[] = {
        {R"({"op":"chat")", "not well-formed JSON"},
        {R"({"op":"chat"} trailing)", "not well-formed JSON"},
        {"{\"t\":\"a\tb\"}", "not well-formed JSON"},  // a raw control character in a string
        {"{\"t\":\"\xC3\"}", "not well-formed JSON"},  // cut UTF-8
        {depth(kLobbyJsonMaxDepth), nullptr},
        {depth(kLobbyJsonMaxDepth + 1), "nested too deeply"},
        {R"({"a":{"b":)" + depth(kLobbyJsonMaxDepth - 1) + "}}", "nested too deeply"},
        {"", "not well-formed JSON"},
    };
    for (const Case& c : cases) {
        const char* why = "unset";
        const LobbyJson doc = lobby_json_parse(c.text.c_str(), &why);
        EXPECT_EQ(c.why != nullptr, doc.is_discarded()) << c.text;
        if (c.why)
            EXPECT_STREQ(c.why, why) << c.text;
        else
            EXPECT_EQ(nullptr, why) << c.text;
    }
    EXPECT_TRUE(lobby_json_parse(nullptr).is_discarded());
}

TEST(LobbyJson, EscapingForInsertionBetweenQuotes) {
    char out[64];
    json_escape("a\tb\"c\\d\ne\a\x01", out, sizeof out);
    EXPECT_STREQ("a\\tb\\\"c\\\\d\\ne", out);
    json_escape("h\xC3\xA9llo", out, sizeof out);
    EXPECT_STREQ("h\xC3\xA9llo", out);
    // cap 8 leaves room for 6 characters; a pair that would reach that limit stops the copy.
    json_escape("abcdefghij", out, 8);
    EXPECT_STREQ("abcdef", out);
    json_escape("abc\"def", out, 8);
    EXPECT_STREQ("abc\\\"d", out);
    json_escape("abcd\"ef", out, 8);
    EXPECT_STREQ("abcd", out);
}

}  // namespace
