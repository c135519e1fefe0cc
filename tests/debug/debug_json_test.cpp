// Request field readers and the string escaper: the raw-line search rules
// every debug command relies on.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug/debug_json.h"

namespace {

TEST(DebugJson, IntegerFieldForms) {
    struct Case {
        const char *line;
        int expect;
    } cases[] = {
        {R"({"cmd":"pause","id":"12"})", 12},             // quoted number
        {R"({"cmd":"x","id":010})", 8},                   // octal
        {R"({"cmd":"x","id":0x10})", 16},                 // hexadecimal
        {R"({"cmd":"x","id":+5})", 0},                    // plus sign: default
        {R"({"cmd":"x","id":true})", 0},                  // not a number
        {R"({"cmd":"x","note":"id","id":7})", 0},         // first quoted occurrence wins
        {R"({"cmd":"x"})", 0},                            // absent
        {R"({"cmd":"x","id" : : -3})", -3},               // blanks and colons skipped
        {R"({"cmd":"x","id":99999999999})", 2147483647},  // saturates
        {R"({"cmd":"x","id":-99999999999})", -2147483647 - 1},
    };
    for (const Case &c : cases) EXPECT_EQ(json_get_int(c.line, "id", 0), c.expect) << c.line;
    EXPECT_EQ(json_get_int(R"({"id":	4})", "id", -1), -1) << "tabs are not skipped";
}

TEST(DebugJson, StringFieldForms) {
    struct Case {
        const char *line;
        size_t size;
        const char *expect;  // null: absent
    } cases[] = {
        {R"({"path":"a.png"})", 64, "a.png"},
        {R"({"addr":4096})", 32, "0x1000"},  // bare decimal becomes hex text
        {R"({"addr":"4096"})", 32, "4096"},  // quoted stays
        {R"({"v":true})", 32, "true"},
        {R"({"v":-5})", 32, "-5"},
        {R"({"v":0x10})", 32, "0x10"},
        {R"({"v":,"w":1})", 32, ""},         // empty bare value
        {R"({"v":"abcdefgh"})", 5, "abcd"},  // cut to the buffer
        {R"({"v":"a\"b"})", 32, "a\\"},      // escaped quote ends the value
        {R"({"v":99999999999999999999999})", 32, "0xFFFFFFFFFFFFFFFF"},
        {R"({"w":1})", 32, nullptr},
    };
    for (const Case &c : cases) {
        char out[64];
        std::strcpy(out, "untouched");
        const char *r = json_get_str(c.line,
                                     c.line[2] == 'p'   ? "path"
                                     : c.line[2] == 'a' ? "addr"
                                                        : "v",
                                     out, c.size);
        if (!c.expect) {
            EXPECT_EQ(r, nullptr) << c.line;
            EXPECT_STREQ(out, "untouched");
        } else {
            ASSERT_NE(r, nullptr) << c.line;
            EXPECT_STREQ(out, c.expect) << c.line;
        }
    }
}

TEST(DebugJson, EscapeNeverCutsAnEscape) {
    char out[64];
    json_escape_string(out, sizeof out, "q\"b\\\x01\x7F\xC3\xA9");
    EXPECT_STREQ(out, "q\\\"b\\\\\\u0001\x7F\xC3\xA9");
    json_escape_string(out, sizeof out, nullptr);
    EXPECT_STREQ(out, "");
    // "ab" then a control character needing 6 bytes: room for 3 more only.
    json_escape_string(out, 6, "abc\x02");
    EXPECT_STREQ(out, "abc");
    json_escape_string(out, 1, "abc");
    EXPECT_STREQ(out, "");
}

}  // namespace
