// Specialised copies of the texturing program: a textured batch records
// which paths its primitives take (texel depths, texture window, filters,
// level of detail, replacement images, raw or modulated colour,
// dithering), and its flush draws with a copy of the program built without
// the paths no primitive takes. Copies are built on first use and kept for
// the context; the full program serves any batch a copy cannot.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"

namespace gl_detail {

// Bits of a textured batch's feature word (s_tb_features). Bits 0 and 1
// are also what the program reads from u_features.
enum GlTexFeature : int {
    kTexFeatSampling = 1,  // a filter word other than nearest (incl. rounded texels)
    kTexFeatHd = 2,        // a replacement image
    kTexFeatDepth4 = 4,
    kTexFeatDepth8 = 8,
    kTexFeatDepth15 = 16,
    kTexFeatWindow = 32,  // a texture window with a mask bit set
    kTexFeatFilter = 64,  // filter mode 1..3
    kTexFeatLod = 128,    // level-of-detail sampling
    kTexFeatRaw = 256,    // drawn without modulation
    kTexFeatMod = 512,    // modulated
    kTexFeatDither = 1024,
};

// The feature bits of one textured primitive: texel depth 0..2, the
// GP0(E2h) window word, the vertex filter word, whether it has a
// replacement image, is raw and is dither-eligible.
int tex_prim_features(int depth, uint32_t window, int filter, bool image, bool raw, bool dither);

// The GLSL defines that switch a program copy's paths for `features`
// ("#define TEX_D4 1\n..."), written into out (cap bytes, at least 256).
void tex_variant_defines(int features, char *out, int cap);

// Makes the program copy for `features` the texturing program (s_tex_prog
// and its uniform locations) and current, building it on first use; the
// uniform values of the previous texturing program carry over.
void tex_program_use(int features);

// The copies built so far (for diagnostics and tests).
int tex_variant_count(void);

// Bring-up: the full program just built becomes the fallback. Shutdown or
// context loss: every copy is forgotten (the context took the names).
void tex_variants_reset(GLuint full_program);

}  // namespace gl_detail
