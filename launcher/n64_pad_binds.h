// The N64 gamepad store: the named gamepad store (pad_binds.h) with the N64
// pad's 18 controls, kept in input.ini beside the N64 keyboard file.
#pragma once

#include "pad_binds.h"

// The N64 pad (18 controls); its store lives beside the N64 keyboard file.
extern const PadBindSpec kN64PadSpec;

void lmk_n64_pad_binds_init(const char* path);
void lmk_n64_pad_binds_source(const char* path, const char* key, int control, char* dst, int dst_len);
void lmk_n64_pad_binds_set(const char* path, const char* key, int control, int kind, int code, int sign);
void lmk_n64_pad_binds_reset(const char* path, const char* key);
void lmk_n64_pad_binds_remember(const char* path, const char* key, const char* display_name, int deadzone);
void lmk_n64_pad_binds_save_profile(const char* path, const char* key, const char* display_name,
                                    int name_custom, int deadzone);
void lmk_n64_pad_binds_rename(const char* path, const char* key, const char* new_name);
void lmk_n64_pad_binds_delete(const char* path, const char* key);
int lmk_n64_pad_binds_known_count(const char* path);
int lmk_n64_pad_binds_known_at(const char* path, int index, char* key_out, int key_len, char* name_out,
                               int name_len);
void lmk_n64_pad_binds_name(const char* path, const char* key, char* dst, int dst_len);
int lmk_n64_pad_binds_name_is_custom(const char* path, const char* key);
int lmk_n64_pad_binds_deadzone(const char* path, const char* key);
// input.ini beside the N64 keyboard file input.cfg.
void lmk_n64_pad_binds_path(const char* input_cfg_path, char* dst, int dst_len);
