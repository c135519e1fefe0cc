// Head-mounted-display poses turned into the GTE's fixed-point render pose:
// a quaternion to a rotation matrix, a view and anchor pose to a full
// render pose with pixel projection, and the same relative transform in
// floating point. Poses arrive in the XR convention (x right, y up, looking
// along -z); the GTE looks along +z with y down.
#pragma once

#include <stdint.h>

#include "devices/gte_projection.h"

#ifdef __cplusplus
namespace vr_pose {
// Rotation (row-major) of a quaternion (x, y, z, w) whose squared norm lies
// in [0.5, 1.5]; it is normalised first. 1 or 0.
int matrix(const double quaternion[4], double out_rotation[9]);
}  // namespace vr_pose

extern "C" {
#endif

// Fills `out` (zeroed first) with the anchor pose seen from the view pose:
// rotation in 4.12, translation in world units (units per metre), and the
// projection of the field of view (left, right, up, down radians) at
// width x height pixels in 16.16. 1, or 0 with `out` not to be used.
int vr_pose_to_view(const double view_q[4], const double view_p[3], const double anchor_q[4],
                    const double anchor_p[3], const double fov[4], double units_per_meter, int32_t width,
                    int32_t height, GteRenderPose *out);
// The pose relative to the reference in GTE axes, in floating point.
int vr_pose_to_transform(const double pose_q[4], const double pose_p[3], const double reference_q[4],
                         const double reference_p[3], double units_per_meter, double out_rotation[9],
                         double out_translation[3]);

#ifdef __cplusplus
}
#endif
