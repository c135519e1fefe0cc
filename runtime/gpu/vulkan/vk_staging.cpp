// The Vulkan renderer's staging buffers: a cache of 16 host-visible mapped
// buffers reused by best fit, and the list released after the next
// synchronisation.

#include "gpu/vulkan/vk_resources.h"
#include "gpu/vulkan/vk_state.h"

namespace {

// Lends out mapped transfer buffers and keeps up to 16 of them for reuse. vk_make_staging marks a
// slot as in use and vk_staging_release clears the mark, while a buffer that found no empty slot
// is known only to its borrower and is freed on release. Buffers the GPU may still use go through
// the pending list, which vk_gpu_sync_internal empties after its wait. A null buffer marks an
// empty slot.
struct StagingSlot {
    VkBuffer buffer;
    VkDeviceMemory memory;
    void *mapped;
    VkDeviceSize size;
    int in_use;
};

struct StagingPair {
    VkBuffer buffer;
    VkDeviceMemory memory;
};

StagingSlot s_staging[VK_STAGING_SLOTS];
StagingPair s_pending[VK_STAGING_PENDING];
int s_pending_count = 0;

int slot_of(VkBuffer buffer, VkDeviceMemory memory) {
    for (int i = 0; i < VK_STAGING_SLOTS; ++i)
        if (s_staging[i].buffer && s_staging[i].buffer == buffer && s_staging[i].memory == memory) return i;
    return -1;
}

void free_pair(VkBuffer buffer, VkDeviceMemory memory, bool mapped) {
    if (mapped && memory) p_vkUnmapMemory(s_dev, memory);
    if (buffer) p_vkDestroyBuffer(s_dev, buffer, nullptr);
    if (memory) p_vkFreeMemory(s_dev, memory, nullptr);
}

}  // namespace

int vk_make_staging(VkDeviceSize size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped) {
    int best = -1;
    for (int i = 0; i < VK_STAGING_SLOTS; ++i) {
        const StagingSlot &s = s_staging[i];
        if (!s.buffer || s.in_use || s.size < size) continue;
        // The smallest free buffer that fits wins: with 64 KB and 1 MB free, a 40 KB request takes
        // the 64 KB one. The borrower may thus get more room than it asked for.
        if (best < 0 || s.size < s_staging[best].size) best = i;
    }
    if (best >= 0) {
        StagingSlot &s = s_staging[best];
        s.in_use = 1;
        *buffer = s.buffer;
        *memory = s.memory;
        *mapped = s.mapped;
        return 1;
    }
    VkBuffer b = VK_NULL_HANDLE;
    VkDeviceMemory m = VK_NULL_HANDLE;
    void *p = nullptr;
    if (!vk_create_buffer_mapped(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                 &b, &m, &p))
        return 0;
    ++s_counters.alloc;
    s_counters.alloc_kb += size >> 10;
    // When every slot is occupied the loop stores nothing; slot_of later misses the buffer, so its
    // release frees it.
    for (int i = 0; i < VK_STAGING_SLOTS; ++i) {
        if (s_staging[i].buffer) continue;
        s_staging[i] = StagingSlot{b, m, p, size, 1};
        break;
    }
    *buffer = b;
    *memory = m;
    *mapped = p;
    return 1;
}

void vk_staging_release(VkBuffer buffer, VkDeviceMemory memory) {
    const int i = slot_of(buffer, memory);
    if (i >= 0) {
        // The memory stays mapped and the next vk_make_staging may hand it out at once, so the GPU
        // must be done with it by now.
        s_staging[i].in_use = 0;
        return;
    }
    free_pair(buffer, memory, true);
}

void vk_staging_destroy(VkBuffer buffer, VkDeviceMemory memory) {
    const int i = slot_of(buffer, memory);
    if (i >= 0) {
        free_pair(buffer, memory, s_staging[i].mapped != nullptr);
        s_staging[i] = StagingSlot{};
        return;
    }
    free_pair(buffer, memory, true);
}

void vk_staging_release_after_sync(VkBuffer buffer, VkDeviceMemory memory) {
    // A full list is emptied by a synchronisation first, so nothing is
    // released while the GPU may still read it.
    if (s_pending_count == VK_STAGING_PENDING) vk_gpu_sync_internal();
    s_pending[s_pending_count++] = StagingPair{buffer, memory};
}

void vk_staging_release_pending() {
    for (int i = 0; i < s_pending_count; ++i) vk_staging_release(s_pending[i].buffer, s_pending[i].memory);
    s_pending_count = 0;
}

void vk_staging_destroy_all() {
    // Pending pairs without a slot are recorded nowhere else here, so they are freed first; the
    // loop then destroys slots whether or not they are in use.
    vk_staging_release_pending();
    for (int i = 0; i < VK_STAGING_SLOTS; ++i) {
        if (!s_staging[i].buffer) continue;
        free_pair(s_staging[i].buffer, s_staging[i].memory, s_staging[i].mapped != nullptr);
        s_staging[i] = StagingSlot{};
    }
}
