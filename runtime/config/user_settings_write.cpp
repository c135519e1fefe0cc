// settings.toml writing: where every setting's line goes and how its value is written, a new file
// laid out in full, and an existing file edited in place so that what the player wrote by hand (comments,
// keys this program does not know, the order and spacing of lines) stays byte for byte.

#include "config/user_settings.h"

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/player_files.h"
#include "config/config_file.h"
#include "config/config_paths.h"
#include "config/runtime_config.h"
#include "config/user_settings_detail.h"
#include "config/video_values.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace TessaryV4 {

namespace {

using Value = std::optional<std::string>;

std::string toml_quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04X", c);
                    out += esc;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string format_double(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string boolean(bool v) { return v ? "true" : "false"; }
std::string integer(std::int64_t v) { return std::to_string(v); }

// A path relative to the settings file's folder when it lies inside it,
// with forward slashes.
std::string path_text(const fs::path& p, const fs::path& folder) {
    std::string s = relative_to_folder(p, folder).string();
    std::replace(s.begin(), s.end(), '\\', '/');
    return toml_quoted(s);
}

// One setting's line: its table and key, the width the key is padded to in
// a new file, and the value written for a record (none when the record does
// not flag the setting). `fresh_value`, when set, replaces `value` in a new
// file; `meaning`, when set, is what two values are compared by (a path
// written two ways names one file).
using ValueFn = std::function<Value(const UserSettings&, const fs::path&)>;
struct Line {
    std::string table;
    std::string key;
    int width;
    ValueFn value;
    ValueFn fresh_value;
    ValueFn meaning;
};

// The two records hold the same for this line's setting.
bool same(const Line& l, const UserSettings& a, const UserSettings& b, const fs::path& folder) {
    const ValueFn& by = l.meaning ? l.meaning : l.value;
    return by(a, folder) == by(b, folder);
}

template <typename T>
ValueFn flagged(bool UserSettings::*has, T UserSettings::*field, std::string (*write)(T)) {
    return [=](const UserSettings& s, const fs::path&) -> Value {
        if (!(s.*has)) return std::nullopt;
        return write(s.*field);
    };
}
ValueFn flagged_bool(bool UserSettings::*has, bool UserSettings::*field) {
    return flagged<bool>(has, field, [](bool v) { return boolean(v); });
}
template <typename T>
ValueFn flagged_int(bool UserSettings::*has, T UserSettings::*field) {
    return flagged<T>(has, field, [](T v) { return integer(static_cast<std::int64_t>(v)); });
}
ValueFn flagged_text(bool UserSettings::*has, std::string UserSettings::*field) {
    return flagged<std::string>(has, field, [](std::string v) { return toml_quoted(v); });
}
// A text written only when it is not empty.
ValueFn flagged_nonempty(bool UserSettings::*has, std::string UserSettings::*field) {
    return [=](const UserSettings& s, const fs::path&) -> Value {
        if (!(s.*has) || (s.*field).empty()) return std::nullopt;
        return toml_quoted(s.*field);
    };
}
ValueFn flagged_path(bool UserSettings::*has, fs::path UserSettings::*field) {
    return [=](const UserSettings& s, const fs::path& folder) -> Value {
        if (!(s.*has)) return std::nullopt;
        return path_text(s.*field, folder);
    };
}
// The file a path names: a relative path is anchored at the file's folder.
ValueFn path_meaning(bool UserSettings::*has, fs::path UserSettings::*field) {
    return [=](const UserSettings& s, const fs::path& folder) -> Value {
        if (!(s.*has)) return std::nullopt;
        const fs::path& p = s.*field;
        return (p.is_relative() ? folder / p : p).lexically_normal().string();
    };
}

std::vector<Line> make_layout() {
    using S = UserSettings;
    std::vector<Line> v;
    const auto add = [&](const char* table, const char* key, int width, ValueFn value) {
        v.push_back({table, key, width, std::move(value), nullptr, nullptr});
    };
    const auto add_path = [&](const char* table, const char* key, int width, bool S::*has,
                              fs::path S::*field) {
        v.push_back({table, key, width, flagged_path(has, field), nullptr, path_meaning(has, field)});
    };
    add("video", "renderer", 17, [](const S& s, const fs::path&) -> Value {
        if (!s.has_renderer) return std::nullopt;
        return s.renderer == 2 ? "\"vulkan\"" : s.renderer == 1 ? "\"opengl\"" : "\"software\"";
    });
    add("video", "window_width", 17, flagged_int(&S::has_window_width, &S::window_width));
    add("video", "fov_scale", 17, flagged<double>(&S::has_fov_scale, &S::fov_scale, format_double));
    add("video", "auto_skip_fmv", 17, flagged_bool(&S::has_auto_skip_fmv, &S::auto_skip_fmv));
    add("video", "fast_boot", 17, flagged_bool(&S::has_fast_boot, &S::fast_boot));
    add("video", "bios_hle", 17, flagged_bool(&S::has_bios_hle, &S::bios_hle));
    add("video", "fullscreen", 17, flagged_int(&S::has_fullscreen, &S::fullscreen));
    add("video", "low_latency_input", 17, flagged_bool(&S::has_low_latency_input, &S::low_latency_input));
    add("video", "render_thread", 0, flagged_bool(&S::has_render_thread, &S::render_thread));
    add("video", "present_thread", 0, flagged_bool(&S::has_present_thread, &S::present_thread));
    add("video", "frame_generation", 0, flagged_bool(&S::has_frame_generation, &S::frame_generation));
    add("video", "vsync", 17, [](const S& s, const fs::path&) -> Value {
        if (!s.has_vsync) return std::nullopt;
        return s.vsync == 0   ? "\"immediate\""
               : s.vsync < 0  ? "\"adaptive\""
               : s.vsync == 2 ? "\"vrr\""
                              : "\"on\"";
    });
    add("video", "frame_interpolation", 0,
        flagged_bool(&S::has_frame_interpolation, &S::frame_interpolation));
    add("video", "frame_interpolation_fps", 0,
        flagged_int(&S::has_frame_interpolation_fps, &S::frame_interpolation_fps));
    add("video", "aspect_ratio", 17, [](const S& s, const fs::path&) -> Value {
        if (!s.has_aspect_ratio) return std::nullopt;
        return "\"" + std::to_string(s.aspect_ratio_w) + ":" + std::to_string(s.aspect_ratio_h) + "\"";
    });
    add("video", "adaptive_view", 17, flagged_bool(&S::has_adaptive_view, &S::adaptive_view));
    add("video", "internal_resolution", 0, [](const S& s, const fs::path&) -> Value {
        if (!s.has_internal_resolution) return std::nullopt;
        const char* name = psx_ir_name(s.internal_resolution);
        if (!name && (s.internal_resolution < 2 || s.internal_resolution > 8640)) return std::nullopt;
        return "\"" + (name ? std::string(name) : std::to_string(s.internal_resolution)) + "\"";
    });

    add("hotkeys", "rewind_pad", 0, flagged_int(&S::has_rewind_pad, &S::rewind_pad));
    add("hotkeys", "save_state_menu_pad", 0,
        flagged_int(&S::has_save_state_menu_pad, &S::save_state_menu_pad));
    add("hotkeys", "fast_forward_speed", 0, [](const S& s, const fs::path&) -> Value {
        if (!s.has_fast_forward_speed) return std::nullopt;
        double v = s.fast_forward_speed;
        if (!std::isfinite(v))
            v = 4.0;
        else if (v < 1.0)
            v = 1.0;
        else if (v > 5.0)
            v = 5.0;
        else
            v = std::floor(v * 10.0 + 0.5) / 10.0;
        return format_double(v);
    });
    add("hotkeys", "fast_forward_mode", 0, [](const S& s, const fs::path&) -> Value {
        if (!s.has_fast_forward_mode) return std::nullopt;
        return s.fast_forward_mode ? "\"toggle\"" : "\"hold\"";
    });
    add("hotkeys", "fast_forward_pad", 0, flagged_int(&S::has_fast_forward_pad, &S::fast_forward_pad));
    add("hotkeys", "fast_forward_toggle_pad", 0,
        flagged_int(&S::has_fast_forward_toggle_pad, &S::fast_forward_toggle_pad));

    add("launcher", "skip_launcher", 0, flagged_bool(&S::has_skip_launcher, &S::skip_launcher));

    add("netplay", "player_name", 0, flagged_nonempty(&S::has_player_name, &S::player_name));
    add("netplay", "lobby_url", 0, flagged_nonempty(&S::has_lobby_url, &S::lobby_url));
    add("netplay", "address_echo", 0, [](const S& s, const fs::path&) -> Value {
        if (!s.has_address_echo) return std::nullopt;
        std::string echo = s.address_echo_host;
        if (s.address_echo_port != 80) echo += ":" + std::to_string(s.address_echo_port);
        return toml_quoted(echo);
    });

    add_path("bios", "path", 0, &S::has_bios_path, &S::bios_path);
    add_path("disc", "path", 0, &S::has_disc_path, &S::disc_path);
    add("disc", "selected", 0, flagged_int(&S::has_disc_selected, &S::disc_selected));
    add_path("memcard", "dir", 7, &S::has_memcard_dir, &S::memcard_dir);
    add_path("memcard", "card1", 7, &S::has_memcard_card1, &S::memcard_card1);
    add_path("memcard", "card2", 7, &S::has_memcard_card2, &S::memcard_card2);
    add("memcard", "enable1", 0, flagged_bool(&S::has_memcard_enable1, &S::memcard_enable1));
    add("memcard", "enable2", 0, flagged_bool(&S::has_memcard_enable2, &S::memcard_enable2));

    for (int p = 0; p < kSettingsPlayers; ++p) {
        add("controller", kDevKeys[p], 9, [p](const S& s, const fs::path&) -> Value {
            if (!s.has_device[p]) return std::nullopt;
            return toml_quoted(s.device[p]);
        });
        add("controller", kModeKeys[p], 9, [p](const S& s, const fs::path&) -> Value {
            if (!s.has_pad_mode[p]) return std::nullopt;
            return s.pad_mode[p] == kPadModeDigital ? "\"digital\"" : "\"analog\"";
        });
        add("controller", kDzKeys[p], 0, [p](const S& s, const fs::path&) -> Value {
            if (!s.has_player_deadzone[p]) return std::nullopt;
            return integer(s.player_deadzone[p]);
        });
    }
    add("controller", "multitap", 9, flagged_bool(&S::has_multitap, &S::multitap));
    add("controller", "multitap_analog", 0, flagged_bool(&S::has_multitap_analog, &S::multitap_analog));
    add("controller", "jogcon_force_feedback", 0,
        flagged_bool(&S::has_jogcon_force_feedback, &S::jogcon_force_feedback));
    // The shared deadzone as the file holds it; a new file, which writes
    // every flagged player's own line, gives it player 1's deadzone.
    add("controller", "deadzone", 9, flagged_int(&S::has_deadzone, &S::deadzone));
    v.back().fresh_value = [](const S& s, const fs::path&) -> Value {
        if (!s.has_deadzone && !s.has_player_deadzone[0]) return std::nullopt;
        return integer(s.has_player_deadzone[0] ? s.player_deadzone[0] : s.deadzone);
    };

    add("localization", "language", 0, flagged_text(&S::has_language, &S::language));
    add("audio", "device", 0, flagged_nonempty(&S::has_audio_device, &S::audio_device));
    add("tamblo_timing", "mode", 0, flagged_text(&S::has_tamblo_mode, &S::tamblo_mode));
    add("tamblo_timing", "extra_early", 0, flagged_int(&S::has_tamblo_extra_early, &S::tamblo_extra_early));
    add("tamblo_timing", "extra_late", 0, flagged_int(&S::has_tamblo_extra_late, &S::tamblo_extra_late));
    add("rewind", "enabled", 0, flagged_bool(&S::has_rewind_enabled, &S::rewind_enabled));
    add("rewind", "depth", 0, flagged_int(&S::has_rewind_depth, &S::rewind_depth));
    add("rewind", "interval", 0, flagged_int(&S::has_rewind_interval, &S::rewind_interval));
    return v;
}

const std::vector<Line>& layout() {
    static const std::vector<Line> lines = make_layout();
    return lines;
}

std::string line_text(const Line& l, const std::string& value, const char* eol) {
    std::string key = l.key;
    if (static_cast<int>(key.size()) < l.width)
        key.append(static_cast<std::size_t>(l.width) - key.size(), ' ');
    return key + " = " + value + eol;
}

// A whole new file: the two header lines, [video] always, and every other
// table that holds a flagged setting, in the layout's order.
std::string render_new(const UserSettings& s, const fs::path& folder) {
    std::string text =
        "# tessary user settings - written by the launcher. Safe to hand-edit.\n"
        "# Overrides the bundled game.toml; the command line overrides this file.\n";
    std::string table, lines;
    const auto flush = [&] {
        if (table == "video" || !lines.empty()) text += "\n[" + table + "]\n" + lines;
        lines.clear();
    };
    for (const Line& l : layout()) {
        if (l.table != table) {
            if (!table.empty()) flush();
            table = l.table;
        }
        const Value v = l.fresh_value ? l.fresh_value(s, folder) : l.value(s, folder);
        if (v) lines += line_text(l, *v, "\n");
    }
    flush();
    return text;
}

// A change to the file's text: `length` bytes at `at` replaced by `text`.
struct Edit {
    std::size_t at;
    std::size_t length;
    std::string text;
    std::size_t order;  // when it was made
};

class InPlace {
public:
    InPlace(const std::string& text, const toml::value& root, const fs::path& folder)
        : text_(text), root_(root), folder_(folder) {
        eol_ = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
        line_start_.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n') line_start_.push_back(i + 1);
    }

    // The file with every setting whose value in `want` differs from what
    // the file holds now written in, and the line of every setting the file
    // holds that `want` no longer flags taken out; false with the reason
    // when a setting has no place in this file's layout.
    bool apply(const UserSettings& want, std::string& out, std::string& why) {
        UserSettings now;
        settings_detail::read_all(root_, now, true);
        std::vector<std::string> new_tables;
        std::vector<std::pair<std::string, std::string>> added;  // table, line
        for (const Line& l : layout()) {
            if (same(l, want, now, folder_)) continue;
            const Value value = l.value(want, folder_);
            const toml::value* table = table_of(l.table);
            if (!value) {
                // Flagged no more: the setting goes back to its default.
                if (!table || !table->is_table() || !table->contains(l.key)) continue;
                if (!remove_line(table->at(l.key), l.key)) return cannot(l, why);
                removed_.push_back(&l);
                continue;
            }
            if (table && table->is_table() && table->contains(l.key)) {
                if (!replace_value(table->at(l.key), *value)) return cannot(l, why);
            } else if (table) {
                added.emplace_back(l.table, line_text(l, *value, eol_));
            } else {
                if (std::find(new_tables.begin(), new_tables.end(), l.table) == new_tables.end())
                    new_tables.push_back(l.table);
                added.emplace_back(l.table, line_text(l, *value, eol_));
            }
        }
        drop_obsolete_turbo_loads();
        // Lines of a table the file has go after its last line of keys, in
        // the layout's order.
        std::vector<std::string> done;
        for (const auto& [name, line] : added) {
            if (std::find(new_tables.begin(), new_tables.end(), name) != new_tables.end() ||
                std::find(done.begin(), done.end(), name) != done.end())
                continue;
            done.push_back(name);
            const std::optional<std::size_t> at = after_table_keys(name);
            if (!at) {
                why = "[" + name + "] is not a plain table in this file";
                return false;
            }
            std::string lines;
            for (const auto& [table, text] : added)
                if (table == name) lines += text;
            insert_at(*at, lines);
        }
        // Tables the file does not have go at its end.
        std::string tail;
        for (const std::string& name : new_tables) {
            tail += eol_ + std::string("[") + name + "]" + eol_;
            for (const auto& [table, line] : added)
                if (table == name) tail += line;
        }
        if (!tail.empty()) insert_at(text_.size(), tail);
        out = text_;
        // Later places first, so that earlier offsets stay right; at one
        // place a removal first, then the insertions from the last made to
        // the first, which leaves them in the order they were made.
        for (std::size_t i = 0; i < edits_.size(); ++i) edits_[i].order = i;
        std::sort(edits_.begin(), edits_.end(), [](const Edit& a, const Edit& b) {
            if (a.at != b.at) return a.at > b.at;
            if (a.length != b.length) return a.length > b.length;
            return a.order > b.order;
        });
        for (const Edit& e : edits_) out.replace(e.at, e.length, e.text);
        return true;
    }

private:
    bool cannot(const Line& l, std::string& why) const {
        why = "[" + l.table + "] " + l.key + " has no place of its own in this file";
        return false;
    }

    const toml::value* table_of(const std::string& name) const {
        if (!root_.is_table() || !root_.contains(name)) return nullptr;
        return &root_.at(name);
    }

    // Byte offset of a value's first character, or none when its place is
    // unknown.
    std::optional<std::size_t> offset_of(const toml::value& v) const {
        const toml::source_location loc = v.location();
        if (loc.line() == 0 || loc.line() > line_start_.size() || loc.column() == 0) return std::nullopt;
        const std::size_t at = line_start_[loc.line() - 1] + loc.column() - 1;
        if (at + loc.region() > text_.size()) return std::nullopt;
        return at;
    }

    bool replace_value(const toml::value& v, const std::string& value) {
        const std::optional<std::size_t> at = offset_of(v);
        if (!at) return false;
        edits_.push_back({*at, v.location().region(), value, 0});
        return true;
    }

    // The start of the line after the one holding the end of value v.
    std::size_t line_after(const toml::value& v, std::size_t at) const {
        const std::size_t nl = text_.find('\n', at + v.location().region());
        return nl == std::string::npos ? text_.size() : nl + 1;
    }

    // Where a new line of table `name` goes: after the last of its keys
    // that are not tables themselves, or after its header; none when the
    // table is not one with a header of its own.
    std::optional<std::size_t> after_table_keys(const std::string& name) const {
        const toml::value* table = table_of(name);
        if (!table || !table->is_table()) return std::nullopt;
        const std::optional<std::size_t> head = offset_of(*table);
        if (!head || !is_header_of(*head, name)) return std::nullopt;
        std::size_t at = line_after(*table, *head);
        for (const auto& [key, item] : table->as_table()) {
            if (item.is_table()) continue;
            const std::optional<std::size_t> item_at = offset_of(item);
            if (!item_at) return std::nullopt;
            at = std::max(at, line_after(item, *item_at));
        }
        return at;
    }

    // "[ name ]" at offset `at`.
    bool is_header_of(std::size_t at, const std::string& name) const {
        if (at >= text_.size() || text_[at] != '[' || text_.compare(at, 2, "[[") == 0) return false;
        const std::size_t close = text_.find(']', at);
        if (close == std::string::npos) return false;
        std::string inner = text_.substr(at + 1, close - at - 1);
        const std::size_t first = inner.find_first_not_of(" \t");
        const std::size_t last = inner.find_last_not_of(" \t");
        return first != std::string::npos && inner.substr(first, last - first + 1) == name;
    }

    void insert_at(std::size_t at, const std::string& lines) {
        std::string text = lines;
        // A last line without its line feed gets one first, once.
        if (at == text_.size() && !text_.empty() && text_.back() != '\n' && !ended_last_line_) {
            text = eol_ + text;
            ended_last_line_ = true;
        }
        edits_.push_back({at, 0, text, 0});
    }

    // Takes out the line of `key`, whose value is v, when the line holds
    // that key and its value alone (a comment after them aside).
    bool remove_line(const toml::value& v, const std::string& key) {
        const std::optional<std::size_t> at = offset_of(v);
        if (!at) return false;
        const std::size_t start = line_start_[v.location().line() - 1];
        const std::size_t name = text_.find_first_not_of(" \t", start);
        if (name == std::string::npos || text_.compare(name, key.size(), key) != 0) return false;
        const std::size_t after = text_.find_first_not_of(" \t", name + key.size());
        if (after == std::string::npos || text_[after] != '=') return false;
        edits_.push_back({start, line_after(v, *at) - start, "", 0});
        return true;
    }

    // The obsolete `turbo_loads` is never written: its line goes when it
    // holds nothing else.
    void drop_obsolete_turbo_loads() {
        const toml::value* video = table_of("video");
        if (video && video->is_table() && video->contains("turbo_loads"))
            remove_line(video->at("turbo_loads"), "turbo_loads");
    }

public:
    // The settings whose lines were taken out.
    const std::vector<const Line*>& removed() const { return removed_; }

private:
    const std::string& text_;
    const toml::value& root_;
    fs::path folder_;
    const char* eol_;
    std::vector<std::size_t> line_start_;
    std::vector<Edit> edits_;
    std::vector<const Line*> removed_;
    bool ended_last_line_ = false;
};

// The edited text reads back as the record for every setting it flags, and
// without the settings whose lines were taken out.
bool reads_back(const std::string& text, const std::string& name, const UserSettings& want,
                const std::vector<const Line*>& removed, const fs::path& folder, std::string& why) {
    if (text.size() > kConfigMaxBytes) {
        why = "it would grow past the " + std::to_string(kConfigMaxBytes) + "-byte limit";
        return false;
    }
    UserSettings back;
    try {
        settings_detail::read_all(toml_parse_text(text, name), back, true);
    } catch (const std::exception& e) {
        why = "the edit would not read back (" + toml_error_line(e) + ")";
        return false;
    }
    for (const Line& l : layout()) {
        const bool gone = std::find(removed.begin(), removed.end(), &l) != removed.end();
        if ((l.value(want, folder) && !same(l, back, want, folder)) || (gone && l.value(back, folder))) {
            why = "[" + l.table + "] " + l.key + " would not read back as written";
            return false;
        }
    }
    return true;
}

// The settings file is replaced by the rule of every player file: through
// a link, never over a read-only file, a failed write told with its reason
// (each once, on screen too).
bool publish(const fs::path& path, const std::string& text) {
    return psx::save_player_file(path, text, psx::kSettingsFile) == psx::PlayerFileWrite::kWritten;
}

}  // namespace

bool save_user_settings(const fs::path& path, const UserSettings& settings) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    const fs::path folder = path.parent_path();
    std::string text;
    std::string reason;
    switch (read_config_file(path, text, reason)) {
        case ConfigFileRead::kMissing:
            return publish(path, render_new(settings, folder));
        case ConfigFileRead::kUnreadable:
            // Whatever the player has there stays; a short file in its place
            // would lose it. Said once (the start-up line may have said it).
            settings_tell_not_read(path, reason);
            return false;
        case ConfigFileRead::kOverLimit:
            psx_message("%s: %s; the settings were not saved and the file is left as it is",
                        path.string().c_str(), reason.c_str());
            return false;
        case ConfigFileRead::kOk:
            break;
    }
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        return publish(path, render_new(settings, folder));
    toml::value root;
    try {
        root = toml_parse_text(text, path.string());
    } catch (const std::exception& e) {
        psx_message("%s: %s; the settings were not saved and the file is left as it is",
                    path.string().c_str(), toml_error_line(e).c_str());
        return false;
    }
    std::string edited, why;
    InPlace edit(text, root, folder);
    if (edit.apply(settings, edited, why) &&
        reads_back(edited, path.string(), settings, edit.removed(), folder, why)) {
        if (edited == text) return true;
        return publish(path, edited);
    }
    // The settings cannot be written into the file's own layout: the file
    // as it is goes aside first (under a name no earlier copy holds), then
    // a new one is written.
    fs::path aside;
    std::string error;
    if (!psx::free_kept_name(path, ".bak", aside) || !psx::atomic_create_file(aside, text, &error)) {
        psx_message("%s: %s, and no copy of it could be kept aside (%s); the settings were not saved",
                    path.string().c_str(), why.c_str(), error.empty() ? "every .bak name is taken" : error.c_str());
        return false;
    }
    psx_message("%s: %s; the settings were written as a new file and the old one is kept as %s",
                path.string().c_str(), why.c_str(), aside.string().c_str());
    return publish(path, render_new(settings, folder));
}

}  // namespace TessaryV4
