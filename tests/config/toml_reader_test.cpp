// The one TOML reader: files refused with one line that names them, the
// library's multi-line reports made one line without the file's bytes, the
// parser's work budget at its exact boundary and on the shapes that made
// the parser take minutes, and the value types it gives.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/hostile_files.h"
#include "config/toml_reader.h"
#include "config_test_util.h"

namespace fs = std::filesystem;
using config_test::ScratchDir;
using config_test::write_file;
using TessaryV4::TomlLimits;
using TessaryV4::TomlReadError;

namespace {

// `count` lines "k00000=1" .. : 8 bytes and one key each.
std::string short_keys(int count) {
    std::string text;
    char line[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, "k%05d=1\n", i);
        text += line;
    }
    return text;
}

// `lines` lines of one array of `elements` one-character strings.
std::string string_arrays(int lines, int elements) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        text += "k" + std::to_string(i) + " = [";
        for (int e = 0; e < elements; ++e) text += "\"a\",";
        text += "]\n";
    }
    return text;
}

// Runs f, which must throw TomlReadError; its kind and what().
template <class F>
std::pair<TomlReadError::Kind, std::string> refusal(F&& f) {
    try {
        f();
    } catch (const TomlReadError& e) {
        return {e.kind(), e.what()};
    }
    ADD_FAILURE() << "not refused";
    return {TomlReadError::Kind::kSyntax, ""};
}

}  // namespace

// Every way a file is not parsed gives one line, "<file>: <reason>".
TEST(TomlReader, RefusalsAreOneLineNamingTheFile) {
    ScratchDir dir;
    using Kind = TomlReadError::Kind;
    struct Case {
        const char* name;
        std::string text;  // written to the file, unless `folder`
        TomlLimits limits;
        Kind kind;
        std::string reason;  // exact, or a part of it when `part`
        bool part = false;
        bool folder = false;
    };
    const std::vector<Case> cases = {
        {"missing", "", {}, Kind::kMissing, "no such file", false, false},
        {"a folder", "", {}, Kind::kUnreadable, "not a regular file (a folder)", false, true},
        {"over its size cap",
         std::string(101, '#'),
         {100, 100},
         Kind::kUnreadable,
         "101 bytes, over the 100-byte limit"},
        {"deep arrays",
         test_common::nested_array(200000),
         {1 << 20, 1 << 20},
         Kind::kOverLimit,
         "nesting deeper than 32 levels at line 1"},
        {"deep inline tables",
         test_common::nested_inline_tables(60000),
         {1 << 20, 1 << 20},
         Kind::kOverLimit,
         "nesting deeper than 32 levels at line 1"},
        {"a long line",
         "a = 1\n" + std::string(3000, '#') + "\n",
         {},
         Kind::kOverLimit,
         "line 2 is 3000 bytes long, over the 2048-byte limit (split long arrays over several lines)"},
        {"not UTF-8", "a = 1\nb = \"\xff\"\n", {}, Kind::kOverLimit, "invalid UTF-8 at line 2"},
        // The library's reports span lines and quote the file: one line,
        // with the line number and without the quoted bytes.
        {"syntax", "a = 1\nb = 2\nsecret-word c\n", {}, Kind::kSyntax, " at line 3", true},
        {"defined twice", "a = 1\na = 2\n", {}, Kind::kSyntax, " at line 2", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / (std::string(c.name) + ".toml");
        if (c.folder) {
            fs::create_directories(p);
        } else if (std::string(c.name) != "missing") {
            write_file(p, c.text);
        }
        const auto [kind, what] = refusal([&] { (void)TessaryV4::toml_read_file(p, c.limits); });
        EXPECT_EQ(kind, c.kind);
        const std::string prefix = p.string() + ": ";
        ASSERT_EQ(what.rfind(prefix, 0), 0u) << what;
        const std::string reason = what.substr(prefix.size());
        if (c.part) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_EQ(reason.find("secret-word"), std::string::npos) << reason;
            EXPECT_EQ(reason.find(" | "), std::string::npos) << reason;
        } else {
            EXPECT_EQ(reason, c.reason);
        }
        EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        // The ordered reader refuses alike.
        const auto [ordered_kind, ordered_what] =
            refusal([&] { (void)TessaryV4::toml_read_ordered_file(p, c.limits); });
        EXPECT_EQ(ordered_kind, kind);
        EXPECT_EQ(ordered_what, what);
    }
}

// The key and type errors of a parsed document, made one line the same way.
TEST(TomlReader, KeyAndTypeErrorsAreOneLine) {
    const toml::value v = TessaryV4::toml_parse_text("a = 1\n\nids = 3\n", "x.toml");
    const auto line_of = [](auto&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return TessaryV4::toml_error_line(e);
        }
        return std::string("no error");
    };
    const std::string wrong_type = line_of([&] { (void)toml::find<std::vector<std::string>>(v, "ids"); });
    const std::string missing = line_of([&] { (void)toml::find<std::string>(v, "name"); });
    for (const std::string& text : {wrong_type, missing}) {
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        EXPECT_EQ(text.find("[error]"), std::string::npos) << text;
        EXPECT_EQ(text.find(" | "), std::string::npos) << text;
    }
    EXPECT_NE(wrong_type.find(" at line 3"), std::string::npos) << wrong_type;
    EXPECT_NE(missing.find("\"name\""), std::string::npos) << missing;
    // Anything else keeps its text, lines joined.
    EXPECT_EQ(TessaryV4::toml_error_line(std::runtime_error("first\n  second\n")), "first second");
}

// The parser's work is estimated before it runs: 170 for each byte of a line
// and its line feed, 10000 and the line's length for each key. A line
// "k00000=1" is then 1530 + 10008 = 11538, and 34668 of them (399,999,384)
// are within the budget of 400,000,000 while 34669 are not.
TEST(TomlReader, WorkBudgetIsAnExactBoundary) {
    std::string reason;
    EXPECT_TRUE(TessaryV4::config_text_within_limits(short_keys(34668), reason)) << reason;
    EXPECT_FALSE(TessaryV4::config_text_within_limits(short_keys(34669), reason));
    EXPECT_EQ(reason,
              "too many keys and values for the parser to read in time, past its limit at line 34669");
    // Parsed, the file at the boundary holds every key.
    const toml::value v = TessaryV4::toml_parse_text(short_keys(34668), "keys.toml", {1 << 20});
    EXPECT_EQ(v.as_table().size(), 34668u);
    // A reader may give a budget of its own.
    EXPECT_FALSE(TessaryV4::config_text_within_limits(short_keys(10), reason, 2048, 10 * 11538 - 1));
    EXPECT_EQ(reason, "too many keys and values for the parser to read in time, past its limit at line 10");
    // "k={a=1}": 8 x 170 for its bytes, 10007 for its key, 2507 for the
    // inline table and twice that for the key inside it, 18888 in all.
    EXPECT_TRUE(TessaryV4::config_text_within_limits("k={a=1}\n", reason, 2048, 18888)) << reason;
    EXPECT_FALSE(TessaryV4::config_text_within_limits("k={a=1}\n", reason, 2048, 18887));
}

// Each part of a dotted key or table name costs what a key does: the parser
// walks and makes a table for every part. A settings file of 31-part keys
// at the 128 KiB cap (1889 lines) took 0.63 s to parse and passed as 1889
// keys; it is over the budget well before its end.
TEST(TomlReader, EveryPartOfADottedNameIsCharged) {
    struct Case {
        const char* text;
        std::uint64_t work;  // 170 a byte and the line feed, then the keys and values
    };
    const Case cases[] = {
        {"a.b.c=1\n", 8 * 170 + 3 * (10000 + 7)},
        {"[a.b]\n", 6 * 170 + 2 * (10000 + 5)},
        {"[[a.b.c]]\n", 10 * 170 + 3 * (10000 + 9)},
        // k, the inline table, and its key a.b as two keys of an inline table
        {"k={a.b=1}\n", 10 * 170 + (10000 + 9) + (2500 + 9) + 4 * (2500 + 9)},
        // a dot inside a quoted part is no part of its own
        {"\"a.b\".c=1\n", 10 * 170 + 2 * (10000 + 9)},
    };
    std::string reason;
    for (const Case& c : cases) {
        EXPECT_TRUE(TessaryV4::config_text_within_limits(c.text, reason, 2048, c.work)) << c.text << reason;
        EXPECT_FALSE(TessaryV4::config_text_within_limits(c.text, reason, 2048, c.work - 1)) << c.text;
    }
    std::string dotted;
    for (int key = 0;; ++key) {
        std::string line = "a" + std::to_string(key);
        for (int p = 1; p < 31; ++p) line += ".b";
        line += " = 1\n";
        if (dotted.size() + line.size() > TessaryV4::kConfigMaxBytes) break;
        dotted += line;
    }
    EXPECT_FALSE(TessaryV4::config_text_within_limits(dotted, reason));
    EXPECT_NE(reason.find("too many keys and values"), std::string::npos) << reason;
}

// The parser copies a value's whole line for every value it reads, so many
// values on long lines took it minutes: 32 lines of 64 KB string arrays
// (2.1 MB) took 73 s. Each such line alone is over the budget; long texts,
// one to a line, stay cheap.
TEST(TomlReader, ManyValuesOnLongLinesAreRefusedBeforeParsing) {
    const TomlLimits state_like{8u << 20, 65536};
    const auto [kind, what] = refusal([&] {
        (void)TessaryV4::toml_parse_ordered_text(string_arrays(32, 16380), "state.toml", state_like);
    });
    EXPECT_EQ(kind, TomlReadError::Kind::kOverLimit);
    EXPECT_EQ(
        what,
        "state.toml: too many keys and values for the parser to read in time, past its limit at line 1");

    // 1.9 MB of 64000-byte texts: about 11 million a line, 30 lines.
    std::string texts;
    for (int i = 0; i < 30; ++i)
        texts += "k" + std::to_string(i) + " = \"" + std::string(64000, 'x') + "\"\n";
    const TessaryV4::TomlOrderedValue v = TessaryV4::toml_parse_ordered_text(texts, "state.toml", state_like);
    EXPECT_EQ(v.as_table().size(), 30u);
}
