// The debug captures' read-back service: the CPU copy of VRAM is the one
// every VRAM-changing slot writes, so bringing it up to date means only
// finishing the GPU work recorded so far.

#include "gpu/vulkan/vk_renderer_sync.h"

#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"

extern "C" void vk_renderer_sync_cpu(void) {
    if (s_ready) vk_gpu_sync_internal();
}
