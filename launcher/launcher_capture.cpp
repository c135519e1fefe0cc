// The binding capture state machine: one button or shortcut captured at a
// time from the keyboard or a gamepad, the guided map-all sequence over the
// PlayStation pad, and the hotkey and camera captures whose results the UI
// writes to the binding store itself.

#include <algorithm>
#include <cstring>

#include "launcher_model_internal.h"
#include "launcher_players.h"

// Up, Down, Left, Right, the left stick, Cross, Circle, Square, Triangle,
// the right stick, L1, L2, R1, R2, Start, Select, L3, R3.
const int kPsxGamepadBindOrder[24] = {0,  1,  2,  3,  16, 17, 18, 19, 6,  5,  7,  4,
                                      20, 21, 22, 23, 8,  9,  10, 11, 14, 15, 12, 13};

namespace {

// Clamping the profile's count keeps each button that passes valid_button below kLauncherControls,
// whatever the profile says. Without a profile 12 buttons are assumed, the same fallback as in
// binding_limit.
int profile_buttons(const LauncherModel* m) {
    return m->profile != nullptr ? std::clamp(m->profile->pad_button_count, 0, kLauncherControls) : 12;
}

bool valid_button(const LauncherModel* m, int button) { return button >= 0 && button < profile_buttons(m); }

// Makes this the one running capture by clearing the shortcut, hotkey and camera flags along with
// setting its own. The map_all fields are left alone on purpose: the guided sequence calls this
// for its steps and must survive it.
void start_capture(LauncherModel* m, int button, int slot, bool pad) {
    m->capture_active = true;
    m->capture_button = button;
    m->capture_slot = slot;
    m->capture_pad = pad;
    m->capture_accepts_mouse = true;
    m->assist_capture = false;
    m->hotkey_capture_active = false;
    m->camera_capture_active = false;
}

// The stored player index is clamped on each use, so the per-player arrays are never indexed
// outside 0..kLauncherMaxPlayers - 1.
int config_player(const LauncherModel* m) { return std::clamp(m->config_player, 0, kLauncherMaxPlayers - 1); }

// A gamepad player has a gamepad source and a known gamepad.
bool gamepad_player(const LauncherModel* m) {
    const int p = config_player(m);
    return m->settings.player_source[p] == 2 && m->settings.pad_guid[p][0] != '\0';
}

// Capture of `button` from the player's device; a button the profile does
// not have only moves a running capture to the gamepad.
void capture_for_player(LauncherModel* m, int button, bool pad) {
    // The range check decides between a new capture and a mere change of device. In the second
    // case capture_button and capture_slot keep their values, so the capture already running goes
    // on for the same button.
    if (valid_button(m, button)) {
        start_capture(m, button, 0, pad);
    } else if (pad && m->capture_active) {
        m->capture_pad = true;
    }
}

// Buttons of the open player's pad kind.
unsigned binding_limit(const LauncherModel* m) {
    if (m->profile == nullptr) return 12;
    const SystemProfile& prof = *m->profile;
    // A mode listed in pad_modes picks the entry of pad_mode_buttons at the same index, or the
    // profile's own count when that table is null. A mode that is not listed falls through to the
    // profile's count after the loop.
    if (prof.pad_mode_count > 0) {
        // Only entries 0 and 1 of pad_mode are read here, so config_player 5 uses the mode of
        // entry 1.
        const int mode = m->settings.pad_mode[std::clamp(m->config_player, 0, 1)];
        for (int i = 0; i < prof.pad_mode_count; ++i) {
            if (prof.pad_modes[i] != mode) continue;
            const int n = prof.pad_mode_buttons != nullptr ? prof.pad_mode_buttons[i] : prof.pad_button_count;
            return static_cast<unsigned>(std::clamp(n, 0, kLauncherControls));
        }
    }
    return static_cast<unsigned>(std::clamp(prof.pad_button_count, 0, kLauncherControls));
}

// Stores a captured code: kind 0 key codes, kind 1 pad codes.
void store_capture(LauncherModel* m, int kind, int code) {
    // For a shortcut capture capture_button is an index into the shortcut tables, not a pad
    // button, so this case must be handled before the player bindings and must return even when
    // the index is out of range. Neither case ends the capture: capture_active stays set until
    // another call clears it.
    if (m->assist_capture) {
        if (m->capture_button >= 0 && m->capture_button < m->shortcut_count) {
            std::int32_t* table = kind == 0 ? m->settings.shortcut_keys : m->settings.shortcut_pads;
            table[m->capture_button] = code;
        }
        return;
    }
    // The cast folds two checks into one: a button of -1 becomes a huge unsigned value and fails
    // the comparison. The limit follows the player's pad mode and can be lower than the profile's
    // count, so a capture may start for a button whose code is then dropped here.
    if (static_cast<unsigned>(m->capture_button) < binding_limit(m))
        m->settings.player_bindings[kind][config_player(m)][m->capture_button] = code;
}

}  // namespace

// Starts a keyboard capture in slot 0. An invalid button changes nothing, so a capture already
// running continues.
void launcher_model_begin_capture(LauncherModel* model, int button) {
    if (model != nullptr && valid_button(model, button)) start_capture(model, button, 0, false);
}

void launcher_model_begin_capture_slot(LauncherModel* model, int button, int slot) {
    // Slot values other than 1 are taken as 0, so capture_slot only ever receives 0 or 1 from
    // here.
    if (model != nullptr && valid_button(model, button))
        start_capture(model, button, slot == 1 ? 1 : 0, false);
}

void launcher_model_begin_pad_capture(LauncherModel* model, int button) {
    if (model != nullptr) capture_for_player(model, button, true);
}

void launcher_model_begin_map_all(LauncherModel* model) {
    // The sequence walks kPsxGamepadBindOrder, which is laid out for the PlayStation pad, so other
    // systems are turned away before a field changes.
    if (model == nullptr || std::strcmp(model->system.system_id, "psx") != 0) return;
    model->map_all_active = true;
    model->map_all_pad = false;
    model->map_all_step = 0;
    // Button 0 is the first entry of kPsxGamepadBindOrder, which is why step 0 can start without a
    // look-up. The later steps go through launcher_model_map_all_advance.
    if (gamepad_player(model)) {
        capture_for_player(model, 0, true);
    } else if (valid_button(model, 0)) {
        start_capture(model, 0, 0, false);
    }
}

void launcher_model_map_all_advance(LauncherModel* model) {
    if (model == nullptr || !model->map_all_active) return;
    // The step is raised first and then tested: 23 is the last index of the 24-entry table, so
    // moving on from step 23 gives 24 and ends the sequence with its capture. Moving on from step
    // 3 gives step 4, whose table entry is button 16.
    if (++model->map_all_step > 23) {
        model->map_all_active = false;
        model->map_all_pad = false;
        model->capture_active = false;
        model->capture_pad = false;
        model->map_all_step = 0;
        return;
    }
    const int button = kPsxGamepadBindOrder[model->map_all_step];
    // The device is looked up again at each step, so a change of the player's source during the
    // sequence takes effect with the next button.
    if (gamepad_player(model)) {
        model->map_all_pad = true;
        capture_for_player(model, button, true);
    } else {
        model->map_all_pad = false;
        if (valid_button(model, button)) start_capture(model, button, 0, false);
    }
}

// Shares capture_active and capture_button with the button captures; assist_capture is what tells
// store_capture to read the number as a shortcut index.
void launcher_model_begin_assist_capture(LauncherModel* model, int shortcut, int pad) {
    if (model == nullptr || shortcut < 0 || shortcut >= model->shortcut_count) return;
    model->capture_active = true;
    model->assist_capture = true;
    model->hotkey_capture_active = false;
    model->capture_pad = pad != 0;
    model->capture_button = shortcut;
    model->capture_slot = 0;
}

void launcher_model_set_captured_key(LauncherModel* model, int key_code) {
    // Key codes count only while the capture listens to the keyboard. The pad setter below tests
    // the opposite, so a key pressed during a pad capture cannot end up in the pad table, nor the
    // reverse.
    if (model == nullptr || !model->capture_active || model->capture_pad) return;
    store_capture(model, 0, key_code);
}

void launcher_model_set_captured_pad(LauncherModel* model, int pad_code) {
    if (model == nullptr || !model->capture_active || !model->capture_pad) return;
    store_capture(model, 1, pad_code);
}

int launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int shortcut, int button) {
    // The bound keeps the shift below within 32 bits, and 0 is returned for a button outside it.
    if (button < 0 || button >= 32) return 0;
    // The direct shortcut is encoded as 1000 plus a bit mask, the others as the button number plus
    // one: button 4 gives 1000 + 16 = 1016 or 5. Testing shortcut >= 0 first keeps a negative
    // shortcut from matching a negative direct_shortcut.
    if (model != nullptr && shortcut >= 0 && shortcut == model->direct_shortcut)
        return 1000 + static_cast<int>(1u << button);
    return button + 1;
}

// Ends button and shortcut captures and the guided sequence together, so no later advance can
// restart one. Hotkey and camera captures have their own cancel calls and are not touched.
void launcher_model_cancel_capture(LauncherModel* model) {
    if (model == nullptr) return;
    model->capture_active = false;
    model->assist_capture = false;
    model->capture_pad = false;
    model->capture_wait_release = false;
    model->map_all_active = false;
    model->map_all_pad = false;
    model->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* model, int index) {
    if (model == nullptr || index < 0 || index >= kLauncherHotkeys) return;
    model->hotkey_capture_active = true;
    model->hotkey_capture_index = index;
    // With capture_active off, both set_captured functions ignore input, so a key meant for the
    // hotkey cannot also change a binding.
    model->capture_active = false;
    model->assist_capture = false;
    model->camera_capture_active = false;
}

void launcher_model_cancel_hk_capture(LauncherModel* model) {
    if (model != nullptr) model->hotkey_capture_active = false;
}

void launcher_model_begin_camera_capture(LauncherModel* model, int index) {
    // Indexes 0 to 11 are accepted; others leave the running capture as it is.
    if (model == nullptr || index < 0 || index > 11) return;
    model->camera_capture_active = true;
    model->camera_capture_index = index;
    model->capture_active = false;
    model->assist_capture = false;
    model->capture_pad = false;
    model->hotkey_capture_active = false;
}

void launcher_model_cancel_camera_capture(LauncherModel* model) {
    if (model != nullptr) model->camera_capture_active = false;
}
