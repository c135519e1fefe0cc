// Screenshot requests and their hand-over to the presenter, the ARGB-to-PNG writer, and the
// software presenter's read-back capture.

#include "gpu/present/screenshot.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "base/host_paths.h"
#include "base/messages.h"
#include "gpu/present/png_write.h"
#include "gpu/present/present_globals.h"

namespace {

// Passes a screenshot path from a requesting thread to the presenter, and the outcome back. A
// request stores the path and raises a pending flag under the mutex; the presenter takes both
// under the same mutex, draws the picture, then records the result and bumps a sequence number.
// The software path reads the renderer back as ARGB, strips it to RGB, encodes a PNG in memory and
// writes it atomically. The result travels through atomics alone, so the order of their stores and
// loads matters.
std::mutex s_present_shot_mtx;
// Guarded by the mutex. It must hold kPresentShotPathMax characters plus the terminator, so the
// two sizes have to change together.
char s_present_shot_path[512];
// Written under the mutex; read alone by the presenter's check.
std::atomic<int> s_present_shot_pending{0};
// Result of the latest completed shot; meaningful once the sequence number has moved.
std::atomic<int> s_present_shot_ok{0};
// Counts completed shots, failed ones included.
std::atomic<std::uint32_t> s_present_shot_seq{0};

// Copies the path, so the caller's string need not outlive the call.
int shot_request(const char* path) {
    if (!path || !*path || g_headless || g_vk_active) return 0;
    const std::size_t len = std::strlen(path);
    if (len > std::size_t(kPresentShotPathMax)) {
        // A cut path would name some other file; refuse instead.
        psx_message("screenshot path too long (%zu characters, at most %d)", len, kPresentShotPathMax);
        return 0;
    }
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    // The extra byte is the terminator; a 511-character path fills the buffer exactly.
    std::memcpy(s_present_shot_path, path, len + 1);
    // Set while the lock is still held, so a taker that finds the flag raised also finds the whole
    // path.
    s_present_shot_pending = 1;
    return 1;
}

}  // namespace

int present_shot_request(const char* path) { return shot_request(path); }
int psx_video_telemetry_capture(const char* path) { return shot_request(path); }

int present_shot_take(char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending) return 0;
    std::size_t n = std::strlen(s_present_shot_path);
    // With size 8, a 20-character path is cut to 7 characters plus the terminator.
    if (n > std::size_t(size - 1)) n = std::size_t(size - 1);
    std::memcpy(buffer, s_present_shot_path, n);
    buffer[n] = '\0';
    // Cleared under the same lock as the copy, so one request goes to one taker.
    s_present_shot_pending = 0;
    return 1;
}

// Relaxed is enough for a cheap hint: the path is not read here, and present_shot_take checks the
// flag again under the mutex.
int present_shot_pending() { return s_present_shot_pending.load(std::memory_order_relaxed); }

// The result is stored before the release increment, so a reader that sees the new number through
// present_shot_seq also sees this result or a later one.
void present_shot_done(int ok) {
    s_present_shot_ok.store(ok != 0 ? 1 : 0, std::memory_order_relaxed);
    s_present_shot_seq.fetch_add(1, std::memory_order_release);
}

// A waiter notes the number before its request, polls until it differs, then reads
// present_shot_ok. Test for a change rather than for greater, as the counter wraps.
std::uint32_t present_shot_seq() { return s_present_shot_seq.load(std::memory_order_acquire); }
int present_shot_ok() { return s_present_shot_ok.load(std::memory_order_relaxed); }

bool screenshot_write_rgb(const char* path, const std::uint8_t* rgb, int w, int h) {
    if (!path || !rgb || w <= 0 || h <= 0) return false;
    std::string png;
    // The whole PNG is built in memory first, so an encoding failure never touches the file.
    if (!png_encode_rgb(rgb, w, h, &png)) {
        psx_message("screenshot %s not written: out of memory", path);
        return false;
    }
    std::string err;
    if (!psx::atomic_write_file(path, png, &err)) {
        psx_message("screenshot %s not written: %s", path, err.c_str());
        return false;
    }
    return true;
}

// The pitch counts pixels, not bytes, and may exceed the width when rows carry padding.
bool screenshot_write_argb(const char* path, const std::uint32_t* px, int w, int h, int pitch) {
    if (!path || !px || w <= 0 || h <= 0 || pitch < w) return false;
    try {
        // Widening before the multiplication keeps large sizes from overflowing int.
        std::vector<std::uint8_t> rgb(std::size_t(w) * std::size_t(h) * 3);
        std::uint8_t* o = rgb.data();
        for (int y = 0; y < h; ++y) {
            // With width 8 and pitch 10, row 2 starts at pixel 20.
            const std::uint32_t* row = px + std::size_t(y) * std::size_t(pitch);
            // Alpha is dropped: 0xFF102030 becomes the bytes 10 20 30 in hex.
            for (int x = 0; x < w; ++x) {
                *o++ = std::uint8_t(row[x] >> 16);
                *o++ = std::uint8_t(row[x] >> 8);
                *o++ = std::uint8_t(row[x]);
            }
        }
        return screenshot_write_rgb(path, rgb.data(), w, h);
    } catch (const std::bad_alloc&) {
        psx_message("screenshot %s not written: out of memory", path);
        return false;
    }
}

// Taking the request clears it, so from then on each path must reach present_shot_done, or a
// waiter on the sequence number would see no change.
void software_present_capture(SDL_Renderer* renderer) {
    char path[512];
    if (!present_shot_take(path, int(sizeof path))) return;
    int ok = 0;
    int w = 0, h = 0;
    if (renderer && SDL_GetRendererOutputSize(renderer, &w, &h) == 0 && w > 0 && h > 0) {
        try {
            std::vector<std::uint32_t> px(std::size_t(w) * std::size_t(h));
            // Read the whole target: drop the logical presentation for the
            // read-back (it only moves the viewport) and put it back after.
            int lw = 0, lh = 0;
            SDL_RenderGetLogicalSize(renderer, &lw, &lh);
            if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, 0, 0);
            // The pitch here is in bytes, four per pixel, unlike the pixel pitch passed to
            // screenshot_write_argb.
            const int rc =
                SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4);
            // Restored before the result is examined, so a failed read-back also leaves the
            // renderer as it was.
            if (lw > 0 && lh > 0) SDL_RenderSetLogicalSize(renderer, lw, lh);
            if (rc == 0) {
                ok = screenshot_write_argb(path, px.data(), w, h, w) ? 1 : 0;
            } else {
                psx_message("screenshot read-back failed: %s", SDL_GetError());
            }
        } catch (const std::bad_alloc&) {
            ok = 0;
        }
    }
    present_shot_done(ok);
}
