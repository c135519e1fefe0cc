// Render-pass planning: phases of a guest span, selection between phases
// and generations, the cost estimator and budget, the store policy during a
// pass and the VRAM journal's policy, save and rollback.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "gpu/core/render_pass_plan.h"

namespace {

using Phases = std::vector<std::uint32_t>;

// What one planning call gave: the chosen phases, as fractions of the span in units of 1/65536,
// and the number of refreshes that were considered before the phase limit and budget thinned them
// out.
struct Planned {
    Phases phases;
    std::uint32_t candidates;
};

// Runs the planner on an output array prefilled with 0xDEAD, so an entry written past the returned
// count shows up. The candidate count also starts at a value no case expects, which exposes a path
// that forgets to set it.
Planned plan(const RenderPassPhaseRequest &req) {
    std::uint32_t out[16];
    for (auto &v : out) v = 0xDEADu;
    std::uint32_t candidates = 0xFFFFu;
    std::uint32_t n = render_pass_plan_phases(&req, out, &candidates);
    EXPECT_LE(n, 16u);
    for (std::uint32_t i = n; i < 16; ++i) EXPECT_EQ(out[i], 0xDEADu) << "written past the count at " << i;
    return {Phases(out, out + n), candidates};
}

// Rounds to the nearest step: 0.1 of a span is 6553.6 steps, so 6554.
std::uint32_t q16(double phase) { return std::uint32_t(std::floor(phase * 65536 + 0.5)); }

TEST(RenderPassPlan, PhasesOfASpan) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const double third = 1.0 / 3;
    struct Case {
        const char *what;
        RenderPassPhaseRequest req;
        Phases phases;
        std::uint32_t candidates;
    };
    // A request lists a known refresh time, the refresh period, the span's start and length, the
    // cost of a pass, the budget and the phase limit. For {5.3, 1, 10, 3} the refresh steps
    // forward to 10.3, 11.3 and 12.3, which lie at 0.1, 0.4333 and 0.7667 of the span: 6554, 28399
    // and 50244. A budget of -1 sets no limit, while 10 at cost 4 pays for two whole passes.
    // Candidates are still reported when the budget allows no pass, but malformed spans and a
    // limit of 0 report none.
    const Case cases[] = {
        {"three refreshes", {0.1, third, 0, 1, 0, -1, 16}, {6554, 28399, 50244}, 3},
        {"earlier refresh stepped forward", {5.3, 1, 10, 3, 0, -1, 16}, {6554, 28399, 50244}, 3},
        {"refresh at the span start skipped", {0, 0.5, 0, 1, 0, -1, 16}, {32768}, 1},
        {"refresh at the span end is outside", {1, 2, 0, 1, 0, -1, 16}, {}, 0},
        {"phase below 1/64 skipped", {0.01, 0.5, 0, 1, 0, -1, 16}, {q16(0.51)}, 1},
        {"max phases limits", {0.1, third, 0, 1, 0, -1, 2}, {6554, 50244}, 3},
        {"budget for two passes", {0.1, third, 0, 1, 4, 10, 16}, {6554, 50244}, 3},
        {"unknown cost measures once", {0.1, third, 0, 1, 0, 10, 16}, {28399}, 3},
        {"no budget, unknown cost", {0.1, third, 0, 1, -1, 0, 16}, {}, 3},
        {"budget below one pass", {0.1, third, 0, 1, 4, 3, 16}, {}, 3},
        {"max phases 0", {0.1, third, 0, 1, 0, -1, 0}, {}, 0},
        {"zero period", {0.1, 0, 0, 1, 0, -1, 16}, {}, 0},
        {"negative span", {0.1, third, 0, -1, 0, -1, 16}, {}, 0},
        {"NaN span", {0.1, third, 0, nan, 0, -1, 16}, {}, 0},
        {"infinite period", {0.1, inf, 0, 1, 0, -1, 16}, {}, 0},
        {"infinite refresh", {inf, third, 0, 1, 0, -1, 16}, {}, 0},
        {"NaN span start", {0.1, third, nan, 1, 0, -1, 16}, {}, 0},
    };
    for (const Case &c : cases) {
        Planned p = plan(c.req);
        EXPECT_EQ(p.phases, c.phases) << c.what;
        EXPECT_EQ(p.candidates, c.candidates) << c.what;
    }
    // The candidate count is an optional output, so a null pointer there must not change the
    // result. A null request or a null phase array plans nothing.
    std::uint32_t out[16];
    RenderPassPhaseRequest req{0.1, third, 0, 1, 0, -1, 16};
    EXPECT_EQ(render_pass_plan_phases(&req, out, nullptr), 3u);
    EXPECT_EQ(render_pass_plan_phases(nullptr, out, nullptr), 0u);
    EXPECT_EQ(render_pass_plan_phases(&req, nullptr, nullptr), 0u);
}

TEST(RenderPassPlan, EvenSpreadOverManyCandidates) {
    // 20 refreshes at 0.025 + k / 20, spread over 16 phases.
    Planned p = plan({0.025, 0.05, 0, 1, 0, -1, 16});
    // With n candidates and m phases, pick j is candidate floor((j + 0.5) * n / m), the middle of
    // its share. Here j = 2 gives 2.5 * 1.25 = 3.125, so candidate 3, and candidates 2, 7, 12 and
    // 17 are left out.
    Phases want;
    for (int k : {0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16, 18, 19})
        want.push_back(q16(0.025 + k * 0.05));
    EXPECT_EQ(p.candidates, 20u);
    EXPECT_EQ(p.phases, want);

    // 98 refreshes in the span: only the first 64 are candidates.
    p = plan({0.02, 0.01, 0, 1, 0, -1, 16});
    // The same rule over 64 candidates gives (j + 0.5) * 4 = 4j + 2, so the picks stop at
    // candidate 62 and leave the end of the span uncovered.
    want.clear();
    for (int j = 0; j < 16; ++j) want.push_back(q16(0.02 + (4 * j + 2) * 0.01));
    EXPECT_EQ(p.candidates, 64u);
    EXPECT_EQ(p.phases, want);

    // A period far below a phase step still plans promptly.
    p = plan({0, 1e-12, 0, 1, 0, -1, 1});
    // Getting from phase 0 to 1/64 takes about 1.6e10 periods, so the planner can't walk there one
    // refresh at a time. The candidates then lie so close together that whichever is picked rounds
    // to 1024.
    EXPECT_EQ(p.candidates, 64u);
    ASSERT_EQ(p.phases.size(), 1u);
    EXPECT_EQ(p.phases[0], 1024u);  // 1/64 of the span
}

TEST(RenderPassPlan, SelectionBetweenPhases) {
    // These phases are a quarter and three quarters of the span.
    const std::uint32_t ph[] = {16384, 49152};
    struct Case {
        double x;
        int hold;
        std::uint32_t lower, upper;
        float weight;
    };
    // Between two phases the weight is the distance from the lower one over their gap: x 0.375
    // gives 0.125 / 0.5 = 0.25. Before the first phase or after the last, both indices name that
    // phase and the weight is 0. Near a phase the choice snaps to it: 100 steps is inside the 256
    // that make up 1/256. With hold set the lower phase is shown alone.
    const Case cases[] = {
        {0.5, 0, 0, 1, 0.5f},
        {0.5, 1, 0, 0, 0.0f},
        {0.2, 0, 0, 0, 0.0f},
        {0.999, 0, 1, 1, 0.0f},
        {(16384 + 100) / 65536.0, 0, 0, 0, 0.0f},  // within 1/256 of the lower phase
        {(49152 - 100) / 65536.0, 0, 1, 1, 0.0f},  // within 1/256 of the upper phase
        {0.375, 0, 0, 1, 0.25f},
        {4.0, 0, 1, 1, 0.0f},
    };
    for (const Case &c : cases) {
        std::uint32_t lo = 99, hi = 99;
        float w = -1;
        ASSERT_EQ(render_pass_gen_select_mode(ph, 2, c.x, c.hold, &lo, &hi, &w), 1) << c.x;
        EXPECT_EQ(lo, c.lower) << c.x;
        EXPECT_EQ(hi, c.upper) << c.x;
        EXPECT_FLOAT_EQ(w, c.weight) << c.x;
        // The plain selector takes no hold argument, so it can only be compared on the blending
        // cases, where both must agree.
        if (!c.hold) {
            std::uint32_t lo2 = 99, hi2 = 99;
            float w2 = -1;
            ASSERT_EQ(render_pass_select(ph, 2, c.x, &lo2, &hi2, &w2), 1);
            EXPECT_EQ(lo2, c.lower);
            EXPECT_EQ(hi2, c.upper);
            EXPECT_FLOAT_EQ(w2, c.weight);
        }
    }
    // A refused call must leave its outputs alone, so all three start at 7 and are checked after
    // the four failures. The position 4.0 was accepted above, while 4.5 is too far for the
    // generation selectors.
    std::uint32_t lo = 7, hi = 7;
    float w = 7;
    EXPECT_EQ(render_pass_gen_select_mode(ph, 2, 4.5, 0, &lo, &hi, &w), 0);
    EXPECT_EQ(render_pass_gen_select(ph, 2, std::nan(""), &lo, &hi, &w), 0);
    EXPECT_EQ(render_pass_select(ph, 0, 0.5, &lo, &hi, &w), 0);
    EXPECT_EQ(render_pass_select(nullptr, 2, 0.5, &lo, &hi, &w), 0);
    EXPECT_EQ(lo, 7u);
    EXPECT_EQ(hi, 7u);
    EXPECT_EQ(w, 7.0f);
    EXPECT_EQ(render_pass_select(ph, 2, 4.5, &lo, &hi, &w), 1);  // no limit on the plain member
    EXPECT_EQ(lo, 1u);
}

TEST(RenderPassPlan, GenerationSlots) {
    // A slot's stamp tells its age, lower being older, and the bit mask tells which slots are
    // occupied. The slot on show may never be chosen for writing.
    const std::uint64_t stamps[] = {5, 1, 3, 3};
    EXPECT_EQ(render_pass_generation_write(1, 0b101, stamps, 3), 2);  // no free slot: older of 0 and 2
    EXPECT_EQ(render_pass_generation_write(1, 0b001, stamps, 3), 2);  // lowest free slot
    EXPECT_EQ(render_pass_generation_write(1, 0b000, stamps, 3), 0);
    // With one slot, and that one on show, there is nowhere to write, so the answer is -1 rather
    // than a slot the viewer is looking at.
    EXPECT_EQ(render_pass_generation_write(0, 0b1, stamps, 1), -1);  // only the shown slot
    EXPECT_EQ(render_pass_generation_write(0, 0, stamps, 0), -1);
    EXPECT_EQ(render_pass_generation_oldest(0b1101, stamps, 4), 2);  // tie of 2 and 3: lower index
    EXPECT_EQ(render_pass_generation_oldest(0b1111, stamps, 4), 1);
    EXPECT_EQ(render_pass_generation_oldest(0b1111, stamps, 1), 0);  // slots past the count ignored
    EXPECT_EQ(render_pass_generation_oldest(0, stamps, 4), -1);
    EXPECT_EQ(render_pass_generation_oldest(0b1, stamps, 0), -1);

    // The mask has 32 bits, so slot 35 can't be named by it although its stamp is the lowest. Slot
    // 31 is therefore the oldest. When slot 31 is the one on show it is passed over, and the tie
    // at 100 among the others goes to slot 0.
    std::vector<std::uint64_t> many(40, 100);
    many[35] = 1;  // beyond the 32 slots looked at
    many[31] = 2;
    EXPECT_EQ(render_pass_generation_oldest(0xFFFFFFFFu, many.data(), 40), 31);
    EXPECT_EQ(render_pass_generation_write(31, 0xFFFFFFFFu, many.data(), 40), 0);

    const std::int64_t a[5] = {10, 20, 7, 640, 480};
    struct Case {
        int shown;
        std::int64_t b[5];
        int match;
    };
    // With shown 0 the two descriptions must agree: a change in the first or third value breaks
    // the match. With shown 1 the first or second value has to differ while the last two stay
    // equal, so an identical description fails there, and so does a changed fourth or fifth value.
    const Case cases[] = {
        {0, {10, 20, 7, 640, 480}, 1}, {1, {10, 20, 7, 640, 480}, 0}, {0, {11, 20, 7, 640, 480}, 0},
        {1, {11, 20, 7, 640, 480}, 1}, {1, {10, 21, 7, 640, 480}, 1}, {0, {10, 20, 8, 640, 480}, 0},
        {1, {11, 20, 7, 320, 480}, 0}, {1, {11, 20, 7, 640, 240}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render_pass_gen_flip_matches(c.shown, a, c.b), c.match) << c.shown << " " << c.b[0];
}

TEST(RenderPassPlan, CostEstimatorWarmsSkipsAndGoesCold) {
    // A zeroed estimator is the valid starting state. It reports 0, meaning unknown, until it has
    // three samples.
    RenderPassCost c{};
    render_pass_cost_add(&c, 5, 0);
    render_pass_cost_add(&c, 100, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0.0);
    EXPECT_EQ(render_pass_cost_note_plan(&c), 0);  // nothing counted while warming
    // This check also supplies the third sample, which ends the warm-up, so it can't be dropped or
    // moved. The median keeps the outlier 100 out of the first estimate.
    EXPECT_EQ(&c, render_pass_cost_add(&c, 7, 0));
    EXPECT_EQ(render_pass_cost_estimate(&c), 7.0);  // median of 5, 100, 7
    // From here on each used sample gets a quarter of the weight: 0.75 * 7 + 0.25 * 11 = 8.
    render_pass_cost_add(&c, 11, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 8.0);

    // A NaN or infinity let into a running average would stay in it through every later sample, so
    // such values have to be dropped before the average is touched.
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity()})
        render_pass_cost_add(&c, bad, 0);
    EXPECT_EQ(render_pass_cost_estimate(&c), 8.0);
    EXPECT_EQ(render_pass_cost_add(nullptr, 1, 0), nullptr);
    EXPECT_EQ(render_pass_cost_estimate(nullptr), 0.0);

    // Samples with the last argument set are passed over eight times in a row and only counted.
    // The next one is taken, which gives 6 + 250 = 256, and the counter returns to 0.
    for (int i = 0; i < 8; ++i) render_pass_cost_add(&c, 1000, 1);
    EXPECT_EQ(render_pass_cost_estimate(&c), 8.0);
    EXPECT_EQ(c.skipped, 8u);
    render_pass_cost_add(&c, 1000, 1);  // the ninth is used
    EXPECT_EQ(render_pass_cost_estimate(&c), 0.75 * 8 + 0.25 * 1000);
    EXPECT_EQ(c.skipped, 0u);

    // Cold after 30 plans without a sample; a sample restarts the count.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(render_pass_cost_note_plan(&c), 0);
    // A sample equal to the estimate leaves it at 256 but restarts the count. Without the restart
    // the tenth call of the next loop would already be the thirtieth plan.
    render_pass_cost_add(&c, 256, 0);
    for (int i = 0; i < 29; ++i) ASSERT_EQ(render_pass_cost_note_plan(&c), 0) << i;
    // Going cold clears the estimate, so the cost counts as unknown again, but the old value is
    // kept for comparison with the next warm-up.
    EXPECT_EQ(render_pass_cost_note_plan(&c), 1);
    EXPECT_EQ(render_pass_cost_estimate(&c), 0.0);
    EXPECT_EQ(c.previous_estimate, 0.75 * 256 + 0.25 * 256);
}

TEST(RenderPassPlan, CostWindowBacksOffWhileTheCostHolds) {
    auto warm = [](RenderPassCost &c, double v) {
        for (int i = 0; i < 3; ++i) render_pass_cost_add(&c, v, 0);
    };
    // Counts the plans up to and including the one that reports cold. The limit of 5000 turns an
    // estimator that never goes cold into a failed comparison instead of an endless loop.
    auto plans_to_cold = [](RenderPassCost &c) {
        int n = 1;
        while (!render_pass_cost_note_plan(&c) && n < 5000) ++n;
        return n;
    };
    RenderPassCost c{};
    warm(c, 100);
    EXPECT_EQ(plans_to_cold(c), 30);
    // The cost stays above three quarters of what it was: back off.
    const int backs[] = {60, 120, 240, 480, 960, 960};
    for (int want : backs) {
        warm(c, 80);
        // The estimate becomes the reference when the estimator goes cold. Left at 80, it would
        // put the threshold at 60, and the 74 used after the loop would no longer count as a drop.
        c.estimate = 100;  // keep the reference steady for the next round
        EXPECT_EQ(plans_to_cold(c), want);
    }
    // Dropped below three quarters: back to 30.
    warm(c, 74);
    // 74 is below 75, so the back-off is forgotten. A window of 0 stands for the basic 30 plans,
    // as it does in a zeroed estimator.
    EXPECT_EQ(c.window, 0u);
    EXPECT_EQ(plans_to_cold(c), 30);
    EXPECT_EQ(render_pass_cost_note_plan(nullptr), 0);
}

TEST(RenderPassPlan, AverageAndBudget) {
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // The old value weighs three quarters: 6 + 3 = 9. An old value of 0 or less means there is no
    // history, so the sample is taken whole, while a negative or non-finite sample leaves the old
    // value in place.
    EXPECT_EQ(render_pass_ema(8, 12), 9.0);
    EXPECT_EQ(render_pass_ema(0, 12), 12.0);
    EXPECT_EQ(render_pass_ema(-3, 12), 12.0);
    EXPECT_EQ(render_pass_ema(8, -1), 8.0);
    EXPECT_EQ(render_pass_ema(8, nan), 8.0);
    EXPECT_EQ(render_pass_ema(8, inf), 8.0);
    struct Case {
        double slack, previous, cap, fraction, budget;
    };
    // The budget is the fraction of slack plus previous cost, limited by the cap: (6 + 2) * 0.5 =
    // 4, or 3 under a cap of 3. A negative slack or previous cost counts as 0, so -6 and 2 give 1.
    // A fraction above 1 counts as 1, and a cap or fraction that is zero, negative or NaN leaves
    // no budget.
    const Case cases[] = {
        {6, 2, 100, 0.5, 4}, {6, 2, 3, 0.5, 3},   {-6, 2, 100, 0.5, 1}, {6, -2, 100, 1, 6},
        {6, 2, 100, 3, 8},   {6, 2, 0, 0.5, 0},   {6, 2, -1, 0.5, 0},   {6, 2, 100, 0, 0},
        {6, 2, 100, nan, 0}, {6, 2, nan, 0.5, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(render_pass_budget(c.slack, c.previous, c.cap, c.fraction), c.budget)
            << c.slack << " " << c.previous << " " << c.cap << " " << c.fraction;
}

struct DeviceWrite {
    std::uint32_t address, value, size;
    bool operator==(const DeviceWrite &) const = default;
};
// The device callback is a plain function without a context argument, so what it records has to
// live outside the fixture. Tests share this list, which is why it is cleared before each of them.
std::vector<DeviceWrite> g_device_writes;
void record_device_write(std::uint32_t a, std::uint32_t v, std::uint32_t s) {
    g_device_writes.push_back({a, v, s});
}

class RenderPassStore : public ::testing::Test {
protected:
    static constexpr std::uint32_t kRam = 2u << 20;
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRam + 16, 0);  // 16 guard bytes
    std::uint8_t scratch[1024 + 8] = {};                                      // 8 guard bytes
    // Holds raw pointers into the two buffers, so it must stay declared after them: members are
    // initialised in declaration order. The sizes passed leave out the guard bytes, so an overrun
    // lands where the tests can see it.
    RenderPassStoreContext ctx{ram.data(), kRam, scratch, 1024, 0, record_device_write};

    void SetUp() override { g_device_writes.clear(); }
    // Returns -1 when the store was dealt with, or else a class number from 0 to 5 for the kind of
    // device that the pass may not write.
    int store(std::uint32_t a, std::uint32_t v, std::uint32_t size) {
        return render_pass_store_to(&ctx, a, v, size);
    }
};

TEST_F(RenderPassStore, RamAndScratchpadAreWritten) {
    // The segment bits are dropped and the rest is taken modulo 2 MiB, which leaves offset 16.
    // Bytes go in lowest first.
    EXPECT_EQ(store(0x80000000u + kRam + 16, 0x44332211u, 4), -1);  // mirror folds onto RAM
    EXPECT_EQ((std::vector<std::uint8_t>(ram.begin() + 16, ram.begin() + 20)),
              (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(store(0x00600020u, 0xBEEFu, 2), -1);  // user segment, third mirror
    EXPECT_EQ(ram[0x20], 0xEF);
    EXPECT_EQ(ram[0x21], 0xBE);
    EXPECT_EQ(store(0xA0000030u, 0x1234u, 1), -1);  // uncached segment, low byte only
    EXPECT_EQ(ram[0x30], 0x34);
    EXPECT_EQ(ram[0x31], 0);

    // A misaligned store across the end of RAM wraps to its start.
    EXPECT_EQ(store(0x80000000u + kRam - 2, 0xDDCCBBAAu, 4), -1);
    EXPECT_EQ(ram[kRam - 2], 0xAA);
    EXPECT_EQ(ram[kRam - 1], 0xBB);
    EXPECT_EQ(ram[0], 0xCC);
    EXPECT_EQ(ram[1], 0xDD);
    for (std::uint32_t i = kRam; i < ram.size(); ++i) EXPECT_EQ(ram[i], 0) << "guard byte " << i;

    EXPECT_EQ(store(0x1F800010u, 0x04030201u, 4), -1);
    EXPECT_EQ(scratch[0x10], 1);
    EXPECT_EQ(scratch[0x13], 4);
    // Offset 0x3FE is 1022, so only two of the four bytes fit. Unlike RAM, the scratchpad doesn't
    // wrap: the other two bytes are dropped.
    EXPECT_EQ(store(0x9F8003FEu, 0x04030201u, 4), -1);  // stops at the scratchpad's end
    EXPECT_EQ(scratch[1022], 1);
    EXPECT_EQ(scratch[1023], 2);
    for (int i = 1024; i < 1032; ++i) EXPECT_EQ(scratch[i], 0) << "guard byte " << i;
    EXPECT_TRUE(g_device_writes.empty());
}

TEST_F(RenderPassStore, DeviceStoresPassOrAreClassed) {
    struct Case {
        std::uint32_t address, value, size;
        int result;
    };
    // Address, width and sometimes value decide the result. GP0 passes only as a full word, and
    // GP1 depends on the command in the top byte: 0x04 and 0x10 pass, 0x05 is refused. Refusals
    // are 0 for the SPU range, 1 for the CD registers, 2 for timers, 3 for DMA channels other than
    // 2 and 6, 4 for the GPU ports and 5 for the rest.
    const Case cases[] = {
        {0x1F801810u, 0xE1000000u, 4, -1},  // GP0
        {0xBF801810u, 0x02000000u, 4, -1},  // GP0 through the uncached segment
        {0x1F801810u, 0x1234u, 2, 4},       // GP0 of another width
        {0x1F801812u, 0x12u, 1, 4},        {0x1F801814u, 0x04000002u, 4, -1},  // GP1 DMA direction
        {0x1F801814u, 0x10000007u, 4, -1},                                     // GP1 information request
        {0x1F801814u, 0x05000000u, 4, 4},                                      // GP1 display start
        {0x1F801814u, 0x0400u, 2, 4},      {0x1F801070u, 0xFFFFFFFEu, 4, -1},  // I_STAT
        {0x1F801074u, 0x1u, 2, -1},                                            // I_MASK
        {0x1F8010A0u, 0x1000u, 4, -1},                                         // DMA channel 2
        {0x1F8010A8u, 0x01000201u, 4, -1}, {0x1F8010E8u, 0x11000002u, 4, -1},  // DMA channel 6
        {0x1F8010F0u, 0x07654321u, 4, -1},                                     // DPCR
        {0x1F8010F4u, 0x00800000u, 4, -1},                                     // DICR
        {0x1F801080u, 0u, 4, 3},                                               // DMA channel 0
        {0x1F8010C8u, 0u, 4, 3},                                               // DMA channel 4 (SPU)
        {0x1F8010F8u, 0u, 4, 3},           {0x1F801800u, 1u, 1, 1},            // CD index register
        {0x1F801803u, 1u, 1, 1},           {0x1F801C00u, 0x3FFFu, 2, 0},       // SPU voice 0
        {0x1F801DAAu, 0xC000u, 2, 0},                                          // SPU control
        {0x1F801FFEu, 0u, 2, 0},           {0x1F801100u, 0u, 2, 2},            // timer 0
        {0x1F801128u, 0u, 2, 2},                                               // timer 2 target
        {0x1F801130u, 0u, 2, 5},           {0x1F801000u, 0u, 4, 5},            // memory control
        {0x1F801040u, 0u, 1, 5},                                               // pads
        {0x1F801820u, 0u, 4, 5},                                               // MDEC
        {0x1F802041u, 0u, 1, 5},                                               // expansion 2
        {0x1F804000u, 0u, 4, 5},                                               // past the device window
        {0x1F000000u, 0u, 4, 5},                                               // expansion 1
        {0x00800000u, 0u, 4, 5},  // above the RAM mirrors, below the scratchpad
        {0xFFFE0130u, 0u, 4, 5},  // cache control
    };
    for (const Case &c : cases) {
        g_device_writes.clear();
        EXPECT_EQ(store(c.address, c.value, c.size), c.result) << std::hex << c.address;
        // An accepted store must reach the device exactly once, with value and width unchanged and
        // the segment bits removed: 0xBF801810 arrives as 0x1F801810. A refused one must not reach
        // it at all.
        if (c.result == -1) {
            ASSERT_EQ(g_device_writes.size(), 1u) << std::hex << c.address;
            EXPECT_EQ(g_device_writes[0], (DeviceWrite{c.address & 0x1FFFFFFFu, c.value, c.size}));
        } else {
            EXPECT_TRUE(g_device_writes.empty()) << std::hex << c.address;
        }
        // The classifier is asked directly only about addresses written in physical form inside
        // the device window. This leaves out the GP0 case through the uncached segment.
        if (c.address >= 0x1F801000u && c.address <= 0x1F803FFFu)
            EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.size), c.result) << std::hex << c.address;
    }
}

// With the cache isolated, stores count as handled but change neither RAM nor a device. Even the
// SPU address, otherwise class 0, returns -1. Cache control is the exception and is still refused
// with 5.
TEST_F(RenderPassStore, SwallowedStoresWriteNothing) {
    ctx.isolated_cache = 1;
    EXPECT_EQ(store(0x80000100u, 0xFFFFFFFFu, 4), -1);
    EXPECT_EQ(store(0x1F801810u, 0, 4), -1);
    EXPECT_EQ(store(0x1F801C00u, 0, 2), -1);
    EXPECT_EQ(store(0xFFFE0130u, 0, 4), 5);
    EXPECT_EQ(ram[0x100], 0);
    EXPECT_TRUE(g_device_writes.empty());
}

constexpr int kVramW = 1024, kVramH = 512;

struct Rect {
    int x, y, w, h;
    bool operator==(const Rect &) const = default;
};

// The rectangle goes in and out: the policy clips or widens r in place, and the caller must save
// that result, not the one it asked for. It returns 0 when nothing needs saving, 1 when r must be
// journaled before the write and 2 when the write is refused.
int policy(const RenderPassVramJournal &j, Rect pass, int journaling, Rect &r) {
    return render_pass_vram_policy(&j, pass.x, pass.y, pass.w, pass.h, kVramW, kVramH, journaling, &r.x, &r.y,
                                   &r.w, &r.h);
}

TEST(RenderPassVram, PolicyClipsJournalsAndRefuses) {
    RenderPassVramJournal j{};
    std::vector<std::uint16_t> vram(kVramW * kVramH, 0x1234);
    const Rect pass{0, 0, 320, 240};
    struct Case {
        Rect in;
        int journaling, result;
        Rect out;
    };
    // Clipping comes before the test against the target: {-10, -4, 30, 8} shrinks to {0, 0, 20,
    // 4}, which lies inside it and needs no saving. A write leaving the target needs the journal,
    // so with journaling off it is refused.
    const Case cases[] = {
        {{10, 10, 100, 100}, 0, 0, {10, 10, 100, 100}},  // inside the target even with journaling off
        {{300, 0, 40, 16}, 0, 2, {300, 0, 40, 16}},      // crosses the target's edge
        {{300, 0, 40, 16}, 1, 1, {300, 0, 40, 16}},
        {{-10, -4, 30, 8}, 1, 0, {0, 0, 20, 4}},           // clipped into the target
        {{1000, 500, 64, 64}, 1, 1, {1000, 500, 24, 12}},  // clipped at the far edges
        {{1024, 0, 16, 16}, 1, 0, {1024, 0, 0, 0}},        // wholly outside VRAM
        {{500, 0, 0, 16}, 1, 0, {500, 0, 0, 16}},
    };
    for (const Case &c : cases) {
        Rect r = c.in;
        EXPECT_EQ(policy(j, pass, c.journaling, r), c.result) << c.in.x << "," << c.in.y;
        EXPECT_EQ(r, c.out) << c.in.x << "," << c.in.y;
    }
    Rect left{-40, 300, 20, 16};  // clipped away entirely
    EXPECT_EQ(policy(j, pass, 1, left), 0);
    // A write inside a rectangle already saved needs nothing more.
    Rect r{600, 100, 64, 64};
    ASSERT_EQ(policy(j, pass, 1, r), 1);
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), kVramW, r.x, r.y, r.w, r.h), 0);
    // The saved area spans x 600 to 663. A write 8 wide at 610 stays inside it, while one 80 wide
    // runs to 689 and has to be saved itself.
    r = {610, 110, 8, 8};
    EXPECT_EQ(policy(j, pass, 1, r), 0);
    r = {610, 110, 80, 8};
    EXPECT_EQ(policy(j, pass, 1, r), 1);
    render_pass_journal_free(&j);
}

TEST(RenderPassVram, SixtyFourthEntryBacksUpAllOfVram) {
    RenderPassVramJournal j{};
    std::vector<std::uint16_t> vram(kVramW * kVramH, 7);
    const Rect pass{0, 0, 320, 240};
    // Fills all but the last journal slot with separate small rectangles, which the policy must
    // hand back unchanged.
    for (int i = 0; i < 63; ++i) {
        Rect r{400 + 8 * i, 300, 8, 8};
        ASSERT_EQ(policy(j, pass, 1, r), 1) << i;
        ASSERT_EQ((Rect{400 + 8 * i, 300, 8, 8}), r);
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), kVramW, r.x, r.y, r.w, r.h), i);
    }
    // Only one slot is left, so the policy widens this small request to the whole of VRAM. That
    // one save covers whatever is written afterwards, and the journal can't run out during the
    // pass.
    Rect r{0, 400, 16, 16};
    ASSERT_EQ(policy(j, pass, 1, r), 1);
    EXPECT_EQ(r, (Rect{0, 0, kVramW, kVramH}));
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), kVramW, r.x, r.y, r.w, r.h), 63);
    r = {900, 10, 16, 16};
    EXPECT_EQ(policy(j, pass, 1, r), 0);  // every later write falls inside the backup
    // The journal is full, so adding directly fails and leaves the count alone. The pass can go on
    // because the policy asks for no further saves.
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), kVramW, 900, 10, 16, 16), -1);
    EXPECT_EQ(j.count, 64);

    // 64 small entries with no backup among them: an outside write is refused.
    render_pass_journal_rollback(&j, vram.data(), kVramW);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(render_pass_journal_add(&j, vram.data(), kVramW, 8 * i, 300, 8, 8), i);
    r = {0, 400, 16, 16};
    EXPECT_EQ(policy(j, pass, 1, r), 2);
    // Freeing also clears the count, pointers and capacities, so no stale buffer is left behind in
    // the journal.
    render_pass_journal_free(&j);
    EXPECT_EQ(j.count, 0);
    EXPECT_EQ(j.pixels[63], nullptr);
    EXPECT_EQ(j.capacity[63], 0u);
}

TEST(RenderPassVram, RollbackRestoresThePixelsFromBeforeThePass) {
    constexpr int W = 16, H = 8;
    std::vector<std::uint16_t> vram(W * H);
    // Gives every pixel its own value, so a pixel restored from the wrong place can't pass
    // unnoticed.
    for (int i = 0; i < W * H; ++i) vram[i] = std::uint16_t(i);
    const std::vector<std::uint16_t> before = vram;
    auto fill = [&](Rect r, std::uint16_t v) {
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) vram[y * W + x] = v;
    };
    RenderPassVramJournal j{};
    const Rect older{2, 1, 6, 4}, newer{5, 3, 8, 4};  // overlap at x 5..7, y 3..4
    // Each save has to come before its fill, because the journal copies what VRAM holds at that
    // moment.
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), W, older.x, older.y, older.w, older.h), 0);
    fill(older, 0xAAAA);
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), W, newer.x, newer.y, newer.w, newer.h), 1);
    fill(newer, 0xBBBB);
    // Entries must be undone newest first. The second save holds 0xAAAA where the two overlap, and
    // restoring the first save last brings back the original, such as 53 at (5, 3). In the
    // opposite order the overlap would keep 0xAAAA.
    render_pass_journal_rollback(&j, vram.data(), W);
    EXPECT_EQ(vram, before);
    EXPECT_EQ(j.count, 0);

    // Buffers are kept and reused by the next pass.
    std::uint16_t *kept = j.pixels[0];
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(render_pass_journal_add(&j, vram.data(), W, 0, 0, 3, 2), 0);
    EXPECT_EQ(j.pixels[0], kept);
    // Capacity counts pixels: the first save was 6 x 4 = 24. The new one needs 6, so the buffer is
    // reused and its capacity doesn't shrink.
    EXPECT_EQ(j.capacity[0], 24u);
    // An empty or negative size is refused without taking up a slot.
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), W, 0, 0, 0, 2), -1);
    EXPECT_EQ(render_pass_journal_add(&j, vram.data(), W, 0, 0, 2, -1), -1);
    EXPECT_EQ(j.count, 1);
    render_pass_journal_free(&j);
}

TEST(RenderPassPlan, StereoPairFreshness) {
    const std::uint32_t per = 564480;
    // A pair counts as fresh up to and including 24 periods, here 13547520 ticks, and not one tick
    // longer. A first time later than the second is not fresh either.
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24ull * per, per), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000 + 24ull * per + 1, per), 0);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1000, 1000, per), 1);
    EXPECT_EQ(render_pass_stereo_pair_fresh(1001, 1000, per), 0);
}

}  // namespace
