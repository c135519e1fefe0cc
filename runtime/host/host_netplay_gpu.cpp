// Netplay's deterministic GPU: every peer renders the game with the
// software rasteriser at scale 1 so VRAM is identical on all sides; OpenGL,
// when it is up, only presents those frames at the user's scale.

#include "host/host_netplay_gpu.h"

#include <algorithm>
#include <cstdio>

#include "base/messages.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/sw_present.h"
#include "gpu/vulkan/vk_renderer.h"

namespace {

// Moves a netplay session onto software rendering at scale 1 by calling the renderers through a
// table of function pointers, so the decisions themselves name no renderer. A call first makes the
// software rasteriser the authority, then tries to re-assert a setup that is already locked.
// Failing that, it retires Vulkan if it is running and builds either the dual-raster setup or the
// software presenter, depending on whether OpenGL is active. Three shared flags record the
// outcome, and the lock flag decides whether the next call may take the short route.
const NetplayGpuOps kLiveOps = {
    [] { return g_gl_active ? 1 : 0; },
    [] { return g_vk_active ? 1 : 0; },
    [] {
        vk_renderer_shutdown();
        g_vk_active = 0;
    },
    [] { sw_set_faithful_authority(1); },
    [] {
        gl_renderer_set_cpu_auth_dual(0);
        gr_set_backend(GR_SOFTWARE);
        gr_set_scale(1);
    },
    [] { return ensure_sw_sdl_present(); },
    [] { return sw_sdl_present_ready(); },
    [] { return g_gl_fbo_present ? 1 : 0; },
    [](int on) { g_gl_fbo_present = on; },
    [] { return gr_backend() == GR_OPENGL ? 1 : 0; },
    [] { return gl_renderer_cpu_auth_dual(); },
    [] { gl_renderer_sync_cpu(); },
    [](int scale) {
        gr_set_backend(GR_OPENGL);
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_scale(scale);
    },
    [](int scale) { gr_set_scale(scale); },
    [] {
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
    },
    [] { return static_cast<int>(g_video_requested_scale); },
};

// A user scale of 0 becomes 1 and one of 40 becomes 32.
int dual_scale(const NetplayGpuOps& ops) { return std::clamp(ops.user_scale(), 1, 32); }

// The software rasteriser renders the game at scale 1 as the authority over
// VRAM; OpenGL presents at the user's scale without reading frame buffers
// back.
void dual_raster(const NetplayGpuOps& ops) {
    // Until dual mode is on, the newest VRAM may exist in OpenGL alone. It has to reach the CPU
    // copy before the switch, because gl_restage below uploads that copy over OpenGL's.
    if (ops.gl_selected() && !ops.gl_dual()) ops.gl_sync_cpu();
    const int scale = dual_scale(ops);
    ops.select_gl_dual(scale);
    ops.set_gl_fbo_present(1);
    s_netplay_gl_present = 1;
    s_netplay_sim_native_scale = 1;
    ops.gl_restage();
    s_netplay_sw_gpu_locked = 1;
    psx_message("netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)", scale);
}

void software_path(const NetplayGpuOps& ops) {
    ops.set_gl_fbo_present(0);
    ops.select_software();
    s_netplay_sim_native_scale = 1;
    s_netplay_gl_present = 0;
    // A failure leaves the lock at 0, so the next call skips reassert and goes through this whole
    // path again.
    if (ops.ensure_sw_present() != 0) {
        s_netplay_sw_gpu_locked = 0;
        psx_message(
            "netplay SW GPU forced but present path failed (expect black/empty window \xE2\x80\x94 will "
            "retry)");
    } else {
        s_netplay_sw_gpu_locked = 1;
        psx_message("netplay software GPU (CPU-authoritative VRAM; sim scale 1)");
    }
}

// A repeated call: true when what is in place was re-asserted.
bool reassert(const NetplayGpuOps& ops) {
    // Returning false sends the caller on to the full setup, for instance when OpenGL presents
    // from its frame buffer but dual mode has been switched off since.
    if (ops.gl_active()) {
        if (!ops.gl_fbo_present()) {
            ops.set_scale(1);
            s_netplay_sim_native_scale = 1;
            return true;
        }
        if (s_netplay_gl_present && ops.gl_selected() && ops.gl_dual()) {
            // The user's scale is read again here, so a change made since the last call takes
            // effect without another VRAM upload.
            ops.select_gl_dual(dual_scale(ops));
            s_netplay_sim_native_scale = 1;
            return true;
        }
        return false;
    }
    if (!ops.vk_active() && ops.sw_present_ready()) {
        ops.set_scale(1);
        s_netplay_sim_native_scale = 1;
        return true;
    }
    return false;
}

}  // namespace

void netplay_force_sw_gpu_with(const NetplayGpuOps& ops) {
    ops.make_software_authority();
    if (s_netplay_sw_gpu_locked && reassert(ops)) return;
    // The live vk_retire also clears the Vulkan flag, which lets a later reassert accept the
    // software presenter.
    if (ops.vk_active()) {
        ops.vk_retire();
        s_netplay_gl_present = 0;
    }
    if (ops.gl_active()) {
        dual_raster(ops);
    } else {
        software_path(ops);
    }
    std::fflush(stderr);
}

void psx_frontend_netplay_force_sw_gpu() { netplay_force_sw_gpu_with(kLiveOps); }

int netplay_sw_gpu_locked() { return s_netplay_sw_gpu_locked; }
int netplay_gl_presents() { return s_netplay_gl_present; }
int netplay_sim_native_scale() { return s_netplay_sim_native_scale; }
void netplay_sw_gpu_reset() {
    // Clears the flags and leaves the renderers as they are; with the lock at 0 the next force
    // call does the full setup.
    s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
}
