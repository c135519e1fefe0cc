// The end of every OpenGL present: the host's overlays drawn over the
// picture, present screenshots (single or in bursts, each file published
// atomically), and the buffer swap with its error check and gap statistics.

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "base/messages.h"
#include "gpu/core/overlay_layout.h"
#include "gpu/gl/gl_pgxp_depth.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_gen_gl.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/frame_gen_step.h"
#include "gpu/present/gl_present_internal.h"
#include "gpu/present/host_ledger.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/screenshot.h"

using namespace gl_detail;

namespace gl_present_detail {

int s_fg_presenting = 0;

namespace {

// Present screenshots: environment read once (-1 = not yet).
int s_shot_generated_only = -1;
int s_shot_burst = -1;
struct BurstFrame {
    std::vector<uint8_t> rgb;
    char kind;
    unsigned long long flips;
};
std::vector<BurstFrame> s_burst;
int s_burst_index = 0;
int s_burst_w = 0, s_burst_h = 0;
std::string s_burst_path;

std::atomic<int> s_timing{-1};  // read by the timing report from other threads
std::atomic<uint64_t> s_swap_gap_ms[64];
uint64_t s_last_swap_ms = 0;
int s_swap_error_said = 0;

void read_shot_env() {
    if (s_shot_burst >= 0) return;
    const char* g = std::getenv("PSX_PRESENT_SHOT_GENERATED");
    s_shot_generated_only = (g && *g && *g != '0') ? 1 : 0;
    int n = 0;
    if (const char* b = std::getenv("PSX_PRESENT_SHOT_BURST")) n = std::atoi(b);
    if (n < 0) n = 0;
    if (n > 240) n = 240;
    s_burst.clear();
    try {
        s_burst.resize(std::size_t(n));
    } catch (const std::bad_alloc&) {
        n = 0;
    }
    s_shot_burst = n;
    s_burst_index = 0;
}

// The window's pixels as RGB rows, top row first; false for an empty
// window or when memory runs out.
bool read_window_rgb(int w, int h, std::vector<uint8_t>* out) {
    if (w <= 0 || h <= 0) return false;
    const std::size_t row = std::size_t(w) * 3;
    std::vector<uint8_t> up;
    try {
        up.resize(row * std::size_t(h));
        out->resize(row * std::size_t(h));
    } catch (const std::bad_alloc&) {
        return false;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Framebuffer 0 is the present slot while the present thread runs.
    glReadBuffer(gl_renderer_present_thread_active() ? GL_COLOR_ATTACHMENT0 : GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, up.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < h; ++y)
        std::copy(up.begin() + std::ptrdiff_t(row * std::size_t(h - 1 - y)),
                  up.begin() + std::ptrdiff_t(row * std::size_t(h - y)),
                  out->begin() + std::ptrdiff_t(row * std::size_t(y)));
    return true;
}

bool write_burst() {
    bool all = true;
    for (int i = 0; i < s_burst_index; ++i) {
        BurstFrame& f = s_burst[std::size_t(i)];
        char name[600];
        std::snprintf(name, sizeof name, "%s_%02d_%c_f%llu.png", s_burst_path.c_str(), i, f.kind, f.flips);
        if (!screenshot_write_rgb(name, f.rgb.data(), s_burst_w, s_burst_h)) all = false;
        std::vector<uint8_t>().swap(f.rgb);
    }
    s_burst_index = 0;
    return all;
}

void present_shots(int w, int h) {
    read_shot_env();
    const bool real = !s_fg_presenting;
    if (s_shot_burst <= 0) {
        if (s_shot_generated_only && real) return;
        char path[512];
        if (!present_shot_take(path, int(sizeof path))) return;
        std::vector<uint8_t> rgb;
        int ok = 0;
        if (!read_window_rgb(w, h, &rgb)) {
            psx_message("screenshot %s not taken: %s", path, w > 0 && h > 0 ? "out of memory" : "no picture");
        } else {
            ok = screenshot_write_rgb(path, rgb.data(), w, h) ? 1 : 0;
        }
        present_shot_done(ok);
        return;
    }
    if (s_burst_index == 0) {
        char path[512];
        if (!present_shot_take(path, int(sizeof path))) return;
        s_burst_path = path;
        s_burst_w = w;
        s_burst_h = h;
    } else if (w != s_burst_w || h != s_burst_h) {
        // The window changed size: the burst ends with what it holds.
        present_shot_done(write_burst() ? 1 : 0);
        return;
    }
    BurstFrame& f = s_burst[std::size_t(s_burst_index)];
    if (!read_window_rgb(w, h, &f.rgb)) {
        psx_message("screenshot burst %s cut short: %s", s_burst_path.c_str(),
                    w > 0 && h > 0 ? "out of memory" : "no picture");
        const int had = s_burst_index;
        const bool ok = write_burst();
        present_shot_done(ok && had > 0 ? 1 : 0);
        return;
    }
    f.kind = s_fg_presenting ? 'g' : 'r';
    f.flips = g_fg.flips;  // guest flips the frame-generation driver has seen
    ++s_burst_index;
    if (s_burst_index >= s_shot_burst) present_shot_done(write_burst() ? 1 : 0);
}

int overlay_image(int (*get)(uint32_t**, int*, int*), uint32_t** px, int* w, int* h) {
    *px = nullptr;
    *w = *h = 0;
    return get && get(px, w, h) && *px && *w > 0 && *h > 0;
}

// Image i of the present record being presented (0 OSD, 1 volume, 2
// rewind, 3 menu); the pixels follow the head in image order.
int snapshot_image(int i, uint32_t** px, int* w, int* h) {
    const RtPresentHead* head = t_rth_present;
    *px = nullptr;
    *w = *h = 0;
    if (!(head->mask & (1u << i))) return 0;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(head + 1);
    for (int j = 0; j < i; ++j)
        if (head->mask & (1u << j)) p += std::size_t(head->w[j]) * std::size_t(head->h[j]) * 4;
    // The record is 16-byte aligned in the ring, and so are its images.
    *px = const_cast<uint32_t*>(reinterpret_cast<const uint32_t*>(p));
    *w = head->w[i];
    *h = head->h[i];
    return 1;
}

int overlay(int i, int (*get)(uint32_t**, int*, int*), uint32_t** px, int* w, int* h) {
    if (t_rth_present) return snapshot_image(i, px, w, h);
    return overlay_image(get, px, w, h);
}

void draw_overlays(int W, int H) {
    const GlPresentServices* sv = services();
    if (!sv || !s_present_prog || !s_ctx || W <= 0 || H <= 0) return;
    uint32_t* px = nullptr;
    int w = 0, h = 0;
    const auto draw = [&](const OverlayRect& r) { gl_draw_osd_image(px, w, h, r.w, r.h, r.x, r.y, W, H); };
    if (overlay(0, sv->osd_image, &px, &w, &h)) draw(overlay_message_rect(W, H, w, h));
    if (overlay(1, sv->osd_volume_image, &px, &w, &h)) draw(overlay_volume_rect(W, H, w, h));
    if (overlay(2, sv->rewind_overlay_image, &px, &w, &h)) {
        const float slide =
            t_rth_present ? t_rth_present->rewind_slide : (sv->rewind_slide ? sv->rewind_slide() : 1.0f);
        draw(overlay_rewind_rect(W, H, w, h, slide));
    }
    if (overlay(3, sv->menu_overlay_image, &px, &w, &h)) draw(overlay_menu_rect(W, H));
    if (sv->hud_draw) sv->hud_draw(W, H);
    if (sv->overlay_draw) sv->overlay_draw(W, H);
}

}  // namespace

thread_local const RtPresentHead* t_rth_present = nullptr;

int ov_needs_present() {
    if (t_rth_present) return int(t_rth_present->osd_needs_present);
    const GlPresentServices* sv = services();
    return sv && sv->osd_needs_present ? sv->osd_needs_present() : 0;
}

void gl_swap_with_osd() {
    int W = 0, H = 0;
    present_window_size(&W, &H);
    draw_overlays(W, H);
    // A recorded present told the host when it was queued.
    const GlPresentServices* sv = services();
    if (sv && sv->osd_present_done && !t_rth_present) sv->osd_present_done();
    present_shots(W, H);
    // Frame generation shows a real frame it keeps back after its
    // in-between frames.
    if (fg_gl_keep_real_instead_of_swap()) return;
    gl_swap_now();
}

uint64_t s_dyn_last_swap_ticks = 0;

void gl_swap_now() {
    ++s_swaps_total;
    // A new frame: PGXP depths of the last one mean nothing now.
    gl_detail::pgxp_depth_request_clear(gl_detail::kDepthClearPresent);
    const uint64_t t0 = SDL_GetPerformanceCounter(), h0 = psx_host_counter();
    const uint64_t ns0 = rt_on_render_thread() ? rt_now_ns() : 0;
    gl_present_swap();
    s_dyn_last_swap_ticks = psx_host_counter() - h0;
    host_ledger_add(kLedgerSwapTicks, SDL_GetPerformanceCounter() - t0);
    host_ledger_add(kLedgerSwaps, 1);
    // Frame generation plans with the render thread's swap time; the frame
    // measurement leaves it out.
    if (ns0) {
        const uint64_t ns = rt_now_ns() - ns0;
        fg_note_swap(ns);
        gl_rth_note_swap(ns);
    }
}

void gl_present_swap() {
    // With the present thread the slot is queued and that thread swaps.
    if (!gl_pt_producer_swap()) gl_window_swap();
}

void gl_window_swap() {
    if (!s_win) return;
    // SDL2's swap returns nothing: GL's error state after it is the result.
    while (glGetError() != GL_NO_ERROR) {
    }
    g_present_diag_hooks.latency_ring_mark(2);
    SDL_GL_SwapWindow(s_win);
    g_present_diag_hooks.latency_ring_mark(3);
    const GLenum err = glGetError();
    const int ok = err == GL_NO_ERROR ? 1 : 0;
    g_present_diag_hooks.video_telemetry_present(uint32_t(ok));
    if (!ok) {
        ++s_swap_errors;
        if (!s_swap_error_said) {
            s_swap_error_said = 1;
            psx_message("GL error 0x%X after the buffer swap", unsigned(err));
        }
    }
    const GlPresentServices* sv = services();
    if (sv && sv->swap_report) sv->swap_report(ok);
    if (s_timing.load(std::memory_order_relaxed) < 0) {
        const char* t = std::getenv("PSX_PRESENT_TIMING");
        s_timing.store((t && t[0] == '1' && t[1] == '\0') ? 1 : 0, std::memory_order_relaxed);
    }
    if (s_timing.load(std::memory_order_relaxed) == 1) {
        const uint64_t now = SDL_GetTicks64();
        if (s_last_swap_ms != 0) {
            const uint64_t gap = now - s_last_swap_ms;
            s_swap_gap_ms[gap > 63 ? 63 : gap].fetch_add(1, std::memory_order_relaxed);
        }
        s_last_swap_ms = now ? now : 1;
    }
}

void present_env_reset() {
    s_shot_burst = -1;
    s_shot_generated_only = -1;
    s_burst.clear();
    s_burst_index = 0;
    s_timing.store(-1, std::memory_order_relaxed);
}

uint64_t swap_gap_bucket(int i) {
    return i >= 0 && i < 64 ? s_swap_gap_ms[i].load(std::memory_order_relaxed) : 0;
}

}  // namespace gl_present_detail

int gl_renderer_swap_timing_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    // All or nothing: a fragment cut short would leave the display-timing
    // object it is embedded in without its closing bracket.
    int len = 0;
    bool ok = true;
    auto put = [&](const char* fmt, auto... v) {
        if (!ok) return;
        const int n = std::snprintf(buf + len, std::size_t(size - len), fmt, v...);
        if (n < 0 || n >= size - len) {
            ok = false;
            return;
        }
        len += n;
    };
    put("\"measured\":%d,\"gap_ms\":[", gl_present_detail::s_timing.load(std::memory_order_relaxed) == 1 ? 1 : 0);
    for (int i = 0; ok && i < 64; ++i)
        put(i ? ",%llu" : "%llu", (unsigned long long)gl_present_detail::swap_gap_bucket(i));
    put("]");
    if (!ok) {
        buf[0] = '\0';
        return 0;
    }
    return len;
}
