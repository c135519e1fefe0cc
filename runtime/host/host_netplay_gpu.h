// The deterministic software GPU a netplay session renders with: the
// software rasteriser owns VRAM and the SDL software presenter shows it; a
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
    void (*select_software)();
    // 0 when the SDL software presenter exists or was created.
    int (*ensure_sw_present)();
};

// Called when a netplay session starts; repeated calls re-assert what is in
// place and retry a presenter that failed.
void netplay_force_sw_gpu_with(const NetplayGpuOps& ops);
void psx_frontend_netplay_force_sw_gpu();
// Whether the software GPU is in place (tests, diagnostics).
int netplay_sw_gpu_locked();
void netplay_sw_gpu_reset();
