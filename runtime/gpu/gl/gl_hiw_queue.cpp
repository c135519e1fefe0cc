// The primitive queue of the high-resolution window tiles and the wide
// surfaces: batches kept with their state and vertices and replayed into
// every tile they touch and into their wide surface; tile clears, fills and
// refreshes from the scale-1 surface; the capture size and full-VRAM
// surface helpers.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pass_clip.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_tex_variants.h"
#include "gpu/gl/gl_vertex.h"
#include "gpu/gl/gl_vram_utils.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"

namespace gl_detail {

// Draws are copied into two growing arrays, one of commands and one of raw vertex words, so they
// can be replayed later into several targets. The enqueue functions snapshot the drawing state
// into each command, and hiw_wide_set adds the placement for the wide surface. hiw_drain starts
// the replay: hiw_flush_queue walks the tiles, then hiw_flush_tail serves the wide surfaces,
// restores the uniforms and empties the queue. Code here that clears, fills, refreshes or presents
// tiles drains first, so that earlier draws land before it.
GlHiresCmd *s_hq = nullptr;
int s_hq_n = 0, s_hq_cap = 0;
uint32_t *s_hq_v = nullptr;
uint64_t s_hq_vn = 0, s_hq_vcap = 0;
uint64_t s_hq_cmds = 0, s_hq_flushes = 0;
int s_hq_depth_cur = 0;

namespace {

// Vertex sizes are counted in 32-bit words because both vertex types share the one array s_hq_v.
constexpr int kGeoWords = int(sizeof(GeoVertex) / 4);
constexpr int kTexWords = int(sizeof(TexVertex) / 4);

// Makes room for `need` more words, with capacities counted in words and doubled. With 65000 of
// 65536 words used, a request for 1000 needs 66000, so the capacity becomes 131072. On failure
// realloc leaves the old block alone, so the queued vertices and the capacity stay valid.
bool grow_vertices(uint64_t need) {
    if (s_hq_vn + need <= s_hq_vcap) return true;
    uint64_t cap = s_hq_vcap;
    if (cap == 0) {
        cap = 65536;
        if (need > cap) {
            cap = 131072;
            while (cap < need) cap *= 2;
        }
    }
    while (cap < s_hq_vn + need) cap *= 2;
    void *p = std::realloc(s_hq_v, size_t(cap) * 4u);
    if (!p) return false;
    s_hq_v = static_cast<uint32_t *>(p);
    s_hq_vcap = cap;
    return true;
}

// The area is inclusive and the tiles are half-open, hence x2 + 1. An area 0..319 does not touch a
// tile 320..640, because 320 > 320 is false.
bool area_overlaps_tiles(int x1, int x2) {
    for (int i = 0; i < s_hiw_n; ++i)
        if (x1 < s_hiw_t[i].x1 && x2 + 1 > s_hiw_t[i].x0) return true;
    return false;
}

// Draws one command with its program and vertex array already bound (the
// target, viewport, scissor and placement uniforms are the caller's), with
// its PGXP depth mode (depth clears and depth tests act on the target's own
// depth buffer, as they did on the surface drawn at queue time).
void draw_cmd(const GlHiresCmd &c) {
    const int depth = c.depth;
    // `first` is a word index rather than a pointer, because growing the array may move it while
    // commands are waiting.
    const uint32_t *v = s_hq_v + c.first;
    if (c.kind == 1) {
        tex_program_use(c.features);
        bind_textured_resources(c.tex, c.palette, c.hd);
        p_glUniform1i(s_uMaskset, c.set_mask);
        p_glUniform1i(s_tex_uFeatures, c.features);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
        p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(c.count) * GLsizeiptr(sizeof(TexVertex)), v,
                       GL_STREAM_DRAW);
        // The depth state has to be set before the colour passes, and the restore has to follow
        // while this command's vertices are still in the bound buffer, since it draws them again
        // for the depth-only pass.
        depth_apply_ex(depth, s_tex_uZbias);
        tex_draw_passes_ex(c.count, c.blend, c.set_mask, c.check_mask, 0, c.b3d);
        depth_restore_ex(depth, c.count, s_tex_uZbias, true);
    } else {
        set_blend(c.blend);
        mask_stencil_state(c.set_mask, c.check_mask);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
        p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(c.count) * GLsizeiptr(sizeof(GeoVertex)), v,
                       GL_STREAM_DRAW);
        // Comes after the stencil setup because a depth clear (mode 2) turns the stencil test off
        // and must have the last word.
        depth_apply_ex(depth, s_geo_uZbias);
        if (c.mode == GL_LINES) glLineWidth(float(out_scale()));
        glDrawArrays(c.mode, 0, c.count);
        depth_restore_ex(depth, c.count, s_geo_uZbias, false);
        // A depth clear (depth 2) writes no colour, so it gets no bloom passes.
        if (s_bloom_src && c.depth != 2 && !s_fg_drawing)
            geo_bloom_passes(c.mode, c.count, 0, c.blend, c.set_mask, c.check_mask, c.b3d);
    }
}

// Binds the program of a command kind when it differs from the last one.
void use_kind(int kind, int *last) {
    // `last` holds the kind whose program and vertex array are bound, 0 for none. Callers that
    // change the program themselves must update it, or the switch is wrongly skipped.
    if (kind == *last) return;
    *last = kind;
    if (kind == 1) {
        p_glUseProgram(s_tex_prog);
        p_glBindVertexArray(s_tex_vao);
    } else {
        p_glUseProgram(s_geo_prog);
        p_glBindVertexArray(s_geo_vao);
    }
}

// Uniform values belong to a program, so each program has to be made current for its own write.
// The textured program is left in use, which the flush loops rely on when they set `last` to 1.
void set_both(GLint geo_loc, GLint tex_loc, float value) {
    p_glUseProgram(s_geo_prog);
    p_glUniform1f(geo_loc, value);
    p_glUseProgram(s_tex_prog);
    p_glUniform1f(tex_loc, value);
}

// Enables the scissor test but leaves the box to the caller, who must set it before drawing or
// clearing. The viewport covers the tile's full width and all 512 VRAM rows, times the output
// scale.
void bind_tile_target(const GlHiresTile &t) {
    const int o = out_scale();
    p_glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glViewport(0, 0, o * (t.x1 - t.x0), 512 * o);
    glEnable(GL_SCISSOR_TEST);
}

}  // namespace

// Turns inclusive rows into a top and a height inside VRAM's 512 rows. Rows -10..100 give top 0
// and height 101, rows 100..600 give 100 and 412, and rows 600..700 give a negative height that
// becomes 0.
void area_rows(int y1, int y2, int *top, int *height) {
    const int t = std::max(y1, 0);
    int h;
    if (y2 >= 512)
        h = 512 - t;
    else if (y1 < 0)
        h = y2 + 1;
    else
        h = y2 - y1 + 1;
    *top = t;
    *height = std::max(h, 0);
}


int hiw_wide_queue_on(void) {
    // The environment is read once, on the first call. Only a value starting with '0' turns the
    // queue off; unset or empty leaves it on.
    static const int on = [] {
        const char *e = std::getenv("PSX_GL_WIDE_QUEUE");
        return (e && e[0] == '0') ? 0 : 1;
    }();
    return on;
}

// Tells the caller whether to queue at all and, through `wide`, whether the wide surface takes
// part. With tiles present the environment switch is not consulted, since the queue is then needed
// anyway.
int hiw_queue_wants(GLuint wide_target, int *wide) {
    const bool tiles = s_hiw && s_hiw_n > 0;
    *wide = (wide_target && s_ws_ablate == 0 && (tiles || hiw_wide_queue_on())) ? 1 : 0;
    return (tiles || *wide) ? 1 : 0;
}

// Copies the vertices and snapshots the current mask check, drawing area and depth mode, since
// these may change before the replay. Returns null for an empty draw or when memory runs out, with
// nothing added. The pointer is good only until the next enqueue, which may move the array, so
// callers fill in the rest at once.
GlHiresCmd *hiw_enqueue(int kind, const void *vertices, int count, int words) {
    if (count <= 0) return nullptr;
    if (s_hq_n >= s_hq_cap) {
        const int cap = s_hq_cap ? s_hq_cap * 2 : 256;
        void *p = std::realloc(s_hq, size_t(cap) * sizeof(GlHiresCmd));
        if (!p) return nullptr;
        s_hq = static_cast<GlHiresCmd *>(p);
        s_hq_cap = cap;
    }
    const uint64_t need = uint64_t(count) * uint64_t(words);
    if (!grow_vertices(need)) return nullptr;
    GlHiresCmd *c = &s_hq[s_hq_n++];
    // Zeroing matters for wide_fbo: 0 marks a command that hiw_flush_tail skips.
    std::memset(c, 0, sizeof *c);
    c->kind = uint8_t(kind);
    c->first = s_hq_vn;
    c->count = count;
    c->check_mask = uint8_t(s_mask_check ? 1 : 0);
    c->x1 = s_area_x1;
    c->y1 = s_area_y1;
    c->x2 = s_area_x2;
    c->y2 = s_area_y2;
    c->depth = uint8_t(s_hq_depth_cur);
    c->mode = GL_TRIANGLES;
    std::memcpy(s_hq_v + s_hq_vn, vertices, size_t(need) * 4u);
    s_hq_vn += need;
    ++s_hq_cmds;
    return c;
}

void hiw_wide_set(GlHiresCmd *c, int gate) {
    c->wide_fbo = g_wide_cur;
    // The target, offset and scale are stored now because the current wide surface may be another
    // one by the time the queue is replayed.
    c->wide_xoff = g_wide_off + s_view_shift - g_wide_cur_base;
    wide_bd_scale(gate, &c->xscale, &c->xcenter);
    // Outside window mode the rows are the band scissor's, narrowed to a
    // running render pass.
    int y1 = c->y1, y2 = c->y2, top = 0, height = 0;
    // Works on local copies, so the command keeps its full drawing area for the tile replay.
    if (!s_hiw) pass_clip_rows(&y1, &y2);
    area_rows(y1, y2, &top, &height);
    c->band_y = top;
    c->band_h = height;
    if (s_hiw) {
        c->band_x = 0;
        c->band_w = g_wide_w;
    } else {
        c->band_x = s_view_pad_left;
        c->band_w = std::max(g_wide_w - s_view_pad_left - s_view_pad_right, 0);
    }
}

namespace {

// Shared by both kinds: 1 when queued for the wide target, else 0 (queued
// for the tiles when they need it).
int enqueue_common(int kind, const void *vertices, int count, int words, int wide, int gate,
                   GlHiresCmd **out) {
    *out = nullptr;
    // No tile overlap test is made here: the same command also reaches the tiles through
    // hiw_flush_queue, which clips it against each one.
    if (wide && g_wide_cur && s_ws_ablate == 0) {
        GlHiresCmd *c = hiw_enqueue(kind, vertices, count, words);
        if (!c) {
            // The command could not be stored, so what is already queued is replayed now. `out`
            // stays null, and the callers then have no command to fill in.
            hiw_drain();
            return 0;
        }
        hiw_wide_set(c, gate);
        *out = c;
        return 1;
    }
    // Without a wide target, a command is kept only if its area is not empty and touches a tile;
    // otherwise no replay would draw it.
    if (s_area_y2 >= s_area_y1 && s_hiw && s_hiw_n > 0 && area_overlaps_tiles(s_area_x1, s_area_x2)) {
        GlHiresCmd *c = hiw_enqueue(kind, vertices, count, words);
        if (!c) {
            hiw_drain();
            return 0;
        }
        *out = c;
    }
    return 0;
}

}  // namespace

// Returns 1 only when the draw was queued for the wide target. A 0 covers both a draw queued for
// tiles alone and one not queued.
int hiw_enqueue_geo(const void *vertices, int count, GLenum mode, int blend, int set_mask, int wide, int gate,
                    int b3d) {
    GlHiresCmd *c = nullptr;
    const int r = enqueue_common(2, vertices, count, kGeoWords, wide, gate, &c);
    if (c) {
        c->blend = int8_t(blend);
        c->set_mask = uint8_t(set_mask ? 1 : 0);
        c->mode = mode;
        c->b3d = b3d;
    }
    return r;
}

// Unlike the flat variant it takes no primitive mode, so textured commands keep the GL_TRIANGLES
// set by hiw_enqueue.
int hiw_enqueue_tex(const void *vertices, int count, int blend, int set_mask, int wide, int gate, int b3d,
                    GLuint tex, GLuint palette, GLuint hd, int features) {
    GlHiresCmd *c = nullptr;
    const int r = enqueue_common(1, vertices, count, kTexWords, wide, gate, &c);
    if (c) {
        c->blend = int8_t(blend);
        c->set_mask = uint8_t(set_mask ? 1 : 0);
        c->b3d = b3d;
        c->tex = tex;
        c->palette = palette;
        c->hd = hd;
        c->features = features;
    }
    return r;
}

// Replays the whole queue once per tile, in queue order, so that overlapping and blended
// primitives build up as they were issued. The tail then draws the wide commands and empties the
// queue, which must not happen before every tile has been served.
void hiw_flush_queue(void) {
    ++s_hq_flushes;
    const int o = out_scale();
    for (int ti = 0; ti < s_hiw_n; ++ti) {
        const GlHiresTile &t = s_hiw_t[ti];
        bool bound = false;
        int last = 0;
        for (int i = 0; i < s_hq_n; ++i) {
            const GlHiresCmd &c = s_hq[i];
            // Clips the inclusive area to the half-open tile. Area 300..400 on a tile 320..640
            // gives a = 320 and b = 401, so at scale 4 the scissor starts at 0 and is 324 pixels
            // wide.
            const int a = std::max(c.x1, t.x0), b = std::min(c.x2 + 1, t.x1);
            const int r0 = std::max(c.y1, 0), r1 = std::min(c.y2, 511);
            if (a >= b || r0 > r1) continue;
            // The target is bound only when a first command touches the tile, so an untouched tile
            // costs no GL calls. The x scale and centre are not set here; they hold the neutral 1
            // and 0 that hiw_flush_tail puts back.
            if (!bound) {
                bound = true;
                bind_tile_target(t);
                set_both(s_geo_uShift, s_tex_uShift, s_shift_hi);
                set_both(s_geo_uXoff, s_tex_uXoff, float(-t.x0));
                set_both(s_geo_uXhalf, s_tex_uXhalf, float(t.x1 - t.x0) / 2.0f);
                if (s_uVram >= 0) p_glUniform1i(s_uVram, 0);
                last = 1;  // the textured program is in use
                p_glBindVertexArray(s_tex_vao);
            }
            glScissor((a - t.x0) * o, r0 * o, (b - a) * o, (r1 - r0 + 1) * o);
            use_kind(c.kind, &last);
            draw_cmd(c);
        }
    }
    hiw_flush_tail();
}

void hiw_flush_tail(void) {
    const int o = out_scale();
    GLuint bound = 0;
    int last = 0;
    bool drew = false;
    for (int i = 0; i < s_hq_n; ++i) {
        const GlHiresCmd &c = s_hq[i];
        if (!c.wide_fbo) continue;
        // Neighbouring commands for the same surface share one setup; placement is set per command
        // because offset and scale can differ between them.
        if (c.wide_fbo != bound) {
            bound = c.wide_fbo;
            p_glBindFramebuffer(GL_FRAMEBUFFER, bound);
            glViewport(0, 0, o * g_wide_w, 512 * o);
            glEnable(GL_SCISSOR_TEST);
            set_both(s_geo_uShift, s_tex_uShift, s_shift_hi);
            set_both(s_geo_uXhalf, s_tex_uXhalf, float(g_wide_w) / 2.0f);
            if (s_uVram >= 0) p_glUniform1i(s_uVram, 0);
            if (s_uPalette >= 0) p_glUniform1i(s_uPalette, 1);
            last = 1;
            p_glBindVertexArray(s_tex_vao);
        }
        glScissor(c.band_x * o, c.band_y * o, c.band_w * o, c.band_h * o);
        use_kind(c.kind, &last);
        const bool tex = c.kind == 1;
        p_glUniform1f(tex ? s_tex_uXoff : s_geo_uXoff, float(c.wide_xoff));
        p_glUniform1f(tex ? s_tex_uXscale : s_geo_uXscale, c.xscale);
        p_glUniform1f(tex ? s_tex_uXcenter : s_geo_uXcenter, c.xcenter);
        draw_cmd(c);
        // Reports the band just drawn to the slot that owns this surface, in unscaled units.
        for (int k = 0; k < kGlWideSlots; ++k)
            if (s_wide_slots[k].fbo == bound)
                wst_add(k, c.band_x, c.band_y, c.band_x + c.band_w, c.band_y + c.band_h);
        drew = true;
    }
    // Puts the uniforms back for drawing on the whole VRAM surface, where 512 is half of its 1024
    // width. This also runs when only tiles were drawn, because hiw_flush_queue leaves its tile
    // placement in both programs.
    if (s_raster_ok && s_geo_prog && s_tex_prog && (drew || s_hq_n > 0)) {
        if (drew) {
            set_both(s_geo_uXscale, s_tex_uXscale, 1.0f);
            set_both(s_geo_uXcenter, s_tex_uXcenter, 0.0f);
        }
        set_both(s_geo_uShift, s_tex_uShift, s_shift_hr);
        set_both(s_geo_uXoff, s_tex_uXoff, 0.0f);
        set_both(s_geo_uXhalf, s_tex_uXhalf, 512.0f);
        draw_state_rest();
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hiw ? 0 : s_hr_fbo);
    }
    // Only the counts are reset; the arrays keep their capacity for the next batch.
    s_hq_n = 0;
    s_hq_vn = 0;
}

void hiw_drain(void) {
    if (s_hq_n <= 0) return;
    if (s_hiw && s_hiw_n > 0) {
        hiw_flush_queue();
    } else {
        // Counted here because hiw_flush_queue, which does its own counting, is bypassed.
        ++s_hq_flushes;
        hiw_flush_tail();
    }
}

void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b) {
    if (!s_hiw || s_hiw_n <= 0 || w < 1 || h < 1) return;
    hiw_drain();
    hiw_fill_rect(x, y, w, h, r, g, b, 0);
}

void hiw_fill_rect(int x, int y, int w, int h, float r, float g, float b, int mask) {
    if (!s_hiw || s_hiw_n <= 0 || w < 1 || h < 1) return;
    // Draws queued earlier must land before the fill, or a later replay would paint over it.
    hiw_drain();
    const int o = out_scale();
    // glClear obeys the colour mask, stencil mask and scissor, so both masks are opened first. The
    // mask bit goes into alpha and stencil alike, which keeps the two in agreement.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(r, g, b, mask ? 1.0f : 0.0f);
    glClearStencil(mask ? 1 : 0);
    for (int i = 0; i < s_hiw_n; ++i) {
        const GlHiresTile &t = s_hiw_t[i];
        const int a = std::max(x, t.x0), e = std::min(x + w, t.x1);
        if (a >= e) continue;
        bind_tile_target(t);
        glScissor((a - t.x0) * o, y * o, (e - a) * o, h * o);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void hiw_rebuild_stencils(void) {
    if (!s_hiw || s_hiw_n <= 0) return;
    // Queued draws still change the tiles, so they have to be in before the stencil is derived
    // from them.
    hiw_drain();
    const int o = out_scale();
    for (int i = 0; i < s_hiw_n; ++i) {
        const GlHiresTile &t = s_hiw_t[i];
        const int w = o * (t.x1 - t.x0), h = 512 * o;
        gl_vram_stencil_from_mask_rect(t.fbo, w, h, 0, 0, w, h);
    }
}

// Sets up everything but the scissor, the stp_pass uniform and the vertices, which the caller
// supplies with the blit buffer left bound. `tile` must be a valid index; it is not checked.
void hiw_blit_begin(int tile, GLuint texture, int divisor, int offset_x, int offset_y, int set_mask) {
    const GlHiresTile &t = s_hiw_t[tile];
    bind_tile_target(t);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(s_blit_hi_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    p_glUniform1i(s_blit_hi_u.src, 0);
    p_glUniform1i(s_blit_hi_u.maskset, set_mask);
    p_glUniform1i(s_blit_hi_u.src_div, divisor);
    p_glUniform2i(s_blit_hi_u.src_off, offset_x, offset_y);
    p_glUniform1f(s_blit_hi_u.shift, s_shift_hi);
    p_glUniform1f(s_blit_hi_u.xoff, float(-t.x0));
    p_glUniform1f(s_blit_hi_u.xhalf, float(t.x1 - t.x0) / 2.0f);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
}

void hiw_refresh_rect(int x, int y, int w, int h) {
    if (!s_hiw || s_hiw_n <= 0 || w < 1 || h < 1) return;
    hiw_drain();
    const int o = out_scale();
    for (int i = 0; i < s_hiw_n; ++i) {
        const GlHiresTile &t = s_hiw_t[i];
        const int a = std::max(x, t.x0), e = std::min(x + w, t.x1);
        if (a >= e) continue;
        // Target pixel p of the tile reads texel p / O + (x0, 0) of the
        // scale-1 surface.
        hiw_blit_begin(i, s_hr_tex, o, t.x0, 0, 0);
        glScissor((a - t.x0) * o, y * o, (e - a) * o, h * o);
        glEnable(GL_STENCIL_TEST);
        glStencilMask(1);
        // GL_REPLACE writes the reference value, 0 in pass 1 and 1 in pass 2, wherever that pass
        // leaves a fragment, so the stencil is rebuilt together with the colour.
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        float v[12];
        gl_vram_rect_vertices(a, y, e - a, h, v);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        for (int pass = 1; pass <= 2; ++pass) {
            glStencilFunc(GL_ALWAYS, pass == 2 ? 1 : 0, 1);
            p_glUniform1i(s_blit_hi_u.stp_pass, pass);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    draw_state_rest();
}

// Shrinks a capture to the picture's size in the window, but only if that has fewer pixels. A
// 1920x1080 window at 4:3 gives 1440x1080, so a 2560x1920 capture is reduced to that while a
// 640x480 one is kept. Invalid sizes leave the input size, and 64-bit products avoid overflow.
void hiw_capture_fit(int width, int height, int win_w, int win_h, int aspect_num, int aspect_den, int *out_w,
                     int *out_h) {
    *out_w = width;
    *out_h = height;
    if (win_w <= 0 || win_h <= 0 || aspect_num <= 0 || aspect_den <= 0) return;
    int64_t fw = win_w, fh = win_h;
    // Narrower than the aspect: the height follows the width; else the
    // width follows the height.
    if (int64_t(win_h) * aspect_num < int64_t(win_w) * aspect_den)
        fw = int64_t(win_h) * aspect_num / aspect_den;
    else
        fh = int64_t(win_w) * aspect_den / aspect_num;
    if (fw <= 0 || fh <= 0) return;
    if (fw * fh < int64_t(width) * height) {
        *out_w = int(fw);
        *out_h = int(fh);
    }
}

bool hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo) {
    // Discards errors left by earlier calls, which would otherwise make the checks below reject a
    // good surface. The limit of 64 keeps the loop finite if errors keep coming.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    *tex = make_texture(1024 * scale, 512 * scale, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
    *rb = make_depth_stencil_rb(1024 * scale, 512 * scale);
    *fbo = 0;
    bool ok = *tex && *rb && glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, *rb);
    if (ok) {
        p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
        // The scissor and the write masks would limit the clear, so they are opened first. Colour
        // is not cleared here.
        glDisable(GL_SCISSOR_TEST);
        glStencilMask(0xFF);
        glDepthMask(GL_TRUE);
        glClearStencil(0);
        glClearDepth(1.0);
        glClear(GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        ok = glGetError() == GL_NO_ERROR;
    }
    // Frees whatever was created before the failure and zeroes all three names, so the caller
    // never holds a partial surface.
    if (!ok) {
        if (*fbo) p_glDeleteFramebuffers(1, fbo);
        if (*tex) glDeleteTextures(1, tex);
        if (*rb) p_glDeleteRenderbuffers(1, rb);
        *tex = *rb = *fbo = 0;
    }
    return ok;
}

// Chooses the texture to present from. The scale-1 surface is filled in first and stays the answer
// when no tile can be had. With a tile 256..640, x = 320 gives sx = 64 and tw = 384. Outside
// window mode the outputs are left untouched.
void hiw_present_source(int x, int w, GLuint *tex, float *tw, float *th, int *sx, int *scale) {
    if (!s_hiw) return;
    *tex = s_hr_tex;
    *tw = 1024.0f;
    *th = 512.0f;
    *sx = x;
    *scale = 1;
    // Drains before hiw_ensure, so the queue is replayed into the current tiles before the set may
    // change.
    hiw_drain();
    s_hiw_last_x0 = x;
    s_hiw_last_x1 = x + w;
    const int i = hiw_ensure(x, x + w);
    if (i < 0) return;
    const GlHiresTile &t = s_hiw_t[i];
    *tex = t.tex;
    *tw = float(t.x1 - t.x0);
    *sx = x - t.x0;
    *scale = out_scale();
}

}  // namespace gl_detail
