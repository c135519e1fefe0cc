// The Vulkan renderer's VRAM coherence: CPU-side writes land in the CPU
// copy and are queued as upload rectangles that are converted and drawn
// into the GPU images; drawing is packed down to the native mirror by a
// compute pass and read back whole before the CPU side reads; copies run
// on both sides; frame-sized transfers of a 24-bit display stay on the CPU.

#include <algorithm>
#include <cstring>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_vram_dirty.h"
#include "gpu/core/sw_renderer.h"
#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_draw_entry.h"
#include "gpu/vulkan/vk_programs.h"
#include "gpu/vulkan/vk_renderer_sync.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"
#include "netplay/netplay_session.h"

VkVramRect s_up_rects[VK_UPLOAD_RECTS];
int s_up_nrects = 0;
VkVramRect s_pack_dirty = {};
int s_gpu_dirty = 0;
int s_depth24_skip_up = 0;
int (*s_vk_netplay_active)(void) = psx_netplay_active;
int (*s_vk_upload_staging)(VkDeviceSize, VkBuffer *, VkDeviceMemory *, void **) = vk_make_staging;

namespace {

// The rectangles taken by the flush in progress.
VkVramRect s_taken[VK_UPLOAD_RECTS];
bool s_staging_reported = false;
// Where frame-like 24-bit transfers went into the CPU copy alone: the GPU
// images lack them until the next flush that has to reconcile both sides.
VkVramRect s_cpu_only = {};

// What the GPU images lack of the CPU copy and must have before the GPU side
// is drawn on, copied from or read back: the frame-like 24-bit transfers
// kept off them, and the rows of an upload still coming in (the GPU core
// writes them into the CPU copy as they arrive; a read-back in the middle
// of the upload would take them back to the GPU's old pixels). A movie that
// nothing draws over is never uploaded this way: it only flushes when the
// GPU side is touched.
void queue_cpu_side_pixels() {
    // Queuing may flush a full queue, which comes back here.
    static bool queuing = false;
    if (queuing) return;
    queuing = true;
    if (s_cpu_only.valid) {
        const VkVramRect r = s_cpu_only;
        s_cpu_only.valid = 0;
        vk_up_add(r.x1, r.y1, r.x2, r.y2);
    }
    const GpuState &g = g_gpu;
    if (g.gp0_state == GP0_CPU_TO_VRAM && g.vram_write_w > 0 && g.vram_write_h > 0)
        vk_up_add_transfer(g.vram_write_x, g.vram_write_y, g.vram_write_w, g.vram_write_h);
    queuing = false;
}

int rect_pixels(const VkVramRect &r) { return (r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1); }

// The next set of the blit ring pointed at an image in shader-read layout.
VkDescriptorSet next_blit_set(VkImageView view) {
    if (s_ds_blit_idx >= VK_BLIT_SETS) vk_gpu_sync_internal();
    VkDescriptorSet set = s_ds_blit_ring[s_ds_blit_idx++];
    const VkDescriptorImageInfo info{s_samp, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet w{};
    w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    w.dstSet = set;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &info;
    p_vkUpdateDescriptorSets(s_dev, 1, &w, 0, nullptr);
    return set;
}

void blit_draw(VkCommandBuffer cb, VkPipeline pipe, int ref, const VkBlitPush &push) {
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    p_vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, uint32_t(ref));
    p_vkCmdPushConstants(cb, s_pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                         sizeof push, &push);
    p_vkCmdDraw(cb, 6, 1, 0, 0);
}

void whole_viewport(VkCommandBuffer cb) {
    const VkViewport vp{0.0f, 0.0f, float(1024 * s_img_scale), float(512 * s_img_scale), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
}

void scissor(VkCommandBuffer cb, int x1, int y1, int x2, int y2) {
    const int s = s_img_scale;
    const VkRect2D sc{{x1 * s, y1 * s}, {uint32_t((x2 - x1 + 1) * s), uint32_t((y2 - y1 + 1) * s)}};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

// The taken rectangles go back into the queue (they fit: at most 64 were
// taken and the queue was empty), so the next flush uploads them.
void requeue(int n) {
    for (int i = 0; i < n; ++i) vk_up_add(s_taken[i].x1, s_taken[i].y1, s_taken[i].x2, s_taken[i].y2);
    ++s_draw_counts.upload_requeued;
    if (!s_staging_reported) {
        s_staging_reported = true;
        vk_msg("no staging memory for a VRAM upload; the upload stays queued");
    }
}

// Frame-like transfers of a 24-bit display stay out of the GPU image.
bool depth24_frame_like(int x, int y, int w, int h) {
    if (w <= 256 && h <= 256) return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int bx = info.display_x & 1023, by = info.display_y & 511;
    const int bw = std::max(8, (info.width * 3 + 1) / 2), bh = std::max(1, info.height);
    const bool overlap = x < bx + bw && bx < x + w && y < by + bh && by < y + h;
    if (!overlap) return false;
    const bool frame_rows = h >= bh - 8 && h <= bh + 16 && int64_t(w) * 4 >= int64_t(bw) * 3;
    const bool frame_area = int64_t(w) * h * 2 >= int64_t(bw) * bh;
    return frame_rows || frame_area;
}

// Follows the display's 24-bit mode; returns whether it is on. The queued
// rectangles are kept across the switch: they hold CPU-side writes (the
// textures and CLUTs a game uploads around its movies) that the GPU images
// still lack, and only frame-like transfers are kept out while the mode is
// on.
bool depth24_bookkeeping() {
    if (gpu_display_is_depth24()) {
        s_depth24_skip_up = 1;
        return true;
    }
    if (s_depth24_skip_up) {
        gpu_depth24_upload_span_reset();
        s_depth24_skip_up = 0;
    }
    return false;
}

// A whole copy's source, read before anything is written.
uint16_t s_vk_copy_block[1024 * 512];

// The copy inside the CPU copy, wrapping at 1024 x 512 as the software
// renderer does: the whole source is read first (as the GPU side reads it
// from its scratch image), then written with the mask bits as on the GPU.
void cpu_copy(int sx, int sy, int dx, int dy, int w, int h) {
    if (!s_vram) return;
    const uint16_t set = s_mask_set ? 0x8000 : 0;
    for (int n = 0; n < h; ++n) {
        const uint16_t *src = s_vram + size_t((sy + n) & 511) * 1024;
        for (int i = 0; i < w; ++i) s_vk_copy_block[size_t(n) * size_t(w) + size_t(i)] = src[(sx + i) & 1023];
    }
    for (int n = 0; n < h; ++n) {
        uint16_t *dst = s_vram + size_t((dy + n) & 511) * 1024;
        for (int i = 0; i < w; ++i) {
            uint16_t &d = dst[(dx + i) & 1023];
            if (s_mask_check && (d & 0x8000)) continue;
            d = uint16_t(s_vk_copy_block[size_t(n) * size_t(w) + size_t(i)] | set);
        }
    }
    gpu_vram_dirty_mark_rect(dx, dy, w, h);
}

// The offsets at which a wrapped copy splits along one axis: 0, where the
// source or the destination passes the edge, and the size.
int vk_copy_cuts(int src, int dst, int size, int edge, int *cuts) {
    int n = 0;
    cuts[n++] = 0;
    for (int c : {edge - src, edge - dst})
        if (c > 0 && c < size) cuts[n++] = c;
    cuts[n++] = size;
    std::sort(cuts, cuts + n);
    return int(std::unique(cuts, cuts + n) - cuts);
}

}  // namespace

void vk_up_add(int x1, int y1, int x2, int y2) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, 1023);
    y2 = std::min(y2, 511);
    if (x2 < x1 || y2 < y1) return;
    for (int i = 0; i < s_up_nrects; ++i) {
        VkVramRect &r = s_up_rects[i];
        if (x1 >= r.x1 && x2 <= r.x2 && y1 >= r.y1 && y2 <= r.y2) return;
        if (x1 <= r.x1 && x2 >= r.x2 && y1 <= r.y1 && y2 >= r.y2) {
            r = VkVramRect{1, x1, y1, x2, y2};
            return;
        }
        if (r.y1 == y1 && r.y2 == y2 && x1 <= r.x2 + 1 && r.x1 <= x2 + 1) {
            r.x1 = std::min(r.x1, x1);
            r.x2 = std::max(r.x2, x2);
            return;
        }
        if (r.x1 == x1 && r.x2 == x2 && y1 <= r.y2 + 1 && r.y1 <= y2 + 1) {
            r.y1 = std::min(r.y1, y1);
            r.y2 = std::max(r.y2, y2);
            return;
        }
    }
    if (s_up_nrects == VK_UPLOAD_RECTS) {
        if (!s_ready) {
            VkVramRect all{1, x1, y1, x2, y2};
            for (int i = 0; i < s_up_nrects; ++i)
                vk_rect_merge(&all, s_up_rects[i].x1, s_up_rects[i].y1, s_up_rects[i].x2, s_up_rects[i].y2);
            s_up_rects[0] = all;
            s_up_nrects = 1;
            return;
        }
        vk_flush_cpu_upload();
        // A flush that could not upload kept its rectangles queued; their
        // bounding rectangle then makes room for the new one.
        if (s_up_nrects == VK_UPLOAD_RECTS) {
            VkVramRect all{1, x1, y1, x2, y2};
            for (int i = 0; i < s_up_nrects; ++i)
                vk_rect_merge(&all, s_up_rects[i].x1, s_up_rects[i].y1, s_up_rects[i].x2, s_up_rects[i].y2);
            s_up_rects[0] = all;
            s_up_nrects = 1;
            return;
        }
    }
    s_up_rects[s_up_nrects++] = VkVramRect{1, x1, y1, x2, y2};
}

void vk_up_add_transfer(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    const int wa = std::min(w, 1024 - x), wb = w - wa;
    const int ha = std::min(h, 512 - y), hb = h - ha;
    vk_up_add(x, y, x + wa - 1, y + ha - 1);
    if (wb > 0) vk_up_add(0, y, wb - 1, y + ha - 1);
    if (hb > 0) vk_up_add(x, 0, x + wa - 1, hb - 1);
    if (wb > 0 && hb > 0) vk_up_add(0, 0, wb - 1, hb - 1);
}

void vk_flush_cpu_upload() {
    if (!s_ready || !s_vram) return;
    queue_cpu_side_pixels();
    if (s_up_nrects == 0) return;
    const int n = s_up_nrects;
    std::copy(s_up_rects, s_up_rects + n, s_taken);
    s_up_nrects = 0;
    vk_flush_batches();
    ++s_draw_counts.upload;

    VkDeviceSize total = 0;
    for (int i = 0; i < n; ++i) total += VkDeviceSize((rect_pixels(s_taken[i]) + 1) & ~1);
    VkBuffer raw_buf = VK_NULL_HANDLE, conv_buf = VK_NULL_HANDLE;
    VkDeviceMemory raw_mem = VK_NULL_HANDLE, conv_mem = VK_NULL_HANDLE;
    void *raw_map = nullptr, *conv_map = nullptr;
    if (!s_vk_upload_staging(total * 2, &raw_buf, &raw_mem, &raw_map)) {
        requeue(n);
        return;
    }
    if (!s_vk_upload_staging(total * 4, &conv_buf, &conv_mem, &conv_map)) {
        vk_staging_release_after_sync(raw_buf, raw_mem);
        requeue(n);
        return;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release_after_sync(raw_buf, raw_mem);
        vk_staging_release_after_sync(conv_buf, conv_mem);
        requeue(n);
        return;
    }

    VkBufferImageCopy raw_regions[VK_UPLOAD_RECTS], conv_regions[VK_UPLOAD_RECTS];
    auto *raw = static_cast<uint16_t *>(raw_map);
    auto *conv = static_cast<uint32_t *>(conv_map);
    VkDeviceSize at = 0;
    for (int i = 0; i < n; ++i) {
        const VkVramRect &r = s_taken[i];
        const int w = r.x2 - r.x1 + 1, h = r.y2 - r.y1 + 1;
        for (int row = 0; row < h; ++row) {
            const uint16_t *src = s_vram + size_t(r.y1 + row) * 1024 + size_t(r.x1);
            uint16_t *rdst = raw + at + size_t(row) * size_t(w);
            uint32_t *cdst = conv + at + size_t(row) * size_t(w);
            std::memcpy(rdst, src, size_t(w) * 2);
            for (int k = 0; k < w; ++k) {
                const uint32_t p = src[k];
                cdst[k] = ((p & 31u) << 3) | (((p >> 5) & 31u) << 11) | (((p >> 10) & 31u) << 19) |
                          ((p & 0x8000u) ? 0xFF000000u : 0u);
            }
        }
        VkBufferImageCopy region{};
        region.bufferRowLength = uint32_t(w);
        region.bufferImageHeight = uint32_t(h);
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageOffset = {r.x1, r.y1, 0};
        region.imageExtent = {uint32_t(w), uint32_t(h), 1};
        raw_regions[i] = region;
        raw_regions[i].bufferOffset = at * 2;
        conv_regions[i] = region;
        conv_regions[i].bufferOffset = at * 4;
        at += VkDeviceSize((w * h + 1) & ~1);
    }

    vk_img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, raw_buf, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(n),
                             raw_regions);
    vk_img_to_shader_read(cb, s_raw_img, &s_raw_layout);
    vk_img_to(cb, s_up_img, &s_up_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    p_vkCmdCopyBufferToImage(cb, conv_buf, s_up_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(n),
                             conv_regions);
    vk_staging_release_after_sync(raw_buf, raw_mem);
    vk_staging_release_after_sync(conv_buf, conv_mem);

    const VkPipeline pipe = vk_get_pipeline(VK_KIND_BLIT, 0, VK_MASK_NONE, 0);
    // Taking a blit set may synchronise, which ends the command buffer.
    const VkDescriptorSet set = next_blit_set(s_up_view);
    cb = vk_work_cb();
    if (!pipe || !cb) {
        // The raw mirror already holds the rectangles; the scaled image is
        // brought in step by uploading them again later.
        requeue(n);
        return;
    }
    vk_img_to_shader_read(cb, s_up_img, &s_up_layout);
    vk_img_to_color(cb, s_vram_img, &s_vram_layout);
    vk_begin_geo_pass(cb);
    whole_viewport(cb);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &set, 0, nullptr);
    for (int i = 0; i < n; ++i) {
        const VkVramRect &r = s_taken[i];
        scissor(cb, r.x1, r.y1, r.x2, r.y2);
        VkBlitPush push{};
        push.bias = vk_draw_bias();
        push.mask_set = 0;
        push.src_divisor = s_img_scale;
        push.dst_rect[0] = r.x1;
        push.dst_rect[1] = r.y1;
        push.dst_rect[2] = r.x2 + 1;
        push.dst_rect[3] = r.y2 + 1;
        push.pass = 1;
        blit_draw(cb, pipe, 0, push);
        push.pass = 2;
        blit_draw(cb, pipe, 1, push);
        ++s_draw_counts.blit;
    }
    p_vkCmdEndRenderPass(cb);
    vk_img_to_transfer_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

void vk_pack_flush() {
    if (!s_pack_dirty.valid || !s_ready) return;
    const VkVramRect r = s_pack_dirty;
    s_pack_dirty.valid = 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    ++s_draw_counts.pack;
    vk_img_to_shader_read(cb, s_vram_img, &s_vram_layout);
    vk_img_to(cb, s_raw_img, &s_raw_layout, VK_IMAGE_LAYOUT_GENERAL);
    p_vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pipe_pack);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, s_pl_pack, 0, 1, &s_ds_pack, 0, nullptr);
    const VkPackPush push{s_img_scale, r.x1, r.y1};
    p_vkCmdPushConstants(cb, s_pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
    p_vkCmdDispatch(cb, uint32_t((r.x2 - r.x1 + 8) / 8), uint32_t((r.y2 - r.y1 + 8) / 8), 1);
    vk_img_to_shader_read(cb, s_raw_img, &s_raw_layout);
    vk_img_to_transfer_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
}

void vk_readback() {
    if (!s_ready || !s_gpu_dirty || !s_vram) return;
    // During netplay the CPU copy stays as the CPU-side writes left it; the
    // GPU drawing is still owed to it and is read back once netplay ends.
    if (s_vk_netplay_active && s_vk_netplay_active()) return;
    vk_flush_cpu_upload();
    vk_flush_batches();
    vk_rect_merge(&s_pack_dirty, 0, 0, 1023, 511);
    vk_pack_flush();
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void *map = nullptr;
    if (!vk_make_staging(1024 * 512 * 2, &buf, &mem, &map)) return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(buf, mem);
        return;
    }
    vk_img_to_transfer_src(cb, s_raw_img, &s_raw_layout);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {1024, 512, 1};
    p_vkCmdCopyImageToBuffer(cb, s_raw_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    vk_img_to_shader_read(cb, s_raw_img, &s_raw_layout);
    s_work_pending = 1;
    vk_gpu_sync_internal();
    // Only rows that changed are marked, so state captures that copy
    // changed rows alone take exactly what the GPU drew.
    const auto *src = static_cast<const uint16_t *>(map);
    for (int row = 0; row < 512; ++row) {
        uint16_t *dst = s_vram + size_t(row) * 1024;
        const uint16_t *from = src + size_t(row) * 1024;
        if (std::memcmp(dst, from, 2048) == 0) continue;
        std::memcpy(dst, from, 2048);
        gpu_vram_dirty_mark_rows(row, 1);
    }
    vk_staging_release(buf, mem);
    ++s_draw_counts.readback;
    s_gpu_dirty = 0;
}

void vk_restage_vram() {
    if (!s_ready || !s_vram) return;
    s_up_nrects = 0;
    s_cpu_only.valid = 0;
    s_depth24_skip_up = 0;
    vk_up_add(0, 0, 1023, 511);
    vk_flush_cpu_upload();
    if (gpu_display_is_depth24()) s_depth24_skip_up = 1;
}

extern "C" {

void vkb_vram_write(int x, int y, uint16_t value) {
    sw_vram_write(x, y, value);
    if (!s_ctx_ok) return;
    depth24_bookkeeping();
    vk_up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void vkb_fill_rect(int x, int y, int w, int h, uint16_t value) {
    sw_fill_rect(x, y, w, h, value);
    // The software renderer wrote the fill with wrap-around, so the parts
    // past the right and bottom edges are queued too.
    if (s_ctx_ok) vk_up_add_transfer(x & 1023, y & 511, w, h);
}

void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t *pixels) {
    sw_vram_transfer_in(x, y, w, h, pixels);
    if (!s_ctx_ok) return;
    if (depth24_bookkeeping() && depth24_frame_like(x & 1023, y & 511, w, h) && !(w >= 1024 && h >= 512)) {
        // Kept off the GPU images for now (a movie frame the CPU shows),
        // but never lost to a read-back.
        const int x1 = x & 1023, y1 = y & 511;
        const bool wraps = x1 + w > 1024 || y1 + h > 512;
        if (wraps)
            vk_rect_merge(&s_cpu_only, 0, 0, 1023, 511);
        else
            vk_rect_merge(&s_cpu_only, x1, y1, x1 + w - 1, y1 + h - 1);
        return;
    }
    vk_up_add_transfer(x, y, w, h);
}

void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    src_x &= 1023;
    src_y &= 511;
    dst_x &= 1023;
    dst_y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    vk_flush_cpu_upload();
    vk_flush_batches();
    cpu_copy(src_x, src_y, dst_x, dst_y, w, h);
    if (!s_ctx_ok || !s_ready) return;
    ++s_draw_counts.copy;
    // The copy wraps at the right and bottom edges: it runs as up to nine
    // pieces in which neither the source nor the destination wraps.
    int cx[4], cy[4];
    const int nx = vk_copy_cuts(src_x, dst_x, w, 1024, cx), ny = vk_copy_cuts(src_y, dst_y, h, 512, cy);
    struct Piece {
        int sx, sy, dx, dy, w, h;
    } pieces[9];
    int np = 0;
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
            pieces[np++] = Piece{(src_x + cx[i]) & 1023, (src_y + cy[j]) & 511, (dst_x + cx[i]) & 1023,
                                 (dst_y + cy[j]) & 511,  cx[i + 1] - cx[i],     cy[j + 1] - cy[j]};
    const int s = s_img_scale;
    const int check = s_mask_check, set = s_mask_set;
    const VkPipeline first =
        vk_get_pipeline(VK_KIND_BLIT, 0, check ? (set ? VK_MASK_CHECK_SET : VK_MASK_CHECK) : VK_MASK_NONE, 0);
    const VkPipeline second = vk_get_pipeline(VK_KIND_BLIT, 0, check ? VK_MASK_CHECK_SET : VK_MASK_NONE, 0);
    VkCommandBuffer cb = first && second ? vk_work_cb() : VK_NULL_HANDLE;
    if (!cb) return;
    // Every piece's source goes to the same place in the scratch image
    // before anything is drawn, so overlapping pieces read the old pixels.
    vk_img_to_transfer_src(cb, s_vram_img, &s_vram_layout);
    vk_img_to(cb, s_scratch_img, &s_scratch_layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy regions[9]{};
    for (int k = 0; k < np; ++k) {
        VkImageCopy &region = regions[k];
        region.srcSubresource = region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.srcOffset = region.dstOffset = {pieces[k].sx * s, pieces[k].sy * s, 0};
        region.extent = {uint32_t(pieces[k].w * s), uint32_t(pieces[k].h * s), 1};
    }
    p_vkCmdCopyImage(cb, s_vram_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s_scratch_img,
                     VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(np), regions);
    ++s_draw_counts.blit;
    const VkDescriptorSet ds = next_blit_set(s_scratch_view);
    cb = vk_work_cb();
    if (!cb) return;
    vk_img_to_shader_read(cb, s_scratch_img, &s_scratch_layout);
    vk_img_to_color(cb, s_vram_img, &s_vram_layout);
    vk_begin_geo_pass(cb);
    whole_viewport(cb);
    p_vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pl_blit, 0, 1, &ds, 0, nullptr);
    for (int k = 0; k < np; ++k) {
        const Piece &p = pieces[k];
        scissor(cb, p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
        VkBlitPush push{};
        push.bias = vk_draw_bias();
        push.mask_set = set;
        push.src_divisor = 1;
        push.src_offset[0] = (p.sx - p.dx) * s;
        push.src_offset[1] = (p.sy - p.dy) * s;
        push.dst_rect[0] = p.dx;
        push.dst_rect[1] = p.dy;
        push.dst_rect[2] = p.dx + p.w;
        push.dst_rect[3] = p.dy + p.h;
        push.pass = 1;
        blit_draw(cb, first, check ? 0 : set, push);
        push.pass = 2;
        blit_draw(cb, second, check ? 0 : 1, push);
        vk_rect_merge(&s_pack_dirty, p.dx, p.dy, p.dx + p.w - 1, p.dy + p.h - 1);
    }
    p_vkCmdEndRenderPass(cb);
    vk_img_to_transfer_src(cb, s_vram_img, &s_vram_layout);
    s_work_pending = 1;
    s_gpu_dirty = 1;
}

uint16_t vkb_vram_read(int x, int y) {
    vk_readback();
    if (!s_vram) return 0;
    return s_vram[size_t(y & 511) * 1024 + size_t(x & 1023)];
}

void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t *out) {
    if (!out || w <= 0 || h <= 0) return;
    vk_readback();
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            out[size_t(j) * size_t(w) + size_t(i)] =
                s_vram ? s_vram[size_t((y + j) & 511) * 1024 + size_t((x + i) & 1023)] : 0;
}

int vkb_render_display(uint32_t *out, int stride, int x, int y, int w, int h) {
    vk_readback();
    return sw_render_display(out, stride, x, y, w, h);
}

int vkb_render_display_hires(uint32_t *out, int stride, int x, int y, int w, int h) {
    vk_readback();
    return sw_render_display_hires(out, stride, x, y, w, h);
}

void vk_renderer_restage_vram_after_savestate(void) {
    if (s_ctx_ok) vk_restage_vram();
}

void vk_renderer_sync_cpu(void) {
    if (s_ctx_ok) vk_readback();
}

}  // extern "C"
