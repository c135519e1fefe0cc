// The host's default millisecond clock: SDL's tick count.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host_sdl_clock {

inline std::uint32_t sdl_now() { return SDL_GetTicks(); }

}  // namespace host_sdl_clock
