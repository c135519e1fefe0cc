// Projected triangles on the OpenGL renderer: the record-or-run rule of the
// render thread (ring opcode 28), and the direct draw that clips the
// triangle in homogeneous space and hands each fan triangle to the textured
// triangle path with precise positions, perspective weights and floating
// texel coordinates.

#include "gpu/gl/gl_projected.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/gl/gl_draw.h"
#include "gpu/gl/gl_proj_clip.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"

using namespace gl_detail;

namespace {

uint64_t s_wide_triangle_recovery_count = 0;

constexpr uint32_t kVertexBytes = 3 * 8 * sizeof(double);
static_assert(kVertexBytes == 192, "the vertex block is 192 bytes");

// Queues the triangle; false when the ring refuses the record.
bool record(const double v[3][8], int texpage, int clut_x, int clut_y, int raw, int semi, int perspective) {
    auto *p =
        static_cast<uint8_t *>(rt_cmd_begin(RT_OP_PROJECTED_TRI, rt_prim_arg(), GL_PROJECTED_RECORD_BYTES));
    if (!p) return false;
    std::memcpy(p, v, kVertexBytes);
    const uint32_t tail[6] = {uint32_t(texpage) & 0xFFFF,
                              uint32_t(clut_x) & 0xFFFF,
                              uint32_t(clut_y) & 0xFFFF,
                              uint32_t(raw),
                              uint32_t(semi),
                              uint32_t(perspective)};
    std::memcpy(p + kVertexBytes, tail, sizeof tail);
    rt_cmd_commit();
    return true;
}

// The wide target's columns in VRAM x, or the drawing area's when no
// target is current.
void wide_columns(int *left, int *right) {
    if (g_wide_cur != 0 && g_wide_w > 0) {
        *left = g_wide_cur_base - s_view_shift - g_wide_off;
        *right = *left + g_wide_w;
    } else {
        *left = s_area_x1;
        *right = s_area_x2 + 1;
    }
}

}  // namespace

extern "C" {

void gl_renderer_note_wide_triangle_recovery(int n) {
    // Every triangle of the GPU core passes here; only a recovery counts.
    if (!n) return;
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) {
        if (rth_record_mode()) {
            // A note the ring cannot take now is dropped.
            if (void *p = rt_cmd_begin(RT_OP_WIDE_RECOVERY, 0, 4)) {
                const int32_t count = n;
                std::memcpy(p, &count, 4);
                rt_cmd_commit();
            }
            return;
        }
    }
    if (s_raster_ok && g_wide_cur != 0) ++s_wide_triangle_recovery_count;
}

uint64_t gl_renderer_wide_triangle_recovery_count(void) {
    gl_renderer_render_thread_sync("wide_triangle_recovery_count");
    return s_wide_triangle_recovery_count;
}

int gl_renderer_projective_supported(void) {
    if (s_pass_active) return s_raster_ok ? 1 : 0;
    if (s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up || !s_raster_ok) return 0;
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) return s_rthm_cur ? 1 : 0;
    return g_wide_cur != 0 ? 1 : 0;
}

void gl_renderer_draw_projected_triangle(const double vertices[3][8], int texpage, int clut_x, int clut_y,
                                         int raw, int semi, int perspective) {
    if (s_rth_on && !rt_on_render_thread() && !rt_held()) {
        // rth_record_mode sends the widescreen snapshot, or takes exclusive
        // access ("depth24") for a 24-bit display and answers 0.
        if (rth_record_mode()) {
            if (record(vertices, texpage, clut_x, clut_y, raw, semi, perspective)) return;
            rth_enter_exclusive("projected_oversize", 0);
        }
    }
    gl_projected_triangle_direct(vertices, texpage, clut_x, clut_y, raw, semi, perspective);
}

void gl_projected_triangle_direct(const double vertices[3][8], int texpage, int clut_x, int clut_y, int raw,
                                  int semi, int perspective) {
    if (!s_raster_ok) return;
    int left, right;
    wide_columns(&left, &right);
    const GlProjClipRect rect = gl_proj_clip_rect(s_area_x1, s_area_y1, s_area_x2, s_area_y2, left, right);
    double poly[kProjClipMaxVerts][kProjComponents];
    const int n = gl_proj_clip(vertices, rect, poly);
    if (n < 3) return;

    // Sampling limits from the unclipped triangle's texel coordinates.
    UvLimits lim;
    lim.u0 = lim.u1 = int(vertices[0][kProjU]);
    lim.v0 = lim.v1 = int(vertices[0][kProjV]);
    for (int i = 1; i < 3; ++i) {
        lim.u0 = std::min(lim.u0, int(vertices[i][kProjU]));
        lim.u1 = std::max(lim.u1, int(vertices[i][kProjU]));
        lim.v0 = std::min(lim.v0, int(vertices[i][kProjV]));
        lim.v1 = std::max(lim.v1, int(vertices[i][kProjV]));
    }

    for (int k = 1; k + 1 < n; ++k) {
        const int idx[3] = {0, k, k + 1};
        int xi[3], yi[3], ui[3], vi[3];
        float cols[3][3];
        for (int i = 0; i < 3; ++i) {
            const double *v = poly[idx[i]];
            const double sx = v[kProjX] / v[kProjW], sy = v[kProjY] / v[kProjW];
            xi[i] = int(std::floor(sx));
            yi[i] = int(std::floor(sy));
            s_pc_x[i] = float(sx);
            s_pc_y[i] = float(sy);
            s_pq[i] = float(1.0 / v[kProjW]);
            ui[i] = int(v[kProjU]);
            vi[i] = int(v[kProjV]);
            s_projected_u[i] = float(v[kProjU]);
            s_projected_v[i] = float(v[kProjV]);
            cols[i][0] = float(v[kProjR]);
            cols[i][1] = float(v[kProjG]);
            cols[i][2] = float(v[kProjB]);
        }
        s_pc_valid = 1;
        s_pq_valid = perspective ? 1 : 0;
        s_projected_uv_valid = 1;
        gpu_textured_triangle(xi, yi, ui, vi, cols, texpage, clut_x, clut_y, raw, semi, &lim, true, nullptr);
        s_pz_valid = 0;
    }
    s_pc_valid = 0;
    s_pq_valid = 0;
    s_projected_uv_valid = 0;
    s_pz_valid = 0;
}

void gl_projected_triangle_exec(const uint8_t *payload) {
    double v[3][8];
    std::memcpy(v, payload, kVertexBytes);
    uint32_t t[6];
    std::memcpy(t, payload + kVertexBytes, sizeof t);
    gl_projected_triangle_direct(v, int(t[0] & 0xFFFF), int(t[1] & 0xFFFF), int(t[2] & 0xFFFF),
                                 int(int32_t(t[3])), int(int32_t(t[4])), int(int32_t(t[5])));
}

}  // extern "C"
