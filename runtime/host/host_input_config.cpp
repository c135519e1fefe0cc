// input.ini: the 24-control default map, the per-device maps, the source-list grammar, the
// reader and the default file, and the two local players.

#include "host/host_input_config.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/host_paths.h"
#include "config/keybinds.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

struct ControlSpec {
    const char* name;
    std::uint16_t psx_bits;
    std::uint16_t fold_bits;
    const char* default_sources;
};

constexpr ControlSpec kControls[kPadControls] = {
    {"up", 0x0010, 0, "dpup"},          {"down", 0x0040, 0, "dpdown"},     {"left", 0x0080, 0, "dpleft"},
    {"right", 0x0020, 0, "dpright"},    {"cross", 0x4000, 0, "a"},         {"circle", 0x2000, 0, "b"},
    {"square", 0x8000, 0, "x"},         {"triangle", 0x1000, 0, "y"},      {"l1", 0x0400, 0, "leftshoulder"},
    {"r1", 0x0800, 0, "rightshoulder"}, {"l2", 0x0100, 0, "lefttrigger"},  {"r2", 0x0200, 0, "righttrigger"},
    {"l3", 0x0002, 0, "leftstick"},     {"r3", 0x0004, 0, "rightstick"},   {"start", 0x0008, 0, "start"},
    {"select", 0x0001, 0, "back"},      {"ls_up", 0, 0x0010, "lefty-"},    {"ls_down", 0, 0x0040, "lefty+"},
    {"ls_left", 0, 0x0080, "leftx-"},   {"ls_right", 0, 0x0020, "leftx+"}, {"rs_up", 0, 0, "righty-"},
    {"rs_down", 0, 0, "righty+"},       {"rs_left", 0, 0, "rightx-"},      {"rs_right", 0, 0, "rightx+"},
};

ControllerMap empty_map() {
    ControllerMap m;
    for (int i = 0; i < kPadControls; ++i) {
        m[i].psx_bits = kControls[i].psx_bits;
        m[i].name = kControls[i].name;
        m[i].fold_bits = kControls[i].fold_bits;
    }
    return m;
}

// Source names of the grammar, first match wins. Axis entries with
// `needs_sign` add nothing without a sign; trigger axes are negative only
// with a minus sign.
struct NamedSource {
    const char* name;
    std::int32_t kind;  // kSourceButton, or kSourceAxisPos for an axis
    std::int32_t index;
    std::int32_t fixed_sign;  // 0: the entry's sign decides; +1/-1 fixed
    bool needs_sign;
};

constexpr NamedSource kNames[] = {
    {"a", kSourceButton, 0, 0, false},
    {"b", kSourceButton, 1, 0, false},
    {"x", kSourceButton, 2, 0, false},
    {"y", kSourceButton, 3, 0, false},
    {"back", kSourceButton, 4, 0, false},
    {"view", kSourceButton, 4, 0, false},
    {"select", kSourceButton, 4, 0, false},
    {"guide", kSourceButton, 5, 0, false},
    {"start", kSourceButton, 6, 0, false},
    {"menu", kSourceButton, 6, 0, false},
    {"leftstick", kSourceButton, 7, 0, false},
    {"rightstick", kSourceButton, 8, 0, false},
    {"leftshoulder", kSourceButton, 9, 0, false},
    {"lb", kSourceButton, 9, 0, false},
    {"l1", kSourceButton, 9, 0, false},
    {"rightshoulder", kSourceButton, 10, 0, false},
    {"rb", kSourceButton, 10, 0, false},
    {"r1", kSourceButton, 10, 0, false},
    {"dpup", kSourceButton, 11, 0, false},
    {"dpadup", kSourceButton, 11, 0, false},
    {"dpdown", kSourceButton, 12, 0, false},
    {"dpaddown", kSourceButton, 12, 0, false},
    {"dpleft", kSourceButton, 13, 0, false},
    {"dpadleft", kSourceButton, 13, 0, false},
    {"dpright", kSourceButton, 14, 0, false},
    {"dpadright", kSourceButton, 14, 0, false},
    {"lefttrigger", kSourceAxisPos, 4, 0, false},
    {"lt", kSourceAxisPos, 4, 0, false},
    {"l2", kSourceAxisPos, 4, 0, false},
    {"righttrigger", kSourceAxisPos, 5, 0, false},
    {"rt", kSourceAxisPos, 5, 0, false},
    {"r2", kSourceAxisPos, 5, 0, false},
    {"leftx", kSourceAxisPos, 0, 0, true},
    {"lefty", kSourceAxisPos, 1, 0, true},
    {"rightx", kSourceAxisPos, 2, 0, true},
    {"righty", kSourceAxisPos, 3, 0, true},
    {"lsright", kSourceAxisPos, 0, +1, false},
    {"lsleft", kSourceAxisPos, 0, -1, false},
    {"lsdown", kSourceAxisPos, 1, +1, false},
    {"lsup", kSourceAxisPos, 1, -1, false},
    {"rsright", kSourceAxisPos, 2, +1, false},
    {"rsleft", kSourceAxisPos, 2, -1, false},
    {"rsdown", kSourceAxisPos, 3, +1, false},
    {"rsup", kSourceAxisPos, 3, -1, false},
};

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
    std::string name = lower(trim(entry));
    if (name.empty() || name == "none" || name == "disabled") return;
    int sign = 0;
    if (name.size() >= 2 && (name.back() == '+' || name.back() == '-')) {
        const unsigned char before = static_cast<unsigned char>(name[name.size() - 2]);
        if (std::isalnum(before) || before == '_') {
            sign = name.back() == '+' ? 1 : -1;
            name.pop_back();
        }
    }
    for (const NamedSource& n : kNames) {
        if (name != n.name) continue;
        if (n.kind == kSourceButton) {
            out.push_back({kSourceButton, n.index});
        } else if (n.fixed_sign != 0) {
            out.push_back({n.fixed_sign > 0 ? kSourceAxisPos : kSourceAxisNeg, n.index});
        } else if (n.needs_sign) {
            if (sign != 0) out.push_back({sign > 0 ? kSourceAxisPos : kSourceAxisNeg, n.index});
        } else {
            out.push_back({sign < 0 ? kSourceAxisNeg : kSourceAxisPos, n.index});
        }
        return;
    }
    if (const int b = host_sdl_gamepad_button_from_name(name.c_str()); b >= 0) {
        out.push_back({kSourceButton, b});
    } else if (const int a = host_sdl_gamepad_axis_from_name(name.c_str()); a >= 0) {
        out.push_back({sign < 0 ? kSourceAxisNeg : kSourceAxisPos, a});
    }
}

PsxButtonMap* find_control(ControllerMap& map, std::string_view name) {
    for (PsxButtonMap& e : map) {
        if (name == e.name) return &e;
    }
    return nullptr;
}

// The folder of the running executable: the program file's own folder,
// else argv[0]'s made absolute, else the current folder.
fs::path exe_dir_from_argv(const char* argv0) {
    if (const std::string d = plat_executable_dir(); !d.empty()) return d;
    if (argv0 && *argv0) {
        std::error_code ec;
        const fs::path abs = TessaryV4::host_absolute(fs::path(argv0), ec);
        if (!ec && abs.has_parent_path()) return abs.parent_path();
    }
    return ".";
}

// A file larger than this is not an input map anyone wrote; it is not read.
constexpr std::uintmax_t kMaxInputFileBytes = 1u << 20;

// The file's text, or false when it cannot be read as a regular file.
bool read_input_file(const fs::path& path, std::string* text) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxInputFileBytes) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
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
        for (const ControlSpec& c : kControls) t += std::string(c.name) + " = " + c.default_sources + "\n";
        return t;
    }();
    return text;
}

void input_config_reset_defaults() {
    for (PsxButtonMap& e : controller_map) e.sources.clear();
    for (const ControlSpec& c : kControls) apply_sources_to_map(c.name, c.default_sources);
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

void load_input_config(const char* argv0) { load_input_config_in(exe_dir_from_argv(argv0)); }
