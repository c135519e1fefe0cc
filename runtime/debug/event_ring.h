#pragma once
// The execution event ring: the last 65,536 hardware-timing events of the
// console (interrupt delivery and gating, I_STAT changes, DMA and device
// event scheduling), each stamped with the guest cycle count and where the
// guest was running. Recorded on the emulation thread only.

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_RING_CAPACITY 65536u

typedef struct ExecEvent {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;    // last guest store PC
    uint32_t func;  // guest function last entered
    uint32_t ovl;   // overlay load in progress, 0 none
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;  // 1 compiled code, 2 overlay load, 3 interpreter
    uint8_t detail;
} ExecEvent;

// Both return the mode stamped on the event.
uint8_t event_ring_record(uint16_t kind, uint8_t detail);
uint8_t event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux);
void event_ring_clear(void);
uint64_t event_ring_total(void);
// Copies the record of sequence seq; 0 when it is no longer (or not yet) held.
int event_ring_get(uint64_t seq, ExecEvent *out);
// {"total":N,"events":[...]} with the last count events (count <= 0: 256);
// returns the length written (never past size).
int event_ring_dump_json(char *buf, int size, int count);
// Writes the held events as a JSON array to path (null: "event_ring.json");
// returns the number written or 0xFFFFFFFF when the file cannot be opened.
uint32_t event_ring_dump_file(const char *path);
// The same array written to an open file; returns the number written.
uint32_t event_ring_dump_stream(FILE *f);
const char *event_ring_kind_name(uint32_t kind);
const char *event_ring_mode_name(uint32_t mode);

#ifdef __cplusplus
}
#endif
