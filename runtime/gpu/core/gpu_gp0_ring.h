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
// Commands held and commands the ring could hold: 0 and 0.
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
// Words of the longest GP0 command, the most one ring entry would hold.
uint32_t gpu_gp0_ring_max_words(void);
// Copies the commands of one frame into out (at most max_words words);
// returns the number of commands copied: always 0.
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, uint32_t *out, uint32_t max_words);

#ifdef __cplusplus
}
#endif
