// Video settings while a game runs: resolving an internal-resolution
// request into an integer render scale, applying a changed request live
// (or reporting that it needs a relaunch), scanlines, native-wide and the
// widescreen projection handed to the GTE, and the window's fullscreen mode.
#pragma once

#include <cstdint>

struct SDL_Window;

// The request in force: the environment's, else a mod's (in lines), else
// the settings'.
std::int32_t requested_internal_resolution();
// The code in force: the request in force, with -2 read as -1.
std::int32_t effective_internal_resolution();

// Integer scale for an internal-resolution request. ref_lines <= 0 counts
// as 240; ss_milli > 1000 multiplies target lines (at most 4x);
// match_max_lines caps the display-matching request (-1) only.
int psx_resolve_internal_scale_ss_cap(int request, int ref_lines, int display_lines, int max_scale,
                                      int ss_milli, int match_max_lines);

// Display lines of a display mode: height x density + 0.5, truncated; a
// density <= 0 counts as 1; 0 for an unknown mode.
int video_display_lines(int mode_height, float density);

// Resolves the request in force into g_video_scale for a display of
// `display_lines` lines (nothing changes without any request). The
// maximum scale is 32 with the OpenGL renderer configured, else 4.
void apply_internal_resolution(int display_lines);

// Applies an internal-resolution change while running: 1 when it took
// effect, 0 (and a message) when it needs a relaunch; the new request is
// stored either way.
int video_resolution_apply_live(int code, int dynres, int ss_milli);
// Whether the renderer can change its internal scale live now, also kept
// in the applied-resolution record's capability flag.
int video_resolution_note_live_capable();
// The video configuration as telemetry reports it.
struct PsxVideoConfigTelemetry {
    std::uint8_t renderer;             // 0 none, 1 SDL software, 2 OpenGL, 3 Vulkan
    std::int32_t internal_resolution;  // the code in force, auto as display
    std::int32_t aspect_num, aspect_den;
    std::uint8_t widescreen;  // engaged at an aspect other than 4:3
};
void psx_video_config_telemetry(PsxVideoConfigTelemetry* out);

// Reads the applied-resolution record; any pointer may be null.
void psx_video_resolution_applied(int* ir, int* ss, int* live_capable, int* live_failed);
// Records the resolution the renderer started with as the applied one.
void psx_video_resolution_record_applied(int ir, int ss);
// A game session's start: nothing applied yet (no internal resolution,
// supersampling 1000) and no live change known to work or to have failed.
void video_resolution_session_reset();

int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);

// The resolution request and the window as a diagnostics reader sees them:
// the internal-resolution code (-2 while dynamic resolution is on), the
// reference lines, the configured scale, and the window's size in points
// and in drawable pixels (0 without a window).
struct PsxVideoResolutionInfo {
    int preset, reference_lines, requested_scale;
    int hidpi_window, window_w, window_h, drawable_w, drawable_h;
};
void psx_video_resolution_info(PsxVideoResolutionInfo* out);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide();

// Re-derives the widescreen projection from the aspect and native-wide
// settings (in a match of a split-screen title, from whether the last frame
// was a split screen) and hands it on when it changed.
void refresh_widescreen_projection();

// Fullscreen mode of the window (0 windowed, 1 borderless, 2 exclusive).
struct PsxWindowFullscreen {
    std::int32_t mode;
    std::int32_t x, y, w, h;
    bool maximized, bordered, resizable, cursor_visible;
    bool framed;  // a window manager framed the window when it left windowed mode
};
// The game window's fullscreen state (one for the process).
PsxWindowFullscreen& present_window_fullscreen();
// 0 on success or when the mode is already in force; -1 for a mode
// outside 0..2, a null window or a failing step (the mode then stays).
int psx_window_fullscreen_set(SDL_Window* window, PsxWindowFullscreen* state, int mode);

// Sets the window size when both lie in 64..16384 and a window exists
// (1), else 0. Called by the debug server.
extern "C" int psx_debug_window_size(int width, int height);
// A display aspect num:den asked for by the debug server (adaptive: handed
// to the adaptive widescreen view); 1 when it was taken, 0 when refused.
extern "C" int psx_debug_display_aspect(int num, int den, int adaptive);
