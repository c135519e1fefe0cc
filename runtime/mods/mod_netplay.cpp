// The title netplay profile registry and the state of a title netplay
// session: aspect, active and loading flags, options identity, and the
// session id and content identity that fold the title into the netplay
// protocol.

#include "mods/mod_netplay.h"

#include "base/fnv1a.h"
#include "base/psx_sha256.h"

#include <cstring>
#include <string>

namespace {

// Holds one registered title profile plus the session state that goes with it, and folds both into
// the netplay identities. Registration validates the profile and sets the starting aspect; the
// setters then check aspect and options identity against it. The session id and content identity
// read the current state at the moment of the call, so aspect, loading flag and options identity
// have to be set beforehand. The profile is kept as a pointer, not copied, so it and its strings
// must outlive their use here. Nothing here locks this state.
const PSXModNetplayProfile *s_profile = nullptr;
uint32_t s_aspect = 0;
uint32_t s_active = 0;
uint32_t s_loading = 0;
// 64 lower-case hex digits and the terminator; an empty string means no identity is set.
char s_options_identity[65] = {};

// Only tells null from non-null, so "" counts as set. empty_text is false for null, which lets
// profile_valid accept an omitted optional field yet refuse an empty one.
bool set_text(const char *text) { return text != nullptr; }
bool empty_text(const char *text) { return text && text[0] == '\0'; }
bool missing_or_empty(const char *text) { return !text || text[0] == '\0'; }

// The functions below use the profile's fields without checking them again, so these rules protect
// their string calls. Paired fields must be both null or both filled.
bool profile_valid(const PSXModNetplayProfile *p) {
    if (!p || missing_or_empty(p->simulation_plugin) || missing_or_empty(p->version)) return false;
    // The mask has one bit for each of the aspects 0 to 2, hence at most 7.
    if (std::strlen(p->version) > 63 || p->aspect_mask > 7) return false;
    if (empty_text(p->renderer_plugin)) return false;
    if (set_text(p->settings_package) != set_text(p->settings_feature)) return false;
    if (empty_text(p->settings_package) || empty_text(p->settings_feature)) return false;
    if (set_text(p->renderer_option) != set_text(p->renderer_option_value)) return false;
    if (p->renderer_option && (p->renderer_option[0] == '\0' || empty_text(p->renderer_option_value) ||
                               !p->settings_package || !p->renderer_plugin))
        return false;
    // A loading profile needs all three loading fields and excludes a settings package. With the
    // next test, loading_plugin is non-null exactly when loading_package is.
    if (p->loading_package && (p->loading_package[0] == '\0' || missing_or_empty(p->loading_feature) ||
                               missing_or_empty(p->loading_plugin) || p->settings_package))
        return false;
    if (!p->loading_package && (p->loading_feature || p->loading_plugin)) return false;
    return true;
}

// 0 when not a hexadecimal digit, else the digit in lower case.
char folded_hex(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) return c;
    if (c >= 'A' && c <= 'F') return char(c - 'A' + 'a');
    return 0;
}

// Folds a 64-digit text into lower case; false when it is not one.
bool fold_digest(const char *text, std::string &out) {
    out.clear();
    if (std::strlen(text) != 64) return false;
    for (int i = 0; i < 64; ++i) {
        const char c = folded_hex(text[i]);
        if (!c) return false;
        out.push_back(c);
    }
    return true;
}

// The zero byte keeps neighbouring texts apart: "ab", "c" and "a", "bc" would otherwise hash
// alike. Null and "" both add just that byte.
void hash_text(psx_sha256_ctx &ctx, const char *text) {
    if (text) psx_sha256_update(&ctx, text, std::strlen(text));
    const uint8_t zero = 0;
    psx_sha256_update(&ctx, &zero, 1);
}

}  // namespace

extern "C" {

int psx_mod_register_netplay_profile(const PSXModNetplayProfile *profile) {
    if (!profile_valid(profile)) return 0;
    // Registration happens once and compares pointers. Repeating it succeeds without resetting the
    // aspect, while another object is refused even with equal contents.
    if (s_profile) return s_profile == profile ? 1 : 0;
    s_profile = profile;
    const uint32_t mask = profile->aspect_mask;
    // Starts at the lowest allowed aspect: mask 6 gives 1, mask 4 gives 2, and mask 0 gives 0.
    s_aspect = (mask == 0 || (mask & 1u)) ? 0u : (mask & 2u) ? 1u : 2u;
    return 1;
}

const PSXModNetplayProfile *psx_mod_netplay_profile(void) { return s_profile; }

const char *psx_mod_netplay_version(const char *fallback) { return s_profile ? s_profile->version : fallback; }

int psx_mod_netplay_rollback_supported(void) { return !s_profile || s_profile->rollback != 0; }

int psx_mod_netplay_savestates_supported(void) {
    // The profile's savestate limit applies only during an active session.
    if (!s_active || !s_profile) return 1;
    return s_profile->savestates != 0;
}

void psx_mod_netplay_set_active(int active) { s_active = active && s_profile ? 1u : 0u; }
int psx_mod_netplay_is_active(void) { return int(s_active); }

int psx_mod_netplay_set_aspect(uint32_t aspect) {
    // The range test comes before the shift. Mask 5 accepts aspects 0 and 2 and refuses 1; mask 0
    // refuses all of them.
    if (aspect > 2 || !s_profile || !(s_profile->aspect_mask & (1u << aspect))) return 0;
    s_aspect = aspect;
    return 1;
}

int psx_mod_netplay_aspect(void) { return int(s_aspect); }

int psx_mod_netplay_has_state_digest(void) { return s_active && s_profile && s_profile->state_digest ? 1 : 0; }

uint32_t psx_mod_netplay_state_digest(void) {
    return psx_mod_netplay_has_state_digest() ? s_profile->state_digest() : 0u;
}

int psx_mod_netplay_requires_texture_banks(void) { return s_profile && s_profile->requires_texture_banks ? 1 : 0; }

int psx_mod_netplay_renderer_allowed(int renderer) {
    if (!s_profile) return 1;
    return s_profile->requires_texture_banks == 0 || renderer == 1;
}

int psx_mod_netplay_loading_feature(const char *package_id, const char *feature_id) {
    if (!s_profile || !s_profile->loading_package || !package_id || !feature_id) return 0;
    return std::strcmp(package_id, s_profile->loading_package) == 0 &&
           std::strcmp(feature_id, s_profile->loading_feature) == 0;
}

void psx_mod_netplay_set_loading(int loading) { s_loading = loading != 0; }
int psx_mod_netplay_loading(void) { return int(s_loading); }

int psx_mod_netplay_set_options_identity(const char *identity) {
    if (!identity) return 0;
    // Clearing works even without a profile. Setting needs one with a settings package or loading
    // plugin, since only those put the identity into the content hash. A refused text leaves the
    // old value in place.
    if (identity[0] == '\0') {
        s_options_identity[0] = '\0';
        return 1;
    }
    if (!s_profile || (!s_profile->settings_package && !s_profile->loading_plugin)) return 0;
    std::string folded;
    if (!fold_digest(identity, folded)) return 0;
    std::memcpy(s_options_identity, folded.c_str(), 65);
    return 1;
}

const char *psx_mod_netplay_options_identity(void) { return s_options_identity; }

// Without a profile `base` comes back unchanged. Aspect and loading flag are mixed in only when
// the profile uses them, so changing them otherwise does not alter the id.
uint32_t psx_mod_netplay_session_id(uint32_t base) {
    if (!s_profile) return base;
    uint32_t h = fnv1a32_update(kFnv1a32Offset, std::string_view(s_profile->version));
    if (s_profile->aspect_mask) h = (h ^ s_aspect) * kFnv1a32Prime;
    if (s_profile->loading_plugin) h = (h ^ s_loading) * kFnv1a32Prime;
    return base ^ h;
}

// `out` needs 65 bytes. A null or empty digest is accepted as empty text, and without a profile
// the folded digest itself is the answer.
int psx_mod_netplay_content_identity(const char *digest, char *out) {
    if (!out) return 0;
    std::string folded;
    if (digest && digest[0] != '\0' && !fold_digest(digest, folded)) return 0;
    if (!s_profile) {
        std::memcpy(out, folded.c_str(), folded.size() + 1);
        return 1;
    }
    const PSXModNetplayProfile &p = *s_profile;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    // The order and width of everything hashed from here on define the identity. Any change gives
    // different results for the same profile and state.
    hash_text(ctx, "psx-trusted-netplay-profile-v1");
    hash_text(ctx, folded.c_str());
    hash_text(ctx, p.simulation_plugin);
    hash_text(ctx, p.version);
    const uint8_t mask = uint8_t(p.aspect_mask & 0xFFu);
    const uint8_t aspect = mask ? uint8_t(s_aspect) : 0;
    const uint8_t terms[6] = {mask,
                              aspect,
                              uint8_t(p.rollback ? 1 : 0),
                              uint8_t(p.savestates ? 1 : 0),
                              uint8_t(p.bios_hle_override ? 1 : 0),
                              uint8_t(p.requires_texture_banks ? 1 : 0)};
    psx_sha256_update(&ctx, terms, sizeof terms);
    // The renderer plugin counts only for a nonzero aspect. Otherwise the lone zero byte holds its
    // place.
    hash_text(ctx, aspect != 0 && p.renderer_plugin ? p.renderer_plugin : "");
    // Validation lets at most one of this block and the loading block below run. Null renderer
    // fields still add their zero byte, so the layout stays fixed.
    if (p.settings_package) {
        hash_text(ctx, p.settings_package);
        hash_text(ctx, p.settings_feature);
        hash_text(ctx, s_options_identity);
        hash_text(ctx, p.renderer_plugin);
        hash_text(ctx, p.renderer_option);
        hash_text(ctx, p.renderer_option_value);
    }
    if (p.loading_plugin) {
        const uint8_t loading = s_loading ? 1 : 0;
        psx_sha256_update(&ctx, &loading, 1);
        hash_text(ctx, p.loading_package);
        hash_text(ctx, p.loading_feature);
        hash_text(ctx, p.loading_plugin);
        hash_text(ctx, s_options_identity);
    }
    uint8_t sum[32];
    psx_sha256_final(&ctx, sum);
    const std::string hex = psx_sha256_hex(sum);
    std::memcpy(out, hex.c_str(), 65);
    return 1;
}

}  // extern "C"

namespace TessaryV4 {
// Registration refuses a second profile, so this is how a test gets back to the unregistered
// state.
void mod_netplay_profile_reset_for_tests() {
    s_profile = nullptr;
    s_aspect = s_active = s_loading = 0;
    s_options_identity[0] = '\0';
}
}  // namespace TessaryV4
