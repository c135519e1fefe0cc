// The Vulkan renderer's one-shot work command buffer, its submission and
// wait, image layout transitions, and the vertex arenas' bookkeeping.

#include <chrono>
#include <cstring>

#include "gpu/vulkan/vk_programs.h"
#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"

namespace {

// Collects one-off GPU work in a single command buffer and brings CPU and GPU together when
// results or resources are needed. Callers record into the buffer from vk_work_cb, with vk_img_to
// placing the layout transitions, and vk_gpu_sync_internal submits it, waits and then recycles
// what the GPU has finished with. A command buffer obtained before a synchronisation must not be
// used after it, but fetched again from vk_work_cb.
struct StageAccess {
    VkPipelineStageFlags stage;
    VkAccessFlags access;
};

StageAccess stage_access(VkImageLayout layout) {
    switch (layout) {
        case VK_IMAGE_LAYOUT_GENERAL:
            return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                    VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT};
        case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
            return {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                    VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT};
        case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
            return {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_ACCESS_SHADER_READ_BIT};
        case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL:
            return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT};
        case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL:
            return {VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT};
        default:  // undefined, present source, the depth-stencil layouts
            // Leaving the undefined layout discards the old contents, so there is no earlier
            // access to wait for.
            return {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0};
    }
}

// Moves the queued, not yet drawn vertices of an arena to its start.
void compact(void *map, uint32_t stride, uint32_t *base, uint32_t count) {
    if (*base == 0) return;
    if (map && count > 0) {
        auto *bytes = static_cast<unsigned char *>(map);
        // Source and target can overlap, which memmove allows: with base 100 and count 300,
        // vertices 100 to 399 move to 0 to 299.
        std::memmove(bytes, bytes + size_t(*base) * stride, size_t(count) * stride);
    }
    *base = 0;
}

}  // namespace

VkCommandBuffer vk_work_cb() {
    ++s_counters.oneshot;
    if (s_work_cb) return s_work_cb;
    if (!s_dev || !s_work_pool) return VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo ai{};
    ai.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    ai.commandPool = s_work_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    if (p_vkAllocateCommandBuffers(s_dev, &ai, &cb) != VK_SUCCESS) return VK_NULL_HANDLE;
    VkCommandBufferBeginInfo bi{};
    bi.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    if (p_vkBeginCommandBuffer(cb, &bi) != VK_SUCCESS) return VK_NULL_HANDLE;
    // Stored only once recording has begun, so later callers that find it set can record straight
    // away.
    s_work_cb = cb;
    return cb;
}

void vk_gpu_sync_internal() {
    ++s_counters.sync;
    if (s_work_cb) {
        p_vkEndCommandBuffer(s_work_cb);
        VkSubmitInfo si{};
        si.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        si.commandBufferCount = 1;
        si.pCommandBuffers = &s_work_cb;
        p_vkQueueSubmit(s_queue, 1, &si, VK_NULL_HANDLE);
        ++s_counters.submit;
        s_work_cb = VK_NULL_HANDLE;
        s_work_pending = 1;
    }
    // Tested apart from the submission: with nothing outstanding the wait is skipped, yet the
    // recycling below still runs.
    if (s_work_pending) {
        const auto t0 = std::chrono::steady_clock::now();
        p_vkQueueWaitIdle(s_queue);
        const auto t1 = std::chrono::steady_clock::now();
        s_counters.wait_us +=
            uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(t1 - t0).count());
        // The pool may be reset only when none of its command buffers is still executing, hence
        // after the wait.
        p_vkResetCommandPool(s_dev, s_work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        s_work_pending = 0;
    }
    // From here on staging buffers, blit sets and arena space are reused, which would corrupt work
    // the GPU was still reading.
    vk_staging_release_pending();
    s_ds_blit_idx = 0;
    compact(s_vmap, sizeof(VkGeoVertex), &s_vbase, s_vcount);
    compact(s_tmap, sizeof(VkTexVertex), &s_tbase, s_tcount);
}

void vk_img_to(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked, VkImageLayout target) {
    // An image already in the target layout gets no barrier, so this call does not order two uses
    // in the same layout.
    if (*tracked == target) return;
    const StageAccess src = stage_access(*tracked);
    const StageAccess dst = stage_access(target);
    VkImageMemoryBarrier b{};
    b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    b.srcAccessMask = src.access;
    b.dstAccessMask = dst.access;
    b.oldLayout = *tracked;
    b.newLayout = target;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    // Covers the first mip level and layer of a colour image; a depth-stencil image would need
    // other aspect flags.
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // After an upload, going from transfer destination to shader read makes shader reads wait for
    // the transfer writes. The tracked layout changes at recording time, so barriers must reach
    // the queue in the order they were recorded.
    p_vkCmdPipelineBarrier(cb, src.stage, dst.stage, 0, 0, nullptr, 0, nullptr, 1, &b);
    *tracked = target;
}

void vk_img_to_color(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked) {
    vk_img_to(cb, image, tracked, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
}
void vk_img_to_shader_read(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked) {
    vk_img_to(cb, image, tracked, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}
void vk_img_to_transfer_src(VkCommandBuffer cb, VkImage image, VkImageLayout *tracked) {
    vk_img_to(cb, image, tracked, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}
