#pragma once
// The guest cycle scale (instructions charge 1/N of their cycles while the
// devices keep their rates), gated by a mod switch and by RAM predicates,
// and cycle spans: stretches of guest code whose cycles do not count, either
// frozen (render passes) or uncharged until a limit (mods calling guest code).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxGcsRamGate {
    uint32_t address;  // physical, aligned to width
    uint32_t width;    // 1, 2 or 4
    uint32_t mask;     // cut to the width
    uint32_t value;    // expected (value & mask)
} PsxGcsRamGate;

typedef uint32_t (*PsxGcsRamReader)(uint32_t address, uint32_t width, const PsxGcsRamGate *gate,
                                    uint32_t index);

// The scale's part of a save state or render-pass hash.
typedef struct PsxGcsState {
    uint32_t frac;
    uint32_t mod_gate_open;
    uint32_t ram_gates_open;
} PsxGcsState;

#define PSX_GCS_MAX 64u
#define PSX_GCS_RAM_GATES 8u

void psx_guest_cycle_scale_set(uint32_t n);
void psx_guest_cycle_scale_set_gated(int gated);
void psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_gate_open(int open);
int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader);
void psx_guest_cycle_scale_vblank(void);
uint32_t psx_guest_cycle_scale_config(void);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
void psx_guest_cycle_scale_snapshot(PsxGcsState *out);
void psx_guest_cycle_scale_restore(const PsxGcsState *in);
// Recomputes the live N and its factor (clearing the carry when N changes).
void psx_guest_cycle_scale_apply(void);
// The same without the early return: always sets the factor and clears the
// carry. Used by the restore and the end of a frozen span.
void psx_guest_cycle_scale_recompute(void);
// Number of RAM gates installed and one of them (null past the end).
uint32_t psx_guest_cycle_scale_ram_gate_count(void);
const PsxGcsRamGate *psx_guest_cycle_scale_ram_gate(uint32_t index);

// Cycle state saved by a span and put back at its end.
typedef struct CycleSpanState {
    uint64_t cycle_count;
    uint64_t next_service_cycle;
    uint64_t fast_limit;
    uint32_t batch;
    uint32_t batch_limit;
    int32_t *local_acc;
    int32_t local_acc_value;
    uint32_t in_device_service;
    int32_t body_depth;
    uint32_t gcs_frac;
    int32_t gcs_mod_open;
    int32_t gcs_ram_open;
} CycleSpanState;

typedef void (*PsxFreezeOverrunFn)(void);

int psx_cycle_freeze_begin(CycleSpanState *state, uint64_t limit, PsxFreezeOverrunFn overrun);
void psx_cycle_freeze_end(CycleSpanState *state);
void psx_cycle_freeze_tick(void);
int psx_cycle_uncharged_begin(CycleSpanState *state, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(CycleSpanState *state);
// Whether an uncharged span runs.
int psx_cycle_uncharged_active(void);

// Scale internals shared by the span code.
extern int32_t s_psx_gcs_open;
extern int32_t s_psx_gcs_ram_open;

#ifdef __cplusplus
}
#endif
