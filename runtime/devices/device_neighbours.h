#pragma once
// Services of the surrounding subsystems that the root counters, the DMA
// controller and the serial port call. The core's are declared here; the
// diagnostics and the services above the machine are reached through the
// tables included here.

#include <stdint.h>

#include "core/core_debug_hooks.h"
#include "devices/device_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

// Guest execution core: sets an I_STAT bit and refreshes the CPU's pending
// interrupt; `tag` only labels the device trace.
void psx_irq_raise(uint32_t bit, uint32_t tag);

// GPU core: whether PGXP must be on, after geometry correction switched.
void gpu_pgxp_rederive_enable(void);

// The interrupt line the root counters, DMA and serial port raise through.
// It points at psx_irq_raise; a harness may point it at its own recorder and
// must restore it. Never null.
typedef void (*DeviceIrqRaiseFn)(uint32_t bit, uint32_t tag);
extern DeviceIrqRaiseFn g_device_irq_raise;
static inline void device_irq_raise(uint32_t bit, uint32_t tag) { g_device_irq_raise(bit, tag); }

#ifdef __cplusplus
}
#endif
