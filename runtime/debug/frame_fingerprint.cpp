// The per-frame fingerprint ring and its accumulator. The write, MMIO and
// dispatch folds have no producers, so the accumulator keeps its starting
// values and each entry differs only in frame and cycle.

#include "debug/frame_fingerprint.h"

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

}  // namespace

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
