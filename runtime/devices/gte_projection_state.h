#pragma once
// Enhancement state shared between the settings and the projection
// commands (emulation thread only, except the post-effects record).

#include <stdint.h>
#include <atomic>

#include "devices/gte_projection.h"
#include "devices/gte_state.h"

namespace Tessary::GTE {

extern int32_t s_ws_xnum, s_ws_xden;
extern int32_t s_h_scale_num, s_h_scale_den;
extern int32_t s_ws_dome_on, s_ws_dome_num, s_ws_dome_den;
extern int32_t s_ws_far_threshold;
extern int32_t s_ws_suppress;
extern int32_t s_ws_sz_min, s_ws_sz_max;
extern uint32_t s_ws_sz_n, s_ws_sz_far;
constexpr int kDomeSiteCap = 32;
extern uint32_t s_ws_dome_call_sites[kDomeSiteCap];
extern int32_t s_ws_dome_call_sites_n;
extern uint32_t s_gte_caller_ra;

constexpr int kDomeProbeSlots = 48;
struct DomeProbeSlot {
    uint32_t address, hits, max_z;
};
extern int32_t s_dome_probe_on, s_dome_probe_thr;
extern DomeProbeSlot s_dome_probe[kDomeProbeSlots];

extern GteRenderPose s_render_pose;
extern int32_t s_render_rotate;
extern GteRenderView s_render_view;

// Files one far vertex under the current call site.
void gte_dome_probe_note(uint32_t sz3);
// Post-effects capture state: bit 0 = enabled, bits 1-31 a generation count.
extern std::atomic<uint32_t> g_gte_postfx_state;
// Publishes (H, OFX, OFY) when the capture is on and they changed.
void gte_postfx_projection_publish(uint32_t h, int32_t ofx, int32_t ofy);
// The same, its test of the capture's switch made in line.
inline void gte_postfx_projection_note(uint32_t h, int32_t ofx, int32_t ofy) {
    if (g_gte_postfx_state.load(std::memory_order_acquire) & 1u) gte_postfx_projection_publish(h, ofx, ofy);
}

// H after the field-of-view scale.
uint32_t gte_h_scaled(const GTEState &s);

}  // namespace Tessary::GTE
