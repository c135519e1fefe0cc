// The host enhancement request record, the host's live appliers, the
// parsers that turn option text into request fields, and the table of
// setters the built-in plugins call.

#include "mods/host_enhancements.h"

#include "core/ram_geometry.h"
#include "devices/pgxp.h"
#include "textures/hd_texture_config.h"
#include "textures/hd_texture_session.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Holds one process-wide request record, which the request setters fill group by group and
// psx_host_enh_requests copies out whole. The two appliers are function pointers that stay null
// until set, and the apply functions return 0 in that state. The parsers touch none of this: they
// map text to the codes the record stores and answer unknown text with a fallback rather than an
// error. The setters table is independent of the record and is changed in place through the
// reference mod_builtin_setters returns.
PsxHostEnhRequests s_req;
void (*s_applier)(void) = nullptr;
int (*s_resolution_applier)(void) = nullptr;

bool is(const char* text, const char* word) { return text && std::strcmp(text, word) == 0; }

// A base-10 integer that uses the whole text, or `fallback`.
long whole_decimal(const char* text, long fallback) {
    if (!text || !*text) return fallback;
    // Scanning for digits first keeps out what strtol would tolerate, such as leading spaces:
    // "+50" gives 50, while " 50" and "50%" give the fallback.
    const char* digits = text[0] == '-' || text[0] == '+' ? text + 1 : text;
    if (!*digits) return fallback;
    for (const char* p = digits; *p; ++p)
        if (*p < '0' || *p > '9') return fallback;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale error would make a good number
    // look out of range.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    return errno == 0 && end && *end == '\0' ? v : fallback;
}

int refuse_load_acceleration(unsigned, unsigned) { return 0; }
int refuse_disc_speed(unsigned, unsigned) { return 0; }
int refuse_bezel(const char*) { return 0; }
int refuse_display_aspect(unsigned, unsigned) { return 0; }

// The active HD texture session's pack folder, or null when none runs (the
// diagnostics name an empty folder then).
const char* hd_session_root() {
    // Zeroed first, so root reads as null if the call leaves it alone. The pointer is passed on
    // without a copy.
    GpuHdTextureDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    return diag.root && *diag.root ? diag.root : nullptr;
}

}  // namespace

ModBuiltinSetters mod_builtin_setters_defaults() {
    // The initialisers are positional, and several members share a signature, so two swapped
    // entries would still compile.
    return ModBuiltinSetters{refuse_load_acceleration,
                             refuse_disc_speed,
                             refuse_bezel,
                             pgxp_mod_request,
                             psx_mod_set_main_ram_8mb,
                             gpu_hd_textures_configure,
                             gpu_hd_textures_reload,
                             gpu_hd_textures_set_dump_enabled,
                             hd_session_root,
                             refuse_display_aspect,
                             refuse_display_aspect};
}

ModBuiltinSetters& mod_builtin_setters() {
    // Built on the first call, so static initialisers in other files can use the table whatever
    // order they run in.
    static ModBuiltinSetters setters = mod_builtin_setters_defaults();
    return setters;
}

extern "C" {

// Zero is a real value for some fields (smoothing 0 is sharp), so a value means something only
// while its requested flag is 1. The appliers stay installed.
void psx_host_enh_reset(void) { s_req = PsxHostEnhRequests{}; }

// Each call replaces the whole group, so the last caller wins. Values are stored unchecked.
void psx_host_enh_request_crt(int screen_kind, int scanlines, int strength) {
    s_req.crt_requested = 1;
    s_req.crt_screen_kind = screen_kind;
    s_req.crt_scanlines = scanlines;
    s_req.crt_strength = strength;
}

void psx_host_enh_request_image(int smoothing, int texture_filter, int fmv_filter) {
    s_req.image_requested = 1;
    s_req.image_smoothing = smoothing;
    s_req.image_texture_filter = texture_filter;
    s_req.image_fmv_filter = fmv_filter;
}

void psx_host_enh_request_audio(void) { s_req.audio_requested = 1; }

void psx_host_enh_request_rewind(int depth, int interval) {
    s_req.rewind_requested = 1;
    s_req.rewind_depth = depth;
    s_req.rewind_interval = interval;
}

void psx_host_enh_request_resolution(int code) {
    s_req.resolution_requested = 1;
    s_req.resolution_value = code;
}

void psx_host_enh_requests(PsxHostEnhRequests* out) {
    if (out) *out = s_req;
}

void psx_host_enh_set_live_applier(void (*applier)(void)) { s_applier = applier; }

// 1 says only that the applier ran; it has no result to pass on.
int psx_host_enh_apply_live(void) {
    if (!s_applier) return 0;
    s_applier();
    return 1;
}

void psx_host_enh_set_resolution_applier(int (*applier)(void)) { s_resolution_applier = applier; }

int psx_host_enh_apply_resolution_live(void) {
    // 0 covers both a missing applier and one that returned 0.
    return s_resolution_applier && s_resolution_applier() ? 1 : 0;
}

int psx_host_enh_parse_screen_kind(const char* text) {
    if (is(text, "crt")) return 1;
    if (is(text, "composite")) return 2;
    if (is(text, "trinitron")) return 3;
    return -1;
}

int psx_host_enh_parse_tristate(const char* text) {
    if (is(text, "on")) return 1;
    if (is(text, "off")) return 0;
    return -1;
}

int psx_host_enh_parse_strength(const char* text) {
    const long v = whole_decimal(text, -1);
    // Out-of-range numbers are not clamped: "100" stays 100, but "0" and "101" both give 50.
    return v >= 1 && v <= 100 ? static_cast<int>(v) : 50;
}

int psx_host_enh_parse_smoothing(const char* text) {
    if (is(text, "smooth")) return 1;
    if (is(text, "sharp")) return 0;
    return -1;
}

int psx_host_enh_parse_texture_filter(const char* text) {
    if (is(text, "nearest")) return 0;
    if (is(text, "bilinear")) return 1;
    if (is(text, "xbr")) return 3;
    return -1;
}

int psx_host_enh_parse_fmv_filter(const char* text) {
    if (is(text, "nearest")) return 0;
    if (is(text, "bilinear")) return 1;
    if (is(text, "sharp")) return 2;
    if (is(text, "bicubic")) return 3;
    return -1;
}

int psx_host_enh_parse_rewind_depth(const char* text) {
    const long v = whole_decimal(text, -1);
    return v == 50 || v == 100 || v == 150 || v == 200 ? static_cast<int>(v) : 50;
}

int psx_host_enh_parse_rewind_interval(const char* text) {
    const long v = whole_decimal(text, -1);
    // "15" is not in the list but still gives 15, because the fallback is the same number.
    return v == 1 || v == 4 || v == 8 || v == 12 ? static_cast<int>(v) : 15;
}

}  // extern "C"
