// The command line and the environment switches read at start-up: the
// option record the argument loop fills, the path-joining rule for paths
// that the shell split at spaces, and game-mode detection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "netplay/netplay_config.h"

// The default BIOS image, relative to the executable's folder.
inline constexpr const char* kDefaultBiosPath = "bios/openbios.bin";

struct LaunchOptions {
    std::string bios_path = kDefaultBiosPath;
    bool bios_given = false;
    std::optional<std::string> game_path;
    std::optional<std::string> disc_path;
    std::optional<std::string> memcard_dir;
    int renderer = -1;   // -1 not given, 0 software, 1 OpenGL, 2 Vulkan
    int debug_port = 0;  // > 0: start the loopback debug server on this port
    std::optional<std::string> window_title;
    std::optional<std::string> netplay_query_path;
    bool force_launcher = false;
    bool launcher_disc_check = false;
    bool no_launcher = false;
    int game_mode = -1;  // -1 automatic, 0 off, 1 on
    // Front-end switches, copied into g_headless, g_headless_opengl and
    // g_hidden_window by the caller.
    bool headless = false;
    bool headless_opengl = false;
    bool hidden_window = false;
};

// The argument loop. Starts at argv[1]; an option that takes a value
// consumes it only when a next argument exists. Unknown options are
// ignored; a positional argument selects the BIOS when none was selected
// yet, later ones are reported on stderr and ignored. `--launcher` sets
// DODERO_LAUNCHER_PREGAME=1 in the process environment. The netplay
// options write over their fields of the start record (which holds its
// defaults and the environment by then) and enable it.
void host_parse_arguments(int argc, char** argv, LaunchOptions& opts, PsxNetplayConfig& net);

// Path value of the option at argv[i] (which must have a next argument):
// joins the following tokens with single spaces while the next token does
// not begin with "--", and takes the longest joined text that names an
// existing file or folder; without one, the single next token. Moves i to
// the last token taken.
std::string take_path_value(int argc, char** argv, int& i);

// Environment switch: set, non-empty and not beginning with '0'.
bool host_env_switch(const char* name);

// Unsigned value of an environment variable with C prefix rules (0x hex,
// leading 0 octal, else decimal); `def` when unset or empty.
std::uint32_t env_uint_or_default(const char* name, std::uint32_t def);

// Applies PSX_HEADLESS (headless, no launcher) and PSX_HIDDEN_WINDOW
// (hidden window only) to the options.
void host_apply_env_switches(LaunchOptions& opts);

struct GameModeInputs {
    const char* psx_game_mode = nullptr;              // PSX_GAME_MODE
    const char* xdg_current_desktop = nullptr;        // XDG_CURRENT_DESKTOP
    const char* gamescope_wayland_display = nullptr;  // GAMESCOPE_WAYLAND_DISPLAY
    const char* steam_gamepad_ui = nullptr;           // SteamGamepadUI
    int command_line = -1;                            // -1 automatic, 0 off, 1 on
};

// 1 for game mode, else 0; *label (when given) names the reason.
int psx_game_mode_detect(const GameModeInputs* in, const char** label);
