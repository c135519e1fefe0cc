#pragma once
// Operations the guest execution core calls in the devices, the GPU and the
// CD-ROM (the rest of the machine, linked with it) and in its own interrupt
// controller and timing model. The services built above the machine
// (native code providers, netplay, render passes, the debug server) are
// reached through the tables included at the end.

#include <stdint.h>

#include "core/bios_image.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Peripheral devices and audio.
void dma_advance(uint32_t k);
uint32_t dma_cycles_to_internal_event(void);
// The one effect a search of the next event used to have, on its own: with
// a CD-ROM transfer to RAM running and the drive's FIFO drained, the next
// buffered sector is loaded into the FIFO. Returns 1 when it was.
int dma_search_prime(void);
int dma_cdrom_transfer_active(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t lane_mask);
extern uint32_t g_dma_cur_ch, g_dma_cur_madr, g_dma_cur_bcr;
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
void sio_advance(uint32_t k);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
uint32_t sio_cycles_to_irq(uint32_t irq_lines);
uint32_t sio_read(uint32_t address);
int sio_tick(int cycles);
int sio_access_delay_armed(void);
void sio_write(uint32_t address, uint32_t value);
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint32_t spu_ctrl_read(void);
void timers_advance(uint32_t k);
uint32_t timers_cycles_to_irq(uint32_t irq_lines);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);

// GPU core.
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
uint32_t gpu_peek_gpustat(void);
int gpu_count_gpustat_reads(uint64_t n);
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);

// CD-ROM controller.
void cdrom_advance(uint32_t k);
uint32_t cdrom_cycles_to_irq(uint32_t irq_lines);
uint32_t cdrom_read(uint32_t address);
int cdrom_peek_port(uint32_t address, uint32_t *out);
void cdrom_write(uint32_t address, uint32_t value);
int cdrom_steps_only_count_down(void);
extern uint32_t g_cdrom_clock_lag;

// GTE and PGXP.
void pgxp_invalidate_word(uint32_t address);

// Interrupt controller and exception delivery (core).
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_service_scheduled_events(void);
void psx_irq_refresh_cause_ip2(void);
int psx_get_in_exception(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

// Guest cycle spans (core): device service while guest time is frozen.
void psx_cycle_freeze_tick(void);

// Load/store shadow (core).
uint32_t ls_read_hook(uint32_t address, uint8_t size, uint32_t value);
void ls_write_hook(uint32_t address, uint8_t size, uint32_t value);
void ls_shadow_record_unreplayable(void);

// Instruction cache model (core).
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);

// Dirty-RAM tracking and kernel blessing (core).
void dirty_ram_reset_for_boot(void);
void psx_kernel_bless_reset_for_boot(void);

// Function trace (core): whether the game proper has started.
int fntrace_is_game_started(void);
void fntrace_restore_game_started(int started);

// Render-pass store path (core, mod arenas).
void render_pass_store(uint32_t address, uint32_t value, uint32_t width);

#ifdef __cplusplus
}
#endif

#include "core/core_debug_hooks.h"
#include "core/core_native_hooks.h"
#include "core/core_render_pass_hooks.h"
#include "core/core_session_hooks.h"
