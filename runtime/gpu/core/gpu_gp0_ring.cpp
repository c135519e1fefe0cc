// The GP0 command ring as this build has it: always empty.

#include "gpu/core/gpu_gp0_ring.h"

extern "C" {

void gpu_gp0_ring_set_frozen(int) {}

void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest) {
    if (oldest) *oldest = 0;
    if (newest) *newest = 0;
}

uint64_t gpu_gp0_ring_total(void) { return 0; }

uint32_t gpu_gp0_ring_capacity(void) { return 0; }

// The textured, shaded quad (3Ch..3Fh): a command word and eleven more.
uint32_t gpu_gp0_ring_max_words(void) { return 12; }

uint32_t gpu_gp0_ring_dump_frame(uint32_t, uint32_t *, uint32_t) { return 0; }

}  // extern "C"
