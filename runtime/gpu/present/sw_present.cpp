// The software present path: the SDL renderer and streaming texture, the CPU staging buffer,
// 24-bit movie staging, the 60 FPS blend, and the blank, paused and netplay-hold presents; a
// picture that repeats the one shown is neither uploaded nor presented again.

#include "gpu/present/sw_present.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/messages.h"
#include "core/core_debug_hooks.h"
#include "gpu/core/gpu_display.h"
#include "gpu/core/gpu_render.h"
#include "gpu/present/frame_pacing.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_ring.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/present_window.h"
#include "gpu/present/screenshot.h"

int s_d24_cutover_blank = 0;

namespace {

SDL_Window* s_window = nullptr;
SDL_Renderer* s_renderer = nullptr;
bool s_renderer_owned = false;
SDL_Texture* s_texture = nullptr;
int s_texture_w = 0, s_texture_h = 0;
// The texture, and the image size, whose black row under the image was last sent.
SDL_Texture* s_pad_texture = nullptr;
int s_pad_w = 0, s_pad_h = 0;
std::vector<std::uint32_t> s_pixel_buf;

// The image the texture holds at its top left (rows packed, width w), kept
// to find a frame that repeats the last one: its upload is skipped, and so
// is its present while the window still shows it. A frame staged whole in
// the staging buffer stays there as the kept image, not copied: the buffers
// trade places when the next frame is staged.
std::vector<std::uint32_t> s_tex_image;
int s_tex_image_w = 0, s_tex_image_h = 0;
bool s_kept_in_staging = false;
// Whether the frame being staged writes every pixel (the last
// sw_present_begin_staging said so): only such a frame's buffer may stay
// behind as the kept image, since a writer that leaves pixels out needs the
// last frame under them at its next begin.
bool s_staging_written_whole = true;
// What the window shows from the last present of an image: that image
// drawn to `dst` with this filter, on an output of this size. Any other
// present, and any window event, makes it unknown.
struct ShownImage {
    bool valid = false;
    PresentRect dst{};
    int nearest = -1;
    int out_w = 0, out_h = 0;
};
ShownImage s_shown;
std::atomic<bool> s_window_event{false};

int s_sw_hold_valid = 0;
PresentRect s_sw_hold_src{}, s_sw_hold_dst{};
int s_sw_scale_nearest = -1;
std::uint64_t s_hold_last_ms = 0;

struct Smooth60State {
    std::vector<std::uint32_t> frame;
    std::uint64_t fingerprint = 0;
    std::uint32_t w = 0, h = 0;
    bool valid = false;
    bool repeat_seen = false;
    bool announced = false;
};
Smooth60State g_smooth_60_state;

// The texture's image is no longer the kept one.
void forget_texture_image() {
    s_tex_image_w = s_tex_image_h = 0;
    s_kept_in_staging = false;
    s_shown.valid = false;
}

void drop_sdl_objects() {
    if (s_texture) SDL_DestroyTexture(s_texture);
    s_texture = nullptr;
    s_texture_w = s_texture_h = 0;
    s_pad_texture = nullptr;
    forget_texture_image();
    if (s_renderer && s_renderer_owned) SDL_DestroyRenderer(s_renderer);
    s_renderer = nullptr;
    s_renderer_owned = false;
    s_sw_hold_valid = 0;
    s_sw_scale_nearest = -1;
}

SDL_Rect to_sdl(const PresentRect& r) { return SDL_Rect{r.x, r.y, r.w, r.h}; }

// The OpenGL renderer of SDL allocates every texture with the sized format
// GL_RGBA8, which Mesa's software driver stores in R, G, B, A byte order,
// so each upload of 0xAARRGGBB pixels is swizzled pixel by pixel in the
// driver. The storage of the new texture is allocated again with the
// unsized GL_RGBA from B, G, R, A data, which lets the driver store the
// texture in the order of the staged pixels: the upload is a plain copy.
// The texels are the same 8-bit values either way. Any other renderer, or
// a texture SDL does not keep as a plain 2D texture, stays as SDL made it.
void match_texture_storage_to_pixels(SDL_Renderer* r, SDL_Texture* t, int w, int h) {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(r, &info) != 0 || !info.name || std::strcmp(info.name, "opengl") != 0) return;
    using TexImage2D =
        void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    using GetError = GLenum(APIENTRY*)();
    const auto tex_image = reinterpret_cast<TexImage2D>(SDL_GL_GetProcAddress("glTexImage2D"));
    const auto get_error = reinterpret_cast<GetError>(SDL_GL_GetProcAddress("glGetError"));
    if (!tex_image || !get_error) return;
    float tw = 0, th = 0;
    if (SDL_GL_BindTexture(t, &tw, &th) != 0) return;
    // Normalised coordinates: a GL_TEXTURE_2D (a rectangle texture reports
    // its size in texels).
    if (tw == 1.0f && th == 1.0f) {
        while (get_error() != GL_NO_ERROR) {
        }
        tex_image(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        while (get_error() != GL_NO_ERROR) {
        }
    }
    SDL_GL_UnbindTexture(t);
}

}  // namespace

int sw_present_scale() {
    if (s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale) return 1;
    return std::clamp(int(g_video_scale), 1, 4);
}

namespace {

// Any event of the game window (exposed, resized, shown, restored...) or a
// lost render target may have changed what the window shows: the next
// image is presented even when it repeats the last one. Called by SDL on
// whichever thread queues the event.
int note_window_event(void*, SDL_Event* e) {
    if (e->type == SDL_WINDOWEVENT || e->type == SDL_RENDER_TARGETS_RESET ||
        e->type == SDL_RENDER_DEVICE_RESET)
        s_window_event.store(true, std::memory_order_relaxed);
    return 1;
}

}  // namespace

void present_attach_window(SDL_Window* window) {
    if (window == s_window) return;
    drop_sdl_objects();
    if (s_window) SDL_DelEventWatch(note_window_event, nullptr);
    s_window = window;
    if (s_window) SDL_AddEventWatch(note_window_event, nullptr);
}

SDL_Window* present_window() { return s_window; }
SDL_Renderer* present_renderer() { return s_renderer; }

int sw_logical_width(int scale, int num, int den) {
    const int w = den > 0 ? scale * num * 480 / den : 0;
    return w > 0 ? w : 640;
}

int ensure_sw_sdl_present() {
    if (!s_window) return -1;
    const int s = sw_present_scale();
    if (!s_renderer) {
        // A renderer made for the window by the host is adopted as it is.
        if (SDL_Renderer* existing = SDL_GetRenderer(s_window)) {
            s_renderer = existing;
            s_renderer_owned = false;
        } else {
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
            s_renderer = SDL_CreateRenderer(s_window, -1, 0);
            if (s_renderer && present_effective_swap_interval() != 0) {
                SDL_RenderSetVSync(s_renderer, 1);
            }
            if (!s_renderer) {
                // Second try with SDL's own choice of driver.
                SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
                s_renderer = SDL_CreateRenderer(s_window, -1, 0);
            }
            if (!s_renderer) {
                psx_message("netplay SW present: SDL_CreateRenderer failed: %s", SDL_GetError());
                return -1;
            }
            s_renderer_owned = true;
        }
        g_logical_w = sw_logical_width(s, g_video_aspect_num, g_video_aspect_den);
        SDL_RenderSetLogicalSize(s_renderer, g_logical_w, 480 * s);
    }
    if (!s_texture && ensure_sdl_present_texture(640 * s, 576 * s) != 0) {
        psx_message("netplay SW present: SDL_CreateTexture failed: %s", SDL_GetError());
        return -1;
    }
    if (s_pixel_buf.empty()) {
        const int k = (s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale)
                          ? 1
                          : std::min(std::max(1, int(g_video_scale)), 4);
        if (!ensure_sdl_pixel_buf_capacity(std::size_t(368640) * std::size_t(k * k))) {
            psx_message("netplay SW present: staging alloc failed");
            return -1;
        }
    }
    return 0;
}

int sw_sdl_present_ready() { return s_renderer && s_texture && !s_pixel_buf.empty() ? 1 : 0; }

int ensure_sdl_present_texture(int w, int h) {
    if (!s_renderer) return -1;
    if (s_texture && s_texture_w >= w && s_texture_h >= h) return 0;
    const int nw = std::max(w, s_texture_w), nh = std::max(h, s_texture_h);
    SDL_Texture* t =
        SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, nw, nh);
    if (!t) {
        psx_message("SDL_CreateTexture %dx%d failed: %s", w, h, SDL_GetError());
        return -1;
    }
    match_texture_storage_to_pixels(s_renderer, t, nw, nh);
    forget_texture_image();
    SDL_SetTextureScaleMode(t, g_video_aa ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    // Every staged pixel is opaque: the picture is copied, not blended
    // over the cleared frame.
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
    s_sw_scale_nearest = g_video_aa ? 0 : 1;
    if (s_texture) SDL_DestroyTexture(s_texture);
    s_texture = t;
    s_pad_texture = nullptr;
    s_texture_w = nw;
    s_texture_h = nh;
    return 0;
}

int ensure_sdl_pixel_buf_capacity(std::size_t n) {
    if (s_pixel_buf.size() >= n) return 1;
    try {
        s_pixel_buf.resize(n, 0u);
    } catch (const std::bad_alloc&) {
        psx_message("failed to allocate %zu present pixels", n);
        return 0;
    }
    return 1;
}

std::uint32_t* sdl_pixel_buf() { return s_pixel_buf.empty() ? nullptr : s_pixel_buf.data(); }

std::uint32_t* sw_present_begin_staging(bool written_whole) {
    s_staging_written_whole = written_whole;
    if (s_kept_in_staging) {
        s_kept_in_staging = false;
        // The kept buffer made at least as large as staging, so the staging
        // capacity stays as it was after the trade.
        try {
            if (s_tex_image.size() < s_pixel_buf.size()) s_tex_image.resize(s_pixel_buf.size());
            if (written_whole) {
                s_tex_image.swap(s_pixel_buf);
            } else {
                // A writer that may leave pixels out finds the last frame
                // under them, as it always did.
                std::copy_n(s_pixel_buf.begin(), std::size_t(s_tex_image_w) * std::size_t(s_tex_image_h),
                            s_tex_image.begin());
            }
        } catch (const std::bad_alloc&) {
            forget_texture_image();
        }
    }
    return sdl_pixel_buf();
}
std::size_t sdl_pixel_buf_capacity() { return s_pixel_buf.size(); }
void sdl_present_texture_size(int* w, int* h) {
    if (w) *w = s_texture_w;
    if (h) *h = s_texture_h;
}

void depth24_stage_scanout(const GpuDisplayInfo* info, std::uint32_t* pixels, int stride) {
    const int rows = gpu_depth24_stage_scanout(info, pixels, stride, g_video_depth24_trailing_margin);
    if (rows > 0 && stride >= 8 && s_d24_cutover_blank > 0) {
        s_d24_cutover_blank -= 1;
        const std::size_t n = std::size_t(stride) * std::size_t(std::max(0, info->frame_height));
        std::fill(pixels, pixels + n, 0xFF000000u);
    }
}

int psx_smooth_60fps_set(int on) {
    g_smooth_60fps = on ? 1 : 0;
    return g_smooth_60fps;
}

void smooth_60_reset() {
    Smooth60State& s = g_smooth_60_state;
    s.frame.clear();
    s.fingerprint = 0;
    s.w = s.h = 0;
    s.valid = false;
    s.repeat_seen = false;
}

void smooth_60_present(std::uint32_t* px, int w, int h, bool eligible) {
    Smooth60State& s = g_smooth_60_state;
    const std::size_t n = (w > 0 && h > 0) ? std::size_t(w) * std::size_t(h) : 0;
    if (!eligible || !px || !g_smooth_60fps || n == 0) {
        if (s.valid) smooth_60_reset();
        return;
    }
    const std::size_t step = n / 4096 ? n / 4096 : 1;
    constexpr std::uint64_t prime = 0x100000001B3ull;
    std::uint64_t fp = 0x14650FB0739D0383ull;
    for (std::size_t i = 0; i < n; i += step) fp = (fp ^ px[i]) * prime;
    fp = (fp ^ std::uint64_t(n)) * prime;

    auto store = [&] {
        try {
            s.frame.assign(px, px + n);
        } catch (const std::bad_alloc&) {
            smooth_60_reset();
            return;
        }
        s.fingerprint = fp;
        s.w = std::uint32_t(w);
        s.h = std::uint32_t(h);
        s.valid = true;
        s.repeat_seen = false;
    };
    if (!s.valid || s.w != std::uint32_t(w) || s.h != std::uint32_t(h)) {
        store();
        return;
    }
    if (fp == s.fingerprint && std::equal(px, px + n, s.frame.begin())) {
        s.repeat_seen = true;
        return;
    }
    if (!s.repeat_seen) {
        store();
        return;
    }
    std::uint64_t samples = 0, sum = 0, strong = 0;
    for (std::size_t i = 0; i < n; i += step) {
        const std::uint32_t a = s.frame[i], b = px[i];
        const int d = std::abs(int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF)) +
                      std::abs(int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF)) +
                      std::abs(int(a & 0xFF) - int(b & 0xFF));
        ++samples;
        sum += std::uint64_t(d);
        if (d > 320) ++strong;
    }
    if (strong * 4 > samples * 3 && sum > 360 * samples) {
        store();
        return;
    }
    s.repeat_seen = false;
    s.fingerprint = fp;
    if (!s.announced) {
        s.announced = true;
        psx_message_out("60 FPS smoothing active (guest timing preserved)");
        std::fflush(stdout);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t old = s.frame[i], cur = px[i];
        s.frame[i] = cur;
        px[i] = 0xFF000000u | (((old >> 1) & 0x7F7F7Fu) + ((cur >> 1) & 0x7F7F7Fu));
    }
}

void psx_sdl_render_copy(SDL_Renderer* r, SDL_Texture* t, const PresentRect* src, const PresentRect* dst) {
    if (!r || !t) return;
    SDL_Rect s{}, d{};
    if (src) s = to_sdl(*src);
    if (dst) d = to_sdl(*dst);
    SDL_RenderCopy(r, t, src ? &s : nullptr, dst ? &d : nullptr);
}

namespace {
void (*s_overlay_drawer)(SDL_Renderer*);
int (*s_overlay_needs_present)();
}  // namespace

void sw_present_set_overlays(void (*draw)(SDL_Renderer* r), int (*needs_present)()) {
    s_overlay_drawer = draw;
    s_overlay_needs_present = needs_present;
}

void software_present_with_telemetry(SDL_Renderer* r) {
    if (!r) return;
    software_present_capture(r);
    if (s_overlay_drawer) s_overlay_drawer(r);
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(r, &out_w, &out_h);
    g_present_diag_hooks.video_telemetry_compose(1, gr_scale(), 0, 0, out_w, out_h, 0, 0);
    const std::uint64_t t0 = psx_host_mono_ms();
    g_present_diag_hooks.latency_ring_mark(2);
    SDL_RenderPresent(r);
    g_present_diag_hooks.latency_ring_mark(3);
    // SDL2's renderer present reports no failure.
    g_present_diag_hooks.video_telemetry_present(1);
    const std::uint64_t took = psx_host_mono_ms() - t0;
    // Three presents slower than 250 ms: the driver's vsync is given up.
    if (took > 250 && !g_present_vsync_disabled) {
        if (++g_present_slow_count >= 3 && SDL_RenderSetVSync(r, 0) == 0) g_present_vsync_disabled = 1;
    }
}

bool sw_present_covers_output(SDL_Renderer* r, const PresentRect& dst) {
    if (!r) return false;
    // The whole logical area...
    int lw = 0, lh = 0;
    SDL_RenderGetLogicalSize(r, &lw, &lh);
    if (lw <= 0 || lh <= 0 || dst.x != 0 || dst.y != 0 || dst.w != lw || dst.h != lh) return false;
    // ...of the output's own shape, which SDL scales over the whole output
    // without bars.
    int out_w = 0, out_h = 0;
    if (SDL_GetRendererOutputSize(r, &out_w, &out_h) != 0 || out_w <= 0 || out_h <= 0) return false;
    return std::int64_t(out_w) * lh == std::int64_t(out_h) * lw;
}

PresentRect sw_present_dest_rect(int ph, int cpu43, int s, int logical_w) {
    PresentRect d{0, 0, logical_w, 480 * s};
    if (cpu43) {
        d.w = 640 * s;
        d.x = (logical_w - 640 * s) / 2;
        if (ph < 240) {
            const int prod = ph * 480 * s;
            d.h = prod < 240 ? 1 : prod / 240;
            d.y = (480 * s - d.h) / 2;
        }
    }
    return d;
}

namespace {

// The rows of w x h pixels (rows packed) that differ from the texture's
// kept image, as [*first_row, *end_row); an empty range when none do. The
// pixels become the kept image: pixels in the staging buffer stay there,
// any others have the span between the equal front and the equal back
// copied into the kept image. Both ends are compared a block at a time
// (memcmp's wide compares), so the span starts and ends on the blocks that
// differ, with whatever equal pixels those hold. Pixels in the very buffer
// that holds the kept image cannot be compared with it: all rows differ.
void texture_image_changed_rows(const std::uint32_t* px, int w, int h, int* first_row, int* end_row) {
    constexpr std::size_t kCompareBlock = 1024;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    std::size_t from = 0, to = n;
    const std::uint32_t* kept = s_kept_in_staging ? s_pixel_buf.data() : s_tex_image.data();
    if (w == s_tex_image_w && h == s_tex_image_h && kept != px) {
        while (from < n) {
            const std::size_t len = std::min(kCompareBlock, n - from);
            if (std::memcmp(px + from, kept + from, len * sizeof *px) != 0) break;
            from += len;
        }
        if (from == n) {
            *first_row = *end_row = 0;
            return;
        }
        while (to - from > kCompareBlock) {
            const std::size_t at = to - kCompareBlock;
            if (std::memcmp(px + at, kept + at, kCompareBlock * sizeof *px) != 0) break;
            to = at;
        }
    }
    *first_row = int(from / std::size_t(w));
    *end_row = int((to + std::size_t(w) - 1) / std::size_t(w));
    s_tex_image_w = w;
    s_tex_image_h = h;
    if (s_staging_written_whole && !s_pixel_buf.empty() && px == s_pixel_buf.data() && n <= s_pixel_buf.size()) {
        s_kept_in_staging = true;
        return;
    }
    // A kept image in the staging buffer is copied whole: its equal front
    // and back are not in the kept buffer.
    if (s_kept_in_staging) {
        s_kept_in_staging = false;
        from = 0;
        to = n;
    }
    try {
        if (s_tex_image.size() < n) s_tex_image.resize(n);
    } catch (const std::bad_alloc&) {
        forget_texture_image();
        *first_row = 0;
        *end_row = h;
        return;
    }
    std::copy(px + from, px + to, s_tex_image.begin() + std::ptrdiff_t(from));
}

}  // namespace

int sw_present_image(const std::uint32_t* px, int w, int h, int ph, int cpu43, int deep) {
    if (ensure_sw_sdl_present() != 0) return 0;
    if (ensure_sdl_present_texture(std::max(1, w), std::max(1, h)) != 0) return 0;
    // Only the rows that differ from the image in the texture are sent: a
    // frame that repeats the last one is already there whole.
    int first_row = 0, end_row = 0;
    if (w > 0 && h > 0) texture_image_changed_rows(px, w, h, &first_row, &end_row);
    const bool changed = end_row > first_row;
    if (changed) {
        // The staged pixels are in the texture's own layout (0xAARRGGBB
        // words): the driver copies them from the staging buffer as they are.
        SDL_Rect area{0, first_row, w, end_row - first_row};
        if (SDL_UpdateTexture(s_texture, &area, px + std::size_t(first_row) * std::size_t(w), w * 4) != 0) {
            forget_texture_image();
            return 0;
        }
    }
    // The GPU timeline notes the software present with the display start
    // it shows (read again: the upload may come late in the frame).
    GpuDisplayInfo shown{};
    gpu_get_display_info(&shown);
    g_core_debug_hooks.gpu_timeline_note(6, 3,
                                         int((uint32_t(shown.display_y) << 16) | uint32_t(shown.display_x)));
    const int s = sw_present_scale();
    // One black row under the image keeps linear filtering from pulling in
    // stale texture rows at the bottom edge. Only this function writes the
    // texture, so after an image of the same size into the same texture the
    // row is still black and is not sent again.
    if (w > 0 && h > 0 && h < 576 * s && h < s_texture_h &&
        (s_texture != s_pad_texture || w != s_pad_w || h != s_pad_h)) {
        static std::vector<std::uint32_t> black_pad;
        if (black_pad.size() < std::size_t(w)) black_pad.assign(std::size_t(w), 0xFF000000u);
        SDL_Rect row{0, h, w, 1};
        SDL_UpdateTexture(s_texture, &row, black_pad.data(), w * 4);
        s_pad_texture = s_texture;
        s_pad_w = w;
        s_pad_h = h;
    } else if (s_texture != s_pad_texture || w != s_pad_w || h != s_pad_h) {
        s_pad_texture = nullptr;
    }
    const PresentRect dst = sw_present_dest_rect(ph, cpu43, s, g_logical_w);
    const int nearest = (deep || !g_video_aa) ? 1 : 0;
    if (nearest != s_sw_scale_nearest) {
        SDL_SetTextureScaleMode(s_texture, nearest ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        s_sw_scale_nearest = nearest;
    }
    const PresentRect src{0, 0, w, h};
    s_sw_hold_src = src;
    s_sw_hold_dst = dst;
    s_sw_hold_valid = 1;
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(s_renderer, &out_w, &out_h);
    // The window still shows this very picture: nothing is drawn or
    // swapped, unless the overlays change, a screenshot waits for a
    // present, or the present's swap paces the frames.
    const bool window_event = s_window_event.exchange(false, std::memory_order_relaxed);
    if (!changed && w > 0 && h > 0 && !window_event && s_shown.valid && s_shown.dst.x == dst.x &&
        s_shown.dst.y == dst.y && s_shown.dst.w == dst.w && s_shown.dst.h == dst.h &&
        s_shown.nearest == nearest && s_shown.out_w == out_w && s_shown.out_h == out_h &&
        !(s_overlay_drawer && (!s_overlay_needs_present || s_overlay_needs_present())) &&
        !present_shot_pending() && !psx_present_vsync_owns_cadence()) {
        netplay_note_present();
        return 1;
    }
    // The copy is opaque and drawn without blending: when it covers the
    // whole output, every pixel the clear would write is overwritten, and
    // the black is only drawn where bars show.
    if (!sw_present_covers_output(s_renderer, dst)) {
        SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
        SDL_RenderClear(s_renderer);
    }
    psx_sdl_render_copy(s_renderer, s_texture, &src, &dst);
    software_present_with_telemetry(s_renderer);
    s_shown = ShownImage{w > 0 && h > 0, dst, nearest, out_w, out_h};
    netplay_note_present();
    return 1;
}

int sw_present_blank() {
    if (!s_renderer && ensure_sw_sdl_present() != 0) return 0;
    if (!s_renderer) return 0;
    s_shown.valid = false;
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
    software_present_with_telemetry(s_renderer);
    return 1;
}

void rewind_pause_present() {
    if (!s_renderer) return;
    s_shown.valid = false;
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
    if (s_texture && s_sw_hold_valid) {
        psx_sdl_render_copy(s_renderer, s_texture, &s_sw_hold_src, &s_sw_hold_dst);
    }
    software_present_capture(s_renderer);
    if (s_overlay_drawer) s_overlay_drawer(s_renderer);
    // The redraw is a present of its own in the cadence telemetry.
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(s_renderer, &out_w, &out_h);
    g_present_diag_hooks.video_telemetry_compose(1, gr_scale(), 0, 0, out_w, out_h, 0, 0);
    g_present_diag_hooks.latency_ring_mark(2);
    SDL_RenderPresent(s_renderer);
    g_present_diag_hooks.latency_ring_mark(3);
    g_present_diag_hooks.video_telemetry_present(1);
}

int netplay_hold_last_present_tick() {
    const std::uint64_t now = psx_host_mono_ms();
    const int interval = std::clamp(int(g_frame_period_ms + 0.5), 8, 33);
    // No in-between frames of a picture the guest is not advancing.
    if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
    if (s_hold_last_ms != 0 && s_hold_last_ms <= now && now - s_hold_last_ms < std::uint64_t(interval)) {
        return 0;
    }
    if (g_gl_active) {
        // OpenGL shows its own copy of the last picture.
        if (!gl_renderer_present_hold_last()) return 0;
        netplay_note_present();
        s_hold_last_ms = now ? now : 1;
        return 1;
    }
    if (g_vk_active) return 0;
    if (!s_renderer || !s_texture || !s_sw_hold_valid) return 0;
    s_shown.valid = false;
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
    psx_sdl_render_copy(s_renderer, s_texture, &s_sw_hold_src, &s_sw_hold_dst);
    software_present_with_telemetry(s_renderer);
    netplay_note_present();
    s_hold_last_ms = now ? now : 1;
    return 1;
}

void sw_present_session_reset() {
    s_sw_hold_valid = 0;
    s_shown.valid = false;
    smooth_60_reset();
}
