// The internal-scale decision of OpenGL bring-up as pure functions: the GL
// size limit and the memory budget from the driver and the environment, the
// clamp of the requested scale to what the full-VRAM surfaces allow, the
// high-resolution window choice, and the clamp message. No GL is needed.
#pragma once

#include <stdint.h>

#include <string>

// Reasons a scale was lowered (bit set).
enum {
    GL_CLAMP_TEXTURE_LIMIT = 1,
    GL_CLAMP_MEMORY_BUDGET = 2,
    GL_CLAMP_CEILING = 4,
};

constexpr int kGlMaxScale = 32;
constexpr uint64_t kGlDefaultVramBudget = 2048ull * 1048576ull;

// The largest surface edge from the driver's four limits (texture size,
// renderbuffer size, viewport width and height): the smallest positive
// one, 0 when none is. A positive `PSX_GL_MAX_DIM` value can only lower it.
int gl_max_dim_from_limits(const int limits[4], const char *env_max_dim);

// `PSX_GL_VRAM_BUDGET_MB`: a non-empty string of decimal digits, parsed
// until the value passes 16,777,216 (nothing may follow then). Returns 1 and
// the budget in bytes (0 = no limit) when accepted; 0 and the 2048 MiB
// default when unset or rejected.
int gl_parse_vram_budget(const char *text, uint64_t *bytes);

// `PSX_GL_HIRES_WINDOW`: 1 forces the window mode, 0 forbids it, -1 allows.
int gl_hires_window_choice(const char *text);

struct GlScaleInput {
    int req_scale = 1;    // requested scale (any value; above 32 is the ceiling)
    int max_dim = 0;      // largest surface edge, 0 = no known limit
    uint64_t budget = 0;  // bytes, 0 = no limit
    int hires_window = -1;
};

struct GlScalePlan {
    int full_scale = 1;    // largest full-VRAM scale that fits
    int full_reason = 0;   // why full_scale is below the request
    int window_scale = 1;  // largest high-resolution window scale that fits (1 = none)
    int hiw = 0;           // the high-resolution window mode is chosen
    // The outcome: output scale, full-VRAM surface scale and reason bits.
    int out_scale = 1;
    int hr_scale = 1;
    int reason = 0;
};

GlScalePlan gl_scale_plan(const GlScaleInput &in);

// The clamp message without its "tessary: " prefix: "GL internal scale %dx
// clamped to %dx (...; GPU max texture %d, budget %llu MiB)".
std::string gl_scale_clamp_message(int req_scale, int out_scale, int reason, int max_dim, uint64_t budget);

// The line bring-up prints for a plan, without its "tessary: " prefix: in
// the window mode "GL internal scale %dx: the full-VRAM surface stops at
// %dx here (...); keeping VRAM at 1x and the displayed area at %dx
// (high-resolution window)", else the clamp message when the output scale
// is not the one requested, else nothing (empty).
std::string gl_scale_plan_message(const GlScaleInput &in, const GlScalePlan &plan);
