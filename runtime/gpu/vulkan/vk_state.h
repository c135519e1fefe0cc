// The Vulkan renderer's module state, owned by the emulation thread: the
// loader and device, commands and frame synchronisation, the swapchain, the
// GPU images and their companions, descriptor sets, pipeline layouts,
// vertex arenas, the staging cache, the work command buffer, the render
// state the backend setters record, and the counters of the frame record.
#pragma once

#include <stdint.h>

#include "gpu/vulkan/vk_api.h"

struct SDL_Window;

// Loader and device.
extern SDL_Window *s_win;
extern VkInstance s_instance;
extern VkSurfaceKHR s_surface;
extern VkPhysicalDevice s_phys;
extern uint32_t s_qfam;
extern VkPhysicalDeviceMemoryProperties s_memprops;
extern VkDevice s_dev;
extern VkQueue s_queue;

// Commands and frame synchronisation (two frame slots).
extern VkCommandPool s_cmd_pool;
extern VkCommandPool s_work_pool;
extern VkCommandBuffer s_cmd[2];
extern VkSemaphore s_sem_acquire[2];
extern VkSemaphore s_sem_render[2];
extern VkFence s_fence[2];
extern uint32_t s_frame_idx;

// Swapchain.
enum { VK_MAX_SWAPCHAIN_IMAGES = 8 };
extern VkSwapchainKHR s_swapchain;
extern VkFormat s_sc_format;
extern VkExtent2D s_sc_extent;
extern uint32_t s_sc_count;
extern VkImage s_sc_images[VK_MAX_SWAPCHAIN_IMAGES];
extern int s_present_mode_req;

// Readiness.
extern int s_ctx_ok;
extern int s_ready;

// GPU images: scaled VRAM, native 16-bit mirror, depth-stencil (mask bits),
// scratch copy source and native upload image.
extern VkImage s_vram_img, s_raw_img, s_ds_img, s_scratch_img, s_up_img;
extern VkImageView s_vram_view, s_raw_view, s_ds_view, s_scratch_view, s_up_view;
extern VkDeviceMemory s_vram_mem, s_raw_mem, s_ds_mem, s_scratch_mem, s_up_mem;
extern VkImageLayout s_vram_layout, s_raw_layout, s_scratch_layout, s_up_layout;
extern VkFormat s_ds_format;
extern int s_img_scale;  // the scale the scaled images were made at

extern VkRenderPass s_rpass;
extern VkFramebuffer s_fbo;
extern VkSampler s_samp;

enum { VK_BLIT_SETS = 64 };
extern VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
extern VkDescriptorPool s_dpool;
extern VkDescriptorSet s_ds_tex, s_ds_pack;
extern VkDescriptorSet s_ds_blit_ring[VK_BLIT_SETS];
extern int s_ds_blit_idx;

extern VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
extern VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
extern VkPipeline s_pipe_pack;
enum { VK_PIPELINE_CACHE_SLOTS = 180 };
extern VkPipeline s_pipes[VK_PIPELINE_CACHE_SLOTS];

// Vertex arenas, persistently mapped; queued vertices run from base for count.
enum { VK_GEO_ARENA_VERTS = 65536, VK_TEX_ARENA_VERTS = 24576 };
extern VkBuffer s_vbuf, s_tbuf;
extern VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
extern void *s_vmap, *s_tmap;
extern uint32_t s_vbase, s_vcount, s_tbase, s_tcount;

// Work command buffer.
extern VkCommandBuffer s_work_cb;
extern int s_work_pending;

// Counters of the frame-timing record.
typedef struct VkWorkCounters {
    uint64_t alloc, alloc_kb, oneshot, submit, sync, wait_us;
} VkWorkCounters;
extern VkWorkCounters s_counters;

// Render state recorded by the backend setters.
extern uint16_t *s_vram;
extern int s_scale;
extern int s_texfilter;
extern int s_semi_en, s_semi_mode;
extern int s_mask_set, s_mask_check;
extern int s_tw_mask_x, s_tw_mask_y, s_tw_off_x, s_tw_off_y;
extern int s_mod_r, s_mod_g, s_mod_b, s_mod_raw;
extern int s_pc_valid;
extern float s_pc_x[3], s_pc_y[3];
extern int s_pq_valid;
extern float s_pq[3];
extern int s_da_x1, s_da_y1, s_da_x2, s_da_y2;

// One "tessary: vulkan: <text>" line on standard output.
void vk_msg(const char *text);
