// The GP0 command ring as this build has it: always empty.

#include "gpu/core/gpu_gp0_ring.h"

extern "C" {

void gpu_gp0_ring_set_frozen(int) {}

void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest) {
    if (oldest) *oldest = 0;
    if (newest) *newest = 0;
}

}  // extern "C"
