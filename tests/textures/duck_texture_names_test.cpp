// DuckStation-layout names and hashes: the name grammar, the writer and its
// round trip, the key rules, the XXH3-64 word and rectangle hashes against
// xxhsum, and the VRAM rectangle of a draw.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_internal.h"
#include "textures/duck_texture_pack.h"

namespace {

using duck_fixture::p4_name;

// The name with its offset x written with enough leading zeros to make it
// exactly `length` bytes long.
std::string padded_name(size_t length) {
    // The fixed parts take 54 and 20 bytes, so a length of 192 asks for 118 zeros and 193 for 119.
    // Any length below 74 would wrap the unsigned subtraction, and 74 itself would leave the field
    // without a digit.
    const std::string head = "texupload-P4-0123456789abcdef-00000000000000AA-64x256-";
    const std::string tail = "-0-256x256-P0-15.png";
    return head + std::string(length - head.size() - tail.size(), '0') + tail;
}

// Runs each row through duck_texture_parse_name and checks the output key as well as the verdict,
// so a parser that stores some fields before it refuses the rest fails here.
TEST(DuckTextureNames, GrammarTable) {
    struct Case {
        std::string name;
        bool ok;
    };
    const std::string h = "0123456789ABCDEF";
    // Keywords, mode names and the x between sizes are case-sensitive, while hash digits and the
    // extension are not. A hash needs exactly 16 digits, so the rows with 15 and 17 are refused,
    // but a size may carry leading zeros. P0-16 is past the last entry of a 16-colour palette, and
    // P5-4 has its minimum above its maximum.
    const Case cases[] = {
        {p4_name(), true},
        {padded_name(192), true},
        {padded_name(193), false},
        {"texupload-STC16-" + h + "-64x32-0-0-64x32.png", true},
        {"texupload-STC16-" + h + "-00000000000000AA-64x32-0-0-64x32.png", false},  // 8 fields
        {"texupload-ST-" + h + "-64x32-0-0-64x32.png", false},
        {"texupload-stP4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15.png", false},
        {"TEXUPLOAD-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15.png", false},
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-16.png", false},  // P4 maximum 15
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P5-4.png", false},
        {"texupload-P8-" + h + "-" + h + "-64x256-0-0-128x256-P0-256.png", false},
        {"texupload-P8-" + h + "-" + h + "-64x256-0-0-128x256-P-255.png", false},
        {"texupload-P4-" + h + "-" + h + "-64X256-0-0-256x256-P0-15.png", false},
        {"texupload-P4-" + h + "-" + h + "-0x256-0-0-256x256-P0-15.png", false},
        {"texupload-P4-" + h + "-" + h + "-064x256-0-0-256x256-P0-15.png", true},
        {"texupload-P4-" + h.substr(1) + "-" + h + "-64x256-0-0-256x256-P0-15.png", false},
        {"texupload-P4-0" + h + "-" + h + "-64x256-0-0-256x256-P0-15.png", false},
        {"texupload-P4-" + h + "-" + h + "-64x256-+0-0-256x256-P0-15.png", false},
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15.bmp", false},
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15.WebP", true},
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15", true},  // alias keys omit it
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15.old.png", true},
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15.png.bak", false},
        {"texupload-P4-" + h + "-" + h + "-64x256-0-0-256x256-P0-15\xff.png", false},  // not UTF-8
        {"sub/" + p4_name(), false},
        {"texpage-P8-" + h + "-" + h + "-128x256-0-0-256x256-P0-255.png", true},
        {"texpage-P8-" + h + "-" + h + "-64x256-0-0-128x256-P0-255.png", false},  // P8 page is 128 wide
        {"texpage-C16-" + h + "-256x255-0-0-16x16.png", false},
        {"vram-write-" + h + "-64x32-0-0-64x32.png", false},
    };
    for (const Case& c : cases) {
        DuckTextureKey key;
        // A non-zero fill makes a stray write of zeros show up in the comparison too.
        std::memset(&key, 0x5A, sizeof key);
        const DuckTextureKey before = key;
        EXPECT_EQ(duck_texture_parse_name(c.name.c_str(), &key), c.ok ? 1 : 0) << c.name;
        if (!c.ok) {
            EXPECT_EQ(std::memcmp(&key, &before, sizeof key), 0) << "key written for " << c.name;
        }
    }
    // Null for both arguments has to be an ordinary refusal.
    EXPECT_EQ(duck_texture_parse_name(nullptr, nullptr), 0);
}

// Parses a name in a loose spelling, checks the fields, then formats the key again to show which
// spelling the writer settles on.
TEST(DuckTextureNames, FieldsAndCanonicalForm) {
    DuckTextureKey key{};
    // The source is 64 words wide, which is 256 texels at 4 per word, so offset 4 plus width 252
    // ends exactly on its edge, as do rows 2 + 254 = 256.
    ASSERT_EQ(duck_texture_parse_name(
                  "texupload-P4-0123456789abcdef-00000000000000aa-064x256-4-2-252x254-P3-15.PNG", &key),
              1);
    EXPECT_EQ(key.texture_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(key.palette_hash, 0xAAull);
    EXPECT_EQ(key.kind, 0);
    EXPECT_EQ(key.mode, 0);
    EXPECT_EQ(key.semitransparent, 0);
    EXPECT_EQ(key.source_width, 64);
    EXPECT_EQ(key.source_height, 256);
    EXPECT_EQ(key.offset_x, 4);
    EXPECT_EQ(key.offset_y, 2);
    EXPECT_EQ(key.width, 252);
    EXPECT_EQ(key.height, 254);
    EXPECT_EQ(key.palette_min, 3);
    EXPECT_EQ(key.palette_max, 15);
    char buf[192];
    ASSERT_EQ(duck_texture_format_name(&key, buf, sizeof buf), 1);
    // The writer turns the hash digits to upper case, drops the leading zero of 064 and adds no
    // extension.
    EXPECT_STREQ(buf, "texupload-P4-0123456789ABCDEF-00000000000000AA-64x256-4-2-252x254-P3-15");
    EXPECT_EQ(duck_texture::stem(key), buf);

    // The key still holds the P4 palette values from the first parse. The parser has to clear
    // them, because the writer refuses a C16 key whose palette fields are not zero.
    ASSERT_EQ(duck_texture_parse_name("texpage-STC16-00000000000000ff-256x256-16-8-32x16.jpeg", &key), 1);
    EXPECT_EQ(key.semitransparent, 1);
    EXPECT_EQ(key.mode, 2);
    EXPECT_EQ(key.kind, 1);
    ASSERT_EQ(duck_texture_format_name(&key, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "texpage-STC16-00000000000000FF-256x256-16-8-32x16");
    // A buffer one byte short of the name and its terminator refuses.
    EXPECT_EQ(duck_texture_format_name(&key, buf, std::strlen(buf)), 0);
    EXPECT_EQ(duck_texture_format_name(&key, nullptr, 10), 0);
}

// Starts from keys that are valid and spoils one property at a time, so each refusal has a single
// cause.
TEST(DuckTextureNames, KeyRules) {
    DuckTextureKey c16{};
    c16.source_width = 64;
    c16.source_height = 32;
    c16.width = 64;
    c16.height = 32;
    c16.mode = 2;
    EXPECT_TRUE(duck_texture::valid_key(c16));
    DuckTextureKey k = c16;
    k.palette_hash = 1;
    EXPECT_FALSE(duck_texture::valid_key(k));
    k = c16;
    k.palette_max = 1;
    EXPECT_FALSE(duck_texture::valid_key(k));
    char buf[192];
    // The writer and stem apply the same rules as valid_key: an invalid key gives 0 and an empty
    // string, never a name the parser would reject.
    EXPECT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 0);
    EXPECT_EQ(duck_texture::stem(k), "");

    // Mode 0 comes from the zero initialisation. Sizes of the rectangle are in texels and those of
    // the source in words, so 256 texels fit in 64 words.
    DuckTextureKey p4{};
    p4.source_width = 64;
    p4.source_height = 256;
    p4.width = 256;
    p4.height = 256;
    p4.palette_max = 15;
    EXPECT_TRUE(duck_texture::valid_key(p4));
    k = p4;
    // 2 + 252 = 254 still lies inside the 256 texels and 252 is a multiple of 4, so the offset
    // alone makes this key invalid.
    k.offset_x = 2;
    k.width = 252;
    EXPECT_FALSE(duck_texture::valid_key(k));  // not a multiple of 4 texels
    k = p4;
    k.palette_max = 16;
    EXPECT_FALSE(duck_texture::valid_key(k));

    DuckTextureKey page{};
    page.kind = 1;
    page.source_width = 128;
    page.source_height = 256;
    page.width = 256;
    page.height = 256;
    // A page spans 256 texels, so its source width fixes the mode: 128 words hold 256 texels only
    // at 2 per word. Mode 0 would need 64 words and mode 2 would need 256.
    for (uint8_t mode = 0; mode < 3; ++mode) {
        page.mode = mode;
        EXPECT_EQ(duck_texture::valid_key(page), mode == 1) << int(mode);
    }
}

// Builds random keys that satisfy valid_key by construction, writes each one and parses it back.
// The fixed seed repeats the same keys on every run, so a reported index can be reproduced.
TEST(DuckTextureNames, WriterParserRoundTrip) {
    std::mt19937_64 rng(7);
    int checked = 0;
    for (int i = 0; i < 2000; ++i) {
        DuckTextureKey k{};
        k.kind = uint8_t(rng() % 2);
        k.mode = uint8_t(rng() % 3);
        k.semitransparent = uint8_t(rng() % 2);
        // Texels per 16-bit word: 4, 2 or 1 for modes 0, 1 and 2.
        const unsigned t = k.mode == 0 ? 4 : k.mode == 1 ? 2 : 1;
        if (k.kind == 1) {
            k.source_width = uint16_t(256 / t);
            k.source_height = 256;
        } else {
            k.source_width = uint16_t(1 + rng() % 1024);
            k.source_height = uint16_t(1 + rng() % 512);
        }
        // The source width in texels, from which width and offset are drawn. The largest upload
        // gives 1024 * 4 = 4096, well inside uint16_t.
        const unsigned span = std::min<unsigned>(k.source_width * t, k.kind == 1 ? 256 : 65535);
        // Drawing whole words and multiplying by t keeps the width a multiple of t and at least
        // one word.
        k.width = uint16_t(t * (1 + rng() % (span / t)));
        // Depends on the width just chosen: with a span of 256, t = 4 and a width of 252 there are
        // (256 - 252) / 4 + 1 = 2 choices, offset 0 or 4.
        k.offset_x = uint16_t(t * (rng() % ((span - k.width) / t + 1)));
        k.height = uint16_t(1 + rng() % k.source_height);
        k.offset_y = uint16_t(rng() % (k.source_height - k.height + 1));
        k.texture_hash = rng();
        // C16 keys keep their palette fields at zero, as valid_key demands.
        if (k.mode != 2) {
            k.palette_hash = rng();
            const unsigned top = k.mode == 0 ? 15 : 255;
            // The maximum comes first so that the minimum can be drawn from 0 up to it; the + 1
            // also keeps the divisor above zero when the maximum is 0.
            k.palette_max = uint8_t(rng() % (top + 1));
            k.palette_min = uint8_t(rng() % (k.palette_max + 1u));
        }
        ASSERT_TRUE(duck_texture::valid_key(k)) << i;
        char buf[192];
        ASSERT_EQ(duck_texture_format_name(&k, buf, sizeof buf), 1);
        DuckTextureKey back{};
        ASSERT_EQ(duck_texture_parse_name((std::string(buf) + ".png").c_str(), &back), 1) << buf;
        // Comparing all bytes also catches a field the name does not carry but the parser changed.
        EXPECT_EQ(std::memcmp(&back, &k, sizeof k), 0) << buf;
        ++checked;
    }
    EXPECT_EQ(checked, 2000);
}

// XXH3-64 of a file's bytes as xxhsum prints it.
uint64_t xxhsum_h3(const std::filesystem::path& file) {
    // The quotes keep a path with spaces as one argument of the command.
    const std::string line = duck_fixture::first_line("xxhsum -H3 '" + file.string() + "'");
    // Searching from the end means a "= " inside the path cannot be taken for the one before the
    // digits. Without any marker the result is 0, which the caller treats as a missing tool.
    const size_t eq = line.rfind("= ");
    if (eq == std::string::npos) return 0;
    return std::stoull(line.substr(eq + 2), nullptr, 16);
}

TEST(DuckTextureHashes, AgreeWithXxhsum) {
    test_common::TempDir tmp("duck-hash");
    hd_png_fixture::write_file(tmp.path() / "empty", "");
    const uint64_t empty = xxhsum_h3(tmp.path() / "empty");
    // Stops here when the tool gave no hash, since the later comparisons would have nothing to
    // compare with.
    ASSERT_NE(empty, 0u) << "xxhsum (package xxhash) is needed";
    const uint16_t one = 1;
    // Zero words are a valid input whatever the pointer, and hash like an empty file. A null
    // pointer with a count above zero is refused with 0.
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 0), empty);
    EXPECT_EQ(duck_texture_hash_words_le(&one, 0), empty);
    EXPECT_EQ(duck_texture_hash_words_le(nullptr, 1), 0u);

    // A VRAM of varied words; the 24 x 3 rectangle at (1000, 7) written out
    // low byte first, row after row, is what xxhsum hashes.
    std::vector<uint16_t> vram(524288);
    // The cast keeps bits 7 to 22 of the product, so neighbouring words differ: word 0 is 0 and
    // word 1 is 0x6EF3. A wrong row, column or stride therefore changes the hash.
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 2654435761u >> 7);
    std::string bytes;
    std::vector<uint16_t> words;
    for (int y = 7; y < 10; ++y)
        for (int x = 1000; x < 1024; ++x) {
            const uint16_t w = vram[size_t(y) * 1024 + x];
            words.push_back(w);
            bytes.push_back(char(w & 0xFF));
            bytes.push_back(char(w >> 8));
        }
    hd_png_fixture::write_file(tmp.path() / "rect", bytes);
    const uint64_t expected = xxhsum_h3(tmp.path() / "rect");
    EXPECT_EQ(duck_texture_hash_words_le(words.data(), words.size()), expected);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 7, 24, 3), expected);
    // The rectangle above ends exactly at column 1024. One more column, a row past 511, a VRAM one
    // word short and a zero width each give 0; an empty rectangle is refused here, unlike in
    // snapshot_hash.
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 1000, 7, 25, 3), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 510, 4, 3), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size() - 1, 1000, 7, 24, 3), 0u);
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 0, 3), 0u);

    // A snapshot of the 40 x 6 area at (990, 5) holds the same rectangle at
    // (10, 2) of its rows; its hash is the live one, an empty part hashes as
    // the empty input.
    duck_texture::Source snap;
    snap.rect = {990, 5, 40, 6};
    // Columns 1024 to 1029 wrap to 0 to 5 of the same row. They land in snapshot columns 34 to 39,
    // just right of the hashed columns 10 to 33, so a wrong stride or width would pull them in.
    for (int y = 5; y < 11; ++y)
        for (int x = 990; x < 1030; ++x) snap.pixels.push_back(vram[size_t(y) * 1024 + (x & 1023)]);
    EXPECT_EQ(duck_texture::snapshot_hash(snap, {10, 2, 24, 3}), expected);
    EXPECT_EQ(duck_texture::snapshot_hash(snap, {10, 2, 0, 3}), empty);
    EXPECT_EQ(duck_texture::snapshot_hash(snap, {10, 2, 24, 0}), empty);

    // The whole VRAM is the largest word list; one word more gives 0.
    std::string all(reinterpret_cast<const char*>(vram.data()), vram.size() * 2);
    // These are the words in host memory order, which equals the low-byte-first order being hashed
    // only on a little-endian machine.
    hd_png_fixture::write_file(tmp.path() / "all", all);
    EXPECT_EQ(duck_texture_hash_words_le(vram.data(), vram.size()), xxhsum_h3(tmp.path() / "all"));
    EXPECT_EQ(duck_texture_hash_rect(vram.data(), vram.size(), 0, 0, 1024, 512),
              xxhsum_h3(tmp.path() / "all"));
    std::vector<uint16_t> more(524289);
    EXPECT_EQ(duck_texture_hash_words_le(more.data(), more.size()), 0u);
}

// Checks how a draw's page and inclusive texel range become a rectangle of VRAM words, and which
// draws get none.
TEST(DuckTextureHashes, DrawRectangle) {
    std::vector<uint16_t> vram(524288);
    struct Case {
        uint16_t page_x, page_y;
        uint8_t mode, u_min, u_max, v_min, v_max;
        bool ok;
        duck_texture::Rect r;
    };
    // Texel columns are divided by the texels per word: in the 896 row, 4 / 2 = 2 and 255 / 2 =
    // 127 give x = 898 and width 127 - 2 + 1 = 126. The whole page must fit in 1024 columns,
    // whatever part is drawn, so mode 1 at 960 fails (960 + 128 = 1088) though the draw needs only
    // 8 words.
    const Case cases[] = {
        {960, 0, 0, 0, 255, 0, 255, true, {960, 0, 64, 256}},
        {960, 0, 1, 0, 15, 0, 0, false, {}},
        {896, 0, 1, 4, 255, 0, 0, true, {898, 0, 126, 1}},
        {768, 256, 2, 16, 31, 10, 20, true, {784, 266, 16, 11}},
        {832, 0, 2, 0, 0, 0, 0, false, {}},
        {64, 128, 0, 0, 0, 0, 0, false, {}},
        {32, 0, 0, 0, 0, 0, 0, false, {}},
        {0, 0, 0, 5, 4, 0, 0, false, {}},
        {0, 0, 3, 0, 0, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        HdTextureDrawQuery q{};
        q.page_x = c.page_x;
        q.page_y = c.page_y;
        q.mode = c.mode;
        q.u_min = c.u_min;
        q.u_max = c.u_max;
        q.v_min = c.v_min;
        q.v_max = c.v_max;
        q.vram = vram.data();
        q.vram_words = vram.size();
        duck_texture::Rect r{};
        EXPECT_EQ(duck_texture::query_rect(&q, r), c.ok) << c.page_x << " mode " << int(c.mode);
        if (c.ok) {
            EXPECT_EQ(r.x, c.r.x);
            EXPECT_EQ(r.y, c.r.y);
            EXPECT_EQ(r.w, c.r.w);
            EXPECT_EQ(r.h, c.r.h);
        }
    }
    HdTextureDrawQuery q{};
    q.vram = vram.data();
    // One word short of 1024 x 512; the snapshot must be complete even for a draw that touches
    // only its first word.
    q.vram_words = 524287;
    duck_texture::Rect r{};
    EXPECT_FALSE(duck_texture::query_rect(&q, r));
    EXPECT_FALSE(duck_texture::query_rect(nullptr, r));
}

}  // namespace
