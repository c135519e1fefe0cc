// The OpenXR bridge: the seam between the renderer and a head-mounted
// display. This build has no OpenXR runtime: enabling reports the stage
// "not_compiled", no session ever runs, and frame, view, quad and end calls
// do nothing. The statistics, the input and hand-tracking snapshots and the
// two mod image surfaces are kept as a runtime would keep them, and surface
// records are validated (never stored, since no XR frame is ever open).
// Plain data used on the emulation thread; no lock guards it.
#pragma once

#include <stdint.h>

#include "devices/gte_projection.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PsxOpenxrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char *last_failure;
    uint64_t view_flags;
    const char *stage;  // null reads as "off"
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation,
        submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[128];
    struct {
        float position[3];     // metres
        float orientation[4];  // x, y, z, w
    } eye_pose[2];
    float eye_fov[2][4];          // left, right, up, down
    GteRenderPose eye_view[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
} PsxOpenxrStats;

// Controller state (96 bytes): size first, the sequence at byte 40.
typedef struct PsxOpenxrInput {
    uint32_t size;
    uint8_t state0[36];
    uint64_t sequence;
    uint8_t state1[48];
} PsxOpenxrInput;

// Hand tracking (240 bytes): size first, the sequence at byte 16, -1 at
// byte 32 while no hand data is present.
typedef struct PsxOpenxrHands {
    uint32_t size;
    uint8_t pad0[12];
    uint64_t sequence;
    uint8_t pad1[8];
    int32_t origin_valid;
    uint8_t joints[204];
} PsxOpenxrHands;

// An image a mod places in the XR scene (64 bytes).
typedef struct PsxOpenxrSurface {
    uint32_t size;                    // 64
    uint32_t index;                   // slot 0 or 1
    uint32_t width, height;           // 1..1024 pixels
    uint32_t face_viewer;             // 1: turned toward the eyes' midpoint
    float position[3];                // metres, each within +-100
    float orientation[4];             // x, y, z, w; unit within 0.01
    float world_width, world_height;  // 0.001..2 metres
    const uint8_t *pixels;            // width x height RGBA, rows packed
} PsxOpenxrSurface;

typedef int (*PsxOpenxrEyeCopyFn)(int eye, uint32_t image_tex, int w, int h);

int psx_openxr_enable(int on);
uint64_t psx_openxr_shutdown(void);
int psx_openxr_session_active(void);
void psx_openxr_stats(PsxOpenxrStats *out);
uint64_t psx_openxr_recenter(void);
int psx_openxr_input(PsxOpenxrInput *record);
void psx_openxr_input_snapshot(PsxOpenxrInput *out);
int psx_openxr_hands(PsxOpenxrHands *record);
int psx_openxr_surface(const PsxOpenxrSurface *surface);
int psx_openxr_surface_valid(const PsxOpenxrSurface *surface);
int psx_openxr_surface_get(uint32_t index, PsxOpenxrSurface *out);
int psx_openxr_begin(int width, int height);
int psx_openxr_view(int eye);
int psx_openxr_quad(void);
int psx_openxr_end(int submit, PsxOpenxrEyeCopyFn copy);
void psx_openxr_pair_metadata(uint64_t guest_cycle);
void psx_openxr_native_metadata(uint64_t frame);
int psx_openxr_interp_gate(int a, int b, int c, int d);

#ifdef __cplusplus
}
#endif
