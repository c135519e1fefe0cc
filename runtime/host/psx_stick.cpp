// Stick conversion from SDL axis values to DualShock stick bytes.

#include "host/psx_stick.h"

#include <algorithm>
#include <cmath>

// Measures the stick's distance from centre and applies one scale factor to both axes, then moves
// each signed result into an unsigned byte centred on 0x80.
std::uint8_t psx_stick_to_dualshock(std::int32_t x, std::int32_t y, std::int32_t deadzone,
                                    std::int32_t anti_deadzone, std::uint8_t* out_x, std::uint8_t* out_y) {
    std::uint8_t bx = 0x80, by = 0x80;
    if (deadzone <= 32766) {
        const double d = std::max(deadzone, 0);
        const double fx = static_cast<std::int16_t>(x), fy = static_cast<std::int16_t>(y);
        const double m = std::sqrt(fx * fx + fy * fy);
        if (m > 0.0 && d < m) {
            // Diagonals can exceed 32767, so the length is capped. With dead zone 8000, no
            // anti-dead zone and x = 20000, y = 0, t is 12000/24767, sx is 15876 and the byte is
            // 190.
            const double t = std::clamp((std::min(m, 32767.0) - d) / (32767.0 - d), 0.0, 1.0);
            const double a = std::clamp(anti_deadzone, 0, 32767);
            const double s = ((32767.0 - a) * t + a) / m;
            // std::round rounds halves away from zero.
            const long sx = std::clamp<long>(std::lround(fx * s), -32768, 32767);
            const long sy = std::clamp<long>(std::lround(fy * s), -32768, 32767);
            bx = static_cast<std::uint8_t>((sx + 32768) >> 8);
            by = static_cast<std::uint8_t>((sy + 32768) >> 8);
        }
    }
    if (out_x) *out_x = bx;
    if (out_y) *out_y = by;
    return by;
}
