// The steps rewind keeps its history in: a depth of 50, 100, 150 or 200
// snapshots and a snapshot every 1, 4, 8, 12 or 15 frames. Any other value
// runs with the nearest step, a tie going to the smaller one.
#pragma once

#include <cstdlib>

namespace TessaryV4 {

inline int rewind_nearest_step(int v, const int* steps, int n) {
    int best = steps[0];
    for (int i = 1; i < n; ++i)
        if (std::abs(steps[i] - v) < std::abs(best - v)) best = steps[i];
    return best;
}

inline int rewind_depth_step(int v) {
    static constexpr int kSteps[] = {50, 100, 150, 200};
    return rewind_nearest_step(v, kSteps, 4);
}

// Values below 1 count as 1.
inline int rewind_interval_step(int v) {
    static constexpr int kSteps[] = {1, 4, 8, 12, 15};
    return rewind_nearest_step(v < 1 ? 1 : v, kSteps, 5);
}

}  // namespace TessaryV4
