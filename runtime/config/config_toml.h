// Internal to the configuration readers: the functions that take parsed TOML.
// This header pulls in toml11, so only the readers' own .cpp files (and
// their tests) include it.
#pragma once

#include "config/game_config.h"
#include "config/parse_hex.h"
#include "config/runtime_config.h"

#include "config/toml_reader.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TessaryV4 {

// Reads the runtime tables of a parsed game description into a fresh
// record. Throws std::runtime_error at the first bad value (or lets the
// TOML library's own key and type errors through); never returns a partly
// filled record.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

// The number under `key` of `table` as a double, written as a TOML integer
// or float. A missing key raises the TOML library's out-of-range error and
// any other type its as_floating() type error.
double toml_number(const toml::value& table, const char* key);

// [[draw_distance.clamp]] and [[mod_immediate.sites]] of a parsed game
// description; empty when the table or its list is absent. Throw
// std::runtime_error (prefixed with `config_path`) at the first bad entry.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value& root,
                                                              const std::filesystem::path& config_path);
std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value& root,
                                                        const std::filesystem::path& config_path);

// One [[widescreen.cull.sxy]] entry. `taken` holds the physical addresses
// used by earlier sxy entries and receives this entry's addresses.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value& entry, const std::string& path_text,
                                          std::set<std::uint32_t>& taken);

namespace config_detail {

// The readers' rejection of a bad value: std::runtime_error with `message`.
[[noreturn]] inline void fail(std::string message) { throw std::runtime_error(std::move(message)); }

// The hex word (see config/parse_hex.h) under `key` of `t`; `field` names
// it in the error.
inline std::uint32_t hex_at(const toml::value& t, const char* key, std::string_view field) {
    return parse_hex(t.at(key).as_string().str, field);
}

// The text of a configuration file, read within the caps of
// config/config_file.h, for toml::parse. Throws std::runtime_error:
// `missing_message` when nothing is at the path, "{path}: {reason}" when it
// is not a regular file or cannot be read, and "TOML syntax error in
// {path}: {reason}" when it breaks a cap, as for any other syntax error.
std::string read_config_text(const std::filesystem::path& path, const std::string& path_text,
                             const std::string& missing_message);

// The parsed text of a file read by read_config_text; throws
// std::runtime_error "TOML syntax error in {path}: {reason}" on one line.
toml::value parse_config_text(const std::string& text, const std::string& path_text);

// [widescreen]'s own keys and [[widescreen.signed_x_bound]] (no-op without
// [widescreen]).
void read_widescreen_keys(const toml::value& root, const std::string& path_text, GameConfig& gc);
// [widescreen.cull] with its site tables and aspect cone, then
// [widescreen.bg2d], [widescreen.backdrop] and [widescreen.dome].
void read_widescreen_sub_tables(const toml::value& root, const std::string& path_text, GameConfig& gc);

// True when `v`, taken as unsigned, lies in lo..hi (so every negative
// number is outside).
inline bool in_range(std::int64_t v, std::uint64_t lo, std::uint64_t hi) {
    const auto u = static_cast<std::uint64_t>(v);
    return u >= lo && u <= hi;
}

inline std::string ascii_lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// The [video], [launcher], [audio] and [controller] tables.
void read_video_table(const toml::value& video, const std::filesystem::path& project_root, RuntimeConfig& rc);
void read_launcher_table(const toml::value& launcher, RuntimeConfig& rc);
void read_audio_table(const toml::value& audio, RuntimeConfig& rc);
void read_controller_table(const toml::value& controller, RuntimeConfig& rc);

}  // namespace config_detail

}  // namespace TessaryV4
