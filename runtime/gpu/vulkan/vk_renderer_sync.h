// The Vulkan renderer's read-back service for the debug captures: bring the
// CPU's VRAM copy up to date.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void vk_renderer_sync_cpu(void);

#ifdef __cplusplus
}
#endif
