// The Vulkan renderer's read-back service while that renderer is not part
// of this build: there is nothing to synchronise. The Vulkan renderer
// replaces this file.

#include "gpu/vulkan/vk_renderer_sync.h"

extern "C" void vk_renderer_sync_cpu(void) {}
