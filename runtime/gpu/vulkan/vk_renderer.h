// The Vulkan renderer's entry points for the host: bring-up on an SDL window
// made with Vulkan support, teardown, the backend table, and the hook that
// lets the GPU front door find that table.
#pragma once

#include "gpu_backend.h"

struct SDL_Window;

#ifdef __cplusplus
extern "C" {
#endif

// 1 once the renderer is ready; 0 after a failure, with one
// "tessary: vulkan: " line on standard output.
int vk_renderer_init_context(struct SDL_Window *window);
// Waits for the device and destroys every object; harmless without one.
void vk_renderer_shutdown(void);
// The Vulkan backend table; exists before bring-up.
const GpuBackendOps *vk_backend_get(void);
// Points the GPU front door's Vulkan slot at vk_backend_get.
void vk_attach_machine_hooks(void);

#ifdef __cplusplus
}
#endif
