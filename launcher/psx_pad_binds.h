// The PlayStation gamepad store: the named gamepad store (pad_binds.h) with
// the PlayStation pad's 24 controls, its defaults and the seed of a new
// input.ini, and the wrappers the launcher's binding editor calls.
#pragma once

#include "pad_binds.h"

// The PlayStation pad: 24 controls in the order of the launcher's pages.
extern const PadBindSpec kPsxPadSpec;
extern const char* const kPsxPadKeyName[24];
extern const char* const kPsxPadDefaults[24];
extern const char* const kPsxSeed;

void lmk_psx_pad_binds_init(const char* path);
void lmk_psx_pad_binds_label(const char* path, const char* key, int control, char* dst, int dst_len);
void lmk_psx_pad_binds_set(const char* path, const char* key, int control, int kind, int code, int sign);
void lmk_psx_pad_binds_reset(const char* path, const char* key);
void lmk_psx_pad_binds_remember(const char* path, const char* key, const char* display_name, int deadzone);
void lmk_psx_pad_binds_save_profile(const char* path, const char* key, const char* display_name,
                                    int name_custom, int deadzone);
void lmk_psx_pad_binds_rename(const char* path, const char* key, const char* new_name);
void lmk_psx_pad_binds_delete(const char* path, const char* key);
int lmk_psx_pad_binds_known_count(const char* path);
int lmk_psx_pad_binds_known_at(const char* path, int index, char* key_out, int key_len, char* name_out,
                               int name_len);
void lmk_psx_pad_binds_name(const char* path, const char* key, char* dst, int dst_len);
int lmk_psx_pad_binds_name_is_custom(const char* path, const char* key);
int lmk_psx_pad_binds_deadzone(const char* path, const char* key);
