// Mod entries of the OpenXR bridge with the renderer's access rule, the
// render-pass guard, the native-surface settings and the once-only
// submission of a published stereo pair.

#include "gpu/present/openxr_mod.h"

#include <cmath>

#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_stereo.h"
#include "gpu/gl/openxr_images.h"
#include "psx_memory.h"

namespace {

// Mod calls go through live() with their entry name, then through the entry's own refusals, and
// most then forward to the bridge. The native-surface settings and the stereo frame cycle exclude
// each other: begin returns 0 while a surface is set, and a surface can't be set while a frame is
// open. Begin records the published pair id, and end compares against it to decide whether there
// is something new to submit.
int s_native_surface_enabled = 0;
double s_native_surface_distance = 0.0;
double s_native_surface_width = 0.0;
double s_native_surface_units = 0.0;
int s_native_surface_pending = 0;
int s_native_surface_rect[4] = {0, 0, 0, 0};
uint64_t s_xr_begin_pair = 0;

using gl_detail::live;

bool pass_active() { return g_psx_render_pass_active != 0; }

PsxOpenxrStats stats() {
    PsxOpenxrStats s;
    psx_openxr_stats(&s);
    return s;
}

}  // namespace

extern "C" {

int psx_mod_openxr_enable(int on) {
    live("openxr_enable");
    if (stats().frame_open || pass_active()) return 0;
    return psx_openxr_enable(on);
}

uint64_t psx_mod_openxr_recenter(void) {
    live("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_quad(void) {
    live("openxr_quad");
    return pass_active() ? 0 : psx_openxr_quad();
}

int psx_mod_openxr_surface(const PsxOpenxrSurface *surface) {
    live("openxr_surface");
    return pass_active() ? 0 : psx_openxr_surface(surface);
}

int psx_mod_openxr_native_surface(double d, double w, double u) {
    live("openxr_native_surface");
    const PsxOpenxrStats s = stats();
    if (s.frame_open || pass_active() || !s.compiled) return 0;
    if (!std::isfinite(d) || !std::isfinite(w) || !std::isfinite(u)) return 0;
    // Distance 0 turns the surface off, and width and units then only have to be finite. Otherwise
    // 2.0, 1.5, 100 is accepted, while a distance of 0.1 or below zero is refused and the old
    // settings stay.
    if (d != 0.0 && !(d >= 0.25 && d <= 20.0 && w > 0.0 && w <= 10.0 && u >= 1.0 && u <= 65536.0)) return 0;
    // A rectangle noted under the former settings no longer counts; the next present notes its
    // own.
    s_native_surface_pending = 0;
    s_native_surface_distance = d;
    s_native_surface_width = w;
    s_native_surface_units = u;
    s_native_surface_enabled = d != 0.0;
    return 1;
}

int psx_mod_openxr_begin(int width, int height) {
    live("openxr_begin");
    if (s_native_surface_enabled || pass_active() || gl_renderer_stereo_unavailable() != 0) return 0;
    if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    uint64_t pair = 0;
    gl_renderer_stereo_published(&pair, nullptr);
    // Stored before the bridge is asked, so the baseline moves even when the bridge's begin
    // returns 0.
    s_xr_begin_pair = pair;
    return psx_openxr_begin(width, height);
}

int psx_mod_openxr_view(int eye) {
    live("openxr_view");
    return psx_openxr_view(eye);
}

int psx_mod_openxr_input(PsxOpenxrInput *record) {
    live("openxr_input");
    return pass_active() ? 0 : psx_openxr_input(record);
}

int psx_mod_openxr_hands(PsxOpenxrHands *record) {
    live("openxr_hands");
    return psx_openxr_hands(record);
}

int psx_mod_openxr_end(int submit) {
    live("openxr_end");
    uint64_t pair = 0, cycle = 0;
    const int published = gl_renderer_stereo_published(&pair, &cycle);
    // If begin saw pair 7, end submits at pair 8 but not at 7. The bridge's end is called either
    // way, with 0 when nothing is submitted.
    const int effective = submit && published && !pass_active() && pair != s_xr_begin_pair ? 1 : 0;
    if (effective) psx_openxr_pair_metadata(cycle);
    return psx_openxr_end(effective, openxr_copy_eye);
}

int openxr_native_surface_enabled(void) { return s_native_surface_enabled; }

void openxr_native_surface_note(int kind, int x, int y, int w, int h) {
    // Kinds 4 and 5 clear the pending flag, though their rectangle is still stored.
    s_native_surface_pending = (kind <= 3 && s_native_surface_enabled) ? 1 : 0;
    s_native_surface_rect[0] = x;
    s_native_surface_rect[1] = y;
    s_native_surface_rect[2] = w;
    s_native_surface_rect[3] = h;
}

uint64_t psx_mod_openxr_begin_pair(void) { return s_xr_begin_pair; }

}  // extern "C"
