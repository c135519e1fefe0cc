// The Vulkan presenter's frames: acquiring a swapchain image (with bounded
// waits, and a new swapchain when the old one is out of date), the four
// sources (scaled VRAM, a widescreen target, a CPU image, black) scaled
// into the aspect rectangle by the present pass or an image blit, the
// host's overlays scaled on top, submission, presentation and the frame's
// timing record.

#include "gpu/vulkan/vk_present.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "gpu/core/overlay_layout.h"
#include "gpu/vulkan/vk_context.h"
#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_present_internal.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_sdl.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_wide.h"

namespace {

const VkPresentServices *s_services = nullptr;
int s_aspect_num = 4, s_aspect_den = 3;

// The overlays' staging buffers, one per frame slot (a slot's buffer is
// written again only once its fence says the GPU has read it), and the
// image they are copied into, the four stacked one under the other, from
// which they are scaled into the swapchain image.
VkBuffer s_osd_buf[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
VkDeviceMemory s_osd_mem[2] = {VK_NULL_HANDLE, VK_NULL_HANDLE};
void *s_osd_map[2] = {nullptr, nullptr};
VkDeviceSize s_osd_cap[2] = {0, 0};
VkImage s_osd_img = VK_NULL_HANDLE;
VkDeviceMemory s_osd_imem = VK_NULL_HANDLE;
VkImageLayout s_osd_layout = VK_IMAGE_LAYOUT_UNDEFINED;
VkFormat s_osd_format = VK_FORMAT_UNDEFINED;
int s_osd_img_w = 0, s_osd_img_h = 0;

VkImage s_cpres_img = VK_NULL_HANDLE;
VkDeviceMemory s_cpres_imem = VK_NULL_HANDLE;
VkBuffer s_cpres_buf = VK_NULL_HANDLE;
VkDeviceMemory s_cpres_mem = VK_NULL_HANDLE;
void *s_cpres_map = nullptr;
int s_cpres_w = 0, s_cpres_h = 0;
VkImageLayout s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;

uint64_t s_dropped = 0, s_recreated = 0;
int s_sc_stale = 0;  // the last present found the swapchain out of step with the window

// Longest wait for a frame fence or a swapchain image; past it the frame
// is dropped instead of hanging the emulation thread.
constexpr uint64_t kWaitNs = 2000000000ull;

struct Frame {
    VkCommandBuffer cb;
    VkImage image;
    uint32_t index;
    uint32_t slot;
};

uint64_t now_us() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The window size the swapchain was made for (the bring-up's swapchain
// takes its extent). Compared with the window rather than with the extent,
// so a surface whose extent never equals the window is not made again on
// every frame.
int s_sc_win_w = 0, s_sc_win_h = 0;

bool window_resized() {
    int w = 0, h = 0;
    vk_sdl_window_pixels(s_win, &w, &h);
    if (s_sc_win_w <= 0 || s_sc_win_h <= 0) {
        s_sc_win_w = int(s_sc_extent.width);
        s_sc_win_h = int(s_sc_extent.height);
    }
    return w > 0 && h > 0 && (w != s_sc_win_w || h != s_sc_win_h);
}

bool window_has_area() {
    int w = 0, h = 0;
    vk_sdl_window_pixels(s_win, &w, &h);
    return w > 0 && h > 0;
}

// Waits for the device, releases what depends on the swapchain and makes
// it again (a new present-mode request takes effect here). A window
// without area keeps no swapchain until it has one again.
void recreate_swapchain() {
    p_vkDeviceWaitIdle(s_dev);
    pp_release_swapchain_objects();
    vk_destroy_swapchain();
    ++s_recreated;
    s_sc_stale = 0;
    vk_sdl_window_pixels(s_win, &s_sc_win_w, &s_sc_win_h);
    if (s_sc_win_w > 0 && s_sc_win_h > 0) vk_create_swapchain();
}

bool acquire_present(Frame *f) {
    // Not every driver reports a resized window as out of date, so the
    // window's size is compared as well. The frame that finds the
    // swapchain gone, stale or of another size is dropped.
    if (!s_swapchain || s_sc_stale || window_resized()) {
        if (s_swapchain || window_has_area()) recreate_swapchain();
        ++s_dropped;
        return false;
    }
    const uint32_t slot = s_frame_idx & 1;
    if (p_vkWaitForFences(s_dev, 1, &s_fence[slot], VK_TRUE, kWaitNs) != VK_SUCCESS) {
        ++s_dropped;
        vk_msg("frame dropped: the frame fence did not signal in time");
        return false;
    }
    uint32_t index = 0;
    const uint64_t t0 = now_us();
    const VkResult r =
        p_vkAcquireNextImageKHR(s_dev, s_swapchain, kWaitNs, s_sem_acquire[slot], VK_NULL_HANDLE, &index);
    s_perf_cur.acquire_us += uint32_t(now_us() - t0);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        recreate_swapchain();
        ++s_dropped;
        return false;
    }
    if (r == VK_TIMEOUT || r == VK_NOT_READY) {
        ++s_dropped;
        vk_msg("frame dropped: no swapchain image in time");
        return false;
    }
    if ((r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) || index >= s_sc_count) {
        ++s_dropped;
        return false;
    }
    p_vkResetFences(s_dev, 1, &s_fence[slot]);
    p_vkResetCommandBuffer(s_cmd[slot], 0);
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    p_vkBeginCommandBuffer(s_cmd[slot], &bi);
    *f = Frame{s_cmd[slot], s_sc_images[index], index, slot};
    return true;
}

void image_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src,
                   VkAccessFlags dst, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src;
    b.dstAccessMask = dst;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The swapchain image from undefined to transfer destination, cleared to
// opaque black, ready for the blit and the overlay copies.
void sc_clear_black(const Frame &f) {
    image_barrier(f.cb, f.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
    VkClearColorValue black{};
    black.float32[3] = 1.0f;
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    p_vkCmdClearColorImage(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
    image_barrier(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
}

// Source region x0,y0..x1,y1 of `src` (transfer source) into `r` of the
// swapchain image (transfer destination).
void blit_into(const Frame &f, VkImage src, int x0, int y0, int x1, int y1, VkPresentRect r, int linear) {
    if (x1 <= x0 || y1 <= y0 || r.w <= 0 || r.h <= 0) return;
    VkImageBlit b{};
    b.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.srcOffsets[0] = {x0, y0, 0};
    b.srcOffsets[1] = {x1, y1, 1};
    b.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    b.dstOffsets[0] = {r.x, r.y, 0};
    b.dstOffsets[1] = {r.x + r.w, r.y + r.h, 1};
    p_vkCmdBlitImage(f.cb, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, f.image,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b,
                     linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

struct Overlay {
    uint32_t *px;
    int w, h;
};

Overlay ask(int (*fn)(uint32_t **, int *, int *)) {
    Overlay o{nullptr, 0, 0};
    if (!fn || !fn(&o.px, &o.w, &o.h) || !o.px || o.w <= 0 || o.h <= 0) return Overlay{nullptr, 0, 0};
    return o;
}

void free_osd_buffer(int slot) {
    if (s_osd_buf[slot]) vk_staging_destroy(s_osd_buf[slot], s_osd_mem[slot]);
    s_osd_buf[slot] = VK_NULL_HANDLE;
    s_osd_mem[slot] = VK_NULL_HANDLE;
    s_osd_map[slot] = nullptr;
    s_osd_cap[slot] = 0;
}

void free_osd_image() {
    if (s_osd_img) p_vkDestroyImage(s_dev, s_osd_img, nullptr);
    if (s_osd_imem) p_vkFreeMemory(s_dev, s_osd_imem, nullptr);
    s_osd_img = VK_NULL_HANDLE;
    s_osd_imem = VK_NULL_HANDLE;
    s_osd_layout = VK_IMAGE_LAYOUT_UNDEFINED;
    s_osd_format = VK_FORMAT_UNDEFINED;
    s_osd_img_w = s_osd_img_h = 0;
}

// The overlays' image at least w x h in the swapchain's format (so a scaled
// copy moves the bytes as they are); grow-only. False without one.
bool ensure_osd_image(int w, int h) {
    if (s_osd_img && s_osd_format == s_sc_format && s_osd_img_w >= w && s_osd_img_h >= h) return true;
    w = std::max(w, s_osd_format == s_sc_format ? s_osd_img_w : 0);
    h = std::max(h, s_osd_format == s_sc_format ? s_osd_img_h : 0);
    // The frame in flight may still read the old one.
    p_vkQueueWaitIdle(s_queue);
    free_osd_image();
    if (!vk_make_image(s_sc_format, uint32_t(w), uint32_t(h),
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &s_osd_img, &s_osd_imem, nullptr)) {
        free_osd_image();
        return false;
    }
    s_osd_format = s_sc_format;
    s_osd_img_w = w;
    s_osd_img_h = h;
    return true;
}

// Rows y0..y0+h, columns 0..w of the overlays' image scaled into `r` of the
// swapchain image, clipped to it (the source clipped in proportion).
void blit_overlay(const Frame &f, int y0, int w, int h, OverlayRect r) {
    const int W = int(s_sc_extent.width), H = int(s_sc_extent.height);
    if (r.w <= 0 || r.h <= 0) return;
    const int x1 = std::max(r.x, 0), y1 = std::max(r.y, 0);
    const int x2 = std::min(r.x + r.w, W), y2 = std::min(r.y + r.h, H);
    if (x2 <= x1 || y2 <= y1) return;
    const auto src = [](int d, int from, int size, int n) {
        return int(std::lround(double(d - from) * double(n) / double(size)));
    };
    const int sx = src(x1, r.x, r.w, w), sy = src(y1, r.y, r.h, h);
    blit_into(f, s_osd_img, sx, y0 + sy, std::max(src(x2, r.x, r.w, w), sx + 1),
              y0 + std::max(src(y2, r.y, r.h, h), sy + 1), VkPresentRect{x1, y1, x2 - x1, y2 - y1}, 0);
    // The next overlay may cover this one: it is written after.
    image_barrier(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                  VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_TRANSFER_BIT);
}

// The host's overlays over the frame, placed and scaled for the window as
// every presenter places them (overlay_layout.h), in the order message,
// volume, rewind strip, menu.
void draw_overlays(const Frame &f) {
    if (!s_services) return;
    if (s_sc_format != VK_FORMAT_B8G8R8A8_UNORM && s_sc_format != VK_FORMAT_B8G8R8A8_SRGB) return;
    const Overlay o[4] = {ask(s_services->osd_image), ask(s_services->osd_volume_image),
                          ask(s_services->rewind_overlay_image), ask(s_services->menu_overlay_image)};
    VkDeviceSize total = 0;
    int atlas_w = 0, atlas_h = 0;
    for (const Overlay &x : o) {
        total += VkDeviceSize(x.w) * VkDeviceSize(x.h) * 4;
        atlas_w = std::max(atlas_w, x.w);
        atlas_h += x.h;
    }
    if (total == 0) return;
    const uint32_t slot = f.slot;
    if (total > s_osd_cap[slot]) {
        // This slot's fence has signalled: its last frame has read the buffer.
        free_osd_buffer(int(slot));
        if (!vk_create_buffer_mapped(total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &s_osd_buf[slot],
                                     &s_osd_mem[slot], &s_osd_map[slot]))
            return;
        s_osd_cap[slot] = total;
    }
    if (!ensure_osd_image(atlas_w, atlas_h)) return;
    vk_img_to(f.cb, s_osd_img, &s_osd_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy regions[4];
    uint32_t n_regions = 0;
    int row[4];
    VkDeviceSize at = 0;
    int y = 0;
    for (int i = 0; i < 4; ++i) {
        row[i] = y;
        if (!o[i].px) continue;
        const VkDeviceSize n = VkDeviceSize(o[i].w) * VkDeviceSize(o[i].h) * 4;
        std::memcpy(static_cast<uint8_t *>(s_osd_map[slot]) + at, o[i].px, size_t(n));
        VkBufferImageCopy &c = regions[n_regions++];
        c = VkBufferImageCopy{};
        c.bufferOffset = at;
        c.bufferRowLength = uint32_t(o[i].w);
        c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        c.imageOffset = {0, y, 0};
        c.imageExtent = {uint32_t(o[i].w), uint32_t(o[i].h), 1};
        at += n;
        y += o[i].h;
    }
    p_vkCmdCopyBufferToImage(f.cb, s_osd_buf[slot], s_osd_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                             n_regions, regions);
    vk_img_to_transfer_src(f.cb, s_osd_img, &s_osd_layout);
    const int W = int(s_sc_extent.width), H = int(s_sc_extent.height);
    if (o[0].px) blit_overlay(f, row[0], o[0].w, o[0].h, overlay_message_rect(W, H, o[0].w, o[0].h));
    if (o[1].px) blit_overlay(f, row[1], o[1].w, o[1].h, overlay_volume_rect(W, H, o[1].w, o[1].h));
    if (o[2].px) {
        const float slide = s_services->rewind_slide ? s_services->rewind_slide() : 1.0f;
        blit_overlay(f, row[2], o[2].w, o[2].h, overlay_rewind_rect(W, H, o[2].w, o[2].h, slide));
    }
    if (o[3].px) blit_overlay(f, row[3], o[3].w, o[3].h, overlay_menu_rect(W, H));
}

void finish_present(const Frame &f) {
    draw_overlays(f);
    if (s_services && s_services->osd_present_done) s_services->osd_present_done();
    image_barrier(f.cb, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                  VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                  VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    p_vkEndCommandBuffer(f.cb);
    const VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo si{};
    si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &s_sem_acquire[f.slot];
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cb;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &s_sem_render[f.slot];
    p_vkQueueSubmit(s_queue, 1, &si, s_fence[f.slot]);
    if (s_services && s_services->telemetry_compose)
        s_services->telemetry_compose(3, s_img_scale, 0, 0, int32_t(s_sc_extent.width),
                                      int32_t(s_sc_extent.height), 0, 0);
    VkPresentInfoKHR pi{};
    pi.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &s_sem_render[f.slot];
    pi.swapchainCount = 1;
    pi.pSwapchains = &s_swapchain;
    pi.pImageIndices = &f.index;
    const uint64_t t0 = now_us();
    const VkResult r = p_vkQueuePresentKHR(s_queue, &pi);
    s_perf_cur.present_us += uint32_t(now_us() - t0);
    if (s_services && s_services->telemetry_present)
        s_services->telemetry_present(r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR ? 1u : 0u);
    // An out-of-date swapchain is made again at the next acquire, which
    // drops that one frame.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) s_sc_stale = 1;
    ++s_frame_idx;
}

// All VRAM work recorded so far is finished before a frame is recorded.
// A frame that shows VRAM first takes in the CPU-side writes still queued
// (an image the game only uploaded, with nothing drawn since).
void finish_vram_work(bool uploads) {
    if (uploads) vk_flush_cpu_upload();
    vk_flush_batches();
    vk_gpu_sync_internal();
}

VkPresentRect frame_rect(int force_4_3) {
    return vk_present_aspect_rect(int(s_sc_extent.width), int(s_sc_extent.height),
                                  force_4_3 ? 4 : s_aspect_num, force_4_3 ? 3 : s_aspect_den);
}

void free_cpu_cache() {
    if (s_cpres_buf) vk_staging_destroy(s_cpres_buf, s_cpres_mem);
    if (s_cpres_img) p_vkDestroyImage(s_dev, s_cpres_img, nullptr);
    if (s_cpres_imem) p_vkFreeMemory(s_dev, s_cpres_imem, nullptr);
    s_cpres_buf = VK_NULL_HANDLE;
    s_cpres_mem = VK_NULL_HANDLE;
    s_cpres_map = nullptr;
    s_cpres_img = VK_NULL_HANDLE;
    s_cpres_imem = VK_NULL_HANDLE;
    s_cpres_w = s_cpres_h = 0;
    s_cpres_layout = VK_IMAGE_LAYOUT_UNDEFINED;
}

bool ensure_cpu_cache(int w, int h) {
    if (s_cpres_img && s_cpres_w == w && s_cpres_h == h) return true;
    p_vkQueueWaitIdle(s_queue);
    free_cpu_cache();
    const VkDeviceSize bytes = VkDeviceSize(w) * VkDeviceSize(h) * 4;
    if (!vk_create_buffer_mapped(bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &s_cpres_buf, &s_cpres_mem,
                                 &s_cpres_map) ||
        !vk_make_image(VK_FORMAT_B8G8R8A8_UNORM, uint32_t(w), uint32_t(h),
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &s_cpres_img, &s_cpres_imem, nullptr)) {
        free_cpu_cache();
        return false;
    }
    s_cpres_w = w;
    s_cpres_h = h;
    return true;
}

}  // namespace

VkPresentRect vk_present_aspect_rect(int W, int H, int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    const int64_t hh = int64_t(W) * den / num;
    if (H < hh) {
        const int ww = int(int64_t(num) * H / den);
        return VkPresentRect{(W - ww) / 2, 0, ww, H};
    }
    return VkPresentRect{0, int((H - hh) / 2), W, int(hh)};
}

VkPresentRect vk_present_cpu_rect(VkPresentRect r, int h) {
    if (h <= 0 || h >= 240) return r;
    const int lines = std::max(1, int(int64_t(h) * r.h / 240));
    return VkPresentRect{r.x, r.y + (r.h - lines) / 2, r.w, lines};
}

uint64_t vk_present_dropped(void) { return s_dropped; }
uint64_t vk_present_recreated(void) { return s_recreated; }

void vk_present_shutdown(void) {
    if (s_dev) {
        pp_destroy_all();
        free_cpu_cache();
        for (int slot = 0; slot < 2; ++slot) free_osd_buffer(slot);
        free_osd_image();
    }
    s_sc_stale = 0;
    s_sc_win_w = s_sc_win_h = 0;
}

extern "C" {

void vk_present_set_services(const VkPresentServices *services) { s_services = services; }

const VkPresentServices *vk_present_services(void) { return s_services; }

void vk_renderer_set_present_mode(int mode) { s_present_mode_req = mode; }

void vk_renderer_set_display_aspect(int num, int den) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    s_aspect_num = num;
    s_aspect_den = den;
}

int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_4_3) {
    if (!s_ctx_ok) return 0;
    finish_vram_work(true);
    Frame f{};
    if (!acquire_present(&f)) return 1;
    const VkPresentRect r = frame_rect(force_4_3);
    vk_img_to_shader_read(f.cb, s_vram_img, &s_vram_layout);
    const int drawn = pp_draw(f.cb, f.index, f.slot, s_vram_view, linear, r, float(x) / 1024.0f,
                              float(y) / 512.0f, float(x + w) / 1024.0f, float(y + h) / 512.0f);
    vk_img_to_transfer_src(f.cb, s_vram_img, &s_vram_layout);
    if (!drawn) {
        const int s = s_img_scale;
        sc_clear_black(f);
        blit_into(f, s_vram_img, std::clamp(x * s, 0, 1024 * s), std::clamp(y * s, 0, 512 * s),
                  std::clamp((x + w) * s, 0, 1024 * s), std::clamp((y + h) * s, 0, 512 * s), r, linear);
    }
    finish_present(f);
    vk_perf_close();
    return 1;
}

int vk_renderer_present_wide(int base, int y, int h, int linear) {
    if (!s_ctx_ok || !s_ready || s_wide_w <= 0 || wide_find(base) < 0) return 0;
    finish_vram_work(true);
    Frame f{};
    if (!acquire_present(&f)) return 1;
    const int slot = wide_find(base);
    const int native = s_wide_w - 2 * s_wide_offset > 0 ? s_wide_w - 2 * s_wide_offset : s_wide_w;
    const VkPresentRect r =
        vk_present_aspect_rect(int(s_sc_extent.width), int(s_sc_extent.height), 4 * s_wide_w, 3 * native);
    vk_img_to_shader_read(f.cb, s_wide_img[slot], &s_wide_layout[slot]);
    const int drawn = pp_draw(f.cb, f.index, f.slot, s_wide_view[slot], linear, r, 0.0f, float(y) / 512.0f,
                              1.0f, float(y + h) / 512.0f);
    if (!drawn) {
        const int s = s_img_scale;
        sc_clear_black(f);
        vk_img_to_transfer_src(f.cb, s_wide_img[slot], &s_wide_layout[slot]);
        blit_into(f, s_wide_img[slot], 0, std::max(y * s, 0), s_wide_w * s, std::min((y + h) * s, 512 * s), r,
                  linear);
    }
    vk_img_to_color(f.cb, s_wide_img[slot], &s_wide_layout[slot]);
    finish_present(f);
    vk_perf_close();
    return 1;
}

void vk_renderer_present_cpu(const uint32_t *pixels, int w, int h, int linear, int force_4_3) {
    if (!s_ctx_ok || !pixels || w <= 0 || h <= 0 || !ensure_cpu_cache(w, h)) {
        vk_renderer_present_blank();
        return;
    }
    vk_flush_batches();
    vk_gpu_sync_internal();
    std::memcpy(s_cpres_map, pixels, size_t(w) * size_t(h) * 4);
    Frame f{};
    if (!acquire_present(&f)) return;
    vk_img_to(f.cb, s_cpres_img, &s_cpres_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {uint32_t(w), uint32_t(h), 1};
    p_vkCmdCopyBufferToImage(f.cb, s_cpres_buf, s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                             &region);
    vk_img_to_transfer_src(f.cb, s_cpres_img, &s_cpres_layout);
    sc_clear_black(f);
    blit_into(f, s_cpres_img, 0, 0, w, h, vk_present_cpu_rect(frame_rect(force_4_3), h), linear);
    finish_present(f);
    // The staging buffer is written again by the next frame: wait (bounded)
    // until this one has been read.
    if (p_vkWaitForFences(s_dev, 1, &s_fence[f.slot], VK_TRUE, kWaitNs) != VK_SUCCESS)
        vk_msg("the CPU frame's copy did not finish in time");
    vk_perf_close();
}

void vk_renderer_present_blank(void) {
    if (!s_ctx_ok) return;
    finish_vram_work(false);
    Frame f{};
    if (!acquire_present(&f)) return;
    sc_clear_black(f);
    finish_present(f);
    vk_perf_close();
}

}  // extern "C"
