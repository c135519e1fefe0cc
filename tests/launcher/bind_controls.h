// Where the pad's controls sit in the binding tables.
#pragma once

namespace bind_controls {

constexpr int kUp = 0, kCircle = 5, kCross = 6, kSquare = 7, kStart = 14;

}  // namespace bind_controls
