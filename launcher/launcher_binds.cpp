// The binding editor's PlayStation path: store loading, label refresh, keyboard and gamepad
// edits, named gamepad profiles, the per-frame gamepad matching and the launch preparation.
// The other families' branches are in launcher_binds_families.cpp.

#include "launcher_binds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/keybinds.h"
#include "launcher/key_names.h"
#include "launcher_binds_internal.h"
#include "launcher_hotkeys.h"
#include "launcher_text_helpers.h"
#include "psx_binds.h"
#include "psx_pad_binds.h"

namespace {

const char* g_launcher_keybinds_path = nullptr;
const char* g_launcher_config_path = nullptr;
char s_input_ini_path[1024];

const char* binds_path() {
    return g_launcher_keybinds_path && *g_launcher_keybinds_path ? g_launcher_keybinds_path : "keybinds.ini";
}

// input.ini in the folder of keybinds.ini, recomputed before every use.
const char* input_ini() {
    // Every call rewrites the one static buffer. The text stays the same while the keybinds path
    // does, so a single statement may call this more than once.
    lmk_pad_binds_sibling_path(binds_path(), "input.ini", s_input_ini_path, sizeof s_input_ini_path);
    return s_input_ini_path;
}

// False for a null model too, so a plain !is_psx(model) guard also keeps null out. Functions that
// hand other families on test the pointer first.
bool is_psx(const LauncherModel* model) {
    return model != nullptr && std::strcmp(model->system.system_id, "psx") == 0;
}

using launcher_text_helpers::usable_name;

using launcher_text_helpers::copy_label;

}  // namespace

// Builds a name from the end of the key: "abc" gives "Controller abc", and "0123456789abcdef"
// gives "Controller", a space, an ellipsis and "89abcdef". A null or empty key gives the bare
// word.
void launcher_binds_fallback_name(const char* key, char* out, std::size_t size) {
    const std::size_t n = key ? std::strlen(key) : 0;
    if (n == 0) {
        std::snprintf(out, size, "Controller");
    } else if (n < 8) {
        std::snprintf(out, size, "Controller %s", key);
    } else {
        // The three escaped bytes are the ellipsis in UTF-8. A key of exactly 8 characters also
        // comes here and is shown whole after it.
        std::snprintf(out, size, "Controller \xE2\x80\xA6%s", key + n - 8);
    }
}

namespace {

// Code 0 and a code whose name comes back as "None" meet in one comparison, so both read
// "(unbound)".
void key_label(int code, char* out, std::size_t size) {
    const char* name = code == 0 ? "None" : psx_keybinds_code_name(code);
    copy_label(out, size, std::strcmp(name, "None") == 0 ? "(unbound)" : name);
}

bool gamepad_player(const LauncherPlayer& p) { return p.source_kind == 2; }

// Players count from 1 here and from 0 in the keyboard store, hence player - 1. Slot 0 fills the
// main label and slot 1 the alternative one. The player number must have been checked by the
// caller.
void refresh_keys(LauncherModel* model, int player) {
    LauncherPlayer& p = model->players[player - 1];
    for (int c = 0; c < kLauncherControls; ++c) {
        key_label(lmk_psx_binds_get_slot(binds_path(), player - 1, c, 0), p.key_label[c],
                  sizeof p.key_label[c]);
        key_label(lmk_psx_binds_get_slot(binds_path(), player - 1, c, 1), p.alt_key_label[c],
                  sizeof p.alt_key_label[c]);
    }
}

// The mapping is looked up by the gamepad's key and not by the player, so two players on the same
// gamepad show the same sources.
void refresh_pad_label(LauncherModel* model, int player, int control) {
    LauncherPlayer& p = model->players[player - 1];
    lmk_psx_pad_binds_label(input_ini(), p.pad_key, control, p.pad_source_label[control], 32);
}

void refresh_player(LauncherModel* model, int player) {
    refresh_keys(model, player);
    for (int c = 0; c < kLauncherControls; ++c) refresh_pad_label(model, player, c);
}

// Covers hidden players as well, so their labels are already right when the player count goes up.
void refresh_all(LauncherModel* model) {
    for (int p = 1; p <= kLauncherMaxPlayers; ++p) refresh_player(model, p);
}

bool valid_player(int player) { return player >= 1 && player <= kLauncherMaxPlayers; }
bool valid_control(int control) { return control >= 0 && control < kLauncherControls; }

// A gamepad player other than `self` (among the first `limit`) uses this key.
bool key_taken(const LauncherModel* model, const char* key, int self, int limit) {
    for (int q = 0; q < limit; ++q) {
        const LauncherPlayer& o = model->players[q];
        // The test for an empty key keeps gamepad players who have no gamepad yet from counting as
        // users of an empty key.
        if (q != self && gamepad_player(o) && o.pad_key[0] && std::strcmp(o.pad_key, key) == 0) return true;
    }
    return false;
}

// Returns the first match, so of two attached gamepads with the same guid the earlier is used.
// Entries without a guid can't match, and null pads are fine as long as count is 0.
const PadAttached* attached_with(const PadAttached* pads, int count, const char* key) {
    for (int i = 0; i < count; ++i) {
        if (pads[i].guid[0] && std::strcmp(pads[i].guid, key) == 0) return &pads[i];
    }
    return nullptr;
}

}  // namespace

// Handed out raw, null included, so that each of the other families can put its own default file
// name in place of a missing path.
const char* launcher_binds_given_path() { return g_launcher_keybinds_path; }

const char* launcher_binds_config_path() {
    return g_launcher_config_path && *g_launcher_config_path ? g_launcher_config_path : "config.ini";
}

void launcher_binds_key_label(int code, char* out, std::size_t size) {
    const char* name = launcher_key_name(code);
    copy_label(out, size, std::strcmp(name, "None") == 0 ? "(unbound)" : name);
}

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* binds_path_arg) {
    // The paths are stored before the model is checked, because calls without a model, such as
    // launcher_binds_psx_known_count, depend on them too.
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = binds_path_arg;
    if (model == nullptr) return;
    if (is_psx(model)) {
        // Both stores are initialised before anything reads them: the names come from input.ini,
        // and the labels from both files.
        lmk_psx_binds_init(binds_path());
        lmk_psx_pad_binds_init(input_ini());
        launcher_binds_hydrate_psx_pad_names(model);
        refresh_all(model);
    } else {
        binds_family_load(model);
    }
    // Hotkeys don't depend on the console family, so their labels are loaded after either branch.
    launcher_hotkeys_load_labels(model, g_launcher_config_path);
}

void launcher_binds_refresh(LauncherModel* model) {
    if (is_psx(model))
        refresh_all(model);
    else
        binds_family_refresh(model);
}

void launcher_binds_set_button_slot(LauncherModel* model, int player, int control, int slot, int code) {
    // Another family's model leaves here. What remains is a PlayStation model or null, and the
    // next line turns null away together with bad numbers.
    if (model && !is_psx(model)) return binds_family_set_button_slot(model, player, control, slot, code);
    if (!is_psx(model) || !valid_player(player) || !valid_control(control)) return;
    lmk_psx_binds_set_slot(binds_path(), player - 1, control, slot, code);
    // Reads the labels back from the store instead of naming the code, so the page shows what was
    // kept.
    refresh_keys(model, player);
}

void launcher_binds_set_button(LauncherModel* model, int player, int control, int code) {
    if (model && !is_psx(model)) return binds_family_set_button(model, player, control, code);
    launcher_binds_set_button_slot(model, player, control, 0, code);
}

void launcher_binds_set_pad_button(LauncherModel* model, int player, int control, int kind, int code,
                                   int sign) {
    if (model && !is_psx(model)) return binds_family_set_pad_button(model, player, control, kind, code, sign);
    if (!is_psx(model) || !valid_player(player) || !valid_control(control)) return;
    LauncherPlayer& p = model->players[player - 1];
    // A mapping belongs to a gamepad key and not to a player, so without a key there is nothing to
    // store it under.
    if (p.pad_key[0] == '\0') return;
    lmk_psx_pad_binds_set(input_ini(), p.pad_key, control, kind, code, sign);
    lmk_psx_pad_binds_remember(input_ini(), p.pad_key, p.pad_label, -1);
    refresh_pad_label(model, player, control);
}

void launcher_binds_reset_player(LauncherModel* model, int player) {
    if (model && !is_psx(model)) return binds_family_reset_player(model, player);
    if (!is_psx(model) || !valid_player(player)) return;
    LauncherPlayer& p = model->players[player - 1];
    // The key decides what is reset: with one, that gamepad's mapping goes back and the keyboard
    // keys stay; without one, the player's keyboard keys go back.
    if (p.pad_key[0]) {
        lmk_psx_pad_binds_reset(input_ini(), p.pad_key);
    } else {
        lmk_psx_binds_reset(binds_path(), player - 1);
    }
    refresh_player(model, player);
}

void launcher_binds_save_psx_keyboard(LauncherModel* model, int player) {
    if (!is_psx(model) || !valid_player(player)) return;
    // The save takes no player; the number only decides whose labels are refreshed afterwards.
    lmk_psx_binds_save(binds_path());
    refresh_player(model, player);
}

void launcher_binds_save_psx_gamepad(LauncherModel* model, int player) {
    if (!is_psx(model) || !valid_player(player)) return;
    LauncherPlayer& p = model->players[player - 1];
    if (!gamepad_player(p) || p.pad_key[0] == '\0') return;
    char name[64];
    if (usable_name(p.pad_label)) {
        copy_label(name, sizeof name, p.pad_label);
    } else {
        launcher_binds_fallback_name(p.pad_key, name, sizeof name);
    }
    // The custom flag is read and handed back as it was, so saving doesn't turn a device's own
    // name into a chosen one or the reverse. The dead zone is kept to 0..100: 130 is stored as
    // 100.
    lmk_psx_pad_binds_save_profile(input_ini(), p.pad_key, name,
                                   lmk_psx_pad_binds_name_is_custom(input_ini(), p.pad_key),
                                   std::clamp(p.deadzone, 0, 100));
    // The label may have been replaced by the fallback above; copying it back makes the page show
    // the name that was saved.
    copy_label(p.pad_label, sizeof p.pad_label, name);
    refresh_player(model, player);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* new_name) {
    if (!is_psx(model) || !valid_player(player) || new_name == nullptr || *new_name == '\0') return;
    LauncherPlayer& p = model->players[player - 1];
    if (p.pad_key[0] == '\0') return;
    lmk_psx_pad_binds_rename(input_ini(), p.pad_key, new_name);
    // The label takes at most 63 bytes of the name, while the store call above receives it uncut.
    std::snprintf(p.pad_label, sizeof p.pad_label, "%.63s", new_name);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player) {
    if (!is_psx(model) || !valid_player(player)) return;
    char key[40];
    // The key is copied because the loop below changes the sources of players, this one included,
    // and must go on comparing with the key that was deleted.
    copy_label(key, sizeof key, model->players[player - 1].pad_key);
    if (key[0] == '\0') return;
    lmk_psx_pad_binds_delete(input_ini(), key);
    for (int q = 0; q < kLauncherMaxPlayers; ++q) {
        const LauncherPlayer& o = model->players[q];
        // Everyone using the deleted gamepad is moved to source kind 1, not just the player who
        // asked, so nobody keeps a key without a profile.
        if (gamepad_player(o) && std::strcmp(o.pad_key, key) == 0)
            launcher_model_set_source(model, q, 1, 0, nullptr, nullptr);
    }
    refresh_all(model);
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index) {
    if (!is_psx(model)) return;
    // This index counts from 0 and is clamped, not refused: -1 means the first player and 9 the
    // last. refresh_player counts from 1, hence the + 1 below.
    const int index = std::clamp(player_index, 0, kLauncherMaxPlayers - 1);
    LauncherPlayer& p = model->players[index];
    if (!gamepad_player(p) || p.pad_key[0] == '\0') return;
    char stored[64];
    lmk_psx_pad_binds_name(input_ini(), p.pad_key, stored, sizeof stored);
    // An unusable stored name leaves the present label alone, but the dead zone is taken from the
    // store either way.
    if (usable_name(stored)) copy_label(p.pad_label, sizeof p.pad_label, stored);
    p.deadzone = lmk_psx_pad_binds_deadzone(input_ini(), p.pad_key);
    refresh_player(model, index + 1);
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel* model) {
    if (!is_psx(model)) return;
    for (LauncherPlayer& p : model->players) {
        // A usable label is left as it is. The others get the stored name, or failing that a name
        // made from the key.
        if (!gamepad_player(p) || p.pad_key[0] == '\0' || usable_name(p.pad_label)) continue;
        char stored[64];
        lmk_psx_pad_binds_name(input_ini(), p.pad_key, stored, sizeof stored);
        if (usable_name(stored)) {
            copy_label(p.pad_label, sizeof p.pad_label, stored);
        } else {
            launcher_binds_fallback_name(p.pad_key, p.pad_label, sizeof p.pad_label);
        }
    }
}

int launcher_binds_psx_known_count() { return lmk_psx_pad_binds_known_count(input_ini()); }

int launcher_binds_psx_known_at(int index, char* key_out, int key_len, char* name_out, int name_len) {
    return lmk_psx_pad_binds_known_at(input_ini(), index, key_out, key_len, name_out, name_len);
}

int launcher_binds_psx_name_is_custom(const char* key) {
    if (key == nullptr || *key == '\0') return 0;
    return lmk_psx_pad_binds_name_is_custom(input_ini(), key);
}

// Works in two steps for each visible player: one without a key is first given a gamepad, then one
// with a key has its device and label brought up to date. A player served by the first step goes
// through the second in the same call.
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const PadAttached* pads, int count) {
    if (!is_psx(model)) return;
    if (pads == nullptr) count = 0;
    count = std::clamp(count, 0, kLauncherMaxAttachedPads);
    const int visible = launcher_model_visible_player_count(model);
    for (int pi = 0; pi < visible; ++pi) {
        LauncherPlayer& p = model->players[pi];
        if (!gamepad_player(p)) continue;
        if (p.pad_key[0] == '\0') {
            if (count > 0) {
                // The first gamepad is the choice when none is free. With one gamepad and two
                // players waiting, the first gets it, the second finds it taken and shares it.
                const PadAttached* pick = &pads[0];
                for (int i = 0; i < count; ++i) {
                    if (pads[i].guid[0] && !key_taken(model, pads[i].guid, pi, kLauncherMaxPlayers)) {
                        pick = &pads[i];
                        break;
                    }
                }
                launcher_model_set_source(model, pi, 2, pick->device_id, pick->name, pick->guid);
            } else {
                // With nothing attached, the player gets the first remembered gamepad that no
                // other player holds, with device 0, so its mapping can still be shown and edited.
                char key[40];
                char name[64];
                for (int i = 0; launcher_binds_psx_known_at(i, key, sizeof key, name, sizeof name); ++i) {
                    if (key[0] == '\0') {
                        // No identity: the listing's name is the stored one or "Controller".
                        launcher_model_set_source(model, pi, 2, 0, name, key);
                        break;
                    }
                    if (key_taken(model, key, pi, kLauncherMaxPlayers)) continue;
                    char stored[64];
                    lmk_psx_pad_binds_name(input_ini(), key, stored, sizeof stored);
                    char shown[64];
                    if (usable_name(stored)) {
                        copy_label(shown, sizeof shown, stored);
                    } else {
                        launcher_binds_fallback_name(key, shown, sizeof shown);
                    }
                    launcher_model_set_source(model, pi, 2, 0, shown, key);
                    break;
                }
            }
        }
        if (p.pad_key[0] == '\0') continue;
        if (const PadAttached* pad = count > 0 ? attached_with(pads, count, p.pad_key) : nullptr) {
            p.pad_device = static_cast<std::int32_t>(pad->device_id);
            // A name the user chose wins over the one the device reports; otherwise the reported
            // name is followed.
            if (lmk_psx_pad_binds_name_is_custom(input_ini(), p.pad_key)) {
                char stored[64];
                lmk_psx_pad_binds_name(input_ini(), p.pad_key, stored, sizeof stored);
                if (stored[0]) copy_label(p.pad_label, sizeof p.pad_label, stored);
            } else if (usable_name(pad->name)) {
                char name[64];
                // Cut to 63 bytes before the comparison. An uncut 70-byte name would differ from
                // the label every time, and input.ini would be written in every frame.
                std::snprintf(name, sizeof name, "%.63s", pad->name);
                if (std::strcmp(p.pad_label, name) != 0) {
                    copy_label(p.pad_label, sizeof p.pad_label, name);
                    lmk_psx_pad_binds_remember(input_ini(), p.pad_key, name, -1);
                }
            }
        } else {
            // The gamepad is unplugged: the stored name comes first, then the label already shown,
            // and last a name made from the key.
            char stored[64];
            lmk_psx_pad_binds_name(input_ini(), p.pad_key, stored, sizeof stored);
            if (usable_name(stored)) {
                copy_label(p.pad_label, sizeof p.pad_label, stored);
            } else if (!usable_name(p.pad_label)) {
                launcher_binds_fallback_name(p.pad_key, p.pad_label, sizeof p.pad_label);
            }
            // Only the device is cleared. The key stays with the player, so plugging the same
            // gamepad in again finds its player.
            p.pad_device = 0;
        }
    }
}

// Runs over all players, hidden ones included, and doesn't rely on the frame sync having given
// each of them a gamepad.
void launcher_binds_prepare_psx_launch(LauncherModel* model, const PadAttached* pads, int count) {
    if (!is_psx(model)) return;
    if (pads == nullptr) count = 0;
    count = std::clamp(count, 0, kLauncherMaxAttachedPads);
    for (int pi = 0; pi < kLauncherMaxPlayers; ++pi) {
        LauncherPlayer& p = model->players[pi];
        if (!gamepad_player(p)) continue;
        if (p.pad_key[0] == '\0' && count > 0) {
            const PadAttached* pick = &pads[0];
            // The first player takes pads[0] without a search. Later ones take the first gamepad
            // not held by a player before them: with A and B attached and nobody assigned, the
            // players get A, B and then A again.
            for (int i = 0; pi > 0 && i < count; ++i) {
                if (!key_taken(model, pads[i].guid, pi, pi)) {
                    pick = &pads[i];
                    break;
                }
            }
            launcher_model_set_source(model, pi, 2, pick->device_id, pick->name, pick->guid);
        }
        if (p.pad_key[0] == '\0') continue;
        // A custom name is saved back as stored. Otherwise the label or fallback is used, and an
        // attached device's own name replaces either.
        const int custom = lmk_psx_pad_binds_name_is_custom(input_ini(), p.pad_key);
        char name[64];
        if (custom) {
            lmk_psx_pad_binds_name(input_ini(), p.pad_key, name, sizeof name);
            if (name[0] == '\0') launcher_binds_fallback_name(p.pad_key, name, sizeof name);
        } else {
            if (usable_name(p.pad_label)) {
                copy_label(name, sizeof name, p.pad_label);
            } else {
                launcher_binds_fallback_name(p.pad_key, name, sizeof name);
            }
            if (const PadAttached* pad = attached_with(pads, count, p.pad_key); pad && pad->name[0]) {
                std::snprintf(name, sizeof name, "%.63s", pad->name);
                copy_label(p.pad_label, sizeof p.pad_label, name);
                p.pad_device = static_cast<std::int32_t>(pad->device_id);
            }
        }
        lmk_psx_pad_binds_save_profile(input_ini(), p.pad_key, name, custom, std::clamp(p.deadzone, 0, 100));
    }
}

void launcher_binds_set_hotkey(LauncherModel* model, int index, std::int32_t keycode,
                               std::uint32_t modifiers) {
    if (model == nullptr) return;
    launcher_hotkeys_set(model, g_launcher_config_path, index, keycode, modifiers);
}
