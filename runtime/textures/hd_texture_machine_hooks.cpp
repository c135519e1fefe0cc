// Connects the HD texture session to the GPU core: the front door's VRAM
// change and draw notes go to the session.

#include "gpu/core/gpu_hooks.h"
#include "textures/hd_texture_session.h"

namespace {

// The GPU core's notes, in its signatures.
void note_track_upload(int x, int y, int w, int h, const uint16_t*) {
    gpu_hd_textures_track_upload(x, y, w, h);
}

void note_observe_draw(int page, int clut_x, int clut_y, const GpuHdTexelRect* r, uint32_t window, int semi) {
    if (!r) return;
    const int uv[4] = {r->u_lo, r->v_lo, r->u_hi, r->v_hi};
    gpu_hd_textures_observe_draw(uint16_t(page), uint16_t(clut_x), uint16_t(clut_y), uv, window, semi);
}

}  // namespace

extern "C" void hd_textures_attach_machine_hooks(void) {
    GpuHdTextureHooks& h = g_gpu_hd_texture_hooks;
    h.gpu_hd_textures_active = gpu_hd_textures_active;
    h.gpu_hd_textures_dump_enabled = gpu_hd_textures_dump_enabled;
    h.gpu_hd_textures_set_vram = gpu_hd_textures_set_vram;
    h.gpu_hd_textures_invalidate = gpu_hd_textures_invalidate;
    h.gpu_hd_textures_begin_upload = gpu_hd_textures_begin_upload;
    h.gpu_hd_textures_track_upload = note_track_upload;
    h.gpu_hd_textures_begin_copy = gpu_hd_textures_begin_copy;
    h.gpu_hd_textures_end_copy = gpu_hd_textures_end_copy;
    h.gpu_hd_textures_observe_draw = note_observe_draw;
}
