// The OpenGL present: the displayed picture reaches the window from the
// renderer's VRAM surface, from CPU pixels or as a black frame, fitted into
// the window, drawn with the present program (sharpening, scanlines,
// gamma), followed by the overlays, screenshots and the buffer swap. Every
// present is recorded in the present-event ring. Runs on the thread that
// holds the GL context.
#pragma once

#include <stdint.h>

// Where a picture of a given aspect lies in a window (bottom-left origin).
struct GlPresentFit {
    int dx, dy, vw, vh;
};
// Fits num:den into ww x wh: full width unless that is too tall, centred
// by halving the rest.
GlPresentFit gl_present_fit(int ww, int wh, int num, int den);
// A CPU frame of 1..191 lines keeps its share of a 240-line frame,
// centred inside the fitted height.
void gl_present_short_frame(int h, GlPresentFit* fit);
// 1 when a source of sw x sh units at `scale` texels per unit, drawn into
// dw x dh pixels, is shrunk by more than 1.25 texels per pixel (area
// resolve).
int gl_present_area_mode(int scale, int sw, int sh, int dw, int dh);
// The loop bound of an area-resolve program for the footprint scales sx, sy
// (window pixels per texel, as the program is given them): at least the
// taps per axis it takes, clamp(ceil(1 / s / 2), 1, 8); one more where a
// GPU's division could round 1 / s past a whole number of taps.
int gl_present_area_taps(float sx, float sy);
// The 8:3 box of the local split pair in a ww x wh window.
GlPresentFit gl_present_pair_box(int ww, int wh);

// One entry of the present-event ring.
#pragma pack(push, 1)
struct GlPresentEvent {
    uint32_t frame;
    uint32_t ticks;
    uint8_t kind;  // 0 VRAM, 1 widescreen, 2 CPU pixels, 3 blank, 4 blend, 5 stereo pair
    uint8_t window_probe[3];
    uint16_t gl_error;
    uint16_t src_x, src_y, src_w, src_h;
    uint16_t dst_x, dst_y, dst_w, dst_h;
    uint8_t source_probe[3];
    uint8_t source_probe_valid;
};
#pragma pack(pop)
constexpr int kGlPresentRing = 4096;

// What the present asks of the host: the overlay images (0xAARRGGBB words,
// rows top first; 0 when there is none), whether the overlays need a fresh
// frame, the mods' draw hooks, the end-of-draw report of the on-screen
// display, and the result of each swap. Null members mean "absent".
struct GlPresentServices {
    int (*osd_needs_present)();
    int (*osd_image)(uint32_t** pixels, int* w, int* h);
    int (*osd_volume_image)(uint32_t** pixels, int* w, int* h);
    int (*rewind_overlay_image)(uint32_t** pixels, int* w, int* h);
    float (*rewind_slide)();
    int (*menu_overlay_image)(uint32_t** pixels, int* w, int* h);
    void (*hud_draw)(int w, int h);
    void (*overlay_draw)(int w, int h);
    int (*osd_present_done)();
    void (*swap_report)(int ok);
};
void gl_present_set_services(const GlPresentServices* services);

// Counters and route state (emulation thread).
struct GlPresentCounters {
    uint64_t probe_swap;   // swaps made by a present
    uint64_t probe_skip;   // presents skipped as unchanged
    uint64_t swaps_total;  // every buffer swap
    uint64_t swap_errors;  // swaps after which GL reported an error
    int last_path;         // -1 none, 0 VRAM, 1 widescreen, 2 CPU pixels, 3 blank, 5 stereo pair
    int force_remaining;   // presents still forced
};
GlPresentCounters gl_present_counters();
// Invalidates the last present and forces the next `count` presents.
void gl_present_force(int count);

#ifdef __cplusplus
extern "C" {
#endif

// w x h pixels (B, G, R, A bytes, top row first) into the window; the last
// seven values describe the frame for the HD movie lookup.
void gl_renderer_present(const uint32_t* pixels, int w, int h, int smooth, int force_4_3, int visible_w,
                         uint64_t guest_cycles, uint64_t host_frame, uint64_t fmv_epoch,
                         uint64_t stream_generation, uint32_t stream_start, uint32_t delivered_sector,
                         uint32_t mdec_decodes);
void gl_renderer_present_blank(void);
// The present probe of the post-load trace: zeroes the presents skipped,
// the swaps and the present-cell marks; take hands each out (when given)
// and zeroes it, and reports the presents still forced without changing it.
void gl_renderer_present_probe_reset(void);
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced);
// The VRAM rectangle (VRAM pixels) from the renderer's surface.
void gl_renderer_present_vram(int x, int y, int w, int h, int smooth, int force_4_3);
// Rows y .. y + h - 1 of the wide surface that shadows the display buffer
// at VRAM x = base_x: 0 when no wide surface has that key (the caller then
// presents VRAM), 1 when presented or skipped as unchanged.
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int smooth);
// Presents the held copy of the last picture again with the overlays of
// the moment, without reading VRAM (the host's loops while the guest stands
// still); 0 when nothing is held or there is no window.
int gl_renderer_present_hold_last(void);
// The source of frame interpolation's captures: 1 only guest frame flips,
// else every present; resets the capture state.
void gl_renderer_set_interpolation_source(int mode);
// The bezel drawn around a letterboxed picture: width x height RGBA bytes
// (top row first); null data or an empty size clears it (1). 0 when OpenGL
// is not ready or no texture could be made.
int gl_renderer_set_bezel(const uint8_t* rgba, int width, int height);
int gl_renderer_has_bezel(void);

// Settings of the present. The movie filter is 0..3 (others keep the
// filter in force); an aspect with a part of 0 or less is 4:3.
void gl_renderer_set_fmv_filter(int mode);
int gl_renderer_note_present_depth24(int on);
// Scanline darkening of the present programs: on (0 or 1) and a strength
// clamped to 0..1; the setter returns on, the getter on and the strength.
int gl_renderer_set_scanlines(int on, float strength);
int gl_renderer_get_scanlines(float* strength);
// Chroma smoothing of 24-bit movie frames (0 or 1), and the frames it has
// smoothed so far.
void gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
int gl_renderer_fmv_chroma_frames(void);
void gl_renderer_set_display_aspect(int num, int den);
// Output gamma: NaN and infinities give 1.0, then 0.5..3.0, and within
// 0.005 of 1.0 exactly 1.0. A change redraws the next presents in full.
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
void gl_renderer_set_present_gamma(float gamma);
// Frame interpolation stands aside while suspended (24-bit and native 4:3
// frames, movies, host loops); it owns the present cadence while enabled,
// not suspended and a context exists.
void gl_renderer_set_interpolation_suspended(int on);
int gl_renderer_interpolation_owns_cadence(void);

// Entries ever written, and a copy of entry n (0 when it is not written
// yet or has been overwritten).
uint64_t gl_renderer_pres_total(void);
int gl_renderer_pres_get(uint64_t n, struct GlPresentEvent* out);

// The swap-timing fragment: "measured":<1 when PSX_PRESENT_TIMING is on>,
// "gap_ms":[the 64 swap-to-swap counters by whole milliseconds]. Returns
// the characters written; a buffer too small for the whole fragment gets
// an empty text and 0.
int gl_renderer_swap_timing_json(char* buf, int size);

#ifdef __cplusplus
}
#endif
