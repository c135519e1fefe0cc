// The render-pass table with its defaults, in force until the render-pass
// transaction attaches its read guard and store policy at bring-up
// (render_pass_attach_machine_hooks): every register read is allowed and
// every store that reaches the table is dropped.

#include "core/core_render_pass_hooks.h"

namespace {

int read_allowed(uint32_t, int) { return 1; }
int store_dropped(const RenderPassStoreContext *, uint32_t, uint32_t, uint32_t) { return 0; }

}  // namespace

extern "C" {

CoreRenderPassHooks g_core_render_pass_hooks = {
    .render_pass_mmio_read_allowed = read_allowed,
    .render_pass_store_to = store_dropped,
};

}  // extern "C"
