// The flat and textured primitive batches: their records and statistics,
// the flushes with their blend and mask-stencil state, the colour passes of
// textured batches (one dual-source pass, or opaque texels then
// semi-transparent ones), the bloom-source passes and the dirty tracking of
// drawn primitives.

#include "gpu/gl/gl_batch.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pass_clip.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_tex_variants.h"
#include "gpu/gl/gl_wide.h"

namespace gl_detail {

GeoVertex s_fb[kBatchVerts + 2 * kLineListMax];
int s_fb_n = 0;
GLenum s_fb_mode = GL_TRIANGLES;
int s_fb_semi = -2;
int s_fb_mask = -1;
int s_fb_gate = 0;
int s_fb_depth = 0;
int s_fb_b3d = 0;
int s_fb_wide_only = 0;
GeoVertex s_fbl[2 * kLineListMax];
int s_fbl_at[kLineListMax];
int s_fbl_n = 0;

TexVertex s_tb[kBatchVerts];
int s_tb_n = 0;
int s_tb_semi = -2;
int s_tb_filter = 0;
int s_tb_mask = 0;
int s_tb_gate = 0;
uint32_t s_tb_twin = 0;
int s_tb_depth = 0;
int s_tb_b3d = 0;
GLuint s_tb_bank_tex = 0;
int s_tb_bank_live_clut = 0;
GLuint s_tb_hd_tex = 0;
int s_tb_features = 0;

uint64_t s_batch_total = 0;
uint64_t s_batch_reason[8];
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;
uint64_t s_cw_batches = 0;
double s_cw_flush_ms = 0.0;
int s_cw_flush_depth = 0;
GlBatchSite s_batch_sites[2][128];

void batch_site_count(int flat, int cause) {
    GlBatchSite *table = s_batch_sites[flat ? 1 : 0];
    for (int k = 0; k < 128; ++k) {
        GlBatchSite &e = table[(cause + k) & 127];
        if (e.cause == cause) {
            ++e.count;
            return;
        }
        if (e.cause == 0) {
            e.cause = cause;
            e.count = 1;
            return;
        }
    }
}

void flush_flat_counted(int cause) {
    if (s_fb_n <= 0) return;
    batch_site_count(1, cause);
    flush_flat_batch_impl();
}

void flush_tex_counted(int cause) {
    if (s_tb_n <= 0) return;
    batch_site_count(0, cause);
    flush_tex_batch_impl();
}

void flush_batches(int cause) {
    flush_flat_counted(cause);
    flush_tex_counted(cause);
}

void flush_line_batch(int cause) { flush_flat_counted(cause); }

void hr_begin(bool clip) {
    const int s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, 1024 * s, 512 * s);
    glEnable(GL_SCISSOR_TEST);
    if (!clip) {
        glScissor(0, 0, 1024 * s, 512 * s);
        return;
    }
    int ax1 = s_area_x1, ay1 = s_area_y1, ax2 = s_area_x2, ay2 = s_area_y2;
    pass_clip_area(&ax1, &ay1, &ax2, &ay2);
    const int x1 = std::clamp(ax1, 0, 1023), y1 = std::clamp(ay1, 0, 511);
    const int x2 = std::clamp(ax2, 0, 1023), y2 = std::clamp(ay2, 0, 511);
    glScissor(x1 * s, y1 * s, std::max(0, x2 - x1 + 1) * s, std::max(0, y2 - y1 + 1) * s);
}

void mask_stencil_state(int set_mask, int check_mask) {
    glEnable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (check_mask) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set_mask ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, set_mask ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

void draw_state_rest(void) {
    glDisable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xFF);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

namespace {

// The bloom-source stencil state: colour and blending off, stencil bit 1
// replaced by `ref` where the pass lets a fragment through.
void bloom_state(int ref) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilFunc(GL_ALWAYS, ref, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

// The flat batch's draw call(s).
void draw_flat(GLenum mode, int count, int lines) {
    if (lines > 0)
        flat_batch_draw_hr_lines(count, lines);
    else
        glDrawArrays(mode, 0, count);
}

// Back to the mask stencil state of a draw after the geometry bloom pass.
void bcls_end_geo(int semi, int set_mask, int check_mask) {
    p_glUniform1i(s_geo_uBcls, 0);
    p_glUniform1i(s_geo_uBadd, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    set_blend(semi);
    mask_stencil_state(set_mask, check_mask);
}

}  // namespace

void geo_bloom_passes(GLenum mode, int c, int lines, int semi, int mask, int check, int b3d) {
    const bool additive = semi == 1 || semi == 3;
    if (semi < 0 && b3d <= 0) {
        bloom_state(0);
        p_glUniform1i(s_geo_uBadd, 0);
        p_glUniform1i(s_geo_uBcls, 2);
        draw_flat(mode, c, lines);
    }
    if (!(semi < 0 && b3d == 0)) {
        bloom_state(2);
        p_glUniform1i(s_geo_uBadd, additive ? 1 : 0);
        p_glUniform1i(s_geo_uBcls, 1);
        draw_flat(mode, c, lines);
    }
    bcls_end_geo(semi, mask, check);
}

void flat_batch_draw_hr_lines(int first, int line_count) {
    glLineWidth(float(s_hr_scale));
    int drawn = 0;
    for (int i = 0; i < line_count;) {
        int j = i + 1;
        while (j < line_count && s_fbl_at[j] == s_fbl_at[j - 1] + 6) ++j;
        if (s_fbl_at[i] > drawn) glDrawArrays(GL_TRIANGLES, drawn, s_fbl_at[i] - drawn);
        glDrawArrays(GL_LINES, first + 2 * i, 2 * (j - i));
        drawn = s_fbl_at[j - 1] + 6;
        i = j;
    }
    if (first > drawn) glDrawArrays(GL_TRIANGLES, drawn, first - drawn);
}

void flush_flat_batch_impl(void) {
    const int c = s_fb_n, lines = s_fbl_n;
    const int semi = s_fb_semi, mask = s_fb_mask, depth = s_fb_depth;
    const GLenum mode = s_fb_mode;
    s_fb_n = 0;
    s_fbl_n = 0;
    if (c <= 0 || !s_raster_ok) return;
    const int b3d = lines > 0 ? -1 : s_fb_b3d;
    if (lines > 0) std::copy(s_fbl, s_fbl + 2 * lines, s_fb + c);
    // Tiles and wide surfaces get the batch through the window queue, or
    // directly after what that queue holds.
    wide_stencil_ready();
    const GLuint wide = wide_replica_target(&s_fb[0].x, c, int(sizeof(GeoVertex) / 4), false, s_fb_gate);
    int queue_wide = 0;
    const bool wide_only = s_fb_wide_only != 0;
    const int queue = wide_only ? 0 : hiw_queue_wants(wide, &queue_wide);
    if (!queue && wide && s_ws_ablate != 2) hiw_drain();

    hr_begin(true);
    set_blend(semi);
    mask_stencil_state(mask, s_mask_check);
    if (mode == GL_LINES) glLineWidth(float(s_hr_scale));
    p_glUseProgram(s_geo_prog);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(c + 2 * lines) * GLsizeiptr(sizeof(GeoVertex)), s_fb,
                   GL_STREAM_DRAW);
    depth_apply_ex(depth, s_geo_uZbias);
    if (!wide_only) draw_flat(mode, c, lines);
    depth_restore_ex(depth, c, s_geo_uZbias, false);

    if (s_bloom_src && depth != 2 && !s_fg_drawing && !wide_only)
        geo_bloom_passes(mode, c, lines, semi, mask, s_mask_check, b3d);
    // Queued with its depth mode, so that tiles get the same depth tests and
    // depth clears as the surface drawn here.
    s_hq_depth_cur = depth;
    const int wide_queued =
        queue ? hiw_enqueue_geo(s_fb, c, mode, semi, mask, queue_wide, s_fb_gate, b3d) : 0;
    s_hq_depth_cur = 0;
    // The selected wide surface gets the same batch, moved by its x offset,
    // with its depth clears and depth tests against the surface's own depth
    // buffer and its own bloom-source marks.
    if (wide && s_ws_ablate != 2 && !wide_queued) {
        wide_target_begin(wide_cur_xoff(), s_geo_uXoff, s_geo_uXhalf);
        wide_set_bd_scale(s_geo_uXscale, s_geo_uXcenter);
        set_blend(semi);
        mask_stencil_state(mask, s_mask_check);
        if (mode == GL_LINES) glLineWidth(float(s_out_scale));
        depth_apply_ex(depth, s_geo_uZbias);
        // At the output scale: the lines' quads, not the native line list.
        draw_flat(mode, c, 0);
        depth_restore_ex(depth, c, s_geo_uZbias, false);
        if (s_bloom_src && depth != 2 && !s_fg_drawing)
            geo_bloom_passes(mode, c, 0, semi, mask, s_mask_check, b3d);
        p_glUniform1f(s_geo_uXscale, 1.0f);
        p_glUniform1f(s_geo_uXcenter, 0.0f);
        wide_target_end(s_geo_uXoff, s_geo_uXhalf);
    }
    draw_state_rest();
}

void tex_draw_passes_ex(int n, int semi, int mask_set, int mask_check, int track_stencil, int b3d) {
    p_glUniform1i(s_uSemimode, semi < 0 ? 0 : semi);
    int last_semipass = 0;
    if (semi < 0) {
        glDisable(GL_BLEND);
        mask_stencil_state(mask_set, mask_check);
        p_glUniform1i(s_uSemipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, n);
        if (!mask_check) {
            if (!mask_set && track_stencil) s_stencil_valid = 0;
        } else {
            // Texels with STP set the stencil bit too.
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
            p_glUniform1i(s_uSemipass, 2);
            glDrawArrays(GL_TRIANGLES, 0, n);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            last_semipass = 2;
        }
    } else if (semi == 4) {
        glEnable(GL_BLEND);
        p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        if (!mask_set) {
            glDisable(GL_STENCIL_TEST);
            if (track_stencil) s_stencil_valid = 0;
        } else {
            mask_stencil_state(1, 0);
        }
        p_glUniform1i(s_uSemipass, 0);
        glDrawArrays(GL_TRIANGLES, 0, n);
    } else {
        glDisable(GL_BLEND);
        mask_stencil_state(mask_set, mask_check);
        p_glUniform1i(s_uSemipass, 1);
        glDrawArrays(GL_TRIANGLES, 0, n);
        if (!mask_check && !mask_set && track_stencil) s_stencil_valid = 0;
        apply_psx_blend(semi);
        glEnable(GL_STENCIL_TEST);
        glStencilMask(1);
        if (mask_check) {
            glStencilFunc(GL_EQUAL, 0, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
        } else {
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        }
        p_glUniform1i(s_uSemipass, 2);
        glDrawArrays(GL_TRIANGLES, 0, n);
        last_semipass = 2;
    }

    if (s_bloom_src && !s_fg_drawing) {
        GLint stencil_func = 0, stencil_ref = 0, stencil_fail = 0, stencil_pass = 0;
        GLint stencil_value_mask = 0, stencil_write_mask = 0;
        glGetIntegerv(GL_STENCIL_FUNC, &stencil_func);
        glGetIntegerv(GL_STENCIL_REF, &stencil_ref);
        glGetIntegerv(GL_STENCIL_VALUE_MASK, &stencil_value_mask);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencil_write_mask);
        glGetIntegerv(GL_STENCIL_FAIL, &stencil_fail);
        glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &stencil_pass);
        const GLboolean stencil_on = glIsEnabled(GL_STENCIL_TEST);
        const GLboolean blend_on = glIsEnabled(GL_BLEND);
        if (semi < 0 && b3d == 0) {
            bloom_state(0);
            p_glUniform1i(s_tex_uBcls, 2);
        } else {
            bloom_state(2);
            p_glUniform1i(s_tex_uBcls, 1);
        }
        glDrawArrays(GL_TRIANGLES, 0, n);
        p_glUniform1i(s_tex_uBcls, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (blend_on)
            glEnable(GL_BLEND);
        else
            glDisable(GL_BLEND);
        if (stencil_on)
            glEnable(GL_STENCIL_TEST);
        else
            glDisable(GL_STENCIL_TEST);
        glStencilMask(GLuint(stencil_write_mask));
        glStencilFunc(GLenum(stencil_func), stencil_ref, GLuint(stencil_value_mask));
        glStencilOp(GLenum(stencil_fail), GL_KEEP, GLenum(stencil_pass));
        p_glUniform1i(s_uSemipass, last_semipass);
    }
}

void flush_tex_batch_impl(void) {
    const int n = s_tb_n, semi = s_tb_semi;
    s_tb_n = 0;
    if (n <= 0 || !s_raster_ok) return;
    ++s_batch_total;
    ++s_cw_batches;
    const uint64_t t0 = s_cw_flush_depth++ == 0 ? SDL_GetPerformanceCounter() : 0;

    wide_stencil_ready();
    const GLuint wide = wide_replica_target(&s_tb[0].x, n, int(sizeof(TexVertex) / 4), true, s_tb_gate);
    int queue_wide = 0;
    const int queue = hiw_queue_wants(wide, &queue_wide);
    if (!queue && wide && s_ws_ablate != 2) hiw_drain();
    hr_begin(true);
    tex_program_use(s_tb_features);
    const GLuint vram = s_tb_bank_tex ? s_tb_bank_tex : s_raw_tex;
    const GLuint palette = (!s_tb_bank_tex || s_tb_bank_live_clut) ? s_raw_tex : s_tb_bank_tex;
    bind_textured_resources(vram, palette, s_tb_hd_tex);
    p_glUniform1i(s_uMaskset, s_tb_mask);
    p_glUniform1i(s_tex_uFeatures, s_tb_features);
    p_glBindVertexArray(s_tex_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(n) * GLsizeiptr(sizeof(TexVertex)), s_tb, GL_STREAM_DRAW);
    depth_apply_ex(s_tb_depth, s_tex_uZbias);
    tex_draw_passes_ex(n, semi, s_tb_mask, s_mask_check, 1, s_tb_b3d);
    depth_restore_ex(s_tb_depth, n, s_tex_uZbias, true);
    s_hq_depth_cur = s_tb_depth;
    const int wide_queued = queue ? hiw_enqueue_tex(s_tb, n, semi, s_tb_mask, queue_wide, s_tb_gate, s_tb_b3d,
                                                    vram, palette, s_tb_hd_tex, s_tb_features)
                                  : 0;
    s_hq_depth_cur = 0;
    if (wide && s_ws_ablate != 2 && !wide_queued) {
        wide_target_begin(wide_cur_xoff(), s_tex_uXoff, s_tex_uXhalf);
        wide_set_bd_scale(s_tex_uXscale, s_tex_uXcenter);
        depth_apply_ex(s_tb_depth, s_tex_uZbias);
        tex_draw_passes_ex(n, semi, s_tb_mask, s_mask_check, 0, s_tb_b3d);
        depth_restore_ex(s_tb_depth, n, s_tex_uZbias, true);
        p_glUniform1f(s_tex_uXscale, 1.0f);
        p_glUniform1f(s_tex_uXcenter, 0.0f);
        wide_target_end(s_tex_uXoff, s_tex_uXhalf);
    }
    draw_state_rest();

    if (--s_cw_flush_depth == 0) {
        const uint64_t dt = SDL_GetPerformanceCounter() - t0;
        s_cw_flush_ms += double(dt) * 1000.0 / double(SDL_GetPerformanceFrequency());
    }
}

void mark_prim_dirty(const float *xs, const float *ys, int n, int precise) {
    ++s_scene_prims;
    ++s_bdg_prims;
    float mnx = xs[0], mxx = xs[0], mny = ys[0], mxy = ys[0];
    for (int i = 1; i < n; ++i) {
        mnx = std::min(mnx, xs[i]);
        mxx = std::max(mxx, xs[i]);
        mny = std::min(mny, ys[i]);
        mxy = std::max(mxy, ys[i]);
    }
    const int p = precise ? 1 : 0;
    const int bx0 = int(std::floor(mnx)), by0 = int(std::floor(mny));
    const int bx1 = int(std::floor(mxx)) + p, by1 = int(std::floor(mxy)) + p;
    const int x0 = std::max({bx0, s_area_x1, 0}), x1 = std::min({bx1, s_area_x2, 1023});
    const int y0 = std::max({by0, s_area_y1, 0}), y1 = std::min({by1, s_area_y2, 511});
    if (x0 <= x1 && y0 <= y1) {
        dirty_grow(&s_pack_dirty, x0, y0, x1, y1);
        if (s_out_scale > 1) dirty_grow(&s_stencil_stale, x0, y0, x1, y1);
    }
    if (!s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up) {
        if (x0 <= x1 && y0 <= y1) dirty_grow(&s_cpu_dirty, x0, y0, x1, y1);
        s_gpu_dirty = 1;
    }
    coh_record(kCohDraw, std::max(bx0, s_area_x1), std::max(by0, s_area_y1), std::min(bx1, s_area_x2),
               std::min(by1, s_area_y2));
}

}  // namespace gl_detail
