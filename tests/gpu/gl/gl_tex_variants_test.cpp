// The texturing program's specialised copies: the feature bits a textured
// primitive records (a copy built without a path some primitive takes
// would draw it wrong), and on Mesa's software driver that batches are
// drawn with a copy made for what they use, reused for the next batch of
// the same kind, while the picture stays the software rasteriser's word for
// word as the program changes from batch to batch.
#include <gtest/gtest.h>

#include <cstdint>

#include "gl_parity.h"
#include "gpu/gl/gl_tex_variants.h"

namespace {

using namespace gl_detail;

struct TexFeatureCase {
    const char *name;
    int depth;
    uint32_t window;
    int filter;
    bool image, raw, dither;
    int want;
};

TEST(GlTexVariants, EachPrimitiveRecordsThePathsItTakes) {
    // Window words: mask x 3 (bits 0..4), mask y only 4 (bits 5..9), and an
    // offset without a mask (bits 10..19), which the console ignores.
    const TexFeatureCase cases[] = {
        {"4-bit nearest modulated", 0, 0, 0, false, false, false, kTexFeatDepth4 | kTexFeatMod},
        {"8-bit raw", 1, 0, 0, false, true, false, kTexFeatDepth8 | kTexFeatRaw},
        {"15-bit dithered", 2, 0, 0, false, false, true, kTexFeatDepth15 | kTexFeatMod | kTexFeatDither},
        {"window mask x", 0, 3u, 0, false, false, false, kTexFeatDepth4 | kTexFeatMod | kTexFeatWindow},
        {"window mask y only", 0, 4u << 5, 0, false, false, false,
         kTexFeatDepth4 | kTexFeatMod | kTexFeatWindow},
        {"window offsets without a mask", 0, (7u << 10) | (9u << 15), 0, false, false, false,
         kTexFeatDepth4 | kTexFeatMod},
        {"rounded texels only", 0, 0, 32, false, false, false,
         kTexFeatSampling | kTexFeatDepth4 | kTexFeatMod},
        {"bilinear", 0, 0, 1, false, false, false,
         kTexFeatSampling | kTexFeatFilter | kTexFeatDepth4 | kTexFeatMod},
        {"edge-directed with level of detail", 2, 0, 3 | 16, false, false, false,
         kTexFeatSampling | kTexFeatFilter | kTexFeatLod | kTexFeatDepth15 | kTexFeatMod},
        {"level of detail alone", 1, 0, 16, false, false, false,
         kTexFeatSampling | kTexFeatLod | kTexFeatDepth8 | kTexFeatMod},
        {"replacement image", 0, 0, 0, true, false, false, kTexFeatHd | kTexFeatDepth4 | kTexFeatMod},
    };
    for (const TexFeatureCase &c : cases)
        EXPECT_EQ(tex_prim_features(c.depth, c.window, c.filter, c.image, c.raw, c.dither), c.want) << c.name;
}

TEST(GlTexVariants, DefinesSwitchOffExactlyTheAbsentPaths) {
    char text[512];
    tex_variant_defines(kTexFeatDepth8 | kTexFeatRaw | kTexFeatWindow, text, int(sizeof text));
    EXPECT_STREQ(text,
                 "#define TEX_D4 0\n#define TEX_D8 1\n#define TEX_D15 0\n#define TEX_WINDOW 1\n"
                 "#define TEX_FILTER 0\n#define TEX_LOD 0\n#define TEX_HD 0\n#define TEX_RAW 1\n"
                 "#define TEX_MOD 0\n#define TEX_DITHER 0\n");
}

using gl_parity::GlParity;
using gl_parity::Image;

// Noise with a 4-bit CLUT at (0, 480) whose entry 0 is transparent.
Image variant_start_image() {
    Image v = vram_parity::noise(77);
    v[480 * 1024] = 0x0000;
    return v;
}

int variant_page(int x64, int depth) { return x64 | (depth << 7); }

TEST_F(GlParity, BatchesDrawWithACopyMadeForWhatTheyUse) {
    const Image start = variant_start_image();
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        up(scale);
        ASSERT_EQ(tex_variant_count(), 0);
        // 4-bit sprites, then 15-bit through a window, then 4-bit again:
        // two copies, the first used twice, and the per-draw uniforms (the
        // scale's sub-pixel shift among them) carried from one to the next.
        const gl_parity::Diff d = compare(start, [] {
            gr_set_color_modulation(200, 90, 128, 0);
            gr_draw_textured_rect(40, 40, 64, 48, 3, 5, 0, 480, variant_page(2, 0));
            gl_detail::flush_batches(gl_detail::kFlushReadback);
            gr_set_texture_window((2u << 15) | (1u << 10) | (3u << 5) | 1u);
            gr_set_semi_transparency(1, 1);
            gr_draw_textured_rect(120, 40, 80, 80, 7, 9, 0, 0, variant_page(15, 2));
            gl_detail::flush_batches(gl_detail::kFlushReadback);
            gr_set_texture_window(0);
            gr_set_semi_transparency(0, 0);
            gr_draw_textured_rect(220, 40, 64, 48, 30, 20, 0, 480, variant_page(2, 0));
        });
        EXPECT_EQ(d.count, 0) << gl_parity::describe(d);
        EXPECT_EQ(tex_variant_count(), 2);
        gl_renderer_shutdown();
    }
}

}  // namespace
