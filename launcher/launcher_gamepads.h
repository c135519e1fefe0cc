// The launcher's gamepad list: up to eight SDL game controllers kept open
// while the launcher runs, listed by name and GUID, with their rest state,
// pressed buttons and gyro.
#pragma once

#include <cstdint>

inline constexpr int kLauncherMaxPads = 8;

struct LauncherGamepadInfo {
    std::uint32_t instance_id;
    char name[64];
    char guid[40];
    int gyro_valid;
    float gyro;
};

// Lists at most min(capacity, 8) attached pads, opening new ones and closing
// those no longer listed; 0 for a null list or a capacity below 1.
int launcher_input_poll(LauncherGamepadInfo* list, int capacity, int want_gyro);
// 1 when the pad is not open, or all its buttons are released and its
// axes within +-7999.
int launcher_input_gamepad_at_rest(std::uint32_t instance_id);
// Bit n for each pressed button n (0..25); SDL2 has buttons 0..20 only.
std::uint32_t launcher_input_gamepad_button_mask(std::uint32_t instance_id);
void launcher_input_shutdown();
// Number of open slots.
int launcher_input_open_count();
