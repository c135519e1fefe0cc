// The standard in-game settings: a menu built from a bit set of standard
// items (display, graphics, audio, system), range limits, view-mode labels
// and the caller's own items. The menu owns the built item array, choice
// tables and confirmation prompts; reading and applying values stays with
// the caller's callbacks, which dispatch on the item ids.
#pragma once

#include "launcher/dodero_runtime_ui.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DoderoRuntimeUiStandardDesc {
    DoderoRuntimeUiDesc base;  // items and item_count are replaced
    uint64_t features;
    uint32_t view_modes;  // bit 1: fixed 16:9, bit 2: adaptive (native always)
    const char *view_mode_native_label;
    const char *view_mode_fixed_label;
    const char *view_mode_adaptive_label;
    int32_t window_scale_max;      // 0 or less: 8
    int32_t resolution_scale_max;  // 0 or less: 8
    const DoderoRuntimeUiItem *extra_items;
    size_t extra_item_count;
    int32_t state_slots;  // 0 or less: 10
} DoderoRuntimeUiStandardDesc;

DoderoRuntimeUi *dodero_runtime_ui_create_standard(const DoderoRuntimeUiStandardDesc *desc);

#ifdef __cplusplus
}
#endif
