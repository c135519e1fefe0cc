// The player's settings.toml: every setting is a presence flag followed by
// its value. The reader flags exactly the settings it took from the file;
// callers that change a setting flag it too, and the writer writes the
// flagged settings: a new file in a fixed layout, an existing one edited in
// place. The caller applies the flagged settings over the game
// description's values.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace TessaryV4 {

inline constexpr int kSettingsPlayers = 5;

// Per-player key names of [controller], player 1 at index 0.
extern const char* const kDevKeys[kSettingsPlayers];
extern const char* const kAnalogKeys[kSettingsPlayers];
extern const char* const kModeKeys[kSettingsPlayers];
extern const char* const kDzKeys[kSettingsPlayers];

struct UserSettings {
    // Set when the file exists but is not valid TOML. Only this flag means
    // the file is broken (and may be set aside); every other field then
    // holds its default.
    bool parse_failed = false;
    // Set when the file exists (or may exist) but could not be read. The
    // file may be perfectly good: it must be neither set aside nor saved
    // over from this record, whose fields all hold their defaults.
    bool read_failed = false;

    // [video]
    bool has_renderer = false;
    std::int32_t renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool has_window_width = false;
    std::uint32_t window_width = 1280;
    bool has_fov_scale = false;
    double fov_scale = 1.0;
    bool has_auto_skip_fmv = false;
    bool auto_skip_fmv = false;
    bool has_turbo_loads = false;  // obsolete: read, never written
    bool turbo_loads = false;
    bool has_fast_boot = false;
    bool fast_boot = false;
    bool has_bios_hle = false;
    bool bios_hle = false;
    bool has_fullscreen = false;
    std::int32_t fullscreen = 0;  // 0 windowed, 1 borderless, 2 exclusive
    bool has_low_latency_input = false;
    bool low_latency_input = true;
    bool has_render_thread = false;
    bool render_thread = false;
    bool has_present_thread = false;
    bool present_thread = false;
    bool has_frame_generation = false;
    bool frame_generation = false;
    bool has_vsync = false;
    std::int32_t vsync = 1;  // -1 adaptive, 0 off, 1 on, 2 variable refresh
    bool has_frame_interpolation = false;
    bool frame_interpolation = false;
    bool has_frame_interpolation_fps = false;
    std::int32_t frame_interpolation_fps = 0;
    // [launcher]
    bool has_skip_launcher = false;
    bool skip_launcher = false;
    // [netplay]
    bool has_player_name = false;
    std::string player_name;
    bool has_lobby_url = false;
    std::string lobby_url;
    // The address-echo service asked for the public address: a host name,
    // with ":port" when it is not 80.
    bool has_address_echo = false;
    std::string address_echo_host = "ifconfig.me";
    std::int32_t address_echo_port = 80;
    // [video]
    bool has_aspect_ratio = false;
    std::int32_t aspect_ratio_w = 4;
    std::int32_t aspect_ratio_h = 3;
    bool has_adaptive_view = false;
    bool adaptive_view = false;
    // A resolution code (config/video_values.h), written as its preset
    // name or line count.
    bool has_internal_resolution = false;
    std::int32_t internal_resolution = 0;
    // [hotkeys]: gamepad hotkey codes, 1000 plus a mask of gamepad buttons
    bool has_rewind_pad = false;
    std::int32_t rewind_pad = 1272;
    bool has_save_state_menu_pad = false;
    std::int32_t save_state_menu_pad = 2040;
    bool has_fast_forward_pad = false;
    std::int32_t fast_forward_pad = 1528;
    bool has_fast_forward_speed = false;
    double fast_forward_speed = 4.0;
    bool has_fast_forward_mode = false;
    bool fast_forward_mode = false;  // false hold, true toggle
    bool has_fast_forward_toggle_pad = false;
    std::int32_t fast_forward_toggle_pad = 0;
    // [bios], [disc], [memcard]: paths as written (relative to the file's folder)
    bool has_bios_path = false;
    std::filesystem::path bios_path;
    bool has_disc_path = false;
    std::filesystem::path disc_path;
    bool has_disc_selected = false;
    std::int32_t disc_selected = 1;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_memcard_card1 = false;
    std::filesystem::path memcard_card1;
    bool has_memcard_card2 = false;
    std::filesystem::path memcard_card2;
    bool has_memcard_enable1 = false;
    bool memcard_enable1 = true;
    bool has_memcard_enable2 = false;
    bool memcard_enable2 = true;
    // [controller]
    std::array<bool, kSettingsPlayers> has_device{};
    std::array<std::string, kSettingsPlayers> device{"keyboard", "none", "none", "none", "none"};
    std::array<bool, kSettingsPlayers> has_pad_mode{};
    std::array<std::int32_t, kSettingsPlayers> pad_mode{1, 1, 1, 1, 1};
    std::array<bool, kSettingsPlayers> has_player_deadzone{};
    std::array<std::uint32_t, kSettingsPlayers> player_deadzone{3277, 3277, 3277, 3277, 3277};
    bool has_deadzone = false;
    std::uint32_t deadzone = 3277;
    bool has_multitap = false;
    bool multitap = true;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_jogcon_force_feedback = false;
    bool jogcon_force_feedback = false;
    // [localization]
    bool has_language = false;
    std::string language = "en";
    // [audio]: the playback device by name (empty: the system default)
    bool has_audio_device = false;
    std::string audio_device;
    // [tamblo_timing]
    bool has_tamblo_mode = false;
    std::string tamblo_mode = "stock";
    bool has_tamblo_extra_early = false;
    std::uint32_t tamblo_extra_early = 0;
    bool has_tamblo_extra_late = false;
    std::uint32_t tamblo_extra_late = 0;
    // [rewind]: the player's rewind (the host snaps depth and interval to
    // their steps)
    bool has_rewind_enabled = false;
    bool rewind_enabled = false;
    bool has_rewind_depth = false;
    std::uint32_t rewind_depth = 50;  // 1..600
    bool has_rewind_interval = false;
    std::uint32_t rewind_interval = 15;  // frames, 1..60

    bool operator==(const UserSettings&) const = default;
};

// Reads the file. Never fails: a missing file (or an empty path) gives the
// defaults; a file that cannot be read sets read_failed, one that does not
// parse, or breaks a cap of config/config_file.h, sets parse_failed, and
// `problem` (when given) receives the reason in one clause, with the line
// where the parser stopped ("missing key-value separator `=` ... at line
// 3"). A file that is not a regular file is refused with one "tessary: "
// line; a file that does not parse is not reported here (the caller that
// sets it aside says so). Keys of the wrong type or outside their accepted
// values are ignored with one line each, said once in the process. Creates
// nothing.
UserSettings load_user_settings(const std::filesystem::path& path, std::string* problem = nullptr);

// Writes the flagged settings, published atomically (the old file stays
// intact if the write fails). A missing file is written whole in the fixed
// layout. An existing file is edited in place: only the values that differ
// from what it holds change (paths by the file they name), settings it
// lacks are added in their table (a new table at the end), the lines of
// settings the record no longer flags and of the obsolete `turbo_loads` go,
// and every other byte stays. A file that cannot be read, is over its caps or does
// not parse is left as it is (false). A file whose layout cannot take a
// setting (a table written inline, say) is kept beside it as "<name>.bak"
// and written anew. Returns false, with one line on standard error, when
// the file was not written.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& settings);

// "analog" and "hybrid" 1, "digital" 2 (ASCII case-insensitive), anything
// else `fallback`.
int pad_mode_from_settings_string(const std::string& text, int fallback);

}  // namespace TessaryV4
