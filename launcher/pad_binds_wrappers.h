// The per-console wrappers of the named gamepad store: each is the generic
// operation with the console's controller description filled in. Included by the console
// files only.
#pragma once

#include "pad_binds.h"

// Generates one console's set of binding functions, each passing its arguments unchanged to the
// generic operation with &spec placed in front. With prefix foo and label_name bar it defines
// foo_init, foo_bar, foo_set and so on; only the label function takes its suffix from the caller.
// Pass spec as a named PadBindSpec object, not a pointer, with static storage, because
// PadBindStore has a pointer to it. The functions are ordinary non-inline definitions, so expand a
// given prefix at namespace scope in one source file, or the linker sees duplicates. Lines are
// joined by backslashes: a // comment inside would swallow the rest.
#define LMK_PAD_BINDS_WRAPPERS(prefix, label_name, spec)                                                     \
    void prefix##_init(const char* path) { lmk_pad_binds_init(&spec, path); }                                \
    void prefix##_##label_name(const char* path, const char* key, int control, char* dst, int dst_len) {     \
        lmk_pad_binds_label(&spec, path, key, control, dst, dst_len);                                        \
    }                                                                                                        \
    void prefix##_set(const char* path, const char* key, int control, int kind, int code, int sign) {        \
        lmk_pad_binds_set(&spec, path, key, control, kind, code, sign);                                      \
    }                                                                                                        \
    void prefix##_reset(const char* path, const char* key) { lmk_pad_binds_reset(&spec, path, key); }        \
    void prefix##_remember(const char* path, const char* key, const char* display_name, int deadzone) {      \
        lmk_pad_binds_remember(&spec, path, key, display_name, deadzone);                                    \
    }                                                                                                        \
    void prefix##_save_profile(const char* path, const char* key, const char* display_name, int name_custom, \
                               int deadzone) {                                                               \
        lmk_pad_binds_save_profile(&spec, path, key, display_name, name_custom, deadzone);                   \
    }                                                                                                        \
    void prefix##_rename(const char* path, const char* key, const char* new_name) {                          \
        lmk_pad_binds_rename(&spec, path, key, new_name);                                                    \
    }                                                                                                        \
    void prefix##_delete(const char* path, const char* key) { lmk_pad_binds_delete(&spec, path, key); }      \
    int prefix##_known_count(const char* path) { return lmk_pad_binds_known_count(&spec, path); }            \
    int prefix##_known_at(const char* path, int index, char* key_out, int key_len, char* name_out,           \
                          int name_len) {                                                                    \
        return lmk_pad_binds_known_at(&spec, path, index, key_out, key_len, name_out, name_len);             \
    }                                                                                                        \
    void prefix##_name(const char* path, const char* key, char* dst, int dst_len) {                          \
        lmk_pad_binds_name(&spec, path, key, dst, dst_len);                                                  \
    }                                                                                                        \
    int prefix##_name_is_custom(const char* path, const char* key) {                                         \
        return lmk_pad_binds_name_is_custom(&spec, path, key);                                               \
    }                                                                                                        \
    int prefix##_deadzone(const char* path, const char* key) {                                               \
        return lmk_pad_binds_deadzone(&spec, path, key);                                                     \
    }
