// settings.toml reading: typed, range-checked look-ups per table, each value the reader does not take
// as written said once (the writer is user_settings_write.cpp).

#include "config/user_settings.h"

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/player_files.h"
#include "config/config_file.h"
#include "config/config_paths.h"
#include "config/config_toml.h"
#include "config/config_values.h"
#include "config/user_settings_detail.h"
#include "config/video_values.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace TessaryV4 {

// Turns settings.toml into a UserSettings record, where has_ flags tell the values the file
// supplied from those left at their defaults. load_user_settings reads and parses the file, then
// read_all walks the known tables and hands them to typed look-ups that check type and range
// before a field is written. A bad value costs only that value and gives a warning; an unreadable
// or malformed file gives back the defaults with read_failed or parse_failed set. The warnings
// depend on two shared variables, the current table's name and the quiet switch, which read_all
// sets before any look-up.
const char* const kDevKeys[kSettingsPlayers] = {"p1_device", "p2_device", "p3_device", "p4_device",
                                                "p5_device"};
const char* const kAnalogKeys[kSettingsPlayers] = {"p1_analog", "p2_analog", "p3_analog", "p4_analog",
                                                   "p5_analog"};
// Indexed by player from zero, so entry 0 is "p1_mode". A player count above five would leave null
// entries in these four tables, and read_controller uses each entry as a key.
const char* const kModeKeys[kSettingsPlayers] = {"p1_mode", "p2_mode", "p3_mode", "p4_mode", "p5_mode"};
const char* const kDzKeys[kSettingsPlayers] = {"p1_deadzone", "p2_deadzone", "p3_deadzone", "p4_deadzone",
                                               "p5_deadzone"};

// "hybrid" is taken as analog here, while pad_mode_from_string throws on it. The fallback comes
// back unchanged, so a caller can pass a number that is no mode to detect unknown text.
int pad_mode_from_settings_string(const std::string& text, int fallback) {
    const std::string lower = config_detail::ascii_lower(text);
    if (lower == "analog" || lower == "hybrid") return kPadModeAnalog;
    if (lower == "digital") return kPadModeDigital;
    return fallback;
}

namespace {

// The largest 21-bit mask is 2097151, and 1000 + 2097151 = 2098151.
constexpr std::int64_t kMaxHotkeyCode = 2098151;  // 1000 plus a 21-bit button mask
constexpr std::int64_t kMaxDeadzone = 32767;

// The table being read, named in the warnings.
const char* s_table = "";
// Set while the writer reads a file: it says nothing.
bool s_quiet = false;

// One warning line, said once in the process: the file is read again after
// the launcher and by each change it saves.
void say(const std::string& line) {
    static std::set<std::string> said;
    // The quiet test comes before the insert, so a line suppressed during a quiet read is not
    // marked as said and can still appear at a later normal read.
    if (s_quiet || !said.insert(line).second) return;
    // The line can hold text from the file, so it is passed as an argument; as the format itself,
    // a '%' in it would be read as a conversion.
    psx_message("%s", line.c_str());
}

// A key present with a value the reader does not take: one warning line
// naming the file, the key and its value; the field keeps what the game
// description or the defaults give.
void ignored(const toml::value& t, const char* key, const std::string& why) {
    // The key must be present, because at() throws for an absent one; the look-ups test contains()
    // before they get here.
    say(config_detail::value_warning(t.at(key), std::string("[") + s_table + "] " + key,
                                     why + "; ignored, the game description's value or the default stays"));
}
// A key taken with another value than written: the warning names the value used.
void replaced(const toml::value& t, const char* key, const std::string& why) {
    say(config_detail::value_warning(t.at(key), std::string("[") + s_table + "] " + key, why));
}

// Typed look-ups that answer "nothing" for an absent key or a wrong type
// (a wrong type is reported).
std::optional<bool> get_bool(const toml::value& t, const char* key) {
    if (!t.contains(key)) return std::nullopt;
    if (!t.at(key).is_boolean()) {
        ignored(t, key, "is not true or false");
        return std::nullopt;
    }
    return t.at(key).as_boolean();
}
std::optional<std::int64_t> get_int(const toml::value& t, const char* key) {
    if (!t.contains(key)) return std::nullopt;
    // A float is refused even when it is whole: 2.0 is not taken for 2.
    if (!t.at(key).is_integer()) {
        ignored(t, key, "is not a whole number");
        return std::nullopt;
    }
    return t.at(key).as_integer();
}
std::optional<std::int32_t> get_int32(const toml::value& t, const char* key) {
    const std::optional<std::int64_t> v = get_int(t, key);
    if (!v) return std::nullopt;
    // Compared while still 64 bits wide, since the cast below would cut a larger number to an
    // unrelated one. A literal flagged by integer_overflowed is refused even if its parsed value
    // lies in range.
    if (*v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max() ||
        config_detail::integer_overflowed(t.at(key))) {
        ignored(t, key, "does not fit in 32 bits");
        return std::nullopt;
    }
    return static_cast<std::int32_t>(*v);
}
std::optional<double> get_number(const toml::value& t, const char* key) {
    if (!t.contains(key)) return std::nullopt;
    const toml::value& v = t.at(key);
    // Whole numbers are accepted too, so a speed may be written as 2 instead of 2.0.
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    if (v.is_floating()) return v.as_floating();
    ignored(t, key, "is not a number");
    return std::nullopt;
}
std::optional<std::string> get_string(const toml::value& t, const char* key) {
    if (!t.contains(key)) return std::nullopt;
    if (!t.at(key).is_string()) {
        ignored(t, key, "is not a quoted text");
        return std::nullopt;
    }
    return t.at(key).as_string().str;
}
std::optional<std::string> get_nonempty(const toml::value& t, const char* key) {
    // An empty text counts as an absent key, without a warning, so path = "" leaves the flag clear
    // and the default in place.
    std::optional<std::string> s = get_string(t, key);
    if (s && s->empty()) return std::nullopt;
    return s;
}

template <typename T, typename V>
void take(const std::optional<V>& v, bool& flag, T& field) {
    // Nothing found leaves both field and flag as they were, which lets callers pass a look-up's
    // result straight in.
    if (!v) return;
    field = static_cast<T>(*v);
    flag = true;
}

template <typename T>
void take_ranged(const toml::value& t, const char* key, std::int64_t lo, std::int64_t hi, bool& flag,
                 T& field) {
    const std::optional<std::int64_t> v = get_int(t, key);
    if (!v) return;
    // Both ends are allowed, and the test is made on the 64-bit value before the cast to the
    // field's type. window_width = 320 is below 640, so it is reported and the field keeps its
    // default.
    if (*v < lo || *v > hi || config_detail::integer_overflowed(t.at(key))) {
        ignored(t, key, "is outside " + std::to_string(lo) + ".." + std::to_string(hi));
        return;
    }
    field = static_cast<T>(*v);
    flag = true;
}

// "host" or "host:port": the host a DNS name or dotted address (letters,
// digits, '-' and '.'), the port 1..65535. The text goes into a request's
// Host line, so nothing else is taken.
void read_address_echo(const toml::value& t, UserSettings& s) {
    const std::optional<std::string> text = get_string(t, "address_echo");
    if (!text) return;
    const std::size_t colon = text->find(':');
    // Without a colon the position is npos, and substr then takes the whole text as the host.
    const std::string host = text->substr(0, colon);
    bool ok = !host.empty() && host.size() <= 253;
    for (const char c : host)
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.');
    // Used when the text names no port.
    long port = 80;
    if (ok && colon != std::string::npos) {
        const std::string digits = text->substr(colon + 1);
        // Digits only, and at most five of them, so std::stol below can neither throw nor
        // overflow. A second colon fails here: "a:1:2" leaves "1:2" as the port text.
        ok = !digits.empty() && digits.size() <= 5 &&
             digits.find_first_not_of("0123456789") == std::string::npos;
        port = ok ? std::stol(digits) : 0;
        // Five digits can still be too many: 70000 passes the test above and is refused here.
        ok = ok && port >= 1 && port <= 65535;
    }
    if (!ok) {
        ignored(t, "address_echo", "is not a host name with an optional :port");
        return;
    }
    // Reached only when host and port have both passed, so a refused text never leaves half an
    // address behind.
    s.has_address_echo = true;
    s.address_echo_host = host;
    s.address_echo_port = static_cast<std::int32_t>(port);
}

// Halves go up for the positive speeds passed in: 1.26 gives floor(12.6 + 0.5) = 13, so 1.3, and
// 1.24 gives 12, so 1.2.
double round_one_decimal(double v) { return std::floor(v * 10.0 + 0.5) / 10.0; }

void read_video(const toml::value& t, UserSettings& s) {
    if (std::optional<std::string> r = get_string(t, "renderer")) {
        // Names are compared with their case, so "OpenGL" is refused. The comma keeps value and
        // flag in one statement; as two statements without braces they would break the else chain.
        if (*r == "software")
            s.renderer = 0, s.has_renderer = true;
        else if (*r == "opengl")
            s.renderer = 1, s.has_renderer = true;
        else if (*r == "vulkan")
            s.renderer = 2, s.has_renderer = true;
        else
            ignored(t, "renderer", "is not \"software\", \"opengl\" or \"vulkan\"");
    }
    take_ranged(t, "window_width", 640, 7680, s.has_window_width, s.window_width);
    take(get_number(t, "fov_scale"), s.has_fov_scale, s.fov_scale);
    take(get_bool(t, "auto_skip_fmv"), s.has_auto_skip_fmv, s.auto_skip_fmv);
    take(get_bool(t, "turbo_loads"), s.has_turbo_loads, s.turbo_loads);
    take(get_bool(t, "fast_boot"), s.has_fast_boot, s.fast_boot);
    take(get_bool(t, "bios_hle"), s.has_bios_hle, s.bios_hle);
    std::optional<std::int32_t> fullscreen;
    // Both forms are accepted: true becomes 1 and false 0. The last branch also takes an absent
    // key, for which get_int32 answers nothing without a warning.
    if (t.contains("fullscreen") && t.at("fullscreen").is_boolean())
        fullscreen = t.at("fullscreen").as_boolean() ? 1 : 0;
    else if (t.contains("fullscreen") && !t.at("fullscreen").is_integer())
        ignored(t, "fullscreen", "is not 0, 1, 2, true or false");
    else
        fullscreen = get_int32(t, "fullscreen");
    if (fullscreen) {
        // As unsigned, -1 becomes 4294967295, so this one comparison catches negative numbers as
        // well as those above 2. Unlike the ranged look-ups, a wrong number here still sets the
        // flag, with windowed as the value.
        if (static_cast<std::uint32_t>(*fullscreen) > 2)
            replaced(t, "fullscreen", "is outside 0..2; 0 (windowed) is used");
        s.fullscreen = static_cast<std::uint32_t>(*fullscreen) <= 2 ? *fullscreen : 0;
        s.has_fullscreen = true;
    }
    take(get_bool(t, "low_latency_input"), s.has_low_latency_input, s.low_latency_input);
    take(get_bool(t, "render_thread"), s.has_render_thread, s.render_thread);
    take(get_bool(t, "present_thread"), s.has_present_thread, s.present_thread);
    take(get_bool(t, "frame_generation"), s.has_frame_generation, s.frame_generation);
    if (std::optional<std::string> v = get_string(t, "vsync")) {
        // Stays empty for an unknown word, so the take below then changes nothing.
        std::optional<std::int32_t> mode;
        if (*v == "on" || *v == "vsync")
            mode = 1;
        else if (*v == "off" || *v == "immediate")
            mode = 0;
        else if (*v == "adaptive")
            mode = -1;
        else if (*v == "vrr")
            mode = 2;
        else
            ignored(t, "vsync", "is not \"on\", \"vsync\", \"off\", \"immediate\", \"adaptive\" or \"vrr\"");
        take(mode, s.has_vsync, s.vsync);
    }
    take(get_bool(t, "frame_interpolation"), s.has_frame_interpolation, s.frame_interpolation);
    if (std::optional<std::int32_t> fps = get_int32(t, "frame_interpolation_fps")) {
        // Zero is allowed beside the rates from 90 up; 60 or a negative number is reported and
        // ignored.
        if (*fps == 0 || *fps >= 90)
            take(fps, s.has_frame_interpolation_fps, s.frame_interpolation_fps);
        else
            ignored(t, "frame_interpolation_fps", "is neither 0 nor 90 or more");
    }
    if (std::optional<std::string> ar = get_string(t, "aspect_ratio")) {
        // The parser is handed both fields directly, so the flag, set only on success, is what
        // tells that the pair came from the file.
        if (parse_aspect_ratio(*ar, s.aspect_ratio_w, s.aspect_ratio_h))
            s.has_aspect_ratio = true;
        else
            ignored(t, "aspect_ratio", "is not a ratio \"W:H\" from 4:3 to 32:9");
    }
    take(get_bool(t, "adaptive_view"), s.has_adaptive_view, s.adaptive_view);
    if (std::optional<std::string> ir = get_string(t, "internal_resolution")) {
        std::int32_t code = 0;
        // A text that parses to code 0 is refused like one that does not parse, so the flag always
        // goes with a non-zero code.
        if (psx_ir_parse(ir->c_str(), &code) && code != 0)
            take(std::optional<std::int32_t>(code), s.has_internal_resolution, s.internal_resolution);
        else
            ignored(t, "internal_resolution",
                    "is not a preset such as \"2x\", \"1080p\" or \"auto\", nor a line count");
    }
}

void read_hotkeys(const toml::value& t, UserSettings& s) {
    take_ranged(t, "rewind_pad", 0, kMaxHotkeyCode, s.has_rewind_pad, s.rewind_pad);
    take_ranged(t, "save_state_menu_pad", 0, kMaxHotkeyCode, s.has_save_state_menu_pad,
                s.save_state_menu_pad);
    if (std::optional<double> v = get_number(t, "fast_forward_speed")) {
        // Tested before rounding. Both limits are exact tenths, so rounding cannot carry an
        // accepted speed outside them: 4.97 becomes 5.0 and 1.04 becomes 1.0.
        if (std::isfinite(*v) && *v >= 1.0 && *v <= 5.0) {
            s.fast_forward_speed = round_one_decimal(*v);
            s.has_fast_forward_speed = true;
        } else {
            ignored(t, "fast_forward_speed", "is outside 1.0..5.0");
        }
    }
    if (std::optional<std::string> m = get_string(t, "fast_forward_mode")) {
        if (*m == "hold" || *m == "toggle") {
            // The field is true for toggle and false for hold.
            s.fast_forward_mode = *m == "toggle";
            s.has_fast_forward_mode = true;
        } else {
            ignored(t, "fast_forward_mode", "is not \"hold\" or \"toggle\"");
        }
    }
    take_ranged(t, "fast_forward_pad", 0, kMaxHotkeyCode, s.has_fast_forward_pad, s.fast_forward_pad);
    take_ranged(t, "fast_forward_toggle_pad", 0, kMaxHotkeyCode, s.has_fast_forward_toggle_pad,
                s.fast_forward_toggle_pad);
}

void read_controller(const toml::value& t, UserSettings& s) {
    for (int p = 0; p < kSettingsPlayers; ++p) {
        take(get_nonempty(t, kDevKeys[p]), s.has_device[p], s.device[p]);
        // Read before the mode key, which therefore wins when both are present: p1_analog = false
        // with p1_mode = "hybrid" ends as analog.
        if (std::optional<bool> analog = get_bool(t, kAnalogKeys[p])) {
            s.pad_mode[p] = *analog ? kPadModeAnalog : kPadModeDigital;
            s.has_pad_mode[p] = true;
        }
        if (std::optional<std::string> mode = get_string(t, kModeKeys[p])) {
            // Zero is neither pad mode, so it marks text that was not recognised. Such text
            // selects analog and sets the flag, even over a digital choice made by the analog key
            // just before.
            s.pad_mode[p] = pad_mode_from_settings_string(*mode, 0);
            if (s.pad_mode[p] == 0) {
                replaced(t, kModeKeys[p], "is not \"analog\", \"digital\" or \"hybrid\"; analog is used");
                s.pad_mode[p] = kPadModeAnalog;
            }
            s.has_pad_mode[p] = true;
        }
        take_ranged(t, kDzKeys[p], 0, kMaxDeadzone, s.has_player_deadzone[p], s.player_deadzone[p]);
    }
    take(get_bool(t, "multitap"), s.has_multitap, s.multitap);
    take(get_bool(t, "multitap_analog"), s.has_multitap_analog, s.multitap_analog);
    take(get_bool(t, "jogcon_force_feedback"), s.has_jogcon_force_feedback, s.jogcon_force_feedback);
    take_ranged(t, "deadzone", 0, kMaxDeadzone, s.has_deadzone, s.deadzone);
    // Must follow the loop over the players, whose flags show who has a dead zone of their own.
    // With deadzone = 8000 and p2_deadzone = 4000, player 2 keeps 4000 and the others get 8000. A
    // player value refused as out of range left its flag clear, so that player gets the shared one
    // too.
    if (s.has_deadzone) {
        for (int p = 0; p < kSettingsPlayers; ++p) {
            if (s.has_player_deadzone[p]) continue;
            s.player_deadzone[p] = s.deadzone;
            s.has_player_deadzone[p] = true;
        }
    }
}

}  // namespace

namespace settings_detail {

void read_all(const toml::value& root, UserSettings& s, bool quiet) {
    // Saves the switch on construction and puts it back on every way out, an exception included.
    // It has to be built before the assignment below, or it would save the new value.
    struct Quiet {
        bool was = s_quiet;
        ~Quiet() { s_quiet = was; }
    } restore;
    s_quiet = quiet;
    // Each table names itself in the warnings of its keys.
    auto table = [&](const char* name) -> const toml::value* {
        // Set before the table is looked at, so it is in place for the warnings of the reader that
        // follows. The pointer is kept, not the text, so names must outlive the read, as the
        // literals passed here do.
        s_table = name;
        // A missing table, or a plain value under a table's name, is skipped and its fields keep
        // their defaults.
        if (!root.contains(name) || !root.at(name).is_table()) return nullptr;
        return &root.at(name);
    };
    if (const toml::value* t = table("video")) read_video(*t, s);
    if (const toml::value* t = table("hotkeys")) read_hotkeys(*t, s);
    if (const toml::value* t = table("launcher"))
        take(get_bool(*t, "skip_launcher"), s.has_skip_launcher, s.skip_launcher);
    if (const toml::value* t = table("netplay")) {
        take(get_nonempty(*t, "player_name"), s.has_player_name, s.player_name);
        take(get_nonempty(*t, "lobby_url"), s.has_lobby_url, s.lobby_url);
        read_address_echo(*t, s);
    }
    if (const toml::value* t = table("bios")) take(get_nonempty(*t, "path"), s.has_bios_path, s.bios_path);
    if (const toml::value* t = table("disc")) {
        take(get_nonempty(*t, "path"), s.has_disc_path, s.disc_path);
        if (std::optional<std::int32_t> sel = get_int32(*t, "selected")) {
            // Numbers below 1 become disc 1 and still set the flag, while one that does not fit 32
            // bits is ignored in get_int32. No upper limit is tested here, as the number of discs
            // is not known to this reader.
            if (*sel < 1) replaced(*t, "selected", "is below 1; disc 1 is used");
            s.disc_selected = *sel < 1 ? 1 : *sel;
            s.has_disc_selected = true;
        }
    }
    if (const toml::value* t = table("memcard")) {
        take(get_nonempty(*t, "dir"), s.has_memcard_dir, s.memcard_dir);
        take(get_nonempty(*t, "card1"), s.has_memcard_card1, s.memcard_card1);
        take(get_nonempty(*t, "card2"), s.has_memcard_card2, s.memcard_card2);
        take(get_bool(*t, "enable1"), s.has_memcard_enable1, s.memcard_enable1);
        take(get_bool(*t, "enable2"), s.has_memcard_enable2, s.memcard_enable2);
    }
    if (const toml::value* t = table("localization"))
        take(get_nonempty(*t, "language"), s.has_language, s.language);
    if (const toml::value* t = table("audio"))
        take(get_nonempty(*t, "device"), s.has_audio_device, s.audio_device);
    if (const toml::value* t = table("rewind")) {
        take(get_bool(*t, "enabled"), s.has_rewind_enabled, s.rewind_enabled);
        take_ranged(*t, "depth", 1, 600, s.has_rewind_depth, s.rewind_depth);
        take_ranged(*t, "interval", 1, 60, s.has_rewind_interval, s.rewind_interval);
    }
    if (const toml::value* t = table("tamblo_timing")) {
        if (std::optional<std::string> mode = get_string(*t, "mode")) {
            const std::string lower = config_detail::ascii_lower(*mode);
            // Case does not matter, and the lower-case form is stored: "Easy" is kept as "easy".
            for (const char* known : {"stock", "off", "medium", "permissive", "easy", "custom"}) {
                if (lower == known) {
                    s.tamblo_mode = lower;
                    s.has_tamblo_mode = true;
                }
            }
            // The flag doubles as the loop's result, so the record must arrive with it clear for
            // an unknown word to be reported.
            if (!s.has_tamblo_mode)
                ignored(*t, "mode", "is not stock, off, medium, permissive, easy or custom");
        }
        take_ranged(*t, "extra_early", 0, 60, s.has_tamblo_extra_early, s.tamblo_extra_early);
        take_ranged(*t, "extra_late", 0, 60, s.has_tamblo_extra_late, s.tamblo_extra_late);
    }
    if (const toml::value* t = table("controller")) read_controller(*t, s);
}

}  // namespace settings_detail

// Tells the player that nothing is saved over the file. load_user_settings sets read_failed
// wherever it calls this, and code that saves settings has to respect that flag for the message to
// hold.
void settings_tell_not_read(const fs::path& path, const std::string& reason) {
    psx::tell_player_once("settings not read " + path.string(),
                          path.string() + ": " + reason +
                              ", so the settings in it are not used and nothing is saved over it; make it a "
                              "readable file, or remove it, to have your settings kept",
                          "settings.toml cannot be read: settings not saved");
}

// An empty path or a missing file is no failure: the defaults come back with both failure flags
// clear. The problem text is emptied first, so after the call it is non-empty only for a failure
// of this read.
UserSettings load_user_settings(const fs::path& path, std::string* problem) {
    if (problem) problem->clear();
    UserSettings s;
    if (path.empty()) return s;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    // Comes before the test of ec, which may also be set for a missing file; the other way round,
    // a first start without settings could be reported as unreadable.
    if (st.type() == fs::file_type::not_found) return s;
    if (ec) {
        // A link that leads round in a loop, a folder on the way that may
        // not be searched: the file cannot even be looked at.
        settings_tell_not_read(path, ec.message());
        if (problem) *problem = ec.message();
        s.read_failed = true;
        return s;
    }
    std::string bytes;
    std::string reason;
    switch (read_config_file(path, bytes, reason)) {
        case ConfigFileRead::kOk:
            break;
        // The file can still vanish between the status call and this read, and that counts as
        // missing too.
        case ConfigFileRead::kMissing:
            return s;
        case ConfigFileRead::kUnreadable:
            settings_tell_not_read(path, reason);
            if (problem) *problem = reason;
            s.read_failed = true;
            return s;
        case ConfigFileRead::kOverLimit:
            // Refused as a syntax error is: the caller says so.
            if (problem) *problem = reason;
            s.parse_failed = true;
            return s;
    }
    toml::value root;
    try {
        // The whole text is parsed before any field is written, so a syntax error near the end of
        // the file leaves a record of pure defaults, not a half-filled one.
        root = toml_parse_text(bytes, path.string());
    } catch (const std::exception& e) {
        if (problem) *problem = toml_error_line(e);
        s.parse_failed = true;
        return s;
    }
    // Not quiet, so values that are refused or replaced are reported to the user.
    settings_detail::read_all(root, s, false);
    return s;
}

}  // namespace TessaryV4
