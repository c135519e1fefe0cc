// The players' input sources, pad modes, dead zones, mouse and gyro options
// and the skip-launcher confirmation. A player's source, gamepad identity
// and dead zone are kept in the settings record and mirrored into the
// binding editor's player entries.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_model_internal.h"
#include "launcher_players.h"

namespace {

// Applies the players' input choices to a LauncherModel and supplies the texts that describe them.
// A source is 0 for none, 1 for keyboard and 2 for gamepad; a change is written to model->settings
// first, then mirror() copies it to model->players, and automatic_pad_mode() sets the pad mode
// that goes with it. Setters do nothing on a null model, and they clamp player numbers to the
// nearest valid one instead of refusing them. Several also ignore the call when the model's flag
// for that feature is not set.
const char* const kPlayerButtonNames[12] = {"Up", "Down", "Left", "Right", "A",     "B",
                                            "X",  "Y",    "L",    "R",     "Start", "Select"};
// The position is the hotkey's index, so inserting a name shifts all those after it. The bound of
// 19 in launcher_hotkey_name has to follow the length.
const char* const kHotkeyNames[19] = {"Fullscreen",
                                      "Reset",
                                      "Pause",
                                      "Pause (dimmed)",
                                      "Fast-forward",
                                      "Window bigger",
                                      "Window smaller",
                                      "Volume up",
                                      "Volume down",
                                      "FPS readout",
                                      "Toggle renderer",
                                      "Solar level up",
                                      "Solar level down",
                                      "Resume live solar",
                                      "Rewind",
                                      "Save states menu",
                                      "Open launcher",
                                      "Fast-forward toggle",
                                      "Toggle scanlines"};

int clamp_player(int p) { return std::clamp(p, 0, kLauncherMaxPlayers - 1); }

bool has_pad_kinds(const LauncherModel* m) { return m->profile != nullptr && m->profile->pad_mode_count > 0; }

// Keyboard players use the D-Pad mode and gamepad players the analog mode
// when the host offers pad modes and the profile has no pad-kind list.
void automatic_pad_mode(LauncherModel* m, int p) {
    // A profile with its own list of pad kinds is left out, because 1 and 2 need not be in that
    // list.
    if (!m->pad_modes_offered || !m->multitap_analog_offered || has_pad_kinds(m)) return;
    // A player without a source keeps the pad mode from before.
    const int source = m->settings.player_source[p];
    if (source == 1) m->settings.pad_mode[p] = 2;
    if (source == 2) m->settings.pad_mode[p] = 1;
}

void clear_device(LauncherModel* m, int p) {
    // 0 is also the index of a real device here, so pad_device means something only while the
    // source is a gamepad. In settings.source_device, 0 does mean none.
    m->players[p].pad_device = 0;
    m->players[p].pad_label[0] = '\0';
    m->settings.source_device[p] = 0;
    m->settings.pad_guid[p][0] = '\0';
}

// The binding editor reads the player entries.
void mirror(LauncherModel* m, int p) {
    // Copies only the source and the gamepad identity. The dead zone is mirrored by
    // launcher_model_set_deadzone, and the label and device index are written directly to the
    // player entry.
    m->players[p].source_kind = m->settings.player_source[p];
    lm_copy(m->players[p].pad_key, m->settings.pad_guid[p]);
}

}  // namespace

void launcher_model_set_source(LauncherModel* model, int player, int kind, std::uint32_t device_id,
                               const char* name, const char* guid) {
    if (model == nullptr) return;
    const int p = clamp_player(player);
    if (kind < 0) {
        model->settings.player_source[p] = 0;
        clear_device(model, p);
    } else {
        // Kinds above 2 count as a gamepad. Kind 0 takes this branch too and ends as a negative
        // kind does: source 0 and no device.
        model->settings.player_source[p] = std::min(kind, 2);
        if (kind >= 2) {
            const int index = static_cast<int>(device_id);
            model->players[p].pad_device = index;
            // Stored one higher, so that 0 stays free for "no device": device 0 is kept as 1.
            model->settings.source_device[p] = index + 1;
            // A missing name becomes the plain word "Gamepad", which
            // launcher_model_player_src_label recognises and passes over for the pad's guid.
            lm_copy(model->players[p].pad_label, name != nullptr ? name : "Gamepad");
            lm_copy(model->settings.pad_guid[p], guid);
        } else {
            clear_device(model, p);
        }
    }
    // Must follow the branches above, or the player entry would get the guid of the previous
    // device.
    mirror(model, p);
    automatic_pad_mode(model, p);
}

int launcher_model_cycle_player_src(LauncherModel* model, int player) {
    if (model == nullptr) return 0;
    const int p = clamp_player(player);
    int& source = model->settings.player_source[p];
    // Steps 0, 1, 2 and back to 0. The added 3 keeps a negative stored value in range: -2 gives
    // -1, then 2. The device and its guid are not cleared, so cycling round to the gamepad finds
    // the same one again.
    source = ((source + 1) % 3 + 3) % 3;
    mirror(model, p);
    automatic_pad_mode(model, p);
    return source;
}

const char* launcher_model_player_src_label(const LauncherModel* model, int player) {
    if (model == nullptr) return "None";
    const int p = clamp_player(player);
    const int source = model->settings.player_source[p];
    if (source <= 0) return "None";
    if (source == 1) {
        // The mouse belongs to the first player alone; player <= 0 covers the numbers that clamp
        // to 0.
        const bool mouse = player <= 0 && model->mouse_source_offered && model->settings.mouse_player != 0;
        return mouse ? "Keyboard + Mouse" : "Keyboard";
    }
    // The pad's own name comes first, then its guid, which can tell two unnamed pads apart, then
    // the plain word. The name and guid are returned as pointers into the model, so they change or
    // end with it.
    const char* name = model->players[p].pad_label;
    if (name[0] != '\0' && std::strcmp(name, "Gamepad") != 0) return name;
    if (model->settings.pad_guid[p][0] != '\0') return model->settings.pad_guid[p];
    return "Gamepad";
}

void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode) {
    if (model == nullptr || !model->pad_modes_offered || !model->multitap_analog_offered) return;
    // Only two players can be given a pad mode here; higher numbers act on the second.
    const int p = std::clamp(player, 0, 1);
    if (has_pad_kinds(model)) {
        const int* ids = model->profile->pad_modes;
        // With a list in the profile, a mode outside it is ignored and the current one stays.
        if (std::find(ids, ids + model->profile->pad_mode_count, mode) !=
            ids + model->profile->pad_mode_count)
            model->settings.pad_mode[p] = mode;
        return;
    }
    if (model->settings.player_source[p] == 1) {
        // A keyboard player can have only mode 2, the D-Pad; any other request changes nothing.
        if (mode == 2) model->settings.pad_mode[p] = 2;
        return;
    }
    // Negative values and 0 give 1, and anything above 2 gives 2.
    model->settings.pad_mode[p] = mode < 0 ? 1 : std::clamp(mode, 1, 2);
}

int launcher_model_active_button_count(const LauncherModel* model, int player) {
    // As many as kPlayerButtonNames has entries.
    if (model == nullptr || model->profile == nullptr) return 12;
    const SystemProfile& prof = *model->profile;
    const int mode = model->settings.pad_mode[std::clamp(player, 0, 1)];
    for (int i = 0; i < prof.pad_mode_count; ++i) {
        if (prof.pad_modes[i] == mode) {
            // pad_mode_buttons runs parallel to pad_modes, so the index found in one is used in
            // the other. Without it, each mode has the pad's general count.
            const int n = prof.pad_mode_buttons != nullptr ? prof.pad_mode_buttons[i] : prof.pad_button_count;
            return std::clamp(n, 0, kLauncherControls);
        }
    }
    // Reached when the stored mode is not in the profile's list, or the list is empty.
    return std::clamp(prof.pad_button_count, 0, kLauncherControls);
}

void launcher_model_set_deadzone(LauncherModel* model, int player, int percent) {
    if (model == nullptr) return;
    const int p = clamp_player(player);
    model->settings.deadzone[p] = std::clamp(percent, 0, 100);
    // Copied after clamping, so the binding editor sees the same value as the settings.
    model->players[p].deadzone = model->settings.deadzone[p];
}

void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta) {
    if (model == nullptr) return;
    const int p = clamp_player(player);
    // The setter clamps the sum, so 95 with a delta of 10 stops at 100.
    launcher_model_set_deadzone(model, p, model->settings.deadzone[p] + delta);
}

void launcher_model_cycle_deadzone_pct(LauncherModel* model) {
    if (model == nullptr) return;
    int v = std::clamp(model->settings.deadzone[0], 0, 50);
    // Moves to the next multiple of 5: 12 gives 12 - 2 + 5 = 15, and 15 gives 20. From 50 it
    // reaches 55 and wraps to 0, as does a stored 70, which was first cut to 50.
    v = v - v % 5 + 5;
    if (v > 50) v = 0;
    launcher_model_set_deadzone(model, 0, v);
    // Both players get the value worked out from the first one's, so a different dead zone of the
    // second is overwritten.
    launcher_model_set_deadzone(model, 1, v);
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* model) {
    // One buffer for all calls: the text holds until the next call, so a caller that needs it
    // longer must copy it.
    static char buf[16];
    std::snprintf(buf, sizeof buf, "%d%%",
                  model != nullptr ? std::clamp(model->settings.deadzone[0], 0, 50) : 0);
    return buf;
}

void launcher_model_set_mouse_source(LauncherModel* model, int on) {
    if (model == nullptr || !model->mouse_source_offered) return;
    // Happens for on = 0 as well: either way the first player goes to the keyboard and loses any
    // gamepad, and only the mouse flag differs.
    model->settings.player_source[0] = 1;
    clear_device(model, 0);
    mirror(model, 0);
    automatic_pad_mode(model, 0);
    model->settings.mouse_player = on != 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value) {
    // Held between 0.01 and 0.5, so the sensitivity can't reach zero and leave the mouse without
    // effect.
    if (model != nullptr)
        model->settings.mouse_sensitivity = value < 0.01f ? 0.01f : value > 0.5f ? 0.5f : value;
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* model) {
    if (model != nullptr) model->settings.mouse_invert_x = model->settings.mouse_invert_x != 0 ? 0 : 1;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* model) {
    if (model != nullptr) model->settings.mouse_invert_y = model->settings.mouse_invert_y != 0 ? 0 : 1;
}

void launcher_model_set_mouse_bind(LauncherModel* model, int mouse_button, int pad_button) {
    if (model == nullptr || mouse_button < 0 || mouse_button > 2) return;
    // Negative buttons are all stored as -1, so -7 and -1 read back alike.
    model->settings.mouse_binds[mouse_button] = pad_button < 0 ? -1 : pad_button;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value) {
    if (model == nullptr || !model->gyro_offered) return;
    // Held between a quarter and four times; a request for 0 gives 0.25.
    model->settings.gyro_sensitivity = value < 0.25f ? 0.25f : value > 4.0f ? 4.0f : value;
}

void launcher_model_request_skip_toggle(LauncherModel* model) {
    if (model == nullptr) return;
    // Turning the skip off takes effect at once. Turning it on only opens the confirmation, and
    // the setting stays 0 until launcher_model_skip_confirm is called.
    if (model->settings.skip_launcher != 0) {
        model->settings.skip_launcher = 0;
    } else {
        model->skip_confirm_open = true;
    }
}

void launcher_model_skip_confirm(LauncherModel* model) {
    if (model == nullptr) return;
    model->settings.skip_launcher = 1;
    model->skip_confirm_open = false;
}

void launcher_model_skip_cancel(LauncherModel* model) {
    if (model != nullptr) model->skip_confirm_open = false;
}

void launcher_model_reset_player_bindings(LauncherModel* model, int player) {
    // Without has_defaults there is nothing valid to copy, and the player's bindings are kept.
    if (model == nullptr || !model->shortcuts_offered || !model->has_defaults) return;
    const int p = clamp_player(player);
    // Resets both binding tables of this player. The sizeof covers the whole row only as long as
    // player_bindings is a true array and not a pointer.
    for (int kind = 0; kind < 2; ++kind)
        std::memcpy(model->settings.player_bindings[kind][p], model->defaults.player_bindings[kind][p],
                    sizeof model->settings.player_bindings[kind][p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* model) {
    if (model == nullptr) return;
    // Goes through all 8 slots and not just the listed ones, so nothing is left behind in the
    // others: with 3 shortcuts, slots 3 to 7 become 0. A missing defaults table gives 0 too.
    for (int i = 0; i < 8; ++i) {
        const bool listed = i < model->shortcut_count;
        model->settings.shortcut_keys[i] =
            listed && model->shortcut_key_defaults != nullptr ? model->shortcut_key_defaults[i] : 0;
        model->settings.shortcut_pads[i] =
            listed && model->shortcut_pad_defaults != nullptr ? model->shortcut_pad_defaults[i] : 0;
    }
}

const char* launcher_button_name(int index) {
    return index >= 0 && index < 12 ? kPlayerButtonNames[index] : "?";
}

const char* launcher_hotkey_name(int index) { return index >= 0 && index < 19 ? kHotkeyNames[index] : "?"; }

const char* launcher_model_relay_error_text(const char* code, int relay_via_ice) {
    // Null means no message, here for an empty code and at the end for an unknown one, so callers
    // must check before showing it. The texts are literals and are not freed.
    if (lm_empty(code)) return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to "
               "show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried "
               "by "
               "the host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat "
               "to "
               "show connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    // The one code whose text depends on relay_via_ice: with it the advice is to wait for the
    // guest's connection, without it to look at ports.
    if (std::strcmp(code, "relay_unavailable") == 0) {
        if (relay_via_ice != 0)
            return "Couldn't start through the host. A guest has no connection to you yet. Wait for each "
                   "seat to "
                   "show connected and remove any spectators.";
        return "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
               "found. "
               "Check port forwarding/UPnP and remove any spectators.";
    }
    return nullptr;
}
