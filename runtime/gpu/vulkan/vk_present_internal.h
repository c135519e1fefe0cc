// Pieces shared by the Vulkan presenter's files: the present pass (a
// scaling draw into the swapchain image) and its release when the swapchain
// is made again.
#pragma once

#include "gpu/vulkan/vk_api.h"
#include "gpu/vulkan/vk_present.h"

// Draws `view` (in shader-read layout), source rectangle u0,v0..u1,v1 in
// texture coordinates, into `target` of swapchain image `index` with the
// frame slot's descriptor set; the image ends in the transfer-destination
// layout. 0 when the pass is unavailable (then the caller blits).
int pp_draw(VkCommandBuffer cb, uint32_t index, uint32_t slot, VkImageView view, int linear,
            VkPresentRect target, float u0, float v0, float u1, float v1);
// Per-image views and framebuffers, the pipeline and the render pass; made
// again on next use.
void pp_release_swapchain_objects();
// Everything of the present pass (shutdown).
void pp_destroy_all();
