#pragma once
// The two adapters between the emulator and the networking library's
// rollback records: machine snapshots stored in and restored from the
// snapshot ring through the state blob (with capture telemetry and an
// optional section-by-section audit file), and the pad record converted to
// and from the library's input frame. Emulation thread only.

#include <stdint.h>

#include "cpu_state.h"
#include "net/rbe_snap_ring.h"
#include "net/znet_input_history.h"
#include "netplay/netplay_pad.h"

// Captures the machine for the tick into the ring (the CPU record and the
// two integrity words every state blob carries: the BIOS checksum and the
// executable's entry PC). 1 when stored; 0 for a null ring or record or a
// failed capture, which leaves the ring unchanged.
int netplay_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word);
// Restores the tick's snapshot through the checked state loader; the
// loader's result, 0 when the tick is absent or the record is null.
int netplay_snap_ring_load(RbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word);

// After a restore: the SPU's CD-audio input is emptied unless the blob
// restored it or CD audio is streaming in (XA, or a movie about to start),
// whose sectors refill it; the blob's restored mark is cleared either way.
void netplay_spu_cd_after_restore(void);

// With PSX_RB_SNAP_AUDIT naming a folder (read once a run), appends to
// "<folder>/snap-audit-p<seat>.txt" one line for the blob: 'R' while
// re-simulating else 'L', the tick, and per section its id and CRC-32 (and
// its bytes in hex, for small sections other than the I-cache). A blob
// that fails the state blob's section checks, or has five sections or
// fewer, writes nothing.
void netplay_snap_audit_note(uint32_t tick, const uint8_t* blob, uint64_t size);
// Run start: closes the audit file; the next capture reads the switch and
// the local seat again.
void netplay_snap_audit_forget(void);

// Capture telemetry since the process started.
struct NetplaySnapTelemetry {
    uint32_t captures;
    uint64_t bytes_sum;
    double ms_sum;
    uint64_t dirty_rows_sum;
    uint32_t incremental;
};
void netplay_snap_telemetry(NetplaySnapTelemetry* out);

// The pad (normalised first; null gives buttons 0xFFFF and nothing else)
// as the tick's frame: sticks as signed offsets from the centre, the other
// two analog bytes as they are.
void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int predicted, ZNetInputFrame* out);
// A valid frame back as a normalised pad (a pad type above 3 reads 0); a
// null or invalid frame gives the neutral pad.
void netplay_ih_frame_to_pad(const ZNetInputFrame* frame, PsxNetPad* out);
