// Screenshot hand-over: a request for a picture of the next present, taken
// by whichever presenter swaps next. The software presenter reads its
// renderer back and writes a PNG; the file is published atomically, so a
// failed screenshot leaves nothing behind.
#pragma once

#include <cstdint>

struct SDL_Renderer;

// Longest path accepted (the request buffer holds 512 bytes).
constexpr int kPresentShotPathMax = 511;

// The request protocol has C linkage: the debug server asks for shots.
extern "C" {

// 1 when the request was stored; 0 for a null or empty path, a path longer
// than 511 characters (with a message), a headless run or the Vulkan
// presenter. A second request before a present replaces the path.
int present_shot_request(const char* path);
// The same request; nothing calls it yet.
int psx_video_telemetry_capture(const char* path);
// 1 and the path (cut to size - 1) when a request is pending, clearing it.
int present_shot_take(char* buffer, int size);
// 1 while a request waits for a present.
int present_shot_pending();
// Records a screenshot's result and completes it.
void present_shot_done(int ok);
std::uint32_t present_shot_seq();
int present_shot_ok();
}

// Writes a pending screenshot of the renderer's current target; does
// nothing without a request. Completes the request either way.
void software_present_capture(SDL_Renderer* renderer);

// Writes w x h pixels of R, G, B bytes (rows top first) as a PNG file,
// atomically. False (with a message) when it cannot.
bool screenshot_write_rgb(const char* path, const std::uint8_t* rgb, int w, int h);
// Writes w x h pixels (0xAARRGGBB, `pitch` pixels per row) as a PNG file,
// atomically. False (with a message) when it cannot.
bool screenshot_write_argb(const char* path, const std::uint32_t* px, int w, int h, int pitch);
