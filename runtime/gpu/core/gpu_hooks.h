#pragma once
// Where the GPU core meets services built above the machine: the HD
// texture session, the OpenGL and Vulkan renderers, text translation, the
// mod runtime, netplay and the diagnostics output folder. Each table's defaults stand for "that service is
// absent": no HD texture notes, no renderer table (the front door stays on
// the software rasteriser), no text patches, no mod banks or vblank hook,
// no rollback pc. The owners replace their entries when they attach.

#include <stdint.h>
#include <stdio.h>

#include "gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GpuHdTexelRect {
    int u_lo, v_lo, u_hi, v_hi;
} GpuHdTexelRect;

// The HD texture session: told about VRAM changes and textured draws while
// it is active.
typedef struct GpuHdTextureHooks {
    int (*gpu_hd_textures_active)(void);
    int (*gpu_hd_textures_dump_enabled)(void);
    void (*gpu_hd_textures_set_vram)(uint16_t *vram);
    void (*gpu_hd_textures_invalidate)(int x, int y, int w, int h);
    void (*gpu_hd_textures_begin_upload)(int x, int y, int w, int h);
    void (*gpu_hd_textures_track_upload)(int x, int y, int w, int h, const uint16_t *pixels);
    void (*gpu_hd_textures_begin_copy)(int sx, int sy, int dx, int dy, int w, int h);
    void (*gpu_hd_textures_end_copy)(void);
    void (*gpu_hd_textures_observe_draw)(int page, int clut_x, int clut_y, const GpuHdTexelRect *rect,
                                         uint32_t texture_window, int semi);
} GpuHdTextureHooks;

// The renderers: their backend tables (null when the renderer is
// unavailable) and what the OpenGL renderer asks of the triangle set-up
// and the packet texture banks.
typedef struct GpuRendererHooks {
    const GpuBackendOps *(*gl_backend_get)(void);
    const GpuBackendOps *(*vk_backend_get)(void);
    int (*gl_renderer_pgxp_render_wanted)(void);
    int (*gl_renderer_select_texture_bank)(int bank);
    // Counts one prepared triangle and whether it was a native-wide rescue
    // candidate.
    void (*gl_renderer_note_wide_triangle_recovery)(int candidate);
    // Whether frame generation runs, and the frame-generation note of one
    // triangle: per vertex the source id, view-space X, Y, Z and projection
    // distance, then the drawn x and y.
    int (*gl_renderer_frame_generation)(void);
    void (*gl_renderer_fg_source)(const uint32_t ids[3], const int32_t vx[3], const int32_t vy[3],
                                  const int32_t vz[3], const int32_t h[3], const int xs[3], const int ys[3]);
    int (*gl_renderer_texture_banks_supported)(void);
    // Projected triangles (clip-space X, Y, W, texel U, V and colour R, G,
    // B per vertex): whether they can be drawn now, and the draw.
    int (*gl_renderer_projective_supported)(void);
    void (*gl_renderer_draw_projected_triangle)(const double vertices[3][8], int texpage, int clut_x,
                                                int clut_y, int raw, int semi, int perspective);
    // The backdrop stretch switch and strength (percent, 0 automatic) that
    // the software wide pass follows too.
    void (*gl_renderer_bd_stretch)(int *on, int *pct);
    // As gl_renderer_select_texture_bank, with the bank following the live
    // CLUT (host backdrop sprites).
    int (*gl_renderer_select_texture_bank_live_clut)(int bank);
} GpuRendererHooks;

// Text translation, the mod runtime and netplay.
typedef struct GpuServiceHooks {
    // Patches VRAM text inside an uploaded rectangle.
    int (*text_xlate_vram_upload)(int x, int y, int w, int h);
    // Per-vblank mod hook.
    void (*mod_runtime_on_vblank)(void);
    // Texture bank recorded for a packet (0 = none).
    uint32_t (*mod_texture_packet_bank)(uint32_t source_addr, const uint32_t *words, int word_count);
    // Precise data a mod supplies for a banked packet: three perspective
    // weights and six coordinates (x0, y0, x1, y1, x2, y2); 0 when none.
    int (*mod_texture_packet_precision)(uint32_t source_addr, float w[3], float xy[6]);
    // The rollback driver's sticky basic-block pc (0 = none).
    uint32_t (*psx_netplay_rb_sticky_bb_pc)(void);
    // Adds to a named mod counter.
    void (*mod_counter_add)(const char *name, uint32_t delta);
} GpuServiceHooks;

// The diagnostics output folder, for files written on a debug client's
// request: opens a file by a relative name inside that folder (null when
// the name is refused or the file cannot be created), and closes it,
// putting it in place under its name when keep is set and every write
// succeeded (1), else leaving the name as it was (0). Absent: every open
// is refused.
typedef struct GpuDiagnosticsHooks {
    FILE *(*diag_file_open)(const char *path);
    int (*diag_file_close)(FILE *f, int keep);
} GpuDiagnosticsHooks;

// None ever holds a null entry.
extern GpuHdTextureHooks g_gpu_hd_texture_hooks;
extern GpuRendererHooks g_gpu_renderer_hooks;
extern GpuServiceHooks g_gpu_service_hooks;
extern GpuDiagnosticsHooks g_gpu_diagnostics_hooks;

#ifdef __cplusplus
}
#endif
