#pragma once
// The GP0 command being drawn, as the primitive decoders read it: its
// words, its semi-transparency and raw-texture bits, and the texture page
// word the current draw mode gives a rectangle.

#include <stdint.h>

#include "gpu/core/gpu.h"

namespace gp0_command_bits {

inline const uint32_t *cmd() { return g_gpu.gp0_cmd_buf; }
inline int semi_bit() { return int((cmd()[0] >> 25) & 1); }
inline int raw_bit() { return int((cmd()[0] >> 24) & 1); }

inline int rect_page() {
    const GpuState &g = g_gpu;
    return int(g.texpage_x | (g.texpage_y << 4) | (g.semi_transparency << 5) | (g.texpage_colors << 7));
}

}  // namespace gp0_command_bits
