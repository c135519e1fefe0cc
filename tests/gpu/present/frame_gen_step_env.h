// What the frame generation tests hand the step: nanoseconds per
// millisecond for present times, and an environment with nothing going on.
#pragma once

#include <cstdint>

#include "gpu/present/frame_gen_step.h"

namespace fg_step_test {

constexpr std::uint64_t kMs = 1000000ull;
inline const FgStepEnv kQuiet = {0, 0, 0, 0, 0, 0};

}  // namespace fg_step_test
