// The Vulkan renderer's frame-timing ring: closing a frame's record and the
// records as JSON for the debug server.

#include "gpu/vulkan/vk_perf.h"

#include <SDL_timer.h>

#include <cstdio>
#include <cstring>

#include "gpu/vulkan/vk_draw.h"
#include "gpu/vulkan/vk_state.h"

VkPerfRecord s_perf_cur = {};
VkPerfRecord s_perf_ring[VK_PERF_RING] = {};
uint64_t s_perf_head = 0;
uint32_t s_present_idx = 0;

namespace {

// s_counters and s_draw_counts as they were when the last record closed.
VkWorkCounters s_perf_base = {};
VkDrawCounters s_perf_draw_base = {};

// One record as a JSON object (at most 18 keys and 18 numbers, far below
// the buffer); returns its length.
int format_record(const VkPerfRecord &r, char *out, size_t size) {
    const int n = std::snprintf(
        out, size,
        "{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,"
        "\"alloc_kb\":%u,\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,"
        "\"copy\":%u,\"geo\":%u,\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
        r.f, (unsigned long long)r.qpc, r.wait_us, r.acquire_us, r.present_us, r.alloc, r.alloc_kb, r.oneshot,
        r.submit, r.sync, r.pack, r.blit, r.upload, r.copy, r.geo, r.tex, r.wide, r.wclr);
    return n < 0 ? 0 : n;
}

}  // namespace

void vk_perf_close(void) {
    VkPerfRecord r = s_perf_cur;
    r.wait_us += uint32_t(s_counters.wait_us - s_perf_base.wait_us);
    r.alloc += uint32_t(s_counters.alloc - s_perf_base.alloc);
    r.alloc_kb += uint32_t(s_counters.alloc_kb - s_perf_base.alloc_kb);
    r.oneshot += uint32_t(s_counters.oneshot - s_perf_base.oneshot);
    r.submit += uint32_t(s_counters.submit - s_perf_base.submit);
    r.sync += uint32_t(s_counters.sync - s_perf_base.sync);
    s_perf_base = s_counters;
    // The drawing work of the frame: pack passes, blit draws, upload
    // flushes, copies and both batch flushes.
    r.pack += uint32_t(s_draw_counts.pack - s_perf_draw_base.pack);
    r.blit += uint32_t(s_draw_counts.blit - s_perf_draw_base.blit);
    r.upload += uint32_t(s_draw_counts.upload - s_perf_draw_base.upload);
    r.copy += uint32_t(s_draw_counts.copy - s_perf_draw_base.copy);
    r.geo += uint32_t(s_draw_counts.geo - s_perf_draw_base.geo);
    r.tex += uint32_t(s_draw_counts.tex - s_perf_draw_base.tex);
    s_perf_draw_base = s_draw_counts;
    r.f = s_present_idx++;
    r.qpc = SDL_GetPerformanceCounter();
    s_perf_ring[s_perf_head % VK_PERF_RING] = r;
    ++s_perf_head;
    s_perf_cur = VkPerfRecord{};
}

void vk_perf_reset(void) {
    std::memset(s_perf_ring, 0, sizeof s_perf_ring);
    s_perf_head = 0;
    s_perf_cur = VkPerfRecord{};
    s_perf_base = s_counters;
    s_perf_draw_base = s_draw_counts;
    s_present_idx = 0;
}

extern "C" int vk_perf_json(char *buffer, size_t size, int max_entries) {
    if (!buffer || size == 0) return 0;
    buffer[0] = '\0';
    // "[" and "]" and the terminating NUL must always fit.
    if (size < 3) return 0;
    uint64_t n = max_entries > 0 ? uint64_t(max_entries) : 0;
    if (n > s_perf_head) n = s_perf_head;
    if (n > VK_PERF_RING) n = VK_PERF_RING;
    size_t len = 0;
    buffer[len++] = '[';
    char one[512];
    for (uint64_t i = s_perf_head - n; i < s_perf_head; ++i) {
        const int k = format_record(s_perf_ring[i % VK_PERF_RING], one, sizeof one);
        const size_t comma = len > 1 ? 1 : 0;
        // Room for the separator, the record, "]" and the NUL.
        if (len + comma + size_t(k) + 2 > size) break;
        if (comma) buffer[len++] = ',';
        std::memcpy(buffer + len, one, size_t(k));
        len += size_t(k);
    }
    buffer[len++] = ']';
    buffer[len] = '\0';
    return int(len);
}
