#pragma once
// The parity trace: when armed, every guest dispatch and thread yield is
// recorded with the current BIOS thread, a watched thread's resume PC and
// state, and up to six watched guest words with who last wrote each; the
// trace freezes when a trigger address is dispatched. Emulation thread only.

#include <stdint.h>

#include "core/core_debug_hooks.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PARITY_TRACE_CAPACITY 131072u
#define PARITY_TRACE_WATCHES 6

typedef struct ParityEvent {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;
    uint64_t cycle;
    uint32_t current_tcb;
    uint32_t value;
    uint32_t ra;
    uint32_t sp;
    uint32_t tcb_epc;
    uint32_t tcb_state;
    uint32_t arg;
    uint32_t watch_value[PARITY_TRACE_WATCHES];
    uint32_t last_wpc[PARITY_TRACE_WATCHES];
    uint64_t last_wcycle[PARITY_TRACE_WATCHES];
    uint32_t last_wframe[PARITY_TRACE_WATCHES];
    uint32_t last_wtcb[PARITY_TRACE_WATCHES];
} ParityEvent;

// Kinds: 0 dispatch, 1 changethread, 2 rfe, 3 yield, 4 save, 5 restore,
// 6 trigger (replaces the kind of the event that hit the trigger).
void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t *watches, int count);
void parity_trace_arm(int on);
int parity_trace_is_armed(void);
int parity_trace_is_frozen(void);
uint64_t parity_trace_total(void);
uint64_t parity_trace_reads_total(void);
int parity_trace_watch_count(void);
// Clears both rings, the counts, the frozen state and the per-watch data;
// the configuration and the armed state stay.
void parity_trace_reset(void);
void parity_trace_record(uint32_t kind, uint32_t value, uint32_t ra, uint32_t sp, uint32_t arg,
                         ParityTraceReader read32, CPUState *cpu);
void parity_trace_note_write(uint32_t address, uint32_t length, uint32_t store_pc);
void parity_trace_note_read(uint32_t address, uint32_t a, uint32_t b);
// Newest min(total, capacity, count) records, oldest first.
uint32_t parity_trace_get(ParityEvent *out, uint32_t count);
uint32_t parity_trace_reads_get(ParityEvent *out, uint32_t count);
const char *parity_kind_str(uint32_t kind);

// Start-up arming from the environment: PSX_PARITY_TRACE (with
// PSX_PARITY_TCB, PSX_PARITY_TRIGGER and PSX_PARITY_WATCH) arms the parity
// trace, and it or PSX_DEVTRACE arms the device trace.
void parity_trace_arm_from_env(void);
// Parses a comma-separated address list (base 0, empty items skipped, at
// most max values); returns the number read.
int parity_trace_parse_watch_list(const char *text, uint32_t *out, int max);

#ifdef __cplusplus
}
#endif
