// Netplay's software GPU: every peer renders the game with the software
// rasteriser at scale 1 so VRAM is identical on all sides.

#include "host/host_netplay_gpu.h"

#include <cstdio>

#include "base/messages.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/sw_present.h"
#include "gpu/vulkan/vk_renderer.h"

namespace {

int s_locked = 0;

const NetplayGpuOps kLiveOps = {
    [] { return g_gl_active ? 1 : 0; },
    [] { return g_vk_active ? 1 : 0; },
    [] {
        vk_renderer_shutdown();
        g_vk_active = 0;
    },
    [] { sw_set_faithful_authority(1); },
    [] {
        gr_set_backend(0);
        gr_set_scale(1);
    },
    [] { return ensure_sw_sdl_present(); },
};

}  // namespace

void netplay_force_sw_gpu_with(const NetplayGpuOps& ops) {
    ops.make_software_authority();
    // OpenGL keeps presenting the software-rendered frames its own way.
    if (ops.gl_active()) return;
    if (s_locked && !ops.vk_active()) {
        ops.select_software();
        return;
    }
    if (ops.vk_active()) ops.vk_retire();
    ops.select_software();
    if (ops.ensure_sw_present() != 0) {
        s_locked = 0;
        psx_message(
            "netplay SW GPU forced but present path failed (expect black/empty window \xE2\x80\x94 will "
            "retry)");
    } else {
        s_locked = 1;
        psx_message("netplay software GPU (CPU-authoritative VRAM; sim scale 1)");
    }
    std::fflush(stderr);
}

void psx_frontend_netplay_force_sw_gpu() { netplay_force_sw_gpu_with(kLiveOps); }

int netplay_sw_gpu_locked() { return s_locked; }
void netplay_sw_gpu_reset() { s_locked = 0; }
