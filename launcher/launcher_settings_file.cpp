// The key table of the launcher's INI settings file and its reader and
// writer: each row ties a section and key to one settings member, an
// optional offer of the game description, a value kind and a range.

#include "launcher_settings_file.h"
#include "launcher_file_limits.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii_text.h"
#include "base/regular_file.h"
#include "launcher_ini.h"

namespace {

// Moves launcher settings between the settings record and an INI file, driven by one table that
// both directions walk. Loading splits the file into lines, tracks the current section and lets
// apply_line find the row, parse the value and store it at the row's offset. Saving compares two
// records row by row and writes just the changed keys. Rows whose feature the game description
// does not offer are passed over both ways, so their keys in the file stay untouched. Both
// directions do nothing unless launcher_settings_supported accepts the system.
enum class Kind { kRange, kFlag, kText, kOutputMethod, kVsync, kAspect };

using Settings = DoderoLauncherCSettings;
using Offer = std::int32_t DoderoLauncherCGameInfo::*;

// One setting, addressed by byte offset so that a single loop can serve them all. A numeric row
// must point at a std::int32_t, because number_of reinterprets the bytes there without any check.
struct KeyRow {
    const char* section;
    const char* key;
    std::size_t offset;    // of the member in the settings record
    std::size_t capacity;  // text members
    Offer condition;       // null: always applies
    Kind kind;
    // Both bounds are inclusive. Text rows leave them at 0; for the kinds read by name they matter
    // only when saving.
    int min;
    int max;
};

// The capacity comes from sizeof, so the member must be a char array inside the record, not a
// pointer. An element such as pad_guid[0] works as well and gives the size of that one text.
#define TEXT_ROW(section, key, member, condition) \
    { section, key, offsetof(Settings, member), sizeof(Settings::member), condition, Kind::kText, 0, 0 }
#define NUM_ROW(section, key, member, condition, kind, min, max) \
    { section, key, offsetof(Settings, member), 0, condition, kind, min, max }

// The first applicable row that matches section and key wins on loading, so a pair should appear
// once. A new setting of an existing kind needs only a row here.
const KeyRow kRows[] = {
    NUM_ROW("Graphics", "WindowScale", window_scale, nullptr, Kind::kRange, 1, 8),
    NUM_ROW("Graphics", "Fullscreen", fullscreen, nullptr, Kind::kRange, 0, 2),
    NUM_ROW("Graphics", "IgnoreAspectRatio", ignore_aspect_ratio, nullptr, Kind::kFlag, 0, 1),
    NUM_ROW("Graphics", "LinearFiltering", linear_filtering, nullptr, Kind::kFlag, 0, 1),
    NUM_ROW("Graphics", "OutputMethod", output_method, nullptr, Kind::kOutputMethod, 0, 2),
    TEXT_ROW("Graphics", "Shader", shader_path, &DoderoLauncherCGameInfo::shader_offered),
    NUM_ROW("Graphics", "DisplayAspect", display_aspect, &DoderoLauncherCGameInfo::display_aspect_offered,
            Kind::kAspect, 0, 2),
    NUM_ROW("Graphics", "FrameBlend", frame_blend, &DoderoLauncherCGameInfo::frame_blend_offered, Kind::kFlag,
            0, 1),
    NUM_ROW("Graphics", "VSync", vsync, &DoderoLauncherCGameInfo::vsync_offered, Kind::kVsync, 1, 3),
    TEXT_ROW("Graphics", "Renderer", renderer_id, &DoderoLauncherCGameInfo::renderer_offered),
    NUM_ROW("Sound", "EnableAudio", audio_enabled, nullptr, Kind::kFlag, 0, 1),
    NUM_ROW("Sound", "AudioFreq", audio_frequency, nullptr, Kind::kRange, 8000, 96000),
    NUM_ROW("Sound", "Volume", volume, nullptr, Kind::kRange, 0, 100),
    NUM_ROW("Sound", "Msu1Enabled", msu1_enabled, &DoderoLauncherCGameInfo::msu1_offered, Kind::kFlag, 0, 1),
    TEXT_ROW("Sound", "Msu1Dir", msu1_dir, &DoderoLauncherCGameInfo::msu1_offered),
    NUM_ROW("General", "SkipLauncher", skip_launcher, nullptr, Kind::kFlag, 0, 1),
    NUM_ROW("General", "RunAhead", run_ahead, &DoderoLauncherCGameInfo::run_ahead_offered, Kind::kRange, 0,
            4),
    NUM_ROW("Rewind", "Enabled", rewind_enabled, &DoderoLauncherCGameInfo::rewind_offered, Kind::kFlag, 0, 1),
    NUM_ROW("Rewind", "Depth", rewind_depth, &DoderoLauncherCGameInfo::rewind_offered, Kind::kRange, 1, 600),
    NUM_ROW("Rewind", "Interval", rewind_interval, &DoderoLauncherCGameInfo::rewind_offered, Kind::kRange, 1,
            60),
    NUM_ROW("Controller", "SourceP1", player_source[0], nullptr, Kind::kRange, 0, 2),
    NUM_ROW("Controller", "SourceP2", player_source[1], nullptr, Kind::kRange, 0, 2),
    NUM_ROW("GamepadMap", "Deadzone", deadzone[0], nullptr, Kind::kRange, 0, 100),
    NUM_ROW("GamepadMap", "DeadzoneP2", deadzone[1], nullptr, Kind::kRange, 0, 100),
    TEXT_ROW("Controller", "GuidP1", pad_guid[0], nullptr),
    TEXT_ROW("Controller", "GuidP2", pad_guid[1], nullptr),
};

#undef TEXT_ROW
#undef NUM_ROW

// The index is the stored number: loading stores the position of the matching name, and value_text
// looks the name up by it. Reordering the names would change the meaning of stored values.
const char* const kOutputNames[3] = {"SDL", "SDL-Software", "OpenGL"};
const char* const kAspectNames[3] = {"4:3", "8:7", "1:1"};

// A configuration file is a few kilobytes; anything far larger is not one.
using launcher_file_limits::kMaxFileBytes;
// Counted without the newline.
constexpr std::size_t kMaxSettingsLine = 2047;

std::int32_t* number_of(Settings* s, const KeyRow& row) {
    return reinterpret_cast<std::int32_t*>(reinterpret_cast<char*>(s) + row.offset);
}
const std::int32_t* number_of(const Settings* s, const KeyRow& row) {
    return reinterpret_cast<const std::int32_t*>(reinterpret_cast<const char*>(s) + row.offset);
}
char* text_of(Settings* s, const KeyRow& row) { return reinterpret_cast<char*>(s) + row.offset; }
const char* text_of(const Settings* s, const KeyRow& row) {
    return reinterpret_cast<const char*>(s) + row.offset;
}

// The condition is a pointer to a member of the game description, so the same table serves each
// game; a member of 0 switches the row off.
bool applies(const KeyRow& row, const DoderoLauncherCGameInfo& g) {
    return row.condition == nullptr || g.*row.condition != 0;
}

// Besides blanks, tabs and line ends this strips NUL bytes at both ends, because strchr also finds
// the terminator of its search string. It also takes off the '\r' that a CRLF file leaves on each
// line.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::strchr(" \t\r\n", s.front()) != nullptr) s.remove_prefix(1);
    while (!s.empty() && std::strchr(" \t\r\n", s.back()) != nullptr) s.remove_suffix(1);
    return s;
}

// A whole decimal integer (optional sign) within int range.
bool parse_decimal(std::string_view s, int* out) {
    bool negative = false;
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Ten digits are enough for any int and keep the sum far inside long long. Leading zeros
    // count, so a number of eleven digits is refused even if its value is small.
    if (s.empty() || s.size() > 10) return false;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // The sign is applied before the range test, so -2147483648 is accepted while 2147483648 is
    // not.
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = static_cast<int>(v);
    return true;
}

// Turns the file's text into the stored number. For numeric kinds out may already hold an
// out-of-range number when this returns false, so callers must use it only on true.
bool parse_value(const KeyRow& row, std::string_view v, int* out) {
    auto named = [&](const char* name, int value) {
        if (!psx::ascii_iequal(v, name)) return false;
        *out = value;
        return true;
    };
    switch (row.kind) {
        case Kind::kFlag:
            if (named("true", 1) || named("false", 0)) return true;
            // A flag that is not spelled "true" or "false" is tried as a number, and its row's
            // range of 0 to 1 then admits only those two.
            [[fallthrough]];
        case Kind::kRange:
            return parse_decimal(v, out) && *out >= row.min && *out <= row.max;
        // Only the names are understood here: "OpenGL" gives 2, but the text "2" is refused.
        case Kind::kOutputMethod:
            for (int i = 0; i < 3; ++i)
                if (named(kOutputNames[i], i)) return true;
            return false;
        case Kind::kAspect:
            // Several spellings load as one value, but saving writes just the name in
            // kAspectNames: "CRT" loads as 0, which is written as "4:3".
            return named("4:3", 0) || named("CRT", 0) || named("0", 0) || named("8:7", 1) ||
                   named("SquarePixels", 1) || named("1", 1) || named("1:1", 2) || named("SquareFrame", 2) ||
                   named("2", 2);
        case Kind::kVsync:
            // The file's numbers differ from the stored ones: "0" in the file is stored as 2 and
            // "adaptive" as 3. value_text reverses this and must be changed together with it.
            return named("1", 1) || named("true", 1) || named("0", 2) || named("false", 2) ||
                   named("adaptive", 3);
        case Kind::kText:
            break;
    }
    return false;
}

void apply_line(Settings* s, const DoderoLauncherCGameInfo& g, std::string_view section,
                std::string_view line) {
    // The line is split at its first '=', so a text value may contain further ones. A line without
    // any is ignored.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return;
    const std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    for (const KeyRow& row : kRows) {
        if (!psx::ascii_iequal(section, row.section) || !psx::ascii_iequal(key, row.key) || !applies(row, g))
            continue;
        if (row.kind == Kind::kText) {
            // Texts are taken as they stand: a ';' or '#' in a path is part of it.
            if (value.size() < row.capacity) {
                // The size test is strict to leave room for the terminator. A text that is too
                // long is dropped whole, not cut, and the earlier setting stays.
                char* dst = text_of(s, row);
                std::memcpy(dst, value.data(), value.size());
                dst[value.size()] = '\0';
            }
            return;
        }
        // For numbers and names a comment may follow on the same line: "80 ; loud" is read as
        // "80".
        if (const std::size_t cut = value.find_first_of(";#"); cut != std::string_view::npos)
            value = trim(value.substr(0, cut));
        int parsed = 0;
        // An invalid or out-of-range value leaves the member as it was.
        if (parse_value(row, value, &parsed)) *number_of(s, row) = parsed;
        return;
    }
}

std::string config_path(const DoderoLauncherCGameInfo& g) {
    // Without a path from the game description the file is config.ini in the current working
    // directory.
    return g.config_path != nullptr && g.config_path[0] != '\0' ? g.config_path : "config.ini";
}

// Precondition: v lies within the row's range, since it indexes the name arrays directly.
// launcher_settings_save checks that before calling.
std::string value_text(const KeyRow& row, int v) {
    switch (row.kind) {
        case Kind::kOutputMethod:
            return kOutputNames[v];
        case Kind::kAspect:
            return kAspectNames[v];
        case Kind::kVsync:
            return v == 1 ? "1" : v == 2 ? "0" : "adaptive";
        default:
            return std::to_string(v);
    }
}

}  // namespace

int launcher_settings_supported(const DoderoLauncherCGameInfo* game_info) {
    return game_info != nullptr && game_info->system_name != nullptr && game_info->system_name[0] != '\0' &&
           psx::ascii_iequal(game_info->system_name, "SUPER NINTENDO");
}

// Lays the file's values over what settings already holds, so defaults must be filled in
// beforehand. A missing or unreadable file changes nothing. Lines are applied in order, so the
// last valid one wins for a repeated key.
void launcher_settings_load(DoderoLauncherCSettings* settings, const DoderoLauncherCGameInfo* game_info) {
    if (settings == nullptr || !launcher_settings_supported(game_info)) return;
    psx::RegularFile file;
    if (!file.open(config_path(*game_info), kMaxFileBytes)) return;
    std::string text(static_cast<std::size_t>(file.size()), '\0');
    if (!text.empty() && !file.read_at(0, text.data(), text.size())) return;

    std::string section;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        // The last line may lack a newline; pos then moves past the end of the text and the loop
        // stops.
        if (end == std::string::npos) end = text.size();
        const std::string_view raw(text.data() + pos, end - pos);
        pos = end + 1;
        if (raw.size() > kMaxSettingsLine) continue;  // an over-long line is skipped whole
        const std::string_view line = trim(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without ']' sets an empty section. No row has one, so the keys below it are
            // ignored until the next proper header instead of falling into the previous section.
            section = close == std::string_view::npos
                          ? ""
                          : std::string(trim(line.substr(1, close - 1)).substr(0, 63));
            continue;
        }
        apply_line(settings, *game_info, section, line);
    }
}

// Writes the keys whose values differ between the two records, so previous should hold what was
// last loaded or saved. Each change is a separate launcher_ini_kv_write call.
void launcher_settings_save(const DoderoLauncherCSettings* current, const DoderoLauncherCSettings* previous,
                            const DoderoLauncherCGameInfo* game_info) {
    if (current == nullptr || previous == nullptr || !launcher_settings_supported(game_info)) return;
    const std::string path = config_path(*game_info);
    for (const KeyRow& row : kRows) {
        if (!applies(row, *game_info)) continue;
        if (row.kind == Kind::kText) {
            // Both texts must have a terminator within their capacity before strcmp may run;
            // otherwise the row is skipped.
            const char* now = text_of(current, row);
            const char* before = text_of(previous, row);
            if (std::memchr(now, '\0', row.capacity) == nullptr ||
                std::memchr(before, '\0', row.capacity) == nullptr)
                continue;
            // A text with a line break is not written, because the rest of it would be read back
            // as a line of its own.
            if (std::strcmp(now, before) == 0 || std::strpbrk(now, "\r\n") != nullptr) continue;
            launcher_ini_kv_write(path.c_str(), row.section, row.key, now);
            continue;
        }
        const int now = *number_of(current, row);
        // Out-of-range numbers are never written from the table, which also keeps the array
        // lookups in value_text within bounds.
        if (now == *number_of(previous, row) || now < row.min || now > row.max) continue;
        launcher_ini_kv_write(path.c_str(), row.section, row.key, value_text(row, now).c_str());
    }
    // A changed player source is written a second time as a true or false key, true just for
    // source 2. The table has no row for these keys, so loading ignores them and relies on
    // SourceP1 and SourceP2.
    for (int p = 0; p < 2; ++p) {
        if (current->player_source[p] == previous->player_source[p]) continue;
        launcher_ini_kv_write(path.c_str(), "GamepadMap", p == 0 ? "EnableGamepad1" : "EnableGamepad2",
                              current->player_source[p] == 2 ? "true" : "false");
    }
}
