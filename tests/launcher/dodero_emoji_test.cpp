// The emoji sequence scanner over its element rules, the flag sheet (cell
// size, refusal, area-average scaling) and the colour font renderer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/png_stored.h"
#include "common/temp_dir.h"
#include "launcher/dodero_emoji.h"

namespace {

struct ScanCase {
    const char* name;
    std::string text;
    int found;
    std::size_t offset, length;
};

const std::string kZwj = "\xE2\x80\x8D", kVs16 = "\xEF\xB8\x8F", kKeycap = "\xE2\x83\xA3";
const std::string kTone3 = "\xF0\x9F\x8F\xBD", kTone1 = "\xF0\x9F\x8F\xBB";
const std::string kGrin = "\xF0\x9F\x98\x80", kMan = "\xF0\x9F\x91\xA8", kWoman = "\xF0\x9F\x91\xA9";
const std::string kRiD = "\xF0\x9F\x87\xA9", kRiE = "\xF0\x9F\x87\xAA";
std::string tag(char c) { return std::string("\xF3\xA0\x80") + static_cast<char>(0x80 + (c - 0x40)); }
const std::string kBlackFlag = "\xF0\x9F\x8F\xB4", kCancelTag = "\xF3\xA0\x81\xBF";

TEST(DoderoEmojiScan, ElementAndSequenceRules) {
    const ScanCase cases[] = {
        {"keycap without selector", "#" + kKeycap, 1, 0, 4},
        {"keycap with selector", "7" + kVs16 + kKeycap, 1, 0, 7},
        {"hash and selector alone", "#" + kVs16, 0, 0, 0},
        {"hash alone", "#", 0, 0, 0},
        {"copyright alone", "\xC2\xA9", 0, 0, 0},
        {"copyright with selector", "\xC2\xA9" + kVs16, 1, 0, 5},
        {"copyright with selector and tone", "\xC2\xA9" + kVs16 + kTone3, 1, 0, 9},
        {"text base with tone, no selector", "\xE2\x98\x9D" + kTone3, 1, 3, 4},  // the tone stands alone
        {"text base, selector, tone", "\xE2\x98\x9D" + kVs16 + kTone3, 1, 0, 10},
        {"thumbs up, selector, tone", "\xF0\x9F\x91\x8D" + kVs16 + kTone3, 1, 0, 11},
        {"two tones in a row", kTone1 + kTone3, 1, 0, 4},
        {"tag flag closed", kBlackFlag + tag('g') + tag('b') + tag('e') + tag('n') + tag('g') + kCancelTag, 1,
         0, 28},
        {"tag run left open", kBlackFlag + tag('g') + tag('b'), 1, 0, 4},
        {"tag run broken", kBlackFlag + tag('g') + "x" + kCancelTag, 1, 0, 4},
        {"flag pair", kRiD + kRiE, 1, 0, 8},
        {"lone indicator keeps its selector out", kRiD + kVs16, 1, 0, 4},
        {"joined family", kMan + kZwj + kWoman, 1, 0, 11},
        {"trailing joiner", kGrin + kZwj, 1, 0, 4},
        {"joiner then plain text", kGrin + kZwj + "a", 1, 0, 4},
        {"lone joiner", kZwj, 0, 0, 0},
        {"after plain and CJK text", "hi \xE3\x81\x82 " + kGrin, 1, 7, 4},
        {"stray continuation bytes skipped", "\x80\xBF" + kGrin, 1, 2, 4},
        {"truncated lead byte", "\xF0\x9F" + std::string("x") + kGrin, 1, 3, 4},
        {"watch presentation", "\xE2\x8C\x9A", 1, 0, 3},
        {"plain text", "hello", 0, 0, 0},
    };
    for (const ScanCase& c : cases) {
        std::size_t off = 99, len = 99;
        const int found = dodero_emoji_scan(c.text.data(), c.text.size(), 0, &off, &len);
        EXPECT_EQ(found, c.found) << c.name;
        if (found && c.found) {
            EXPECT_EQ(off, c.offset) << c.name;
            EXPECT_EQ(len, c.length) << c.name;
        }
    }
    // Scanning resumes from the given offset; null arguments find nothing.
    const std::string two = kGrin + "-" + kRiD + kRiE;
    std::size_t off = 0, len = 0;
    ASSERT_EQ(dodero_emoji_scan(two.data(), two.size(), 4, &off, &len), 1);
    EXPECT_EQ(off, 5u);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(dodero_emoji_scan(nullptr, 4, 0, &off, &len), 0);
    EXPECT_EQ(dodero_emoji_scan(two.data(), two.size(), 0, nullptr, &len), 0);
}

// A sheet of w x h pixels with the given cell (row, column) filled by fill.
void write_sheet(const std::filesystem::path& path, int w, int h,
                 const std::vector<std::pair<int, int>>& cells, const std::vector<std::uint8_t>& fill) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4, 0);
    const int cw = w / 26, ch = h / 26;
    for (auto [r, c] : cells)
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                const std::size_t at = (static_cast<std::size_t>(r * ch + y) * w + c * cw + x) * 4;
                const std::size_t src = fill.size() == 4 ? 0 : static_cast<std::size_t>(y * cw + x) * 4;
                for (int k = 0; k < 4; ++k) px[at + k] = fill[src + k];
            }
    std::string png;
    ASSERT_TRUE(png_encode_stored(px.data(), w, h, 4, &png));
    std::ofstream(path, std::ios::binary) << png;
}

TEST(DoderoEmojiFlags, SheetCellsRefusalAndAreaAverage) {
    test_common::TempDir dir("emoji-flags");
    const auto big = dir.path() / "big.png", odd = dir.path() / "odd.png", tiny = dir.path() / "tiny.png";
    write_sheet(big, 520, 390, {{3, 4}}, {10, 200, 30, 255});  // "DE" present
    write_sheet(odd, 500, 390, {{3, 4}}, {10, 200, 30, 255});
    // A 2 x 2 cell: opaque red, faint blue, transparent white, opaque green.
    write_sheet(tiny, 52, 52, {{0, 1}}, {200, 0, 0, 255, 0, 0, 100, 51, 255, 255, 255, 0, 0, 90, 0, 255});

    EXPECT_EQ(dodero_emoji_flags_load(nullptr), 0);
    EXPECT_EQ(dodero_emoji_flags_load(""), 0);
    EXPECT_EQ(dodero_emoji_flags_load((dir.path() / "missing.png").c_str()), 0);
    ASSERT_EQ(dodero_emoji_flags_load(big.c_str()), 1);
    int cw = 0, ch = 0;
    dodero_emoji_flags_cell(&cw, &ch);
    EXPECT_EQ(cw, 20);
    EXPECT_EQ(ch, 15);
    EXPECT_EQ(dodero_emoji_flags_has('D', 'E'), 1);
    EXPECT_EQ(dodero_emoji_flags_has('d', 'e'), 1);
    EXPECT_EQ(dodero_emoji_flags_has('E', 'D'), 0);
    EXPECT_EQ(dodero_emoji_flags_has('D', '1'), 0);
    // A 20 x 15 cell at height 30 is 40 wide.
    DoderoEmojiImage img;
    ASSERT_EQ(dodero_emoji_flags_render('d', 'E', 30, &img), 1);
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.height, 30);
    EXPECT_EQ(img.pixels[0], 10);
    EXPECT_EQ(img.pixels[1], 200);
    EXPECT_EQ(img.pixels[3], 255);
    dodero_emoji_free(&img);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(dodero_emoji_flags_render('E', 'D', 30, &img), 0);
    EXPECT_EQ(dodero_emoji_flags_render('D', 'E', 0, &img), 0);

    // 500 is not a multiple of 26: refused, and the loaded sheet stays.
    EXPECT_EQ(dodero_emoji_flags_load(odd.c_str()), 0);
    dodero_emoji_flags_cell(&cw, &ch);
    EXPECT_EQ(cw, 20);
    EXPECT_EQ(dodero_emoji_flags_has('D', 'E'), 1);

    ASSERT_EQ(dodero_emoji_flags_load(tiny.c_str()), 1);
    EXPECT_EQ(dodero_emoji_flags_has('D', 'E'), 0);
    // Height 1: one box of all four pixels, colour weighted by alpha.
    ASSERT_EQ(dodero_emoji_flags_render('A', 'B', 1, &img), 1);
    ASSERT_EQ(img.width, 1);
    const std::vector<int> one(img.pixels, img.pixels + 4);
    EXPECT_EQ(one, (std::vector<int>{91, 41, 9, 140}));
    dodero_emoji_free(&img);
    // Height 2: each pixel its own box; the transparent white turns transparent black.
    ASSERT_EQ(dodero_emoji_flags_render('A', 'B', 2, &img), 1);
    ASSERT_EQ(img.width, 2);
    const std::vector<int> four(img.pixels, img.pixels + 16);
    EXPECT_EQ(four, (std::vector<int>{200, 0, 0, 255, 0, 0, 100, 51, 0, 0, 0, 0, 0, 90, 0, 255}));
    dodero_emoji_free(&img);

    // The sheet takes flags it has; the code must be exactly two indicators.
    char a = 0, b = 0;
    EXPECT_EQ(dodero_emoji_flags_code((kRiD + kRiE).data(), 8, &a, &b), 1);
    EXPECT_EQ(a, 'D');
    EXPECT_EQ(b, 'E');
    EXPECT_EQ(dodero_emoji_flags_code((kRiD + kRiE + "x").data(), 9, &a, &b), 0);
    EXPECT_EQ(dodero_emoji_flags_code((kRiD + kGrin).data(), 8, &a, &b), 0);
    const std::string ab = "\xF0\x9F\x87\xA6\xF0\x9F\x87\xA7";
    ASSERT_EQ(dodero_emoji_render(ab.data(), 8, 2, &img), 1);
    EXPECT_EQ(img.pixels[3], 255);
    EXPECT_EQ(img.pixels[0], 200);
    dodero_emoji_free(&img);
}

// Opaque pixels whose channels differ by at least `spread`: colour, not grey.
int saturated_count(const DoderoEmojiImage& img, int spread = 100) {
    int n = 0;
    for (int i = 0; i < img.width * img.height; ++i) {
        const unsigned char* p = img.pixels + i * 4;
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        n += p[3] == 255 && hi - lo >= spread ? 1 : 0;
    }
    return n;
}

TEST(DoderoEmojiRender, ColourFontGlyphsLigaturesAndLimits) {
    ASSERT_STREQ(dodero_emoji_backend_name(), "freetype");
    EXPECT_EQ(dodero_emoji_backend_available(), 1);

    DoderoEmojiImage img;
    ASSERT_EQ(dodero_emoji_render(kGrin.data(), 4, 32, &img), 1);
    EXPECT_EQ(img.height, 32);
    EXPECT_GE(img.width, 28);
    EXPECT_LE(img.width, 40);
    EXPECT_GT(saturated_count(img), 100);  // a yellow face, not a grey mask
    dodero_emoji_free(&img);

    // Joined, toned, keycap and flag sequences each shape to one glyph.
    const std::string family = kMan + kZwj + kWoman + kZwj + "\xF0\x9F\x91\xA7";
    const std::string apart = kMan + kWoman + "\xF0\x9F\x91\xA7";
    int single = 0;
    ASSERT_EQ(dodero_emoji_render(kMan.data(), 4, 32, &img), 1);
    single = img.width;
    dodero_emoji_free(&img);
    ASSERT_EQ(dodero_emoji_render(apart.data(), static_cast<int>(apart.size()), 32, &img), 1);
    EXPECT_GE(img.width, 3 * single - 3);
    dodero_emoji_free(&img);
    for (const std::string& seq : {family, "\xF0\x9F\x91\x8D" + kTone3, "1" + kVs16 + kKeycap, kRiD + kRiE}) {
        ASSERT_EQ(dodero_emoji_render(seq.data(), static_cast<int>(seq.size()), 32, &img), 1);
        EXPECT_EQ(img.height, 32) << seq;
        EXPECT_LT(img.width, 2 * 32) << seq;
        EXPECT_LT(img.width, 2 * single) << seq;
        // Debian's font draws the family in greys; the others are coloured.
        if (seq != family) EXPECT_GT(saturated_count(img, 40), 20) << seq;
        dodero_emoji_free(&img);
    }

    // Heights outside 1..1024 and empty input render nothing and zero out.
    img.width = 5;
    EXPECT_EQ(dodero_emoji_render(kGrin.data(), 4, 1025, &img), 0);
    EXPECT_EQ(img.width, 0);
    EXPECT_EQ(dodero_emoji_render(kGrin.data(), 4, 0, &img), 0);
    EXPECT_EQ(dodero_emoji_render(kGrin.data(), 0, 32, &img), 0);
    EXPECT_EQ(dodero_emoji_render(nullptr, 4, 32, &img), 0);
    EXPECT_EQ(dodero_emoji_render(kGrin.data(), 4, 32, nullptr), 0);
    ASSERT_EQ(dodero_emoji_render(kGrin.data(), 4, 900, &img), 1);
    EXPECT_EQ(img.height, 900);
    EXPECT_LE(img.width, 1024);
    dodero_emoji_free(&img);
    // Three faces side by side at 512 high would be wider than 1024.
    EXPECT_EQ(dodero_emoji_render(apart.data(), static_cast<int>(apart.size()), 512, &img), 0);
    EXPECT_EQ(img.pixels, nullptr);
    dodero_emoji_free(nullptr);
    // Text the colour font has no glyph for is not an emoji picture.
    EXPECT_EQ(dodero_emoji_render("\xE4\xB8\x80", 3, 32, &img), 0);
}

}  // namespace
