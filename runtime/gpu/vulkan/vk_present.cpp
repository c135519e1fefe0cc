// The Vulkan presenter's frames: acquiring a swapchain image (with bounded
// waits, and a new swapchain when the old one is out of date), the four
// sources (scaled VRAM, a widescreen target, a CPU image, black) scaled
// into the aspect rectangle by the present pass or an image blit, the
// host's overlays copied on top, submission, presentation and the frame's
// timing record.

#include "gpu/vulkan/vk_present.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "gpu/vulkan/vk_context.h"
#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_present_internal.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_sdl.h"
#include "gpu/vulkan/vk_state.h"
#include "gpu/vulkan/vk_wide.h"

namespace {

const VkPresentServices *s_services = nullptr;
int s_aspect_num = 4, s_aspect_den = 3;

VkBuffer s_osd_buf = VK_NULL_HANDLE;
VkDeviceMemory s_osd_mem = VK_NULL_HANDLE;
void *s_osd_map = nullptr;
VkDeviceSize s_osd_cap = 0;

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

// Copies w x h pixels (rows `row` pixels apart in the overlay buffer from
// `offset`) to x, y, clipped to the swapchain image.
void vk_osd_copy_rect(const Frame &f, VkDeviceSize offset, int row, int x, int y, int w, int h) {
    const int W = int(s_sc_extent.width), H = int(s_sc_extent.height);
    int sx = 0, sy = 0;
    if (x < 0) {
        sx = -x;
        w += x;
        x = 0;
    }
    if (y < 0) {
        sy = -y;
        h += y;
        y = 0;
    }
    w = std::min(w, W - x);
    h = std::min(h, H - y);
    if (w <= 0 || h <= 0) return;
    VkBufferImageCopy region{};
    region.bufferOffset = offset + (VkDeviceSize(sy) * VkDeviceSize(row) + VkDeviceSize(sx)) * 4;
    region.bufferRowLength = uint32_t(row);
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {uint32_t(w), uint32_t(h), 1};
    p_vkCmdCopyBufferToImage(f.cb, s_osd_buf, f.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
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

void draw_overlays(const Frame &f) {
    if (!s_services) return;
    if (s_sc_format != VK_FORMAT_B8G8R8A8_UNORM && s_sc_format != VK_FORMAT_B8G8R8A8_SRGB) return;
    const Overlay o[4] = {ask(s_services->osd_image), ask(s_services->osd_volume_image),
                          ask(s_services->rewind_overlay_image), ask(s_services->menu_overlay_image)};
    VkDeviceSize total = 0;
    for (const Overlay &x : o) total += VkDeviceSize(x.w) * VkDeviceSize(x.h) * 4;
    if (total == 0) return;
    if (total > s_osd_cap) {
        p_vkQueueWaitIdle(s_queue);
        if (s_osd_buf) vk_staging_destroy(s_osd_buf, s_osd_mem);
        s_osd_buf = VK_NULL_HANDLE;
        s_osd_mem = VK_NULL_HANDLE;
        s_osd_map = nullptr;
        s_osd_cap = 0;
        if (!vk_create_buffer_mapped(total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, &s_osd_buf, &s_osd_mem,
                                     &s_osd_map))
            return;
        s_osd_cap = total;
    }
    VkDeviceSize off[4];
    VkDeviceSize at = 0;
    for (int i = 0; i < 4; ++i) {
        off[i] = at;
        const VkDeviceSize n = VkDeviceSize(o[i].w) * VkDeviceSize(o[i].h) * 4;
        if (n) std::memcpy(static_cast<uint8_t *>(s_osd_map) + at, o[i].px, size_t(n));
        at += n;
    }
    const int W = int(s_sc_extent.width), H = int(s_sc_extent.height);
    if (o[0].px) vk_osd_copy_rect(f, off[0], o[0].w, 8, 8, o[0].w, o[0].h);
    if (o[1].px) {
        const int x = o[1].w + 8 < W ? W - o[1].w - 8 : 8;
        const int y = o[1].h < H ? (H - o[1].h) / 2 : 8;
        vk_osd_copy_rect(f, off[1], o[1].w, x, y, o[1].w, o[1].h);
    }
    if (o[2].px) {
        const float slide = s_services->rewind_slide ? s_services->rewind_slide() : 1.0f;
        const int x = o[2].w < W ? (W - o[2].w) / 2 : 0;
        const int y = H - int(std::lround(double(o[2].h) * double(slide)));
        vk_osd_copy_rect(f, off[2], o[2].w, x, y, o[2].w, o[2].h);
    }
    if (o[3].px) {
        const int x = o[3].w < W ? (W - o[3].w) / 2 : 0;
        const int y = o[3].h < H ? (H - o[3].h) / 2 : 0;
        vk_osd_copy_rect(f, off[3], o[3].w, x, y, o[3].w, o[3].h);
    }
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

// All VRAM work recorded so far is finished before a frame is recorded
// (pending uploads are flushed with it once the coherence path queues
// them).
void finish_vram_work() {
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
        if (s_osd_buf) vk_staging_destroy(s_osd_buf, s_osd_mem);
    }
    s_osd_buf = VK_NULL_HANDLE;
    s_osd_mem = VK_NULL_HANDLE;
    s_osd_map = nullptr;
    s_osd_cap = 0;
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
    finish_vram_work();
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
    finish_vram_work();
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
    finish_vram_work();
    Frame f{};
    if (!acquire_present(&f)) return;
    sc_clear_black(f);
    finish_present(f);
    vk_perf_close();
}

}  // extern "C"
