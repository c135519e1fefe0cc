// The HD texture session: the one place where the GPU front door and the
// OpenGL renderer meet the texture packs. It follows every VRAM change,
// offers textured draws to the dumper and answers the renderer's requests
// for replacement images (hd_texture_image.h). Every entry point tolerates
// the absence of a session and does nothing (or answers 0) then.
#pragma once

#include <stdint.h>

#include "textures/duck_texture_pack.h"
#include "textures/hd_texture_image.h"
#include "textures/hd_texture_pack.h"

#ifdef __cplusplus
extern "C" {
#endif

// What the session asks of the OpenGL renderer, which lives above it; the
// renderer fills the table at bring-up (gl_attach_hd_texture_services).
// The defaults stand for "no OpenGL renderer": nothing to clear, nothing
// cached, no render thread, no mode to set.
typedef struct HdTextureRendererServices {
    // Deletes every replacement texture the renderer made.
    void (*gl_renderer_clear_hd_texture_cache)(void);
    // 1 with the size when the renderer holds a texture for (key, revision).
    int (*gl_renderer_hd_texture_cached)(uint64_t key, uint64_t revision, uint32_t *width, uint32_t *height);
    // Stops the render thread and takes the GL context for the caller.
    void (*gl_renderer_render_thread_sync)(const char *label);
    // 1: textured triangles ask the session for replacements; 0 off.
    void (*gl_renderer_set_hd_texture_mode)(int mode);
} HdTextureRendererServices;

extern HdTextureRendererServices g_hd_texture_renderer_services;
extern const HdTextureRendererServices kHdTextureRendererServicesAbsent;

// Fills the GPU core's HD texture table with the session's notes.
void hd_textures_attach_machine_hooks(void);

// --- Queries ---
// 1 with a session whose replacements are on; else its dump flag; 0 without one.
int gpu_hd_textures_active(void);
int gpu_hd_textures_replacements_enabled(void);
int gpu_hd_textures_dump_enabled(void);

// --- VRAM binding ---
// The authoritative VRAM at GPU start: stored, and the tracking reset.
void gpu_hd_textures_set_vram(uint16_t *vram);
// The CPU copy of VRAM that is current now; nothing else changes.
void gpu_hd_textures_bind_vram(uint16_t *vram);

// --- VRAM change notes (VRAM words and rows) ---
void gpu_hd_textures_begin_upload(int x, int y, int w, int h);
// The upload has completed; its words are read from the bound VRAM.
void gpu_hd_textures_track_upload(int x, int y, int w, int h);
void gpu_hd_textures_invalidate(int x, int y, int w, int h);
void gpu_hd_textures_begin_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gpu_hd_textures_end_copy(void);
// VRAM was staged again after a state load: the remembered uploads whose
// pixels are unchanged are tracked again.
void gpu_hd_textures_restage(void);
void gpu_hd_textures_reset_tracking(void);

// --- Dumping ---
// One textured draw: uv is u_lo, v_lo, u_hi, v_hi before the texture window
// (inclusive), window the GP0 texture-window word, semi 1 semi-transparent.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                  uint32_t window, int semi);
void gpu_hd_textures_set_dump_enabled(int on);
void gpu_hd_textures_suppress_dumps(int on);

// The replacement lookup of hd_texture_image.h, always with pixels (never
// answered from the renderer's cache).
int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const int uv[4],
                                 uint32_t window, int semi, GpuHdTextureImage *image);

// --- Lifecycle ---
// Makes a session of the given packs (taking them over; either may be null)
// the active one: the renderer's mode follows the flags, its replacement
// cache is cleared, the previous session is destroyed and the pack
// generation moves on. Returns 1, or 0 (packs destroyed, nothing changed)
// when the session cannot be allocated.
int gpu_hd_textures_install(const char *root, HdTexturePack *pack, DuckTexturePack *duck, int replacements,
                            int dump);
// Ends the session (also without one, the generation moves on).
void gpu_hd_textures_shutdown(void);

#ifdef __cplusplus
}
#endif
