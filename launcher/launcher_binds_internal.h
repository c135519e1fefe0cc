// Inside the binding editor: the paths and label helpers its PlayStation
// and other-family parts share, and the other families' branches. Not for
// use outside the editor.
#pragma once

#include <cstddef>

#include "launcher_model.h"

// The keyboard file path as the host gave it (null or empty: none).
const char* launcher_binds_given_path();
// config.ini as the host gave it, else "config.ini".
const char* launcher_binds_config_path();
// The "(unbound)" rule of key labels: SDL's name of the code, or
// "(unbound)" for 0 or a code SDL cannot name.
void launcher_binds_key_label(int code, char* out, std::size_t size);
// The name of a gamepad without a usable one: "Controller" with its
// identity, whole when shorter than eight characters, else its last eight
// after an ellipsis; plain "Controller" without an identity.
void launcher_binds_fallback_name(const char* key, char* out, std::size_t size);

// The families other than the PlayStation; a PlayStation model, an
// out-of-range argument or a family without a branch for the call changes
// nothing.
void binds_family_load(LauncherModel* model);
void binds_family_refresh(LauncherModel* model);
void binds_family_set_button(LauncherModel* model, int player, int control, int code);
void binds_family_set_button_slot(LauncherModel* model, int player, int control, int slot, int code);
void binds_family_set_pad_button(LauncherModel* model, int player, int control, int kind, int code, int sign);
void binds_family_reset_player(LauncherModel* model, int player);
