// Lobby JSON key-search readers and escaping.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "netplay/lobby_json.h"

namespace {

TEST(LobbyJson, StringsAreFoundAtTheirFirstOccurrenceAndUnescaped) {
    char out[64] = "keep";
    // The nested key comes first in the text, so it wins.
    EXPECT_NE(nullptr, json_get_str(R"({"room":{"name":"inner"},"name":"outer"})", "name", out, sizeof out));
    EXPECT_STREQ("inner", out);

    json_get_str(R"({"t":"a\"b\\c\nd\u0041"})", "t", out, sizeof out);
    EXPECT_STREQ("a\"b\\c\ndA", out);

    // Too long: cut, not refused.
    char small[6];
    EXPECT_NE(nullptr, json_get_str(R"({"t":"abcdefghij"})", "t", small, sizeof small));
    EXPECT_STREQ("abcde", small);

    // Missing key empties; missing ':' or a non-string leaves out alone.
    std::snprintf(out, sizeof out, "keep");
    EXPECT_EQ(nullptr, json_get_str(R"({"n":12})", "n", out, sizeof out));
    EXPECT_STREQ("keep", out);
    EXPECT_EQ(nullptr, json_get_str(R"({"x":1})", "missing", out, sizeof out));
    EXPECT_STREQ("", out);
}

TEST(LobbyJson, NumbersAndBooleansFallBackOnlyAsTheRulesSay) {
    struct Case {
        const char* json;
        int as_int;   // json_get_int(json, "v", -7)
        int as_bool;  // json_get_bool(json, "v", 9)
    } cases[] = {
        {R"({"v":12})", 12, 9},    {R"({"v":"12"})", 0, 9}, {R"({"v": -3})", -3, 9}, {R"({"v":true})", 0, 1},
        {R"({"v": false})", 0, 0}, {R"({"v":1})", 1, 9},    {R"({"w":5})", -7, 9},   {R"({"v" 5})", -7, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.as_int, json_get_int(c.json, "v", -7)) << c.json;
        EXPECT_EQ(c.as_bool, json_get_bool(c.json, "v", 9)) << c.json;
    }
}

TEST(LobbyJson, ModStringsAreStrict) {
    char out[8];
    struct Case {
        const char* json;
        int ok;
        const char* value;
    } cases[] = {
        {R"({"id":"a\/b\"c"})", 1, "a/b\"c"},
        {R"({"other":"x"})", 1, ""},        // missing key: empty success
        {R"({"id":"abcdefghij"})", 0, ""},  // longer than cap - 1
        {R"({"id":"a\u0041"})", 0, ""},     // escape not allowed
        {"{\"id\":\"a\tb\"}", 0, ""},       // raw control character
        {R"({"id":12})", 0, ""},            // not a string
        {R"({"id":"open)", 0, ""},          // no closing quote
    };
    for (const Case& c : cases) {
        std::snprintf(out, sizeof out, "junk");
        EXPECT_EQ(c.ok, json_get_mod_str(c.json, "id", out, sizeof out)) << c.json;
        EXPECT_STREQ(c.value, out) << c.json;
    }
}

TEST(LobbyJson, ObjectsBalanceOutsideStringsWithinTheirLimit) {
    char out[kJsonObjectCap];
    ASSERT_EQ(1, json_extract_object(R"({"caps":{"a":"x}y","b":{"c":2}},"z":1})", "caps", out));
    EXPECT_STREQ(R"({"a":"x}y","b":{"c":2}})", out);

    EXPECT_EQ(0, json_extract_object(R"({"caps":{"a":1)", "caps", out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(0, json_extract_object(R"({"caps":[1]})", "caps", out));

    // 511 characters fit, 512 do not.
    const auto object_of = [](size_t total) {
        return R"({"o":{"s":")" + std::string(total - 8, 'x') + "\"}}";
    };
    EXPECT_EQ(1, json_extract_object(object_of(511).c_str(), "o", out));
    EXPECT_EQ(511u, std::string(out).size());
    EXPECT_EQ(0, json_extract_object(object_of(512).c_str(), "o", out));

    char* big = handoff_object(object_of(4000).c_str(), "o");
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(4000u, std::string(big).size());
    std::free(big);
    EXPECT_EQ(nullptr, handoff_object(R"({"o":{"s":"x")", "o"));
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
