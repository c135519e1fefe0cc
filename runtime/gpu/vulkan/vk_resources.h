// The Vulkan renderer's GPU resources and their synchronisation: render
// targets, images, mapped buffers, the staging cache, the one-shot work
// command buffer, layout transitions and the vertex batches' bookkeeping.
#pragma once

#include <stdint.h>

#include "gpu/vulkan/vk_api.h"

// First memory type allowed by `allowed` that has every flag of `wanted`,
// or -1.
int vk_memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted);

// The depth-stencil format (D24S8, else D32S8) that the device can attach
// with optimal tiling, in s_ds_format; 0 with a message when neither can,
// since drawing keeps the mask bit in the stencil.
int vk_choose_depth_format();

// Everything after the VRAM image itself; 1 or 0 with a message.
int vk_create_render_targets();
// Destroys what vk_create_render_targets and bring-up made (pipelines,
// modules, layouts, pool, set layouts, sampler, framebuffer, render pass,
// views, arenas, images).
void vk_destroy_resources();

// The shader module of one program of vk_programs.h; null when it cannot
// be made.
VkShaderModule vk_make_module(int program);

// A device-local image with optional view; 1 or 0 with a message.
int vk_make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage,
                  VkImageAspectFlags aspect, VkImage *image, VkDeviceMemory *memory, VkImageView *view);
// A host-visible, coherent buffer mapped whole; 1 or 0. When the buffer
// was made but no memory could be found, allocated, bound or mapped for it,
// *memory_failed (when given) is set to 1.
int vk_create_buffer_mapped(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer,
                            VkDeviceMemory *memory, void **mapped, int *memory_failed = nullptr);
// The geometry and textured vertex arenas; 1, or 0 after "vertex buffer
// failed" or "vertex buffer memory failed".
int vk_make_vertex_arenas();

// Staging buffers through a cache of 16 (best fit). make returns 1 or 0
// silently; release gives a buffer back (or frees one the cache did not
// hold); destroy frees it for good.
enum { VK_STAGING_SLOTS = 16, VK_STAGING_PENDING = 64 };
int vk_make_staging(VkDeviceSize size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped);
void vk_staging_release(VkBuffer buffer, VkDeviceMemory memory);
void vk_staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
// Releases the pair at the next synchronisation (after the GPU used it).
void vk_staging_release_after_sync(VkBuffer buffer, VkDeviceMemory memory);
// Releases the pending list and destroys every cached buffer.
void vk_staging_destroy_all();
// Pending-list release, run by the synchronisation.
void vk_staging_release_pending();

// The open work command buffer, begun for one-time submission when none is
// open; null when it cannot be made.
VkCommandBuffer vk_work_cb();
// Submits the work command buffer and waits for the queue when work is
// pending; releases pending staging, rewinds the blit ring and compacts
// the vertex arenas.
void vk_gpu_sync_internal();

// Records a layout transition unless the tracked layout is the target.
void vk_img_to(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked, VkImageLayout target);
void vk_img_to_color(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked);
void vk_img_to_shader_read(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked);
void vk_img_to_transfer_src(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked);

// Ends both open vertex batches.
void vk_flush_batches();
