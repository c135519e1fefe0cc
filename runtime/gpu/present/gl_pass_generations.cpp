// The present side of render-pass generations: flip matching at a new guest
// frame, promotion at the next source interval, and in-between presents
// blended from a generation's images.

#include "gpu/present/gl_pass_generations.h"

#include <algorithm>

#include "devices/video_timing.h"
#include "gpu/core/render_pass_plan.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_interpolation.h"
#include "gpu/present/gl_present_hold.h"
#include "psx_cycles.h"

using namespace gl_detail;

namespace gl_present_detail {

namespace {

// Rewritten at every noted frame and cleared once pass_gen_promote takes it, so a second new frame
// before a promotion replaces the earlier choice, even with -1.
int s_promote = -1;  // generation waiting for promotion, -1 none
PassGenCounters s_counts;

}  // namespace

void pass_gen_note_new_frame(int origin_x, int origin_y, int source_path, int cw, int ch) {
    const uint64_t now = psx_cycle_count;
    const uint64_t vblank = g_psx_vblank_cycles > 0 ? uint64_t(g_psx_vblank_cycles) : 0;
    const int64_t capture[5] = {origin_x, origin_y, source_path, cw, ch};
    uint32_t matching = 0;
    uint64_t orders[kPassGenSlots];
    for (int i = 0; i < kPassGenSlots; ++i) {
        RenderPassGeneration &g = s_pgen[i];
        // Filled for skipped slots too; only slots whose bit is set in the matching mask are
        // candidates for the oldest one.
        orders[i] = g.order;
        if (!g.valid || g.active) continue;
        // Four vblanks for each planned period: a plan_period of 2 lives for 8 vblanks of guest
        // cycles. With no vblank length known the span is 0, and only a generation made at this
        // very cycle survives.
        const uint64_t span = 4 * vblank * std::max<uint32_t>(g.plan_period, 1);
        // The first test has to come before the subtraction, which is unsigned: a generation from
        // a later cycle, as after the guest clock went back, would wrap to a huge age.
        if (now < g.guest_cycle || now - g.guest_cycle > span) {
            g.valid = 0;
            continue;
        }
        const int64_t made[5] = {g.capture_rect[0], g.capture_rect[1], g.source_path, g.capture_w,
                                 g.capture_h};
        if (render_pass_gen_flip_matches(g.flip_shown, made, capture)) matching |= 1u << i;
    }
    s_promote = render_pass_generation_oldest(matching, orders, kPassGenSlots);
    if (s_promote < 0 && s_pgen_cur >= 0 && s_pgen_cur < kPassGenSlots && s_pgen[s_pgen_cur].active) {
        s_pgen[s_pgen_cur].valid = s_pgen[s_pgen_cur].active = 0;
        ++s_counts.unmatched;
    }
}

void pass_gen_promote() {
    if (s_promote < 0 || s_promote >= kPassGenSlots) return;
    const int p = s_promote;
    // Cleared before the checks below, so a choice is tried once and a stale one cannot be
    // promoted at a later interval.
    s_promote = -1;
    if (s_pgen_cur >= 0 && s_pgen_cur < kPassGenSlots && s_pgen_cur != p)
        s_pgen[s_pgen_cur].valid = s_pgen[s_pgen_cur].active = 0;
    RenderPassGeneration &g = s_pgen[p];
    if (!g.valid) return;
    s_pgen_cur = p;
    g.active = 1;
    const FrameInterpolationSchedule &sch = s_interp_schedule;
    g.start = sch.src_start;
    // With a plan_period of 2 and an interval from tick 1000 to 1500 the generation spans 1000
    // ticks, so its images are spread over two source intervals.
    g.period = double(std::max<uint32_t>(g.plan_period, 1)) * (sch.src_end - sch.src_start);
    if (!g.flip_shown) {
        // Rendered for the flip being shown now: its base is this picture.
        pass_capture_into(s_pgen_tex[p][0], &g);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    ++s_counts.promotions;
    if (s_pdump_left > 0) pass_dump_generation(p);
}

int pass_gen_present(uint64_t deadline) {
    if (s_pgen_cur < 0 || s_pgen_cur >= kPassGenSlots) return 0;
    RenderPassGeneration &g = s_pgen[s_pgen_cur];
    // Written as a negated comparison so that a NaN period is refused along with zero and negative
    // ones. A changed source path or capture size also refuses, without dropping the generation.
    if (!g.valid || !g.active || !(g.period > 0) || g.source_path != s_interp_source_path ||
        g.capture_w != s_interp_w || g.capture_h != s_interp_h)
        return 0;
    // Position within the generation: start 1000, period 1000 and deadline 1250 give 0.25. The
    // deadline is converted first, so one before the start gives a negative position instead of
    // wrapping.
    const double t = (double(deadline) - g.start) / g.period;
    uint32_t lower = 0, upper = 0;
    float weight = 0.0f;
    if (!render_pass_gen_select_mode(g.phases, g.image_count, t, s_interp_hold, &lower, &upper, &weight)) {
        ++s_counts.expired;
        g.valid = 0;
        return 0;
    }
    if (!interp_present_pair(s_pgen_tex[s_pgen_cur][lower], s_pgen_tex[s_pgen_cur][upper], weight,
                             s_interp_blend_mode))
        return 0;
    ++s_counts.presents;
    if (lower != upper) ++s_counts.blends;
    // Counts presents more than 1/64 of the period past its end; smaller overshoots are not
    // counted.
    if (t > 1.015625) ++s_counts.late;
    return 1;
}

void pass_gen_reset() {
    for (RenderPassGeneration &g : s_pgen) g.valid = g.active = 0;
    s_promote = -1;
}

PassGenCounters pass_gen_counters() { return s_counts; }

}  // namespace gl_present_detail
