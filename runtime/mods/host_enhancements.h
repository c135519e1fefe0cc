// The enhancement requests the built-in plugins post for the host (CRT
// look, image filtering, enhanced audio, rewind, internal resolution), the
// host's live appliers, the option-text parsers, the mod-requested internal
// resolution, and the built-in plugins' setters with the table that holds
// them (tests put recording doubles there; the host fills the entries it
// owns at bring-up).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxHostEnhRequests {
    int32_t crt_requested;
    int32_t crt_screen_kind;  // -1 keep; 1 crt, 2 composite, 3 trinitron
    int32_t crt_scanlines;    // -1 keep; 0 off; 1 on
    int32_t crt_strength;     // percent, 1..100
    int32_t image_requested;
    int32_t image_smoothing;       // -1 keep; 1 smooth; 0 sharp
    int32_t image_texture_filter;  // -1 keep; 0 nearest; 1 bilinear; 3 xbr
    int32_t image_fmv_filter;      // -1 keep; 0 nearest; 1 bilinear; 2 sharp; 3 bicubic
    int32_t audio_requested;
    int32_t rewind_requested;
    int32_t rewind_depth;     // 50, 100, 150 or 200
    int32_t rewind_interval;  // 1, 4, 8, 12 or 15
    int32_t resolution_requested;
    int32_t resolution_value;  // internal-resolution code
} PsxHostEnhRequests;

void psx_host_enh_reset(void);
void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength);
void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter);
void psx_host_enh_request_audio(void);
void psx_host_enh_request_rewind(int depth, int interval);
void psx_host_enh_request_resolution(int code);
void psx_host_enh_requests(PsxHostEnhRequests *out);
void psx_host_enh_set_live_applier(void (*applier)(void));
// 1 after calling the live look applier; 0 when the host has none.
int psx_host_enh_apply_live(void);
void psx_host_enh_set_resolution_applier(int (*applier)(void));
int psx_host_enh_apply_resolution_live(void);

// Option text to request fields; null, empty and unknown text give the
// fallback (-1 keep, or the default value).
int psx_host_enh_parse_screen_kind(const char *text);
int psx_host_enh_parse_tristate(const char *text);
int psx_host_enh_parse_strength(const char *text);
int psx_host_enh_parse_smoothing(const char *text);
int psx_host_enh_parse_texture_filter(const char *text);
int psx_host_enh_parse_fmv_filter(const char *text);
int psx_host_enh_parse_rewind_depth(const char *text);
int psx_host_enh_parse_rewind_interval(const char *text);
// Internal-resolution codes: -(100 + n) n times native, 1 native, a line
// count, -1 match the display, -2 automatic; a key of the host's presets
// (k_psx_ir_presets) gives its code, any other text -104.
int psx_host_enh_parse_internal_resolution(const char *text);

// A mod's internal resolution in lines: 0 (none) or 120..8192.
int psx_mod_set_internal_resolution(uint32_t lines);
uint32_t psx_mod_internal_resolution_request(void);
void psx_mod_internal_resolution_reset(void);

// HD textures for plugins: the current plugin's pack folder resource.
int psx_mod_set_hd_texture_pack(const char *resource_id, int replacements, int dumping);
int psx_mod_set_hd_texture_dump(int on);
int psx_mod_reload_hd_texture_pack(void);

// Registrars of the built-in plugins (run from static initialisers).
int psx_register_builtin_speed_plugins(void);
int psx_register_builtin_pgxp_plugin(void);
int psx_register_builtin_bezel_plugin(void);
int psx_register_builtin_ram_plugins(void);
int psx_register_builtin_hd_textures_plugin(void);
int psx_register_builtin_crt_filter_plugin(void);
int psx_register_builtin_image_filtering_plugin(void);
int psx_register_builtin_enhanced_audio_plugin(void);
int psx_register_builtin_rewind_plugin(void);
int psx_register_builtin_internal_resolution_plugin(void);
// 1 when every built-in registered.
int psx_builtin_plugins_registered(void);

#ifdef __cplusplus
}

#include <stddef.h>

// What the built-ins call in other subsystems. Entries below the mod
// runtime default to their owners; those of the host default to a refusal
// until the host fills them at bring-up.
struct ModBuiltinSetters {
    int (*set_load_acceleration)(unsigned multiplier, unsigned release_frames);
    int (*set_disc_speed)(unsigned divisor, unsigned instant_budget);
    int (*set_bezel_artwork)(const char *path);
    int (*pgxp_request)(int enable, int cpu_mode, int culling);
    int (*set_main_ram_8mb)(int enable);
    int (*hd_textures_configure)(const char *root, int replacements, int dump, char *message, size_t size);
    int (*hd_textures_reload)(char *message, size_t size);
    void (*hd_textures_set_dump)(int on);
    // The active session's pack folder, or null without a session.
    const char *(*hd_textures_session_root)(void);
    // The presentation's display aspect setters (1 accepted, 0 refused).
    int (*set_fixed_display_aspect)(unsigned num, unsigned den);
    int (*set_adaptive_display_aspect)(unsigned max_num, unsigned max_den);
};
ModBuiltinSetters &mod_builtin_setters();
// The table as the program starts (for tests that replace entries).
ModBuiltinSetters mod_builtin_setters_defaults();
#endif
