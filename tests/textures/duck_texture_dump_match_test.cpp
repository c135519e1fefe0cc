// Texture dumping and draw matching of the DuckStation-layout pack: a drawn
// 4-bit upload becomes a named PNG whose hash and pixels are checked with
// independent tools, the dump copied into a new pack matches the same draw,
// and the matcher's cache, duplicates, palettes and candidate limit.

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "textures/duck_fixture.h"
#include "textures/duck_texture_internal.h"
#include "textures/duck_texture_pack.h"

namespace fs = std::filesystem;
using hd_png_fixture::write_file;

namespace {

using duck_fixture::Pack;

// Palette at (0, 256): transparent black, black with bit 15, red 16, green 31.
constexpr uint16_t kPalette[4] = {0x0000, 0x8000, 0x0010, 0x03E0};
// RGBA8 form of each kPalette entry. A 5-bit channel v widens to (v << 3) | (v >> 2), so red 16
// becomes 128 + 4 = 132 and green 31 becomes 255. Only the all-zero word gets alpha 0; 0x8000 is
// black too, but opaque.
const uint8_t kRgba[4][4] = {{0, 0, 0, 0}, {0, 0, 0, 255}, {132, 0, 0, 255}, {0, 255, 0, 255}};

// A 4-bit texture of words_w x 32 words at (64, 0) whose texel (c, r) has
// palette index (c + r) % 4, and its palette.
struct Scene {
    // 1024 x 512 words, all zero at first. The constructor ORs texels in, so it relies on that,
    // and the page dump test relies on the rest staying zero.
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    // Width in 16-bit VRAM words. Each word holds four 4-bit texels, so 8 words are 32 texels.
    uint32_t words_w;
    explicit Scene(uint32_t w) : words_w(w) {
        // The leftmost texel sits in the lowest four bits: row 0 packs indices 0, 1, 2, 3 into the
        // word 0x3210, and row 1 starts one index later with 0x0321.
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < w * 4; ++c)
                vram[r * 1024 + 64 + c / 4] |= uint16_t(((c + r) % 4) << ((c % 4) * 4));
        std::memcpy(&vram[256 * 1024], kPalette, sizeof kPalette);
    }
    // Reports the texture's rectangle, without the palette, as an upload from this scene's VRAM.
    // The tests expect 1 for a tracked upload.
    int upload(DuckTexturePack* pack) {
        return duck_texture_pack_track_upload(pack, 64, 0, uint16_t(words_w), 32, vram.data(), vram.size());
    }
    // Texel bounds are inclusive: u 4 to 19 covers 16 texels. The query points into this scene's
    // vram, so the scene must outlive it, and later edits to vram show through the same query.
    HdTextureDrawQuery draw(uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1, uint16_t clut_x = 0) const {
        return HdTextureDrawQuery{64, 0, 0, u0, u1, v0, v1, clut_x, 256, vram.data(), vram.size()};
    }
    // The texture words row by row, low byte first and without the rest of each VRAM line: 8 x 32
    // words give 512 bytes. The texture hashes in the dump names are compared against a hash of
    // these bytes.
    std::string texture_bytes() const {
        std::string out;
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < words_w; ++c) {
                out.push_back(char(vram[r * 1024 + 64 + c] & 0xFF));
                out.push_back(char(vram[r * 1024 + 64 + c] >> 8));
            }
        return out;
    }
    // The pixels a dump should hold, from the same (c + r) % 4 rule as the constructor. A
    // semi-transparent draw changes only index 1, the one palette word with bit 15 set.
    std::vector<uint8_t> expected_rgba(bool semi) const {
        std::vector<uint8_t> out;
        for (uint32_t r = 0; r < 32; ++r)
            for (uint32_t c = 0; c < words_w * 4; ++c) {
                const uint32_t i = (c + r) % 4;
                out.insert(out.end(), kRgba[i], kRgba[i] + 4);
                // back() is the alpha byte of the texel just appended.
                if (semi && i == 1) out.back() = 143;
            }
        return out;
    }
};

// Lists every entry of a folder, whatever its extension. The order of a directory iterator is
// unspecified, hence the sort.
std::vector<fs::path> pngs(const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code ec;
    // With an error code passed in, a missing folder yields an empty list instead of an exception,
    // so "nothing was dumped" can be tested before the folder exists.
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

using duck_fixture::python_accepts;

// Dumps the full draw of a scene into root/dumps; the single PNG written.
fs::path dump_scene(const fs::path& root, const Scene& scene, Pack& p, bool semi) {
    // upload() is not const, so it needs a copy. The query below points into the copy's VRAM,
    // which stays alive until the flush has returned.
    Scene copy = scene;
    EXPECT_EQ(copy.upload(p.pack), 1);
    // The last texel is inclusive: 8 words give u 0 to 31. The cast to 8 bits limits a scene to 64
    // words.
    const HdTextureDrawQuery q = copy.draw(0, uint8_t(copy.words_w * 4 - 1), 0, 31);
    char err[256] = "";
    EXPECT_EQ(duck_texture_pack_dump_draw(p.pack, &q, semi, err, sizeof err), 1) << err;
    // The folder is listed only after the flush; a recorded draw alone does not mean that its file
    // is written.
    EXPECT_EQ(duck_texture_pack_flush_dumps(p.pack, err, sizeof err), 1) << err;
    const auto files = pngs(root / "dumps");
    // The last file by name, or an empty path when nothing was written. Callers with more than one
    // file in the folder cannot tell from this which draw made it.
    return files.empty() ? fs::path() : files.back();
}

// Checks a dump from three sides: the name parses back to the expected key, xxhsum confirms the
// texture hash, and a separate PNG reader confirms the pixels.
TEST(DuckTextureDump, DrawnUploadBecomesANamedPng) {
    test_common::TempDir tmp("duck-dump");
    const Scene scene(8);
    {
        Pack p(tmp.path() / "opaque");
        const fs::path png = dump_scene(tmp.path() / "opaque", scene, p, false);
        ASSERT_EQ(pngs(tmp.path() / "opaque" / "dumps").size(), 1u);
        const std::string name = png.filename().string();
        // rfind with position 0 can only match at the start, so this is a prefix test.
        EXPECT_EQ(name.rfind("texupload-P4-", 0), 0u) << name;
        DuckTextureKey key;
        ASSERT_EQ(duck_texture_parse_name(png.stem().c_str(), &key), 1) << name;
        write_file(tmp.path() / "words.bin", scene.texture_bytes());
        // Sixteen digits and the terminating zero. The zero padding matters because the text is
        // compared with xxhsum's full-width output.
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key.texture_hash));
        EXPECT_EQ(duck_fixture::first_line("xxhsum -H3 '" + (tmp.path() / "words.bin").string() + "'"),
                  "XXH3 (" + (tmp.path() / "words.bin").string() + ") = " + hex);
        // The palette range is reduced to the indices in use (0 to 3).
        EXPECT_EQ(key.palette_min, 0);
        // Four entries are therefore hashed, not the sixteen a 4-bit CLUT can hold.
        EXPECT_EQ(key.palette_max, 3);
        EXPECT_EQ(key.palette_hash, XXH3_64bits(kPalette, sizeof kPalette));
        // The source size counts VRAM words and the region size counts texels: 8 words are 32
        // texels.
        EXPECT_EQ(key.source_width, 8);
        EXPECT_EQ(key.width, 32);
        EXPECT_EQ(key.semitransparent, 0);
        EXPECT_TRUE(python_accepts(png, scene.expected_rgba(false), tmp.path()));

        // The same texture drawn semi-transparent is a new name with alpha 143.
        const HdTextureDrawQuery q = scene.draw(0, 31, 0, 31);
        // Blending is part of what identifies a use: the flag alone makes this draw new (1), while
        // the identical call after it adds nothing (0).
        ASSERT_EQ(duck_texture_pack_dump_draw(p.pack, &q, 1, nullptr, 0), 1);
        ASSERT_EQ(duck_texture_pack_dump_draw(p.pack, &q, 1, nullptr, 0), 0);
        ASSERT_EQ(duck_texture_pack_flush_dumps(p.pack, nullptr, 0), 1);
        const auto files = pngs(tmp.path() / "opaque" / "dumps");
        ASSERT_EQ(files.size(), 2u);
        // Picks the file that was not there before, so the check does not depend on how the two
        // names sort.
        const fs::path semi = files[0] == png ? files[1] : files[0];
        EXPECT_EQ(semi.filename().string().rfind("texupload-STP4-", 0), 0u) << semi;
        EXPECT_TRUE(python_accepts(semi, scene.expected_rgba(true), tmp.path()));
        // Drawn again: recorded, but the name is already in the history.
        ASSERT_EQ(duck_texture_pack_dump_draw(p.pack, &q, 1, nullptr, 0), 1);
        // The flush dropped the usage records, which is why the draw above counted as new again,
        // yet no third file appears.
        ASSERT_EQ(duck_texture_pack_flush_dumps(p.pack, nullptr, 0), 1);
        EXPECT_EQ(pngs(tmp.path() / "opaque" / "dumps").size(), 2u);
    }
    {
        // 3 words (12 texels) is below the 16-texel width threshold.
        Pack p(tmp.path() / "narrow");
        // The helper still expects the draw to be recorded and the flush to succeed; the width
        // threshold shows only in the missing file. The returned path is empty and is ignored.
        dump_scene(tmp.path() / "narrow", Scene(3), p, false);
        EXPECT_TRUE(pngs(tmp.path() / "narrow" / "dumps").empty());
    }
}

// A failed write is found after the draw call has returned, so it surfaces in the flush and then
// in each later draw until the reset.
TEST(DuckTextureDump, WorkerFailureStaysUntilTheDumpStateIsReset) {
    test_common::TempDir tmp("duck-dump-fail");
    Pack p(tmp.path());
    // A plain file where the dump folder belongs makes creating the folder fail.
    write_file(tmp.path() / "dumps", "not a folder");
    Scene scene(8);
    ASSERT_EQ(scene.upload(p.pack), 1);
    const HdTextureDrawQuery q = scene.draw(0, 31, 0, 31);
    char err[256] = "";
    // Recording succeeds here, because the folder is not needed until the dump is written.
    ASSERT_EQ(duck_texture_pack_dump_draw(p.pack, &q, 0, err, sizeof err), 1);
    // The system part of the message comes from the standard library, so the comparison does not
    // depend on the platform's wording.
    const std::string expected =
        "cannot create texture dump directory: " + std::make_error_code(std::errc::not_a_directory).message();
    EXPECT_EQ(duck_texture_pack_flush_dumps(p.pack, err, sizeof err), -1);
    EXPECT_EQ(std::string(err), expected);
    // Emptied so that the text checked next must come from the draw call and not be left over from
    // the flush.
    err[0] = 0;
    EXPECT_EQ(duck_texture_pack_dump_draw(p.pack, &q, 0, err, sizeof err), -1);
    EXPECT_EQ(std::string(err), expected);
    EXPECT_EQ(duck_texture_pack_dump_draw(p.pack, &q, 0, err, sizeof err), -1);

    // The reset clears the remembered failure, but the blocking file has to go as well, or the
    // next flush would meet the same obstacle.
    duck_texture_pack_reset_dump(p.pack);
    fs::remove(tmp.path() / "dumps");
    ASSERT_EQ(scene.upload(p.pack), 1);
    EXPECT_EQ(duck_texture_pack_dump_draw(p.pack, &q, 0, err, sizeof err), 1) << err;
    EXPECT_EQ(duck_texture_pack_flush_dumps(p.pack, err, sizeof err), 1) << err;
    EXPECT_EQ(pngs(tmp.path() / "dumps").size(), 1u);
}

// No upload is tracked here: with page dumps on, a draw alone is enough, and its source is the 64
// x 256 word page it reads.
TEST(DuckTextureDump, PageDumpsArePerPageModeAndPalette) {
    const Scene scene(8);
    const std::string region = scene.texture_bytes();
    const struct {
        const char* what;
        const char* config;
        uint16_t width, height;  // the dumped region in texels
        bool region_hash;        // the hash covers the drawn 8 x 32 words only
    } cases[] = {
        {"drawn region of the page", "DumpTexturePages: true\n", 32, 32, true},
        {"whole page", "DumpTexturePages: true\nDumpFullTexturePages: true\n", 256, 256, false},
    };
    // Each case has its own folder, as the configuration is written before the pack is opened on
    // it.
    for (const auto& c : cases) {
        test_common::TempDir tmp("duck-dump-pages");
        write_file(tmp.path() / "config.yaml", c.config);
        Pack p(tmp.path());
        const HdTextureDrawQuery first = scene.draw(0, 31, 0, 31, 0);
        // CLUT x 16 lies beyond the four palette words at x 0 to 3, so this draw reads the same
        // texels through an all-zero palette.
        const HdTextureDrawQuery other = scene.draw(0, 31, 0, 31, 16);
        char err[256] = "";
        ASSERT_EQ(duck_texture_pack_dump_draw(p.pack, &first, 0, err, sizeof err), 1) << c.what << err;
        ASSERT_EQ(duck_texture_pack_dump_draw(p.pack, &other, 0, err, sizeof err), 1) << c.what << err;
        // The same page, mode and palette again finds its snapshot.
        EXPECT_EQ(duck_texture_pack_dump_draw(p.pack, &first, 0, err, sizeof err), 0) << c.what << err;
        // One snapshot for each palette; the repeated first draw added none.
        EXPECT_EQ(p->page_sources.size(), 2u) << c.what;
        ASSERT_EQ(duck_texture_pack_flush_dumps(p.pack, err, sizeof err), 1) << c.what << err;
        const auto files = pngs(tmp.path() / "dumps");
        ASSERT_EQ(files.size(), 2u) << c.what;
        std::vector<uint64_t> palettes;
        for (const fs::path& png : files) {
            DuckTextureKey key;
            ASSERT_EQ(duck_texture_parse_name(png.stem().c_str(), &key), 1) << png;
            EXPECT_EQ(png.filename().string().rfind("texpage-P4-", 0), 0u) << png;
            // A 4-bit page is 64 words wide, which makes 256 texels.
            EXPECT_EQ(key.source_width, 64) << png;
            EXPECT_EQ(key.source_height, 256) << png;
            EXPECT_EQ(key.offset_x, 0) << png;
            EXPECT_EQ(key.offset_y, 0) << png;
            EXPECT_EQ(key.width, c.width) << png;
            EXPECT_EQ(key.height, c.height) << png;
            // In the whole-page case the hash covers more than the drawn words, so it is compared
            // only for the drawn region.
            if (c.region_hash) EXPECT_EQ(key.texture_hash, XXH3_64bits(region.data(), region.size())) << png;
            palettes.push_back(key.palette_hash);
        }
        // One palette is the fixture's four colours, the other four zero words.
        const uint16_t zeros[4] = {};
        // The files are ordered by name, which depends on the hashes, so both lists are sorted
        // before they are compared.
        std::sort(palettes.begin(), palettes.end());
        std::vector<uint64_t> expected{XXH3_64bits(kPalette, sizeof kPalette), XXH3_64bits(zeros, sizeof zeros)};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(palettes, expected) << c.what;
    }
}

// Moves the due time by hand instead of waiting. A checkpoint needs both conditions: the draw
// count reaches a multiple of 256 and the due time has passed.
TEST(DuckTextureDump, CheckpointOnEvery256thDrawOnceItIsDue) {
    test_common::TempDir tmp("duck-dump-checkpoint");
    Pack p(tmp.path());
    Scene scene(8);
    ASSERT_EQ(scene.upload(p.pack), 1);
    const HdTextureDrawQuery q = scene.draw(0, 31, 0, 31);
    using clock = std::chrono::steady_clock;
    char err[256] = "";
    auto draws = [&](int n, int semi) {
        // A first use returns 1 and a repeat 0, so only a negative result is a failure. Inside a
        // lambda, ASSERT leaves just the lambda, and the test goes on.
        for (int i = 0; i < n; ++i) ASSERT_GE(duck_texture_pack_dump_draw(p.pack, &q, semi, err, sizeof err), 0) << err;
    };
    // The status counts the sources that still owe a dump and their usages.
    auto pending = [&](uint64_t sources, uint64_t usages) {
        DuckTexturePackInfo info{};
        duck_texture_pack_get_info(p.pack, &info);
        EXPECT_EQ(info.pending_dump_sources, sources);
        EXPECT_EQ(info.pending_dump_usages, usages);
    };
    // Already overdue, so from here on only the draw count holds the checkpoint back.
    p->next_checkpoint = clock::now() - std::chrono::seconds(1);
    draws(255, 0);
    EXPECT_EQ(p->dumped_textures, 0u) << "no checkpoint before the 256th draw";
    // 255 identical draws are one source with one usage.
    pending(1, 1);
    draws(1, 0);
    EXPECT_EQ(p->dumped_textures, 1u) << "the 256th draw checkpoints once due";
    EXPECT_EQ(p->palette_records, 1u) << "a checkpoint keeps the usage records";
    // Running a checkpoint also moves the due time forward; otherwise the next multiple of 256
    // would trigger another.
    EXPECT_GT(p->next_checkpoint, clock::now());
    pending(0, 0);

    // A new use before the next checkpoint is due waits for it.
    p->next_checkpoint = clock::now() + std::chrono::hours(1);
    // Draws 257 to 512 reach the next multiple, but the checkpoint is not due for an hour, so the
    // semi-transparent use stays pending.
    draws(256, 1);
    EXPECT_EQ(p->dumped_textures, 1u);
    pending(1, 1);
    p->next_checkpoint = clock::now() - std::chrono::seconds(1);
    // Draws 513 to 767 are overdue yet off the multiple; the single draw after them is number 768
    // and writes the second texture.
    draws(255, 1);
    EXPECT_EQ(p->dumped_textures, 1u);
    draws(1, 1);
    EXPECT_EQ(p->dumped_textures, 2u);
    ASSERT_EQ(duck_texture_pack_flush_dumps(p.pack, err, sizeof err), 1) << err;
    EXPECT_EQ(pngs(tmp.path() / "dumps").size(), 2u);
}

// The dump's file name is the only link between the two packs: copied unchanged into
// "replacements", it must match the same VRAM contents again.
TEST(DuckTextureMatch, DumpedTextureRoundTripsAsReplacement) {
    test_common::TempDir tmp("duck-match");
    const Scene scene(8);
    fs::path png;
    {
        Pack p(tmp.path() / "dump");
        png = dump_scene(tmp.path() / "dump", scene, p, false);
    }
    ASSERT_FALSE(png.empty());
    fs::create_directories(tmp.path() / "pack" / "replacements");
    // The file name must be kept, since it holds the hashes and sizes that the matcher compares.
    const fs::path replacement = tmp.path() / "pack" / "replacements" / png.filename();
    fs::copy_file(png, replacement);
    Pack p(tmp.path() / "pack");
    Scene live = scene;
    ASSERT_EQ(live.upload(p.pack), 1);

    DuckTextureMatch out[4];
    // Starts at a wrong value, so the call has to set it.
    size_t count = 9;
    // Inclusive bounds: u 4 to 19 and v 2 to 9 make the covered area 16 x 8 at (4, 2), inside the
    // 32 x 32 texture.
    const HdTextureDrawQuery q = live.draw(4, 19, 2, 9);
    ASSERT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, out, 4, &count), 1);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::string(out[0].path), replacement.string());
    EXPECT_EQ(out[0].entry_number, 1u);
    EXPECT_EQ(out[0].origin_u, 0);
    EXPECT_EQ(out[0].origin_v, 0);
    EXPECT_EQ(out[0].region_width, 32);
    EXPECT_EQ(out[0].covered_u, 4);
    EXPECT_EQ(out[0].covered_v, 2);
    EXPECT_EQ(out[0].covered_width, 16);
    EXPECT_EQ(out[0].covered_height, 8);
    DuckTextureMatch whole;
    EXPECT_EQ(duck_texture_pack_match(p.pack, &q, &whole), 1);
    EXPECT_EQ(whole.covered_width, 16);

    // Asked again: the remembered answer; room for none is refused.
    EXPECT_EQ(p->match_cache.size(), 1u);
    DuckTextureMatch again[4];
    ASSERT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, again, 4, &count), 1);
    // Compares the whole first record byte for byte; the count above was 1, so the other slots
    // hold no answer.
    EXPECT_EQ(std::memcmp(again, out, sizeof(DuckTextureMatch)), 0);
    EXPECT_EQ(p->match_cache.size(), 1u);
    // The cached answer does not bypass the argument checks: no room gives -1 and a count of 0.
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, nullptr, 0, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, out, 4, nullptr), -1);

    // A new upload over the texture forgets the answer and changes it.
    live.vram[64] ^= 1;
    ASSERT_EQ(duck_texture_pack_track_upload(p.pack, 64, 0, 8, 32, live.vram.data(), live.vram.size()), 1);
    // The cache has to be emptied by the upload itself: the query is unchanged, so a kept answer
    // would be returned for the old texels.
    EXPECT_TRUE(p->match_cache.empty());
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, out, 4, &count), 0);
    live.vram[64] ^= 1;
    ASSERT_EQ(duck_texture_pack_track_upload(p.pack, 64, 0, 8, 32, live.vram.data(), live.vram.size()), 1);
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, out, 4, &count), 1);

    // A CLUT not on a 16-word boundary never matches a paletted entry.
    const HdTextureDrawQuery off = live.draw(4, 19, 2, 9, 8);
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &off, 0, out, 4, &count), 0);
    // A draw past the texture's edge in the page matches nothing.
    const HdTextureDrawQuery beside = live.draw(40, 50, 2, 9);
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &beside, 0, out, 4, &count), 0);

    // A second file of the same name, hex digits in the other case: ambiguous.
    std::string lower = png.filename().string();
    // Only A to F are changed, and the fixed parts of this name have none of them, so just the
    // hash digits differ. Both files can exist only where file names are case-sensitive.
    for (char& c : lower)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    ASSERT_NE(lower, png.filename().string());
    fs::copy_file(png, tmp.path() / "pack" / "replacements" / lower);
    // Opened after the copy, so that its list of entries includes both files.
    Pack dup(tmp.path() / "pack");
    ASSERT_EQ(live.upload(dup.pack), 1);
    // Result 2 stands for an ambiguous match. No candidate is handed out, and decoding entry 1 is
    // refused too.
    EXPECT_EQ(duck_texture_pack_match_parts(dup.pack, &q, 0, out, 4, &count), 2);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(duck_texture_pack_request_decode(dup.pack, 1), -1);
}

TEST(DuckTextureMatch, MoreThanSixtyFourCandidatesFail) {
    test_common::TempDir tmp("duck-match-many");
    // 65 texture-page regions of 16 x 16 words over all-zero VRAM, each at its
    // own x: 65 distinct candidates for a draw over the whole page.
    const std::vector<uint8_t> zeros(16 * 16 * 2);
    const uint64_t hash = XXH3_64bits(zeros.data(), zeros.size());
    for (uint16_t i = 0; i < 65; ++i) {
        DuckTextureKey k{};
        k.texture_hash = hash;
        k.source_width = 256;
        k.source_height = 256;
        k.offset_x = i;
        k.width = 16;
        k.height = 16;
        k.kind = 1;
        k.mode = 2;
        char name[192];
        ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
        // Empty files are enough: entries are listed and matched by name, and the image is not
        // read before a decode.
        write_file(tmp.path() / "replacements" / (std::string(name) + ".png"), "");
    }
    Pack p(tmp.path());
    ASSERT_EQ(p->entries.size(), 65u);
    const std::vector<uint16_t> vram(524288);
    // Covers the whole 256 x 256 page, so it touches each of the 65 regions.
    const HdTextureDrawQuery q{0, 0, 2, 0, 255, 0, 255, 0, 0, vram.data(), vram.size()};
    DuckTextureMatch out[64];
    size_t count = 0;
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, out, 64, &count), -1);
    EXPECT_EQ(count, 0u);
    // The same answer again, from the cache.
    EXPECT_EQ(duck_texture_pack_match_parts(p.pack, &q, 0, out, 64, &count), -1);
    // With the last region out of the draw's reach (u up to 63) there are 64.
    const HdTextureDrawQuery narrow{0, 0, 2, 0, 63, 0, 15, 0, 0, vram.data(), vram.size()};
    // Region i starts at u = i. Those at 0 to 63 touch u 0 to 63, the last by one column, while
    // the one at 64 starts just outside.
    ASSERT_EQ(duck_texture_pack_match_parts(p.pack, &narrow, 0, out, 64, &count), 1);
    EXPECT_EQ(count, 64u);
    // Equal areas sort by entry number.
    for (size_t i = 1; i < count; ++i) EXPECT_LT(out[i - 1].entry_number, out[i].entry_number);
}

#ifdef TEXPACK_EXE
// Everything the command writes to standard output. Its exit status is dropped, and a pipe that
// cannot be opened gives an empty string.
std::string output_of(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Runs the same dump and match through the command line tool. Its numbers are the upload rectangle
// (64 0 8 32), the page and mode (64 0 0), the inclusive texel bounds, and the CLUT position (0
// 256).
TEST(DuckTextureDriver, DumpAndMatchRoundTripFromTheCommandLine) {
    test_common::TempDir tmp("duck-texpack");
    const Scene scene(8);
    std::string image;
    // The tool reads all of VRAM as raw words, low byte first: 524288 words make a file of 1 MiB.
    for (uint16_t w : scene.vram) {
        image.push_back(char(w & 0xFF));
        image.push_back(char(w >> 8));
    }
    write_file(tmp.path() / "vram.bin", image);
    write_file(tmp.path() / "words.bin", scene.texture_bytes());
    const std::string exe = TEXPACK_EXE;
    const std::string vram = (tmp.path() / "vram.bin").string();
    ASSERT_EQ(duck_fixture::run("'" + exe + "' dump '" + (tmp.path() / "a").string() + "' '" + vram +
                                "' 64 0 8 32 64 0 0 0 31 0 31 0 256"),
              0);
    const auto dumps = pngs(tmp.path() / "a" / "dumps");
    ASSERT_EQ(dumps.size(), 1u);
    // texupload-P4-<texture hash>-...: the hash field is the words' XXH3-64.
    const std::string name = dumps[0].filename().string();
    // "texupload-P4-" is 13 characters long, so the 16 hash digits start at index 13.
    std::string field = name.substr(13, 16);
    // xxhsum prints lower-case digits and the name may hold upper-case ones. The cast keeps
    // tolower's argument in its valid range.
    for (char& c : field) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(duck_fixture::first_line("xxhsum -H3 '" + (tmp.path() / "words.bin").string() +
                                       "' | sed 's/.* = //'"),
              field);

    fs::create_directories(tmp.path() / "b" / "replacements");
    const fs::path copy = tmp.path() / "b" / "replacements" / name;
    fs::copy_file(dumps[0], copy);
    // The tool prints the match result, then the path with the covered u, v, width and height: 4 2
    // 16 8.
    EXPECT_EQ(output_of("'" + exe + "' match '" + (tmp.path() / "b").string() + "' '" + vram +
                        "' 64 0 8 32 64 0 0 4 19 2 9 0 256"),
              "1\n" + copy.string() + " 4 2 16 8\n");
    EXPECT_EQ(duck_fixture::run("cmp -s '" + copy.string() + "' '" + dumps[0].string() + "'"), 0);
    // A draw whose CLUT is elsewhere finds nothing; a bad argument is refused.
    EXPECT_EQ(output_of("'" + exe + "' match '" + (tmp.path() / "b").string() + "' '" + vram +
                        "' 64 0 8 32 64 0 0 4 19 2 9 16 256"),
              "0\n");
    EXPECT_NE(duck_fixture::run("'" + exe + "' match x y 2>/dev/null"), 0);
}
#endif

// Shows that a full queue is not an error: the request is answered with "pending" and left out, so
// the caller has to ask again.
TEST(DuckTextureDecode, QueueBoundAndBudget) {
    test_common::TempDir tmp("duck-decode-queue");
    for (int i = 0; i < 40; ++i) {
        char hash[17];
        // Distinct hashes give 40 distinct names, so no entry is ambiguous and each can be
        // requested.
        std::snprintf(hash, sizeof hash, "%016x", i + 1);
        hd_png_fixture::write_png(tmp.path() / "replacements" / duck_fixture::p4_name(hash), 4, 4,
                                  uint8_t(i));
    }
    Pack p(tmp.path());
    ASSERT_EQ(p->entries.size(), 40u);
    {
        // Hold the worker lock so nothing leaves the queue while it fills.
        std::lock_guard<std::mutex> hold(p->worker.lock);
        // With the flag set, a request only queues its job; no thread takes it away, so the queue
        // can be inspected below without the lock.
        p->worker.started = true;  // the worker thread is not started meanwhile
    }
    for (uint64_t id = 1; id <= 32; ++id) EXPECT_EQ(duck_texture_pack_request_decode(p.pack, id), 0);
    // The same 0 as for a queued request, though the two checks below show that entry 33 was
    // neither queued nor noted.
    EXPECT_EQ(duck_texture_pack_request_decode(p.pack, 33), 0);
    EXPECT_EQ(p->worker.decode_queue.size(), 32u);
    EXPECT_EQ(p->worker.decodes.count(33), 0u);
    {
        std::lock_guard<std::mutex> hold(p->worker.lock);
        // Undoes the staged state. If the flag stayed set, no worker would start and the loop
        // below would run out; the queue and its records are emptied together so that they stay in
        // step.
        p->worker.started = false;
        p->worker.decode_queue.clear();
        p->worker.decodes.clear();
    }
    DuckTexturePixels px;
    // Asks again every 5 ms, for 10 seconds at most. Any answer other than 0 ends the wait, and
    // the acquire after it tells success from failure.
    for (int i = 0; i < 2000 && duck_texture_pack_request_decode(p.pack, 33) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(duck_texture_pack_acquire_decoded(p.pack, 33, &px), 1);
    EXPECT_EQ(px.width, 4u);
    // Four texels of four bytes each.
    EXPECT_EQ(px.row_bytes, 16u);
    // Each successful acquire is paired with a release.
    duck_texture_pixels_release(&px);
    // With no budget, an entry that was never requested before is refused at once with -1 instead
    // of being reported as pending.
    duck_texture_pack_set_decode_budget(p.pack, 0);
    EXPECT_EQ(duck_texture_pack_request_decode(p.pack, 34), -1);
}

}  // namespace
