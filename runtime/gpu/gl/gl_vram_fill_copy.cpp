// Fills and VRAM-to-VRAM copies on the full-VRAM surface: fills cleared
// segment by segment at the VRAM edges, copies staged through the scratch
// texture band by band and written back by a blit (no mask settings) or in
// two stencil passes for the mask bits, with the dirty boxes and coherence
// events they leave.

#include <algorithm>
#include <cstdio>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_ops.h"
#include "gpu/gl/gl_vram_utils.h"

namespace gl_detail {

int s_scratch_refused_logged = 0;

namespace {

bool cpu_authority() { return s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up; }

// A rectangle [x, x + w) x [y, y + h) that may pass column 1023 and row 511,
// cut into the pieces that lie inside VRAM; `ox` and `oy` say where each
// piece starts inside the rectangle.
struct Piece {
    int x, y, w, h, ox, oy;
};

int wrap_pieces(int x, int y, int w, int h, Piece out[4]) {
    const int w0 = std::min(w, 1024 - x), h0 = std::min(h, 512 - y);
    int n = 0;
    out[n++] = Piece{x, y, w0, h0, 0, 0};
    if (w > w0) out[n++] = Piece{0, y, w - w0, h0, w0, 0};
    if (h > h0) out[n++] = Piece{x, 0, w0, h - h0, 0, h0};
    if (w > w0 && h > h0) out[n++] = Piece{0, 0, w - w0, h - h0, w0, h0};
    return n;
}

void draw_quad(int x, int y, int w, int h) {
    float v[12];
    gl_vram_rect_vertices(x, y, w, h, v);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
}

void restore_state() {
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The two stencil passes that write a staged copy: first the source texels
// without the mask bit, then those with it. With mask checking a pixel whose
// bit is set is kept; every written pixel's bit becomes the source's bit or
// the set-mask setting.
void copy_passes(int x, int y, int w, int h) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    for (int pass = 1; pass <= 2; ++pass) {
        copy_stencil_pass(pass);
        p_glUniform1i(s_blit_u.stp_pass, pass);
        draw_quad(x, y, w, h);
    }
}

// A destination piece of a copy is written: the native texture and the CPU
// copy are behind it.
void copy_written(const Piece &p) {
    dirty_grow(&s_pack_dirty, p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
    if (!cpu_authority()) dirty_grow(&s_cpu_dirty, p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
}

}  // namespace

void copy_stencil_pass(int pass) {
    const bool set = pass == 2 || s_mask_set;
    if (s_mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

bool stage_tex_grow(GLuint texture, int *width, int *height, int need_w, int need_h, const char *label,
                    int *refused_logged) {
    if (*width >= need_w && *height >= need_h) return true;
    const int want_w = std::max(*width, need_w), want_h = std::max(*height, need_h);
    bool ok = want_w > 0 && want_h > 0 && !(s_gl_max_dim > 0 && s_gl_max_dim < std::max(want_w, want_h));
    if (ok) {
        while (glGetError() != GL_NO_ERROR) {
        }
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, want_w, want_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() == GL_NO_ERROR) {
            *width = want_w;
            *height = want_h;
        } else {
            if (*width > 0 && *height > 0)
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *width, *height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             nullptr);
            while (glGetError() != GL_NO_ERROR) {
            }
            ok = false;
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    if (ok) return true;
    if (!*refused_logged) {
        std::printf("tessary: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, want_w, want_h,
                    s_gl_max_dim, *width, *height);
        std::fflush(stdout);
        *refused_logged = 1;
    }
    return false;
}

void fill_segment(int x, int y, int w, int h, float r, float g, float b, int mask) {
    const int s = s_hr_scale;
    glScissor(x * s, y * s, w * s, h * s);
    glClearColor(r, g, b, mask ? 1.0f : 0.0f);
    glClearStencil(mask ? 1 : 0);
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    dirty_grow(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
    if (!cpu_authority()) dirty_grow(&s_cpu_dirty, x, y, x + w - 1, y + h - 1);
}

void gpu_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!s_raster_ok || w <= 0 || h <= 0) return;
    flush_batches(kFlushFill);
    if (up_pending()) flush_cpu_upload();
    const float k = s_accurate_blend ? 8.0f / 255.0f : 1.0f / 31.0f;
    const float r = float(colour & 31) * k, g = float((colour >> 5) & 31) * k,
                b = float((colour >> 10) & 31) * k;
    const int x0 = x & 1023, y0 = y & 511, w1 = std::min(w, 1024), h1 = std::min(h, 512);
    Piece pieces[4];
    const int n = wrap_pieces(x0, y0, w1, h1, pieces);
    const int s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    for (int i = 0; i < n; ++i)
        fill_segment(pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h, r, g, b, colour >> 15);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < n; ++i)
        hiw_fill_rect(pieces[i].x, pieces[i].y, pieces[i].w, pieces[i].h, r, g, b, colour >> 15);
    if (!cpu_authority()) s_gpu_dirty = 1;
    coh_record(kCohFill, x0, y0, x0 + w1 - 1, y0 + h1 - 1);
}

int copy_band_rows(int sy, int dy, int h) {
    const int d = (dy - sy) & 511;
    return (d > 0 && d < h) ? d : h;
}

void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!s_raster_ok || w < 1 || h < 1) return;
    flush_batches(kFlushCopy);
    if (up_pending()) flush_cpu_upload();
    sx &= 1023;
    sy &= 511;
    dx &= 1023;
    dy &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const int s = s_hr_scale;
    const int band = copy_band_rows(sy, dy, h);
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, w * s, band * s, "copy/stencil scratch",
                        &s_scratch_refused_logged))
        return;
    for (int row = 0; row < h; row += band) {
        const int bh = std::min(band, h - row);
        // Window tiles first, while the scale-1 surface still holds the
        // band's source.
        hiw_copy_rect(sx, (sy + row) & 511, dx, (dy + row) & 511, w, bh);
        // Stage the band's source, piece by piece at the VRAM edges.
        Piece src[4];
        const int ns = wrap_pieces(sx, (sy + row) & 511, w, bh, src);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
        glDisable(GL_SCISSOR_TEST);
        for (int i = 0; i < ns; ++i) {
            const Piece &p = src[i];
            p_glBlitFramebuffer(p.x * s, p.y * s, (p.x + p.w) * s, (p.y + p.h) * s, p.ox * s, p.oy * s,
                                (p.ox + p.w) * s, (p.oy + p.h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        Piece dst[4];
        const int nd = wrap_pieces(dx, (dy + row) & 511, w, bh, dst);
        if (!s_mask_check && !s_mask_set) {
            // Without the mask settings every pixel takes its source texel
            // as it is (alpha is the mask bit, 0 or 1), which a blit writes
            // in one pass; the mask stencil of the destination is left to
            // the rebuild that switching mask checking on runs, the only
            // state in which draws read it.
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_scratch_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hr_fbo);
            for (int i = 0; i < nd; ++i) {
                const Piece &p = dst[i];
                p_glBlitFramebuffer(p.ox * s, p.oy * s, (p.ox + p.w) * s, (p.oy + p.h) * s, p.x * s, p.y * s,
                                    (p.x + p.w) * s, (p.y + p.h) * s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                copy_written(p);
                s_stencil_valid = 0;
                if (s_out_scale > 1) dirty_grow(&s_stencil_stale, p.x, p.y, p.x + p.w - 1, p.y + p.h - 1);
            }
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            continue;
        }
        // Write it at the destination, piece by piece, in the two stencil
        // passes of the mask bit.
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glViewport(0, 0, 1024 * s, 512 * s);
        glEnable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        p_glUseProgram(s_blit_prog);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
        p_glUniform1i(s_blit_u.src, 0);
        p_glUniform1i(s_blit_u.maskset, s_mask_set);
        p_glUniform1i(s_blit_u.src_div, 1);
        p_glUniform1f(s_blit_u.shift, s_shift_hr);
        p_glBindVertexArray(s_blit_vao);
        for (int i = 0; i < nd; ++i) {
            const Piece &p = dst[i];
            glScissor(p.x * s, p.y * s, p.w * s, p.h * s);
            p_glUniform2i(s_blit_u.src_off, (p.ox - p.x) * s, (p.oy - p.y) * s);
            copy_passes(p.x, p.y, p.w, p.h);
            copy_written(p);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        restore_state();
    }
    if (!cpu_authority()) s_gpu_dirty = 1;
    coh_record(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
}

}  // namespace gl_detail
