// VRAM-to-VRAM copies into the high-resolution window tiles: source columns
// that a tile holds are copied at the output scale (staged through the
// high-resolution copy scratch first, so that a tile copying onto itself
// reads before it writes); the others are enlarged from the scale-1 surface.

#include <algorithm>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_vram_ops.h"
#include "gpu/gl/gl_vram_utils.h"

namespace gl_detail {

namespace {

// The high-resolution copy scratch, made on first use in each context.
GLuint s_hiw_scratch_tex = 0, s_hiw_scratch_fbo = 0;
int s_hiw_scratch_w = 0, s_hiw_scratch_h = 0;
int s_hiw_scratch_refused_logged = 0;
uint32_t s_hiw_scratch_gen = 0;

bool scratch_fits(int w, int h) {
    if (s_hiw_scratch_gen != s_ctx_generation || !s_hiw_scratch_fbo) {
        // Names of an earlier context died with it.
        s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
        s_hiw_scratch_w = s_hiw_scratch_h = 0;
        s_hiw_scratch_gen = s_ctx_generation;
        s_hiw_scratch_tex = make_texture(64, 64, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        if (!s_hiw_scratch_tex) return false;
        if (!make_fbo(&s_hiw_scratch_fbo, s_hiw_scratch_tex, 0)) {
            glDeleteTextures(1, &s_hiw_scratch_tex);
            s_hiw_scratch_tex = s_hiw_scratch_fbo = 0;
            return false;
        }
        s_hiw_scratch_w = s_hiw_scratch_h = 64;
    }
    return stage_tex_grow(s_hiw_scratch_tex, &s_hiw_scratch_w, &s_hiw_scratch_h, w, h,
                          "high-resolution copy scratch", &s_hiw_scratch_refused_logged);
}

int tile_of(int column) {
    for (int i = 0; i < s_hiw_n; ++i)
        if (s_hiw_t[i].x0 <= column && column < s_hiw_t[i].x1) return i;
    return -1;
}

// Rows [0, h) of the copy cut where the source or the destination row
// wraps at 512: {first row, count} pairs.
int row_pieces(int sy, int dy, int h, int out[3][2]) {
    int cuts[4] = {0, h, h, h};
    int n = 2;
    if (512 - sy < h) cuts[n++] = 512 - sy;
    if (512 - dy < h) cuts[n++] = 512 - dy;
    std::sort(cuts, cuts + n);
    int k = 0;
    for (int i = 0; i + 1 < n; ++i)
        if (cuts[i + 1] > cuts[i]) {
            out[k][0] = cuts[i];
            out[k][1] = cuts[i + 1] - cuts[i];
            ++k;
        }
    return k;
}

}  // namespace

void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!s_hiw || s_hiw_n <= 0 || w < 1 || h < 1 || s_hr_scale != 1) return;
    hiw_drain();
    if (s_hiw_n <= 0) return;
    const int o = s_out_scale > 0 ? s_out_scale : 1;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    int8_t src_tile[1024], dst_tile[1024], hi[1024];
    int first = -1, last = -1;
    for (int c = 0; c < w; ++c) {
        src_tile[c] = int8_t(tile_of((sx + c) & 1023));
        dst_tile[c] = int8_t(tile_of((dx + c) & 1023));
        if (dst_tile[c] >= 0) {
            if (first < 0) first = c;
            last = c;
        }
    }
    if (first < 0) return;
    int rows[3][2];
    const int nr = row_pieces(sy, dy, h, rows);
    // Chunks the copy scratch can hold, worked against the direction of
    // the move so that no chunk reads columns an earlier one wrote.
    const int chunk = s_gl_max_dim > 0 ? std::max(1, s_gl_max_dim / o) : w;
    const bool backwards = sx < dx;
    for (int k = 0; first + k * chunk <= last; ++k) {
        int c0 = first + k * chunk, c1 = std::min(c0 + chunk, last + 1);
        if (backwards) {
            c1 = last + 1 - k * chunk;
            c0 = std::max(c1 - chunk, first);
        }
        // Stage the tile-held source columns at the output scale.
        bool staged = false;
        for (int c = c0; c < c1; ++c) hi[c] = 0;
        for (int c = c0; c < c1;) {
            const int t = src_tile[c];
            int e = c + 1;
            while (e < c1 && src_tile[e] == t && ((sx + e) & 1023) == ((sx + e - 1) & 1023) + 1) ++e;
            if (t >= 0) {
                if (!staged) {
                    if (!scratch_fits((c1 - c0) * o, h * o)) break;
                    staged = true;
                    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hiw_scratch_fbo);
                    glDisable(GL_SCISSOR_TEST);
                }
                const GlHiresTile &st = s_hiw_t[t];
                const int s0 = (sx + c) & 1023;
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, st.fbo);
                for (int r = 0; r < nr; ++r) {
                    const int r0 = rows[r][0], rh = rows[r][1], srow = (sy + r0) & 511;
                    p_glBlitFramebuffer((s0 - st.x0) * o, srow * o, (s0 - st.x0 + e - c) * o, (srow + rh) * o,
                                        (c - c0) * o, r0 * o, (e - c0) * o, (r0 + rh) * o,
                                        GL_COLOR_BUFFER_BIT, GL_NEAREST);
                }
                for (int j = c; j < e; ++j) hi[j] = 1;
            }
            c = e;
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Draw each tile's destination runs: from the scratch where the
        // source was staged, else enlarged from the scale-1 surface, which
        // still holds the source.
        for (int i = 0; i < s_hiw_n; ++i) {
            const GlHiresTile &t = s_hiw_t[i];
            bool drew = false;
            for (int c = c0; c < c1;) {
                int e = c + 1;
                while (e < c1 && dst_tile[e] == dst_tile[c] && hi[e] == hi[c] &&
                       ((dx + e) & 1023) == ((dx + e - 1) & 1023) + 1 &&
                       ((sx + e) & 1023) == ((sx + e - 1) & 1023) + 1)
                    ++e;
                if (dst_tile[c] == i) {
                    const int d0 = (dx + c) & 1023, s0 = (sx + c) & 1023;
                    for (int r = 0; r < nr; ++r) {
                        const int r0 = rows[r][0], rh = rows[r][1];
                        const int drow = (dy + r0) & 511, srow = (sy + r0) & 511;
                        // Tile pixel p reads texel p / divisor + offset.
                        if (hi[c])
                            hiw_blit_begin(i, s_hiw_scratch_tex, 1, o * (t.x0 - d0 + c - c0), o * (r0 - drow),
                                           s_mask_set);
                        else
                            hiw_blit_begin(i, s_hr_tex, o, t.x0 - d0 + s0, srow - drow, s_mask_set);
                        glScissor((d0 - t.x0) * o, drow * o, (e - c) * o, rh * o);
                        float v[12];
                        gl_vram_rect_vertices(d0, drow, e - c, rh, v);
                        p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
                        glEnable(GL_STENCIL_TEST);
                        glStencilMask(1);
                        for (int pass = 1; pass <= 2; ++pass) {
                            copy_stencil_pass(pass);
                            p_glUniform1i(s_blit_hi_u.stp_pass, pass);
                            glDrawArrays(GL_TRIANGLES, 0, 6);
                        }
                        drew = true;
                    }
                }
                c = e;
            }
            if (drew) {
                glBindTexture(GL_TEXTURE_2D, 0);
                draw_state_rest();
            }
        }
    }
}

}  // namespace gl_detail
