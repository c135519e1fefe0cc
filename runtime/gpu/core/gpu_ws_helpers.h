#pragma once
// Small checks and conversions the widescreen files share: whether the
// frame is native-wide, a signed halfword of guest memory and a clamp.

#include <stdint.h>

#include "gpu/core/gpu_ws.h"
#include "psx_memory.h"

namespace gpu_ws_helpers {

// Native-wide mode, unless the presentation shows this frame at 4:3.
inline bool native_wide_now() { return ws_mode_now() == 2 && !gpu_ws_present_native_43(); }
// Native-wide widening is active for the current frame.
inline bool nw_active() { return ws_native_wide_active() != 0; }

inline int32_t guest_i16(uint32_t addr) { return int16_t(uint16_t(psx_read_half(addr))); }

inline int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace gpu_ws_helpers
