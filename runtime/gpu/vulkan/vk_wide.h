// The Vulkan renderer's widescreen targets: up to four images wider than
// VRAM, one per display base, that batches are drawn into a second time
// while one is current; clearing them, reading their rows back, and the
// pass the batch flushes begin to draw into the current one.
#pragma once

#include <stdint.h>

#include "gpu/vulkan/vk_api.h"

enum { VK_WIDE_SLOTS = 4 };

extern int s_wide_w;       // wide width in VRAM pixels, 0 when off
extern int s_wide_offset;  // width of each side margin
extern VkImage s_wide_img[VK_WIDE_SLOTS];
extern VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS];
extern VkImageView s_wide_view[VK_WIDE_SLOTS];
extern VkImageLayout s_wide_layout[VK_WIDE_SLOTS];
extern int s_wide_base[VK_WIDE_SLOTS];  // display base of the slot, -1 when free
extern int s_wide_cur;                  // current slot, -1 for none
extern int s_wide_cur_base;             // the base last selected
// View adjustment: extra shift and two side bands left undrawn.
extern int view_enabled, view_shift, view_pad_left, view_pad_right;

// Slot of the base's target, made when missing; -1 when widescreen is off,
// the renderer is not ready, all four slots hold other bases, or making it
// failed.
int wide_surf_for(int base);
// Slot holding the base's target without making one, or -1.
int wide_find(int base);
// Begins the render pass on the current target inside `cb` (the batch
// flushes call it after drawing into VRAM); the flush then pushes
// vk_wide_shift_x() and s_wide_w / 2 and draws its batch again.
void wide_pass_begin(VkCommandBuffer cb);
// x offset from VRAM into the current target.
int vk_wide_shift_x();
// The batch flushes' form: with a current target, begins its pass and
// gives the shift and half width to push, returning 1; 0 without one.
// The end closes the pass.
int vk_wide_repeat_begin(VkCommandBuffer cb, float *shift_x, float *half_width);
void vk_wide_repeat_end(VkCommandBuffer cb);
// Frees every target (after finishing the pending work).
void wide_free_all();

#ifdef __cplusplus
extern "C" {
#endif

void vkb_wide_configure(int width, int offset);
void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
int vkb_wide_set_target(int base);
// The backend table's form of vkb_wide_set_target (no result).
void vkb_wide_select(int base);
void vkb_wide_disable_target(void);
void vkb_wide_clear(int base, int y, int h, uint16_t colour);
void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int vkb_render_wide_display(uint32_t *out, int stride, int base, int y, int h);

#ifdef __cplusplus
}
#endif
