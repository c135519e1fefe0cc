// The session's look, enhanced audio, internal resolution and rewind from
// the title, the player's choice and the built-in enhancement requests; the
// live appliers; and the environment's video overrides.

#include "host/host_video_look.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "config/rewind_steps.h"
#include "config/video_values.h"
#include "devices/spu_shadow.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_settings.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/video_settings.h"
#include "host/host_config_load.h"
#include "host/rewind.h"
#include "netplay/netplay_session.h"

// Settles the look, enhanced audio, resolution and rewind by laying the enhancement requests over
// the title's and player's values held in these globals. Bring-up pushes the result to the
// renderers, the audio and the rewind, then registers the live appliers, which read the requests
// afresh at each call. The look is resolved from the untouched title record each time, so a
// withdrawn request falls back to the title's value. Environment overrides and title renderer
// options write the same renderer settings and present globals directly, so the later writer wins.
HostTitleLook g_title_look;
HostTitleResolution g_title_resolution;
// The player's own rewind choice, used when no rewind request stands. Depth counts snapshots and
// interval the frames between them, so 50 at 15 reaches back about 750 frames.
std::int32_t g_rewind_enabled = 0;
std::int32_t g_rewind_depth = 50;
std::int32_t g_rewind_interval = 15;

namespace {

const char* look_preset_label(std::int32_t code) {
    for (const PsxIrPreset& row : k_psx_ir_presets)
        if (row.code == code) return row.label;
    // The label goes only into a log line; a code without a preset row still takes effect as a
    // resolution.
    return "?";
}

// The look as the renderers and the presenter read it; the movie filter
// and the scanlines reach the OpenGL presenter, the screen model and the
// texture filter every renderer.
void look_store(const HostTitleLook& look) {
    // Strength is kept in percent and handed over as a fraction: 40 becomes 0.4.
    psx_video_set_scanlines(look.scanlines, float(look.strength_pct) / 100.0f);
    g_video_screen = look.screen;
    gpu_set_screen_kind(look.screen);
    g_video_texfilter = look.texfilter;
    g_video_aa = look.aa ? 1 : 0;
    // A g_mod_texfilter of 0 or more holds the renderer's filter, so the look's choice is then
    // only recorded in g_video_texfilter.
    if (g_mod_texfilter < 0) gr_set_texture_filter(look.texfilter);
    g_video_fmv_filter = look.fmv_filter;
    if (g_gl_active) gl_renderer_set_fmv_filter(look.fmv_filter);
}

// Integer variable: set and non-empty.
bool look_env_int(const char* name, long* out) {
    // On false *out stays untouched, which lets a caller preload it with the value to keep.
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    *out = std::strtol(v, nullptr, 10);
    return true;
}

// Decimal variable: set, non-empty and a number.
bool look_env_double(const char* name, double* out) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    char* end = nullptr;
    // strtod sets errno only on failure, so an ERANGE left by an earlier call would otherwise
    // reject a good number.
    errno = 0;
    const double d = std::strtod(v, &end);
    // end == v means no digits were read. The finite test is needed because strtod also accepts
    // "inf" and "nan". Trailing text passes: "0.5x" gives 0.5.
    if (end == v || errno == ERANGE || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// Switch variable: 1 when set, non-empty and not starting with '0'; 0 when
// set otherwise; -1 when unset.
int look_env_switch(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return -1;
    // Only the first character counts: "01" gives 0, "yes" gives 1 and an empty value gives 0.
    return v[0] != '\0' && v[0] != '0' ? 1 : 0;
}

}  // namespace

// Works on a copy, so the title record stays the base for the next call. In a request, -1 keeps
// the title's value: a CRT request with crt_screen_kind 2 and crt_scanlines -1 changes the screen
// and leaves scanlines and strength alone.
HostTitleLook host_look_resolve(const HostTitleLook& title, const PsxHostEnhRequests& r) {
    HostTitleLook look = title;
    if (r.crt_requested) {
        if (r.crt_screen_kind != -1) look.screen = r.crt_screen_kind;
        if (r.crt_scanlines == 0) {
            // Switching scanlines off leaves the title's strength in the record.
            look.scanlines = 0;
        } else if (r.crt_scanlines != -1) {
            look.scanlines = 1;
            look.strength_pct = r.crt_strength;
        }
    }
    if (r.image_requested) {
        if (r.image_smoothing != -1) look.aa = r.image_smoothing ? 1 : 0;
        if (r.image_texture_filter != -1) look.texfilter = r.image_texture_filter;
        if (r.image_fmv_filter != -1) look.fmv_filter = r.image_fmv_filter;
    }
    // A request can only switch enhanced audio on; without one the title's choice stands.
    if (r.audio_requested) look.enhanced_audio = 1;
    return look;
}

void host_enh_take_resolution() {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    // A requested value of 0 stands for the title's own resolution and takes the else branch, as
    // does no request. g_title_resolution must therefore be filled before this runs.
    if (r.resolution_requested && r.resolution_value != 0) {
        g_video_internal_res = r.resolution_value;
        g_video_dynres = r.resolution_value == -2 ? 1 : 0;
        psx_message_out("host enhancements: Internal Resolution %s", look_preset_label(r.resolution_value));
    } else {
        g_video_internal_res = g_title_resolution.code;
        g_video_dynres = g_title_resolution.dynres;
    }
}

namespace {

// The player's rewind depth or interval between rewind's steps (settings.toml
// takes 1..600 and 1..60) runs with the nearest step: said once for each
// value, unless the environment chooses the value instead.
void note_rewind_steps(int depth, int interval) {
    // The last value reported for each setting. They start at 0, outside the accepted ranges, so
    // the first value that is off the steps is reported; repeating the bring-up with the same
    // value stays quiet.
    static int said_depth = 0, said_interval = 0;
    const char* env_depth = std::getenv("PSX_REWIND_DEPTH");
    const int depth_step = TessaryV4::rewind_depth_step(depth);
    if (depth_step != depth && depth != said_depth && !(env_depth && *env_depth)) {
        said_depth = depth;
        psx_message(
            "settings.toml: [rewind] depth = %d is not 50, 100, 150 or 200 snapshots; rewind keeps %d", depth,
            depth_step);
    }
    const char* env_interval = std::getenv("PSX_REWIND_INTERVAL");
    const int interval_step = TessaryV4::rewind_interval_step(interval);
    if (interval_step != interval && interval != said_interval && !(env_interval && *env_interval)) {
        said_interval = interval;
        psx_message(
            "settings.toml: [rewind] interval = %d is not 1, 4, 8, 12 or 15 frames; rewind takes a snapshot "
            "every %d",
            interval, interval_step);
    }
}

}  // namespace

void host_enh_apply_at_bring_up() {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    const HostTitleLook look = host_look_resolve(g_title_look, r);
    look_store(look);
    // Enhanced audio is switched here and not in host_look_apply_live, which passes on only the
    // picture part of the look.
    spu_shadow_set_enabled(look.enhanced_audio);
    if (look.enhanced_audio) psx_message_out("SPU float-shadow enabled (verified-enhancement)");

    // A rewind request wins over the player's own choice.
    if (r.rewind_requested) {
        psx_rewind_set_enabled(1);
        psx_rewind_set_depth(r.rewind_depth);
        psx_rewind_set_interval(r.rewind_interval);
    } else {
        psx_rewind_set_enabled(g_rewind_enabled);
        psx_rewind_set_depth(g_rewind_depth);
        psx_rewind_set_interval(g_rewind_interval);
        // Only the player's own numbers are checked against the steps, and only with rewind on.
        if (g_rewind_enabled) note_rewind_steps(g_rewind_depth, g_rewind_interval);
    }
    if (r.crt_requested || r.image_requested || r.audio_requested || r.rewind_requested) {
        // Each name carries its own leading space, so absent ones leave no gap: "host
        // enhancements: CRT Filter Rewind".
        psx_message_out("host enhancements:%s%s%s%s", r.crt_requested ? " CRT Filter" : "",
                        r.image_requested ? " Image Filtering" : "",
                        r.audio_requested ? " Enhanced Audio" : "", r.rewind_requested ? " Rewind" : "");
    }
    psx_host_enh_set_live_applier(host_look_apply_live);
    psx_host_enh_set_resolution_applier(host_resolution_apply_live);
}

// Resolves the whole look again instead of applying a difference, so it may be called any number
// of times.
void host_look_apply_live() {
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    look_store(host_look_resolve(g_title_look, r));
}

int host_resolution_apply_live() {
    // During a match the resolution is left alone; 0 is returned before the requests are even
    // read.
    if (psx_netplay_active()) return 0;
    if (!video_resolution_note_live_capable()) return 0;
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    int code = 1, dynres = 0;
    if (r.resolution_requested && r.resolution_value == 0) {
        code = g_title_resolution.code;
        dynres = g_title_resolution.dynres;
    } else if (r.resolution_requested) {
        code = r.resolution_value;
        // Code -2 is dynamic resolution, so the flag has to follow the code; a fixed code clears
        // it.
        dynres = code == -2 ? 1 : 0;
    }
    return video_resolution_apply_live(code, dynres, 0);
}

// An unset variable leaves its setting as it was. Settings stored earlier are overwritten, so this
// has to run after the title's options for the environment to win.
void host_video_env_overrides() {
    long v = 0;
    double d = 0.0;
    if (look_env_int("PSX_TEXTURE_FILTER", &v)) {
        g_video_texfilter = int(v);
        if (g_mod_texfilter < 0) gr_set_texture_filter(g_video_texfilter);
    }
    // look_env_switch gives -1 for an unset variable, which the on >= 0 test here and below turns
    // into no change.
    if (const int on = look_env_switch("PSX_FMV_CHROMA"); on >= 0) gl_renderer_set_fmv_chroma_smoothing(on);
    if (const int on = look_env_switch("PSX_ACCURATE_BLENDING"); on >= 0)
        gl_renderer_set_accurate_blending(on);
    if (const int on = look_env_switch("PSX_GL_TEXWIN_BATCH"); on >= 0)
        gl_renderer_set_texture_window_batching(on);
    if (const int on = look_env_switch("PSX_RENDER_THREAD"); on >= 0) g_render_thread = on;
    if (const int on = look_env_switch("PSX_PRESENT_THREAD"); on >= 0) g_present_thread = on;
    if (const int on = look_env_switch("PSX_FRAME_GEN"); on >= 0) g_frame_generation = on;
    if (const int on = look_env_switch("PSX_SCANLINES"); on >= 0) g_video_scanlines = on;
    // Level of detail and anisotropy are set by one call, so both start from their current values:
    // with only PSX_ANISO=8, the present level of detail is passed back unchanged.
    long lod = gl_renderer_texture_lod(), aniso = gl_renderer_anisotropy();
    const bool lod_set = look_env_int("PSX_TEXTURE_LOD", &lod);
    const bool aniso_set = look_env_int("PSX_ANISO", &aniso);
    if (lod_set || aniso_set) gl_renderer_set_texture_lod(int(lod), int(aniso));
    if (look_env_int("PSX_DITHERING", &v)) gl_renderer_set_dithering(int(v));
    // Counts below 1 fall back to 3 slots here and to 2 frames in the next line.
    if (look_env_int("PSX_PRESENT_THREAD_SLOTS", &v)) g_present_thread_slots = v < 1 ? 3 : int(v);
    if (look_env_int("PSX_RENDER_THREAD_FRAMES", &v)) g_render_thread_frames = v < 1 ? 2 : int(v);
    if (const char* m = std::getenv("PSX_FRAME_GEN_METHOD"); m && *m) {
        if (std::strcmp(m, "reprojection") == 0) {
            g_frame_generation_method = 1;
        } else if (std::strcmp(m, "redraw") == 0) {
            g_frame_generation_method = 0;
        } else {
            psx_message("PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)", m);
        }
    }
    // A fraction, unlike the percent in the look: 0.35 is stored, while 35 is out of range and
    // leaves the strength as it was.
    if (look_env_double("PSX_SCANLINE_STRENGTH", &d) && d >= 0.0 && d <= 1.0)
        g_video_scanline_strength = float(d);
}

// Writes dithering, blending, level of detail and window batching, which the environment can also
// set, so calling it after host_video_env_overrides would undo those overrides.
void host_apply_title_renderer_options(const HostConfig& cfg) {
    const TessaryV4::RuntimeConfig& rc = cfg.game.runtime;
    gl_renderer_set_dithering(rc.dithering);
    gl_renderer_set_accurate_blending(rc.accurate_blending ? 1 : 0);
    gl_renderer_set_texture_lod(rc.texture_lod, int(rc.anisotropic_filtering));
    gl_renderer_set_texture_window_batching(rc.texture_window_batching ? 1 : 0);
    g_video_depth24_trailing_margin = int(rc.depth24_trailing_margin);
    g_video_dynres_min = rc.dynamic_resolution_min;
}

void host_note_renderer_limits() {
    // Frame generation runs on the render thread only; with the thread the
    // first vblank says whether it could start.
    if (g_frame_generation && !g_render_thread)
        psx_message_out("Smooth motion (frame generation) needs the render thread; off");
    if (g_gl_active) return;
    // A row is set when its option differs from the value that needs no mention. Dithering counts
    // when it is not 1 and accurate blending when it is 0; most others count when switched on.
    const struct {
        bool set;
        const char* name;
    } gl_only[] = {
        {gl_renderer_dithering() != 1, "dithering"},
        {gl_renderer_accurate_blending() == 0, "accurate blending off"},
        {gl_renderer_texture_lod() != 0, "texture LOD"},
        {gl_renderer_anisotropy() > 1, "anisotropic filtering"},
        {gl_renderer_get_texture_window_batching() != 0, "texture-window batching"},
        {gl_renderer_fmv_chroma_smoothing() != 0, "movie chroma smoothing"},
        {g_video_fmv_filter != 0, "movie filter"},
        {g_video_scanlines != 0, "scanlines"},
        {gl_renderer_get_pgxp_depth() != 0, "PGXP depth buffer"},
        {gl_renderer_get_pgxp_color_perspective() != 0, "PGXP colour correction"},
        {gl_renderer_pgxp_seam() != 0, "PGXP seams"},
        {g_video_post_aa != 0, "post anti-aliasing"},
        {g_video_bloom > 0.0f, "bloom"},
        {g_video_post_shader[0] != '\0', "post shader"},
    };
    std::string names;
    // Joins the set names into one line, such as "dithering, bloom: OpenGL only; not applied on
    // the software renderer". With no name set, nothing is printed.
    for (const auto& o : gl_only) {
        if (!o.set) continue;
        if (!names.empty()) names += ", ";
        names += o.name;
    }
    if (names.empty()) return;
    psx_message_out("%s: OpenGL only; not applied on the %s renderer", names.c_str(),
                    g_vk_active ? "vulkan" : "software");
}
