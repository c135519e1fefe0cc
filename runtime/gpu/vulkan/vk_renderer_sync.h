// The Vulkan renderer's coherence services for the host and the debug
// captures: bring the CPU's VRAM copy up to date, and hand a loaded state's
// VRAM to the GPU.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Reads the GPU's drawing back into the CPU copy when it has any (not while
// netplay runs); nothing without a context.
void vk_renderer_sync_cpu(void);
// After a save state or rollback snapshot was loaded into the CPU copy of
// VRAM, replaces the GPU images with it; nothing without a context.
void vk_renderer_restage_vram_after_savestate(void);

#ifdef __cplusplus
}
#endif
