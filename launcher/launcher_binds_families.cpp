// The binding editor's branches for the console families other than the
// PlayStation: which store each family uses, its labels, and the SNES
// gamepad list in config.ini with its per-gamepad profiles. The PlayStation
// program never selects these families; the editor is one piece of code for
// all of them.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii_text.h"
#include "config/sdl_names.h"
#include "launcher/gb_binds.h"
#include "launcher/genesis_binds.h"
#include "launcher/key_names.h"
#include "launcher/loomkit_keybinds.h"
#include "launcher/n64_binds.h"
#include "launcher/nes_binds.h"
#include "launcher_binds.h"
#include "launcher_binds_internal.h"
#include "launcher_ini.h"
#include "launcher_text_helpers.h"
#include "n64_pad_binds.h"

namespace {

enum Family { kPsx, kN64, kNes, kGenesis, kGb, kSnes, kGba, kOther };

// Both "gb" and "gbc" lead to the same store. A null model or an unknown id becomes kOther, which
// uses the two-player keyboard file through the default branches below.
Family family_of(const LauncherModel* model) {
    if (model == nullptr) return kOther;
    const char* id = model->system.system_id;
    if (std::strcmp(id, "psx") == 0) return kPsx;
    if (std::strcmp(id, "n64") == 0) return kN64;
    if (std::strcmp(id, "nes") == 0) return kNes;
    if (std::strcmp(id, "genesis") == 0) return kGenesis;
    if (std::strcmp(id, "gb") == 0 || std::strcmp(id, "gbc") == 0) return kGb;
    if (std::strcmp(id, "snes") == 0) return kSnes;
    if (std::strcmp(id, "gba") == 0) return kGba;
    return kOther;
}

// The keyboard file of a family: the host's path, else the family's name.
const char* path_for(Family f) {
    const char* given = launcher_binds_given_path();
    // A path from the host holds for whatever family is running; the names below apply only when
    // it is null or empty.
    if (given && *given) return given;
    switch (f) {
        case kN64:
            return "input.cfg";
        case kGenesis:
            return "settings.ini";
        case kGb:
            return "runtime_prefs.ini";
        default:
            return "keybinds.ini";
    }
}

// input.ini beside the N64 keyboard file.
const char* n64_input_ini() {
    // The buffer is static and rewritten by each call, so the returned pointer outlives the call
    // and nobody frees it.
    static char path[1024];
    lmk_n64_pad_binds_path(path_for(kN64), path, sizeof path);
    return path;
}

// The page's 12-button order (Up, Down, Left, Right, A, B, X, Y, L, R,
// Start, Select) in the two-player keyboard file, for the SNES family and
// the generic case; the ten GBA buttons; and the page order in the SNES
// gamepad list.
constexpr int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
// The GBA page has no X and Y, so file positions 2 and 3 are left out: page position 6 goes to 4,
// where the SNES table puts L.
constexpr int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
// Indexed by page position, giving the place in the stored list, whose order is that of the
// default tokens below. Page position 4 (A) reads place 6, with default token "B"; position 10
// (Start) reads place 5. The three tables must change together.
constexpr int kSnesUiToGamepadConfig[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
const char* const kSnesGamepadDefaultControls[12] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight",
                                                     "Back",   "Start",    "B",        "A",
                                                     "Y",      "X",        "Lb",       "Rb"};
// Indexed by SDL's game controller button number, 0 to 14: 0 is "A", 9 the left shoulder, 11 the
// D-pad's up. The order must follow SDL's.
const char* const kSdlButtonTokens[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                          "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

using launcher_text_helpers::copy_label;

bool valid(int player, int lo, int hi) { return player >= lo && player <= hi; }

// ---- SNES gamepad list ----

// The first value of `key` in `section` (both ignoring case; '#' and ';'
// lines skipped), or false.
bool ini_value(const char* section, const char* key, std::string* out) {
    // The file is read again for each lookup, so a value written a moment ago by an edit is found.
    std::vector<std::string> lines;
    if (!launcher_ini_read_lines(launcher_binds_config_path(), &lines)) return false;
    bool in = false;
    for (const std::string& raw : lines) {
        const std::string_view line = launcher_ini_trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // Each header decides anew whether the search is inside the section, so a section
            // appearing twice is searched both times. A header without a closing bracket counts as
            // another section, and text after the bracket is ignored.
            const std::size_t close = line.find(']');
            in = close != std::string_view::npos && psx::ascii_iequal(line.substr(1, close - 1), section);
            continue;
        }
        if (!in) continue;
        // The line is split at its first '=', so further ones belong to the value. A line without
        // one is passed over.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || !psx::ascii_iequal(launcher_ini_trim(line.substr(0, eq)), key)) continue;
        *out = std::string(launcher_ini_trim(line.substr(eq + 1)));
        // A key with nothing after the '=' counts as found and gives an empty string; callers that
        // want text must check for it.
        return true;
    }
    return false;
}

// The index counts from 0: 1 is the second player, and other values mean the first.
const char* controls_key(int player_index) { return player_index == 1 ? "ControlsP2" : "Controls"; }

void snes_gamepad_read_config_order(int player_index, std::string tokens[12]) {
    // The defaults go in first, so a missing key or a short list leaves the remaining places at
    // their default. "A,,B" gives "A", an empty (unbound) token and "B", and places 3 to 11 stay
    // as they were.
    for (int i = 0; i < 12; ++i) tokens[i] = kSnesGamepadDefaultControls[i];
    std::string value;
    if (!ini_value("GamepadMap", controls_key(player_index), &value)) return;
    // Drops a comment at the end of the value. Without a '#', find returns npos and the whole
    // value is kept.
    value = value.substr(0, value.find('#'));
    std::size_t pos = 0;
    for (int i = 0; i < 12 && pos <= value.size(); ++i) {
        std::size_t comma = value.find(',', pos);
        if (comma == std::string::npos) comma = value.size();
        // Each token is trimmed and cut to 47 bytes, which bounds the list that is later written
        // back.
        tokens[i] = std::string(launcher_ini_trim(std::string_view(value).substr(pos, comma - pos))).substr(0, 47);
        pos = comma + 1;
        // Stops after the last token. When comma was set to the end of the value there is no
        // separator left to step over.
        if (comma == value.size()) break;
    }
}

// Writes all twelve places, so changing one button also puts the defaults of the others into the
// file when they weren't there before.
void snes_gamepad_write_config_order(int player_index, const std::string tokens[12]) {
    std::string list;
    for (int i = 0; i < 12; ++i) {
        if (i) list += ", ";
        list += tokens[i];
    }
    // Twelve tokens of 47 bytes and eleven separators of 2 make 586, so a list from the reader
    // fits uncut. The 768-byte profile buffers below hold 767 bytes and the terminator.
    list = list.substr(0, 767);
    launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", controls_key(player_index), list.c_str());
}

void snes_gamepad_label(const std::string& token, char* out, std::size_t size) {
    if (token.empty()) {
        copy_label(out, size, "(unbound)");
        return;
    }
    struct Name {
        const char* token;
        const char* label;
    };
    // "L1" and "Lb" are two spellings of one button and show the same label, as do "R1" and "Rb".
    // A token not listed here, such as "A", is shown as written, cut to 31 bytes for a 32-byte
    // label.
    static const Name kNames[] = {{"L1", "L1"},         {"Lb", "L1"},          {"R1", "R1"},
                                  {"Rb", "R1"},         {"L2", "L2"},          {"R2", "R2"},
                                  {"L3", "L3"},         {"R3", "R3"},          {"Back", "Back"},
                                  {"Guide", "Guide"},   {"Start", "Start"},    {"DpadUp", "D-Pad Up"},
                                  {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"}};
    for (const Name& n : kNames)
        if (psx::ascii_iequal(token, n.token)) {
            copy_label(out, size, n.label);
            return;
        }
    std::snprintf(out, size, "%.31s", token.c_str());
}

// Resets by writing the default list over this player's key, not by removing it; the other
// player's list is untouched.
void snes_gamepad_reset_player(int player_index) {
    std::string tokens[12];
    for (int i = 0; i < 12; ++i) tokens[i] = kSnesGamepadDefaultControls[i];
    snes_gamepad_write_config_order(player_index, tokens);
}

// The player index counts from 0 here. Kind 0 leaves the token empty, which unbinds the button,
// and a kind outside 0 to 2 changes nothing.
void snes_gamepad_set_button(LauncherModel* model, int player_index, int button, int kind, int code, int sign) {
    if (button < 0 || button >= 12) return;
    std::string token;
    if (kind == 1) {
        if (code < 0 || code > 14) return;
        token = kSdlButtonTokens[code];
    } else if (kind == 2) {
        // Axes 4 and 5 are SDL's left and right triggers, which move in the positive direction
        // only. The list has no token for stick directions, so those are refused before anything
        // is written.
        if (sign < 0 || (code != 4 && code != 5)) return;
        token = code == 4 ? "L2" : "R2";
    } else if (kind != 0) {
        return;
    }
    std::string tokens[12];
    // The list is one value, so a change reads it whole, replaces one place and writes it back.
    // Page button 4 with SDL button 0 puts "A" in place 6.
    snes_gamepad_read_config_order(player_index, tokens);
    tokens[kSnesUiToGamepadConfig[button]] = token;
    snes_gamepad_write_config_order(player_index, tokens);
    snes_gamepad_label(token, model->players[player_index].pad_source_label[button], 32);
}

// Returns 1 only for a value with text in it, and empties out first so that a failed lookup leaves
// an empty string. Deleting a profile relies on this, since it writes empty values.
int snes_profile_get(const char* pad_key, const char* field, char* out, std::size_t size) {
    if (size) out[0] = '\0';
    if (!pad_key || !*pad_key) return 0;
    std::string value;
    const std::string section = std::string("Controller.") + pad_key;
    if (!ini_value(section.c_str(), field, &value)) return 0;
    std::snprintf(out, size, "%s", value.c_str());
    return out[0] ? 1 : 0;
}

std::string snes_profile_section(const LauncherPlayer& p) { return std::string("Controller.") + p.pad_key; }

// ---- Genesis ----

void genesis_pad_label(int kind, int code, int sign, char* dst, std::size_t size) {
    if (kind == 1) {
        const char* name = psx_sdl_gamepad_button_name(code);
        copy_label(dst, size, name && *name ? name : "(unbound)");
    } else if (kind == 2) {
        const char* name = psx_sdl_gamepad_axis_name(code);
        // At most 30 bytes of name, the sign and the terminator fill the 32-byte label exactly. A
        // sign of 0 shows as '+'.
        std::snprintf(dst, size, "%.30s%c", name && *name ? name : "axis", sign < 0 ? '-' : '+');
    } else {
        copy_label(dst, size, "(unbound)");
    }
}

// ---- Per-family refresh ----

void refresh_player(LauncherModel* model, Family f, int player) {
    // The player number counts from 1 and must be at least 1 already; the upper limits of the
    // smaller families are checked in the cases below.
    LauncherPlayer& p = model->players[player - 1];
    const char* path = path_for(f);
    switch (f) {
        case kN64:
            for (int c = 0; c < kN64Inputs; ++c) {
                int kind = 0, value = -1;
                // Keyboard bindings are read from device 0 for every player, so all of them show
                // the same keys. The gamepad column comes from the player's own pad_key.
                lmk_n64_binds_get(path, 0, c, 0, &kind, &value);
                lmk_n64_binds_label(kind, value, p.key_label[c], sizeof p.key_label[c]);
                lmk_n64_pad_binds_source(n64_input_ini(), p.pad_key, c, p.pad_source_label[c], 32);
            }
            break;
        case kNes:
            // With shortcuts_offered set, the NES keys aren't read from this store. Players beyond
            // kNesPlayers have no keys in it.
            if (model->shortcuts_offered || player > kNesPlayers) break;
            for (int b = 0; b < kNesButtons; ++b)
                launcher_binds_key_label(lmk_nes_binds_get(path, player - 1, b), p.key_label[b], 32);
            break;
        case kGenesis:
            if (player > 2) break;
            for (int c = 0; c < kGenesisControls; ++c) {
                launcher_binds_key_label(lmk_genesis_binds_get_key(path, player - 1, c), p.key_label[c], 32);
                int kind = 0, code = 0, sign = 0;
                lmk_genesis_binds_get_pad(path, player - 1, c, &kind, &code, &sign);
                genesis_pad_label(kind, code, sign, p.pad_source_label[c], 32);
            }
            break;
        case kGb:
            if (player != 1) break;
            for (int b = 0; b < kGbButtons; ++b) {
                launcher_binds_key_label(lmk_gb_binds_get_slot(path, b, 0), p.key_label[b], 32);
                launcher_binds_key_label(lmk_gb_binds_get_slot(path, b, 1), p.alt_key_label[b], 32);
            }
            break;
        // SNES, GBA and unknown families share this store. It counts players from 1, so player
        // goes in as it is, where the Genesis and NES stores take player - 1.
        default: {
            if (player > 2) break;
            const int n = f == kGba ? 10 : 12;
            for (int b = 0; b < n; ++b)
                launcher_binds_key_label(loomkit_keybinds_get_button(player, f == kGba ? kGbaKbIndex[b] : kKbIndexSnes[b]),
                                         p.key_label[b], 32);
            if (f == kSnes) {
                // Only the SNES has the gamepad list. Its tokens come in the file's order and are
                // put into page order through the table.
                std::string tokens[12];
                snes_gamepad_read_config_order(player - 1, tokens);
                for (int b = 0; b < 12; ++b)
                    snes_gamepad_label(tokens[kSnesUiToGamepadConfig[b]], p.pad_source_label[b], 32);
            }
            break;
        }
    }
}

void refresh_players(LauncherModel* model, Family f, int first, int last) {
    for (int p = first; p <= last; ++p) refresh_player(model, f, p);
}

// The NES gives 8 like the N64, and refresh_player leaves out those beyond kNesPlayers.
int last_player(Family f) {
    switch (f) {
        case kN64:
        case kNes:
            return 8;
        case kGb:
            return 1;
        default:
            return 2;
    }
}

}  // namespace

// Opens the family's store first and fills the labels last, because the refresh reads from that
// store.
void binds_family_load(LauncherModel* model) {
    const Family f = family_of(model);
    const char* path = path_for(f);
    switch (f) {
        case kPsx:
            return;
        case kN64:
            lmk_n64_binds_init(path);
            lmk_n64_pad_binds_init(n64_input_ini());
            break;
        case kNes:
            if (model->shortcuts_offered) {
                // Here the light-gun flags come from the host's settings: a negative value means
                // off, and zero or more means on.
                model->zapper_mouse_on = model->settings.zapper_mouse >= 0;
                model->zapper_crosshair_on = model->settings.zapper_crosshair >= 0;
            } else {
                lmk_nes_binds_init(path);
                // Both flags start as on, which is what remains if the lookup leaves them unset.
                int mouse = 1, crosshair = 1;
                lmk_nes_zapper_get(path, &mouse, &crosshair);
                model->zapper_mouse_on = mouse != 0;
                model->zapper_crosshair_on = crosshair != 0;
                launcher_binds_refresh_camera(model);
            }
            break;
        case kGenesis:
            lmk_genesis_binds_init(path);
            break;
        case kGb:
            lmk_gb_binds_init(path);
            break;
        default:
            loomkit_keybinds_init(nullptr);
            break;
    }
    binds_family_refresh(model);
}

void binds_family_refresh(LauncherModel* model) {
    const Family f = family_of(model);
    if (f == kPsx) return;
    refresh_players(model, f, 1, last_player(f));
}

void binds_family_set_button(LauncherModel* model, int player, int control, int code) {
    const Family f = family_of(model);
    const char* path = path_for(f);
    switch (f) {
        case kPsx:
            return;
        case kN64:
            if (!valid(player, 1, 8) || control < 0 || control >= kN64Inputs) return;
            // The keyboard device is shared by every player.
            lmk_n64_binds_set(path, 0, control, 0, 1, code);
            refresh_players(model, f, 1, 8);
            return;
        case kNes:
            // All eight player numbers are passed on to the store, but only those up to
            // kNesPlayers have a label to update.
            if (!valid(player, 1, 8) || control < 0 || control >= kNesButtons) return;
            lmk_nes_binds_set(path, player - 1, control, code);
            if (player <= kNesPlayers)
                launcher_binds_key_label(lmk_nes_binds_get(path, player - 1, control),
                                         model->players[player - 1].key_label[control], 32);
            return;
        case kGenesis:
            if (!valid(player, 1, 2) || control < 0 || control >= kGenesisControls) return;
            lmk_genesis_binds_set_key(path, player - 1, control, code);
            // The label is made from the code just stored, without reading the file again.
            launcher_binds_key_label(code, model->players[player - 1].key_label[control], 32);
            return;
        case kGb:
            // A plain key edit on the Game Boy means slot 0; the slot function checks the player
            // and the control.
            binds_family_set_button_slot(model, player, control, 0, code);
            return;
        default: {
            const int n = f == kGba ? 10 : 12;
            // The limit is 10 for the GBA and 12 otherwise, the lengths of the two tables, so the
            // check has to come before they are indexed.
            if (!valid(player, 1, 2) || control < 0 || control >= n) return;
            loomkit_keybinds_set_button(player, f == kGba ? kGbaKbIndex[control] : kKbIndexSnes[control], code);
            // The setter and the save are separate calls in this store, so each edit is followed
            // by a save to get it into the file.
            loomkit_keybinds_save();
            launcher_binds_key_label(code, model->players[player - 1].key_label[control], 32);
            return;
        }
    }
}

// Only the Game Boy keeps several keys for a button in the editor, so the call does nothing for
// the other families handled here.
void binds_family_set_button_slot(LauncherModel* model, int player, int control, int slot, int code) {
    if (family_of(model) != kGb || player != 1 || control < 0 || control >= kGbButtons) return;
    lmk_gb_binds_set_slot(path_for(kGb), control, slot, code);
    refresh_player(model, kGb, 1);
}

void binds_family_set_pad_button(LauncherModel* model, int player, int control, int kind, int code, int sign) {
    const Family f = family_of(model);
    const char* path = path_for(f);
    if (f == kN64) {
        if (!valid(player, 1, 8) || control < 0 || control >= kN64Inputs) return;
        LauncherPlayer& p = model->players[player - 1];
        if (!p.pad_key[0]) return;
        // An N64 gamepad binding goes to two places: the mapping under the gamepad's key in
        // input.ini, and device 1 of the keyboard file, which holds no gamepad key.
        lmk_n64_pad_binds_set(n64_input_ini(), p.pad_key, control, kind, code, sign);
        lmk_n64_pad_binds_remember(n64_input_ini(), p.pad_key, p.pad_label, -1);
        // Translates the editor's kinds into the store's: a button becomes 2, an axis 3 for
        // positive or zero sign and 4 for negative, and anything else clears the input with 0 and
        // -1. Axis 1 with sign -1 is stored as kind 4, value 1.
        if (kind == 1)
            lmk_n64_binds_set(path, 1, control, 0, 2, code);
        else if (kind == 2)
            lmk_n64_binds_set(path, 1, control, 0, sign >= 0 ? 3 : 4, code);
        else
            lmk_n64_binds_set(path, 1, control, 0, 0, -1);
        lmk_n64_pad_binds_source(n64_input_ini(), p.pad_key, control, p.pad_source_label[control], 32);
    } else if (f == kSnes) {
        if (!valid(player, 1, 2)) return;
        // The control isn't checked here because snes_gamepad_set_button does it before touching
        // the list.
        snes_gamepad_set_button(model, player - 1, control, kind, code, sign);
    } else if (f == kGenesis) {
        if (!valid(player, 1, 2) || control < 0 || control >= kGenesisControls) return;
        lmk_genesis_binds_set_pad(path, player - 1, control, kind, code, sign);
        // Reads the binding back, so the label shows what the store holds rather than what was
        // asked for.
        int k = 0, c = 0, s = 0;
        lmk_genesis_binds_get_pad(path, player - 1, control, &k, &c, &s);
        genesis_pad_label(k, c, s, model->players[player - 1].pad_source_label[control], 32);
    }
}

void binds_family_reset_player(LauncherModel* model, int player) {
    const Family f = family_of(model);
    const char* path = path_for(f);
    switch (f) {
        case kPsx:
            return;
        case kN64: {
            if (!valid(player, 1, 8)) return;
            const LauncherPlayer& p = model->players[player - 1];
            // A player with a gamepad resets both places an edit writes to, the profile in
            // input.ini and device 1. Any other player resets the keyboard, device 0.
            if (p.source_kind == 2 && p.pad_key[0]) {
                lmk_n64_pad_binds_reset(n64_input_ini(), p.pad_key);
                lmk_n64_binds_reset_device(path, 1);
            } else {
                lmk_n64_binds_reset_device(path, 0);
            }
            // The devices are shared, so the reset can change what every player's page shows.
            refresh_players(model, f, 1, 8);
            return;
        }
        case kNes:
            if (!valid(player, 1, 8)) return;
            lmk_nes_binds_reset(path, player - 1);
            break;
        case kGenesis:
            if (!valid(player, 1, 2)) return;
            lmk_genesis_binds_reset(path, player - 1);
            break;
        case kGb:
            if (player != 1) return;
            lmk_gb_binds_reset(path);
            break;
        default:
            if (!valid(player, 1, 2)) return;
            loomkit_keybinds_reset_player(player);
            loomkit_keybinds_save();
            // For the SNES a reset covers both inputs: the player's keys above and the gamepad
            // list in config.ini here.
            if (f == kSnes) snes_gamepad_reset_player(player - 1);
            break;
    }
    // In the families that reach this line a reset touches one player only, so one refresh is
    // enough. The N64 has returned already.
    refresh_player(model, f, player);
}

// ---- N64 named gamepads ----

void launcher_binds_set_field(LauncherModel* model, int player, int control, int slot, int field, int value) {
    if (family_of(model) != kN64 || !valid(player, 1, 8) || control < 0 || control >= kN64Inputs) return;
    // Field 1 is a key and goes to device 0 whoever asks. Other fields go to device 1 for a
    // gamepad player and to device 0 for the rest.
    const int dev = field == 1 ? 0 : (model->players[player - 1].source_kind == 2 ? 1 : 0);
    lmk_n64_binds_set(path_for(kN64), dev, control, slot, field, value);
    refresh_players(model, kN64, 1, 8);
}

void launcher_binds_save_n64_gamepad(LauncherModel* model, int player) {
    if (family_of(model) != kN64 || !valid(player, 1, 8)) return;
    LauncherPlayer& p = model->players[player - 1];
    if (p.source_kind != 2 || !p.pad_key[0]) return;
    char name[64];
    // An empty label or the bare word "Gamepad" doesn't tell one gamepad from another, so a name
    // made from the key is saved instead.
    if (p.pad_label[0] && std::strcmp(p.pad_label, "Gamepad") != 0)
        copy_label(name, sizeof name, p.pad_label);
    else
        launcher_binds_fallback_name(p.pad_key, name, sizeof name);
    // Hands the stored custom flag back unchanged, so saving alone doesn't alter whether the name
    // counts as chosen by the user.
    lmk_n64_pad_binds_save_profile(n64_input_ini(), p.pad_key, name,
                                   lmk_n64_pad_binds_name_is_custom(n64_input_ini(), p.pad_key),
                                   std::clamp(p.deadzone, 0, 100));
    copy_label(p.pad_label, sizeof p.pad_label, name);
    refresh_players(model, kN64, 1, 8);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name) {
    if (family_of(model) != kN64 || !valid(player, 1, 8) || !name || !*name) return;
    LauncherPlayer& p = model->players[player - 1];
    if (!p.pad_key[0]) return;
    lmk_n64_pad_binds_rename(n64_input_ini(), p.pad_key, name);
    std::snprintf(p.pad_label, sizeof p.pad_label, "%.63s", name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player) {
    if (family_of(model) != kN64 || !valid(player, 1, 8)) return;
    char key[40];
    // Copied first, because moving a player to another source below can change pad_key while later
    // players still have to be compared with it.
    copy_label(key, sizeof key, model->players[player - 1].pad_key);
    if (!key[0]) return;
    lmk_n64_pad_binds_delete(n64_input_ini(), key);
    for (int q = 0; q < kLauncherMaxPlayers; ++q) {
        const LauncherPlayer& o = model->players[q];
        // Every gamepad player holding the deleted key is moved to source kind 1, whichever player
        // the call was made for.
        if (o.source_kind == 2 && std::strcmp(o.pad_key, key) == 0)
            launcher_model_set_source(model, q, 1, 0, nullptr, nullptr);
    }
    refresh_players(model, kN64, 1, 8);
}

// ---- SNES gamepad profiles ----

int launcher_binds_snes_profile_exists(LauncherModel* model, int player) {
    if (family_of(model) != kSnes || !valid(player, 1, 2)) return 0;
    const LauncherPlayer& p = model->players[player - 1];
    // Large enough for the longest list the writer produces. Either value with text in it makes
    // the profile exist, so one emptied by a delete no longer does.
    char buf[768];
    return snes_profile_get(p.pad_key, "Controls", buf, sizeof buf) || snes_profile_get(p.pad_key, "Name", buf, sizeof buf)
               ? 1
               : 0;
}

void launcher_binds_save_snes_gamepad(LauncherModel* model, int player) {
    if (family_of(model) != kSnes || !valid(player, 1, 2)) return;
    const LauncherPlayer& p = model->players[player - 1];
    if (!p.pad_key[0]) return;
    const std::string section = snes_profile_section(p);
    std::string list;
    // An existing list is copied as it stands in the file. When the key is missing the reader
    // returns the defaults, and these are joined in the same "a, b" form.
    if (!ini_value("GamepadMap", controls_key(player - 1), &list)) {
        std::string tokens[12];
        snes_gamepad_read_config_order(player - 1, tokens);
        for (int i = 0; i < 12; ++i) list += (i ? ", " : "") + tokens[i];
    }
    // The profile holds its own copy of the list. Later button edits change only GamepadMap and
    // reach the profile at the next save.
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Controls", list.c_str());
    const std::string dz = std::to_string(std::clamp(p.deadzone, 0, 100));
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Deadzone", dz.c_str());
    // An empty label is not written, so a name saved earlier stays.
    if (p.pad_label[0]) launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Name", p.pad_label);
}

void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name) {
    if (family_of(model) != kSnes || !valid(player, 1, 2) || !name || !*name) return;
    LauncherPlayer& p = model->players[player - 1];
    if (!p.pad_key[0]) return;
    const std::string section = snes_profile_section(p);
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "Name", name);
    // Marks the name as chosen by the user; deleting the profile sets this back to "0".
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "NameCustom", "1");
    std::snprintf(p.pad_label, sizeof p.pad_label, "%.63s", name);
}

void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player) {
    if (family_of(model) != kSnes || !valid(player, 1, 2)) return;
    const LauncherPlayer& p = model->players[player - 1];
    if (!p.pad_key[0]) return;
    const std::string section = snes_profile_section(p);
    // The values are emptied and the section stays in the file. snes_profile_get takes an empty
    // value as absent, so the profile counts as gone, while the player keeps the gamepad.
    for (const char* key : {"Controls", "Name", "Deadzone"})
        launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), key, "");
    launcher_ini_kv_write(launcher_binds_config_path(), section.c_str(), "NameCustom", "0");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player) {
    if (family_of(model) != kSnes || !valid(player, 1, 2)) return;
    LauncherPlayer& p = model->players[player - 1];
    if (!p.pad_key[0]) return;
    char controls[768], dz[32], name[64];
    // Makes the profile's list the player's current one. A profile without a list leaves the
    // current buttons alone.
    if (snes_profile_get(p.pad_key, "Controls", controls, sizeof controls))
        launcher_ini_kv_write(launcher_binds_config_path(), "GamepadMap", controls_key(player - 1), controls);
    // A missing dead zone gives 10. A stored "250" is brought down to 100, and text that isn't a
    // number reads as 0.
    p.deadzone = snes_profile_get(p.pad_key, "Deadzone", dz, sizeof dz) ? std::clamp(std::atoi(dz), 0, 100) : 10;
    if (snes_profile_get(p.pad_key, "Name", name, sizeof name)) copy_label(p.pad_label, sizeof p.pad_label, name);
    // Has to follow the write above, because the gamepad labels are read from GamepadMap.
    refresh_player(model, kSnes, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const PadAttached* pads, int count) {
    if (family_of(model) != kSnes) return;
    if (!pads) count = 0;
    // The first pass hands attached gamepads to players without one; the second updates names,
    // including those of players just served.
    for (int pi = 0; pi < 2; ++pi) {
        LauncherPlayer& p = model->players[pi];
        const LauncherPlayer& other = model->players[1 - pi];
        if (p.source_kind != 2 || p.pad_key[0] || count <= 0) continue;
        for (int i = 0; i < count; ++i) {
            if (!pads[i].guid[0]) continue;
            // A gamepad the other player holds is passed over and never shared: with one attached
            // and both players waiting, the first gets it and the second stays without.
            if (other.source_kind == 2 && std::strcmp(other.pad_key, pads[i].guid) == 0) continue;
            launcher_model_set_source(model, pi, 2, pads[i].device_id, pads[i].name, pads[i].guid);
            // Needs the key set by the line above to find the profile. Since players with a key
            // are skipped, this rewrites the button list when a gamepad is handed out and not in
            // every frame.
            launcher_binds_apply_snes_pad_profile(model, pi + 1);
            break;
        }
    }
    for (int pi = 0; pi < 2; ++pi) {
        LauncherPlayer& p = model->players[pi];
        if (p.source_kind != 2 || !p.pad_key[0]) continue;
        char name[64];
        // A name from the profile wins over the one the device reports.
        if (snes_profile_get(p.pad_key, "Name", name, sizeof name)) {
            copy_label(p.pad_label, sizeof p.pad_label, name);
            continue;
        }
        // When the gamepad isn't attached nothing matches, and the player keeps the last label.
        for (int i = 0; i < count; ++i)
            if (std::strcmp(pads[i].guid, p.pad_key) == 0) {
                std::snprintf(p.pad_label, sizeof p.pad_label, "%.63s", pads[i].name);
                p.pad_device = static_cast<std::int32_t>(pads[i].device_id);
            }
    }
}

// ---- NES light gun and camera ----

void launcher_binds_set_zapper(int mouse, int crosshair) {
    // Takes no model and doesn't check the family: the flags go straight to the NES keyboard file,
    // and the caller updates what is shown.
    lmk_nes_zapper_set(path_for(kNes), mouse, crosshair);
}

void launcher_binds_set_camera(LauncherModel* model, int index, int code) {
    // With shortcuts_offered set, the camera keys in this file are neither changed, reset nor
    // shown; the three camera functions make the same test.
    if (family_of(model) != kNes || model->shortcuts_offered || index < 0 || index >= kNesCameraKeys) return;
    lmk_nes_camera_bind_set(path_for(kNes), index, code);
    // The label is read back from the store, so a key it didn't take isn't shown as bound.
    launcher_binds_key_label(lmk_nes_camera_bind_get(path_for(kNes), index), model->camera_label[index], 32);
}

void launcher_binds_reset_camera(LauncherModel* model) {
    if (family_of(model) != kNes || model->shortcuts_offered) return;
    lmk_nes_camera_bind_reset(path_for(kNes));
    // The reset affects all the camera keys at once, so every label is read again.
    launcher_binds_refresh_camera(model);
}

void launcher_binds_refresh_camera(LauncherModel* model) {
    // Also called while loading, after the NES store has been initialised; the labels come from
    // that file.
    if (family_of(model) != kNes || model->shortcuts_offered) return;
    for (int i = 0; i < kNesCameraKeys; ++i)
        launcher_binds_key_label(lmk_nes_camera_bind_get(path_for(kNes), i), model->camera_label[i], 32);
}
