// The in-between frame on OpenGL. The renderer's own drawing path draws it:
// the generation surface is swapped in for the full-VRAM surface, the base
// frame's recorded commands are replayed with every captured triangle at
// its in-between position (clears before the first primitive skipped, so
// the copied real picture stays as background), and the drawing state is
// restored by value afterwards. In reprojection mode the last shown picture
// is warped instead when it belongs to the newer frame.
#include "gpu/present/frame_gen_gl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_batch.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_hiw.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_post.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_projected.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_gen_reproject.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"
#include "gpu/present/frame_gen_warp.h"
#include "gpu/present/gl_present_internal.h"
#include "textures/hd_texture_session.h"

using namespace gl_detail;
using namespace gl_present_detail;

namespace {

constexpr int kFlushFrameGen = 12347;

// The generation surface (VRAM-sized at scale s_S) and the context its
// names belong to.
GLuint s_tex = 0, s_rb = 0, s_fbo = 0;
int s_S = 0;
uint32_t s_names_gen = 0;

// The in-between copy of a wide surface (g_wide_w x 512 units at its
// slot's scale), swapped into the slot of the picture being generated.
GlWideSlot s_wide{};
int s_wide_w = 0;

// Copies of the last two real pictures shown (reprojection).
struct LastShown {
    GLuint tex = 0, fbo = 0;
    int w = 0, h = 0, S = 0, li = -1;
};
LastShown s_ls[2];
int s_ls_new = 1;
// The reprojection's picture-sized target.
GLuint s_rp_tex = 0, s_rp_fbo = 0, s_rp_rb = 0;
int s_rp_w = 0, s_rp_h = 0;

// The real present record the in-between frames take their overlays from.
std::vector<uint8_t> s_real;
bool s_real_ok = false;

// The kept real frame (window-sized) and the request to keep the next.
GLuint s_real_tex = 0, s_real_fbo = 0;
int s_real_w = 0, s_real_h = 0;
bool s_capture = false;

// GPU time of the in-between frames: a ring of four queries whose results
// are collected later, without waiting.
GLuint s_q[4] = {};
std::uint64_t s_q_cpu[4] = {};
std::uint32_t s_qh = 0, s_qt = 0;
int s_qok = -1;
bool s_q_running = false;

std::vector<float> s_px, s_py;
FgMargin s_margin[4];
// After a reprojection: which primitives of the newer list the warp left
// to be drawn again (moved HUD parts); valid while s_needle_ok.
std::vector<std::uint8_t> s_needle;
bool s_needle_ok = false;
// Per primitive of the reprojected list: 1 for rectangles.
std::vector<std::uint8_t> s_rect;

void forget_names_if_new_context() {
    if (s_names_gen == s_ctx_generation) return;
    s_names_gen = s_ctx_generation;
    s_tex = s_rb = s_fbo = 0;
    s_S = 0;
    for (LastShown& l : s_ls) l = LastShown{};
    s_rp_tex = s_rp_fbo = s_rp_rb = 0;
    s_rp_w = s_rp_h = 0;
    s_wide = GlWideSlot{};
    s_wide_w = 0;
    s_real_tex = s_real_fbo = 0;
    s_real_w = s_real_h = 0;
    s_qok = -1;
    s_qh = s_qt = 0;
    s_q_running = false;
}

void delete_target(GLuint* tex, GLuint* fbo, GLuint* rb) {
    if (fbo && *fbo) p_glDeleteFramebuffers(1, fbo);
    if (tex && *tex) glDeleteTextures(1, tex);
    if (rb && *rb) p_glDeleteRenderbuffers(1, rb);
    if (fbo) *fbo = 0;
    if (tex) *tex = 0;
    if (rb) *rb = 0;
}

// Starts timing one in-between frame on the GPU when a query slot is free.
void query_begin() {
    if (s_qok < 0) {
        s_qok = p_glGenQueries && p_glBeginQuery && p_glEndQuery && p_glGetQueryObjectui64v ? 1 : 0;
        if (s_qok) p_glGenQueries(4, s_q);
    }
    s_q_running = s_qok == 1 && s_qh - s_qt <= 3;
    if (s_q_running) p_glBeginQuery(GL_TIME_ELAPSED, s_q[s_qh & 3]);
}

// Ends it with the frame's CPU time; without a query the CPU time is the
// sample at once.
void query_end(std::uint64_t cpu_ns, std::uint64_t now) {
    if (!s_q_running) {
        fg_cost_sample(cpu_ns, 0, double(now) / 1e9);
        return;
    }
    p_glEndQuery(GL_TIME_ELAPSED);
    s_q_cpu[s_qh & 3] = cpu_ns;
    s_qh += 1;
    s_q_running = false;
}

// Feeds finished queries to the cost estimator in order, up to the first
// whose result is not there yet.
void query_collect() {
    const double now_s = double(rt_now_ns()) / 1e9;
    while (s_qok == 1 && s_qt != s_qh) {
        GLuint64 avail = 0, gpu = 0;
        p_glGetQueryObjectui64v(s_q[s_qt & 3], GL_QUERY_RESULT_AVAILABLE, &avail);
        if (!avail) return;
        p_glGetQueryObjectui64v(s_q[s_qt & 3], GL_QUERY_RESULT, &gpu);
        fg_cost_sample(s_q_cpu[s_qt & 3], gpu, now_s);
        s_qt += 1;
    }
}

// Colour blit of a w x h rectangle (framebuffer pixels), nearest.
void blit(GLuint src, GLuint dst, int sx, int sy, int dx, int dy, int w, int h) {
    if (w <= 0 || h <= 0) return;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst);
    glDisable(GL_SCISSOR_TEST);
    p_glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

int surface_ensure() {
    forget_names_if_new_context();
    const int S = s_hr_scale > 0 ? s_hr_scale : 1;
    if (s_fbo && s_S == S) return 1;
    delete_target(&s_tex, &s_fbo, &s_rb);
    s_S = 0;
    if (!hr_alloc_surface(S, &s_tex, &s_rb, &s_fbo)) return 0;
    s_S = S;
    // A new surface starts cleared, and its first frames cost more than
    // the later ones.
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
    fg_cost_cold(fg_cost(), 2);
    return 1;
}

// The in-between wide surface at `scale` for the current wide width; 1
// when it exists.
int wide_surface_ensure(int scale) {
    forget_names_if_new_context();
    if (s_wide.fbo && s_wide.scale == scale && s_wide_w == g_wide_w) return 1;
    delete_target(&s_wide.tex, &s_wide.fbo, &s_wide.rb);
    s_wide = GlWideSlot{};
    s_wide_w = 0;
    if (g_wide_w < 1 || !wide_alloc_surface(scale, &s_wide)) {
        s_wide = GlWideSlot{};
        return 0;
    }
    s_wide.scale = scale;
    s_wide_w = g_wide_w;
    fg_cost_cold(fg_cost(), 2);
    return 1;
}

// What an in-between frame disturbs and gets back by value.
struct Saved {
    FgDrawState st;
    int pc_valid, pq_valid, pz_valid, projected_uv_valid, dither;
    GlDirtyRect pack, cpu, stale;
    int gpu_dirty, stencil_valid;
    uint64_t present_dirty[32];
    GLuint hr_tex, hr_rb, hr_fbo;
    GLuint wide_cur;
    int wide_base;
    // The depth buffer's bookkeeping belongs to the real surface.
    int depth_need_clear, depth_need_reason, depth_used, depth_last_reason;
    float depth_last_avg;
    uint64_t depth_tris, depth_clears, depth_clear_reason[5];
};

Saved save() {
    Saved s{};
    s.st = fg_gl_draw_state();
    s.pc_valid = s_pc_valid;
    s.pq_valid = s_pq_valid;
    s.pz_valid = s_pz_valid;
    s.projected_uv_valid = s_projected_uv_valid;
    s.dither = s_dither_bit;
    s.pack = s_pack_dirty;
    s.cpu = s_cpu_dirty;
    s.stale = s_stencil_stale;
    s.gpu_dirty = s_gpu_dirty;
    s.stencil_valid = s_stencil_valid;
    std::memcpy(s.present_dirty, s_present_dirty, sizeof s.present_dirty);
    s.hr_tex = s_hr_tex;
    s.hr_rb = s_hr_rb;
    s.hr_fbo = s_hr_fbo;
    s.wide_cur = g_wide_cur;
    s.wide_base = g_wide_cur_base;
    s.depth_need_clear = s_depth_need_clear;
    s.depth_need_reason = s_depth_need_reason;
    s.depth_used = s_depth_used;
    s.depth_last_reason = s_depth_last_reason;
    s.depth_last_avg = s_depth_last_avg;
    s.depth_tris = s_depth_tris;
    s.depth_clears = s_depth_clears;
    std::memcpy(s.depth_clear_reason, s_depth_clear_reason, sizeof s.depth_clear_reason);
    return s;
}

uint32_t texwin_word(const FgDrawState& st) {
    return uint32_t(st.tw_mask_x & 31) | uint32_t(st.tw_mask_y & 31) << 5 | uint32_t(st.tw_off_x & 31) << 10 |
           uint32_t(st.tw_off_y & 31) << 15;
}

void restore(const Saved& s) {
    s_hr_tex = s.hr_tex;
    s_hr_rb = s.hr_rb;
    s_hr_fbo = s.hr_fbo;
    g_wide_cur = s.wide_cur;
    g_wide_cur_base = s.wide_base;
    s_depth_need_clear = s.depth_need_clear;
    s_depth_need_reason = s.depth_need_reason;
    s_depth_used = s.depth_used;
    s_depth_last_reason = s.depth_last_reason;
    s_depth_last_avg = s.depth_last_avg;
    s_depth_tris = s.depth_tris;
    s_depth_clears = s.depth_clears;
    std::memcpy(s_depth_clear_reason, s.depth_clear_reason, sizeof s.depth_clear_reason);
    const FgDrawState& st = s.st;
    s_semi_en = st.semi_en;
    s_semi_mode = st.semi_mode;
    s_mask_set = st.mask_set;
    s_mask_check = st.mask_check;
    s_tw_mask_x = st.tw_mask_x;
    s_tw_mask_y = st.tw_mask_y;
    s_tw_off_x = st.tw_off_x;
    s_tw_off_y = st.tw_off_y;
    s_mod_r = st.mod_r;
    s_mod_g = st.mod_g;
    s_mod_b = st.mod_b;
    s_mod_raw = st.mod_raw;
    s_area_x1 = st.area[0];
    s_area_y1 = st.area[1];
    s_area_x2 = st.area[2];
    s_area_y2 = st.area[3];
    s_off_x = st.off_x;
    s_off_y = st.off_y;
    s_rths_flat_bd = st.ws_env[0];
    s_rths_vp_w = st.ws_env[1];
    s_rths_bg_full = st.ws_env[2];
    // A replayed view change must not outlive the in-between frame.
    s_view_enabled = st.view[0];
    s_view_shift = st.view[1];
    s_view_pad_left = st.view[2];
    s_view_pad_right = st.view[3];
    s_pc_valid = s.pc_valid;
    s_pq_valid = s.pq_valid;
    s_pz_valid = s.pz_valid;
    s_projected_uv_valid = s.projected_uv_valid;
    s_dither_bit = s.dither;
    s_pack_dirty = s.pack;
    s_cpu_dirty = s.cpu;
    s_stencil_stale = s.stale;
    s_gpu_dirty = s.gpu_dirty;
    s_stencil_valid = s.stencil_valid;
    std::memcpy(s_present_dirty, s.present_dirty, sizeof s.present_dirty);
    // The software rasteriser follows the restored state.
    sw_set_semi_transparency(st.semi_en, st.semi_mode);
    sw_set_mask_bits(st.mask_set, st.mask_check);
    sw_set_draw_area(st.area[0], st.area[1], st.area[2], st.area[3]);
    sw_set_draw_offset(st.off_x, st.off_y);
    sw_set_color_modulation(st.mod_r, st.mod_g, st.mod_b, st.mod_raw);
    sw_set_texture_window(texwin_word(st));
    sw_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

// `wide` is the in-between wide surface's framebuffer (0 for a picture
// shown from VRAM): drawing goes to it only where the recorded frame drew
// into the wide surface of the picture's own buffer.
void apply_start(const FgDrawState& st, const FgListInfo& base, GLuint wide) {
    glb_set_semi_transparency(st.semi_en, st.semi_mode);
    glb_set_mask_bits(st.mask_set, st.mask_check);
    glb_set_texture_window(texwin_word(st));
    glb_set_color_modulation(st.mod_r, st.mod_g, st.mod_b, st.mod_raw);
    glb_set_draw_area(st.area[0], st.area[1], st.area[2], st.area[3]);
    glb_set_draw_offset(st.off_x, st.off_y);
    s_rths_flat_bd = st.ws_env[0];
    s_rths_vp_w = st.ws_env[1];
    s_rths_bg_full = st.ws_env[2];
    g_wide_cur_base = st.wide_base;
    g_wide_cur = st.wide_cur && st.wide_base == base.x ? wide : 0;
    glb_wide_set_view(st.view[0], st.view[1], st.view[2], st.view[3]);
    s_pc_valid = s_pq_valid = s_pz_valid = s_projected_uv_valid = 0;
}

bool overlaps_area(const FgListInfo& l) {
    return s_area_x2 >= l.x && s_area_x1 < l.x + l.w && s_area_y2 >= l.y && s_area_y1 < l.y + l.h;
}

inline int si(const uint32_t* w, int i) { return int(int32_t(w[i])); }
inline uint16_t h16(const uint32_t* w, int i) { return uint16_t(w[i] & 0xFFFF); }
inline float wf(const uint32_t* w, int i) {
    float f;
    std::memcpy(&f, &w[i], 4);
    return f;
}

void draw_triangle(int op, const uint32_t* w) {
    switch (op) {
        case RT_OP_FLAT_TRI:
            glb_draw_flat_triangle(si(w, 0), si(w, 1), si(w, 2), si(w, 3), si(w, 4), si(w, 5), h16(w, 6));
            break;
        case RT_OP_GOURAUD_TRI:
            glb_draw_gouraud_triangle(si(w, 0), si(w, 1), h16(w, 2), si(w, 3), si(w, 4), h16(w, 5), si(w, 6),
                                      si(w, 7), h16(w, 8));
            break;
        case RT_OP_TEX_TRI:
            glb_draw_textured_triangle(si(w, 0), si(w, 1), si(w, 2), si(w, 3), si(w, 4), si(w, 5), si(w, 6),
                                       si(w, 7), si(w, 8), si(w, 9), si(w, 10), si(w, 11), h16(w, 12),
                                       h16(w, 13), h16(w, 14));
            break;
        case RT_OP_SHADED_TEX_TRI:
            glb_draw_shaded_textured_triangle(si(w, 0), si(w, 1), si(w, 2), si(w, 3), w[4], si(w, 5),
                                              si(w, 6), si(w, 7), si(w, 8), w[9], si(w, 10), si(w, 11),
                                              si(w, 12), si(w, 13), w[14], h16(w, 15), h16(w, 16), h16(w, 17),
                                              si(w, 18));
            break;
        default:
            break;
    }
}

// A projected triangle record's clip-space vertices (X, Y, W, U, V, R, G, B
// as doubles) from its payload words.
void projected_vertices(const uint32_t* w, double v[3][8]) { std::memcpy(v, w, sizeof(double) * 24); }

// Draws a recorded projected triangle with its screen positions moved to
// (xs, ys): each vertex keeps its W, so X and Y are rebuilt as the new
// position times W and the perspective-correct texturing stays as it was.
void draw_projected_moved(const uint32_t* w, const float xs[3], const float ys[3]) {
    double v[3][8];
    projected_vertices(w, v);
    for (int k = 0; k < 3; ++k) {
        v[k][0] = double(xs[k]) * v[k][2];
        v[k][1] = double(ys[k]) * v[k][2];
    }
    uint32_t t[6];
    std::memcpy(t, w + 48, sizeof t);
    gl_projected_triangle_direct(v, int(t[0] & 0xFFFF), int(t[1] & 0xFFFF), int(t[2] & 0xFFFF),
                                 int(int32_t(t[3])), int(int32_t(t[4])), int(int32_t(t[5])));
}

// Replays the base list's commands into the current targets with every
// captured triangle at its in-between position.
void replay(const FgListInfo& other, const FgListInfo& base, int base_li, double fraction, bool objects_only,
            GLuint wide) {
    const FgCmdList& cl = fg_cmd_list(base_li);
    for (FgMargin& m : s_margin) m = FgMargin{0, 0, 0, 0};
    const std::size_t n = std::size_t(base.prims.count) * 3;
    std::size_t nplace = 0;
    const FgPlacement* place = fg_fit_placements(&nplace);
    const bool have_place = g_fg.fit.ok && place && nplace >= n;
    // Views (and 4: none) that have shown a camera-placed vertex so far.
    bool camera_seen[5] = {};
    bool placed = false;
    if (have_place && !objects_only) {
        try {
            if (s_px.size() < n) s_px.resize(n), s_py.resize(n);
            placed = true;
        } catch (const std::bad_alloc&) {
            placed = false;
        }
    }
    if (placed && n) {
        fg_cam_place(&base.prims, &g_fg.fit, place, fraction, s_px.data(), s_py.data(), s_margin);
        fg_hud_lerp(&base.prims, &other.prims, 1.0 - fraction, s_px.data(), s_py.data(), 24.0f);
    }
    // Over a reprojected picture the HUD parts the warp left (needles) are
    // drawn at their recorded places moved towards the other frame's.
    bool needles = false;
    if (objects_only && s_needle_ok && s_needle.size() == base.prims.count && n) {
        try {
            if (s_px.size() < n) s_px.resize(n), s_py.resize(n);
            needles = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (needles) {
        for (std::size_t i = 0; i < n; ++i) {
            s_px[i] = base.prims.prims[i / 3].sx[i % 3];
            s_py[i] = base.prims.prims[i / 3].sy[i % 3];
        }
        fg_hud_lerp(&base.prims, &other.prims, 1.0 - fraction, s_px.data(), s_py.data(), 24.0f);
    }
    apply_start(cl.start, base, wide);
    bool drawn = false;
    uint32_t w[64];
    for (const FgCmdEntry& e : cl.entries) {
        const int nw = int(std::min<uint32_t>(e.bytes / 4, 64));
        for (int i = 0; i < nw; ++i) w[i] = fg_cmd_word(cl, e, i);
        s_rthx_prim = e.arg & 1;
        s_rthx_tagged = (e.arg >> 1) & 1;
        s_rthx_backdrop = (e.arg >> 2) & 3;
        switch (e.op) {
            case RT_OP_SEMI:
                glb_set_semi_transparency(si(w, 0), si(w, 1));
                break;
            case RT_OP_MASK:
                glb_set_mask_bits(si(w, 0), si(w, 1));
                break;
            case RT_OP_TEXWIN:
                glb_set_texture_window(w[0]);
                break;
            case RT_OP_MODULATION:
                glb_set_color_modulation(si(w, 0), si(w, 1), si(w, 2), si(w, 3));
                break;
            case RT_OP_PERSPECTIVE:
                glb_set_perspective_triangle(si(w, 0), wf(w, 1), wf(w, 2), wf(w, 3));
                break;
            case RT_OP_DRAW_AREA:
                glb_set_draw_area(si(w, 0), si(w, 1), si(w, 2), si(w, 3));
                break;
            case RT_OP_DRAW_OFFSET:
                glb_set_draw_offset(si(w, 0), si(w, 1));
                break;
            case RT_OP_WIDE_VIEW:
                GL_BACKEND.wide_set_view(si(w, 0), si(w, 1), si(w, 2), si(w, 3));
                break;
            case RT_OP_WIDE_DISABLE:
                GL_BACKEND.wide_disable_target();
                break;
            case RT_OP_WIDE_TARGET:
                flush_batches(kFlushFrameGen);
                g_wide_cur_base = si(w, 0);
                g_wide_cur = si(w, 0) == base.x ? wide : 0;
                break;
            case RT_OP_WIDE_CLEAR:
            case RT_OP_WIDE_CLEAR_MARGINS:
                // Like fills, the clears before the first primitive leave
                // the copied real picture as background.
                if (!drawn || objects_only || !wide || si(w, 0) != base.x) break;
                if (e.op == RT_OP_WIDE_CLEAR)
                    GL_BACKEND.wide_clear(si(w, 0), si(w, 1), si(w, 2), h16(w, 3));
                else
                    GL_BACKEND.wide_clear_margins(si(w, 0), si(w, 1), si(w, 2), h16(w, 3), si(w, 4));
                break;
            case RT_OP_WS_ENV:
                s_rths_flat_bd = si(w, 0);
                s_rths_vp_w = si(w, 1);
                s_rths_bg_full = si(w, 2);
                break;
            case RT_OP_DEPTH:
                glb_set_depth_triangle(si(w, 0), wf(w, 1), wf(w, 2), wf(w, 3));
                break;
            case RT_OP_DITHER:
                glb_set_dither(si(w, 0));
                break;
            case RT_OP_FILL: {
                // The frame's clears come before its first primitive: the
                // copied real picture stays as background instead.
                const int x = si(w, 0), y = si(w, 1), fw = si(w, 2), fh = si(w, 3);
                if (drawn && !objects_only && x + fw > base.x && x < base.x + base.w && y + fh > base.y &&
                    y < base.y + base.h)
                    glb_fill_rect(x, y, fw, fh, h16(w, 4));
                break;
            }
            case RT_OP_FLAT_RECT:
            case RT_OP_TEX_RECT:
            case RT_OP_TEX_RECT_SCALED:
            case RT_OP_LINE:
            case RT_OP_SHADED_LINE:
                if (objects_only || !overlaps_area(base)) break;
                drawn = true;
                if (e.op == RT_OP_FLAT_RECT)
                    glb_draw_flat_rect(si(w, 0), si(w, 1), si(w, 2), si(w, 3), h16(w, 4));
                else if (e.op == RT_OP_TEX_RECT)
                    glb_draw_textured_rect(si(w, 0), si(w, 1), si(w, 2), si(w, 3), si(w, 4), si(w, 5),
                                           h16(w, 6), h16(w, 7), h16(w, 8));
                else if (e.op == RT_OP_TEX_RECT_SCALED)
                    glb_draw_textured_rect_scaled(si(w, 0), si(w, 1), si(w, 2), si(w, 3), si(w, 4), si(w, 5),
                                                  si(w, 6), si(w, 7), h16(w, 8), h16(w, 9), h16(w, 10));
                else if (e.op == RT_OP_LINE)
                    glb_draw_line(si(w, 0), si(w, 1), si(w, 2), si(w, 3), h16(w, 4));
                else
                    glb_draw_shaded_line(si(w, 0), si(w, 1), h16(w, 2), si(w, 3), si(w, 4), h16(w, 5));
                break;
            case RT_OP_FLAT_TRI:
            case RT_OP_GOURAUD_TRI:
            case RT_OP_TEX_TRI:
            case RT_OP_SHADED_TEX_TRI:
            case RT_OP_PROJECTED_TRI: {
                // A triangle without a captured primitive (a projected one
                // reaching behind the eye has no screen positions) has no
                // in-between place: the copied real picture keeps it.
                if (e.prim < 0 || uint32_t(e.prim) >= base.prims.count) break;
                const FgPrim& pr = base.prims.prims[e.prim];
                float fx[3], fy[3];
                bool bad = false;
                if (objects_only && needles && s_needle[std::size_t(e.prim)]) {
                    for (int k = 0; k < 3; ++k) {
                        fx[k] = s_px[std::size_t(e.prim) * 3 + k] + float(base.x);
                        fy[k] = s_py[std::size_t(e.prim) * 3 + k] + float(base.y);
                    }
                } else if (objects_only) {
                    // Over a reprojected picture only textured objects that
                    // move by themselves are drawn again, once their view
                    // has shown camera-carried geometry.
                    if (!have_place) break;
                    const FgPlacement* pl = place + std::size_t(e.prim) * 3;
                    int view = 4;
                    for (int k = 2; k >= 0; --k)
                        if (pl[k].view >= 0 && pl[k].view < 4) view = pl[k].view;
                    if (!camera_seen[view]) {
                        for (int k = 0; k < 3; ++k)
                            camera_seen[view] = camera_seen[view] || pl[k].kind == kFgByCamera;
                        break;
                    }
                    if (e.op == RT_OP_FLAT_TRI || e.op == RT_OP_GOURAUD_TRI) break;
                    if (!rp_mover_place(&pr, pl, &g_fg.fit, fraction, fx, fy)) break;
                    for (int k = 0; k < 3; ++k) fx[k] += float(base.x), fy[k] += float(base.y);
                } else {
                    for (int k = 0; k < 3; ++k) {
                        fx[k] = (placed ? s_px[std::size_t(e.prim) * 3 + k] : pr.sx[k]) + float(base.x);
                        fy[k] = (placed ? s_py[std::size_t(e.prim) * 3 + k] : pr.sy[k]) + float(base.y);
                    }
                }
                for (int k = 0; k < 3; ++k) bad = bad || std::isnan(fx[k]) || std::isnan(fy[k]);
                if (bad) break;
                if (e.op == RT_OP_PROJECTED_TRI) {
                    if (nw * 4 < GL_PROJECTED_RECORD_BYTES) break;
                    draw_projected_moved(w, fx, fy);
                    drawn = true;
                    break;
                }
                int at[3], words = 0;
                if (!fg_cmd_triangle_layout(e.op, at, &words) || nw < words) break;
                bool whole = !s_pz_valid;
                int32_t q[6];
                for (int k = 0; k < 3; ++k) {
                    const int ix = int(std::floor(fx[k] + 0.5f)), iy = int(std::floor(fy[k] + 0.5f));
                    whole = whole && float(ix) == fx[k] && float(iy) == fy[k];
                    w[at[k]] = uint32_t(ix);
                    w[at[k] + 1] = uint32_t(iy);
                    q[2 * k] = int32_t(std::lround(double(fx[k]) * 65536.0));
                    q[2 * k + 1] = int32_t(std::lround(double(fy[k]) * 65536.0));
                }
                if (!whole) glb_set_precise_triangle(1, q[0], q[1], q[2], q[3], q[4], q[5]);
                draw_triangle(e.op, w);
                glb_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
                drawn = true;
                break;
            }
            default:
                // Wide targets, copies, uploads, presents and notes are not
                // part of an in-between frame.
                break;
        }
    }
    s_rthx_prim = 0;
    flush_batches(kFlushFrameGen);
}

// Where displaced geometry uncovers a view's edges, the in-between frame
// takes the real picture: per fitted view, strips as wide as its margins
// (plus a pixel) along its area, copied from the real surface.
// The strips go from real_fbo to dst_fbo; on a wide surface (wide set)
// the view areas shift right by the wide margin, the target is g_wide_w
// wide and its columns start at 0 rather than at the buffer's x.
void uncovered_edges(const FgListInfo& base, int rows, int S, GLuint real_fbo, GLuint dst_fbo, bool wide) {
    const int first = std::max(base.y, 0), end = first + rows;
    const int shift = wide ? g_wide_off : 0, width = wide ? g_wide_w : base.w, origin = wide ? 0 : base.x;
    for (std::uint32_t v = 0; v < std::min<std::uint32_t>(g_fg.fit.views, 4); ++v) {
        if (!g_fg.fit.view[v].ok) continue;
        const float* a = g_fg.fit.view[v].area;
        const int x0 = std::clamp(int(std::floor(a[0])) + shift, 0, width);
        const int x1 = std::clamp(int(std::ceil(a[2])) + 1 + shift, 0, width);
        const int y0 = std::clamp(base.y + int(a[1]), first, end);
        const int y1 = std::clamp(base.y + int(a[3]) + 1, first, end);
        if (x1 <= x0 || y1 <= y0) continue;
        const int aw = x1 - x0, ah = y1 - y0;
        const auto strip = [](float m, int limit) {
            return m > 0.0f ? std::min(int(std::ceil(m)) + 1, limit) : 0;
        };
        const FgMargin& m = s_margin[v];
        const int l = strip(m.left, aw), r = strip(m.right, aw), t = strip(m.top, ah),
                  b = strip(m.bottom, ah);
        const auto copy = [&](int x, int y, int w, int h) {
            blit(real_fbo, dst_fbo, S * (origin + x), S * y, S * (origin + x), S * y, S * w, S * h);
        };
        if (l) copy(x0, y0, l, ah);
        if (r) copy(x1 - r, y0, r, ah);
        if (t) copy(x0, y0, aw, t);
        if (b) copy(x0, y1 - b, aw, b);
    }
}

// Shows the picture: the source rectangle (units) of a texture of tw x th
// units at scale S, fitted into the window, with the real frame's overlays.
void draw_picture(GLuint tex, float tw, float th, int sx, int sy, int w, int h, int S, const FgListInfo& l) {
    int ww = 0, wh = 0;
    present_window_size(&ww, &wh);
    const GlPresentFit f =
        l.present_args[1] ? gl_present_fit(ww, wh, 4, 3) : gl_present_fit(ww, wh, s_aspect_num, s_aspect_den);
    present_begin_window(ww, wh, letterboxed(f, ww, wh));
    // Only a picture shown from VRAM gets the bezel, as on the real routes.
    if (!l.wide && s_bezel_tex && ww > 0 && wh > 0 && letterboxed(f, ww, wh)) present_bezel(ww, wh);
    present_target_quad(tex, tw, th, sx, sy, w, h, l.present_args[0], f.dx, f.dy, f.vw, f.vh, 1, 1, S);
    // The post-effects run on the in-between frame as on a real one, as a
    // generated frame: without this frame's mask and depth sources.
    if (postfx_wanted()) postfx_present(0, 0, f.dx, f.dy, f.vw, f.vh);
}

// Swaps the picture drawn in the window, with the real frame's overlays.
void swap_with_overlays() {
    const RtPresentHead* keep = t_rth_present;
    if (s_real_ok) t_rth_present = reinterpret_cast<const RtPresentHead*>(s_real.data());
    // A swap asks for a depth clear, as a new real frame starts; the real
    // frame being drawn behind an in-between one keeps its depths.
    const int need = s_depth_need_clear, reason = s_depth_need_reason;
    s_fg_presenting = 1;
    gl_swap_with_osd();
    s_fg_presenting = 0;
    s_depth_need_clear = need;
    s_depth_need_reason = reason;
    t_rth_present = keep;
}

// The reprojection: warps the last shown copy of the newer frame into the
// picture-sized target; 1 when it was drawn.
int reproject_to_target(const FgListInfo& newer, int newer_li, int older_li, int rows, double phase,
                        int slot = -1) {
    // A wide picture is warped at its wide surface's width and scale, with
    // the list's columns starting after the margin.
    const bool wide = slot >= 0;
    const int S = wide ? s_wide_slots[slot].scale : s_hr_scale > 0 ? s_hr_scale : 1;
    const int width = wide ? g_wide_w : newer.w;
    const LastShown* ls = nullptr;
    for (const LastShown& l : s_ls)
        if (l.li == newer_li && l.S == S && l.fbo && l.w == width * S && l.h == rows * S) ls = &l;
    if (!ls) return 0;
    if (!s_rp_fbo || s_rp_w != ls->w || s_rp_h != ls->h) {
        // The warp's mesh is depth-tested.
        delete_target(&s_rp_tex, &s_rp_fbo, &s_rp_rb);
        s_rp_tex = make_texture(ls->w, ls->h, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        s_rp_rb = make_depth_stencil_rb(ls->w, ls->h);
        if (!s_rp_tex || !s_rp_rb || !make_fbo(&s_rp_fbo, s_rp_tex, s_rp_rb)) {
            delete_target(&s_rp_tex, &s_rp_fbo, &s_rp_rb);
            return 0;
        }
        s_rp_w = ls->w;
        s_rp_h = ls->h;
        fg_cost_cold(fg_cost(), 3);
    }
    // The older frame's copy, when kept at the same size, is the previous
    // picture for HUD areas; its list tells the HUD that stayed.
    const LastShown* prev = nullptr;
    for (const LastShown& l : s_ls)
        if (&l != ls && l.li == older_li && l.S == S && l.fbo && l.w == ls->w && l.h == ls->h) prev = &l;
    std::size_t nplace = 0;
    const FgPlacement* place = fg_fit_placements(&nplace);
    s_needle_ok = false;
    bool rects = false;
    try {
        s_needle.assign(newer.prims.count, 0);
        s_needle_ok = true;
        // Which primitives are rectangles, from their list entries.
        const FgCmdList& cl = fg_cmd_list(newer_li);
        s_rect.assign(newer.prims.count, 0);
        for (std::uint32_t i = 0; i < newer.prims.count; ++i) {
            const std::uint32_t at = newer.prims.prims[i].cmd_index;
            const int op = at < cl.entries.size() ? cl.entries[at].op : 0;
            s_rect[i] = op >= RT_OP_FLAT_RECT && op <= RT_OP_TEX_RECT_SCALED ? 1 : 0;
        }
        rects = true;
    } catch (const std::bad_alloc&) {
    }
    const FgReprojectExtra extra{&g_fg.list[older_li].prims,
                                 place && nplace >= std::size_t(newer.prims.count) * 3 ? place : nullptr,
                                 prev ? prev->tex : 0u,
                                 s_needle_ok ? s_needle.data() : nullptr,
                                 rects ? s_rect.data() : nullptr,
                                 wide ? g_wide_off : 0};
    return fg_reproject(&newer.prims, &g_fg.fit, phase, ls->tex, ls->fbo, width, rows, S, s_rp_fbo, &extra) ==
           1;
}

// Replays list li into the generation surface with the renderer's own
// drawing path (the surface swapped in for the full-VRAM one, and for a
// wide picture the in-between wide surface into wide slot `slot`) and
// gives the renderer its state back. A redrawn wide picture's native
// centre is then brought up to date from the generation surface.
void draw_over(const FgListInfo& base, int base_li, const FgListInfo& other, double fraction,
               bool objects_only, int slot = -1) {
    const int first = std::max(base.y, 0), rows = std::min(base.y + base.h, 512) - first;
    const Saved saved = save();
    GlWideSlot real_slot{};
    if (slot >= 0) {
        real_slot = s_wide_slots[slot];
        s_wide_slots[slot].fbo = s_wide.fbo;
        s_wide_slots[slot].tex = s_wide.tex;
        s_wide_slots[slot].rb = s_wide.rb;
        s_wide_slots[slot].wst_x0 = s_wide_slots[slot].wst_y0 = 0;
        s_wide_slots[slot].wst_x1 = s_wide_slots[slot].wst_y1 = 0;
    }
    s_hr_tex = s_tex;
    s_hr_rb = s_rb;
    s_hr_fbo = s_fbo;
    // The generation surface's stencil does not follow its copied picture:
    // it is rebuilt over the list's rectangle (and the wide rows) before
    // the first mask-checked drawing.
    s_stencil_valid = 0;
    if (rows > 0)
        dirty_grow(&s_stencil_stale, std::clamp(base.x, 0, 1023), std::min(first, 511),
                   std::clamp(base.x + base.w - 1, 0, 1023), std::min(first + rows - 1, 511));
    if (slot >= 0) wst_add(slot, 0, first, g_wide_w, first + rows);
    // The generation surface's depth holds another frame's: cleared before
    // the replay's first depth-tested triangle.
    s_pz_valid = 0;
    s_depth_need_clear = 1;
    s_fg_drawing = 1;
    // The replay draws what was drawn before: nothing new to dump.
    gpu_hd_textures_suppress_dumps(1);
    replay(other, base, base_li, fraction, objects_only, slot >= 0 ? s_wide.fbo : 0);
    gpu_hd_textures_suppress_dumps(0);
    flush_batches(kFlushFrameGen);
    hiw_drain();
    if (!objects_only) {
        uncovered_edges(base, rows, s_S, saved.hr_fbo, s_fbo, false);
        if (slot >= 0) uncovered_edges(base, rows, s_wide.scale, real_slot.fbo, s_wide.fbo, true);
    }
    // The native centre of a wide picture is brought up to date (only with
    // the centre mirror on, which draws it in the full-VRAM surface).
    if (slot >= 0) wide_blit_center(s_wide.fbo, base.x);
    s_fg_drawing = 0;
    if (slot >= 0) s_wide_slots[slot] = real_slot;
    restore(saved);
}

}  // namespace

FgDrawState fg_gl_draw_state(void) {
    FgDrawState st{};
    st.semi_en = s_semi_en;
    st.semi_mode = s_semi_mode;
    st.mask_set = s_mask_set;
    st.mask_check = s_mask_check;
    st.tw_mask_x = s_tw_mask_x;
    st.tw_mask_y = s_tw_mask_y;
    st.tw_off_x = s_tw_off_x;
    st.tw_off_y = s_tw_off_y;
    st.mod_r = s_mod_r;
    st.mod_g = s_mod_g;
    st.mod_b = s_mod_b;
    st.mod_raw = s_mod_raw;
    st.area[0] = s_area_x1;
    st.area[1] = s_area_y1;
    st.area[2] = s_area_x2;
    st.area[3] = s_area_y2;
    st.off_x = s_off_x;
    st.off_y = s_off_y;
    st.ws_env[0] = s_rths_flat_bd;
    st.ws_env[1] = s_rths_vp_w;
    st.ws_env[2] = s_rths_bg_full;
    st.wide_cur = g_wide_cur != 0 ? 1 : 0;
    st.wide_base = g_wide_cur_base;
    st.view[0] = s_view_enabled;
    st.view[1] = s_view_shift;
    st.view[2] = s_view_pad_left;
    st.view[3] = s_view_pad_right;
    return st;
}

int fg_gl_make_frame(int older, int newer, double phase) {
    if (!s_raster_ok || older < 0 || newer < 0 || older > 3 || newer > 3) return 0;
    const std::uint64_t t0 = rt_now_ns();
    // Every slot is timed, a slot that makes no frame too.
    query_collect();
    query_begin();
    const auto no_frame = [t0] {
        query_end(rt_now_ns() - t0, rt_now_ns());
        return 0;
    };
    const FgListInfo& N = g_fg.list[newer];
    const FgListInfo& O = g_fg.list[older];
    // The high-resolution window tiles are not generated here: the real
    // frames show. A wide picture needs the wide target at the width it
    // was shown with and its buffer's wide surface.
    if (!N.valid || !O.valid || s_hiw) return no_frame();
    const int slot = N.wide ? wide_slot_for_key(N.x) : -1;
    if (N.wide && (g_wide_w < 1 || g_wide_w != N.wide_w || slot < 0)) return no_frame();
    const int y0 = std::max(N.y, 0);
    const int rows = std::min(N.y + N.h, 512) - y0;
    const bool from_older = g_fg.src_older != 0;
    const FgListInfo& base = from_older ? O : N;
    const FgListInfo& other = from_older ? N : O;
    const int base_li = from_older ? older : newer;
    const double fraction = from_older ? 1.0 - phase : phase;
    const int base_rows = std::min(base.y + base.h, 512) - std::max(base.y, 0);
    if (rows <= 0 || N.w <= 0 || base.x != N.x || base.w != N.w || base_rows != rows) return no_frame();

    // Reprojection cannot move flat drawing it has no sources for: too much
    // of it over the scene (a menu, say) and no frame is made.
    if (g_fg.reproject.load() && g_fg.fit.ok &&
        fg_unplaced_share(fg_cmd_list(newer), N.prims, g_fg.fit) > g_fg.max_unplaced.load()) {
        g_fg.skip_unplaced += 1;
        return no_frame();
    }
    flush_batches(kFlushFrameGen);
    // Wide copies of the drawing wait in a queue: the real ones reach the
    // real wide surfaces before any is copied or swapped.
    hiw_drain();
    flush_cpu_upload();
    // What the real frame drew so far reaches the raw VRAM texture the
    // replay samples.
    if (s_pack_dirty.valid && !s_fg_drawing) pack_flush();
    // Reprojection: the warped last shown picture goes into the generation
    // surface at the picture's place, and the objects that move by
    // themselves are drawn again over it.
    if (g_fg.reproject.load() && !from_older && g_fg.fit.ok) {
        if (surface_ensure() && (!N.wide || wide_surface_ensure(s_wide_slots[slot].scale)) &&
            reproject_to_target(N, newer, older, rows, phase, slot)) {
            g_fg.reprojected += 1;
            if (N.wide) {
                blit(s_rp_fbo, s_wide.fbo, 0, 0, 0, s_wide.scale * y0, s_rp_w, s_rp_h);
                // With the centre mirror the replay draws the centre into
                // the full-VRAM surface: it gets the warped centre first and
                // gives it back with the redrawn objects afterwards.
                const int c = g_wide_w - 2 * g_wide_off;
                if (wide_mirror_applies() && c > 0 && s_wide.scale == s_S)
                    blit(s_wide.fbo, s_fbo, s_wide.scale * g_wide_off, s_wide.scale * y0, s_S * N.x,
                         s_S * y0, s_S * c, s_S * rows);
                draw_over(N, newer, O, phase, true, slot);
                draw_picture(s_wide.tex, float(g_wide_w), 512.0f, 0, N.y, g_wide_w, N.h, s_wide.scale, N);
            } else {
                blit(s_rp_fbo, s_fbo, 0, 0, s_S * N.x, s_S * y0, s_rp_w, s_rp_h);
                draw_over(N, newer, O, phase, true);
                draw_picture(s_tex, 1024.0f, 512.0f, N.x, N.y, N.w, N.h, s_S, N);
            }
            query_end(rt_now_ns() - t0, rt_now_ns());
            swap_with_overlays();
            return 1;
        }
        g_fg.reproject_fallback += 1;
    }
    if (!surface_ensure() || (N.wide && !wide_surface_ensure(s_wide_slots[slot].scale))) return no_frame();
    const int S = s_S;
    // The real picture of the newer frame is the background (for a wide
    // picture its wide surface's rows too, full width).
    blit(s_hr_fbo, s_fbo, S * N.x, S * y0, S * base.x, S * std::max(base.y, 0), S * N.w, S * rows);
    if (N.wide) {
        const int WS = s_wide.scale;
        blit(s_wide_slots[slot].fbo, s_wide.fbo, 0, WS * y0, 0, WS * y0, WS * g_wide_w, WS * rows);
    }
    draw_over(base, base_li, other, fraction, false, slot);
    if (N.wide)
        draw_picture(s_wide.tex, float(g_wide_w), 512.0f, 0, base.y, g_wide_w, base.h, s_wide.scale, N);
    else
        draw_picture(s_tex, 1024.0f, 512.0f, base.x, base.y, base.w, base.h, S, N);
    // The frame's cost leaves out the swap, which planning counts apart.
    query_end(rt_now_ns() - t0, rt_now_ns());
    swap_with_overlays();
    return 1;
}

void fg_gl_real_shown(const RtPresentHead* head, int li) {
    forget_names_if_new_context();
    query_collect();
    s_real_ok = false;
    if (head) {
        std::size_t bytes = sizeof(RtPresentHead);
        for (int i = 0; i < 4; ++i)
            if (head->mask & (1u << i))
                bytes += std::size_t(std::clamp(head->w[i], 0, 4096)) *
                         std::size_t(std::clamp(head->h[i], 0, 4096)) * 4;
        try {
            s_real.resize(bytes);
            std::memcpy(s_real.data(), head, bytes);
            s_real_ok = true;
        } catch (const std::bad_alloc&) {
        }
    }
    if (!g_fg.reproject.load() || !s_raster_ok || li < 0 || li > 3) return;
    forget_names_if_new_context();
    const FgListInfo& l = g_fg.list[li];
    // A wide picture is copied from its wide surface, full width.
    const int wslot = l.wide && g_wide_w >= 1 ? wide_slot_for_key(l.x) : -1;
    if (l.wide && wslot < 0) return;
    const int S = wslot >= 0 ? s_wide_slots[wslot].scale : s_hr_scale > 0 ? s_hr_scale : 1;
    const int width = wslot >= 0 ? g_wide_w : l.w;
    const int y0 = std::max(l.y, 0), rows = std::min(l.y + l.h, 512) - y0;
    if (width <= 0 || rows <= 0) return;
    const int slot = s_ls_new ^ 1;
    LastShown& ls = s_ls[slot];
    ls.li = -1;
    if (!ls.fbo || ls.w != width * S || ls.h != rows * S) {
        delete_target(&ls.tex, &ls.fbo, nullptr);
        ls.tex = make_texture(width * S, rows * S, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        if (!ls.tex || !make_fbo(&ls.fbo, ls.tex, 0)) {
            delete_target(&ls.tex, &ls.fbo, nullptr);
            return;
        }
        ls.w = width * S;
        ls.h = rows * S;
        fg_cost_cold(fg_cost(), 3);
    }
    flush_batches(kFlushFrameGen);
    if (wslot >= 0) {
        hiw_drain();
        blit(s_wide_slots[wslot].fbo, ls.fbo, 0, S * y0, 0, 0, ls.w, ls.h);
        // With the centre mirror the centre is drawn in the full-VRAM
        // surface, not the wide one: it is taken from there.
        const int c = g_wide_w - 2 * g_wide_off;
        if (wide_mirror_applies() && !s_hiw && c > 0 && S == (s_hr_scale > 0 ? s_hr_scale : 1))
            blit(s_hr_fbo, ls.fbo, S * l.x, S * y0, S * g_wide_off, 0, S * c, ls.h);
    } else {
        blit(s_hr_fbo, ls.fbo, S * l.x, S * y0, 0, 0, ls.w, ls.h);
    }
    ls.S = S;
    ls.li = li;
    s_ls_new = slot;
}

void fg_gl_release(void) {
    forget_names_if_new_context();
    delete_target(&s_tex, &s_fbo, &s_rb);
    s_S = 0;
    for (LastShown& l : s_ls) {
        delete_target(&l.tex, &l.fbo, nullptr);
        l = LastShown{};
    }
    delete_target(&s_rp_tex, &s_rp_fbo, &s_rp_rb);
    s_rp_w = s_rp_h = 0;
    delete_target(&s_wide.tex, &s_wide.fbo, &s_wide.rb);
    s_wide = GlWideSlot{};
    s_wide_w = 0;
    delete_target(&s_real_tex, &s_real_fbo, nullptr);
    s_real_w = s_real_h = 0;
    g_fg.real_kept = 0;
    rp_free();
}

void fg_gl_surface(GLuint* tex, GLuint* fbo, int* scale) {
    if (tex) *tex = s_tex;
    if (fbo) *fbo = s_fbo;
    if (scale) *scale = s_S;
}

void fg_gl_wide_surface(GLuint* tex, GLuint* fbo, int* scale) {
    if (tex) *tex = s_wide.tex;
    if (fbo) *fbo = s_wide.fbo;
    if (scale) *scale = s_wide.scale;
}

void fg_gl_capture_real(int on) { s_capture = on != 0; }

bool fg_gl_keep_real_instead_of_swap(void) {
    if (!s_capture) return false;
    int W = 0, H = 0;
    present_window_size(&W, &H);
    if (W <= 0 || H <= 0) return false;
    // With the present thread the picture is in the producer's slot, which
    // framebuffer 0 reaches through the binding redirect; it stays unsent
    // and the in-between frames and the kept copy go out through the slots.
    // Without a slot the picture is swapped as usual.
    if (gl_renderer_present_thread_active() && !gl_pt_target_fbo()) return false;
    forget_names_if_new_context();
    if (!s_real_fbo || s_real_w != W || s_real_h != H) {
        delete_target(&s_real_tex, &s_real_fbo, nullptr);
        s_real_w = s_real_h = 0;
        s_real_tex = make_texture(W, H, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, true);
        if (!s_real_tex || !make_fbo(&s_real_fbo, s_real_tex, 0)) {
            delete_target(&s_real_tex, &s_real_fbo, nullptr);
            return false;
        }
        s_real_w = W;
        s_real_h = H;
    }
    blit(0, s_real_fbo, 0, 0, 0, 0, W, H);
    g_fg.real_kept = 1;
    return true;
}

void fg_gl_present_real(void) {
    forget_names_if_new_context();
    if (!s_real_fbo) return;
    int W = 0, H = 0;
    present_window_size(&W, &H);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    if (W != s_real_w || H != s_real_h) {
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    blit(s_real_fbo, 0, 0, 0, 0, 0, s_real_w, s_real_h);
    gl_swap_now();
    g_fg.real_presents.fetch_add(1);
    const std::uint64_t now = rt_now_ns();
    g_fg.due = fg_next_due(g_fg.due, now, g_fg.step_ns);
}
