// The SNES gamepad store: the named gamepad store (pad_binds.h) with the
// SNES pad's 12 controls, and the translation of older SNES button tokens.
#pragma once

#include "pad_binds.h"

// The SNES pad (12 controls) and its helpers for older SNES configurations.
extern const PadBindSpec kSnesPadSpec;

void lmk_snes_pad_binds_init(const char* path);
void lmk_snes_pad_binds_label(const char* path, const char* key, int control, char* dst, int dst_len);
void lmk_snes_pad_binds_set(const char* path, const char* key, int control, int kind, int code, int sign);
void lmk_snes_pad_binds_reset(const char* path, const char* key);
void lmk_snes_pad_binds_remember(const char* path, const char* key, const char* display_name, int deadzone);
void lmk_snes_pad_binds_save_profile(const char* path, const char* key, const char* display_name,
                                     int name_custom, int deadzone);
void lmk_snes_pad_binds_rename(const char* path, const char* key, const char* new_name);
void lmk_snes_pad_binds_delete(const char* path, const char* key);
int lmk_snes_pad_binds_known_count(const char* path);
int lmk_snes_pad_binds_known_at(const char* path, int index, char* key_out, int key_len, char* name_out,
                                int name_len);
void lmk_snes_pad_binds_name(const char* path, const char* key, char* dst, int dst_len);
int lmk_snes_pad_binds_name_is_custom(const char* path, const char* key);
int lmk_snes_pad_binds_deadzone(const char* path, const char* key);
// The SDL gamepad string of an older SNES button token ("dpadup", "lb" ...),
// or null.
const char* lmk_snes_pad_binds_legacy_token(const char* token);
// Store index of the launcher's SNES button i (Up, Down, Left, Right, A, B,
// X, Y, L, R, Start, Select), or -1.
int lmk_snes_pad_binds_index_from_ui(int i);
