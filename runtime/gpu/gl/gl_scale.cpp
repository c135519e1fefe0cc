// The internal-scale decision of OpenGL bring-up: limits, budget, clamp and
// high-resolution window choice, and the clamp message.

#include "gpu/gl/gl_scale.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Bytes of the full-VRAM colour texture plus its depth-stencil buffer.
uint64_t full_bytes(int n) { return uint64_t(n) * uint64_t(n) * 4194304ull; }
// Bytes of a 512n x 320n window at 8 bytes a pixel.
uint64_t window_bytes(int n) { return uint64_t(n) * uint64_t(n) * 1310720ull; }

}  // namespace

// Zero and negative limits count as unknown and are skipped, so {16384, 8192, 0, 16384} gives
// 8192. Both parameters are only read, and a null env_max_dim means no override.
int gl_max_dim_from_limits(const int limits[4], const char *env_max_dim) {
    int dim = 0;
    for (int i = 0; i < 4; ++i) {
        if (limits[i] > 0 && (dim == 0 || limits[i] < dim)) dim = limits[i];
    }
    if (env_max_dim) {
        const int v = std::atoi(env_max_dim);
        // Text that atoi reads as 0 or less is ignored. With no driver limit known (dim 0), the
        // override becomes the limit itself.
        if (v > 0 && (dim == 0 || dim > v)) dim = v;
    }
    return dim;
}

int gl_parse_vram_budget(const char *text, uint64_t *bytes) {
    *bytes = kGlDefaultVramBudget;
    // *bytes already holds the default, so each early return leaves the caller a usable budget.
    if (!text || !*text) return 0;
    uint64_t v = 0;
    const char *p = text;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + uint64_t(*p - '0');
        // Stopping here keeps v small enough that neither the next multiplication nor the
        // conversion to bytes can overflow 64 bits. "20000000" stops on its last digit and is
        // accepted; "200000000" leaves a digit over and is rejected below.
        if (v > 16777216ull) {
            ++p;
            break;
        }
    }
    if (*p) return 0;
    *bytes = v * 1048576ull;
    return 1;
}

int gl_hires_window_choice(const char *text) {
    // Only the first character decides, so "10" also forces the mode; null, empty or other text
    // gives -1.
    if (text && text[0] == '1') return 1;
    if (text && text[0] == '0') return 0;
    return -1;
}

// Fits the full-VRAM surface first, then a window, and lets the window replace the outcome. With
// request 32, max_dim 16384, a 2048 MiB budget and hires_window -1, the full surface stops at 16
// while the window fits at 32, giving out_scale 32, hr_scale 1 and reason 0.
GlScalePlan gl_scale_plan(const GlScaleInput &in) {
    GlScalePlan p;
    int n = in.req_scale;
    int reason = 0;
    if (n > kGlMaxScale) {
        n = kGlMaxScale;
        reason |= GL_CLAMP_CEILING;
    }
    if (n <= 1) {
        n = 1;
    } else {
        // Scale 1 is never tested, so it stands as the floor even when it exceeds a limit.
        while (n > 1) {
            int fail = 0;
            if (in.max_dim > 0 && (1024 * n > in.max_dim || 512 * n > in.max_dim))
                fail |= GL_CLAMP_TEXTURE_LIMIT;
            if (in.budget != 0 && full_bytes(n) > in.budget) fail |= GL_CLAMP_MEMORY_BUDGET;
            if (!fail) break;
            // Reasons gather over all rejected steps, so both bits can be set even if the last
            // step failed on one.
            reason |= fail;
            --n;
        }
    }
    p.full_scale = p.out_scale = p.hr_scale = n;
    p.full_reason = p.reason = reason;

    if (in.req_scale > 1) {
        // Restarts from the request, not from n: a window is half as wide as full VRAM and can fit
        // at a higher scale.
        int w = in.req_scale < kGlMaxScale ? in.req_scale : kGlMaxScale;
        while (w > 1) {
            const bool too_big = in.max_dim > 0 && (512 * w > in.max_dim || 320 * w > in.max_dim);
            const bool too_costly = in.budget != 0 && window_bytes(w) > in.budget;
            if (!too_big && !too_costly) break;
            --w;
        }
        p.window_scale = w;
        // Unless forced by 1, the window must beat the full-VRAM scale; at 1x it is not used even
        // when forced.
        if (w > 1 && in.hires_window != 0 && (in.hires_window == 1 || w > p.out_scale)) {
            p.hiw = 1;
            p.out_scale = w;
            p.hr_scale = 1;
            p.reason = in.req_scale > w ? GL_CLAMP_TEXTURE_LIMIT : 0;
        }
    }
    return p;
}

std::string gl_scale_clamp_message(int req_scale, int out_scale, int reason, int max_dim, uint64_t budget) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)",
                  req_scale, out_scale, (reason & GL_CLAMP_TEXTURE_LIMIT) ? "texture limit " : "",
                  (reason & GL_CLAMP_MEMORY_BUDGET) ? "memory budget " : "",
                  (reason & GL_CLAMP_CEILING) ? "ceiling " : "", max_dim,
                  static_cast<unsigned long long>(budget / 1048576ull));
    return buf;
}

std::string gl_scale_plan_message(const GlScaleInput &in, const GlScalePlan &plan) {
    const unsigned long long mib = static_cast<unsigned long long>(in.budget / 1048576ull);
    // Tested before the scale comparison, because a window can reach the requested scale and still
    // needs its line.
    if (plan.hiw) {
        char buf[320];
        std::snprintf(buf, sizeof buf,
                      "GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                      "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution "
                      "window)",
                      in.req_scale, plan.full_scale, in.max_dim, mib, plan.out_scale);
        return buf;
    }
    if (plan.out_scale == in.req_scale) return {};
    return gl_scale_clamp_message(in.req_scale, plan.out_scale, plan.reason, in.max_dim, in.budget);
}
