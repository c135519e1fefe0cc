// Render passes as the OpenGL present sees them: whether passes can run
// with frame interpolation as it stands, the plan of one guest span's
// passes from the idle time the present measured, and the begin, end and
// cost sample of one render pass, with their diagnostics.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GlPassPlanDiag {
    uint64_t plans;
    uint64_t frame;
    uint64_t zero_credit_refusals;
    double idle_ms, present_ms, prior_pass_ms, present_reserve_ms, spare_ms, frame_ms, cost_ms, budget_ms;
    uint32_t wanted;
    uint32_t planned;
} GlPassPlanDiag;

typedef struct GlPassDiag {
    uint64_t promotions, pass_presents, blended_presents, expired, unmatched_flips, early_presents, cost_us,
        frame_images, late_presents, cost_rewarms;
} GlPassDiag;

// 0 ready, 1 cannot (no context, rasteriser, interpolation of guest flips
// at a known rate), 2 refused, 6 nothing captured yet.
int gl_renderer_pass_unavailable(void);
// The share of the spare frame time passes may use, in percent
// (PSX_RENDER_PASS_BUDGET or 80), read at the session reset.
int gl_render_pass_budget_percent(void);
int gl_renderer_pass_ready(void);
// Phases (Q16) of the passes that fit into span of period frames starting
// offset frames after the interpolation anchor; out has room for
// min(16, max) values. *candidates receives the refreshes that qualified.
uint32_t gl_renderer_pass_plan(uint32_t period, uint32_t offset, uint32_t *out, uint32_t max,
                               uint32_t *candidates);
void gl_renderer_pass_plan_diag(GlPassPlanDiag *out);
// Session start: forgets the plan record, the learned pass cost, the
// time accounted since the last plan and the budget share read before.
void gl_renderer_pass_plan_reset_session(void);
int gl_renderer_pass_begin(int x, int y, int w, int h, int open_generation, uint32_t plan_period, int reuse);
void gl_renderer_pass_end(uint32_t phase, int ok);
void gl_renderer_pass_note_cost(uint64_t ticks);
void gl_renderer_pass_diag(GlPassDiag *out);
// After a render pass: presents the in-between pictures of the generation
// on screen that are already due (the early presents), while passes can run.
void gl_renderer_pass_service_presents(void);
// The present's time accounting between plans: an interval of idle and
// present ticks ended.
void gl_renderer_pass_note_present_interval(uint64_t idle_ticks, uint64_t present_ticks);
// One blended present's cost (ticks): the planner keeps the average cost
// of a present, two of which it leaves free of passes.
void gl_renderer_pass_note_present_cost(uint64_t ticks);

// Passes a generation may hold besides its base image for a capture of
// w x h so that three generations stay within 256 MiB; 16 for an empty
// size, -1 when not even one fits.
int gl_renderer_pass_image_limit(int w, int h);

#ifdef __cplusplus
}
#endif
