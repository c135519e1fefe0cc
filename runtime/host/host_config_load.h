// Start-up configuration loading: the game description, the player's
// settings.toml (a broken one is set aside), environment overrides and the
// writable-state folder, in that order. Command-line values override the
// settings, which override the game description.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "host/host_options.h"

struct HostConfig {
    std::string window_title = "Skyrend: Ironveil Doderoiled";
    std::string language = "en";
    std::string audio_device;  // playback device by name; empty: the default
    std::array<std::string, 2> player_source{"keyboard", "none"};
    std::array<int, 2> pad_mode{1, 1};
    std::array<int, 2> desc_pad_mode{1, 1};
    bool desc_pad_modes_fixed = false;
    std::array<int, 2> deadzone{3277, 3277};
    // The gamepad the launcher chose for each player: its device number
    // (SDL instance id + 1); 0 when the launcher chose none.
    std::array<int, 2> launcher_pad_device{0, 0};
    int global_deadzone = -1;
    int audio_target_ms = 180;
    int selected_disc = 1;
    std::string game_name;
    std::string expected_serial;
    std::vector<std::filesystem::path> discs;
    std::filesystem::path writable_dir;
    // settings.toml [memcard] dir: the folder of the cards without a path of
    // their own; empty: the writable-state folder.
    std::filesystem::path card_dir;
    std::array<std::filesystem::path, 2> memcard_path;
    std::array<bool, 2> memcard_enabled{true, true};
    std::filesystem::path default_disc;
    std::filesystem::path settings_bios_path;
    bool skip_launcher = false;
    // config.ini beside the program sets SkipLauncher in its General section.
    bool skip_launcher_in_config_ini = false;
    bool force_digital_pads = false;
    bool multitap_analog = true;
    bool legacy_pad_config = false;
    bool fast_boot = false;
    bool bios_hle = true;
    bool hle_scheduler = true;
    bool has_game = false;
    TessaryV4::GameConfig game;
};

// The game description path of the run (`--game` resolved beside the
// executable in `exe_dir` or in the folders above it when relative and
// found, else as given; without `--game` the program's own "game.toml"
// (find_own_game_description), or empty).
std::string host_locate_game_description(const LaunchOptions& opts, const std::filesystem::path& exe_dir);

// Reads and applies the game description. On a reader error prints
// "tessary: failed to load --game ..." and returns false.
bool host_load_game_description(const std::string& path, HostConfig& cfg);

// Reads settings.toml from `exe_dir` and applies the settings it holds. A
// file with a syntax error is renamed to "settings.toml.bad" (an older
// broken copy is kept: the next takes "settings.toml.bad.2" and so on) with
// a warning and the run continues on defaults.
void host_load_settings(const std::filesystem::path& exe_dir, const LaunchOptions& opts, HostConfig& cfg);

// Settles the writable-state folder: `--memcard-dir` (relative to the
// executable's folder) is created with its parents; false with
// "tessary: cannot create --memcard-dir ..." when that fails. Without the
// option the folder of the player's files (the executable's folder, or the
// player's own folder that host_settle_player_folder put in its place).
// The cards' folder of the settings is made ready here too; one that cannot
// be (a file of that name) is named in one line and the cards stay in the
// writable-state folder.
bool host_setup_writable_dir(const LaunchOptions& opts, const std::filesystem::path& exe_dir,
                             HostConfig& cfg);

// The whole loading sequence; returns 0 to continue or the exit code.
int host_load_configuration(const LaunchOptions& opts, const std::filesystem::path& exe_dir, HostConfig& cfg);

// The title's direct gamepad shortcut: the kind's shortcut code becomes
// 1000 + (1 << button). An unknown kind or button name, or a button index
// of 26 or more, is reported on stderr and ignored. False when ignored.
bool host_apply_direct_shortcut(const std::string& kind, const std::string& button);

// Parses a "complete" decimal number (trailing spaces allowed).
bool host_parse_complete_double(const char* text, double* out);
