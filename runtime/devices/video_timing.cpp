// The video standard and the three timing words derived from it. Lines times
// cycles per line is not the frame length; each word is used on its own.

#include "devices/video_timing.h"

namespace {
int s_pal = 0;
uint32_t s_generation = 0;
}  // namespace

extern "C" {

int32_t g_psx_lines_per_frame = 263;
int32_t g_psx_hblank_cycles = 2146;
int32_t g_psx_vblank_cycles = 564480;

int psx_video_timing_set_pal(int pal) {
    const int now = pal != 0 ? 1 : 0;
    if (now == s_pal) return 0;
    s_pal = now;
    ++s_generation;
    if (now) {
        g_psx_hblank_cycles = 2157;
        g_psx_vblank_cycles = 677376;
        g_psx_lines_per_frame = 314;
    } else {
        g_psx_hblank_cycles = 2146;
        g_psx_vblank_cycles = 564480;
        g_psx_lines_per_frame = 263;
    }
    return 1;
}

int psx_video_timing_is_pal(void) { return s_pal; }
uint32_t psx_video_timing_generation(void) { return s_generation; }

}  // extern "C"
