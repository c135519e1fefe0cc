// An SDL analog stick turned into the two bytes a DualShock reports, with a
// radial dead zone and an anti-dead zone.
#pragma once

#include <cstdint>

// x and y are SDL axis values (-32768..32767). Inside the dead zone (or
// with a dead zone above 32766) both bytes are 0x80; outside it the
// deflection is rescaled from anti_deadzone at the zone's edge to full
// scale, keeping its direction. Returns the Y byte.
std::uint8_t psx_stick_to_dualshock(std::int32_t x, std::int32_t y, std::int32_t deadzone,
                                    std::int32_t anti_deadzone, std::uint8_t* out_x, std::uint8_t* out_y);
