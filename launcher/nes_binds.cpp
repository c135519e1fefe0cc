// The NES keybinds.ini store.

#include "launcher/nes_binds.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "launcher/key_names.h"
#include "launcher/launcher_ini.h"
#include "launcher_file_limits.h"

namespace {

using launcher_file_limits::kMaxFileBytes;

// Holds the keyboard, Zapper and camera settings in static tables that start from the defaults and
// are overlaid by the file's sections. The calls that read a setting load the tables on first use.
// A change goes into the table first and is then written from there as single key lines, which
// leaves the gamepad sections of the same file to others. The whole file is written here only when
// it does not exist yet. These names are the file's keys, and their order is the button number.
const char* const kNesKbKeyName[kNesButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// Columns follow kNesKbKeyName. Only the first two players have default keys; players 2 and 3
// start with every button at 0, unbound.
constexpr int kNesDefaults[2][kNesButtons] = {{82, 81, 80, 79, 29, 27, 40, 49}, {26, 22, 4, 7, 14, 15, 49, 229}};
const char* const kNesCameraKeyName[kNesCameraKeys] = {"look_up",   "look_down",      "look_left",     "look_right",
                                                       "roll_left", "roll_right",     "zoom_in",       "zoom_out",
                                                       "sprite_smaller", "sprite_larger", "reset", "toggle"};
// Paired by index with kNesCameraKeyName, so the two lists must change together.
constexpr int kNesCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// The order of a written player section.
constexpr int kRunnerOrder[kNesButtons] = {4, 5, 7, 6, 0, 1, 2, 3};

int s_nes_binds[kNesPlayers][kNesButtons];
bool s_nes_zapper_mouse = true;
bool s_nes_zapper_crosshair = true;
int s_nes_camera_binds[kNesCameraKeys];
// Marks the camera keys that the file named during the last load, so that lmk_nes_binds_init can
// add just the others.
bool s_nes_camera_seen[kNesCameraKeys];
bool s_nes_init = false;

// Resets all the state the parser can change, so a second load carries nothing over from the
// first. It must run before the file is read or a default file is written.
void set_nes_defaults() {
    for (int p = 0; p < kNesPlayers; ++p)
        for (int b = 0; b < kNesButtons; ++b) s_nes_binds[p][b] = p < 2 ? kNesDefaults[p][b] : 0;
    s_nes_zapper_mouse = s_nes_zapper_crosshair = true;
    std::memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof s_nes_camera_binds);
    std::memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
}

// An empty value such as "up =" means unbound and does not reach the name lookup.
int nes_kb_name_to_scancode(const std::string& value) {
    if (value.empty()) return 0;
    return launcher_key_from_name(value.c_str());
}

// Case does not matter: "Yes", "TRUE" and "1" turn an option on. Everything else, including "on"
// and an empty value, turns it off.
bool truthy(std::string_view v) {
    std::string t(v.substr(0, 15));
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t == "true" || t == "1" || t == "yes";
}

// Overlays the file on tables that already hold the defaults, so a key the file leaves out keeps
// its value. When a key appears twice the later line wins. Key names are lower-cased before
// comparing, but section names must match exactly: "UP = W" works, "[Player1]" does not.
void nes_kb_load_ini(const std::string& text) {
    enum { kNone, kPlayer, kZapper, kCamera } section = kNone;
    int player = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = launcher_ini_trim(std::string_view(text).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            const std::size_t close = line.find(']');
            // A header without its closing bracket is taken to the end of the line, so "[zapper"
            // still opens the zapper section.
            const std::string_view name = line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1);
            // Cleared for every header, so an unknown section closes the one before it. Without
            // this, "a = a,b" under [gamepad1] would be read as a key of the last section opened.
            section = kNone;
            for (int p = 0; p < kNesPlayers; ++p)
                if (name == "player" + std::to_string(p + 1)) {
                    section = kPlayer;
                    player = p;
                }
            if (name == "zapper") section = kZapper;
            if (name == "camera") section = kCamera;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (section == kNone || eq == std::string_view::npos) continue;
        std::string key(launcher_ini_trim(line.substr(0, eq)));
        for (char& c : key) c = char(std::tolower(static_cast<unsigned char>(c)));
        const std::string value(launcher_ini_trim(line.substr(eq + 1)));
        if (section == kPlayer) {
            for (int b = 0; b < kNesButtons; ++b)
                if (key == kNesKbKeyName[b]) s_nes_binds[player][b] = nes_kb_name_to_scancode(value);
        } else if (section == kZapper) {
            if (key == "mouse") s_nes_zapper_mouse = truthy(value);
            if (key == "crosshair") s_nes_zapper_crosshair = truthy(value);
        } else {
            for (int c = 0; c < kNesCameraKeys; ++c)
                if (key == kNesCameraKeyName[c]) {
                    s_nes_camera_binds[c] = nes_kb_name_to_scancode(value);
                    // Set even when the value is empty or not a key name, so a camera key the user
                    // unbound is not given back its default at the next start.
                    s_nes_camera_seen[c] = true;
                }
        }
    }
}

// Takes its values from the tables, so set_nes_defaults must have run. Only the first two players
// get a section, as the others have no keys to show.
void write_default_file(const char* path) {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    char line[128];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        // Writes a, b, select, start and then the directions, while the table itself starts with
        // the directions.
        for (int b : kRunnerOrder) {
            std::snprintf(line, sizeof line, "%s = %s\n", kNesKbKeyName[b], launcher_key_name(s_nes_binds[p][b]));
            out += line;
        }
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int c = 0; c < kNesCameraKeys; ++c) {
        std::snprintf(line, sizeof line, "%s = %s\n", kNesCameraKeyName[c], launcher_key_name(s_nes_camera_binds[c]));
        out += line;
    }
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    for (int g = 1; g <= 2; ++g) {
        std::snprintf(line, sizeof line, "[gamepad%d]\n", g);
        out += line;
        // Fixed text: the parser here skips the gamepad sections, and no table in this store holds
        // their values.
        out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    psx::atomic_write_file(path, out);
}

void ensure_nes_binds(const char* path) {
    if (!s_nes_init) lmk_nes_binds_init(path);
}

// Writes the value now in the table, so callers store the new scancode first. Player numbers start
// at 0 here and at 1 in the file: player 2 goes to [player3].
void write_key(const char* path, int player, int button) {
    char section[24];
    std::snprintf(section, sizeof section, "player%d", player + 1);
    launcher_ini_kv_write(path, section, kNesKbKeyName[button], launcher_key_name(s_nes_binds[player][button]));
}

void write_camera(const char* path, int index) {
    launcher_ini_kv_write(path, "camera", kNesCameraKeyName[index], launcher_key_name(s_nes_camera_binds[index]));
}

}  // namespace

// Ends in one of four ways: the file is read and gains the camera keys it lacks, a missing file is
// created, an unreadable one is left alone with a message, and a null path just gives the
// defaults.
void lmk_nes_binds_init(const char* path) {
    set_nes_defaults();
    std::string text;
    std::string reason;
    psx::FileRefusal refusal = psx::FileRefusal::kNone;
    if (path && psx::read_regular_file(path, kMaxFileBytes, text, &reason, &refusal)) {
        nes_kb_load_ini(text);
        // Older files gain the camera keys they do not name.
        for (int c = 0; c < kNesCameraKeys; ++c)
            if (!s_nes_camera_seen[c]) write_camera(path, c);
    } else if (path && refusal == psx::FileRefusal::kMissing) {
        write_default_file(path);
    } else if (path) {
        // A file that is there but cannot be read is left as it is.
        std::fprintf(stderr, "tessary: %s is not read (%s); it is left as it is\n", path, reason.c_str());
    }
    // Set after a failed read too, so later calls work with the defaults and do not try the file
    // again each time.
    s_nes_init = true;
}

int lmk_nes_binds_get(const char* path, int player, int button) {
    ensure_nes_binds(path);
    // Out of range gives 0, the same answer as an unbound button.
    if (player < 0 || player >= kNesPlayers || button < 0 || button >= kNesButtons) return 0;
    return s_nes_binds[player][button];
}

void lmk_nes_binds_set(const char* path, int player, int button, int scancode) {
    if (player < 0 || player >= kNesPlayers || button < 0 || button >= kNesButtons) return;
    // Loading has to come before the store below, or the first load would replace the new key with
    // the default or the old value from the file.
    ensure_nes_binds(path);
    s_nes_binds[player][button] = scancode;
    write_key(path, player, button);
}

void lmk_nes_binds_reset(const char* path, int player) {
    if (player < 0 || player >= kNesPlayers) return;
    ensure_nes_binds(path);
    for (int b = 0; b < kNesButtons; ++b) {
        // Resetting player 2 or 3 unbinds all eight buttons, because the defaults table has only
        // two rows.
        s_nes_binds[player][b] = player < 2 ? kNesDefaults[player][b] : 0;
        write_key(path, player, b);
    }
}

void lmk_nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure_nes_binds(path);
    // Each result is optional; a null pointer is skipped.
    if (mouse) *mouse = s_nes_zapper_mouse ? 1 : 0;
    if (crosshair) *crosshair = s_nes_zapper_crosshair ? 1 : 0;
}

void lmk_nes_zapper_set(const char* path, int mouse, int crosshair) {
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int lmk_nes_camera_bind_get(const char* path, int index) {
    ensure_nes_binds(path);
    return index >= 0 && index < kNesCameraKeys ? s_nes_camera_binds[index] : 0;
}

void lmk_nes_camera_bind_set(const char* path, int index, int scancode) {
    if (index < 0 || index >= kNesCameraKeys) return;
    // As with the player keys, the table must be loaded before it is changed.
    ensure_nes_binds(path);
    s_nes_camera_binds[index] = scancode;
    write_camera(path, index);
}

// Restores and writes the camera keys one at a time; player keys and Zapper options stay as they
// are.
void lmk_nes_camera_bind_reset(const char* path) {
    ensure_nes_binds(path);
    for (int c = 0; c < kNesCameraKeys; ++c) {
        s_nes_camera_binds[c] = kNesCameraDefaults[c];
        write_camera(path, c);
    }
}
