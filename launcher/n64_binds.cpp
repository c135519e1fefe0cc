// The N64 input.cfg store.

#include "launcher/n64_binds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "config/sdl_names.h"
#include "launcher_file_limits.h"

namespace {

using launcher_file_limits::kMaxFileBytes;

struct N64Slot {
    int kind;
    int value;
};

// The position in this list is the input number used everywhere here, and the default tables
// follow the same order. The strings are also the names in the file, compared with exact case, so
// renaming one orphans its saved lines.
const char* const kN64InputKey[kN64Inputs] = {"A",         "B",           "Z",          "START",      "DPAD_UP",
                                              "DPAD_DOWN", "DPAD_LEFT",   "DPAD_RIGHT", "L",          "R",
                                              "C_UP",      "C_DOWN",      "C_LEFT",     "C_RIGHT",    "STICK_UP",
                                              "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
const char* const kDevName[2] = {"kb", "pad"};
// Indexed by kind: the parser turns a word into its index and the writer turns the index back into
// the word, so the order must match the kind numbers the callers use.
const char* const kFieldName[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

constexpr N64Slot kEmpty{0, -1};
// Keyboard: slot 0 and slot 1 per input.
constexpr N64Slot kN64DefaultsKb[kN64Inputs][2] = {
    {{1, 27}, kEmpty}, {{1, 29}, kEmpty}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, kEmpty},
    {{1, 81}, kEmpty}, {{1, 80}, kEmpty}, {{1, 79}, kEmpty},   {{1, 20}, kEmpty},  {{1, 8}, kEmpty},
    {{1, 12}, kEmpty}, {{1, 14}, kEmpty}, {{1, 13}, kEmpty},   {{1, 15}, kEmpty},  {{1, 26}, kEmpty},
    {{1, 22}, kEmpty}, {{1, 4}, kEmpty},  {{1, 7}, kEmpty}};
// Two slots allow two sources for one input: Z holds {3, 4} and {3, 5}, axis+ 4 and axis+ 5, which
// the label function shows as LT and RT.
constexpr N64Slot kN64DefaultsPad[kN64Inputs][2] = {
    {{2, 0}, kEmpty},  {{2, 1}, kEmpty},  {{3, 4}, {3, 5}},  {{2, 6}, kEmpty}, {{2, 11}, kEmpty},
    {{2, 12}, kEmpty}, {{2, 13}, kEmpty}, {{2, 14}, kEmpty}, {{2, 9}, kEmpty}, {{2, 10}, kEmpty},
    {{4, 3}, kEmpty},  {{3, 3}, kEmpty},  {{4, 2}, kEmpty},  {{3, 2}, kEmpty}, {{4, 1}, kEmpty},
    {{3, 1}, kEmpty},  {{4, 0}, kEmpty},  {{3, 0}, kEmpty}};

N64Slot s_n64_binds[2][kN64Inputs][2];
bool s_n64_loaded = false;

const char* file_of(const char* path) { return path && *path ? path : "input.cfg"; }

// Copies a whole device block at once, which needs the default tables and s_n64_binds[dev] to have
// the same shape.
void reset_device(int dev) {
    std::memcpy(s_n64_binds[dev], dev == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_n64_binds[dev]);
}

// Accepts a number only when nothing follows it: "12" passes, while "12x" and an empty string
// fail. On failure *out keeps its old value.
bool decimal(const char* s, int* out) {
    if (!*s) return false;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (*end) return false;
    *out = int(v);
    return true;
}

// Splits the line in place by writing terminators into it, so the buffer must be writable.
// "kb.A.0=key:27" becomes "kb", "A", "0" and "key:27", and ends as kind 1, value 27. Nothing is
// trimmed: in "kb.A.0 = key:27" the index reads "0 " and the line is dropped.
void parse_line(char* line) {
    const std::size_t n = std::strlen(line);
    if (n == 0 || line[0] == '#') return;
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = '\0';
    char* field = eq + 1;
    char* dot1 = std::strchr(line, '.');
    char* dot2 = dot1 ? std::strchr(dot1 + 1, '.') : nullptr;
    if (!dot1 || !dot2) return;
    *dot1 = '\0';
    *dot2 = '\0';
    int dev = -1;
    for (int d = 0; d < 2; ++d)
        if (std::strcmp(line, kDevName[d]) == 0) dev = d;
    int input = -1;
    for (int i = 0; i < kN64Inputs; ++i)
        if (std::strcmp(dot1 + 1, kN64InputKey[i]) == 0) input = i;
    int idx = -1;
    // A line that fails any check is dropped before the table is touched, so the binding that was
    // there stays.
    if (dev < 0 || input < 0 || !decimal(dot2 + 1, &idx) || idx < 0 || idx > 1) return;
    N64Slot slot = kEmpty;
    if (std::strcmp(field, "none") != 0) {
        char* colon = std::strchr(field, ':');
        int value = 0;
        if (!colon || !decimal(colon + 1, &value)) return;
        *colon = '\0';
        int kind = 0;
        // Starts at 1 because "none" has no number and was handled above; kind 0 left after the
        // loop therefore means an unknown word.
        for (int k = 1; k < 8; ++k)
            if (std::strcmp(field, kFieldName[k]) == 0) kind = k;
        if (kind == 0) return;
        slot = N64Slot{kind, value};
    }
    // Since a slot 0 line clears slot 1, a slot 1 line counts only when it comes after it. With
    // the keyboard defaults for Z, a lone "kb.Z.0=key:29" leaves 29 in slot 0 and nothing in slot
    // 1.
    s_n64_binds[dev][input][idx] = slot;
    // Naming slot 0 empties slot 1: a file that names only slot 0 leaves no
    // stale alternate.
    if (idx == 0) s_n64_binds[dev][input][1] = kEmpty;
}

// The defaults go in first, so a file that is missing or refused by the reader leaves a complete
// table.
void load_file(const char* path) {
    reset_device(0);
    reset_device(1);
    std::string text;
    if (!psx::read_regular_file(file_of(path), kMaxFileBytes, text)) return;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        // Only the first 255 characters of a line are parsed; the rest is skipped, because pos
        // moves on past the real line end.
        std::string line = text.substr(pos, std::min<std::size_t>(end - pos, 255));
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        parse_line(line.data());
        pos = end + 1;
    }
}

// Builds the file from the table alone, so hand-written comments and unknown lines do not survive
// a save. Slot 0 is written before slot 1, the order parse_line depends on.
void save_file(const char* path) {
    std::string out =
        "# ThornvaleDodero input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < kN64Inputs; ++i)
            for (int k = 0; k < 2; ++k) {
                const N64Slot& s = s_n64_binds[d][i][k];
                char line[96];
                // An emptied slot is written as "none", so that the user's
                // choice outlives the defaults the reader starts from.
                if (s.kind >= 1 && s.kind <= 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevName[d], kN64InputKey[i], k,
                                  kFieldName[s.kind], s.value);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevName[d], kN64InputKey[i], k);
                out += line;
            }
    psx::atomic_write_file(file_of(path), out);
}

void ensure_n64_binds(const char* path) {
    if (!s_n64_loaded) lmk_n64_binds_init(path);
}

}  // namespace

// Reads the file again even when the table is already loaded, dropping what was in memory. The
// result is 1 also when the defaults had to serve.
int lmk_n64_binds_init(const char* path) {
    load_file(path);
    s_n64_loaded = true;
    return 1;
}

void lmk_n64_binds_get(const char* path, int dev, int input, int slot, int* kind, int* value) {
    // Set before the range check, so a caller with a bad index still gets "none" (0 and -1).
    // Either pointer may be null.
    if (kind) *kind = 0;
    if (value) *value = -1;
    if (dev < 0 || dev > 1 || slot < 0 || slot > 1 || input < 0 || input >= kN64Inputs) return;
    ensure_n64_binds(path);
    if (kind) *kind = s_n64_binds[dev][input][slot].kind;
    if (value) *value = s_n64_binds[dev][input][slot].value;
}

// Unlike a slot 0 line in the file, setting slot 0 here leaves slot 1 alone. Both slots are then
// written, so reading the file back gives the same pair.
void lmk_n64_binds_set(const char* path, int dev, int input, int slot, int kind, int value) {
    if (dev < 0 || dev > 1 || slot < 0 || slot > 1 || input < 0 || input >= kN64Inputs) return;
    ensure_n64_binds(path);
    s_n64_binds[dev][input][slot] = N64Slot{kind, value};
    save_file(path);
}

void lmk_n64_binds_reset_device(const char* path, int dev) {
    if (dev < 0 || dev > 1) return;
    // Must come before the reset: the save writes both devices, and without the load the other one
    // would go out as empty slots.
    ensure_n64_binds(path);
    reset_device(dev);
    save_file(path);
}

void lmk_n64_binds_label(int kind, int value, char* buf, std::size_t size) {
    if (!buf || !size) return;
    static const char* const kButtons[] = {"A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",
                                           "L3", "R3", "LB", "RB",       "D-Pad Up",   "D-Pad Down", "D-Pad Left",
                                           "D-Pad Right"};
    static const char* const kAxisPlus[] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT",
                                            "RT"};
    // A trigger has the same name in both directions, so indices 4 and 5 read LT and RT in both
    // tables.
    static const char* const kAxisMinus[] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    switch (kind) {
        case 1: {
            const char* name = psx_sdl_scancode_name(value);
            // A scancode without a name is still shown by its number, for example "Key 300".
            if (name && *name)
                std::snprintf(buf, size, "%s", name);
            else
                std::snprintf(buf, size, "Key %d", value);
            break;
        }
        case 2:
            std::snprintf(buf, size, "%s", value >= 0 && value <= 14 ? kButtons[value] : "Button");
            break;
        case 3:
            std::snprintf(buf, size, "%s", value >= 0 && value <= 5 ? kAxisPlus[value] : "Axis+");
            break;
        case 4:
            std::snprintf(buf, size, "%s", value >= 0 && value <= 5 ? kAxisMinus[value] : "Axis-");
            break;
        case 5:
            std::snprintf(buf, size, "Btn %d", value);
            break;
        case 6:
            std::snprintf(buf, size, "Axis %d+", value);
            break;
        case 7:
            std::snprintf(buf, size, "Axis %d-", value);
            break;
        default:
            // The UTF-8 bytes of a long dash, shown for an empty slot or an unknown kind.
            std::snprintf(buf, size, "\xE2\x80\x94");
            break;
    }
}
