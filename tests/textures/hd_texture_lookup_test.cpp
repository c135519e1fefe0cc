// Replacement lookup of the HD texture session: the Hashes.ini pack's image
// mapped onto the upload's texels, a pending decode answered later, the
// DuckStation-layout pack's single replacement (also from the renderer's
// cache), composed images with the VRAM base outside the covered part, the
// alpha classes, the composition cache's reuse, eviction and hard limits.
// Replacement keys are hashed with zlib and xxHash directly.

#include <gtest/gtest.h>
#include <xxhash.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hd_session_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kPage15 = 2 | 2 << 7;  // page x 128, 15-bit

// Asks until the image is there (decodes run on the packs' workers).
int acquire_eventually(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4], int semi,
                       GpuHdTextureImage* image, bool gl = false) {
    for (int i = 0; i < 500; ++i) {
        const int rc = gl ? gpu_hd_textures_acquire_gl_draw(texpage, clut_x, clut_y, uv, 0, semi, image)
                          : gpu_hd_textures_acquire_draw(texpage, clut_x, clut_y, uv, 0, semi, image);
        if (rc) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// The RGBA8 colour of a 15-bit word as the composition's base layer has it.
std::vector<uint8_t> base_rgba(uint16_t c) {
    auto x = [](uint32_t v) { return uint8_t(((v & 31) * 255 + 15) / 31); };
    return {x(c), x(c >> 5), x(c >> 10), uint8_t(c == 0 ? 0 : (c & 0x8000) ? 128 : 255)};
}

std::vector<uint8_t> pixel(const GpuHdTextureImage& img, uint32_t x, uint32_t y) {
    const uint8_t* p = img.pixels + size_t(y) * img.stride + size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

class HdTextureLookup : public hd_session_fixture::Session {
protected:
    void fill_pattern() {
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 13 + 1);
    }
    // XXH3-64 of the w x h words at (x, y), row after row, low byte first.
    uint64_t xxh_rect(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        std::vector<uint8_t> bytes;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                const uint16_t v = vram[(y + r) * 1024 + x + c];
                bytes.push_back(uint8_t(v));
                bytes.push_back(uint8_t(v >> 8));
            }
        return XXH3_64bits(bytes.data(), bytes.size());
    }
    // A texture-page replacement of a 15-bit region of page x 128 whose
    // image is the given pixels.
    void page_entry(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t img_w, uint32_t img_h,
                    const std::vector<uint8_t>& rgba, bool semi = false) {
        DuckTextureKey k{};
        k.texture_hash = xxh_rect(128 + x, y, w, h);
        k.source_width = 256;
        k.source_height = 256;
        k.offset_x = uint16_t(x);
        k.offset_y = uint16_t(y);
        k.width = uint16_t(w);
        k.height = uint16_t(h);
        k.kind = 1;
        k.mode = 2;
        k.semitransparent = semi ? 1 : 0;
        char name[192];
        ASSERT_EQ(duck_texture_format_name(&k, name, sizeof name), 1);
        hd_png_fixture::write_file(tmp_.path() / "replacements" / (std::string(name) + ".png"),
                                   hd_png_fixture::png_from_rgba(img_w, img_h, rgba));
    }

    test_common::TempDir tmp_{"hdlookup"};
};

TEST_F(HdTextureLookup, HashesImageMapsTheUploadOntoItsTexelsOnceDecoded) {
    fill_pattern();
    // A 4-bit texture of 8 x 32 words at the left edge of page x 128, its
    // palette at (0, 480); keys hashed with zlib's CRC-32.
    auto crc = [&](uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        std::vector<uint8_t> b;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) {
                b.push_back(uint8_t(vram[(y + r) * 1024 + x + c]));
                b.push_back(uint8_t(vram[(y + r) * 1024 + x + c] >> 8));
            }
        return uint32_t(crc32(0, b.data(), uInt(b.size())));
    };
    const uint32_t tex = crc(128, 0, 8, 32), pal = crc(0, 480, 16, 1);
    char name[32];
    std::snprintf(name, sizeof name, "%08x-%08x.png", tex, pal);
    // Large enough that its decode is still running at the first draw.
    hd_png_fixture::write_png(tmp_.path() / name, 1024, 1024, 7);
    install_hashes(tmp_.path(), true, false);
    gpu_hd_textures_track_upload(128, 0, 8, 32);

    // Texels 9..30: u 9 lies in word 2, one texel into it.
    const int uv[4] = {9, 3, 30, 20};
    GpuHdTextureImage img;
    EXPECT_EQ(gpu_hd_textures_acquire_gl_draw(2, 0, 480, uv, 0, 0, &img), 0);
    EXPECT_EQ(img.source, 0u);
    ASSERT_EQ(acquire_eventually(2, 0, 480, uv, 0, &img, true), 1);
    EXPECT_EQ(img.source, uint32_t(kHdImageHashesPalette));
    EXPECT_EQ(img.key, uint64_t(tex) << 32 | pal);
    EXPECT_EQ(img.revision, hd_session::state().generation);
    EXPECT_EQ(img.width, 1024u);
    EXPECT_EQ(img.stride, 4096u);
    EXPECT_EQ(img.origin_u, 0);
    EXPECT_EQ(img.origin_v, 0);
    EXPECT_EQ(img.span_u, 32u);
    EXPECT_EQ(img.span_v, 32u);
    EXPECT_EQ(pixel(img, 3, 2), (std::vector<uint8_t>{3, 2, 7, 255}));
    EXPECT_GE(session().counters.matched_draws, 2u);
    EXPECT_EQ(session().counters.ready_draws, 1u);
    // The renderer's cache is never asked for a Hashes.ini image.
    EXPECT_EQ(hd_session_fixture::renderer_log().asked_key, 0u);

    gpu_hd_textures_release_image(&img);
    const GpuHdTextureImage zero{};
    EXPECT_EQ(std::memcmp(&img, &zero, sizeof img), 0);
    gpu_hd_textures_release_image(&img);
    gpu_hd_textures_release_image(nullptr);

    // Replacements off: nothing, though the draw still counts.
    install_hashes(tmp_.path(), false, false);
    gpu_hd_textures_track_upload(128, 0, 8, 32);
    EXPECT_EQ(gpu_hd_textures_acquire_draw(2, 0, 480, uv, 0, 0, &img), 0);
    EXPECT_EQ(session().counters.draw_queries, 1u);
}

TEST_F(HdTextureLookup, SingleLayoutReplacementCoveringTheDraw) {
    fill_pattern();
    page_entry(0, 0, 64, 64, 128, 128, hd_png_fixture::pattern(128, 128, 9));
    install_duck(tmp_.path(), true, false);
    const int uv[4] = {0, 0, 63, 63};
    GpuHdTextureImage img;
    ASSERT_EQ(acquire_eventually(kPage15, 0, 0, uv, 0, &img), 1);
    EXPECT_EQ(img.source, uint32_t(kHdImageDuckOpaque));
    EXPECT_EQ(img.key, 1u);
    EXPECT_EQ(img.origin_u, 0);
    EXPECT_EQ(img.span_u, 64u);
    EXPECT_EQ(img.span_v, 64u);
    EXPECT_EQ(img.width, 128u);
    EXPECT_EQ(pixel(img, 127, 5), (std::vector<uint8_t>{127, 5, 9, 255}));
    gpu_hd_textures_release_image(&img);

    // The renderer already holds the texture: no pixels, its size.
    hd_session_fixture::renderer_log().cached = true;
    hd_session_fixture::renderer_log().cached_width = 128;
    hd_session_fixture::renderer_log().cached_height = 128;
    ASSERT_EQ(gpu_hd_textures_acquire_gl_draw(kPage15, 0, 0, uv, 0, 0, &img), 1);
    EXPECT_EQ(img.pixels, nullptr);
    EXPECT_EQ(img.width, 128u);
    EXPECT_EQ(img.stride, 512u);
    EXPECT_EQ(hd_session_fixture::renderer_log().asked_key, 1u);
    EXPECT_EQ(hd_session_fixture::renderer_log().asked_revision, hd_session::state().generation);
    gpu_hd_textures_release_image(&img);
}

TEST_F(HdTextureLookup, HalfCoveredDrawIsComposedOverItsVramTexels) {
    fill_pattern();
    page_entry(0, 0, 64, 64, 64, 64, hd_png_fixture::pattern(64, 64, 4));
    install_duck(tmp_.path(), true, false);
    const int uv[4] = {0, 0, 127, 63};
    GpuHdTextureImage img;
    ASSERT_EQ(acquire_eventually(kPage15, 0, 0, uv, 0, &img), 1);
    EXPECT_EQ(img.source, uint32_t(kHdImageComposed));
    EXPECT_NE(img.key & (uint64_t(1) << 63), 0u);
    EXPECT_EQ(img.width, 128u);
    EXPECT_EQ(img.height, 64u);
    EXPECT_EQ(img.span_u, 128u);
    EXPECT_EQ(img.span_v, 64u);
    // Texels 0..63 from the replacement, 64..127 from VRAM.
    EXPECT_EQ(pixel(img, 10, 5), (std::vector<uint8_t>{10, 5, 4, 255}));
    EXPECT_EQ(pixel(img, 63, 63), (std::vector<uint8_t>{63, 63, 4, 255}));
    EXPECT_EQ(pixel(img, 64, 0), base_rgba(vram[128 + 64]));
    EXPECT_EQ(pixel(img, 100, 7), base_rgba(vram[7 * 1024 + 128 + 100]));
    const uint64_t key = img.key;
    EXPECT_EQ(session().counters.composition_builds, 1u);

    // Drawn again: the same composition, and it outlives its eviction.
    GpuHdTextureImage again;
    ASSERT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv, 0, 0, &again), 1);
    EXPECT_EQ(again.key, key);
    EXPECT_EQ(again.pixels, img.pixels);
    EXPECT_EQ(session().counters.composition_hits, 1u);
    gpu_hd_textures_reset_tracking();
    EXPECT_TRUE(session().compositions.empty());
    EXPECT_EQ(pixel(again, 10, 5), (std::vector<uint8_t>{10, 5, 4, 255}));
    gpu_hd_textures_release_image(&again);
    gpu_hd_textures_release_image(&img);

    // New texels under the uncovered part: a new composition.
    vram[7 * 1024 + 128 + 100] ^= 0x1F;
    ASSERT_EQ(acquire_eventually(kPage15, 0, 0, uv, 0, &img), 1);
    EXPECT_NE(img.key, key);
    EXPECT_EQ(pixel(img, 100, 7), base_rgba(vram[7 * 1024 + 128 + 100]));
    gpu_hd_textures_release_image(&img);
}

TEST_F(HdTextureLookup, AlphaClassesWithAndWithoutTheSemiTransparentFlag) {
    fill_pattern();
    const uint8_t texels[5][4] = {
        {0, 0, 0, 255}, {10, 0, 0, 200}, {0, 0, 0, 0}, {50, 60, 70, 100}, {50, 60, 70, 243}};
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) rgba.insert(rgba.end(), texels[x % 5], texels[x % 5] + 4);
    page_entry(0, 0, 64, 64, 64, 64, rgba, false);
    page_entry(0, 0, 64, 64, 64, 64, rgba, true);
    install_duck(tmp_.path(), true, false);
    using Px = std::vector<uint8_t>;
    const Px opaque[5] = {{0, 0, 0, 255}, {10, 0, 0, 255}, {0, 0, 0, 0}, {0, 0, 0, 0}, {50, 60, 70, 255}};
    const Px semi[5] = {{0, 0, 0, 0}, {10, 0, 0, 128}, {0, 0, 0, 0}, {50, 60, 70, 128}, {50, 60, 70, 255}};
    const int uv[4] = {0, 0, 127, 63};
    for (int draw_semi = 0; draw_semi < 2; ++draw_semi) {
        GpuHdTextureImage img;
        ASSERT_EQ(acquire_eventually(kPage15, 0, 0, uv, draw_semi, &img), 1);
        ASSERT_EQ(img.source, uint32_t(kHdImageComposed));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(pixel(img, uint32_t(i), 3), draw_semi ? semi[i] : opaque[i]) << draw_semi << " " << i;
        gpu_hd_textures_release_image(&img);
    }
}

TEST_F(HdTextureLookup, TheTwoHundredFiftySeventhCompositionEvictsTheLeastRecentlyUsed) {
    fill_pattern();
    page_entry(0, 0, 16, 16, 16, 16, hd_png_fixture::pattern(16, 16, 1));
    install_duck(tmp_.path(), true, false);
    // 257 draws of different sizes, each half covered by the replacement.
    auto draw = [](int i, GpuHdTextureImage* img) {
        const int uv[4] = {0, 0, 31 + i % 64, 20 + i / 64};
        return acquire_eventually(kPage15, 0, 0, uv, 0, img);
    };
    GpuHdTextureImage img;
    std::vector<uint64_t> keys;
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(draw(i, &img), 1) << i;
        keys.push_back(img.key);
        gpu_hd_textures_release_image(&img);
    }
    ASSERT_EQ(session().compositions.size(), 256u);
    ASSERT_EQ(draw(0, &img), 1);  // the first becomes the most recent
    EXPECT_EQ(img.key, keys[0]);
    gpu_hd_textures_release_image(&img);
    ASSERT_EQ(draw(256, &img), 1);
    gpu_hd_textures_release_image(&img);
    EXPECT_EQ(session().compositions.size(), 256u);
    EXPECT_EQ(session().counters.composition_builds, 257u);
    ASSERT_EQ(draw(0, &img), 1);
    EXPECT_EQ(img.key, keys[0]);
    gpu_hd_textures_release_image(&img);
    ASSERT_EQ(draw(1, &img), 1);  // evicted: built anew
    EXPECT_NE(img.key, keys[1]);
    gpu_hd_textures_release_image(&img);
    EXPECT_EQ(session().counters.composition_builds, 258u);
    uint64_t bytes = 0;
    for (const auto& c : session().compositions) bytes += uint64_t(c->width) * c->height * 4;
    EXPECT_EQ(session().composition_bytes, bytes);
}

TEST_F(HdTextureLookup, CompositionsPastTheSizeLimitsGiveNoImage) {
    fill_pattern();
    // Over 8192 pixels wide: 65 image pixels a texel over a 128-texel draw.
    page_entry(0, 0, 64, 64, 4160, 64, std::vector<uint8_t>(4160 * 64 * 4, 255));
    // Over 64 MiB: 64 pixels a texel both ways over 128 x 128 texels.
    page_entry(0, 128, 64, 64, 4096, 64, std::vector<uint8_t>(4096 * 64 * 4, 255));
    page_entry(0, 192, 64, 64, 64, 4096, std::vector<uint8_t>(64 * 4096 * 4, 255));
    install_duck(tmp_.path(), true, false);
    // Every image decoded first, so only the limits can refuse.
    for (uint64_t id = 1; id <= 3; ++id) {
        int rc = 0;
        for (int i = 0; i < 500 && rc != 1; ++i) {
            rc = duck_texture_pack_request_decode(session().duck, id);
            if (rc != 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(rc, 1) << id;
    }
    GpuHdTextureImage img;
    for (const auto& uv : {std::vector<int>{0, 0, 127, 63}, std::vector<int>{0, 128, 127, 255}}) {
        EXPECT_EQ(gpu_hd_textures_acquire_draw(kPage15, 0, 0, uv.data(), 0, 0, &img), 0) << uv[1];
        EXPECT_EQ(img.source, 0u);
    }
    EXPECT_GE(session().counters.matched_draws, 2u);
    EXPECT_TRUE(session().compositions.empty());
    EXPECT_EQ(session().counters.composition_builds, 0u);
}

}  // namespace
