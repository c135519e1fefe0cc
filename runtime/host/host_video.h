// Renderer choice, internal resolution and the game window: what the
// session bring-up settles before the guest runs, and the host front end
// (headless, or the SDL window with its present path).
#pragma once

#include <cstdint>
#include <string>

struct HostConfig;

// Window size for a display aspect num:den. With usable display bounds
// (have_bounds, uw x uh) the wanted width is the configured width (at
// least 640) or num*k*240/den with k = uh/360 (2 below 720 lines), at
// least 640, then limited to the bounds' width and to the width whose
// height fits; without bounds the configured width or num*480/den (at
// least 640). Height is width*den/num.
struct HostWindowSize {
    int w = 0;
    int h = 0;
};
HostWindowSize host_game_window_size(bool have_bounds, int uw, int uh, int configured_w, int num, int den);

// PSX_SUPERSAMPLE text: digits, optional '.' and fraction digits (only
// the first three count), optional trailing 'x'/'X'. True with the value
// in thousandths when it lies in 1000..4000.
bool host_parse_supersample(const char* text, int* milli);

// Text of an internal-resolution code: the preset's label, "N lines" for
// a line count, else "custom".
std::string host_internal_resolution_label(std::int32_t code);

// Chooses the renderer backend for the session (headless forces
// software, the hidden-context mode OpenGL), prints the requested backend
// and starts the GPU. `configured` is the settled renderer choice. False,
// with its message, when the session is a match whose title netplay
// profile does not allow that renderer.
bool host_select_renderer(int configured);

// Applies the internal resolution, supersampling and scale, the look, the
// title's renderer options and the environment's overrides, and hands them
// to the renderers. A match simulates at scale 1; only an OpenGL present
// keeps the chosen scale.
void host_apply_video_options(const HostConfig& cfg);

// Builds the front end: the headless one, or SDL video, the game window and
// the present path. Returns 0, or the exit code of a failure.
int host_front_end_start(const HostConfig& cfg);

// Opens the configured audio device (the default one when it is gone). No
// device at all leaves the game silent, with one "tessary: " line and the
// same on the on-screen display; false then.
bool host_audio_start(const HostConfig& cfg);

// The game window's fullscreen record (mode and the windowed placement it
// returns to), for the fullscreen hotkey.
struct PsxWindowFullscreen;
PsxWindowFullscreen& host_window_fullscreen();

// Detaches the window from the present path and shuts SDL down.
void host_front_end_stop();
