// The OpenGL renderer's cache of HD replacement textures, with test images:
// the `PSX_HD_GL_CACHE_MIB` budget and its clamp, images the GPU cannot
// hold, least-recently-used eviction within the budget, and a replacement
// image drawn through the textured program.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl_parity.h"
#include "gpu/gl/gl_draw.h"
#include "gpu/gl/gl_hd_cache.h"
#include "gpu/gl/gl_wide_slots.h"

namespace {

using namespace gl_detail;
using gl_parity::GlParity;

TEST(HdGlCache, BudgetFromTheEnvironment) {
    EXPECT_EQ(hd_gl_cache_mib_from(nullptr), 2048);
    EXPECT_EQ(hd_gl_cache_mib_from(""), 2048);
    EXPECT_EQ(hd_gl_cache_mib_from("10"), 64);
    EXPECT_EQ(hd_gl_cache_mib_from("512"), 512);
    EXPECT_EQ(hd_gl_cache_mib_from("20000"), 16384);
    // The hint slot is the top 13 bits of the mixed key.
    EXPECT_LT(hd_gl_hash(~0ull, ~0ull), 8192u);
    EXPECT_EQ(hd_gl_hash(0, 0), 0u);
}

struct TestImage {
    std::vector<uint8_t> pixels;
    GpuHdTextureImage image{};
};

TestImage make_image(uint32_t w, uint32_t h, uint64_t key, uint32_t rgba = 0xFF204080u) {
    TestImage t;
    t.pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(&t.pixels[i * 4], &rgba, 4);
    t.image.pixels = t.pixels.data();
    t.image.width = w;
    t.image.height = h;
    t.image.stride = 4 * w;
    t.image.key = key;
    t.image.revision = 7;
    t.image.span_u = 16;
    t.image.span_v = 16;
    t.image.source = 2;
    return t;
}

class HdGlCacheGl : public GlParity {
protected:
    void SetUp() override {
        setenv("PSX_HD_GL_CACHE_MIB", "10", 1);
        setenv("PSX_GL_MAX_DIM", "2048", 1);
        GlParity::SetUp();
        if (IsSkipped()) return;
        up(1);
    }
    void TearDown() override {
        GlParity::TearDown();
        unsetenv("PSX_HD_GL_CACHE_MIB");
        unsetenv("PSX_GL_MAX_DIM");
    }
};

TEST_F(HdGlCacheGl, OversizedImagesAreRefusedAndLruKeepsTheBudget) {
    EXPECT_EQ(hd_gl_cache_budget_mib(), 64);
    EXPECT_EQ(s_gl_max_dim, 2048);
    // Wider or taller than the GPU allows, or not of the layout the cache
    // takes: never uploaded.
    TestImage wide = make_image(2049, 1, 1), tall = make_image(1, 2049, 2), odd = make_image(4, 4, 3);
    odd.image.stride = 20;
    EXPECT_EQ(hd_gl_texture_for(&wide.image), 0u);
    EXPECT_EQ(hd_gl_texture_for(&tall.image), 0u);
    EXPECT_EQ(hd_gl_texture_for(&odd.image), 0u);
    EXPECT_EQ(s_hd_gl_cache_bytes, 0u);
    TestImage edge = make_image(2048, 1, 4);
    EXPECT_NE(hd_gl_texture_for(&edge.image), 0u);

    // 4 MiB images: sixteen fill the 64 MiB budget with the first one.
    std::vector<TestImage> images;
    for (int i = 0; i < 20; ++i) images.push_back(make_image(1024, 1024, 100 + uint64_t(i)));
    GLuint first = 0;
    for (int i = 0; i < 20; ++i) {
        const GLuint t = hd_gl_texture_for(&images[size_t(i)].image);
        ASSERT_NE(t, 0u) << i;
        if (i == 0) first = t;
        EXPECT_LE(s_hd_gl_cache_bytes, uint64_t(64) << 20) << i;
        // The first image stays the most recently used one.
        EXPECT_EQ(hd_gl_texture_for(&images[0].image), first) << i;
    }
    EXPECT_EQ(s_hd_gl_cache_bytes, uint64_t(64) << 20);
    EXPECT_GE(hd_gl_find(images[0].image.key, 7), 0);
    EXPECT_GE(hd_gl_find(images[19].image.key, 7), 0);
    // The least recently used ones went, the small one first.
    EXPECT_LT(hd_gl_find(4, 7), 0);
    EXPECT_LT(hd_gl_find(images[1].image.key, 7), 0);
    EXPECT_LT(hd_gl_find(images[4].image.key, 7), 0);
    EXPECT_GE(hd_gl_find(images[5].image.key, 7), 0);
    // Another revision of a key is another image.
    EXPECT_LT(hd_gl_find(images[19].image.key, 8), 0);
}

// A 32 x 32 image over the 16 x 16 texels at (0, 0) of a page, drawn raw:
// its opaque pixels replace the texels, its transparent half (alpha below
// 128, kind 2) leaves VRAM alone.
TEST_F(HdGlCacheGl, ReplacementImageIsDrawnInPlaceOfTheTexels) {
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_parity::reset_gl_side();
    std::memset(vram, 0, sizeof vram);
    gpu_reset_state(0);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    TestImage img = make_image(32, 32, 55);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            uint8_t *p = &img.pixels[(size_t(y) * 32 + x) * 4];
            p[0] = uint8_t(8 * x);
            p[1] = uint8_t(8 * y);
            p[2] = 200;
            p[3] = x < 16 ? 255 : 100;
        }
    const float cols[3][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
    const UvLimits lim{0, 0, 15, 15};
    const int ax[3] = {100, 116, 100}, ay[3] = {50, 50, 66};
    const int au[3] = {0, 16, 0}, av[3] = {0, 0, 16};
    gpu_textured_triangle(ax, ay, au, av, cols, 2 << 7, 0, 0, 1, -1, &lim, false, &img.image);
    const int bx[3] = {116, 100, 116}, by[3] = {50, 66, 66};
    const int bu[3] = {16, 0, 16}, bv[3] = {0, 16, 16};
    gpu_textured_triangle(bx, by, bu, bv, cols, 2 << 7, 0, 0, 1, -1, &lim, false, &img.image);
    const gl_parity::Image v = gl_parity::read_gl_vram();
    int bad = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Texel x samples image column 2x.
            const uint16_t want = x < 8 ? uint16_t(((2 * x) & 31) | (((2 * y) & 31) << 5) | (25 << 10)) : 0;
            if (v[size_t(50 + y) * 1024 + size_t(100 + x)] != want) ++bad;
        }
    EXPECT_EQ(bad, 0);
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

// A replacement triangle queued for the wide surface still samples its own
// image when the image is evicted before the queue is drawn: the eviction
// draws the queue first. The centre is drawn into the wide surface here
// (no centre copy), so the queue holds the centre triangle.
TEST_F(HdGlCacheGl, AnEvictedImageIsDrawnIntoTheQueuedWideSurfaceFirst) {
    const int keep_fast = s_wide_fast;
    s_wide_fast = 0;
    gr_install_backend(&GL_BACKEND, GR_OPENGL);
    gl_parity::reset_gl_side();
    std::memset(vram, 0, sizeof vram);
    gpu_reset_state(0);
    up_add(0, 0, 1023, 511);
    flush_cpu_upload();
    gr_wide_configure(432, 56);
    gr_wide_set_target(0);
    gr_set_draw_area(0, 0, 1023, 511);
    TestImage img = make_image(32, 32, 55, 0xFF30C0E0u);
    const float cols[3][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
    const UvLimits lim{0, 0, 15, 15};
    const int ax[3] = {100, 116, 100}, ay[3] = {50, 50, 66};
    const int au[3] = {0, 16, 0}, av[3] = {0, 0, 16};
    gpu_textured_triangle(ax, ay, au, av, cols, 2 << 7, 0, 0, 1, -1, &lim, false, &img.image);
    flush_batches(kFlushReadback);
    // Sixteen 4 MiB images fill the 64 MiB budget: the small one goes.
    std::vector<TestImage> fill;
    for (int i = 0; i < 16; ++i) fill.push_back(make_image(1024, 1024, 200 + uint64_t(i), 0xFF0000FFu));
    for (TestImage &t : fill) ASSERT_NE(hd_gl_texture_for(&t.image), 0u);
    ASSERT_LT(hd_gl_find(55, 7), 0);
    // Read straight from both surfaces, so that nothing drains the queue.
    const int slot = wide_slot_for_key(0);
    ASSERT_GE(slot, 0);
    const auto pixel = [](GLuint fbo, int x, int y) {
        uint32_t p = 0;
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &p);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return p & 0xFFFFFFu;
    };
    const uint32_t hr = pixel(s_hr_fbo, 103, 52);
    EXPECT_NE(hr, 0u);
    EXPECT_EQ(pixel(s_wide_slots[slot].fbo, 103 + 56, 52), hr) << "the wide surface got the replacement";
    gr_wide_disable_target();
    gr_wide_configure(0, 0);
    s_wide_fast = keep_fast;
    gr_install_backend(&SW_BACKEND, GR_SOFTWARE);
}

}  // namespace
