// The software rasteriser's wide side surfaces in their off state: no wide
// surface is ever allocated, so no wide target is current, the wide pass of
// every primitive is skipped and wide scan-out writes nothing. The wide
// surfaces replace this file when they are built.

#include "gpu/core/sw_wide.h"

extern "C" {
void sw_wide_configure(int, int) {}
void sw_wide_set_view(int, int, int, int) {}
void sw_wide_set_target(int) {}
void sw_wide_disable_target(void) {}
void sw_wide_clear(int, int, int, uint16_t) {}
void sw_wide_clear_margins(int, int, int, uint16_t, int) {}
int sw_render_wide_display(uint32_t *, int, int, int, int) { return 0; }
int sw_wide_dump_full(uint32_t *, int, int *, int *, int) { return 0; }
void sw_wide_feedback_rect(int, int, int, int, int, int, int, int, int, int, int, int) {}
}
