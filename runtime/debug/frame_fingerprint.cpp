// The per-frame fingerprint ring and its accumulator, which the debug
// server's recorders fold guest stores, dispatches and I/O accesses into.

#include "debug/frame_fingerprint.h"

#include "base/fnv1a.h"

namespace {

struct Accumulator {
    uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
};

constexpr Accumulator kStart = {kFrameFingerprintSeed,
                                kFrameFingerprintSeed,
                                0,
                                0,
                                kFrameFingerprintSeed,
                                0,
                                kFrameFingerprintSeed,
                                0,
                                0};

Accumulator s_fp = kStart;
FrameFingerprint s_fp_ring[kFrameFingerprintRing];
uint64_t s_fp_total = 0;
uint32_t s_fp_head = 0;
int s_fp_reset_on_load = 0;

// FNV-1a over one 32-bit word, low byte first.
inline uint64_t fp_fold_word(uint64_t h, uint32_t w) {
    const uint8_t bytes[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    return fnv1a64_update(h, bytes, sizeof bytes);
}

}  // namespace

void frame_fingerprint_fold_write(uint32_t address, uint32_t value) {
    s_fp.wr = fp_fold_word(fp_fold_word(s_fp.wr, address), value);
    ++s_fp.wc;
    s_fp.ws += value;
}

void frame_fingerprint_fold_dispatch(uint32_t target, uint32_t sp) {
    s_fp.pc = fp_fold_word(s_fp.pc, target);
    s_fp.sp = fp_fold_word(s_fp.sp, sp);
    ++s_fp.sc;
}

void frame_fingerprint_fold_mmio_write(uint32_t address, uint32_t value) {
    s_fp.mmio = fp_fold_word(fp_fold_word(s_fp.mmio, address), value);
    ++s_fp.mc;
}

void frame_fingerprint_fold_mmio_read(void) { ++s_fp.qc; }

void frame_fingerprint_commit(uint32_t frame, uint64_t cycle) {
    FrameFingerprint &e = s_fp_ring[s_fp_head];
    e = FrameFingerprint{frame,   s_fp.wr, s_fp.pc, s_fp.wc, s_fp.ws, s_fp.mmio,
                         s_fp.mc, s_fp.sp, s_fp.sc, s_fp.qc, cycle};
    s_fp_head = (s_fp_head + 1) % kFrameFingerprintRing;
    ++s_fp_total;
}

void frame_fingerprint_arm_reset(void) { s_fp_reset_on_load = 1; }

void frame_fingerprint_note_load(void) {
    if (!s_fp_reset_on_load) return;
    s_fp_reset_on_load = 0;
    s_fp = kStart;
    s_fp_head = 0;
    s_fp_total = 0;
}

uint64_t frame_fingerprint_total(void) { return s_fp_total; }
uint32_t frame_fingerprint_head(void) { return s_fp_head; }
const FrameFingerprint &frame_fingerprint_slot(uint32_t slot) {
    return s_fp_ring[slot % kFrameFingerprintRing];
}
