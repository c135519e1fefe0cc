#pragma once
// Video timing shared by the root counters, the interrupt scheduler's vblank,
// the GPU and presentation: lines per frame, cycles per line and cycles per
// frame of the current standard (NTSC or PAL).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

extern int32_t g_psx_lines_per_frame;  // 263 NTSC, 314 PAL
extern int32_t g_psx_hblank_cycles;    // guest cycles per scan line: 2146 / 2157
extern int32_t g_psx_vblank_cycles;    // guest cycles per frame: 564480 / 677376

// Switches the standard (non-zero = PAL); returns 1 when it changed, else 0.
int psx_video_timing_set_pal(int pal);
int psx_video_timing_is_pal(void);
uint32_t psx_video_timing_generation(void);

#ifdef __cplusplus
}
#endif
