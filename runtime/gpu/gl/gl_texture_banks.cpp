// Mod texture banks in the OpenGL renderer: each bank a mod supplies (a
// 16-bit texel image under a bank id) becomes an integer GL texture on its
// first selection; the selected bank is sampled in place of VRAM by the
// textured primitives that follow, with its own palette or the live one.

#include "gpu/gl/gl_texture_banks.h"

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "mods/mod_netplay.h"
#include "mods/mod_texture_banks.h"

using namespace gl_detail;

namespace gl_detail {

GLuint s_selected_bank_tex = 0;
int s_selected_bank_live_clut = 0;

}  // namespace gl_detail

namespace {

// The GL texture of every bank id (0: none made yet).
GLuint s_gl_bank_tex[65536];

constexpr int kFlushBankForget = 6565;

// A bank's texture from the mod's pixels; 0 when the mod has none or GL
// refuses the image.
GLuint gl_bank_texture(int id) {
    if (s_gl_bank_tex[id]) return s_gl_bank_tex[id];
    int w = 0, h = 0;
    const void *pixels = mod_texture_bank_pixels(uint32_t(id), &w, &h);
    if (!pixels || w <= 0 || h <= 0 || !s_ctx) return 0;
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint keep_align = 4, keep_row = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &keep_align);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &keep_row);
    GLuint tex = 0;
    p_glActiveTexture(GL_TEXTURE0);
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, keep_align);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, keep_row);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &tex);
        return 0;
    }
    s_gl_bank_tex[id] = tex;
    return tex;
}

int gl_select_bank(int bank, int live_clut, const char *label) {
    rth_enter_exclusive(label, 0);
    s_selected_bank_live_clut = 0;
    const int id = bank & 0xFFFF;
    if (id == 0) {
        s_selected_bank_tex = 0;
        return 1;
    }
    if (!gl_renderer_texture_banks_supported()) return 0;
    const GLuint tex = gl_bank_texture(id);
    s_selected_bank_tex = tex;
    if (!tex) return 0;
    s_selected_bank_live_clut = live_clut;
    return 1;
}

void gl_forget_banks(uint32_t first, uint32_t count) {
    gl_renderer_forget_texture_bank_range(first, int(count));
}

}  // namespace

extern "C" {

int gl_renderer_texture_banks_supported(void) {
    if (!s_raster_ok || s_hd_native_authority) return 0;
    return !s_cpu_auth_dual || (psx_mod_netplay_is_active() && psx_mod_netplay_requires_texture_banks()) ? 1
                                                                                                         : 0;
}

int gl_renderer_select_texture_bank(int bank) { return gl_select_bank(bank, 0, "select_texture_bank"); }

int gl_renderer_select_texture_bank_live_clut(int bank) {
    return gl_select_bank(bank, 1, "select_texture_bank_live_clut");
}

void gl_renderer_forget_texture_bank_range(uint32_t first, int count) {
    if (first == 0 || count <= 0 || first + uint32_t(count) > 65536u) return;
    rth_enter_exclusive("forget_texture_bank_range", 0);
    if (s_ctx) {
        flush_batches(kFlushBankForget);
        hiw_drain();
    }
    for (uint32_t id = first; id < first + uint32_t(count); ++id) {
        GLuint &tex = s_gl_bank_tex[id];
        if (!tex) continue;
        if (s_selected_bank_tex == tex) {
            s_selected_bank_tex = 0;
            s_selected_bank_live_clut = 0;
        }
        if (s_tb_bank_tex == tex) s_tb_bank_tex = 0;
        if (s_ctx) glDeleteTextures(1, &tex);
        tex = 0;
    }
}

}  // extern "C"

namespace gl_detail {

void gl_texture_banks_attach(void) { mod_texture_banks_set_renderer_forget(gl_forget_banks); }

void gl_texture_banks_forget_context(void) {
    for (GLuint &tex : s_gl_bank_tex) tex = 0;
    s_selected_bank_tex = 0;
    s_selected_bank_live_clut = 0;
}

}  // namespace gl_detail
