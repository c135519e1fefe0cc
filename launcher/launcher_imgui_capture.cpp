// Binding capture from raw SDL events: Escape cancels every capture,
// Backspace clears the binding being captured, a key, mouse button, gamepad
// button, stick direction or chord becomes the binding through the binding
// stores (or the model's codes for shortcuts), and the pad hold keeps a
// button still held from the click that started the capture from binding.

#include "launcher_imgui_capture.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "launcher_binds.h"
#include "launcher_gamepads.h"
#include "launcher_imgui_internal.h"
#include "launcher_model_queries.h"
#include "launcher_players.h"

namespace {

// Stick and trigger travel that counts as a deliberate push.
constexpr int kAxisBindThreshold = 20000;
// SDL gamepad buttons of the D-pad, up first: PlayStation controls 0..3.
constexpr int kDpadFirst = SDL_CONTROLLER_BUTTON_DPAD_UP;
// SDL numbers the D-pad up, down, left, right without gaps, so kDpadFirst + control is the button
// for controls 0 to 3; control 2 gives left.
constexpr int kDpadLast = SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
// SDL scancodes stay below 512, so mouse codes can share a key slot with them: button 1 is stored
// as 513 and button 5 as 517.
constexpr int kMouseCodeBase = 512;

// Latched by key_down and cleared by capture_take_escape, so the interface can learn that an
// Escape was already spent on cancelling a capture.
bool s_escape_pressed = false;

// Zero-based and clamped, so it can index the players array. The binding stores take a player
// number starting at 1, hence the + 1 at their calls.
int edited_player(const LauncherModel* m) { return std::clamp(m->config_player, 0, kLauncherMaxPlayers - 1); }

using launcher_model_queries::is_profile;
using launcher_model_queries::profile_id;
using launcher_model_queries::psx_profile;
// Profiles whose pad captures only listen to the player's own gamepad.
bool strict_profile(const LauncherModel* m) { return psx_profile(m) || is_profile(m, "n64"); }
int key_slots(const LauncherModel* m) { return capture_key_slots(m); }
// Shortcut and binding codes live in the model rather than the stores.
bool model_codes(const LauncherModel* m) { return m->shortcuts_offered && !psx_profile(m); }
// Unlike model_codes, this does not exclude the PlayStation profile.
bool assist_codes(const LauncherModel* m) { return m->shortcuts_offered && m->assist_capture; }

// While mapping everything in a row, one finished control leads to the next; otherwise the capture
// ends.
void finish(LauncherModel* m) {
    if (m->map_all_active)
        launcher_model_map_all_advance(m);
    else
        launcher_model_cancel_capture(m);
}

void cancel_all(LauncherModel* m) {
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
}

// Chooses the destination by profile, as the capture code does, and writes the empty value there:
// code 0 in the model, kind 0 for a pad binding, or 0 in a key slot. It ends with finish, so
// clearing a control also moves a map-all run forward.
void clear_binding(LauncherModel* m) {
    const int player = edited_player(m) + 1;
    const int control = m->capture_button;
    if (model_codes(m) || m->assist_capture) {
        if (m->capture_pad)
            launcher_model_set_captured_pad(m, 0);
        else
            launcher_model_set_captured_key(m, 0);
    } else if (m->capture_pad) {
        launcher_binds_set_pad_button(m, player, control, 0, 0, 0);
    } else if (key_slots(m) > 1) {
        // Two key slots mean either PlayStation or N64. The first has a call of its own for slots,
        // the second goes through the general field call.
        if (psx_profile(m))
            launcher_binds_set_button_slot(m, player, control, m->capture_slot, 0);
        else
            launcher_binds_set_field(m, player, control, m->capture_slot, 0, -1);
    } else {
        launcher_binds_set_button(m, player, control, 0);
    }
    finish(m);
}

// The order of the tests matters: Escape and a fresh Backspace are handled before any capture
// takes the key, then come camera, hotkey and ordinary bindings.
void key_down(LauncherModel* m, const SDL_KeyboardEvent& key) {
    const int scancode = key.keysym.scancode;
    if (scancode == SDL_SCANCODE_ESCAPE) {
        s_escape_pressed = true;
        cancel_all(m);
        return;
    }
    if (scancode == SDL_SCANCODE_BACKSPACE && key.repeat == 0) {
        // Only one capture is cleared per press. Camera goes first, and a hotkey gives way to an
        // active binding capture, as it does for ordinary keys below.
        if (m->camera_capture_active) {
            launcher_binds_set_camera(m, m->camera_capture_index, 0);
            launcher_model_cancel_camera_capture(m);
        } else if (m->hotkey_capture_active && !m->capture_active) {
            launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
            launcher_model_cancel_hk_capture(m);
        } else if (m->capture_active) {
            clear_binding(m);
        }
        return;
    }
    if (m->camera_capture_active) {
        launcher_binds_set_camera(m, m->camera_capture_index, scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capture_active && !m->capture_active) {
        // A modifier alone waits for the key it modifies.
        if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return;
        // Hotkeys store the keycode with its modifiers, whereas camera and control bindings store
        // the scancode, the physical key position.
        launcher_binds_set_hotkey(m, m->hotkey_capture_index, key.keysym.sym, key.keysym.mod);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    // A pad capture ignores the keyboard from here on; Escape and Backspace were already handled
    // above.
    if (!m->capture_active || m->capture_pad) return;
    // A key still held from the previous control keeps sending repeats, which would otherwise fill
    // the following controls as well.
    if (m->map_all_active && key.repeat != 0) return;
    const int player = edited_player(m) + 1;
    if (assist_codes(m) || model_codes(m)) {
        launcher_model_set_captured_key(m, scancode);
    } else if (key_slots(m) > 1) {
        if (is_profile(m, "n64"))
            launcher_binds_set_field(m, player, m->capture_button, m->capture_slot, 1, scancode);
        else
            launcher_binds_set_button_slot(m, player, m->capture_button, m->capture_slot, scancode);
    } else {
        launcher_binds_set_button(m, player, m->capture_button, scancode);
    }
    finish(m);
}

void mouse_down(LauncherModel* m, const SDL_MouseButtonEvent& button) {
    // Mouse buttons bind only to pad controls with a second key slot; a
    // shortcut's keyboard cell takes keys only.
    if (!m->capture_active || m->capture_pad || m->assist_capture || key_slots(m) < 2) return;
    // SDL numbers the mouse buttons from 1, so 1 to 5 covers left, middle, right and the two extra
    // buttons.
    if (!m->capture_accepts_mouse || button.button < 1 || button.button > 5) return;
    launcher_binds_set_button_slot(m, edited_player(m) + 1, m->capture_button, m->capture_slot,
                                   kMouseCodeBase + button.button);
    finish(m);
}

// The event comes from a pad this capture listens to.
bool pad_accepted(const LauncherModel* m, std::uint32_t which) {
    std::uint32_t own = 0;
    // When the player has no pad that can be found, strict profiles refuse every event and the
    // others listen to any pad.
    if (!capture_player_pad(m, &own)) return !strict_profile(m);
    return which == own;
}

// Ends the hold once the sending pad reports everything at rest, so letting go of one of two held
// buttons is not enough.
void try_release(LauncherModel* m, std::uint32_t which) {
    if (!m->capture_wait_release || !pad_accepted(m, which)) return;
    if (launcher_input_gamepad_at_rest(which) != 0) m->capture_wait_release = false;
}

// Captures a shortcut's pad binding, which may be a single button, a chord or an axis push. It
// ends with a plain cancel rather than finish, so it never advances a map-all run.
void assist_pad_event(LauncherModel* m, const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e.cbutton.button;
        std::uint32_t mask = launcher_input_gamepad_button_mask(static_cast<std::uint32_t>(e.cbutton.which));
        // Adds the button of this event in case the polled mask does not include it yet. The bound
        // keeps the shift within 32 bits.
        if (button < 32) mask |= 1u << button;
        // Two or more held buttons form a chord, stored as 1000 plus the mask: buttons 4 and 6
        // give 16 + 64 = 80, so the code is 1080. Any other button pressed alone binds at once, so
        // a chord needs one already held.
        if (std::popcount(mask) >= 2) {
            launcher_model_set_captured_pad(m, 1000 + static_cast<int>(mask));
            launcher_model_cancel_capture(m);
            return;
        }
        // Select only ever joins a chord.
        if (std::strcmp(settings_pad_button_label(button), "select") == 0) return;
        launcher_model_set_captured_pad(
            m, launcher_model_assist_pad_button_capture_binding(m, m->capture_button, button));
        launcher_model_cancel_capture(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const int value = e.caxis.value;
        if (std::abs(value) < kAxisBindThreshold) return;
        // Each axis takes two codes from 100 up, negative first: axis 1 gives 102 when pushed
        // negative and 103 when pushed positive.
        launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (value > 0 ? 1 : 0));
        launcher_model_cancel_capture(m);
    }
}

void pad_event(LauncherModel* m, const SDL_Event& e) {
    if (assist_codes(m)) {
        assist_pad_event(m, e);
        return;
    }
    const int player = edited_player(m) + 1;
    const int control = m->capture_button;
    const bool psx = psx_profile(m);
    if (e.type == SDL_CONTROLLERBUTTONUP) {
        try_release(m, static_cast<std::uint32_t>(e.cbutton.which));
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN) {
        const auto which = static_cast<std::uint32_t>(e.cbutton.which);
        // While the hold lasts, a press can only help to end it; it never becomes the binding
        // itself.
        if (m->capture_wait_release) {
            try_release(m, which);
            return;
        }
        if (!pad_accepted(m, which)) return;
        const int button = e.cbutton.button;
        if (psx) {
            const bool dpad = button >= kDpadFirst && button <= kDpadLast;
            // A PlayStation D-pad control takes only its own direction, so control 1 accepts down
            // and nothing else. All other controls refuse the D-pad.
            if (control >= 0 && control <= 3 ? button != kDpadFirst + control : dpad) return;
        }
        // The model's code is the button number plus one, because 0 means no binding: button 0 is
        // stored as 1.
        if (model_codes(m))
            launcher_model_set_captured_pad(m, button + 1);
        else
            launcher_binds_set_pad_button(m, player, control, 1, button, 0);
        finish(m);
    } else if (e.type == SDL_CONTROLLERAXISMOTION) {
        const auto which = static_cast<std::uint32_t>(e.caxis.which);
        if (m->capture_wait_release) {
            try_release(m, which);
            return;
        }
        if (!pad_accepted(m, which)) return;
        const int axis = e.caxis.axis;
        const int value = e.caxis.value;
        // Movement short of the threshold in either direction is ignored, so drift or a light
        // touch does not bind. A value of exactly 20000 counts.
        if (value > -kAxisBindThreshold && value < kAxisBindThreshold) return;
        // The sticks bind only to the analog directions; triggers to anything.
        if (psx && axis <= SDL_CONTROLLER_AXIS_RIGHTY && (control < 16 || control > 23)) return;
        const int direction = value < 0 ? -1 : 1;
        // The model's codes follow the scheme used for shortcuts: axis 3 gives 106 for negative
        // and 107 for positive. The store takes the axis and the sign separately.
        if (model_codes(m))
            launcher_model_set_captured_pad(m, (direction < 0 ? 100 : 101) + 2 * axis);
        else
            launcher_binds_set_pad_button(m, player, control, 2, axis, direction);
        finish(m);
    }
}

}  // namespace

// Reading clears the flag, so each Escape is reported to one caller only.
bool capture_take_escape() {
    const bool pressed = s_escape_pressed;
    s_escape_pressed = false;
    return pressed;
}

bool capture_listening(const LauncherModel* model) {
    return model != nullptr &&
           (model->capture_active || model->hotkey_capture_active || model->camera_capture_active);
}

// Returns whether a pad was found, with its SDL instance ID in id. The return value must be tested
// rather than the ID, since 0 is a valid ID as well as the value left on failure.
bool capture_player_pad(const LauncherModel* model, std::uint32_t* id) {
    const LauncherPlayer& player = model->players[edited_player(model)];
    *id = 0;
    if (player.pad_device != 0) {
        *id = static_cast<std::uint32_t>(player.pad_device);
        return true;
    }
    // SDL numbers the first gamepad 0, which the model also uses for "no
    // device": such a pad is found by its GUID.
    if (player.source_kind != 2 || player.pad_key[0] == '\0') return false;
    // Bounded by the array size as well as the count, so a larger count can't read past g_pads.
    // The first pad with the same GUID is taken.
    for (int i = 0; i < g_pad_count && i < kLauncherMaxPads; ++i) {
        if (std::strcmp(g_pads[i].guid, player.pad_key) == 0) {
            *id = g_pads[i].instance_id;
            return true;
        }
    }
    return false;
}

// Does nothing unless some capture is active, so an Escape pressed at other times does not set the
// flag.
void capture_route_event(LauncherModel* model, const SDL_Event& event) {
    if (!capture_listening(model)) return;
    switch (event.type) {
        case SDL_KEYDOWN:
            key_down(model, event.key);
            break;
        case SDL_MOUSEBUTTONDOWN:
            mouse_down(model, event.button);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERAXISMOTION:
            // Camera and hotkey captures take no pad input, so pad events matter only to a binding
            // capture started for a pad.
            if (model->capture_active && model->capture_pad) pad_event(model, event);
            break;
        default:
            break;
    }
}

// Complements the event route by polling. A pad already at rest when the capture starts sends no
// release event, so without this check the hold could swallow the first real press.
void capture_frame_check(LauncherModel* model) {
    if (model == nullptr || !model->capture_active || !model->capture_pad || model->assist_capture) return;
    const int p = edited_player(model);
    std::uint32_t own = 0;
    const bool has_pad = capture_player_pad(model, &own);
    if (model->capture_wait_release && has_pad && launcher_input_gamepad_at_rest(own) != 0)
        model->capture_wait_release = false;
    // Only the PlayStation D-pad controls are polled for a press, and only after the hold has
    // ended. A direction found held is bound just as its button event would be.
    if (model->capture_wait_release || !psx_profile(model) || !has_pad) return;
    const int control = model->capture_button;
    if (control < 0 || control > 3) return;
    const int button = kDpadFirst + control;
    // Bit n of the mask stands for SDL button n, so control 0 tests the bit for D-pad up.
    if ((launcher_input_gamepad_button_mask(own) & (1u << button)) == 0) return;
    launcher_binds_set_pad_button(model, p + 1, control, 1, button, 0);
    finish(model);
}

// Two slots let a control keep a second key beside the first. Callers use a result above 1 to
// choose the slot-aware binding calls.
int capture_key_slots(const LauncherModel* model) {
    return psx_profile(model) || is_profile(model, "n64") ? 2 : 1;
}
