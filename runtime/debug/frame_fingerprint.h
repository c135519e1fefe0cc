#pragma once
// The per-frame fingerprint ring of the debug server: one entry per
// recorded frame holding the accumulator's hashes and counts, the frame and
// the guest cycle count at commit; and the one-shot reset that the next
// save-state load carries out. Emulation thread only.

#include <stdint.h>

struct FrameFingerprint {
    uint32_t frame;
    uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
    uint64_t cyc;
};

constexpr uint32_t kFrameFingerprintRing = 32768;
// Starting value of the accumulator's hash fields.
constexpr uint64_t kFrameFingerprintSeed = 0x14650FB0739D0383ull;

// The accumulator's folds, fed while the debug server runs: guest RAM
// stores (wr hashes address and value, wc counts, ws sums the values),
// dispatched function entries (pc and sp hash the target and the stack
// pointer, sc counts), I/O register writes (mmio hashes, mc counts) and
// I/O register reads (qc counts).
void frame_fingerprint_fold_write(uint32_t address, uint32_t value);
void frame_fingerprint_fold_dispatch(uint32_t target, uint32_t sp);
void frame_fingerprint_fold_mmio_write(uint32_t address, uint32_t value);
void frame_fingerprint_fold_mmio_read(void);

// Copies the accumulator into the next entry with the frame and cycle.
void frame_fingerprint_commit(uint32_t frame, uint64_t cycle);
// Arms the reset (accumulator to its starting values, ring emptied) for
// the next save-state load.
void frame_fingerprint_arm_reset(void);
// Called when a save state was loaded: performs an armed reset and disarms.
void frame_fingerprint_note_load(void);
// Entries ever committed since the last reset, and the next slot written.
uint64_t frame_fingerprint_total(void);
uint32_t frame_fingerprint_head(void);
const FrameFingerprint &frame_fingerprint_slot(uint32_t slot);
