// Mod arena snapshots, the render-pass store path and the arenas' page
// journal.

#include "core/arena_journal.h"

#include <cstdlib>
#include <cstring>

#include "base/fnv1a.h"
#include "core/core_render_pass_hooks.h"
#include "core/io_registers.h"
#include "core/mod_arenas.h"
#include "psx_memory.h"

namespace {

struct JournalEntry {
    uint8_t *page;
    uint32_t index;
    uint8_t bytes[PSX_ARENA_PAGE_BYTES];
};

uint32_t s_rp_mod_bits[PSX_ARENA_PAGES / 32];
JournalEntry *s_rp_mod_log;
uint32_t s_rp_mod_n;
uint32_t s_rp_mod_cap;

constexpr uint32_t kSnapVersion = 1;
constexpr uint32_t kSnapHeader = 16;

void put32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
uint32_t get32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bool arenas_empty() { return mod_memory_used == 0 && mod_gpu_dma_memory_used == 0; }

bool snapshot_fits(const uint8_t *buf, uint32_t size) {
    if (!buf || size < kSnapHeader || arenas_empty()) return false;
    uint64_t want = uint64_t(mod_memory_used) + mod_gpu_dma_memory_used + kSnapHeader;
    if (size != want) return false;
    return get32(buf) == kSnapVersion && get32(buf + 4) == 0x00800000u && get32(buf + 8) == mod_memory_used &&
           get32(buf + 12) == mod_gpu_dma_memory_used;
}

bool grow_log() {
    uint32_t cap = s_rp_mod_cap ? s_rp_mod_cap * 2 : 64;
    void *p = std::realloc(s_rp_mod_log, size_t(cap) * sizeof(JournalEntry));
    if (!p) return false;
    s_rp_mod_log = static_cast<JournalEntry *>(p);
    s_rp_mod_cap = cap;
    return true;
}

void store_bytes(uint8_t *dst, uint32_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) dst[i] = uint8_t(value >> (8 * i));
}

}  // namespace

extern "C" {

uint64_t g_render_pass_mod_pages;
uint64_t g_render_pass_dropped_writes[6];

uint32_t psx_mod_memory_snapshot_bytes(void) {
    if (arenas_empty()) return 0;
    return mod_memory_used + mod_gpu_dma_memory_used + kSnapHeader;
}

uint32_t psx_mod_memory_layout_cookie(void) {
    if (arenas_empty()) return 0;
    return mod_gpu_dma_memory_used ^ (mod_memory_used * 16777619u) ^ 0x4D4F4402u;
}

void psx_mod_memory_snapshot_write(uint8_t *dst) {
    if (!dst || arenas_empty()) return;
    put32(dst, kSnapVersion);
    put32(dst + 4, 0x00800000u);
    put32(dst + 8, mod_memory_used);
    put32(dst + 12, mod_gpu_dma_memory_used);
    std::memcpy(dst + kSnapHeader, mod_memory, mod_memory_used);
    std::memcpy(dst + kSnapHeader + mod_memory_used, mod_gpu_dma_memory, mod_gpu_dma_memory_used);
}

int psx_mod_memory_snapshot_validate(const uint8_t *buf, uint32_t size) {
    return snapshot_fits(buf, size) ? 1 : 0;
}

int psx_mod_memory_snapshot_read(const uint8_t *buf, uint32_t size) {
    if (!snapshot_fits(buf, size)) return 0;
    if (g_psx_render_pass_active) {
        if (mod_memory_used && !rp_mod_journal(mod_memory, 0, 0, mod_memory_used)) return 0;
        if (mod_gpu_dma_memory_used &&
            !rp_mod_journal(mod_gpu_dma_memory, PSX_ARENA_GPU_DMA_FIRST_PAGE, 0, mod_gpu_dma_memory_used))
            return 0;
    }
    std::memcpy(mod_memory, buf + kSnapHeader, mod_memory_used);
    std::memcpy(mod_gpu_dma_memory, buf + kSnapHeader + mod_memory_used, mod_gpu_dma_memory_used);
    return 1;
}

int rp_mod_journal(uint8_t *base, uint32_t first_page, uint32_t offset, uint32_t length) {
    if (length == 0) return 1;
    uint32_t last_byte = offset + length - 1;
    if (last_byte < offset) return 1;  // the range wraps: nothing to journal
    for (uint32_t p = offset >> 12; p <= last_byte >> 12; ++p) {
        uint32_t i = first_page + p;
        if (i >= PSX_ARENA_PAGES) return 0;
        if (s_rp_mod_bits[i >> 5] & (1u << (i & 31))) continue;
        if (s_rp_mod_n == s_rp_mod_cap && !grow_log()) return 0;
        JournalEntry &e = s_rp_mod_log[s_rp_mod_n++];
        e.page = base + size_t(p) * PSX_ARENA_PAGE_BYTES;
        e.index = i;
        std::memcpy(e.bytes, e.page, PSX_ARENA_PAGE_BYTES);
        s_rp_mod_bits[i >> 5] |= 1u << (i & 31);
        ++g_render_pass_mod_pages;
    }
    return 1;
}

void render_pass_mod_arenas_rollback(void) {
    while (s_rp_mod_n > 0) {
        JournalEntry &e = s_rp_mod_log[--s_rp_mod_n];
        std::memcpy(e.page, e.bytes, PSX_ARENA_PAGE_BYTES);
        s_rp_mod_bits[e.index >> 5] &= ~(1u << (e.index & 31));
    }
}

uint32_t render_pass_mod_journal_count(void) { return s_rp_mod_n; }

uint64_t render_pass_mod_arenas_hash(void) {
    uint64_t h = 0x14650FB0739D0383ull;
    h = fnv1a64_update(h, mod_memory, mod_memory_used);
    if (mod_gpu_dma_memory_used <= PSX_MOD_GPU_DMA_BYTES)
        h = fnv1a64_update(h, mod_gpu_dma_memory, mod_gpu_dma_memory_used);
    return h;
}

void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4)
        mmio_write32(address, value);
    else if (width == 2)
        mmio_write16(address, value & 0xFFFFu);
    else
        mmio_write8(address, value & 0xFFu);
}

void render_pass_store(uint32_t address, uint32_t value, uint32_t width) {
    if (address < 0xC0000000u && (address & 0x1F800000u) != 0) {
        uint32_t phys = address & 0x1FFFFFFFu;
        uint32_t off = phys - 0x1F000000u;
        if (off < PSX_MOD_MEMORY_BYTES && uint64_t(off) + width <= mod_memory_used) {
            if (rp_mod_journal(mod_memory, 0, off, width)) store_bytes(mod_memory + off, value, width);
            return;
        }
        off = phys - 0x00800000u;
        uint32_t used = mod_gpu_dma_memory_used;
        if (used <= PSX_MOD_GPU_DMA_BYTES && off < PSX_MOD_GPU_DMA_BYTES && uint64_t(off) + width <= used) {
            if (rp_mod_journal(mod_gpu_dma_memory, PSX_ARENA_GPU_DMA_FIRST_PAGE, off, width))
                store_bytes(mod_gpu_dma_memory + off, value, width);
            return;
        }
    }
    RenderPassStoreContext ctx{memory_get_ram_ptr(),  g_psx_ram_size, memory_get_scratchpad_ptr(), 1024, 0,
                               render_pass_mmio_write};
    if ((memory_get_sr() & 0x10000u) && g_dma_exec_depth == 0 && g_host_store_depth == 0) {
        ctx.isolated_cache = 1;
        isc_store(address, value, width);
    }
    int r = g_core_render_pass_hooks.render_pass_store_to(&ctx, address, value, width);
    if (r >= 0 && r < 6) ++g_render_pass_dropped_writes[r];
}

}  // extern "C"
