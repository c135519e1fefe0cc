#pragma once
// The device operations the core reaches from the I/O window and from the
// guest clock, gathered in two tables. The default tables point at the
// subsystems' own functions; a harness may point the core at its own table
// (recording or scripted devices) and restore the default afterwards.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxIoDevices {
    uint32_t (*sio_read)(uint32_t address);
    void (*sio_write)(uint32_t address, uint32_t value);
    int (*sio_tick)(int cycles);
    void (*sio_card_handoff_on_imask)(uint32_t old_mask, uint32_t new_mask);
    uint32_t (*dma_read)(uint32_t address);
    void (*dma_write)(uint32_t address, uint32_t value);
    void (*dma_write_masked)(uint32_t address, uint32_t value, uint32_t lane_mask);
    uint32_t (*timers_read)(uint32_t address);
    void (*timers_write)(uint32_t address, uint32_t value);
    uint32_t (*cdrom_read)(uint32_t address);
    void (*cdrom_write)(uint32_t address, uint32_t value);
    uint32_t (*gpu_read_gpuread)(void);
    uint32_t (*gpu_read_gpustat)(void);
    void (*gpu_set_gp0_source)(uint32_t address);
    void (*gpu_write_gp0)(uint32_t word);
    void (*gpu_write_gp1)(uint32_t word);
    uint32_t (*mdec_read)(uint32_t address);
    void (*mdec_write)(uint32_t address, uint32_t value);
    uint32_t (*spu_read)(uint32_t address);
    void (*spu_write)(uint32_t address, uint32_t value);
    int (*render_pass_mmio_read_allowed)(uint32_t address, int width);
    void (*irq_refresh_cause_ip2)(void);
} PsxIoDevices;

// Device time, in the order the clock steps the devices.
typedef struct PsxDeviceClock {
    void (*sio_advance)(uint32_t k);
    void (*cdrom_advance)(uint32_t k);
    void (*dma_advance)(uint32_t k);
    void (*timers_advance)(uint32_t k);
    void (*interrupts_advance_cycles)(uint32_t k);
    void (*spu_sample_event_service)(void);
    void (*interrupts_service_scheduled_events)(void);
    uint32_t (*interrupts_cycles_to_vblank)(void);
    uint32_t (*timers_cycles_to_irq)(uint32_t irq_lines);
    uint32_t (*cdrom_cycles_to_irq)(uint32_t irq_lines);
    uint32_t (*dma_cycles_to_internal_event)(void);
    uint32_t (*sio_cycles_to_irq)(uint32_t irq_lines);
    uint32_t (*spu_sample_event_cycles_to_next)(void);
} PsxDeviceClock;

// Register-access syncs of the guest clock besides psx_devices_mmio_sync
// (which steps every device to the current count):
// - a register whose value changes only at device events or by guest
//   stores (the interrupt registers, memory control, GPUSTAT) needs only
//   the pending cycles committed, which services the devices once the
//   deadline is reached: psx_cyc_batch_flush();
// - a root-counter register needs the counters alone brought to the count;
// - after an access that may have moved a device's next event (a store, or
//   a read that pops a FIFO) the deadline is searched again.
void psx_devices_mmio_sync_timers(void);
// - a CD-ROM register that neither reads nor moves anything the controller's
//   clock changes between events (the index and status registers, the
//   response FIFO, the interrupt flag or enable register): while no device
//   event is due up to the current count and every device's step there
//   would only count clocks down, the devices are left where they stand;
//   returns how many cycles they stand behind the count. Otherwise it is
//   psx_devices_mmio_sync and returns 0.
uint32_t psx_devices_mmio_sync_cdrom(void);
void psx_devices_reschedule(void);
// After an access that moves no device's next event: the deadline the sync
// set stands when it came from a known next event; else (the sync's search
// made its one effect on the drive's FIFO) it is searched again.
void psx_devices_reschedule_unless_known(void);
// A device's next event may have moved outside a register access (the
// clock keeps the last search's answer until an event is reached or a
// register access or this call says otherwise).
void psx_devices_forget_next_event(void);
// The cycle of the next event of any device, not bounded by the service
// interval (meaningful once the devices are at the current count).
uint64_t psx_devices_next_event_cycle(void);

extern const PsxIoDevices kPsxIoDevices;
extern const PsxDeviceClock kPsxDeviceClock;
extern const PsxIoDevices *g_psx_io_devices;      // never null
extern const PsxDeviceClock *g_psx_device_clock;  // never null

#ifdef __cplusplus
}
#endif
