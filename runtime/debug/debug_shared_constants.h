#pragma once
// Constants several debug files share.

#include <stdint.h>

#include <atomic>

namespace debug_shared_constants {

// The order of the counters and ring heads the debug rings publish.
inline constexpr auto kRelaxed = std::memory_order_relaxed;

// The physical form of a guest address (the segment bits cleared).
inline constexpr uint32_t kPhys = 0x1FFFFFFFu;

}  // namespace debug_shared_constants
