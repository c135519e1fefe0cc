// The bridge without a runtime: its records, the snapshot resets, surface
// validation and the surface store, and the entries that report nothing
// begun or submitted.

#include "gpu/gl/openxr_bridge.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Keeps one set of records for the process, copies them out on request and resets them; nothing
// here raises the enabled, running, tracking or frame-open flags. A surface passes validation,
// then a check of the frame state, then is copied into a buffer the bridge owns, and a mask bit
// marks its slot as filled. Enabling runs the shutdown reset first, and the hand sequence outlives
// each reset, so it keeps growing.
static_assert(sizeof(PsxOpenxrInput) == 96, "the input record is 96 bytes");
static_assert(sizeof(PsxOpenxrHands) == 240, "the hand record is 240 bytes");
static_assert(sizeof(PsxOpenxrSurface) == 64, "the surface record is 64 bytes");
static_assert(sizeof(PsxOpenxrStats::eye_pose[0]) == 28, "an eye's pose is its position, then its orientation");

namespace {

PsxOpenxrStats s_stats;
PsxOpenxrInput s_input;
PsxOpenxrHands s_hands;
uint64_t s_hands_sequence = 0;
PsxOpenxrSurface s_surfaces[2];
uint8_t *s_surface_pixels[2];
uint64_t s_surface_capacity[2];
uint32_t s_surface_mask = 0;
double s_quad_distance = 0.0;

// Finite unless every exponent bit is set.
bool is_finite(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return ((bits >> 23) & 0xFF) != 0xFF;
}

// The counter lives outside the record, so clearing the record never sets the number back: the
// first reset gives 1, the next 2.
uint64_t reset_hands() {
    std::memset(&s_hands, 0, sizeof s_hands);
    s_hands.size = sizeof(PsxOpenxrHands);
    s_hands.origin_valid = -1;
    s_hands.sequence = ++s_hands_sequence;
    return s_hands_sequence;
}

}  // namespace

extern "C" {

int psx_openxr_enable(int on) {
    psx_openxr_shutdown();
    s_stats = PsxOpenxrStats{};
    s_stats.stage = "not_compiled";
    return on ? 0 : 1;
}

// Clearing the mask goes with freeing the pixels: the stored surface records keep their old
// pointers, and the empty mask stops psx_openxr_surface_get from handing them out.
uint64_t psx_openxr_shutdown(void) {
    for (int i = 0; i < 2; ++i) {
        std::free(s_surface_pixels[i]);
        s_surface_pixels[i] = nullptr;
        s_surface_capacity[i] = 0;
    }
    s_input = PsxOpenxrInput{};
    s_surface_mask = 0;
    s_stats.enabled = 0;
    s_quad_distance = 0.0;
    return reset_hands();
}

int psx_openxr_session_active(void) {
    return s_stats.compiled && s_stats.enabled && s_stats.initialized && s_stats.running ? 1 : 0;
}

void psx_openxr_stats(PsxOpenxrStats *out) {
    if (out) *out = s_stats;
}

uint64_t psx_openxr_recenter(void) { return reset_hands(); }

// The input sequence is carried across the clear, so 4 becomes 5, and each accepted call also
// advances the hand sequence through reset_hands.
int psx_openxr_input(PsxOpenxrInput *record) {
    if (!record || record->size != sizeof(PsxOpenxrInput)) return 0;
    const uint64_t sequence = s_input.sequence + 1;
    s_input = PsxOpenxrInput{};
    s_input.sequence = sequence;
    s_input.size = sizeof(PsxOpenxrInput);
    reset_hands();
    *record = s_input;
    return 1;
}

void psx_openxr_input_snapshot(PsxOpenxrInput *out) {
    if (out) *out = s_input;
}

int psx_openxr_hands(PsxOpenxrHands *record) {
    if (!record || record->size != sizeof(PsxOpenxrHands)) return 0;
    *record = s_hands;
    // Before the first reset the stored record is all zero, so the size and the -1 are written
    // again here.
    record->size = sizeof(PsxOpenxrHands);
    record->origin_valid = -1;
    return 1;
}

int psx_openxr_surface_valid(const PsxOpenxrSurface *s) {
    if (!s || s->size != sizeof(PsxOpenxrSurface) || s->index > 1 || !s->pixels) return 0;
    if (s->width < 1 || s->width > 1024 || s->height < 1 || s->height > 1024 || s->face_viewer > 1) return 0;
    // The finite test comes first because a NaN would pass the range tests: comparing it with > or
    // < gives false.
    for (float v : s->position)
        if (!is_finite(v) || std::fabs(v) > 100.0f) return 0;
    double norm = 0.0;
    for (float v : s->orientation) {
        if (!is_finite(v)) return 0;
        norm += double(v) * double(v);
    }
    // This compares the squared length, so lengths from about 0.995 to 1.005 pass and an all-zero
    // quaternion does not.
    if (std::fabs(norm - 1.0) > 0.01) return 0;
    for (float v : {s->world_width, s->world_height})
        if (!is_finite(v) || v < 0.001f || v > 2.0f) return 0;
    return 1;
}

int psx_openxr_surface(const PsxOpenxrSurface *s) {
    if (!psx_openxr_surface_valid(s)) return 0;
    // Acceptance needs an open XR frame with tracking and no quad layer.
    if (!s_stats.frame_open || !s_stats.tracking || s_quad_distance > 0.0) return 0;
    const uint64_t n = uint64_t(s->width) * s->height * 4;
    const uint32_t i = s->index;
    // The buffer only grows. When realloc fails, the old block, its capacity and the mask bit
    // stay, so an image stored earlier in this slot remains usable.
    if (s_surface_capacity[i] < n) {
        void *p = std::realloc(s_surface_pixels[i], n);
        if (!p) {
            ++s_stats.surface_failures;
            return 0;
        }
        s_surface_pixels[i] = static_cast<uint8_t *>(p);
        s_surface_capacity[i] = n;
    }
    std::memcpy(s_surface_pixels[i], s->pixels, n);
    ++s_stats.surface_uploads;
    s_surfaces[i] = *s;
    s_surfaces[i].pixels = s_surface_pixels[i];
    s_surface_mask |= 1u << i;
    return 1;
}

int psx_openxr_surface_get(uint32_t index, PsxOpenxrSurface *out) {
    if (index > 1 || !(s_surface_mask & (1u << index)) || !s_stats.frame_open || s_quad_distance > 0.0)
        return 0;
    // The pixels in the copied record still belong to the bridge: the next upload to this slot may
    // move or overwrite them, and shutdown frees them.
    if (out) *out = s_surfaces[index];
    return 1;
}

int psx_openxr_begin(int, int) { return 0; }
int psx_openxr_view(int) { return 0; }
int psx_openxr_quad(void) { return 0; }
int psx_openxr_end(int, PsxOpenxrEyeCopyFn) { return 0; }
void psx_openxr_pair_metadata(uint64_t) {}
void psx_openxr_native_metadata(uint64_t) {}
int psx_openxr_interp_gate(int a, int b, int c, int d) { return a && b && c && d ? 1 : 0; }

}  // extern "C"
