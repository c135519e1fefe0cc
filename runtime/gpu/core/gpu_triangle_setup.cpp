// Per-triangle precise, depth and perspective set-up: just before each
// triangle is drawn the renderer learns its sub-pixel vertices (from the
// PGXP shadow of the packet words, or the precision word of a vertex the
// GTE clamped at the native-wide edge), its per-vertex depths and its
// perspective weights; on OpenGL also the frame-generation source of each
// vertex. Nothing set here outlives the triangle. Also the switches that
// turn these enhancements on and off.

#include <cstring>

#include "devices/gte_precision.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu_internal.h"
#include "gpu/core/gpu_neighbours.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/sw_renderer.h"
#include "psx_memory.h"

namespace {

int s_native_wide_projection_correction = 0;
uint64_t s_native_wide_projection_vertices = 0;
int s_texture_correction_enabled = 0;
struct {
    uint64_t calls, corrected, off, no_source, no_depth;
} s_texcorr = {};
int s_render_projective = 0;
int s_render_scope = 0;
PgxpProjectiveScope s_render_pgxp_scope = {};

constexpr uint32_t kNoSource = 0xFFFFFFFFu;

inline bool on_opengl() { return gr_backend() == GR_OPENGL; }

// The detail record body, in the order the debug tools read it.
using TriDetail = PgxpTriDetail;

// Chooses one of a vertex's two frame-generation candidates by its
// neighbour: the same source word first, else the strictly nearer Z.
int choose_candidate(const GteFgSourceRecord c[2], int n, const GteFgSourceRecord *neighbour) {
    if (n < 2 || !neighbour) return 0;
    for (int i = 0; i < 2; ++i)
        if (c[i].source == neighbour->source) return i;
    const int64_t d0 = int64_t(c[0].vz) - neighbour->vz, d1 = int64_t(c[1].vz) - neighbour->vz;
    const int64_t a0 = d0 < 0 ? -d0 : d0, a1 = d1 < 0 ? -d1 : d1;
    return a1 < a0 ? 1 : 0;
}

void frame_generation_note(const uint32_t words[3], const int *xs, const int *ys) {
    GteFgSourceRecord cand[3][2];
    int n[3];
    for (int k = 0; k < 3; ++k) n[k] = gte_fg_source_lookup(words[k], cand[k]);
    // Single-candidate vertices decide first; a two-candidate vertex then
    // follows whichever neighbour is already decided (the previous one
    // first).
    const GteFgSourceRecord *chosen[3] = {nullptr, nullptr, nullptr};
    for (int k = 0; k < 3; ++k)
        if (n[k] == 1) chosen[k] = &cand[k][0];
    for (int k = 0; k < 3; ++k) {
        if (n[k] != 2) continue;
        const GteFgSourceRecord *nb = chosen[(k + 2) % 3] ? chosen[(k + 2) % 3] : chosen[(k + 1) % 3];
        chosen[k] = &cand[k][choose_candidate(cand[k], 2, nb)];
    }
    uint32_t ids[3];
    int32_t vx[3], vy[3], vz[3], h[3];
    for (int k = 0; k < 3; ++k) {
        const GteFgSourceRecord *c = chosen[k];
        ids[k] = c ? c->hash : 0;
        vx[k] = c ? c->vx : 0;
        vy[k] = c ? c->vy : 0;
        vz[k] = c ? c->vz : 0;
        h[k] = c ? c->h : 0;
    }
    g_gpu_renderer_hooks.gl_renderer_fg_source(ids, vx, vy, vz, h, xs, ys);
}

// The native-wide clamp rescue of one vertex at x = -1024 or 1023: the
// precision word of the packet word says how far beyond the clamp it lies.
bool clamp_rescue(uint32_t address, uint32_t word, int x, int y, int32_t *px) {
    if (!s_native_wide_projection_correction) return false;
    if (ws_mode_now() != 2 || gpu_ws_present_native_43() || ws_nw_configured_offset() <= 0) return false;
    if ((x != -1024 && x != 1023) || address == kNoSource) return false;
    int32_t qx = 0, qy = 0;
    uint16_t flags = 0;
    if (!gte_precision_load_word(address, word, &qx, &qy, &flags) || flags == 0) return false;
    if ((qy >> 16) != y) return false;
    if (qx < -0xFFFFFFF || qx > 0xFFFFFFE) return false;
    const int32_t whole = qx >> 16;
    if (x == -1024 ? whole >= -1024 : whole <= 1023) return false;
    *px = qx;
    return true;
}

}  // namespace

void prepare_precise_triangle(int wa, int wb, int wc, const int *xs, const int *ys) {
    // With no correction on, the triangle's extras are only turned off:
    // nothing to do where they already are (on the software renderer).
    if (gr_triangle_extras_off() && !s_native_wide_projection_correction &&
        !gte_geometry_correction_enabled())
        return;
    const bool gl = on_opengl();
    const bool geom = gte_geometry_correction_enabled() != 0;
    const uint32_t *buf = g_gpu.gp0_cmd_buf;
    const int wi[3] = {wa, wb, wc};
    const uint32_t words[3] = {buf[wa], buf[wb], buf[wc]};
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    // The packet's own vertices, decoded only when something below reads
    // them (the software renderer without corrections does not).
    int x[3] = {}, y[3] = {};
    if (gl || geom || s_native_wide_projection_correction)
        for (int k = 0; k < 3; ++k) parse_vertex(words[k], &x[k], &y[k]);

    if (gl) {
        int minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
        for (int k = 1; k < 3; ++k) {
            minx = x[k] < minx ? x[k] : minx;
            maxx = x[k] > maxx ? x[k] : maxx;
            miny = y[k] < miny ? y[k] : miny;
            maxy = y[k] > maxy ? y[k] : maxy;
        }
        const bool candidate = s_native_wide_projection_correction && ws_mode_now() == 2 &&
                               !gpu_ws_present_native_43() && (maxx - minx > 1023 || maxy - miny > 511);
        g_gpu_renderer_hooks.gl_renderer_note_wide_triangle_recovery(candidate ? 1 : 0);
        const int fg = g_gpu_renderer_hooks.gl_renderer_frame_generation() ? 1 : 0;
        if (fg != gte_fg_source_enabled()) gte_fg_source_set(fg);
        if (gte_fg_source_enabled()) frame_generation_note(words, xs, ys);
    }

    const bool wanted = g_gpu_renderer_hooks.gl_renderer_pgxp_render_wanted() != 0;
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    if (wanted) gr_set_depth_triangle(0, 0.0f, 0.0f, 0.0f);
    if (!geom && !s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }

    int32_t out_x[3], out_y[3];
    float depth[3] = {0.0f, 0.0f, 0.0f};
    bool precise[3] = {false, false, false};
    uint8_t found[3] = {0, 0, 0};
    int pgxp_found = 0;
    int32_t raw_px[3], raw_py[3];
    uint16_t raw_z[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        const uint32_t address = source == kNoSource ? kNoSource : source + 4u * uint32_t(wi[k]);
        int32_t px = x[k] * 65536, py = y[k] * 65536;
        if (geom) {
            uint16_t z = 0;
            const int r = pgxp_get_precise_vertex(address, words[k], x[k], y[k], &px, &py, &z);
            if (r != 0) {
                precise[k] = true;
                found[k] = uint8_t(r);
                ++pgxp_found;
            }
            raw_z[k] = z;
            depth[k] = float(z);
            if (z == 0xFFFF) {
                const float u = pgxp_get_unclamped_depth(address, words[k]);
                if (u > 0.0f) depth[k] = u;
            }
        }
        int32_t qx = 0;
        if (clamp_rescue(address, words[k], x[k], y[k], &qx)) {
            px = qx;
            ++s_native_wide_projection_vertices;
            precise[k] = true;
        }
        raw_px[k] = px;
        raw_py[k] = py;
        // Transforms and the draw offset move the precise vertex too.
        out_x[k] = int32_t(uint32_t(px) + uint32_t(xs[k] - x[k]) * 65536u);
        out_y[k] = int32_t(uint32_t(py) + uint32_t(ys[k] - y[k]) * 65536u);
    }

    if (geom) {
        pgxp_note_triangle(pgxp_found);
        TriDetail d{};
        d.frame = ws_frame_now();
        d.source = source;
        for (int k = 0; k < 3; ++k) {
            d.found[k] = found[k];
            d.index[k] = uint8_t(wi[k]);
            d.x[k] = int16_t(x[k]);
            d.y[k] = int16_t(y[k]);
            d.word[k] = words[k];
            d.px[k] = raw_px[k];
            d.py[k] = raw_py[k];
            d.z[k] = raw_z[k];
        }
        PgxpTriRecord rec{};
        rec.opcode = uint8_t(buf[0] >> 24);
        static_assert(sizeof(TriDetail) <= sizeof rec.body, "triangle detail fits the ring record");
        std::memcpy(rec.body, &d, sizeof d);
        pgxp_note_triangle_detail(&rec);
    }

    const bool any = precise[0] || precise[1] || precise[2];
    if (wanted && depth[0] != 0.0f && depth[1] != 0.0f && depth[2] != 0.0f) {
        gr_set_precise_triangle(1, out_x[0], out_y[0], out_x[1], out_y[1], out_x[2], out_y[2]);
        gr_set_depth_triangle(1, depth[0], depth[1], depth[2]);
    } else if (any) {
        gr_set_precise_triangle(1, out_x[0], out_y[0], out_x[1], out_y[1], out_x[2], out_y[2]);
    } else {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
    }
}

void prepare_texture_triangle(int wa, int wb, int wc) {
    gr_clear_perspective_triangle();
    ++s_texcorr.calls;
    if (!s_texture_correction_enabled) {
        ++s_texcorr.off;
        return;
    }
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    if (source == kNoSource) {
        ++s_texcorr.no_source;
        return;
    }
    const int wi[3] = {wa, wb, wc};
    float inv[3];
    float m = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const uint32_t word = g_gpu.gp0_cmd_buf[wi[k]];
        const uint32_t address = psx_gpu_packet_key(source + 4u * uint32_t(wi[k]));
        uint16_t z = 0;
        if (!gte_precision_load_word(address, word, nullptr, nullptr, &z) || z == 0) {
            ++s_texcorr.no_depth;
            return;
        }
        float d = float(z);
        if (z == 0xFFFF) {
            const float u = pgxp_get_unclamped_depth(address, word);
            if (u > 0.0f) d = u;
        }
        inv[k] = 1.0f / d;
        if (k == 0 || inv[k] > m) m = inv[k];
    }
    if (!(m > 0.0f)) {
        ++s_texcorr.no_depth;
        return;
    }
    ++s_texcorr.corrected;
    gr_set_perspective_triangle(1, inv[0] / m, inv[1] / m, inv[2] / m);
}

void prepare_mod_packet_precision(void) {
    float w[3], xy[6];
    if (!g_gpu_service_hooks.mod_texture_packet_precision(g_gpu.gp0_cmd_source_addr, w, xy)) return;
    int32_t v[6];
    for (int i = 0; i < 6; ++i) {
        const int offset = (i & 1) ? g_gpu.draw_offset_y : g_gpu.draw_offset_x;
        v[i] = int32_t((double(xy[i]) + offset) * 65536.0);
    }
    gr_set_precise_triangle(1, v[0], v[1], v[2], v[3], v[4], v[5]);
    gr_set_perspective_triangle(1, w[0], w[1], w[2]);
}

extern "C" {

int gpu_render_projective_enabled(void) {
    return s_render_projective && s_render_scope && g_psx_render_pass_active ? 1 : 0;
}

int gpu_render_projective_begin(void) {
    if (!s_render_projective || s_render_scope) return 1;
    if (!pgxp_projective_scope_begin(&s_render_pgxp_scope)) return 0;
    s_render_scope = 1;
    return 1;
}

void gpu_render_projective_end(void) {
    if (!s_render_scope) return;
    pgxp_projective_scope_end(&s_render_pgxp_scope);
    s_render_scope = 0;
}

void psx_mod_set_render_projective(int on) {
    s_render_projective = on != 0;
    pgxp_set_projection_tracking(s_render_projective || s_native_wide_projection_correction);
}

void psx_mod_set_native_wide_projection_correction(int on) {
    s_native_wide_projection_vertices = 0;
    s_native_wide_projection_correction = on != 0;
    pgxp_set_projection_tracking(s_native_wide_projection_correction || s_render_projective);
    gpu_pgxp_rederive_enable();
}

int gpu_ws_native_wide_projection_correction(uint64_t *count) {
    if (count) *count = s_native_wide_projection_vertices;
    return s_native_wide_projection_correction;
}

void psx_mod_set_native_wide_near_clip(int) {}

void gpu_texture_correction_set(int flag) {
    s_texture_correction_enabled = flag != 0;
    if (s_texture_correction_enabled)
        pgxp_set_enabled(1);
    else
        gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }
int gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t *calls, uint64_t *corrected, uint64_t *off, uint64_t *no_source,
                                  uint64_t *no_depth) {
    if (calls) *calls = s_texcorr.calls;
    if (corrected) *corrected = s_texcorr.corrected;
    if (off) *off = s_texcorr.off;
    if (no_source) *no_source = s_texcorr.no_source;
    if (no_depth) *no_depth = s_texcorr.no_depth;
}

void gpu_pgxp_rederive_enable(void) {
    if (s_texture_correction_enabled) {
        pgxp_set_enabled(1);
        return;
    }
    pgxp_set_enabled(ws_precise_nclip_cfg || s_native_wide_projection_correction ||
                     gte_geometry_correction_enabled());
}

int psx_mod_texture_banks_supported(void) {
    return gr_backend() == GR_OPENGL && g_gpu_renderer_hooks.gl_renderer_texture_banks_supported() ? 1 : 0;
}

}  // extern "C"
