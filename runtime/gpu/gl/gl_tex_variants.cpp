// Specialised copies of the texturing program, built on first use and
// chosen per textured batch from the paths its primitives take.

#include "gpu/gl/gl_tex_variants.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "gpu/gl/gl_shaders.h"
#include "gpu/gl/gl_state.h"

namespace gl_detail {

namespace {

// Leaves out kTexFeatSampling, which has no define and reaches the program through u_features, so
// batches that differ only in that bit share one copy.
constexpr int kTexVariantKeyBits = kTexFeatHd | kTexFeatDepth4 | kTexFeatDepth8 | kTexFeatDepth15 |
                                   kTexFeatWindow | kTexFeatFilter | kTexFeatLod | kTexFeatRaw | kTexFeatMod |
                                   kTexFeatDither;
// Failed builds take an entry too; once the table is full, a new key gets the full program.
constexpr int kTexVariantMax = 64;

// The uniform locations of one copy, in the order of the globals they
// become while it is the texturing program.
struct TexVariantLocs {
    // texvar_lookup fills this by position, so a field added or moved here has to move there as
    // well.
    GLint vram, palette, hd, semipass, semimode, maskset, bcls, features;
    GLint xoff, xhalf, xscale, xcenter, shift, zbias;
    GLint aniso, accurate, dither;
};

// loc may hold leftovers from an earlier use of the entry when prog is 0, so it is read only for a
// non-zero prog.
struct TexVariant {
    int key;
    GLuint prog;  // 0: the build failed, the full program stands in
    TexVariantLocs loc;
};

TexVariant s_texvar_list[kTexVariantMax];
int s_texvar_n = 0;
// Stands outside the list under key -1; prog 0 means no full program is registered, which turns
// the copies off in tex_program_use.
TexVariant s_texvar_full{-1, 0, {}};

// GL gives -1 for a uniform the linked program does not use, as happens when a path is built out;
// hence the >= 0 tests before each read or write.
TexVariantLocs texvar_lookup(GLuint prog) {
    auto at = [prog](const char *name) { return p_glGetUniformLocation(prog, name); };
    return TexVariantLocs{at("u_vram"),     at("u_palette"), at("u_hd_texture"), at("u_semipass"),
                          at("u_semimode"), at("u_maskset"), at("u_bcls"),       at("u_features"),
                          at("u_xoff"),     at("u_xhalf"),   at("u_xscale"),     at("u_xcenter"),
                          at("u_shift"),    at("u_zbias"),   at("u_aniso"),      at("u_accurate"),
                          at("u_dither")};
}

// A location is valid only for its own program, so s_tex_prog and these globals have to change
// together.
void texvar_publish(const TexVariant &v) {
    s_tex_prog = v.prog;
    s_uVram = v.loc.vram;
    s_uPalette = v.loc.palette;
    s_uHdTexture = v.loc.hd;
    s_uSemipass = v.loc.semipass;
    s_uSemimode = v.loc.semimode;
    s_uMaskset = v.loc.maskset;
    s_tex_uBcls = v.loc.bcls;
    s_tex_uFeatures = v.loc.features;
    s_tex_uXoff = v.loc.xoff;
    s_tex_uXhalf = v.loc.xhalf;
    s_tex_uXscale = v.loc.xscale;
    s_tex_uXcenter = v.loc.xcenter;
    s_tex_uShift = v.loc.shift;
    s_tex_uZbias = v.loc.zbias;
    s_uAniso = v.loc.aniso;
    s_uAccurate = v.loc.accurate;
    s_tex_uDither = v.loc.dither;
}

// Makes `to` the texturing program: the values the current one holds for
// the per-draw uniforms carry over, the settings come from their state.
void texvar_switch(const TexVariant &to) {
    // The old program and its locations are taken first because texvar_publish overwrites the
    // globals they come from.
    const GLuint from = s_tex_prog;
    const GLint from_f[6] = {s_tex_uXoff,    s_tex_uXhalf, s_tex_uXscale,
                             s_tex_uXcenter, s_tex_uShift, s_tex_uZbias};
    const GLint from_i[5] = {s_uSemipass, s_uSemimode, s_uMaskset, s_tex_uBcls, s_tex_uFeatures};
    const GLint to_f[6] = {to.loc.xoff,    to.loc.xhalf, to.loc.xscale,
                           to.loc.xcenter, to.loc.shift, to.loc.zbias};
    const GLint to_i[5] = {to.loc.semipass, to.loc.semimode, to.loc.maskset, to.loc.bcls, to.loc.features};
    // Starting values for when there is no previous program, or where it lacks the uniform.
    float fv[6] = {0.0f, 512.0f, 1.0f, 0.0f, s_shift_hr, 0.0f};
    GLint iv[5] = {0, 0, 0, 0, 0};
    // These reads name their program, so they work even when texvar_build has left another one
    // current.
    if (from) {
        for (int k = 0; k < 6; ++k)
            if (from_f[k] >= 0) p_glGetUniformfv(from, from_f[k], &fv[k]);
        for (int k = 0; k < 5; ++k)
            if (from_i[k] >= 0) p_glGetUniformiv(from, from_i[k], &iv[k]);
    }
    // glUniform writes to the current program, so this has to come before the writes below.
    p_glUseProgram(to.prog);
    for (int k = 0; k < 6; ++k)
        if (to_f[k] >= 0) p_glUniform1f(to_f[k], fv[k]);
    for (int k = 0; k < 5; ++k)
        if (to_i[k] >= 0) p_glUniform1i(to_i[k], iv[k]);
    if (to.loc.aniso >= 0) p_glUniform1i(to.loc.aniso, s_tex_aniso);
    if (to.loc.accurate >= 0) p_glUniform1i(to.loc.accurate, s_accurate_blend);
    if (to.loc.dither >= 0) p_glUniform1i(to.loc.dither, s_dither_mode);
    texvar_publish(to);
}

// GLSL wants #version ahead of other directives, so the defines go in right after the source's
// first line. A source without a newline counts as a failed build.
GLuint texvar_build(int key) {
    const char *src = kGlslDrawTexFrag;
    const char *body = std::strchr(src, '\n');
    if (!body) return 0;
    char defines[512];
    tex_variant_defines(key, defines, int(sizeof defines));
    std::string text(src, size_t(body - src) + 1);
    text += defines;
    text += body + 1;
    const GLuint prog = build_program_ex(kGlslDrawTexVert, text.c_str(), 1);
    if (!prog) return 0;
    const TexVariantLocs loc = texvar_lookup(prog);
    // Sampler units are stored in the program, so setting them once here is enough; texvar_switch
    // does not carry them over.
    p_glUseProgram(prog);
    if (loc.vram >= 0) p_glUniform1i(loc.vram, 0);
    if (loc.palette >= 0) p_glUniform1i(loc.palette, 1);
    if (loc.hd >= 0) p_glUniform1i(loc.hd, 2);
    return prog;
}

// The reference points into static storage and stays usable after later builds. A program of 0 in
// the list is a remembered failure, so a broken key is not compiled again for each batch.
const TexVariant &texvar_for(int key) {
    for (int i = 0; i < s_texvar_n; ++i)
        if (s_texvar_list[i].key == key) return s_texvar_list[i].prog ? s_texvar_list[i] : s_texvar_full;
    if (s_texvar_n == kTexVariantMax) return s_texvar_full;
    // The entry is claimed before the build so that a failure is recorded as well.
    TexVariant &v = s_texvar_list[s_texvar_n++];
    v.key = key;
    v.prog = texvar_build(key);
    if (v.prog) v.loc = texvar_lookup(v.prog);
    // The build left its program current; the caller's switch reads the
    // previous texturing program's values by name, not from the binding.
    return v.prog ? v : s_texvar_full;
}

}  // namespace

// For example depth 1, no window, filter 1, no image, modulated and dithered gives 1 + 8 + 64 +
// 512 + 1024 = 1609. A filter word of 32 (kRoundedTexels) sets only the sampling bit, since
// neither its low four bits nor bit 16 are set.
int tex_prim_features(int depth, uint32_t window, int filter, bool image, bool raw, bool dither) {
    int f = (filter != 0 ? kTexFeatSampling : 0) | (image ? kTexFeatHd : 0);
    f |= depth <= 0 ? kTexFeatDepth4 : depth == 1 ? kTexFeatDepth8 : kTexFeatDepth15;
    // The low ten bits are the two window masks; with both zero the offsets above them have no
    // effect, so the window path is not needed.
    if ((window & 1023u) != 0) f |= kTexFeatWindow;
    if ((filter & 15) != 0) f |= kTexFeatFilter;
    if ((filter & 16) != 0) f |= kTexFeatLod;
    f |= raw ? kTexFeatRaw : kTexFeatMod;
    if (dither) f |= kTexFeatDither;
    return f;
}

// Each name is defined as 0 or 1 rather than left out. snprintf cuts the text short if cap is too
// small.
void tex_variant_defines(int features, char *out, int cap) {
    auto on = [features](int bit) { return (features & bit) != 0 ? 1 : 0; };
    std::snprintf(out, size_t(cap),
                  "#define TEX_D4 %d\n#define TEX_D8 %d\n#define TEX_D15 %d\n#define TEX_WINDOW %d\n"
                  "#define TEX_FILTER %d\n#define TEX_LOD %d\n#define TEX_HD %d\n#define TEX_RAW %d\n"
                  "#define TEX_MOD %d\n#define TEX_DITHER %d\n",
                  on(kTexFeatDepth4), on(kTexFeatDepth8), on(kTexFeatDepth15), on(kTexFeatWindow),
                  on(kTexFeatFilter), on(kTexFeatLod), on(kTexFeatHd), on(kTexFeatRaw), on(kTexFeatMod),
                  on(kTexFeatDither));
}

void tex_program_use(int features) {
    if (!s_texvar_full.prog) {
        p_glUseProgram(s_tex_prog);
        return;
    }
    const int key = features & kTexVariantKeyBits;
    // With each key bit set nothing could be left out, so the full program serves without using a
    // table entry.
    const TexVariant &v = key == kTexVariantKeyBits ? s_texvar_full : texvar_for(key);
    if (v.prog != s_tex_prog)
        texvar_switch(v);
    else
        p_glUseProgram(s_tex_prog);
}

// Failed entries and the full program are not counted.
int tex_variant_count(void) {
    int n = 0;
    for (int i = 0; i < s_texvar_n; ++i) n += s_texvar_list[i].prog ? 1 : 0;
    return n;
}

// Only the bookkeeping is cleared; no GL program is deleted here. With 0 the old locations stay
// but go unread, because tex_program_use returns early.
void tex_variants_reset(GLuint full_program) {
    s_texvar_n = 0;
    s_texvar_full.prog = full_program;
    if (full_program) s_texvar_full.loc = texvar_lookup(full_program);
}

}  // namespace gl_detail
