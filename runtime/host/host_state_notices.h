// Seams of the host's save-state notices: the millisecond clock the input
// guard is armed from, and the local mouse's reset that a load performs.
#pragma once

#include <cstdint>

// Null restores SDL's millisecond ticks.
void host_state_notices_set_clock(std::uint32_t (*now)());
// Null restores the local mouse reset.
void host_state_notices_set_mouse_reset(void (*reset)());
