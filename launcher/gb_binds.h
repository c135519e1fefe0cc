// The Game Boy build's keyboard store: two keys (primary, alternate) for
// each of eight buttons, kept as "keyboard.<button>.<slot>=key:<n>|none"
// lines of runtime_prefs.ini, a file shared with other runtime preferences
// whose other lines stay as they are. A key is bound to one slot at most.
// Buttons 0..7, slots 0..1. The launcher's UI thread only.
#pragma once

constexpr int kGbButtons = 8;

int lmk_gb_binds_init(const char* path);
int lmk_gb_binds_get_slot(const char* path, int button, int slot);
int lmk_gb_binds_get(const char* path, int button);
void lmk_gb_binds_set_slot(const char* path, int button, int slot, int scancode);
void lmk_gb_binds_set(const char* path, int button, int scancode);
void lmk_gb_binds_reset(const char* path);
