// The display controls of mods, the debug server and the netplay start:
// validation, storage in the video settings, the chosen-or-refused line,
// and for the debug server's aspect an immediate hand-over to the
// renderers and the widescreen projection.

#include "gpu/present/display_controls.h"

#include <SDL.h>

#include "base/messages.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_split.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/sw_present.h"
#include "gpu/present/video_settings.h"
#include "gpu/vulkan/vk_present.h"
#include "mods/mod_commands.h"
#include "netplay/netplay_session.h"

// Checks a requested display setting against its range and, if it passes, writes it to globals
// shared with the presentation code; a refused value leaves the settings as they were. Fixed and
// adaptive aspect share one state, in which the latest choice wins. The netplay choice is built
// from the same two mod setters, so it follows their checks and messages, while the debug request
// for a fixed aspect also pushes the result to the presenters.
int g_frame_interpolation_blend = 0;
int g_frame_interpolation_source = 0;
// 0 leaves the local viewport off; 1 to 4 select the cases in apply_netplay_local_viewport_aspect.
int g_netplay_local_viewport_aspect = 0;
// Starts at -1, outside the 0 to 2 that psx_mod_set_texture_filter stores, so an unset choice
// differs from filter 0.
int g_mod_texfilter = -1;

namespace {

// Expects a pair that display_aspect_valid has accepted. It also ends adaptive mode, so a caller
// that wants both must set the fixed aspect first.
void set_fixed(unsigned num, unsigned den) {
    g_video_aspect_num = int(num);
    g_video_aspect_den = int(den);
    g_ws_adaptive_view = 0;
    psx_message_out("mod selected fixed display aspect %u:%u", num, den);
}

// Vsync off by a mod's choice, noted for the launcher.
void vsync_forced_off() {
    g_video_vsync = 0;
    mod_runtime_note_vsync_forced_off();
}

}  // namespace

// Accepts terms of 1 to 99 and nothing narrower than 4:3, compared by cross-multiplication to
// avoid rounding. 4:3 gives 12 >= 12 and passes; 5:4 gives 15 >= 16 and is refused.
bool display_aspect_valid(unsigned num, unsigned den) {
    return num >= 1 && num <= 99 && den >= 1 && den <= 99 && num * 3 >= den * 4;
}

extern "C" {

int psx_mod_set_fixed_display_aspect(unsigned num, unsigned den) {
    if (!display_aspect_valid(num, den)) {
        psx_message("mod rejected invalid display aspect %u:%u", num, den);
        return 0;
    }
    set_fixed(num, den);
    return 1;
}

int psx_mod_set_adaptive_display_aspect(unsigned max_num, unsigned max_den) {
    // Only 0:0 means no limit; a single zero, as in 21:0, fails the check below. The current
    // aspect is kept as the initial one in both cases.
    if (max_num == 0 && max_den == 0) {
        g_ws_adaptive_view = 1;
        g_ws_adaptive_max_num = g_ws_adaptive_max_den = 0;
        psx_message_out(
            "mod selected adaptive display aspect (initial %d:%d, fit to window, no upper aspect limit)",
            g_video_aspect_num, g_video_aspect_den);
        return 1;
    }
    if (!display_aspect_valid(max_num, max_den)) {
        psx_message("mod rejected invalid adaptive display aspect %u:%u", max_num, max_den);
        return 0;
    }
    g_ws_adaptive_max_num = int(max_num);
    g_ws_adaptive_max_den = int(max_den);
    g_ws_adaptive_view = 1;
    psx_message_out("mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)",
                    g_video_aspect_num, g_video_aspect_den, max_num, max_den);
    return 1;
}

int psx_debug_display_aspect(int num, int den, int adaptive) {
    // Here num and den are the upper limit. A negative number becomes a huge unsigned one and is
    // refused by the limit of 99.
    if (adaptive) return psx_mod_set_adaptive_display_aspect(unsigned(num), unsigned(den));
    if (num < 0 || den < 0 || !display_aspect_valid(unsigned(num), unsigned(den))) {
        psx_message("mod rejected invalid display aspect %u:%u", unsigned(num), unsigned(den));
        return 0;
    }
    set_fixed(unsigned(num), unsigned(den));
    // Applied at once rather than on the next vblank, by every presenter.
    gl_renderer_set_display_aspect(num, den);
    vk_renderer_set_display_aspect(num, den);
    if (SDL_Renderer* r = present_renderer()) {
        const int s = sw_present_scale();
        // Dividing last loses less to truncation: 16:9 at scale 2 gives 16 * 2 * 480 / 9 = 1706,
        // by a height of 960.
        g_logical_w = num * s * 480 / den;
        SDL_RenderSetLogicalSize(r, g_logical_w, s * 480);
    }
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    return 1;
}

void apply_netplay_local_viewport_aspect(int on) {
    if (!on || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0) {
        gpu_ws_set_netplay_local_viewport(0, 0);
        return;
    }
    gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_port());
    switch (g_netplay_local_viewport_aspect) {
        case 1:
            psx_mod_set_fixed_display_aspect(16, 9);
            break;
        case 2:
            psx_mod_set_fixed_display_aspect(21, 9);
            break;
        case 3:
            psx_mod_set_fixed_display_aspect(16, 9);
            // The order matters: the fixed call sets 16:9 as the initial aspect but clears
            // adaptive mode, which this call then turns on with 21:9 as its limit.
            psx_mod_set_adaptive_display_aspect(21, 9);
            break;
        case 4:
            // Keeps 21:9 if it is already chosen, in whatever terms: 7:3 gives 63 on both sides
            // and counts as 21:9. Any other aspect becomes 16:9.
            if (g_video_aspect_num * 9 == g_video_aspect_den * 21)
                psx_mod_set_fixed_display_aspect(21, 9);
            else
                psx_mod_set_fixed_display_aspect(16, 9);
            break;
        default:
            break;
    }
}

int psx_mod_set_widescreen_hud_size(unsigned size) {
    if (size > 1) return 0;
    gpu_ws_set_auto_ui_proportional(int(size));
    return 1;
}

int psx_mod_set_native_vblank_rate(unsigned rate) {
    // 0 asks for no cap, so it passes the range check and is stored below as a period of 0.0.
    if (rate != 0 && (rate < 60 || rate > 1000)) {
        psx_message("mod rejected invalid native VBlank rate %u FPS", rate);
        return 0;
    }
    g_mod_native_vblank_rate = 1;
    if (rate > 0) {
        // Both periods must change together. A rate of 144 gives 6.9444 ms. Only a rate of 60
        // leaves vsync as it was, and choosing 60 later does not turn it back on.
        g_frame_period_ms = g_guest_frame_period_ms = 1000.0 / double(rate);
        if (rate != 60) vsync_forced_off();
        psx_message_out("mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)", rate,
                        g_frame_period_ms);
    } else {
        g_frame_period_ms = g_guest_frame_period_ms = 0.0;
        vsync_forced_off();
        psx_message_out("mod selected uncapped native guest VBlank pacing");
    }
    return 1;
}

int psx_mod_set_frame_interpolation(unsigned fps) {
    if (fps != 0 && (fps < 60 || fps > 1000)) {
        psx_message("mod rejected invalid interpolated frame rate %u FPS", fps);
        return 0;
    }
    // Interpolation overrides the renderer and vsync settings but leaves the guest frame period
    // alone. An fps of 0 is stored as it is and stands for the display's refresh rate.
    g_video_renderer = 1;
    vsync_forced_off();
    g_frame_interpolation_fps = int(fps);
    g_frame_interpolation = 1;
    if (fps)
        psx_message_out(
            "mod selected presentation-only temporal blending at %u presents/s; guest timing remains stock "
            "(no "
            "motion vectors)",
            fps);
    else
        psx_message_out(
            "mod selected display-refresh presentation-only temporal blending; guest timing remains stock "
            "(no "
            "motion vectors)");
    return 1;
}

int psx_mod_set_frame_interpolation_blend(unsigned mode) {
    if (mode > 2) {
        psx_message("mod rejected invalid frame-interpolation blend %u", mode);
        return 0;
    }
    g_frame_interpolation_blend = int(mode);
    gl_renderer_set_interpolation_blend(int(mode));
    // Indexed by mode, so the limit of 2 above and these three texts must change together.
    static const char* const kText[] = {"linear crossfade", "motion-adaptive clarity",
                                        "hold (render passes supply in-between frames)"};
    psx_message_out("frame-interpolation blend = %s", kText[mode]);
    return 1;
}

int psx_mod_set_frame_interpolation_source(unsigned source) {
    if (source > 1) {
        psx_message("mod rejected invalid frame-interpolation source %u", source);
        return 0;
    }
    g_frame_interpolation_source = int(source);
    psx_message_out("frame-interpolation source = %s", source ? "guest frame flips" : "every guest VBlank");
    return 1;
}

void psx_mod_set_texture_filter(unsigned filter) {
    // An unknown filter is ignored without a message, and the earlier choice stays in force.
    if (filter > 2) return;
    g_mod_texfilter = int(filter);
    gr_set_texture_filter(int(filter));
}

int psx_presentation_fast_forward(void) { return s_presentation_fast_forward; }

}  // extern "C"
