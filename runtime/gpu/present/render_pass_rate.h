// The two mod entries that drive frame generation by render passes: the
// switch to in-between frames made by passes at a rate taken from a mod
// option, and the run of one guest frame's planned passes.
#pragma once

#include <stdint.h>

#include "gpu/present/render_transaction.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPassFrameRequest {
    uint32_t size;        // >= 20
    uint32_t pass_count;  // passes wanted (the planner takes 1..8)
    uint32_t plan_param;  // handed to the planner as its offset (at most 8)
    uint16_t x, y, w, h;
} RenderPassFrameRequest;

// A rate option's text: "display" or empty 0 (the display refresh rate),
// digits only that number, anything else 0.
unsigned render_pass_rate_parse(const char *text);
// The option's value "display" or no value: the display refresh rate;
// digits only: that rate; anything else: 0. Then: interpolate between
// guest flips, flip as given (0 or 1), blend mode 2 (hold), the rate.
// 1 when every step was accepted, else the first refusal's 0.
int psx_mod_activate_render_pass_rate(const char *mod, const char *feature, const char *option, int flip);
// Switches the blend between crossfade (1) while passes are refused or off
// and render-pass in-betweens (2) otherwise, then runs the planned passes
// of one frame; returns how many succeeded.
int psx_mod_render_pass_frame(CPUState *cpu, const RenderPassFrameRequest *req, RenderPassDrawFn draw,
                              void *user);

#ifdef __cplusplus
}
#endif
