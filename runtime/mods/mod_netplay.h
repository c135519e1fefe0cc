// The title netplay profile: one process-wide record with which a title
// says how it plays online (rollback, save states, display aspects, its
// simulation, renderer, settings and loading plugins), and the small state
// of a title netplay session that the netplay layer and the mod runtime
// read: aspect, active and loading flags and the options identity.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Owned by the registrant; the registry keeps only the pointer, so the
// record and its texts must outlive every use of netplay.
typedef struct PSXModNetplayProfile {
    const char *simulation_plugin;
    const char *version;  // 1 to 63 characters
    uint32_t rollback;
    uint32_t savestates;
    uint32_t bios_hle_override;
    uint32_t aspect_mask;  // bit 0 native, bit 1 fixed 16:9, bit 2 adaptive 21:9
    const char *renderer_plugin;
    uint32_t (*state_digest)(void);
    uint32_t requires_texture_banks;
    const char *settings_package;
    const char *settings_feature;
    const char *renderer_option;
    const char *renderer_option_value;
    const char *loading_package;
    const char *loading_feature;
    const char *loading_plugin;
} PSXModNetplayProfile;

int psx_mod_register_netplay_profile(const PSXModNetplayProfile *profile);
const PSXModNetplayProfile *psx_mod_netplay_profile(void);
const char *psx_mod_netplay_version(const char *fallback);
int psx_mod_netplay_rollback_supported(void);
int psx_mod_netplay_savestates_supported(void);
void psx_mod_netplay_set_active(int active);
int psx_mod_netplay_is_active(void);
int psx_mod_netplay_set_aspect(uint32_t aspect);
int psx_mod_netplay_aspect(void);
int psx_mod_netplay_has_state_digest(void);
uint32_t psx_mod_netplay_state_digest(void);
int psx_mod_netplay_requires_texture_banks(void);
int psx_mod_netplay_renderer_allowed(int renderer);
int psx_mod_netplay_loading_feature(const char *package_id, const char *feature_id);
void psx_mod_netplay_set_loading(int loading);
int psx_mod_netplay_loading(void);
// Empty text clears; otherwise 64 hexadecimal digits (stored lower case),
// only while a profile with a settings package or loading plugin exists.
int psx_mod_netplay_set_options_identity(const char *identity);
const char *psx_mod_netplay_options_identity(void);
// The session id with the title's version, aspect and loading folded in.
uint32_t psx_mod_netplay_session_id(uint32_t base);
// The content identity peers compare: the digest itself without a profile,
// else SHA-256 over the digest and the profile's terms. `out` takes 65
// bytes.
int psx_mod_netplay_content_identity(const char *digest, char *out);

#ifdef __cplusplus
}

namespace TessaryV4 {
// Forgets the registered profile and its session state (tests only).
void mod_netplay_profile_reset_for_tests();
}  // namespace TessaryV4
#endif
