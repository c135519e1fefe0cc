// The named gamepad binding store: which gamepad source drives each control
// of an emulated pad, as a global mapping and as one profile per gamepad the
// launcher has seen (display name, whether the user gave it, stick dead zone
// in percent, full mapping), kept in one input.ini per console family. A
// console family describes its pad once in a PadBindSpec; up to
// LMK_PAD_MAX_STORES controller descriptions are live at once, each with its own store.
//
// Gamepads are named by the text of their SDL GUID. Every operation takes
// the controller description and the file path first (null: "input.ini" in the working
// folder) and loads the file when needed; every change rewrites the whole
// file at once, published atomically. Failures are silent: defaults stand,
// nothing is written. The launcher's UI thread only.
#pragma once

#include <cstdint>

#define LMK_PAD_MAX_STORES 4

inline constexpr int kPadBindMaxControls = 24;
inline constexpr int kPadBindMaxProfiles = 16;

struct PadBindSpec {
    const char* const* key_names;  // INI key of each control, lower case
    const char* const* defaults;   // default source of each control; null: none
    std::int32_t count;            // controls; the first min(count, 24) are used
    std::int32_t cardinal_count;   // d-pad directions that healing repairs
    std::int32_t default_deadzone;
    std::int32_t key_width;           // key column when writing; <= 0: longest key, at least 11
    const char* seed;                 // text of a new file; may be null
    const char* const* legacy_probe;  // null-terminated line prefixes of a current file
    std::int32_t first_cardinal;      // negative counts as 0
};

struct PadBindProfile {
    char key[40];
    char display_name[64];
    std::int32_t name_custom;
    std::int32_t deadzone;
    char mapping[kPadBindMaxControls][48];
    std::int32_t in_use;
};

struct PadBindStore {
    const PadBindSpec* spec;
    char mapping[kPadBindMaxControls][48];
    PadBindProfile profiles[kPadBindMaxProfiles];
    std::int32_t loaded;
    char path[1024];
};

void lmk_pad_binds_init(const PadBindSpec* spec, const char* path);
void lmk_pad_binds_remember(const PadBindSpec* spec, const char* path, const char* key,
                            const char* display_name, int deadzone);
void lmk_pad_binds_save_profile(const PadBindSpec* spec, const char* path, const char* key,
                                const char* display_name, int name_custom, int deadzone);
void lmk_pad_binds_rename(const PadBindSpec* spec, const char* path, const char* key, const char* new_name);
void lmk_pad_binds_delete(const PadBindSpec* spec, const char* path, const char* key);
void lmk_pad_binds_label(const PadBindSpec* spec, const char* path, const char* key, int control, char* dst,
                         int dst_len);
// kind 1: SDL gamepad button `code`; kind 2: SDL gamepad axis `code` with
// '-' for a negative sign, '+' otherwise; any other kind unbinds.
void lmk_pad_binds_set(const PadBindSpec* spec, const char* path, const char* key, int control, int kind,
                       int code, int sign);
void lmk_pad_binds_reset(const PadBindSpec* spec, const char* path, const char* key);
int lmk_pad_binds_known_count(const PadBindSpec* spec, const char* path);
int lmk_pad_binds_known_at(const PadBindSpec* spec, const char* path, int index, char* key_out, int key_len,
                           char* name_out, int name_len);
void lmk_pad_binds_name(const PadBindSpec* spec, const char* path, const char* key, char* dst, int dst_len);
int lmk_pad_binds_name_is_custom(const PadBindSpec* spec, const char* path, const char* key);
int lmk_pad_binds_deadzone(const PadBindSpec* spec, const char* path, const char* key);
// dst = the folder part of base_path (through its last '/' or '\') and
// file_name; the file name alone without a separator; "" without a name.
void lmk_pad_binds_sibling_path(const char* base_path, const char* file_name, char* dst, int dst_len);
