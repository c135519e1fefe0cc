// The Game Boy runtime_prefs.ini store.

#include "launcher/gb_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher_ini.h"

namespace {

// Keeps the Game Boy key bindings in one in-memory table, filled from the defaults and then from
// the preference file. Getters and setters first make sure the table is loaded, so the first call
// may read the file. Setters change the table and, when a path is given, merge all its slots back
// into the file. Key 0 means unbound throughout.
const char* const kGbActionName[kGbButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Rows follow the order of kGbActionName, columns are primary and alternate. The 0 in {40, 0}
// leaves start without an alternate key.
constexpr int kGbDefaults[kGbButtons][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7},
                                            {29, 13}, {27, 14}, {40, 0}, {42, 229}};

int s_gb_binds[kGbButtons][2];
bool s_loaded = false;

// Button 4, slot 1 gives "keyboard.a.1"; loading and writing both build names here, so they must
// agree.
std::string slot_name(int button, int slot) {
    return std::string("keyboard.") + kGbActionName[button] + "." + std::to_string(slot);
}


void gb_load_prefs(const char* path) {
    std::vector<std::string> lines;
    launcher_ini_read_lines(path, &lines);
    for (const std::string& raw : lines) {
        const std::string_view line = launcher_ini_trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view name = launcher_ini_trim(line.substr(0, eq)), value = launcher_ini_trim(line.substr(eq + 1));
        for (int b = 0; b < kGbButtons; ++b)
            for (int s = 0; s < 2; ++s) {
                if (name != slot_name(b, s)) continue;
                // A value that is neither "key:" nor "none" leaves the slot as it was. "key:"
                // without a number parses as 0, which is unbound.
                if (value.substr(0, 4) == "key:")
                    s_gb_binds[b][s] = int(std::strtol(std::string(value.substr(4)).c_str(), nullptr, 10));
                else if (value == "none")
                    s_gb_binds[b][s] = 0;
            }
    }
}

void gb_write_prefs(const char* path) {
    std::vector<std::string> lines;
    if (!launcher_ini_read_lines(path, &lines)) return;  // there but unreadable: never replace it
    for (int b = 0; b < kGbButtons; ++b)
        for (int s = 0; s < 2; ++s) {
            const std::string name = slot_name(b, s);
            const std::string line =
                s_gb_binds[b][s] ? name + "=key:" + std::to_string(s_gb_binds[b][s]) : name + "=none";
            bool replaced = false;
            for (std::string& l : lines)
                if (launcher_ini_line_sets(l, name)) {
                    l = line;
                    replaced = true;
                    break;
                }
            // A slot the file has no line for is added at the end, so after a write every slot has
            // a line, "none" included.
            if (!replaced) lines.push_back(line);
        }
    launcher_ini_write_lines(path, lines);
}

// A key bound to more than one slot stays on one: the first slot whose key
// is not its default (the user's own choice), else the first.
void remove_duplicates() {
    // i and j number the slots flat: index / 2 is the button, index % 2 the slot. If the file puts
    // 29 on up's primary (index 0), that differs from its default 82 and is kept, while the
    // default 29 on a's primary (index 8) becomes 0.
    for (int i = 0; i < kGbButtons * 2; ++i) {
        const int key = s_gb_binds[i / 2][i % 2];
        if (key == 0) continue;
        int keep = -1;
        for (int j = 0; j < kGbButtons * 2 && keep < 0; ++j)
            if (s_gb_binds[j / 2][j % 2] == key && key != kGbDefaults[j / 2][j % 2]) keep = j;
        if (keep < 0)
            for (int j = 0; j < kGbButtons * 2 && keep < 0; ++j)
                if (s_gb_binds[j / 2][j % 2] == key) keep = j;
        for (int j = 0; j < kGbButtons * 2; ++j)
            if (j != keep && s_gb_binds[j / 2][j % 2] == key) s_gb_binds[j / 2][j % 2] = 0;
    }
}

void ensure_gb_binds(const char* path) {
    // Only the first call reads the file; later calls use the table whatever path they pass.
    if (!s_loaded) lmk_gb_binds_init(path);
}

}  // namespace

int lmk_gb_binds_init(const char* path) {
    // Defaults go in first so that slots the file doesn't mention keep them. Duplicates are
    // removed last, since a key from the file may equal another slot's default.
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    if (path) gb_load_prefs(path);
    remove_duplicates();
    s_loaded = true;
    return 1;
}

int lmk_gb_binds_get_slot(const char* path, int button, int slot) {
    ensure_gb_binds(path);
    // Out of range gives 0, the same answer as an unbound slot.
    if (button < 0 || button >= kGbButtons || slot < 0 || slot > 1) return 0;
    return s_gb_binds[button][slot];
}

int lmk_gb_binds_get(const char* path, int button) { return lmk_gb_binds_get_slot(path, button, 0); }

void lmk_gb_binds_set_slot(const char* path, int button, int slot, int scancode) {
    if (scancode >= 512 || slot < 0 || slot >= 2 || button < 0 || button >= kGbButtons) return;
    ensure_gb_binds(path);
    // Takes the key away from its old slot before binding it. Giving 13 to up clears a's
    // alternate. Unbinding with 0 skips this, as many slots may hold 0.
    if (scancode != 0)
        for (int b = 0; b < kGbButtons; ++b)
            for (int s = 0; s < 2; ++s)
                if (s_gb_binds[b][s] == scancode) s_gb_binds[b][s] = 0;
    s_gb_binds[button][slot] = scancode;
    if (path) gb_write_prefs(path);
}

void lmk_gb_binds_set(const char* path, int button, int scancode) { lmk_gb_binds_set_slot(path, button, 0, scancode); }

void lmk_gb_binds_reset(const char* path) {
    // Loading first sets s_loaded; otherwise the next call would load the table again over this
    // reset when there is no path to write to.
    ensure_gb_binds(path);
    std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    if (path) gb_write_prefs(path);
}
