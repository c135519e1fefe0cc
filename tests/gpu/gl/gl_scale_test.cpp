// The internal-scale decision of OpenGL bring-up without a GPU: the driver
// and environment limits, the memory budget text, the clamp with its reason
// bits, the high-resolution window choice and the clamp message.

#include "gpu/gl/gl_scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_units.h"

namespace {

using test_common::kMiB;

// Each row gives one set of limits and the whole plan expected from it. The base surface is 1024
// texels wide at 1x, so a 16384 limit allows exactly 16x and a 4096 limit 4x.
TEST(GlScale, ClampAndWindowChoice) {
    struct Case {
        const char *name;
        int req, max_dim;
        // Zero in max_dim or budget means no such limit, not a limit of nothing.
        uint64_t budget;
        // -1 lets the plan choose the window mode when the full surface would be clamped, 0
        // forbids it and 1 forces it.
        int hires;
        // In window mode hr stays 1 while out keeps the larger scale, and reason is 0 because
        // nothing was lowered. The reason bits add up: 1 texture limit, 2 memory budget, 4
        // ceiling, so 40x with all three in play gives 7.
        int out, hr, reason, hiw;
    };
    // The row expecting 22x rests on this default of 2048 MiB; another default moves that result.
    const uint64_t def = kGlDefaultVramBudget;
    const std::vector<Case> cases = {
        {"16x fits a 16384 limit exactly", 16, 16384, def, -1, 16, 16, 0, 0},
        {"32x takes the window mode", 32, 16384, def, -1, 32, 1, 0, 1},
        {"32x without the window mode stops at 16x", 32, 16384, def, 0, 16, 16, 3, 0},
        {"1x is never clamped", 1, 16384, def, 1, 1, 1, 0, 0},
        {"40x names the ceiling even when 32x fits", 40, 0, 0, 0, 32, 32, 4, 0},
        {"40x on a 16384 limit: ceiling, texture and budget", 40, 16384, def, 0, 16, 16, 7, 0},
        {"no size limit: only the budget lowers 32x", 32, 0, def, 0, 22, 22, 2, 0},
        {"forced window mode on a request that fits", 4, 16384, def, 1, 4, 1, 0, 1},
        {"a window that cannot pass 1x stays off even forced", 4, 600, def, 1, 1, 1, 1, 0},
        {"4096 limit: 8x needs the window mode", 8, 4096, def, -1, 8, 1, 0, 1},
        {"no budget at all", 32, 0, 0, -1, 32, 32, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        GlScaleInput in;
        in.req_scale = c.req;
        in.max_dim = c.max_dim;
        in.budget = c.budget;
        in.hires_window = c.hires;
        const GlScalePlan p = gl_scale_plan(in);
        EXPECT_EQ(p.out_scale, c.out);
        EXPECT_EQ(p.hr_scale, c.hr);
        EXPECT_EQ(p.reason, c.reason);
        EXPECT_EQ(p.hiw, c.hiw);
    }
}

TEST(GlScale, WorkedExampleOf32xOnA16384Driver) {
    GlScaleInput in;
    in.req_scale = 32;
    in.max_dim = 16384;
    in.budget = kGlDefaultVramBudget;
    const GlScalePlan p = gl_scale_plan(in);
    // The full-surface result is kept even though the window mode wins, because the messages below
    // quote it: 16384 / 1024 = 16, against 32 for the window.
    EXPECT_EQ(p.full_scale, 16);
    EXPECT_EQ(p.full_reason, GL_CLAMP_TEXTURE_LIMIT | GL_CLAMP_MEMORY_BUDGET);
    EXPECT_EQ(p.window_scale, 32);
    // Each reason name brings its own trailing space, hence the gap before the semicolon.
    EXPECT_EQ(gl_scale_clamp_message(32, p.full_scale, p.full_reason, 16384, kGlDefaultVramBudget),
              "GL internal scale 32x clamped to 16x (texture limit memory budget ; GPU max texture "
              "16384, budget 2048 MiB)");
    EXPECT_EQ(gl_scale_clamp_message(40, 32, GL_CLAMP_CEILING, 0, 0),
              "GL internal scale 40x clamped to 32x (ceiling ; GPU max texture 0, budget 0 MiB)");

    // What bring-up says of each plan: the window mode, else the clamp,
    // else nothing.
    EXPECT_EQ(gl_scale_plan_message(in, p),
              "GL internal scale 32x: the full-VRAM surface stops at 16x here (GPU max texture 16384, budget "
              "2048 MiB); keeping VRAM at 1x and the displayed area at 32x (high-resolution window)");
    // With the window mode forbidden the same request reports the clamp instead.
    in.hires_window = 0;
    EXPECT_EQ(gl_scale_plan_message(in, gl_scale_plan(in)),
              "GL internal scale 32x clamped to 16x (texture limit memory budget ; GPU max texture 16384, "
              "budget 2048 MiB)");
    in.req_scale = 16;
    EXPECT_EQ(gl_scale_plan_message(in, gl_scale_plan(in)), "");
}

TEST(GlScale, BudgetText) {
    struct Case {
        const char *text;
        int accepted;
        uint64_t bytes;
    };
    // "0" is accepted and means no budget, while rejected text falls back to the default. Eight
    // digits pass and nine do not.
    for (const Case c : {Case{"0", 1, 0}, Case{"2048", 1, 2048 * kMiB},
                         Case{"99999999", 1, 99999999ull * kMiB}, Case{"999999999", 0, kGlDefaultVramBudget},
                         Case{"12a", 0, kGlDefaultVramBudget}, Case{"", 0, kGlDefaultVramBudget},
                         Case{"-5", 0, kGlDefaultVramBudget}, Case{nullptr, 0, kGlDefaultVramBudget}}) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        // No row expects 1, so a parser that left the output unwritten would fail.
        uint64_t bytes = 1;
        EXPECT_EQ(gl_parse_vram_budget(c.text, &bytes), c.accepted);
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST(GlScale, SizeLimitAndWindowSwitch) {
    const int driver[4] = {16384, 16384, 16384, 16384};
    EXPECT_EQ(gl_max_dim_from_limits(driver, nullptr), 16384);
    EXPECT_EQ(gl_max_dim_from_limits(driver, "4096"), 4096);
    EXPECT_EQ(gl_max_dim_from_limits(driver, "32768"), 16384);
    EXPECT_EQ(gl_max_dim_from_limits(driver, "junk"), 16384);
    // Zero and negative driver answers are skipped and the smallest positive one wins, here 8192.
    const int mixed[4] = {0, 8192, -1, 16384};
    EXPECT_EQ(gl_max_dim_from_limits(mixed, nullptr), 8192);
    const int none[4] = {0, -4, 0, 0};
    EXPECT_EQ(gl_max_dim_from_limits(none, nullptr), 0);
    // The override can only lower a known driver limit, but stands alone when there is none.
    EXPECT_EQ(gl_max_dim_from_limits(none, "2048"), 2048);

    EXPECT_EQ(gl_hires_window_choice("1"), 1);
    EXPECT_EQ(gl_hires_window_choice("0"), 0);
    // Anything but "1" or "0" leaves the choice automatic.
    EXPECT_EQ(gl_hires_window_choice("yes"), -1);
    EXPECT_EQ(gl_hires_window_choice(""), -1);
    EXPECT_EQ(gl_hires_window_choice(nullptr), -1);
}

}  // namespace
