// input.ini: the 24-control default map, the per-device maps, the source-list grammar, the
// reader and the default file, and the two local players.

#include "host/host_input_config.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "base/host_paths.h"
#include "base/messages.h"
#include "base/regular_file.h"
#include "config/keybinds.h"
#include "config/pad_controls.h"
#include "host/host_runtime_files.h"

namespace fs = std::filesystem;

namespace {

ControllerMap empty_map() {
    ControllerMap m;
    for (int i = 0; i < kPadControls; ++i) {
        m[i].psx_bits = kPsxPadControls[i].pad_mask;
        m[i].name = kPsxPadControls[i].key;
        m[i].fold_bits = kPsxPadControls[i].fold_mask;
    }
    return m;
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void add_source(std::vector<GamepadSource>& out, std::string_view entry) {
    PsxPadSource src{};
    if (psx_pad_source_parse(entry, &src)) out.push_back({src.kind, src.index});
}

PsxButtonMap* find_control(ControllerMap& map, std::string_view name) {
    for (PsxButtonMap& e : map) {
        if (name == e.name) return &e;
    }
    return nullptr;
}

// A file larger than this is not an input map anyone wrote; it is not read.
constexpr std::uintmax_t kMaxInputFileBytes = 1u << 20;

// The file's text, or false when it cannot be read as a regular file of
// at most the limit; the player is told why once per run.
bool read_input_file(const fs::path& path, std::string* text) {
    std::string why;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (psx::read_regular_file(path, kMaxInputFileBytes, *text, &why, &refusal)) return true;
    static bool told = false;
    if (told) return false;
    const char* kUsed = "so it is ignored and the built-in gamepad bindings are used";
    fs::path to;
    std::string link_why;
    if (!psx::follow_file_link(path, to, link_why)) {
        // A link that leads nowhere or round in a loop: said as that.
        told = true;
        psx_message("%s %s, %s; point the link at your input.ini, or remove it", path.string().c_str(),
                    link_why.c_str(), kUsed);
    } else if (refusal == psx::FileRefusal::kTooLarge) {
        told = true;
        psx_message("%s is %s, %s; shorten or remove the file", path.string().c_str(), why.c_str(), kUsed);
    } else if (refusal == psx::FileRefusal::kNotRegular) {
        told = true;
        psx_message("%s is %s, %s; move it away to have the file made there", path.string().c_str(), why.c_str(),
                    kUsed);
    } else if (refusal != psx::FileRefusal::kMissing) {
        told = true;
        psx_message("%s cannot be read (%s), %s; make it a readable file, or remove it", path.string().c_str(),
                    why.c_str(), kUsed);
    }
    return false;
}

void parse_file(const std::string& text) {
    bool enabled = true;
    std::string section;
    ControllerMap* device = nullptr;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        const std::size_t cut = line.find_first_of(";#");
        if (cut != std::string_view::npos) line = line.substr(0, cut);
        line = trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = lower(trim(line.substr(1, line.size() - 2)));
            device = nullptr;
            if (section.size() > 8 && section.compare(0, 8, "mapping.") == 0) {
                const std::string key = section.substr(8);
                auto it = controller_maps_by_guid.find(key);
                if (it == controller_maps_by_guid.end())
                    it = controller_maps_by_guid.emplace(key, controller_map).first;
                device = &it->second;
            }
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = lower(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        if (section == "controller") {
            if (key == "enabled") {
                const std::string v = lower(value);
                if (v == "1" || v == "true" || v == "yes" || v == "on") enabled = true;
                if (v == "0" || v == "false" || v == "no" || v == "off") enabled = false;
            } else if (key == "deadzone") {
                const std::string v(value);
                const long n = std::strtol(v.c_str(), nullptr, 10);
                controller_deadzone = static_cast<std::int32_t>(std::clamp<long>(n, 0, 32767));
            }
        } else if (section == "mapping" || device) {
            ControllerMap& map = device ? *device : controller_map;
            if (PsxButtonMap* e = find_control(map, key)) e->sources = parse_source_list(value);
        }
    }
    if (!enabled) {
        for (PsxButtonMap& e : controller_map) e.sources.clear();
        for (auto& [key, map] : controller_maps_by_guid) {
            for (PsxButtonMap& e : map) e.sources.clear();
        }
    }
}

}  // namespace

ControllerMap controller_map = empty_map();
ControllerMapsByGuid controller_maps_by_guid;
std::int32_t controller_deadzone = 3277;
std::int32_t controller_anti_deadzone = 0;
PlayerInput g_players[2];

std::vector<GamepadSource> parse_source_list(std::string_view text) {
    std::vector<GamepadSource> out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t comma = text.find(',', pos);
        add_source(out,
                   text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        if (comma == std::string_view::npos) break;
        pos = comma + 1;
    }
    return out;
}

void apply_sources_to_map(const char* name, std::string_view text) {
    if (!name) return;
    if (PsxButtonMap* e = find_control(controller_map, name)) e->sources = parse_source_list(text);
}

const std::string& input_config_default_text() {
    static const std::string text = [] {
        std::string t =
            "; Tessary input mapping. PSX buttons are active when any listed source is pressed.\n"
            "; Sources use SDL/Xbox names: a,b,x,y,back,start,leftshoulder,rightshoulder,\n"
            "; lefttrigger[/+],righttrigger[/+],leftstick,rightstick (stick clicks -> L3/R3),\n"
            "; dpup,dpdown,dpleft,dpright,leftx-/leftx+/lefty-/lefty+.\n"
            "; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
            "; Optional per-device overrides: [mapping.<sdl-guid>].\n"
            "\n"
            "[controller]\n"
            "enabled = true\n"
            "device = 0\n"
            "deadzone = 3277\n"
            "\n"
            "[mapping]\n";
        for (const PsxPadControl& c : kPsxPadControls)
            t += std::string(c.key) + " = " + c.default_source + "\n";
        return t;
    }();
    return text;
}

void input_config_reset_defaults() {
    for (PsxButtonMap& e : controller_map) e.sources.clear();
    for (const PsxPadControl& c : kPsxPadControls) apply_sources_to_map(c.key, c.default_source);
    controller_maps_by_guid.clear();
}

void load_input_config_in(const fs::path& dir) {
    input_config_reset_defaults();

    const fs::path path = dir / "input.ini";
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (st.type() == fs::file_type::not_found) {
        // Published whole, so an interrupted write never leaves a file
        // that drops the bindings.
        psx::atomic_write_file(path, input_config_default_text());
    } else {
        std::string text;
        if (read_input_file(path, &text)) parse_file(text);
    }
    psx_keybinds_init((dir.string() + "/").c_str());
}

void load_input_config(const char* argv0) { load_input_config_in(host_player_files_folder(argv0)); }
