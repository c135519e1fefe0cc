// Draw matching of the Hashes.ini pack: a draw matches only an upload that
// still holds every texel it samples, an exact palette key beats "index",
// 15-bit draws never use "index", two covering uploads are ambiguous, and
// the origin names the word of the first texel inside the upload. Texture
// keys are computed with zlib's CRC-32, not the pack's.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"
#include "textures/hd_texture_pack_internal.h"

namespace {

constexpr uint32_t kIndex = 0xFFFFFFFFu;

using hd_png_fixture::crc_words;

class HdTextureMatch : public ::testing::Test {
protected:
    void SetUp() override {
        vram_.assign(1024 * 512, 0);
        for (size_t i = 0; i < vram_.size(); ++i) vram_[i] = uint16_t(i * 7 + 3);
    }
    void TearDown() override { hd_texture_pack_destroy(pack_); }

    std::vector<uint16_t> words(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        std::vector<uint16_t> out;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) out.push_back(vram_[((y + r) & 511) * 1024 + ((x + c) & 1023)]);
        return out;
    }
    void entry(uint32_t texture, uint32_t palette) {
        char name[32];
        std::snprintf(name, sizeof name, "%08x-%08x.png", texture, palette);
        hd_png_fixture::write_png(tmp_.path() / name, 2, 2);
    }
    void open() {
        char err[128] = "";
        ASSERT_TRUE(hd_texture_pack_create(tmp_.path().c_str(), &pack_, err, sizeof err)) << err;
    }
    void track(uint32_t x, uint32_t y, uint16_t w, uint16_t h) {
        const std::vector<uint16_t> px = words(x, y, w, h);
        ASSERT_TRUE(hd_texture_pack_track_upload(pack_, x, y, w, h, px.data(), px.size(), nullptr));
    }
    HdTextureDrawQuery draw(uint16_t page_x, uint8_t mode, uint8_t u0, uint8_t u1, uint8_t v0,
                            uint8_t v1) const {
        return HdTextureDrawQuery{page_x, 0, mode, u0, u1, v0, v1, 0, 480, vram_.data(), vram_.size()};
    }
    uint32_t palette_hash(uint8_t mode) const { return crc_words(words(0, 480, mode == 0 ? 16 : 256, 1)); }

    test_common::TempDir tmp_{"hdmatch"};
    HdTexturePack* pack_ = nullptr;
    std::vector<uint16_t> vram_;
};

TEST_F(HdTextureMatch, TextureUploadedInTwoHalvesNeverMatchesADrawSpanningBoth) {
    const uint32_t left = crc_words(words(64, 0, 32, 64)), right = crc_words(words(96, 0, 32, 64));
    entry(left, 0);
    entry(right, 0);
    open();
    track(64, 0, 32, 64);
    track(96, 0, 32, 64);
    HdTexturePackMatch m;
    // 15-bit texels 0..63 of page x 64 are words 64..127: both halves.
    HdTextureDrawQuery q = draw(64, 2, 0, 63, 0, 63);
    EXPECT_EQ(hd_texture_pack_match(pack_, &q, &m), 0);
    // Texels 40..50 lie in the right half only: word 104 is column 8 of it.
    q = draw(64, 2, 40, 50, 5, 9);
    ASSERT_EQ(hd_texture_pack_match(pack_, &q, &m), 1);
    EXPECT_EQ(m.texture_hash, right);
    EXPECT_EQ(m.palette_hash, 0u);
    EXPECT_EQ(m.upload_width, 32);
    EXPECT_EQ(m.upload_height, 64);
    EXPECT_EQ(m.origin_x, 8);
    EXPECT_EQ(m.origin_y, 5);
    EXPECT_NE(std::string(m.path).find("-00000000.png"), std::string::npos);

    // A word inside the drawn texels overwritten: no match; one outside: kept.
    hd_texture_pack_invalidate(pack_, 127, 63, 1, 1);
    EXPECT_EQ(hd_texture_pack_match(pack_, &q, &m), 1);
    hd_texture_pack_invalidate(pack_, 110, 7, 1, 1);
    EXPECT_EQ(hd_texture_pack_match(pack_, &q, &m), 0);
}

TEST_F(HdTextureMatch, ExactPaletteKeyBeatsIndexAndFifteenBitNeverUsesIndex) {
    const uint32_t tex = crc_words(words(128, 0, 16, 16));
    entry(tex, palette_hash(1));
    entry(tex, kIndex);
    open();
    track(128, 0, 16, 16);
    HdTexturePackMatch m;
    // 8-bit: u 9 sits in word 4 of the upload at the page's left edge.
    HdTextureDrawQuery q = draw(128, 1, 9, 20, 0, 15);
    ASSERT_EQ(hd_texture_pack_match(pack_, &q, &m), 1);
    EXPECT_EQ(m.palette_hash, palette_hash(1));
    EXPECT_EQ(m.origin_x, 4);
    // Another palette: only the "index" entry fits.
    vram_[480 * 1024 + 3] ^= 1;
    ASSERT_EQ(hd_texture_pack_match(pack_, &q, &m), 1);
    EXPECT_EQ(m.palette_hash, kIndex);
    // 15-bit draws look up palette 0 only.
    q = draw(128, 2, 0, 15, 0, 15);
    EXPECT_EQ(hd_texture_pack_match(pack_, &q, &m), 0);
}

TEST_F(HdTextureMatch, TwoCoveringUploadsAreAmbiguousAndBadCallsAreRefused) {
    const uint32_t tex = crc_words(words(0, 0, 64, 64));
    entry(tex, 0);
    open();
    track(0, 0, 64, 64);
    HdTexturePackMatch m;
    const HdTextureDrawQuery q = draw(0, 2, 0, 63, 0, 63);
    ASSERT_EQ(hd_texture_pack_match(pack_, &q, &m), 1);
    // A second tracked record of the same words (as a restored tracking state
    // can hold): both cover the draw, so no answer is chosen.
    hd_texture::Upload twin = pack_->uploads.back();
    twin.serial = pack_->next_upload_serial++;
    twin.cells.clear();
    pack_->uploads.push_back(twin);
    hd_texture::upload_index_rebuild(pack_);
    m.upload_width = 9;
    EXPECT_EQ(hd_texture_pack_match(pack_, &q, &m), 2);
    EXPECT_EQ(m.upload_width, 0);

    // Colour mode 3, a short VRAM, no VRAM: invalid.
    EXPECT_EQ(hd_texture_pack_match_draw(pack_, 3 << 7, 0, 0, 0, 15, 0, 15, vram_.data(), vram_.size(), &m),
              -1);
    HdTextureDrawQuery bad = q;
    bad.vram_words = 1024 * 511;
    EXPECT_EQ(hd_texture_pack_match(pack_, &bad, &m), -1);
    bad = q;
    bad.vram = nullptr;
    EXPECT_EQ(hd_texture_pack_match(pack_, &bad, &m), -1);
    EXPECT_EQ(hd_texture_pack_match(nullptr, &q, &m), -1);
    // The attribute form: page 0, 15-bit (bit 8).
    EXPECT_EQ(hd_texture_pack_match_draw(pack_, 2 << 7, 0, 0, 0, 63, 0, 63, vram_.data(), vram_.size(), &m),
              2);
}

TEST_F(HdTextureMatch, WrappedTexelRangeMustBeCoveredOnBothSides) {
    // 15-bit u 250..5 on page x 64 reads words 314..319 and 64..69.
    const uint32_t tex = crc_words(words(64, 0, 256, 8));
    entry(tex, 0);
    open();
    track(64, 0, 256, 8);
    HdTexturePackMatch m;
    const HdTextureDrawQuery q = draw(64, 2, 250, 5, 0, 7);
    ASSERT_EQ(hd_texture_pack_match(pack_, &q, &m), 1);
    EXPECT_EQ(m.origin_x, 250);
    hd_texture_pack_invalidate(pack_, 66, 3, 1, 1);
    EXPECT_EQ(hd_texture_pack_match(pack_, &q, &m), 0);
}

}  // namespace
