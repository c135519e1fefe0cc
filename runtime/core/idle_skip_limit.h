#pragma once
// The most guest cycles one idle skip commits at once, for the idle-loop
// skip and the poll-loop analysis alike.

#include <stdint.h>

inline constexpr uint64_t kMaxSkipCycles = 1200000;
