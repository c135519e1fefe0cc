// The OpenGL present's render-pass plan: how many passes a generation may
// hold for a capture size (three generations within 256 MiB), and plans
// refused while passes cannot run.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/gl/gl_dynres.h"
#include "gpu/present/gl_render_pass_plan.h"
#include "gpu/present/host_ledger.h"

namespace {

TEST(GlRenderPassPlan, CaptureSizeLimitsThePassesOfAGeneration) {
    struct Case {
        int w, h, limit;
    } cases[] = {{1280, 960, 16},  {2560, 1920, 3}, {3840, 2160, 1},
                 {4096, 4096, -1}, {0, 0, 16},      {320, 240, 16}};
    for (const Case &c : cases)
        EXPECT_EQ(gl_renderer_pass_image_limit(c.w, c.h), c.limit) << c.w << "x" << c.h;
}

TEST(GlRenderPassPlan, NothingIsPlannedWithoutARenderer) {
    gl_renderer_pass_plan_reset_session();  // as a session starts
    uint32_t out[16], candidates = 7;
    gl_renderer_pass_note_present_interval(1000, 100);
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1);
    EXPECT_EQ(gl_renderer_pass_plan(2, 0, out, 16, &candidates), 0u);
    EXPECT_EQ(candidates, 0u);
    GlPassPlanDiag d{};
    gl_renderer_pass_plan_diag(&d);
    EXPECT_EQ(d.plans, 0u);
}

// The budget share comes from the environment at each session start, so a
// later session in the same process takes a changed value; outside 5 to
// 100 or not a whole number it is 80.
TEST(GlRenderPassPlan, BudgetShareIsReadAgainAtEachSessionStart) {
    const struct {
        const char* value;
        int percent;
    } cases[] = {{"50", 50},  {"100", 100}, {"5", 5}, {"4", 80},
                 {"101", 80}, {"60%", 80},  {"", 80}, {nullptr, 80}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_RENDER_PASS_BUDGET", c.value, 1);
        else
            unsetenv("PSX_RENDER_PASS_BUDGET");
        gl_renderer_pass_plan_reset_session();
        EXPECT_EQ(gl_render_pass_budget_percent(), c.percent) << (c.value ? c.value : "(unset)");
    }
}

// A pass's cost goes into the host ledger's render-pass time only while
// dynamic resolution is on (it subtracts that time).
TEST(GlRenderPassPlan, PassCostsReachTheHostLedgerOnlyWithDynamicResolution) {
    uint64_t before[6], after[6];
    for (const int dyn : {0, 1}) {
        gl_detail::s_dyn_on = dyn;
        gl_renderer_host_ledger(before);
        gl_renderer_pass_note_cost(500);
        gl_renderer_host_ledger(after);
        EXPECT_EQ(after[kLedgerPassTicks] - before[kLedgerPassTicks], dyn ? 500u : 0u) << dyn;
        EXPECT_EQ(after[kLedgerSwapTicks], before[kLedgerSwapTicks]) << dyn;
    }
    gl_detail::s_dyn_on = 0;
}

}  // namespace
