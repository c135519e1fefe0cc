#pragma once
// The GP0 command ring's interface. This build keeps no ring of GP0
// commands: the debug server's ring queries and captures see an empty one.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Freezes (1) or thaws (0) the ring around a capture; nothing to freeze.
void gpu_gp0_ring_set_frozen(int on);
// The frames the ring covers: 0 and 0 (stores only into the places given).
void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest);

#ifdef __cplusplus
}
#endif
