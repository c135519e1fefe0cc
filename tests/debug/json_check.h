// A small JSON syntax check for the debug tests' reports and dumps.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "debug_test_util.h"

namespace debug_test {

// A small JSON syntax check: one value, strings with escapes, numbers
// (with fractions), literals, nested objects and arrays, nothing after the value.
struct JsonCheck {
    // Held by reference, so the text must outlive the check.
    const std::string &t;
    // Next character to read, shared by the methods; a successful parse leaves it just past what
    // was accepted.
    size_t i = 0;
    void ws() {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\n' || t[i] == '\r' || t[i] == '\t')) ++i;
    }
    // May be called at the end of the text: indexing a string at its size gives a null character,
    // which is no quote.
    bool str() {
        if (t[i] != '"') return false;
        for (++i; i < t.size(); ++i) {
            if (static_cast<unsigned char>(t[i]) < 32) return false;
            if (t[i] == '\\') {
                // Steps over the escaped character, so an escaped quote does not end the string.
                // Which escape it is goes unchecked.
                ++i;
                continue;
            }
            if (t[i] == '"') {
                ++i;
                return true;
            }
        }
        return false;
    }
    // Calls itself for each element, so nesting goes as deep as the stack allows.
    bool value() {
        ws();
        if (i >= t.size()) return false;
        if (t[i] == '{' || t[i] == '[') {
            const char close = t[i] == '{' ? '}' : ']';
            const bool obj = t[i] == '{';
            ++i;
            ws();
            if (i < t.size() && t[i] == close) return ++i, true;
            for (;;) {
                if (obj) {
                    ws();
                    if (!str()) return false;
                    ws();
                    if (t[i++] != ':') return false;
                }
                if (!value()) return false;
                ws();
                // A comma demands another element: in [1,] the next value() meets the bracket,
                // gathers an empty token and fails.
                if (i < t.size() && t[i] == ',') {
                    ++i;
                    continue;
                }
                return i < t.size() && t[i++] == close;
            }
        }
        if (t[i] == '"') return str();
        const size_t start = i;
        while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '-' || t[i] == '.'))
            ++i;
        const std::string tok = t.substr(start, i - start);
        // Anything else must look like a number; 1e5 is gathered whole and refused for its e.
        if (tok == "true" || tok == "false" || tok == "null") return true;
        return !tok.empty() && (std::isdigit(static_cast<unsigned char>(tok[0])) || tok[0] == '-') &&
               tok.find_first_not_of("-0123456789.") == std::string::npos;
    }
    bool document() {
        if (!value()) return false;
        ws();
        // Text left after the value, as in {} {}, fails here.
        return i == t.size();
    }
};

inline bool well_formed(const std::string &text) { return JsonCheck{text}.document(); }

// A request expected to answer one JSON line: the line, without its end.
inline std::string ask_one_json_line(int port, const std::string &line) {
    std::string text = ask_polling(port, line);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    // Without a newline, find gives npos and the whole text is kept.
    std::string body = text.substr(0, text.find('\n'));
    EXPECT_TRUE(well_formed(body)) << body.substr(0, 400);
    return body;
}

}  // namespace debug_test
