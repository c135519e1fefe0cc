// Definitions of the Vulkan renderer's module state and entry-point
// variables, and its one-line message form.

#include "gpu/vulkan/vk_state.h"

#include "base/messages.h"

// Gives the renderer's shared globals their storage and starting values; the other Vulkan sources
// use them directly through vk_state.h. The macro turns each listed entry point into a null
// function pointer, so vkQueueSubmit becomes p_vkQueueSubmit, which must be loaded before it is
// called.
#define VK_DEFINE_FUNC(name) PFN_##name p_##name = nullptr;
VK_GLOBAL_FUNCS(VK_DEFINE_FUNC)
VK_INSTANCE_FUNCS(VK_DEFINE_FUNC)
VK_DEVICE_FUNCS(VK_DEFINE_FUNC)
#undef VK_DEFINE_FUNC
PFN_vkGetInstanceProcAddr p_vkGetInstanceProcAddr = nullptr;

SDL_Window *s_win = nullptr;
VkInstance s_instance = VK_NULL_HANDLE;
VkSurfaceKHR s_surface = VK_NULL_HANDLE;
VkPhysicalDevice s_phys = VK_NULL_HANDLE;
uint32_t s_qfam = 0;
VkPhysicalDeviceMemoryProperties s_memprops = {};
VkDevice s_dev = VK_NULL_HANDLE;
VkQueue s_queue = VK_NULL_HANDLE;

VkCommandPool s_cmd_pool = VK_NULL_HANDLE;
VkCommandPool s_work_pool = VK_NULL_HANDLE;
VkCommandBuffer s_cmd[2] = {};
VkSemaphore s_sem_acquire[2] = {};
VkSemaphore s_sem_render[2] = {};
VkFence s_fence[2] = {};
uint32_t s_frame_idx = 0;

VkSwapchainKHR s_swapchain = VK_NULL_HANDLE;
VkFormat s_sc_format = VK_FORMAT_UNDEFINED;
VkExtent2D s_sc_extent = {};
uint32_t s_sc_count = 0;
VkImage s_sc_images[VK_MAX_SWAPCHAIN_IMAGES] = {};
int s_present_mode_req = 1;

// VRAM writes are queued for upload once s_ctx_ok is set, but vk_flush_cpu_upload does nothing
// until s_ready is set.
int s_ctx_ok = 0;
int s_ready = 0;

VkImage s_vram_img, s_raw_img, s_ds_img, s_scratch_img, s_up_img;
VkImageView s_vram_view, s_raw_view, s_ds_view, s_scratch_view, s_up_view;
VkDeviceMemory s_vram_mem, s_raw_mem, s_ds_mem, s_scratch_mem, s_up_mem;
// Static storage starts at zero, which is VK_IMAGE_LAYOUT_UNDEFINED, so tracking begins at the
// layout of a newly made image.
VkImageLayout s_vram_layout, s_raw_layout, s_scratch_layout, s_up_layout;
VkFormat s_ds_format = VK_FORMAT_D24_UNORM_S8_UINT;
int s_img_scale = 1;

VkRenderPass s_rpass;
VkFramebuffer s_fbo;
VkSampler s_samp;

VkDescriptorSetLayout s_dsl_tex, s_dsl_blit, s_dsl_pack;
VkDescriptorPool s_dpool;
VkDescriptorSet s_ds_tex, s_ds_pack;
VkDescriptorSet s_ds_blit_ring[VK_BLIT_SETS];
// Index of the next unused set; at 64 next_blit_set synchronises, which rewinds it to 0.
int s_ds_blit_idx = 0;

VkPipelineLayout s_pl_geo, s_pl_tex, s_pl_blit, s_pl_pack;
VkShaderModule s_mod_geo_v, s_mod_geo_f, s_mod_tex_v, s_mod_tex_f, s_mod_blit_v, s_mod_blit_f;
VkPipeline s_pipe_pack;
VkPipeline s_pipes[VK_PIPELINE_CACHE_SLOTS];

VkBuffer s_vbuf, s_tbuf;
VkDeviceMemory s_vbuf_mem, s_tbuf_mem;
void *s_vmap, *s_tmap;
uint32_t s_vbase, s_vcount, s_tbase, s_tcount;

VkCommandBuffer s_work_cb = VK_NULL_HANDLE;
// Set by code that records work as well as by the submission; vk_gpu_sync_internal clears it after
// the queue wait.
int s_work_pending = 0;

VkWorkCounters s_counters = {};

uint16_t *s_vram = nullptr;
int s_scale = 1;
int s_texfilter = 0;
int s_semi_en = 0, s_semi_mode = 0;
int s_mask_set = 0, s_mask_check = 0;
int s_tw_mask_x = 0, s_tw_mask_y = 0, s_tw_off_x = 0, s_tw_off_y = 0;
int s_mod_r = 128, s_mod_g = 128, s_mod_b = 128, s_mod_raw = 0;
int s_pc_valid = 0;
float s_pc_x[3], s_pc_y[3];
int s_pq_valid = 0;
float s_pq[3];
int s_da_x1 = 0, s_da_y1 = 0, s_da_x2 = 1023, s_da_y2 = 511;

// The text is passed as an argument, so a percent sign in it prints as it stands.
void vk_msg(const char *text) { psx_message_out("vulkan: %s", text); }
