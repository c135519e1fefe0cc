// The Vulkan renderer's drawing and VRAM coherence: the pipeline cache, the
// untextured and textured vertex batches and their flushes, the upload
// queue of CPU-side writes, the pack pass, the read-back of the CPU copy,
// copies and the restage after a state load, with the counters they keep.
#pragma once

#include <stdint.h>

#include "gpu/vulkan/vk_api.h"

// Pipeline kinds, blend types and mask modes of the cache key.
enum { VK_KIND_GEO = 0, VK_KIND_TEX = 1, VK_KIND_BLIT = 2 };
enum { VK_MASK_NONE = 0, VK_MASK_CHECK = 1, VK_MASK_CHECK_SET = 2 };

// An inclusive VRAM rectangle; valid is 1 when it holds an area.
typedef struct VkVramRect {
    int valid, x1, y1, x2, y2;
} VkVramRect;

enum { VK_UPLOAD_RECTS = 64 };

// Counters of drawing work, read by the frame-timing record.
typedef struct VkDrawCounters {
    uint64_t geo, tex, upload, blit, pack, copy, readback;
    uint64_t pipeline_failures, upload_requeued;
} VkDrawCounters;
extern VkDrawCounters s_draw_counts;

// Untextured batch state (semi -2: no batch state yet, -1 opaque).
extern int s_geo_semi, s_geo_mask, s_geo_check;
extern VkVramRect s_geo_bbox;
extern int s_geo_mirror_suppress;
// Textured batch state.
extern int s_tb_semi, s_tb_mask, s_tb_check, s_tb_filter;
extern int s_tb_twin[4];

// Coherence state.
extern VkVramRect s_up_rects[VK_UPLOAD_RECTS];
extern int s_up_nrects;
extern VkVramRect s_pack_dirty;
extern int s_gpu_dirty;
extern int s_depth24_skip_up;
// Whether a netplay session runs; replaceable for tests.
extern int (*s_vk_netplay_active)(void);
// Where uploads take their staging buffers (vk_make_staging); replaceable
// for tests.
extern int (*s_vk_upload_staging)(VkDeviceSize size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped);

// The cached pipeline of a key, made on first use; null when creation
// failed (reported once per key).
VkPipeline vk_get_pipeline(int kind, int blend, int mask_mode, int colour_off);
// Index of a key in the cache.
int vk_pipeline_index(int kind, int blend, int mask_mode, int colour_off);
// Barriers and the render pass over the scaled VRAM image.
void vk_begin_geo_pass(VkCommandBuffer cb);
// Viewport over the whole image, scissor from the draw area.
void vk_set_vp_scissor(VkCommandBuffer cb);
// Push constant bias for the current image scale.
float vk_draw_bias();

void vk_flush_geometry();
void vk_flush_tex_batch();

// Merges an inclusive rectangle into another.
void vk_rect_merge(VkVramRect *into, int x1, int y1, int x2, int y2);

// Upload queue.
void vk_up_add(int x1, int y1, int x2, int y2);
void vk_up_add_transfer(int x, int y, int w, int h);
void vk_flush_cpu_upload();
// Pack pass over the pack-dirty rectangle.
void vk_pack_flush();
// Brings the CPU copy up to date (the shared read-back routine).
void vk_readback();
// Forgets every batch, queued upload and dirty mark (at teardown).
void vk_draw_reset_state();
// Queues the whole VRAM and applies it to the GPU images.
void vk_restage_vram();
