// The Vulkan presenter: puts a frame on the window through the renderer's
// swapchain from scaled VRAM, a widescreen target, a 32-bit CPU image or
// nothing (black), scaled into an aspect-correct rectangle, with the host's
// overlay images copied on top.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the presenter asks of the host, filled at bring-up: the overlay
// images (32-bit pixels laid out as B8G8R8A8, non-zero while shown), the
// rewind strip's slide fraction, the end-of-frame report of the on-screen
// display and the video telemetry. Null members mean "absent".
typedef struct VkPresentServices {
    int (*osd_image)(uint32_t **pixels, int *w, int *h);
    int (*osd_volume_image)(uint32_t **pixels, int *w, int *h);
    int (*rewind_overlay_image)(uint32_t **pixels, int *w, int *h);
    float (*rewind_slide)(void);
    int (*menu_overlay_image)(uint32_t **pixels, int *w, int *h);
    int (*osd_present_done)(void);
    void (*telemetry_compose)(int32_t kind, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                              int32_t v6, int32_t v7);
    void (*telemetry_present)(uint32_t ok);
} VkPresentServices;
void vk_present_set_services(const VkPresentServices *services);
const VkPresentServices *vk_present_services(void);

// 0 without a context, else 1: VRAM x..x+w, y..y+h (native units).
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3);
// 0 without a ready renderer, with widescreen off or no target of the base.
int vk_renderer_present_wide(int base, int y, int h, int linear);
// w x h 32-bit pixels laid out as B8G8R8A8.
void vk_renderer_present_cpu(const uint32_t *pixels, int w, int h, int linear, int force_4_3);
void vk_renderer_present_blank(void);
// 0 immediate, else mailbox; applied when the swapchain is next made.
void vk_renderer_set_present_mode(int mode);
// A non-positive part means 4:3.
void vk_renderer_set_display_aspect(int num, int den);

#ifdef __cplusplus
}
#endif

// A rectangle of the swapchain image.
struct VkPresentRect {
    int x, y, w, h;
};
// The aspect-correct rectangle for num:den in a W x H image: pillarboxed
// when the image is wider, letterboxed otherwise.
VkPresentRect vk_present_aspect_rect(int W, int H, int num, int den);
// A CPU frame of h lines (0 < h < 240) keeps the line scale of a 240-line
// frame inside `r`, centred vertically; other heights fill it.
VkPresentRect vk_present_cpu_rect(VkPresentRect r, int h);
// Frames dropped by a failed or timed-out acquire or fence wait, and
// swapchains made again after being out of date.
uint64_t vk_present_dropped(void);
uint64_t vk_present_recreated(void);
// Releases the presenter's objects and the CPU-frame cache (shutdown).
void vk_present_shutdown(void);
