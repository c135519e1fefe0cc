// Projection enhancement settings, the dome probe, the render pose and the
// post-effects projection publication.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "base/messages.h"
#include "devices/gte_hooks.h"
#include "devices/gte_projection.h"
#include "devices/gte_projection_state.h"

namespace Tessary::GTE {

// Holds the settings that move the projection away from the console's own (widescreen squeeze,
// field of view, dome expansion, render pose) and the figures the projection reports back. The
// setters check their input and store it in plain globals, which the RTPS/RTPT code reads for each
// vertex; depth statistics and probe hits travel the other way and are fetched by the stats and
// dump calls. A scale whose numerator equals its denominator is off. The post-effects record is
// the part built for other threads: H, OFX and OFY go out under a sequence counter, and a reader
// discards a copy during which the counter moved.
int32_t s_ws_xnum = 1, s_ws_xden = 1;
int32_t s_h_scale_num = 1, s_h_scale_den = 1;
int32_t s_ws_dome_on = 0, s_ws_dome_num = 1, s_ws_dome_den = 1;
int32_t s_ws_far_threshold = 900;
int32_t s_ws_suppress = 0;
// The range starts inverted, so the first vertex noted replaces both ends.
int32_t s_ws_sz_min = 0x7FFFFFFF, s_ws_sz_max = 0;
uint32_t s_ws_sz_n = 0, s_ws_sz_far = 0;
uint32_t s_ws_dome_call_sites[kDomeSiteCap];
int32_t s_ws_dome_call_sites_n = 0;
uint32_t s_gte_caller_ra = 0;

int32_t s_dome_probe_on = 0, s_dome_probe_thr = 4000;
DomeProbeSlot s_dome_probe[kDomeProbeSlots];

GteRenderPose s_render_pose = {};
int32_t s_render_rotate = 0;
GteRenderView s_render_view = {};
std::atomic<uint32_t> g_gte_postfx_state{0};

namespace {

// Post-effects capture: state is the switch word the projections test in
// line (bit 0 = enabled, bits 1-31 a generation count); seq is odd while a
// publication is in progress.
struct PostfxProjection {
    std::atomic<uint32_t> &state = g_gte_postfx_state;
    std::atomic<uint32_t> seq{0};
    std::atomic<uint32_t> published_state{0};
    std::atomic<int32_t> h{0}, ofx{0}, ofy{0};
    // Writer's private copy of the last publication.
    uint32_t last_state = 0;
    int32_t last_h = 0, last_ofx = 0, last_ofy = 0;
};
PostfxProjection s_postfx_projection;

bool s_fov_netplay_warned = false;

}  // namespace

// Scales H in 64 bits and clamps to 1..0xFFFF: H = 320 at 3/4 gives 240. H = 0 returns early,
// since the lower clamp would otherwise turn it into 1.
uint32_t gte_h_scaled(const GTEState &s) {
    if (s_h_scale_num == s_h_scale_den) return s.h;
    if (s.h == 0) return 0;
    // The scaled H feeds the division and so changes SXY and IR0, which the guest can read; during
    // netplay the plain H is used, and the message appears once.
    if (g_gte_hooks.netplay_active && g_gte_hooks.netplay_active()) {
        if (!s_fov_netplay_warned) {
            s_fov_netplay_warned = true;
            psx_message("fov_scale ignored while netplay is active");
        }
        return s.h;
    }
    int64_t v = int64_t(s.h) * s_h_scale_num / s_h_scale_den;
    if (v < 1) v = 1;
    if (v > 0xFFFF) v = 0xFFFF;
    return uint32_t(v);
}

// Finds the slot of the current call site or claims the first free one. With all slots taken, new
// sites are dropped while known ones go on counting.
void gte_dome_probe_note(uint32_t sz3) {
    if (!s_dome_probe_on || int64_t(sz3) < s_dome_probe_thr) return;
    DomeProbeSlot *slot = nullptr;
    for (auto &p : s_dome_probe) {
        // A non-zero hit count marks a slot as used; without that test a cleared slot would match
        // a caller address of 0.
        if (p.hits != 0 && p.address == s_gte_caller_ra) {
            slot = &p;
            break;
        }
    }
    if (!slot) {
        for (auto &p : s_dome_probe) {
            if (p.hits == 0) {
                slot = &p;
                break;
            }
        }
    }
    if (!slot) return;
    slot->address = s_gte_caller_ra;
    slot->hits += 1;
    if (sz3 > slot->max_z) slot->max_z = sz3;
}

// Expects a single writer, because the last_* copies are plain fields.
void gte_postfx_projection_publish(uint32_t h, int32_t ofx, int32_t ofy) {
    PostfxProjection &p = s_postfx_projection;
    const uint32_t state = p.state.load(std::memory_order_acquire);
    if (!(state & 1u)) return;
    // The state word includes the generation, so switching the capture off and on forces a new
    // publication even when the three values are unchanged.
    if (state == p.last_state && int32_t(h) == p.last_h && ofx == p.last_ofx && ofy == p.last_ofy) return;
    // The counter turns odd here and even again after the last store; a reader that sees an odd or
    // changed value rejects its copy.
    p.seq.fetch_add(1, std::memory_order_acq_rel);
    p.h.store(int32_t(h), std::memory_order_release);
    p.ofx.store(ofx, std::memory_order_release);
    p.ofy.store(ofy, std::memory_order_release);
    p.published_state.store(state, std::memory_order_release);
    p.seq.fetch_add(1, std::memory_order_acq_rel);
    p.last_state = state;
    p.last_h = int32_t(h);
    p.last_ofx = ofx;
    p.last_ofy = ofy;
}

}  // namespace Tessary::GTE

using namespace Tessary::GTE;

// Stores the squeeze (4/3) / (num/den) in lowest terms: 16:9 gives 36/48, so 3/4, and 4:3 gives
// 1/1, which is off.
extern "C" void gte_set_display_aspect(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        s_ws_xnum = s_ws_xden = 1;
        return;
    }
    const int64_t a = 4 * int64_t(den);
    const int64_t b = 3 * int64_t(num);
    const int64_t g = std::gcd(a, b);
    s_ws_xnum = int32_t(a / g);
    s_ws_xden = int32_t(b / g);
}

extern "C" void gte_set_fov_scale(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) {
        s_h_scale_num = s_h_scale_den = 1;
        return;
    }
    s_h_scale_num = num;
    s_h_scale_den = den;
}

extern "C" void gte_ws_set_far_threshold(int32_t threshold) { s_ws_far_threshold = threshold; }
extern "C" int32_t gte_ws_get_far_threshold(void) { return s_ws_far_threshold; }
extern "C" void gte_ws_set_suppress(int32_t on) { s_ws_suppress = on != 0; }

// Reading also starts a new measuring period, even when some or all output pointers are null. With
// no vertices counted, the minimum is reported as 0.
extern "C" void gte_ws_get_sz_stats(int32_t *min, int32_t *max, uint32_t *count, uint32_t *far_count) {
    if (min) *min = s_ws_sz_n != 0 ? s_ws_sz_min : 0;
    if (max) *max = s_ws_sz_max;
    if (count) *count = s_ws_sz_n;
    if (far_count) *far_count = s_ws_sz_far;
    s_ws_sz_min = 0x7FFFFFFF;
    s_ws_sz_max = 0;
    s_ws_sz_n = 0;
    s_ws_sz_far = 0;
}

// The factor is the inverse of the squeeze, 3*num / 4*den: 16:9 gives 48/36. Aspects of 4:3 or
// narrower fail the test and leave 1/1.
extern "C" void gte_ws_set_dome_expand(int32_t on, int32_t num, int32_t den) {
    s_ws_dome_on = on != 0;
    // 32-bit products, as the setting has always been computed.
    const int32_t d4 = int32_t(uint32_t(den) * 4u);
    const int32_t n3 = int32_t(uint32_t(num) * 3u);
    if (d4 > 0 && d4 < n3) {
        s_ws_dome_num = n3;
        s_ws_dome_den = d4;
    } else {
        s_ws_dome_num = s_ws_dome_den = 1;
    }
}

// Sites are reduced to physical addresses, the form the caller address has too. A null list or a
// count below 1 empties the table, and entries beyond the cap are ignored.
extern "C" void gte_ws_configure_dome_sites(const uint32_t *sites, int32_t count) {
    int32_t n = count < 0 ? 0 : (count > kDomeSiteCap ? kDomeSiteCap : count);
    if (!sites) n = 0;
    for (int32_t i = 0; i < n; ++i) s_ws_dome_call_sites[i] = sites[i] & 0x1FFFFFFFu;
    s_ws_dome_call_sites_n = n;
}

// Switching on clears earlier results; switching off keeps them for a later dump. A threshold of 0
// or less leaves the current one.
extern "C" void gte_dome_probe(int32_t on, int32_t threshold) {
    if (on) {
        s_dome_probe_on = 1;
        std::memset(s_dome_probe, 0, sizeof s_dome_probe);
    } else {
        s_dome_probe_on = 0;
    }
    if (threshold > 0) s_dome_probe_thr = threshold;
}

extern "C" int32_t gte_dome_probe_dump(uint32_t *addresses, uint32_t *hits, uint32_t *max_z, int32_t count) {
    if (count < 1) return 0;
    int32_t n = 0;
    for (const auto &p : s_dome_probe) {
        if (p.hits == 0) continue;
        if (n >= count) break;
        if (addresses) addresses[n] = p.address;
        if (hits) hits[n] = p.hits;
        if (max_z) max_z[n] = p.max_z;
        ++n;
    }
    return n;
}

extern "C" void gte_render_pose_set(const GteRenderPose *pose) {
    // The rotation flag is set again only for an enabled pose whose matrix is not the identity. A
    // null pose just stops the rotation and keeps the stored pose and view.
    s_render_rotate = 0;
    if (!pose) return;
    s_render_pose = *pose;
    static const int32_t identity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
    if (std::memcmp(pose->rotation, identity, sizeof identity) != 0) s_render_rotate = 1;
    if (pose->enabled == 0) s_render_rotate = 0;
    s_render_view = {pose->view_offset[0], pose->view_offset[1], pose->view_offset[2]};
}

extern "C" void gte_render_pose_get(GteRenderPose *out) {
    if (out) *out = s_render_pose;
}

extern "C" void gte_render_view_set(const GteRenderView *view) {
    if (!view) return;
    // The offset is held twice, in the pose and in the view the projection reads, so both are
    // updated together.
    s_render_pose.view_offset[0] = view->x;
    s_render_pose.view_offset[1] = view->y;
    s_render_pose.view_offset[2] = view->z;
    s_render_view = *view;
}

extern "C" void gte_render_view_get(GteRenderView *out) {
    if (out) *out = s_render_view;
}

// Returns the previous word and bumps the generation only on a real change: 0 enabled becomes 3,
// disabled 4, enabled again 7.
extern "C" uint32_t gte_postfx_projection_enable(int32_t on) {
    auto &state = s_postfx_projection.state;
    const uint32_t bit = on != 0;
    uint32_t prev = state.load(std::memory_order_acquire);
    for (;;) {
        if ((prev & 1u) == bit) return prev;
        const uint32_t next = ((prev + 2u) & ~1u) | bit;
        if (state.compare_exchange_weak(prev, next, std::memory_order_acq_rel)) return prev;
    }
}

extern "C" int32_t gte_postfx_projection_read(int32_t out[3]) {
    if (!out) return 0;
    auto &p = s_postfx_projection;
    const uint32_t state = p.state.load(std::memory_order_acquire);
    if (!(state & 1u)) return 0;
    // Three attempts bound the wait. The result is 0, with out untouched, when the writer stays
    // busy or nothing was published in the current generation.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t s = p.seq.load(std::memory_order_acquire);
        if (s & 1u) continue;
        const uint32_t published = p.published_state.load(std::memory_order_acquire);
        const int32_t h = p.h.load(std::memory_order_acquire);
        const int32_t ofx = p.ofx.load(std::memory_order_acquire);
        const int32_t ofy = p.ofy.load(std::memory_order_acquire);
        if (p.seq.load(std::memory_order_acquire) == s && published == state &&
            p.state.load(std::memory_order_acquire) == state) {
            out[0] = h;
            out[1] = ofx;
            out[2] = ofy;
            return 1;
        }
    }
    return 0;
}

extern "C" void gte_set_caller_ra(uint32_t ra) { s_gte_caller_ra = ra & 0x1FFFFFFFu; }

// 80 bytes of 32-bit fields followed by 96 bytes of doubles, with no padding between them.
static_assert(sizeof(GteRenderPose) == 176, "render pose record is 176 bytes");
