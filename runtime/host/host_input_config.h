// input.ini: which gamepad buttons and axes press each of the 24 controls of
// an emulated pad, per device or for every device, and the two local
// players that the host's input sampling serves.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/pad_controls.h"
#include "host/host_sdl.h"

inline constexpr int kPadControls = kPsxPadControlCount;

// One source of a control: a gamepad button, or an axis in one direction.
struct GamepadSource {
    std::int32_t kind;   // 1 button, 2 axis positive, 3 axis negative
    std::int32_t index;  // SDL gamepad button or axis number
    friend bool operator==(const GamepadSource&, const GamepadSource&) = default;
};
inline constexpr std::int32_t kSourceButton = kPsxSourceButton;
inline constexpr std::int32_t kSourceAxisPos = kPsxSourceAxisPos;
inline constexpr std::int32_t kSourceAxisNeg = kPsxSourceAxisNeg;

// One control: the pad bit it clears, its key in the file, its sources (any
// one active activates it) and the d-pad bit it also presses on a pad read
// as digital.
struct PsxButtonMap {
    std::uint16_t psx_bits;
    const char* name;
    std::vector<GamepadSource> sources;
    std::uint16_t fold_bits;
};
using ControllerMap = std::array<PsxButtonMap, kPadControls>;

// Control numbers of the stick directions.
enum : int {
    kCtlLsUp = 16,
    kCtlLsDown = 17,
    kCtlLsLeft = 18,
    kCtlLsRight = 19,
    kCtlRsUp = 20,
    kCtlRsDown = 21,
    kCtlRsLeft = 22,
    kCtlRsRight = 23,
};

// One local player. Bring-up sets source, device_key, pad_mode, deadzone
// and the preferred instance; the device scan opens and closes the gamepad.
struct PlayerInput {
    std::int32_t source = 0;  // 0 none, 1 keyboard, 2 gamepad
    char device_key[40] = {};
    std::int32_t pad_mode = 1;  // 1 analog, 2 digital
    std::int32_t deadzone = 3277;
    SDL_GameController* gamepad = nullptr;
    std::uint32_t instance_id = 0xFFFFFFFFu;
    std::uint32_t preferred_instance_id = 0xFFFFFFFFu;
    std::uint8_t rumble_small_sent = 0;
    std::uint8_t rumble_large_sent = 0;
    std::uint8_t rumble_begun = 0;
    std::uint8_t rumble_error_logged = 0;
    std::uint8_t is_wheel = 0;
};

// Which inputs a controller-policy query watches.
struct PadSources {
    bool own_gamepad;
    bool keyboard;
    bool any_gamepad;
};

// Device maps by key (SDL GUID text), found without building a string.
using ControllerMapsByGuid = std::map<std::string, ControllerMap, std::less<>>;

extern ControllerMap controller_map;
extern ControllerMapsByGuid controller_maps_by_guid;
extern std::int32_t controller_deadzone;       // [3277] 0..32767
extern std::int32_t controller_anti_deadzone;  // [0] 0..32767
extern PlayerInput g_players[2];

// (Re)loads input.ini from the executable's folder, then the keyboard
// bindings. A missing file is created with the default contents.
void load_input_config(const char* argv0);
// The same from a given folder (input.ini and keybinds.ini in it).
void load_input_config_in(const std::filesystem::path& dir);

// The sources a value names: comma-separated names, each optionally signed.
std::vector<GamepadSource> parse_source_list(std::string_view text);
// Replaces the sources of the control called `name` (unknown: nothing).
void apply_sources_to_map(const char* name, std::string_view text);

// The default map with its default sources, and no device maps (the first
// step of every load).
void input_config_reset_defaults();

// The default file, byte for byte.
const std::string& input_config_default_text();
