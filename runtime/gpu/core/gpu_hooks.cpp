// The GPU core's tables of services above the machine, with their
// defaults: no HD texture session, no OpenGL or Vulkan renderer, no text
// translation, no mod runtime, no netplay rollback and no diagnostics
// output folder. netplay_attach_machine_hooks fills the rollback pc,
// debug_attach_machine_hooks the diagnostics folder,
// gl_attach_machine_hooks the OpenGL backend table and
// hd_textures_attach_machine_hooks the HD texture notes; the Vulkan
// renderer, text translation and the mod runtime replace theirs when they
// are built.

#include "gpu/core/gpu_hooks.h"

namespace {

int off(void) { return 0; }
void no_vram(uint16_t *) {}
void no_rect(int, int, int, int) {}
void no_upload(int, int, int, int, const uint16_t *) {}
void no_copy(int, int, int, int, int, int) {}
void nothing(void) {}
void no_draw(int, int, int, const GpuHdTexelRect *, uint32_t, int) {}
const GpuBackendOps *no_backend(void) { return nullptr; }
int no_bank_selected(int) { return 0; }
int no_text_patch(int, int, int, int) { return 0; }
uint32_t no_packet_bank(uint32_t, const uint32_t *, int) { return 0; }
int no_packet_precision(uint32_t, float *, float *) { return 0; }
void no_recovery_note(int) {}
void no_fg_source(const uint32_t *, const int32_t *, const int32_t *, const int32_t *, const int32_t *,
                  const int *, const int *) {}
void no_projected_triangle(const double (*)[8], int, int, int, int, int, int) {}
// Without the OpenGL renderer the stretch keeps its initial settings: on,
// automatic strength.
void default_bd_stretch(int *on, int *pct) {
    *on = 1;
    *pct = 0;
}
uint32_t no_sticky_pc(void) { return 0; }
void no_counter(const char *, uint32_t) {}
FILE *no_diag_file(const char *) { return nullptr; }
int no_diag_close(FILE *f, int) {
    if (f) fclose(f);
    return 0;
}

}  // namespace

extern "C" {

GpuHdTextureHooks g_gpu_hd_texture_hooks = {
    .gpu_hd_textures_active = off,
    .gpu_hd_textures_dump_enabled = off,
    .gpu_hd_textures_set_vram = no_vram,
    .gpu_hd_textures_invalidate = no_rect,
    .gpu_hd_textures_begin_upload = no_rect,
    .gpu_hd_textures_track_upload = no_upload,
    .gpu_hd_textures_begin_copy = no_copy,
    .gpu_hd_textures_end_copy = nothing,
    .gpu_hd_textures_observe_draw = no_draw,
};

GpuRendererHooks g_gpu_renderer_hooks = {
    .gl_backend_get = no_backend,
    .vk_backend_get = no_backend,
    .gl_renderer_pgxp_render_wanted = off,
    .gl_renderer_select_texture_bank = no_bank_selected,
    .gl_renderer_note_wide_triangle_recovery = no_recovery_note,
    .gl_renderer_frame_generation = off,
    .gl_renderer_fg_source = no_fg_source,
    .gl_renderer_texture_banks_supported = off,
    .gl_renderer_projective_supported = off,
    .gl_renderer_draw_projected_triangle = no_projected_triangle,
    .gl_renderer_bd_stretch = default_bd_stretch,
    .gl_renderer_select_texture_bank_live_clut = no_bank_selected,
};

GpuServiceHooks g_gpu_service_hooks = {
    .text_xlate_vram_upload = no_text_patch,
    .mod_runtime_on_vblank = nothing,
    .mod_texture_packet_bank = no_packet_bank,
    .mod_texture_packet_precision = no_packet_precision,
    .psx_netplay_rb_sticky_bb_pc = no_sticky_pc,
    .mod_counter_add = no_counter,
};

GpuDiagnosticsHooks g_gpu_diagnostics_hooks = {
    .diag_file_open = no_diag_file,
    .diag_file_close = no_diag_close,
};

}  // extern "C"
