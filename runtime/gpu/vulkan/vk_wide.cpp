// The Vulkan renderer's widescreen targets: making one per display base on
// first use, selecting the current one, the pass batch flushes begin on it,
// clearing whole rows or only the margins, reading rows back as 32-bit
// pixels, and freeing them all.

#include "gpu/vulkan/vk_wide.h"

#include <algorithm>

#include "gpu/vulkan/vk_perf.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"

// Keeps up to four colour and depth-stencil image pairs, matched to display bases by parallel
// arrays indexed by slot. Selecting or clearing a base finds its slot or builds one, while reading
// back uses only a slot that already exists. Batch flushes then open a pass on the current slot
// and draw again with a horizontal shift worked out from the margin, the view shift and the
// selected base. That state is read when a batch is flushed, not when it is queued, so the setters
// flush before they change it. A change of width frees every slot, and a target must then be
// selected again.
int s_wide_w = 0;
int s_wide_offset = 0;
// An image handle that is not null marks the slot as taken; the other arrays at that index belong
// to the same target.
VkImage s_wide_img[VK_WIDE_SLOTS] = {};
VkDeviceMemory s_wide_mem[VK_WIDE_SLOTS] = {};
VkImageView s_wide_view[VK_WIDE_SLOTS] = {};
VkImageLayout s_wide_layout[VK_WIDE_SLOTS] = {};
// The initialiser lists one -1 per slot, so it has to grow with VK_WIDE_SLOTS; an entry left out
// would start as base 0.
int s_wide_base[VK_WIDE_SLOTS] = {-1, -1, -1, -1};
int s_wide_cur = -1;
int s_wide_cur_base = 0;
int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;

namespace {

// The depth-stencil half of each slot has no layout array. make_slot leaves the image in the
// attachment layout, and wide_pass_begin names that layout as the old one.
VkImage s_wide_ds_img[VK_WIDE_SLOTS] = {};
VkDeviceMemory s_wide_ds_mem[VK_WIDE_SLOTS] = {};
VkImageView s_wide_ds_view[VK_WIDE_SLOTS] = {};
VkFramebuffer s_wide_fb[VK_WIDE_SLOTS] = {};

constexpr VkImageSubresourceRange kColour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
// Both aspects are named because a barrier on a combined depth-stencil image has to cover the two
// together, unless separate layouts are enabled.
constexpr VkImageSubresourceRange kDepthStencil{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1,
                                                0, 1};

// Copes with a slot that was only partly built, since each handle is tested first, and clearing
// them afterwards makes a second call harmless. It does not wait for the GPU, so the caller must
// know that no submitted or recorded work still uses the slot.
void free_slot(int i) {
    if (s_wide_fb[i]) p_vkDestroyFramebuffer(s_dev, s_wide_fb[i], nullptr);
    if (s_wide_view[i]) p_vkDestroyImageView(s_dev, s_wide_view[i], nullptr);
    if (s_wide_img[i]) p_vkDestroyImage(s_dev, s_wide_img[i], nullptr);
    if (s_wide_mem[i]) p_vkFreeMemory(s_dev, s_wide_mem[i], nullptr);
    if (s_wide_ds_view[i]) p_vkDestroyImageView(s_dev, s_wide_ds_view[i], nullptr);
    if (s_wide_ds_img[i]) p_vkDestroyImage(s_dev, s_wide_ds_img[i], nullptr);
    if (s_wide_ds_mem[i]) p_vkFreeMemory(s_dev, s_wide_ds_mem[i], nullptr);
    s_wide_fb[i] = VK_NULL_HANDLE;
    s_wide_view[i] = s_wide_ds_view[i] = VK_NULL_HANDLE;
    s_wide_img[i] = s_wide_ds_img[i] = VK_NULL_HANDLE;
    s_wide_mem[i] = s_wide_ds_mem[i] = VK_NULL_HANDLE;
    s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    s_wide_base[i] = -1;
}

void ds_barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to,
                VkAccessFlags src_access, VkAccessFlags dst_access, VkPipelineStageFlags src_stage,
                VkPipelineStageFlags dst_stage) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = kDepthStencil;
    p_vkCmdPipelineBarrier(cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Colour writes of earlier passes finish before the next pass reads or
// writes the image.
void colour_rw_barrier(VkCommandBuffer cb, VkImage image) {
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b.oldLayout = b.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = kColour;
    p_vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// Fills in one slot and records its first clears. Each failing exit comes before anything is
// recorded, so the caller can pass a half-built slot straight to free_slot. The base is left for
// the caller to set.
bool make_slot(int i) {
    const uint32_t s = uint32_t(s_img_scale);
    // Sizes are in scaled pixels: a width of 426 at scale 2 gives an image of 852 by 1024.
    const uint32_t w = uint32_t(s_wide_w) * s, h = 512u * s;
    if (!vk_make_image(VK_FORMAT_R8G8B8A8_UNORM, w, h,
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                           VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &s_wide_img[i], &s_wide_mem[i], &s_wide_view[i]) ||
        !vk_make_image(s_ds_format, w, h,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s_wide_ds_img[i],
                       &s_wide_ds_mem[i], &s_wide_ds_view[i]))
        return false;
    // The order must match the attachments of s_rpass: colour first, then depth-stencil.
    const VkImageView views[2] = {s_wide_view[i], s_wide_ds_view[i]};
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = s_rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = w;
    fb.height = h;
    fb.layers = 1;
    if (p_vkCreateFramebuffer(s_dev, &fb, nullptr, &s_wide_fb[i]) != VK_SUCCESS) {
        s_wide_fb[i] = VK_NULL_HANDLE;
        return false;
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return false;
    // New image memory holds undefined contents, so both images are cleared before a pass can load
    // or test against them. Starting from the undefined layout is fine because there is nothing to
    // keep.
    s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
    vk_img_to(cb, s_wide_img[i], &s_wide_layout[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue zero{};
    p_vkCmdClearColorImage(cb, s_wide_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &kColour);
    vk_img_to_color(cb, s_wide_img[i], &s_wide_layout[i]);
    ds_barrier(cb, s_wide_ds_img[i], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
               VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearDepthStencilValue clear{0.0f, 0};
    p_vkCmdClearDepthStencilImage(cb, s_wide_ds_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1,
                                  &kDepthStencil);
    ds_barrier(cb, s_wide_ds_img[i], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
               VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
    s_work_pending = 1;
    return true;
}

// The render area spans the whole target; limiting what is touched is left to the scissor or to
// the clear rectangles. The caller has to end the pass.
void begin_target_pass(VkCommandBuffer cb, int slot) {
    const uint32_t s = uint32_t(s_img_scale);
    VkRenderPassBeginInfo rb{};
    rb.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    rb.renderPass = s_rpass;
    rb.framebuffer = s_wide_fb[slot];
    rb.renderArea.extent = {uint32_t(s_wide_w) * s, 512u * s};
    p_vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
}

// Clears columns [x0, x1) (scaled units) of rows [r0, r1) of the slot, in
// one or two rectangles.
void clear_columns(int slot, int r0, int r1, uint16_t colour, const VkRect2D *rects, uint32_t count) {
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) return;
    vk_img_to_color(cb, s_wide_img[slot], &s_wide_layout[slot]);
    colour_rw_barrier(cb, s_wide_img[slot]);
    begin_target_pass(cb, slot);
    VkClearAttachment att[2]{};
    att[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    att[0].colorAttachment = 0;
    // Red sits in the low five bits, then green, then blue, and bit 15 becomes alpha. For example
    // 0x801F gives red 1.0, green 0, blue 0 and alpha 1.0.
    att[0].clearValue.color.float32[0] = float(colour & 31) / 31.0f;
    att[0].clearValue.color.float32[1] = float((colour >> 5) & 31) / 31.0f;
    att[0].clearValue.color.float32[2] = float((colour >> 10) & 31) / 31.0f;
    att[0].clearValue.color.float32[3] = (colour & 0x8000u) ? 1.0f : 0.0f;
    // Stencil receives the same bit 15 as alpha, so the two agree after a clear. Depth is not in
    // the mask and keeps its values.
    att[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    att[1].clearValue.depthStencil.stencil = (colour & 0x8000u) ? 1u : 0u;
    VkClearRect cr[2]{};
    for (uint32_t i = 0; i < count; ++i) {
        cr[i].rect = rects[i];
        cr[i].rect.offset.y = r0;
        cr[i].rect.extent.height = uint32_t(r1 - r0);
        cr[i].layerCount = 1;
    }
    p_vkCmdClearAttachments(cb, 2, att, count, cr);
    p_vkCmdEndRenderPass(cb);
    s_work_pending = 1;
}

// Rows [r0, r1) of VRAM rows y..y+h-1 at the images' scale; false when empty.
bool scaled_rows(int y, int h, int *r0, int *r1) {
    const int s = s_img_scale;
    *r0 = std::max(y * s, 0);
    *r1 = std::min((y + h) * s, 512 * s);
    return *r1 > *r0;
}

// Before clearing: nothing without the renderer or widescreen; the batches
// are ended and the base's target found or made.
int clear_slot(int base) {
    if (!s_ready || s_wide_w <= 0) return -1;
    // Batches queued before the clear must be drawn first, or they would land on top of the
    // cleared area.
    vk_flush_batches();
    const int slot = wide_surf_for(base);
    if (slot >= 0) ++s_perf_cur.wclr;
    return slot;
}

}  // namespace

// The image is tested as well as the base, so a free slot cannot match a caller that passes -1.
int wide_find(int base) {
    for (int i = 0; i < VK_WIDE_SLOTS; ++i)
        if (s_wide_img[i] && s_wide_base[i] == base) return i;
    return -1;
}

int wide_surf_for(int base) {
    if (s_wide_w <= 0 || !s_ready) return -1;
    const int found = wide_find(base);
    if (found >= 0) return found;
    int slot = -1;
    for (int i = 0; i < VK_WIDE_SLOTS && slot < 0; ++i)
        if (!s_wide_img[i]) slot = i;
    // No slot is evicted to make room: a fifth base gets -1 until wide_free_all empties the slots.
    if (slot < 0) return -1;
    if (!make_slot(slot)) {
        free_slot(slot);
        return -1;
    }
    // Set only after success, so a failed slot stays free and a later call can try again.
    s_wide_base[slot] = base;
    return slot;
}

// With base 320, margin 53 and no view shift the result is -267, so VRAM column 320 lands on
// column 53, just right of the left margin. The value is in unscaled pixels.
int vk_wide_shift_x() { return view_shift + s_wide_offset - s_wide_cur_base; }

void wide_pass_begin(VkCommandBuffer cb) {
    const int slot = s_wide_cur;
    // Returns without opening a pass, so a caller that will end one must check for a current
    // target first, as vk_wide_repeat_begin does.
    if (slot < 0 || !s_wide_img[slot]) return;
    ++s_perf_cur.wide;
    const int s = s_img_scale;
    vk_img_to_color(cb, s_wide_img[slot], &s_wide_layout[slot]);
    const VkAccessFlags ds_rw =
        VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // The layout stays the same; the barrier only makes depth and stencil writes of earlier passes
    // visible to the tests and writes of this one.
    ds_barrier(cb, s_wide_ds_img[slot], VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
               ds_rw, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
               VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
    colour_rw_barrier(cb, s_wide_img[slot]);
    begin_target_pass(cb, slot);
    const VkViewport vp{0.0f, 0.0f, float(s_wide_w * s), float(512 * s), 0.0f, 1.0f};
    p_vkCmdSetViewport(cb, 0, 1, &vp);
    // The drawing area limits rows only, and its lower edge is inclusive: 0 to 239 gives 240 rows,
    // or 480 at scale 2. Its horizontal limits are not applied, so drawing can reach the margins;
    // only the view's side bands are cut off. Negative sizes become 0, since the extent is
    // unsigned.
    const int y0 = std::max(s_da_y1, 0);
    const int rows = std::max(std::min(s_da_y2, 511) - y0 + 1, 0);
    const int width = std::max(s_wide_w - view_pad_left - view_pad_right, 0);
    VkRect2D sc{};
    sc.offset = {view_pad_left * s, y0 * s};
    sc.extent = {uint32_t(width * s), uint32_t(rows * s)};
    p_vkCmdSetScissor(cb, 0, 1, &sc);
}

int vk_wide_repeat_begin(VkCommandBuffer cb, float *shift_x, float *half_width) {
    // Makes the same tests as wide_pass_begin, so a result of 1 means a pass really is open.
    if (s_wide_cur < 0 || !s_wide_img[s_wide_cur] || s_wide_w <= 0) return 0;
    wide_pass_begin(cb);
    *shift_x = float(vk_wide_shift_x());
    *half_width = float(s_wide_w) / 2.0f;
    return 1;
}

// Call only after vk_wide_repeat_begin returned 1; ending a pass that was not begun is invalid in
// Vulkan.
void vk_wide_repeat_end(VkCommandBuffer cb) { p_vkCmdEndRenderPass(cb); }

void wide_free_all() {
    bool any = false;
    for (int i = 0; i < VK_WIDE_SLOTS; ++i) any = any || s_wide_img[i] || s_wide_ds_img[i] || s_wide_fb[i];
    if (any) {
        // Presented frames may still read a target: the queue finishes them too.
        vk_gpu_sync_internal();
        p_vkQueueWaitIdle(s_queue);
    }
    // Destroying needs the device, but the loop below resets the bookkeeping even without one.
    if (s_dev)
        for (int i = 0; i < VK_WIDE_SLOTS; ++i) free_slot(i);
    for (int i = 0; i < VK_WIDE_SLOTS; ++i) {
        s_wide_layout[i] = VK_IMAGE_LAYOUT_UNDEFINED;
        s_wide_base[i] = -1;
    }
    s_wide_cur = -1;
}

extern "C" {

void vkb_wide_configure(int width, int offset) {
    if (!s_ready || (width == s_wide_w && offset == s_wide_offset)) return;
    // Queued batches still belong to the old width and offset, so they are drawn before either
    // changes.
    vk_flush_batches();
    if (width <= 0) {
        wide_free_all();
        s_wide_w = s_wide_offset = 0;
        return;
    }
    // Image size depends on the width alone. When just the offset changes, the targets and their
    // contents stay, and only the shift of later batches differs.
    if (width != s_wide_w) wide_free_all();
    s_wide_w = width;
    s_wide_offset = offset;
}

void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    const int on = enabled != 0 ? 1 : 0;
    // Zeroing the values when the view is off makes repeated "off" calls compare equal, whatever
    // else they pass, and so avoids a needless flush.
    if (!on) shift = pad_left = pad_right = 0;
    if (on == view_enabled && shift == view_shift && pad_left == view_pad_left && pad_right == view_pad_right)
        return;
    vk_flush_batches();
    view_enabled = on;
    view_shift = shift;
    view_pad_left = pad_left;
    view_pad_right = pad_right;
}

int vkb_wide_set_target(int base) {
    if (!s_ready) {
        s_wide_cur = -1;
        return 0;
    }
    // The slot is tested before it is used as an index. Selecting the base already current costs
    // no flush, while after a failure each call flushes and tries again.
    if (s_wide_cur < 0 || s_wide_base[s_wide_cur] != base) {
        vk_flush_batches();
        s_wide_cur = wide_surf_for(base);
    }
    s_wide_cur_base = base;
    return s_wide_cur;
}

void vkb_wide_select(int base) { vkb_wide_set_target(base); }

void vkb_wide_disable_target(void) {
    if (s_wide_cur < 0) return;
    vk_flush_batches();
    s_wide_cur = -1;
}

// The target is found or made before the rows are checked, so even an empty range flushes the
// batches and may create the target.
void vkb_wide_clear(int base, int y, int h, uint16_t colour) {
    const int slot = clear_slot(base);
    int r0 = 0, r1 = 0;
    if (slot < 0 || !scaled_rows(y, h, &r0, &r1)) return;
    VkRect2D whole{};
    whole.extent.width = uint32_t(s_wide_w * s_img_scale);
    clear_columns(slot, r0, r1, colour, &whole, 1);
}

void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    // Without margins there is nothing to clear, so this leaves before flushing or making a
    // target.
    if (s_wide_offset <= 0) return;
    const int slot = clear_slot(base);
    int r0 = 0, r1 = 0;
    if (slot < 0 || !scaled_rows(y, h, &r0, &r1)) return;
    // With offset 53, width 426 and scale 2, m is 106 and W is 852: the left margin is columns 0
    // to 105 and the right one 746 to 851. If the two would meet or overlap, nothing is cleared.
    const int m = s_wide_offset * s_img_scale, W = s_wide_w * s_img_scale;
    if (2 * m >= W) return;
    VkRect2D rects[2]{};
    uint32_t n = 0;
    // Bit 0 picks the left margin and bit 1 the right. Rectangles are packed from index 0, so
    // asking for the right one alone still passes a valid first entry.
    if (flags & 1) {
        rects[n].offset.x = 0;
        rects[n++].extent.width = uint32_t(m);
    }
    if (flags & 2) {
        rects[n].offset.x = W - m;
        rects[n++].extent.width = uint32_t(m);
    }
    if (n > 0) clear_columns(slot, r0, r1, colour, rects, n);
}

// Returns the number of pixels written, at the scaled size, or 0 on failure. The caller's buffer
// must hold all the scaled rows, and stride counts bytes, not pixels.
int vkb_render_wide_display(uint32_t *out, int stride, int base, int y, int h) {
    if (!s_ready || s_wide_w <= 0 || !out) return 0;
    // Looks up without creating, because a new target would hold only its cleared contents.
    const int slot = wide_find(base);
    if (slot < 0) return 0;
    // Everything queued before the read is drawn first.
    vk_flush_cpu_upload();
    vk_flush_batches();
    const int s = s_img_scale;
    const int r0 = std::max(y * s, 0);
    const int n = std::min(h * s, 512 * s - r0);
    if (n <= 0) return 0;
    const int W = s_wide_w * s;
    VkBuffer buf = VK_NULL_HANDLE;
    VkDeviceMemory mem = VK_NULL_HANDLE;
    void *map = nullptr;
    if (!vk_make_staging(VkDeviceSize(n) * VkDeviceSize(W) * 4, &buf, &mem, &map)) return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(buf, mem);
        return 0;
    }
    vk_img_to_transfer_src(cb, s_wide_img[slot], &s_wide_layout[slot]);
    // Buffer row length and height stay 0, which means tightly packed rows; the source offsets
    // below rely on that.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, r0, 0};
    region.imageExtent = {uint32_t(W), uint32_t(n), 1};
    p_vkCmdCopyImageToBuffer(cb, s_wide_img[slot], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buf, 1, &region);
    // Returns the image to the colour layout so that later passes can draw into it.
    vk_img_to_color(cb, s_wide_img[slot], &s_wide_layout[slot]);
    s_work_pending = 1;
    // The copy has only been recorded so far. It must finish on the GPU before the mapped memory
    // is read and before the staging buffer is released.
    vk_gpu_sync_internal();
    const auto *src = static_cast<const uint8_t *>(map);
    // Image bytes run red, green, blue, alpha, while the output word has red in bits 16 to 23.
    // Bytes 0x11, 0x22, 0x33 become 0xFF112233; the stored alpha is dropped, so the mask bit does
    // not show up as transparency.
    for (int i = 0; i < n; ++i) {
        auto *row =
            reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + size_t(i) * size_t(stride));
        const uint8_t *p = src + size_t(i) * size_t(W) * 4;
        for (int x = 0; x < W; ++x, p += 4)
            row[x] = 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
    }
    vk_staging_release(buf, mem);
    return n * W;
}

}  // extern "C"
