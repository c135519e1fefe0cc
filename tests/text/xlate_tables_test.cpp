// Translation tables: the Shift-JIS encoder, hex decoding, what each table
// kind accepts and skips, language choice and fallback, and the digest
// that changes with the language and the tables.

#include <cstdlib>

#include "base/fnv1a.h"
#include "xlate_test_util.h"

namespace {

using namespace xlate_test;
using Bytes = std::vector<uint8_t>;

// Starts from an empty vector, so the result is exactly what the encoder appended for this text.
Bytes transcode(const std::string &utf8) {
    Bytes out;
    xd::sj_transcode(utf8, out);
    return out;
}

TEST(XlateEncoding, TextBecomesFullWidthShiftJis) {
    // The byte order is remembered after its first use, so unsetting the variable is not enough:
    // the remembered choice must be dropped as well, or an earlier test could decide the result.
    unsetenv("PSX_XLATE_LE");
    xd::reset_env_choices_for_test();
    // Characters without a kept form become the full-width space 8140. The three-byte hiragana
    // gives one space, but the four-byte emoji gives one for each of its bytes, 8 bytes in all. A
    // cut-off sequence gives one space and must not read past the end.
    struct Case {
        const char *utf8;
        Bytes sj;
    } cases[] = {
        {"A1 b!", {0x82, 0x60, 0x82, 0x50, 0x81, 0x40, 0x82, 0x82, 0x81, 0x49}},
        {"\xEF\xBC\xA1", {0x82, 0x60}},  // full-width A
        {"\xE3\x81\x82", {0x81, 0x40}},  // hiragana a: not carried over
        {"\n", {0x0A}},                  // control codes pass through
        {"z9?_", {0x82, 0x9A, 0x82, 0x58, 0x81, 0x48, 0x81, 0x51}},
        {"\\~`", {0x81, 0x40, 0x81, 0x40, 0x81, 0x40}},  // no full-width form kept
        {"\xF0\x9F\x98\x80", Bytes(8, 0)},               // four-byte: four spaces (filled below)
        {"\xC3", {0x81, 0x40}},                          // a lead byte at the end
    };
    for (Case &c : cases) {
        // Eight zero bytes mark the emoji row, whose expected value is written here as four times
        // 81 40.
        if (c.sj.size() == 8 && c.sj[0] == 0)
            for (size_t i = 0; i < 8; i += 2) c.sj[i] = 0x81, c.sj[i + 1] = 0x40;
        EXPECT_EQ(transcode(c.utf8), c.sj) << c.utf8;
    }
}

TEST(XlateEncoding, LittleEndianOrderIsChosenOnceFromTheEnvironment) {
    setenv("PSX_XLATE_LE", "1", 1);
    xd::reset_env_choices_for_test();
    // Only the two bytes inside each character are swapped; the characters keep their order. A is
    // 82 60 normally and 60 82 here.
    EXPECT_EQ(transcode("A1 b!"), (Bytes{0x60, 0x82, 0x50, 0x82, 0x40, 0x81, 0x82, 0x82, 0x49, 0x81}));
    unsetenv("PSX_XLATE_LE");
    EXPECT_EQ(transcode("A"), (Bytes{0x60, 0x82})) << "read once and kept";
    // Besides checking that the variable is read afresh, this leaves the default order in place
    // for the tests that follow.
    xd::reset_env_choices_for_test();
    EXPECT_EQ(transcode("A"), (Bytes{0x82, 0x60}));
}

TEST(XlateEncoding, HexDecoding) {
    EXPECT_EQ(xd::hex_to_bytes("82a082A2"), (Bytes{0x82, 0xA0, 0x82, 0xA2}));
    // One bad pair empties the whole result instead of returning the bytes before it. A caller can
    // therefore treat an empty result as invalid hex, and a table element with such a source is
    // skipped.
    EXPECT_EQ(xd::hex_to_bytes("82a0 82a2"), Bytes{}) << "a space inside a pair";
    EXPECT_EQ(xd::hex_to_bytes("82g0"), Bytes{});
    EXPECT_EQ(xd::hex_to_bytes("82a0f"), (Bytes{0x82, 0xA0})) << "a lone last digit is ignored";
    // Halfwords are read low byte first: 34 12 gives 0x1234 and ff 7f gives 0x7FFF.
    EXPECT_EQ(xd::hex_to_halfwords("3412ff7f"), (std::vector<uint16_t>{0x1234, 0x7FFF}));
    // Three bytes make one and a half halfwords. The result is empty, not the one complete value.
    EXPECT_EQ(xd::hex_to_halfwords("341256"), std::vector<uint16_t>{}) << "odd byte count";
}

// One table with good and bad elements of every kind.
const char *kMixedTable = R"(
[[entry]]
src_hex = "82a082a2"
en = "AB"
[[entry]]
src_hex = "82a4 82a6"
en = "bad hex"
[[entry]]
src_hex = "82a882aa"
fr = "FR text"
en = "EN text"
ram_addr = 0x80020000
[[entry]]
src_hex = "82ac82ae"
de = "only German"
[[entry]]
src_hex = "82b082b2"
fr = 12
en = "never used: fr is present"
[[entry]]
src_hex = "82b482b6"
en = "none term"
term = "none"
[[entry]]
src_hex = "82b882ba"
en = "ffff term"
term = "FFFF"

[[glyph_label]]
addr = 0x80030000
src_hex = "82a082a2"
en = "label"
[[glyph_label]]
addr = 0x80030010
src_hex = "82a082a2"
width = 3
en = "narrower than its source"
[[glyph_label]]
src_hex = "82a082a2"
en = "no address"

[[vram_patch]]
src_hex = "0100020003000400"
x = 1000
y = 0
w = 24
h = 1
en_hex = "0500060007000800"
[[vram_patch]]
src_hex = "0100"
x = 1000
y = 0
w = 25
h = 1
en_hex = "0200"
[[vram_patch]]
src_hex = "01000200"
x = 0
y = 0
w = 2
h = 1
en_hex = "0300"

[[msg_sep]]
addr = 0x80040000
[[msg_sep]]
addr = 0
)";

// Four hex digits for each pixel, low byte first, as hex_to_halfwords expects them. 4096 pixels
// make 16384 digits.
std::string pixels(int n, uint16_t v) {
    std::string s;
    char h[5];
    for (int i = 0; i < n; ++i) {
        std::snprintf(h, sizeof h, "%02x%02x", v & 0xFF, v >> 8);
        s += h;
    }
    return s;
}

class XlateTables : public XlateTest {};

// Of the seven entries, the one with a space in its hex and the one with only German text drop
// out, which leaves 5. One glyph label is narrower than its source and one lacks an address. The
// patch with w = 25 ends at 1025, past the 1024-pixel VRAM width, while w = 24 ends exactly at
// 1024.
TEST_F(XlateTables, EachKindKeepsItsValidElementsAndTheLogLineCountsThem) {
    std::string table = kMixedTable;
    // The 24-pixel-wide patch needs 24 pixels in both lists.
    const std::string four = "0100020003000400", four_repl = "0500060007000800";
    // The shared table holds only four pixels in each list of the first patch, too few for its 24
    // by 1 size. Both lists are extended here, so the patch is valid in this test only.
    table.replace(table.find(four), four.size(), pixels(24, 1));
    table.replace(table.find(four_repl), four_repl.size(), pixels(24, 5));
    write_table("a.toml", table);
    const std::string log = init("en");
    EXPECT_NE(log.find("[xlate] loaded 5 entries + 1 glyph-labels + 1 vram-patches + 1 msg-inplace from 1 "
                       "file(s) in " +
                       tables().string() + " (lang=en apply=on)"),
              std::string::npos)
        << log;
    // Separators do not appear in the log line, so they are counted here. The one with address 0
    // was skipped.
    EXPECT_EQ(xd::g_msg_seps.size(), 1u);
    EXPECT_EQ(xd::g_glyph_labels[0].width, 4u) << "width defaults to the source's length";
    EXPECT_EQ(xd::g_vram_patches[0].x, 1000);
    // The table is keyed by the 64-bit FNV-1a hash of the source bytes without a terminator.
    // Lookups in the tests must hash exactly the same bytes.
    const auto key = [](Bytes b) { return fnv1a64(b.data(), b.size()); };
    ASSERT_TRUE(xd::g_table.count(key({0x82, 0xA0, 0x82, 0xA2})));
    EXPECT_EQ(xd::g_table.at(key({0x82, 0xA0, 0x82, 0xA2})).term, xd::kTermNul);
    EXPECT_EQ(xd::g_table.at(key({0x82, 0xB4, 0x82, 0xB6})).term, xd::kTermNone);
    // The table spells this one in capitals; other tests use "ffff" for the same terminator.
    EXPECT_EQ(xd::g_table.at(key({0x82, 0xB8, 0x82, 0xBA})).term, xd::kTermFfff);
    EXPECT_EQ(xd::g_table.at(key({0x82, 0xA8, 0x82, 0xAA})).text, "EN text");
    // In English the fr value is not looked at, so its wrong type does no harm and the en text is
    // used.
    EXPECT_EQ(xd::g_table.at(key({0x82, 0xB0, 0x82, 0xB2})).text, "never used: fr is present");
    EXPECT_FALSE(xd::g_table.count(key({0x82, 0xAC, 0x82, 0xAE}))) << "no en text";
    EXPECT_EQ(xd::g_msg_inplace[0].ram_addr, 0x80020000u);
}

TEST_F(XlateTables, LanguageKeyWinsAndAbsentOnesFallBackToEnglish) {
    write_table("a.toml", kMixedTable);
    init("fr");
    const auto text = [](Bytes b) {
        const auto it = xd::g_table.find(fnv1a64(b.data(), b.size()));
        return it == xd::g_table.end() ? std::string("<none>") : it->second.text;
    };
    EXPECT_EQ(text({0x82, 0xA8, 0x82, 0xAA}), "FR text");
    EXPECT_EQ(text({0x82, 0xA0, 0x82, 0xA2}), "AB") << "only en: en is used";
    // Fallback depends on the key being absent, not on its value being usable. A wrongly typed fr
    // gives an empty text, and the entry is dropped instead of showing English.
    EXPECT_EQ(text({0x82, 0xB0, 0x82, 0xB2}), "<none>") << "fr present but not a string: empty, skipped";
    EXPECT_EQ(text({0x82, 0xAC, 0x82, 0xAE}), "<none>");

    // A language no table names uses the English texts throughout.
    text_xlate_set_language("pt");
    EXPECT_EQ(text({0x82, 0xA8, 0x82, 0xAA}), "EN text");
    EXPECT_TRUE(xd::g_apply_armed.load());
}

TEST_F(XlateTables, InactiveLanguagesLoadEntriesOnlyAndReplaceNothing) {
    write_table("a.toml", kMixedTable);
    for (const char *lang : {"jp", "off"}) {
        const std::string log = init(lang);
        EXPECT_NE(log.find("(lang=" + std::string(lang) + " apply=off)"), std::string::npos) << log;
        // The entries are still loaded although nothing is applied. Only the kinds that write to
        // fixed places, and the apply flag itself, are left out.
        EXPECT_FALSE(xd::g_table.empty());
        EXPECT_TRUE(xd::g_glyph_labels.empty());
        EXPECT_TRUE(xd::g_vram_patches.empty());
        EXPECT_TRUE(xd::g_msg_seps.empty());
        EXPECT_FALSE(xd::g_apply_armed.load());
    }
}

// Only a, b and f count as loaded files. The log says 2 entries because a and b each have one, but
// both use the same source, so the table ends up with a single element holding the text of b.
TEST_F(XlateTables, LaterFilesReplaceAndBrokenFilesAreSkipped) {
    write_table("a.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"first\"\n");
    write_table("b.toml", "[[entry]]\nsrc_hex = \"82a082a2\"\nen = \"second\"\n");
    write_table("c.toml", "[[entry]\nthis is not toml");
    write_table("d.txt", "[[entry]]\nsrc_hex = \"82a482a6\"\nen = \"not a table file\"\n");
    // A folder whose name ends in .toml must not be opened as a table.
    std::filesystem::create_directories(tables() / "sub.toml");
    // C3 announces a two-byte UTF-8 sequence, but 28 is not a continuation byte. The whole file is
    // skipped, even though its TOML structure is fine.
    write_table("e.toml", "[[entry]]\nsrc_hex = \"82a482a6\"\nen = \"bad \xC3\x28 UTF-8\"\n");
    // A 64 x 64 patch has its 16 KiB of hex on one line.
    write_table("f.toml", "[[vram_patch]]\nx = 0\ny = 0\nw = 64\nh = 64\nsrc_hex = \"" + pixels(4096, 1) +
                              "\"\nen_hex = \"" + pixels(4096, 2) + "\"\n");
    const std::string log = init("en");
    EXPECT_NE(log.find("loaded 2 entries + 0 glyph-labels + 1 vram-patches + 0 msg-inplace from 3 file(s)"),
              std::string::npos)
        << log;
    ASSERT_EQ(xd::g_table.size(), 1u);
    EXPECT_EQ(xd::g_table.begin()->second.text, "second");
}

TEST_F(XlateTables, MissingFolderLoadsNothingQuietlyAndEnvironmentPicksTheLanguage) {
    std::filesystem::remove_all(tables());
    // A missing folder is a normal state: no log line at all, and replacement stays off even for
    // "en".
    EXPECT_EQ(init("en"), "");
    EXPECT_FALSE(xd::g_apply_armed.load());

    write_table("a.toml", kMixedTable);
    setenv("PSX_LANG", "fr", 1);
    init("en");
    EXPECT_EQ(xd::g_lang, "fr") << "PSX_LANG beats the configured language";
    text_xlate_set_language("de");
    // The variable is consulted again on a language change, so it overrides "de" too and not just
    // the first choice.
    EXPECT_EQ(xd::g_lang, "fr") << "and a later change";
    unsetenv("PSX_LANG");
    setenv("PSX_XLATE_CAPTURE", "1", 1);
    // PSX_LANG is already unset here, so "fr" can only come from the state kept since the previous
    // load.
    init(nullptr);
    EXPECT_EQ(xd::g_lang, "fr") << "no language given: the current one stays";
    EXPECT_TRUE(xd::g_capture_on.load());
    unsetenv("PSX_XLATE_CAPTURE");
}

TEST_F(XlateTables, DigestFollowsLanguageAndTables) {
    write_table("a.toml", kMixedTable);
    init("en");
    const uint64_t en = text_xlate_content_digest();
    // Loading a second time must not feed the old digest or duplicate elements into the new one.
    init("en");
    EXPECT_EQ(text_xlate_content_digest(), en) << "the same tables give the same digest";
    text_xlate_set_language("fr");
    const uint64_t fr = text_xlate_content_digest();
    EXPECT_NE(fr, en);
    write_table("b.toml", "[[msg_sep]]\naddr = 0x80040010\n");
    // Going back to "en" reads the folder again and picks up b.toml. The language is then the same
    // as for the first digest, so the added separator is the only difference left.
    text_xlate_set_language("en");
    EXPECT_NE(text_xlate_content_digest(), en) << "one more separator";
}

}  // namespace
