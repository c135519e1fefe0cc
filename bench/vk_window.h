// The hidden window of the Vulkan benchmarks, with lavapipe as the only
// Vulkan device.
#pragma once

#include "../tests/common/lavapipe.h"
#include "bench_window.h"

namespace bench_window {

inline bool prepare_lavapipe() { return test_common::use_lavapipe(false); }

inline SDL_Window *lavapipe_window() { return hidden("vk bench", SDL_WINDOW_VULKAN, prepare_lavapipe); }

}  // namespace bench_window
