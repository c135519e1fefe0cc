// The players' side of the Controller view: input source, pad mode, dead
// zone, mouse and gyro options, the skip-launcher confirmation and the
// binding capture state machine the UI drives with raw input events.
// Player indexes are 0..7 (clamped) unless said otherwise; bindings live in
// the settings record (key codes, then pad codes, 24 per player). Pad codes
// the model produces: 0 none, button + 1, 1000 + button mask for a chord.
// The launcher's main thread only.
#pragma once

#include "launcher_model.h"

// Map-all's visiting order of the 24 PlayStation pad buttons.
extern const int kPsxGamepadBindOrder[24];

int launcher_model_cycle_player_src(LauncherModel* model, int player);
const char* launcher_model_player_src_label(const LauncherModel* model, int player);
// player 0..1 (clamped).
void launcher_model_set_pad_mode(LauncherModel* model, int player, int mode);
int launcher_model_active_button_count(const LauncherModel* model, int player);
void launcher_model_set_deadzone(LauncherModel* model, int player, int percent);
void launcher_model_deadzone_delta(LauncherModel* model, int player, int delta);
// Players 1 and 2 together, in steps of 5 up to 50, then 0.
void launcher_model_cycle_deadzone_pct(LauncherModel* model);
const char* launcher_model_deadzone_pct_label(const LauncherModel* model);
void launcher_model_set_mouse_source(LauncherModel* model, int on);
void launcher_model_set_mouse_sensitivity(LauncherModel* model, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* model);
void launcher_model_toggle_mouse_invert_y(LauncherModel* model);
void launcher_model_set_mouse_bind(LauncherModel* model, int mouse_button, int pad_button);
void launcher_model_set_gyro_sensitivity(LauncherModel* model, float value);
void launcher_model_request_skip_toggle(LauncherModel* model);
void launcher_model_skip_confirm(LauncherModel* model);
void launcher_model_skip_cancel(LauncherModel* model);
void launcher_model_reset_player_bindings(LauncherModel* model, int player);
void launcher_model_reset_assist_bindings(LauncherModel* model);
const char* launcher_button_name(int index);
const char* launcher_hotkey_name(int index);
// The sentence for a netplay start the host refused, or null.
const char* launcher_model_relay_error_text(const char* code, int relay_via_ice);

// Capture. Storing a result never ends a capture: the UI advances map-all
// or cancels after each result.
void launcher_model_begin_capture(LauncherModel* model, int button);
void launcher_model_begin_capture_slot(LauncherModel* model, int button, int slot);
void launcher_model_begin_pad_capture(LauncherModel* model, int button);
void launcher_model_begin_map_all(LauncherModel* model);
void launcher_model_map_all_advance(LauncherModel* model);
void launcher_model_begin_assist_capture(LauncherModel* model, int shortcut, int pad);
void launcher_model_set_captured_key(LauncherModel* model, int key_code);
void launcher_model_set_captured_pad(LauncherModel* model, int pad_code);
int launcher_model_assist_pad_button_capture_binding(const LauncherModel* model, int shortcut, int button);
void launcher_model_cancel_capture(LauncherModel* model);
void launcher_model_begin_hk_capture(LauncherModel* model, int index);
void launcher_model_cancel_hk_capture(LauncherModel* model);
void launcher_model_begin_camera_capture(LauncherModel* model, int index);
void launcher_model_cancel_camera_capture(LauncherModel* model);
