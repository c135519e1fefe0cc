// Drawing with the OpenGL present program: a texture rectangle into the
// window (with area resolve when the picture is shrunk), the sharpening and
// scanline uniforms, the bezel, overlay images and the local split pair.

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_shaders.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/present_settings.h"

using namespace gl_detail;

namespace gl_present_detail {

namespace {

// The context generation that the texture and program names below belong to; present_context_ready
// compares it with the current one.
uint32_t s_seen_generation = 0;
GLuint s_osd_tex = 0;
// Size of the storage the overlay texture has now. An image of the same size is uploaded into it,
// any other size allocates it anew.
int s_osd_w = 0, s_osd_h = 0;
GLuint s_local_shared_tex = 0;
int s_local_w = 0, s_local_h = 0;

// Specialised present programs by (sampling mode, chroma, scanlines or
// gamma possible, area-resolve loop bound 1..8, 0 for the other modes),
// and the one in use; a failed build is remembered so that it is not tried
// every frame.
PresentProgram s_variants[4][2][2][9];
bool s_variant_failed[4][2][2][9];
PresentProgram s_general;
// Chosen by use_present_program and read by present_set_sharp, which therefore has to be called
// after it and before another program is chosen.
const PresentProgram* s_cur = &s_general;

GLint loc(GLuint prog, const char* name) { return p_glGetUniformLocation(prog, name); }

PresentUniforms lookup(GLuint prog) {
    // The values fill PresentUniforms by position, so their order must follow its fields. A
    // uniform that a specialised program does not use has location -1.
    return {loc(prog, "u_tex"),
            loc(prog, "u_uv_rect"),
            loc(prog, "u_tex_size"),
            loc(prog, "u_sharp_scale"),
            loc(prog, "u_sharp"),
            loc(prog, "u_gamma"),
            loc(prog, "u_chroma"),
            loc(prog, "u_scanline"),
            loc(prog, "u_scanline_strength"),
            loc(prog, "u_scanline_lines"),
            loc(prog, "u_scanline_scale")};
}

void set_filter(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

void uniform2f(GLint loc, float a, float b) {
    if (loc >= 0) p_glUniform2f(loc, a, b);
}
void uniform4f(GLint loc, float a, float b, float c, float d) {
    if (loc >= 0) p_glUniform4f(loc, a, b, c, d);
}

// The state a full-window draw of the present program needs: the
// renderer's passes set their own state each time, so nothing is restored.
void plain_draw_state() {
    // The scissor test and the colour mask limit glClear as well as draws, so this also has to run
    // before a window clear.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void draw_triangle() {
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    // No program stays in use after a draw, so the next one has to call use_present_program again
    // before it sets uniforms.
    p_glUseProgram(0);
}

}  // namespace

bool present_context_ready() {
    if (!s_ctx || !s_present_prog) return false;
    // Beside a running render thread a present draws with exclusive
    // access; the frame boundary hands it back.
    gl_renderer_render_thread_sync("present");
    if (s_ctx_generation != s_seen_generation) {
        s_seen_generation = s_ctx_generation;
        // The names are forgotten, not deleted: they died with the earlier context, and the same
        // numbers may already name other objects in the new one.
        s_osd_tex = s_local_shared_tex = 0;
        s_osd_w = s_osd_h = s_local_w = s_local_h = 0;
        s_bezel_tex = 0;
        s_last_present_path = -1;
        // Zeroed programs are built again on demand, and builds that failed in the earlier context
        // get another try.
        std::memset(s_variants, 0, sizeof s_variants);
        std::memset(s_variant_failed, 0, sizeof s_variant_failed);
    }
    return true;
}

const PresentProgram& use_present_program(int sharp, int chroma, int area_taps) {
    if (sharp < 0 || sharp > 3) sharp = 0;
    chroma = chroma ? 1 : 0;
    // Only mode 3 is specialised by taps, and the clamp keeps the table index in range: 12 becomes
    // 8. The other modes share entry 0 whatever the caller passes.
    const int taps = sharp == 3 ? std::clamp(area_taps, 1, 8) : 0;
    // Without scanlines and with a gamma of 1 the last stage changes
    // nothing, and a program built without it costs nothing for it.
    const int effects = (g_video_scanlines || (s_present_gamma > 0.0f && s_present_gamma != 1.0f)) ? 1 : 0;
    // The key is worked out anew at each call, so turning scanlines on or changing the gamma
    // switches to another variant at the next draw without discarding the built ones.
    PresentProgram& v = s_variants[sharp][chroma][effects][taps];
    if (!v.prog && !s_variant_failed[sharp][chroma][effects][taps]) {
        // The general source with the mode defined after its version line.
        const char* body = std::strchr(kGlslPresentFrag, '\n');
        // GLSL wants the version line ahead of the code, so a new one is written first, the
        // defines follow, and the general source is appended from its second line on.
        std::string src = "#version 330\n#define PRESENT_SHARP " + std::to_string(sharp) +
                          "\n#define PRESENT_CHROMA " + std::to_string(chroma) +
                          "\n#define PRESENT_EFFECTS " + std::to_string(effects) + "\n";
        if (taps) src += "#define PRESENT_AREA_TAPS " + std::to_string(taps) + "\n";
        src += body ? body + 1 : "";
        v.prog = build_program_ex(kGlslPresentVert, src.c_str(), 0);
        if (v.prog) {
            v.u = lookup(v.prog);
        } else {
            s_variant_failed[sharp][chroma][effects][taps] = true;
        }
    }
    // Refreshed at each call because the general program and its locations belong to the current
    // context. It stands in when the variant could not be built, so callers must set the mode
    // uniforms even for a specialised program.
    s_general = {s_present_prog, s_present_u};
    s_cur = v.prog ? &v : &s_general;
    p_glUseProgram(s_cur->prog);
    return *s_cur;
}

void present_window_size(int* w, int* h) {
    *w = *h = 0;
    // Gives drawable pixels, which can exceed the window's size in screen units on high-density
    // displays. Without a window both results stay 0.
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

void present_begin_window(int ww, int wh, bool clear) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    plain_draw_state();
    glViewport(0, 0, ww, wh);
    if (clear) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

void present_set_sharp(int mode, int src_w, int src_h, int dst_w, int dst_h) {
    const PresentUniforms& u = s_cur->u;
    if (u.sharp < 0) return;
    // Without a source size the mode is forced to 0, which also avoids the divisions by zero
    // below.
    if (src_w <= 0 || src_h <= 0 || mode <= 0) {
        p_glUniform1i(u.sharp, 0);
        return;
    }
    p_glUniform1i(u.sharp, mode);
    uniform2f(u.tex_size, float(src_w), float(src_h));
    // Window pixels per source texel: 320 texels drawn across 1280 pixels give 4.0.
    uniform2f(u.sharp_scale, float(dst_w) / float(src_w), float(dst_h) / float(src_h));
}

void present_set_scanline(GLint loc_scanline, GLint loc_strength, GLint loc_lines, GLint loc_scale, int lines,
                          int src_rows, int dst_h) {
    if (loc_scanline < 0) return;
    // Callers that want no scanlines, such as the bezel and the overlays, pass 0 lines; the
    // uniform is still written because a program keeps its values between draws.
    if (!g_video_scanlines || lines <= 0 || src_rows <= 0 || dst_h <= 0) {
        p_glUniform1i(loc_scanline, 0);
        return;
    }
    p_glUniform1i(loc_scanline, 1);
    uniform1f(loc_strength, g_video_scanline_strength);
    uniform1f(loc_lines, float(lines));
    // Window pixels per source row: 240 rows over 960 pixels give 4.0.
    uniform1f(loc_scale, float(dst_h) / float(src_rows));
}

void present_target_quad(GLuint tex, float tw, float th, int sx, int sy, int sw, int sh, int linear, int vx,
                         int vy, int vw, int vh, int vram_rows, int gamma_on, int scale) {
    // Example: 320 x 240 units at scale 4 into 640 x 480 pixels is 1280 / 640 = 2 texels per
    // pixel, above 1.25, so the area resolve is used with footprint scales of 0.5.
    const int area = gl_present_area_mode(scale, sw, sh, vw, vh);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    plain_draw_state();
    glViewport(vx, vy, vw, vh);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    // The area resolve samples with linear filtering even when the caller asked for nearest.
    const bool smooth = linear || area;
    set_filter(smooth ? GL_LINEAR : GL_NEAREST);
    const float area_x = float(vw) / float(scale * sw), area_y = float(vh) / float(scale * sh);
    const PresentUniforms& u =
        use_present_program(area ? 3 : 0, 0, area ? gl_present_area_taps(area_x, area_y) : 8).u;
    uniform1i(u.tex, 0);
    uniform1f(u.gamma, gamma_on ? s_present_gamma : 1.0f);
    uniform1i(u.chroma, 0);
    if (area) {
        uniform1i(u.sharp, 3);
        uniform2f(u.tex_size, float(scale) * tw, float(scale) * th);
        uniform2f(u.sharp_scale, area_x, area_y);
    } else {
        uniform1i(u.sharp, 0);
    }
    if (vram_rows) {
        // The line count is the height of the whole texture while the scale uses only the
        // displayed rows, in keeping with uv coordinates that run over the whole texture.
        present_set_scanline(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale, int(th), sh,
                             vh);
    } else {
        present_set_scanline(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale, 0, 0, vh);
    }
    // Pulls the edges in by half a texel so that linear filtering does not blend in neighbours of
    // the rectangle. Coordinates are in units, so at scale 4 this is 0.125, and at scale 1 it is
    // 0.5.
    const float i = scale > 1 ? 0.5f / float(scale) : 0.5f;
    float v_top = (float(sy) + float(sh) - i) / th, v_bottom = (float(sy) + i) / th;
    // The default suits textures stored bottom row first. For rows 0 to 239 of a 512-row texture
    // the top of the picture is 239.5 / 512; VRAM rows run top first, so the ends are exchanged
    // and the top is 0.5 / 512.
    if (vram_rows) {
        const float t = v_top;
        v_top = v_bottom;
        v_bottom = t;
    }
    uniform4f(u.uv_rect, (float(sx) + i) / tw, v_top, (float(sx) + float(sw) - i) / tw, v_bottom);
    draw_triangle();
    // The renderer's surfaces are sampled nearest elsewhere.
    if (smooth) {
        glBindTexture(GL_TEXTURE_2D, tex);
        set_filter(GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void present_bezel(int window_w, int window_h) {
    if (!s_bezel_tex || window_w <= 0 || window_h <= 0) return;
    // Not cleared here: the bezel covers the whole viewport, and the picture has to be drawn after
    // it to stay visible.
    present_begin_window(window_w, window_h, false);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_bezel_tex);
    const PresentUniforms& u = use_present_program(0, 0).u;
    uniform1i(u.tex, 0);
    uniform1f(u.gamma, 1.0f);
    uniform1i(u.sharp, 0);
    uniform1i(u.chroma, 0);
    uniform4f(u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    present_set_scanline(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale, 0, 0, 0);
    draw_triangle();
}

void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dst_w, int dst_h, int x, int y, int window_w,
                       int window_h) {
    if (!pixels || w <= 0 || h <= 0 || dst_w <= 0 || dst_h <= 0 || window_w <= 0 || window_h <= 0 ||
        !s_present_prog)
        return;
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_osd_tex) glGenTextures(1, &s_osd_tex);
    glBindTexture(GL_TEXTURE_2D, s_osd_tex);
    set_filter(GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (w != s_osd_w || h != s_osd_h) {
        // On a little-endian host a 0xAARRGGBB word lies in memory as B, G, R, A, which is what
        // GL_BGRA with unsigned bytes reads.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_osd_w = w;
        s_osd_h = h;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    // Clipped at the right and bottom edges, not scaled down.
    if (x + dst_w > window_w) dst_w = window_w - x;
    if (y + dst_h > window_h) dst_h = window_h - y;
    if (dst_w <= 0 || dst_h <= 0) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return;
    }
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    plain_draw_state();
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    // y counts from the top of the window but GL counts from the bottom: in a 1080-pixel window, y
    // 20 with a height of 100 gives 960.
    glViewport(x, window_h - y - dst_h, dst_w, dst_h);
    const PresentUniforms& u = use_present_program(0, 0).u;
    uniform1i(u.tex, 0);
    uniform1f(u.gamma, 1.0f);
    uniform1i(u.sharp, 0);
    uniform1i(u.chroma, 0);
    present_set_scanline(u.scanline, u.scanline_strength, u.scanline_lines, u.scanline_scale, 0, 0, 0);
    uniform4f(u.uv_rect, 0.0f, 0.0f, 1.0f, 1.0f);
    draw_triangle();
    glBindTexture(GL_TEXTURE_2D, 0);
}

// On success the rectangle is replaced by the box of the pair; on an early return it is left as
// the caller gave it.
void local_pair_present_shared(int* x, int* y, int* w, int* h) {
    if (s_stereo_mode != 2 || s_pass_active || !s_ctx || !s_win) return;
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const int rx = *x, ry = *y, rw = *w, rh = *h;
    // The copy must lie wholly inside the window, since pixels read from outside the framebuffer
    // are undefined.
    if (rw <= 0 || rh <= 0 || rx < 0 || ry < 0 || rx + rw > ww || ry + rh > wh) return;
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_local_shared_tex) glGenTextures(1, &s_local_shared_tex);
    glBindTexture(GL_TEXTURE_2D, s_local_shared_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The picture is read back from the window, so it must already be drawn there, and the copy
    // has to come before the clear below wipes it.
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (rw == s_local_w && rh == s_local_h) {
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rx, ry, rw, rh);
    } else {
        glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rx, ry, rw, rh, 0);
        s_local_w = rw;
        s_local_h = rh;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    present_begin_window(ww, wh, true);
    // A 1920 x 1080 window gives a box of 1920 x 720 at height 180, so each half is 960 x 720.
    const GlPresentFit box = gl_present_pair_box(ww, wh);
    // The copy holds the picture bottom row first: drawn as a plain texture.
    const int half = box.vw / 2;
    // Gamma and scanlines are off for both halves because the copy was taken from the window,
    // where those the picture was drawn with are already in its pixels.
    present_target_quad(s_local_shared_tex, float(rw), float(rh), 0, 0, rw, rh, 0, box.dx, box.dy, half,
                        box.vh, 0, 0, 1);
    // Takes what the first half left, so an odd width has no gap: 1069 splits into 534 and 535.
    present_target_quad(s_local_shared_tex, float(rw), float(rh), 0, 0, rw, rh, 0, box.dx + half, box.dy,
                        box.vw - half, box.vh, 0, 0, 1);
    *x = box.dx;
    *y = box.dy;
    *w = box.vw;
    *h = box.vh;
}

}  // namespace gl_present_detail
