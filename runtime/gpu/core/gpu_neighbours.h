#pragma once
// Services of other subsystems that the GPU core calls: the core's and the
// devices' are declared here; the diagnostics and the services above the
// machine are reached through the tables included here.

#include <stdint.h>

#include "core/core_debug_hooks.h"
#include "core/core_session_hooks.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu_backend.h"

#ifdef __cplusplus
extern "C" {
#endif

// Guest execution core.
void psx_irq_raise(uint32_t source, uint32_t trace_value);
extern int32_t g_exec_phase;

// Guest execution core: exception nesting and the pcs of interrupt checks.
int psx_get_in_exception(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);

// Peripheral devices: switch video timing; returns 1 when the standard changed.
int psx_video_timing_set_pal(int pal);
// 1 while a memory-card transfer holds presents back.
int sio_hold_present_for_card(void);

#ifdef __cplusplus
}
#endif
