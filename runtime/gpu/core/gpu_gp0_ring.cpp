// The GP0 command ring.

#include "gpu/core/gpu_gp0_ring.h"

#include <cstdlib>
#include <cstring>

#include "core/core_debug_hooks.h"
#include "devices/dma.h"
#include "gpu/core/gpu.h"
#include "psx_memory.h"

static_assert(sizeof(GpuGp0RingRecord) == 104, "GP0 ring record layout");

int32_t g_gpu_gp0_ring_on;

namespace {

struct Gp0Ring {
    GpuGp0RingRecord *records;  // GPU_GP0_RING_LEN, allocated when first started
    uint32_t *frames;
    uint64_t total;
    int frozen;
};

Gp0Ring s_gp0_ring;

}  // namespace

extern "C" {

void gpu_gp0_ring_set_enabled(int on) {
    Gp0Ring &r = s_gp0_ring;
    if (on && !r.records) {
        r.records = static_cast<GpuGp0RingRecord *>(std::calloc(GPU_GP0_RING_LEN, sizeof(GpuGp0RingRecord)));
        r.frames = static_cast<uint32_t *>(std::calloc(GPU_GP0_RING_LEN, sizeof(uint32_t)));
        if (!r.records || !r.frames) {
            std::free(r.records);
            std::free(r.frames);
            r.records = nullptr;
            r.frames = nullptr;
            on = 0;
        }
    }
    if (on) {
        r.total = 0;
        r.frozen = 0;
    }
    g_gpu_gp0_ring_on = on ? 1 : 0;
}

void gpu_gp0_ring_record(uint8_t op) {
    Gp0Ring &r = s_gp0_ring;
    if (r.frozen || !r.records) return;
    const GpuState &g = g_gpu;
    const uint32_t slot = uint32_t(r.total % GPU_GP0_RING_LEN);
    GpuGp0RingRecord &e = r.records[slot];
    std::memset(&e, 0, sizeof e);
    e.seq = uint32_t(r.total);
    e.src = g.gp0_cmd_source_addr;
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ra = debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0;
    e.op = op;
    const uint32_t n = g.gp0_words_collected < 1 ? 1u : uint32_t(g.gp0_words_collected);
    e.n = uint8_t(n);
    // Commands walked out of an ordering table by GPU DMA.
    e.ot = g_dma_exec_depth > 0 && g_dma_cur_ch == 2 ? 1 : 0;
    for (uint32_t i = 0; i < n && i < GPU_GP0_RING_WORDS; ++i) e.w[i] = g.gp0_cmd_buf[i & 15];
    e.w[18] = debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0;
    r.frames[slot] = uint32_t(s_frame_count);
    ++r.total;
}

void gpu_gp0_ring_set_frozen(int on) { s_gp0_ring.frozen = on ? 1 : 0; }

void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest) {
    const Gp0Ring &r = s_gp0_ring;
    uint32_t lo = 0, hi = 0;
    if (r.records && r.total) {
        const uint64_t first = r.total > GPU_GP0_RING_LEN ? r.total - GPU_GP0_RING_LEN : 0;
        lo = r.frames[first % GPU_GP0_RING_LEN];
        hi = r.frames[(r.total - 1) % GPU_GP0_RING_LEN];
    }
    if (oldest) *oldest = lo;
    if (newest) *newest = hi;
}

uint64_t gpu_gp0_ring_total(void) { return s_gp0_ring.total; }

uint32_t gpu_gp0_ring_capacity(void) { return s_gp0_ring.records ? GPU_GP0_RING_LEN : 0; }

// The textured, shaded quad (3Ch..3Fh): a command word and eleven more.
uint32_t gpu_gp0_ring_max_words(void) { return GPU_GP0_RING_WORDS; }

uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, uint32_t *out, uint32_t max_words) {
    const Gp0Ring &r = s_gp0_ring;
    if (!r.records || !out) return 0;
    const uint32_t per = uint32_t(sizeof(GpuGp0RingRecord) / 4);
    const uint64_t first = r.total > GPU_GP0_RING_LEN ? r.total - GPU_GP0_RING_LEN : 0;
    uint32_t copied = 0;
    for (uint64_t s = first; s < r.total && (copied + 1) * per <= max_words; ++s) {
        const uint32_t slot = uint32_t(s % GPU_GP0_RING_LEN);
        if (r.frames[slot] != frame) continue;
        std::memcpy(out + size_t(copied) * per, &r.records[slot], sizeof(GpuGp0RingRecord));
        ++copied;
    }
    return copied;
}

}  // extern "C"
