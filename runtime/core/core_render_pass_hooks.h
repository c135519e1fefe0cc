#pragma once
// Where the machine meets the render-pass transaction built above it
// (presentation): which device registers a pass may read, and the stores a
// pass performs outside the mod arenas. The defaults stand for "no pass
// ever runs": every read is allowed and every store is dropped (reason 0).
// The render-pass transaction replaces them when it attaches
// (render_pass_attach_machine_hooks, at bring-up).

#include <stdint.h>

#include "core/arena_journal.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CoreRenderPassHooks {
    int (*render_pass_mmio_read_allowed)(uint32_t address, int width);
    // Negative when the store was handled, else the index (0-5) of the
    // reason it was dropped.
    int (*render_pass_store_to)(const RenderPassStoreContext *ctx, uint32_t address, uint32_t value,
                                uint32_t width);
} CoreRenderPassHooks;

// Never holds a null entry.
extern CoreRenderPassHooks g_core_render_pass_hooks;

#ifdef __cplusplus
}
#endif
