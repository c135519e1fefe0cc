// Storage and bump allocation of the two mod arenas.

#include "core/mod_arenas.h"

#include <cstring>

#include "core/arena_journal.h"
#include "psx_memory.h"

namespace {
uint32_t arena_alloc(uint8_t *base, uint32_t capacity, uint32_t &used, uint32_t guest_base, uint32_t len,
                     uint32_t align) {
    if (len == 0) return 0;
    if (align != 0 && (align & (align - 1)) != 0) return 0;
    if (align > 4096) return 0;
    uint64_t a = align ? align : 1;
    uint64_t start = (uint64_t(used) + a - 1) & ~(a - 1);
    if (start > capacity || capacity - start < len) return 0;
    std::memset(base + start, 0, len);
    used = uint32_t(start + len);
    return guest_base + uint32_t(start);
}
}  // namespace

extern "C" {

uint8_t mod_memory[PSX_MOD_MEMORY_BYTES];
uint32_t mod_memory_used;
uint32_t mod_memory_generation;
uint8_t mod_gpu_dma_memory[PSX_MOD_GPU_DMA_BYTES];
uint32_t mod_gpu_dma_memory_used;

uint32_t psx_mod_memory_alloc(uint32_t len, uint32_t align) {
    return arena_alloc(mod_memory, PSX_MOD_MEMORY_BYTES, mod_memory_used, 0x9F000000u, len, align);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t len, uint32_t align) {
    return arena_alloc(mod_gpu_dma_memory, PSX_MOD_GPU_DMA_BYTES, mod_gpu_dma_memory_used, 0x80800000u, len,
                       align);
}

int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t len) {
    if (len == 0) return 0;
    uint32_t off = (address & 0x1FFFFFFFu) - 0x800000u;
    uint32_t used = mod_gpu_dma_memory_used;
    return used <= PSX_MOD_GPU_DMA_BYTES && off <= 0x7FFFFFu && uint64_t(off) + len <= used;
}

int psx_mod_memory_reset_session(void) {
    if (g_psx_render_pass_active) return 0;
    render_pass_mod_arenas_rollback();
    g_render_pass_mod_pages = 0;
    std::memset(mod_memory, 0, sizeof mod_memory);
    std::memset(mod_gpu_dma_memory, 0, sizeof mod_gpu_dma_memory);
    mod_memory_used = 0;
    mod_gpu_dma_memory_used = 0;
    ++mod_memory_generation;
    return 1;
}

int psx_mod_memory_begin_session(int reset) { return reset ? psx_mod_memory_reset_session() : 1; }

}  // extern "C"
