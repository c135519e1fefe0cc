#pragma once
// The mod arenas' part of save states (a snapshot section and its layout
// cookie) and of render passes: while a pass runs, stores into an arena are
// journalled page by page so the pass can be rolled back, and every other
// store goes to the render-pass transaction.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ARENA_PAGE_BYTES 4096u
#define PSX_ARENA_PAGES 2304u  // 256 mod RAM pages, then 2048 GPU-DMA pages
#define PSX_ARENA_GPU_DMA_FIRST_PAGE 256u

typedef void (*RenderPassMmioWriter)(uint32_t address, uint32_t value, uint32_t width);

// What the render-pass transaction is given with each store it performs.
typedef struct RenderPassStoreContext {
    uint8_t *ram;
    uint32_t ram_size;
    uint8_t *scratchpad;
    uint32_t scratchpad_size;
    uint32_t isolated_cache;  // the store also went to the isolated cache
    RenderPassMmioWriter mmio_write;
} RenderPassStoreContext;

// The render-pass transaction takes each such store through
// g_core_render_pass_hooks (core_render_pass_hooks.h).

extern uint64_t g_render_pass_mod_pages;
extern uint64_t g_render_pass_dropped_writes[6];

uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(uint8_t *dst);
int psx_mod_memory_snapshot_validate(const uint8_t *buf, uint32_t size);
int psx_mod_memory_snapshot_read(const uint8_t *buf, uint32_t size);

void render_pass_store(uint32_t address, uint32_t value, uint32_t width);
int rp_mod_journal(uint8_t *base, uint32_t first_page, uint32_t offset, uint32_t length);
void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);
// Journal entries held now.
uint32_t render_pass_mod_journal_count(void);

#ifdef __cplusplus
}
#endif
