// The deterministic GPU a netplay session renders with: the software
// rasteriser owns VRAM (CPU-authoritative) at scale 1. With OpenGL up,
// OpenGL presents those frames at the user's scale (dual raster, no frame
// buffer read-back); otherwise the SDL software presenter shows them, and a
// Vulkan renderer that was running is shut down first.
#pragma once

// What the switch uses of the renderers; every slot is set.
struct NetplayGpuOps {
    int (*gl_active)();
    int (*vk_active)();
    // Copies Vulkan's VRAM to the CPU copy, shuts it down and marks it
    // inactive.
    void (*vk_retire)();
    void (*make_software_authority)();
    // The software backend at scale 1 with OpenGL's dual mode off.
    void (*select_software)();
    // 0 when the SDL software presenter exists or was created.
    int (*ensure_sw_present)();
    // The SDL software presenter already has its renderer, texture and
    // pixels.
    int (*sw_present_ready)();
    // OpenGL presents from its frame buffer (g_gl_fbo_present).
    int (*gl_fbo_present)();
    void (*set_gl_fbo_present)(int on);
    // The OpenGL backend is selected, with or without its CPU-authority
    // dual mode.
    int (*gl_selected)();
    int (*gl_dual)();
    // Brings the CPU's VRAM copy up to date from OpenGL.
    void (*gl_sync_cpu)();
    // Selects OpenGL with CPU-authority dual mode at the scale.
    void (*select_gl_dual)(int scale);
    void (*set_scale)(int scale);
    // Uploads the CPU copy to OpenGL again and drops its cached present.
    void (*gl_restage)();
    // The user's internal scale.
    int (*user_scale)();
};

// Called when a netplay session starts; repeated calls re-assert what is in
// place and retry a presenter that failed.
void netplay_force_sw_gpu_with(const NetplayGpuOps& ops);
void psx_frontend_netplay_force_sw_gpu();
// Whether the netplay GPU is in place, whether OpenGL presents it, and
// whether the simulation renders at scale 1 (tests, diagnostics).
int netplay_sw_gpu_locked();
int netplay_gl_presents();
int netplay_sim_native_scale();
void netplay_sw_gpu_reset();
