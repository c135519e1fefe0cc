#pragma once
// Shadow comparison of native overlay functions with the interpreter: the
// switch and address that select what is compared, the hooks the core calls
// around guest thread switches and escapes, and the counters and JSON dumps
// of the divergences found.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OverlayCandidate OverlayCandidate;

int cand_selected_for_diff(const OverlayCandidate *candidate);
// Runs the candidate under comparison; the interpreter's result stands.
void run_shadow_diff(CPUState *state, OverlayCandidate *candidate, uint32_t address);
int overlay_loader_set_diff_mode(int on);
int overlay_loader_get_diff_mode(void);
uint32_t overlay_loader_get_diff_addr(void);
// Restricts the comparison to one physical address (0 = every candidate).
void overlay_loader_set_diff_addr(uint32_t address);
int psx_overlay_shadow_diff_active(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_loader_get_shadow_summary(uint64_t *calls, uint64_t *divergences, uint32_t *detail_address);
void overlay_loader_get_shadow_counters(uint64_t *skipped_device, uint32_t *escapes,
                                        uint32_t *escapes_native);
// Exact dispatches that passed the shadow gate but were interpreted.
uint64_t overlay_loader_diffgate_interp(void);
// JSON texts; each returns the length written (cut at the buffer's end).
int overlay_loader_dump_shadow(char *buf, int size);
int overlay_loader_dump_shadow_detail(char *buf, int size);

#ifdef __cplusplus
}
#endif
