#pragma once
// Projection enhancement settings read by RTPS/RTPT: widescreen squeeze,
// field-of-view scale, sky-dome expansion with its call sites and probe,
// the render pose for stereo and alternative views, and the lock-free
// publication of the projection parameters for post effects.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GteRenderPose {
    uint32_t enabled;                          // the pose rotation applies only when non-zero
    int32_t rotation[9];                       // 3x3, row by row, 4.12 (identity = 4096 diagonal)
    int32_t view_offset[3];                    // eye offset in GTE units
    uint32_t projective;                       // exact screen mapping with the focal values
    uint32_t reference_h;                      // H at which the focal values hold; 0 = unscaled
    int32_t focal_x, focal_y;                  // screen = IR * focal / SZ3 (16.16)
    int32_t screen_offset_x, screen_offset_y;  // added to OFX, OFY (16.16)
    uint32_t use_double_matrix;
    double matrix[9];
    double translation[3];  // GTE units (times 4096 when applied)
} GteRenderPose;

typedef struct GteRenderView {
    int32_t x, y, z;
} GteRenderView;

void gte_set_display_aspect(int32_t num, int32_t den);
void gte_set_fov_scale(int32_t num, int32_t den);
void gte_ws_set_far_threshold(int32_t threshold);
int32_t gte_ws_get_far_threshold(void);
void gte_ws_set_suppress(int32_t on);
void gte_ws_get_sz_stats(int32_t *min, int32_t *max, uint32_t *count, uint32_t *far_count);
void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den);
void gte_ws_configure_dome_sites(const uint32_t *sites, int32_t count);
void gte_dome_probe(int32_t on, int32_t threshold);
int32_t gte_dome_probe_dump(uint32_t *addresses, uint32_t *hits, uint32_t *max_z, int32_t count);
void gte_render_pose_set(const GteRenderPose *pose);
void gte_render_pose_get(GteRenderPose *out);
void gte_render_view_set(const GteRenderView *view);
void gte_render_view_get(GteRenderView *out);
uint32_t gte_postfx_projection_enable(int32_t on);
int32_t gte_postfx_projection_read(int32_t out[3]);

// Guest call site of the GTE command in progress (return address of the
// issuing call, physical); compared against the dome call sites and filed by
// the dome probe. A projection the guest issues supplies its $ra while dome
// sites are configured or the probe is on.
void gte_set_caller_ra(uint32_t ra);

#ifdef __cplusplus
}
#endif
