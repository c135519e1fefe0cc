// The pair driver over a stand-in OpenGL side: argument and status
// refusals, the two eye transactions and their publication, failure
// reasons with the retained pair, the busy guard, the budget sources and
// shedding (never for local pairs), and the capture of a pair into memory.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/guest_runner.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/render_transaction.h"
#include "gpu/present/stereo_pair.h"
#include "gpu/present/stereo_shed_policy.h"
#include "psx_memory.h"

namespace {

// Global record behind the captureless lambdas of the fake GL table. An eye transaction that ends
// with success sets its bit in mask, and publishing or reading back is refused until both bits are
// there. The test fixture replaces it with a fresh value before each test, so counts start from
// zero.
struct FakeStereo {
    int mask = 0;
    int begun[4] = {};  // by type 0..3
    int stage_resets = 0;
    int publishes = 0;
    uint64_t published_id = 0, published_cycle = 0;
    int fail_end_eye = -1;
    int readback_w = 0, readback_h = 0;
};
FakeStereo g_gl;

// The entries are matched to the members of RenderPassGlOps by position, so they must stay in that
// struct's order; two lambdas of the same signature swapped by mistake would still compile. A
// lambda without captures converts to a plain function pointer, which is why they all work on
// g_gl.
const RenderPassGlOps kFakeStereoGl = {
    [] { return 0; },
    [] { return 0; },
    [](int, int, int, int, int, uint32_t, int) { return ++g_gl.begun[0], 1; },
    [](uint32_t, int) {},
    [](int, int, int, int) { return ++g_gl.begun[2], 1; },
    [](int) { return 1; },
    [] { return 0; },
    [] { return 1; },
    [](GlPassBeginDiag *d) { *d = GlPassBeginDiag{}; },
    [](uint64_t) {},
    [](uint32_t, uint32_t, uint32_t *, uint32_t, uint32_t *c) { return *c = 0, 0u; },
    [](int) { return 1; },
    [] { return 0; },
    [] { return 0; },
    [](int, int, int, int, int) { return ++g_gl.begun[1], 1; },
    [](int, int, int, int, int) { return ++g_gl.begun[3], 1; },
    [](int eye, int ok) {
        // Only a successful end can be made to fail here. An end with ok 0 is still accepted, and
        // in both cases the eye's bit stays clear.
        if (ok && eye == g_gl.fail_end_eye) return 0;
        // Eye 0 sets bit value 1 and eye 1 sets 2, so a complete pair reads 3.
        if (ok) g_gl.mask |= 1 << eye;
        return 1;
    },
    [] { ++g_gl.stage_resets, g_gl.mask = 0; },
    [](uint64_t id, uint64_t cycle, const int32_t *) {
        // Publishing leaves the mask alone; just the stage reset above clears it.
        if (g_gl.mask != 3) return 0;
        ++g_gl.publishes, g_gl.published_id = id, g_gl.published_cycle = cycle;
        return 1;
    },
    [](int w, int h, uint8_t *dst) {
        if (g_gl.mask != 3) return 0;
        g_gl.readback_w = w, g_gl.readback_h = h;
        // Eight bytes for each pixel of one eye: two eyes at four bytes a pixel. For 16 x 4 that
        // is 512 bytes. The width is widened to size_t first so that the product is not computed
        // in int.
        std::memset(dst, 0x5A, size_t(w) * h * 8);
        return 1;
    },
    [] {},
    nullptr,
};

// The eye whose draw reports failure; -1 matches neither eye.
int g_fail_eye = -1;
std::vector<int> g_eyes_drawn;

// The eye is recorded before the result is decided, so a failing eye appears in g_eyes_drawn too.
int draw_eye(CPUState *, void *, int eye) {
    g_eyes_drawn.push_back(eye);
    return eye != g_fail_eye;
}

class StereoPair : public testing::Test {
protected:
    // Environment changes come before the forget calls, so that the next read sees the new values.
    // The fake's state and the draw callback's globals outlive a test and are cleared here, before
    // the GL table is installed.
    void SetUp() override {
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        unsetenv("PSX_STEREO_SHED_BUDGET_MS");
        render_stereo_forget_env_budget();
        render_transaction_settings_forget();
        m.boot();
        g_gl = FakeStereo{};
        g_fail_eye = -1;
        g_eyes_drawn.clear();
        psx_mod_stereo_reset_budget();
        // A generous budget: on a loaded machine a pair must not be shed by
        // its measured time unless a test asks for a small budget itself.
        psx_mod_stereo_set_budget_ms(900.0);
        render_transaction_set_gl_ops(&kFakeStereoGl);
        render_pass_attach_machine_hooks(nullptr);
        render_pass_reset_session();
    }
    // Takes the fake GL table out again and undoes the variables set here, forgetting the settings
    // derived from them so that later tests do not inherit them.
    void TearDown() override {
        render_transaction_set_gl_ops(nullptr);
        unsetenv("PSX_RENDER_PASS_VERIFY");
        unsetenv("PSX_STEREO_SHED_BUDGET_MS");
        render_stereo_forget_env_budget();
        psx_mod_stereo_reset_budget();
        render_transaction_settings_forget();
    }
    // Returns a copy taken at the time of the call; a test must fetch it again after each request
    // to see new counts.
    RenderStereoStats stats() {
        RenderStereoStats s{};
        render_stereo_get_stats(&s);
        return s;
    }
    // Only the period and the width vary between tests. The width serves to give a request a
    // different geometry.
    static RenderPairRequest request(uint32_t period = 1, uint16_t w = 64) {
        return RenderPairRequest{16, period, 0, 0, w, 32};
    }
    core_test::GuestMachine m;
};

TEST_F(StereoPair, PeriodMustBeOneToEightAndAPairPublishesBothEyes) {
    // The nearest values outside the range on either side. Both calls are refused but still count
    // as attempts.
    for (uint32_t period : {0u, 9u}) {
        const RenderPairRequest r = request(period);
        EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 0);
        EXPECT_STREQ(stats().last_failure, "arguments");
    }
    EXPECT_EQ(stats().refused, 2u);
    const RenderPairRequest r = request(8);
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 1);
    EXPECT_EQ(g_eyes_drawn, (std::vector<int>{0, 1}));
    EXPECT_EQ(g_gl.begun[1], 2) << "two stereo eye transactions";
    const RenderStereoStats s = stats();
    // Two refusals and one pair. The pair id follows the attempt number, not the number of pairs,
    // so the first published pair has id 3.
    EXPECT_EQ(s.attempts, 3u);
    EXPECT_EQ(s.pairs, 1u);
    EXPECT_EQ(s.last_pair_id, 3u);
    EXPECT_EQ(g_gl.published_id, 3u);
    EXPECT_EQ(s.eye_cycles[0], s.eye_cycles[1]) << "both eyes start from the same machine state";
    EXPECT_EQ(s.eye_hashes[0], s.eye_hashes[1]);
    // Without this check, two hashes left at zero would pass the comparison above.
    EXPECT_NE(s.eye_hashes[0], 0u);
    // The second eye starts from the checkpoint the first eye restored.
    EXPECT_EQ(s.checkpoint_saves, 1u);
    EXPECT_EQ(s.checkpoint_reuses, 1u);
    EXPECT_EQ(s.checkpoint_ram_bytes, uint64_t(memory_get_ram_bytes()));
    EXPECT_EQ(s.last_failure, nullptr);
    EXPECT_EQ(s.last_eye, 1);

    // Local pairs use the local-pair eyes; outside netplay they are allowed.
    ASSERT_EQ(psx_mod_render_local_pair(&m.cpu, &r, draw_eye, nullptr), 1);
    // Local pairs are counted under their own transaction type, apart from the two begun for the
    // stereo pair.
    EXPECT_EQ(g_gl.begun[3], 2);
}

TEST_F(StereoPair, FailedEyesNameTheirReasonAndKeepThePublishedPair) {
    const RenderPairRequest r = request();
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 1);
    // Eye 0 still succeeds and sets its bit, so the request fails with half a pair staged.
    g_fail_eye = 1;
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 0);
    RenderStereoStats s = stats();
    EXPECT_STREQ(s.last_failed_reason, "eye_refused_or_discarded");
    EXPECT_EQ(s.last_failed_eye, 1);
    // Attempt 1 published pair 1; the failed attempt 2 must not replace it.
    EXPECT_EQ(s.retained_pair_id, 1u);
    EXPECT_EQ(s.failed, 1u);
    EXPECT_EQ(s.stale_frames, 1u);
    EXPECT_EQ(g_gl.publishes, 1);
    EXPECT_EQ(g_gl.mask, 0) << "the partial pair is dropped";

    // The OpenGL side failing to capture an eye.
    g_fail_eye = -1;
    // Now both draws would succeed and the refusal comes from ending eye 0, which must give a
    // different reason from a failed draw.
    g_gl.fail_end_eye = 0;
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 0);
    s = stats();
    EXPECT_STREQ(s.last_failed_reason, "eye_capture");
    EXPECT_EQ(s.last_failed_eye, 0);
}

TEST_F(StereoPair, APairRequestedFromInsideAPairIsIgnored) {
    // Static, because the draw callback is a plain function pointer and its lambda can capture
    // nothing.
    static int inner_result, inner_status;
    static RenderPairRequest req;
    req = request();
    auto draw = [](CPUState *cpu, void *, int eye) {
        // Asking from the first eye alone gives exactly one nested request, with the status read
        // before it is made.
        if (eye == 0) {
            inner_status = psx_mod_render_stereo_status();
            inner_result = psx_mod_render_stereo(cpu, &req, draw_eye, nullptr);
        }
        return 1;
    };
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &req, draw, nullptr), 1);
    EXPECT_EQ(inner_result, 0);
    // Status 6 is what a caller sees while a pair is running; after the outer pair it is back to
    // 0.
    EXPECT_EQ(inner_status, 6);
    // The nested request is not counted as an attempt.
    EXPECT_EQ(stats().attempts, 1u);
    EXPECT_EQ(psx_mod_render_stereo_status(), 0);
}

TEST_F(StereoPair, BudgetSourcesAndSheddingThatSparesLocalPairs) {
    const RenderPairRequest r = request();
    // A result of 0 means no budget was set. The 900 ms from SetUp does not stay in force either:
    // the next pair runs with source 0, the default, of about 16.667 x 0.8 = 13.333 ms.
    EXPECT_EQ(psx_mod_stereo_set_budget_ms(1000.0), 0.0);
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 1);
    RenderStereoStats s = stats();
    EXPECT_EQ(s.budget_source, 0u);
    // Four fifths of one NTSC frame: 564480 cycles at 33868.8 per ms.
    EXPECT_NEAR(s.budget_ms, 564480.0 / 33868.8 * 0.8, 1e-9);

    // Large enough that no pair on a loaded machine is shed by it.
    setenv("PSX_STEREO_SHED_BUDGET_MS", "900", 1);
    render_stereo_forget_env_budget();
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 1);
    // The sources seen in this test are 0 for the default, 1 for a budget set by call and 2 for
    // the environment.
    EXPECT_EQ(stats().budget_source, 2u);
    EXPECT_EQ(stats().budget_ms, 900.0);
    unsetenv("PSX_STEREO_SHED_BUDGET_MS");
    render_stereo_forget_env_budget();

    // A budget far below any real pair: after one pair the next is shed,
    // while local pairs still render.
    EXPECT_EQ(psx_mod_stereo_set_budget_ms(0.000001), 0.000001);
    const RenderPairRequest wider = request(1, 128);  // new geometry: the policy starts over
    // The 64-wide pairs timed so far would already exceed the tiny budget. The new width discards
    // their average, so this pair renders, and its own time is what sheds the next one.
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &wider, draw_eye, nullptr), 1);
    EXPECT_EQ(stats().budget_source, 1u);
    EXPECT_EQ(stats().budget_resets, 1u);
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &wider, draw_eye, nullptr), 0);
    s = stats();
    EXPECT_EQ(s.shed, 1u);
    EXPECT_EQ(s.shed_streak, 1u);
    EXPECT_EQ(s.shedding, 1);
    // The policy is still shedding at this point, yet the local pair renders and the shed count
    // below stays at 1.
    EXPECT_EQ(psx_mod_render_local_pair(&m.cpu, &wider, draw_eye, nullptr), 1);
    EXPECT_EQ(stats().shed, 1u);
}

TEST_F(StereoPair, CaptureReadsBothEyesWithoutPublishing) {
    // Static for the captureless callback, and therefore cleared by hand before use.
    static std::vector<void *> users;
    static std::vector<uint32_t> phases;
    users.clear(), phases.clear();
    auto draw = [](CPUState *, void *user, uint32_t phase) {
        users.push_back(user), phases.push_back(phase);
        return 1;
    };
    int left = 0, right = 0;
    const RenderPassRequest req{16, 500, 8, 8, 16, 4};
    std::vector<uint8_t> dst(16 * 4 * 8);
    // The buffer needs 16 x 4 x 8 = 512 bytes; one byte less is refused before either eye is
    // drawn.
    EXPECT_EQ(psx_mod_render_capture_rgba_pair(&m.cpu, &req, draw, &left, &right, dst.data(), dst.size() - 1),
              0);
    EXPECT_TRUE(users.empty());
    ASSERT_NE(psx_mod_render_capture_rgba_pair(&m.cpu, &req, draw, &left, &right, dst.data(), dst.size()), 0);
    // This callback gets no eye number. The user pointer tells the eyes apart, left first.
    EXPECT_EQ(users, (std::vector<void *>{&left, &right}));
    EXPECT_EQ(phases, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(g_gl.readback_w, 16);
    EXPECT_EQ(g_gl.readback_h, 4);
    // The fake fills exactly the size it computes, so the last byte shows that the whole buffer
    // was written.
    EXPECT_EQ(dst.back(), 0x5A);
    EXPECT_EQ(g_gl.publishes, 0);
    // Captures do not go through the pair counters.
    EXPECT_EQ(stats().attempts, 0u);
    EXPECT_EQ(g_gl.mask, 0) << "the staged pair is cleared afterwards";
}

}  // namespace

namespace {

TEST_F(StereoPair, EyesDrawWithExactProjectionOnlyWhileTheyRun) {
    static int inside[2];
    // -1 keeps an eye that never ran distinct from one that ran with the projection off.
    inside[0] = inside[1] = -1;
    auto draw = [](CPUState *, void *, int eye) {
        inside[eye] = gpu_render_projective_enabled();
        return 1;
    };
    psx_mod_set_render_projective(1);
    const RenderPairRequest r = request();
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw, nullptr), 1);
    psx_mod_set_render_projective(0);
    EXPECT_EQ(inside[0], 1);
    EXPECT_EQ(inside[1], 1);
    EXPECT_EQ(gpu_render_projective_enabled(), 0);
}

}  // namespace

namespace {

TEST_F(StereoPair, BaselineReuseCanBeSwitchedOffFromTheEnvironment) {
    setenv("PSX_STEREO_BASELINE", "0", 1);
    // The variable is picked up by the session reset, so each change to it needs a reset
    // afterwards.
    render_pass_reset_session();
    EXPECT_EQ(render_pass_stereo_baseline_enabled(), 0);
    const RenderPairRequest r = request();
    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 1);
    // Each eye now saves its own checkpoint, against one save and one reuse with the baseline on.
    EXPECT_EQ(stats().checkpoint_saves, 2u);
    EXPECT_EQ(stats().checkpoint_reuses, 0u);
    // The fixture does not touch this variable, so the test removes it and resets the session
    // itself; otherwise reuse would stay off for later tests.
    unsetenv("PSX_STEREO_BASELINE");
    render_pass_reset_session();
    EXPECT_EQ(render_pass_stereo_baseline_enabled(), 1);
}

}  // namespace

namespace {

// A frame trace stand-in: the records the pair driver opens and commits,
// with the attempt, outcome, flags and the stages it adds to.
struct TraceRecord {
    uint64_t attempt = 0;
    uint32_t shed = 0, shed_ms = 0;
    // -1 means no result was reported, as for a shed pair.
    int ok = -1;
    uint64_t pair_id = 0;
    // -2 means untouched. The driver itself reports -1 for a pair without a failed eye, so the two
    // must differ.
    int eye = -2;
    const char *reason = nullptr;
    uint32_t flags = 0;
    int stage_adds[21] = {};
};
// Holds one open record at a time; a commit copies it into the list and closes it.
struct FakeTrace {
    bool open = false;
    TraceRecord cur;
    std::vector<TraceRecord> committed;
    int loose_adds[21] = {};  // adds while no record is open
};
FakeTrace g_trace;

// Built once from the default hooks with the frame trace entries replaced, so the other hooks keep
// their default behaviour.
const PresentDiagHooks &fake_trace_hooks() {
    static PresentDiagHooks h = [] {
        PresentDiagHooks t = kPresentDiagHookDefaults;
        t.frame_trace_enabled = [] { return 1; };
        t.frame_trace_open = [] {
            // A second open is refused and leaves the record in progress as it was.
            if (g_trace.open) return 0;
            g_trace.open = true, g_trace.cur = TraceRecord{};
            return 1;
        };
        t.frame_trace_add = [](uint32_t stage, uint64_t) {
            if (stage > 20) return;
            // Counts the calls for a stage and ignores the measured time, which would vary from
            // run to run.
            ++(g_trace.open ? g_trace.cur.stage_adds : g_trace.loose_adds)[stage];
        };
        t.frame_trace_attempt = [](uint64_t a, uint32_t shed, uint32_t ms) {
            g_trace.cur.attempt = a, g_trace.cur.shed = shed, g_trace.cur.shed_ms = ms;
        };
        // Only the pointer to the reason is kept, so its text must outlive the record.
        t.frame_trace_result = [](int ok, uint64_t id, int eye, const char *reason) {
            g_trace.cur.ok = ok, g_trace.cur.pair_id = id, g_trace.cur.eye = eye, g_trace.cur.reason = reason;
        };
        t.frame_trace_flag = [](uint32_t bits) { g_trace.cur.flags |= bits; };
        t.frame_trace_commit = [] {
            if (g_trace.open) g_trace.committed.push_back(g_trace.cur);
            g_trace.open = false;
        };
        return t;
    }();
    return h;
}

TEST_F(StereoPair, EachRequestLeavesOneTraceRecordWithItsOutcome) {
    // The hook table is global and the fixture does not restore it, so it is saved here and put
    // back at the end.
    const PresentDiagHooks keep = g_present_diag_hooks;
    g_present_diag_hooks = fake_trace_hooks();
    g_trace = FakeTrace{};
    const RenderPairRequest r = request();

    const RenderPairRequest bad = request(0);
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &bad, draw_eye, nullptr), 0);
    EXPECT_TRUE(g_trace.committed.empty()) << "a refused request is not traced";

    ASSERT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 1);
    g_fail_eye = 1;
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 0);
    // Lets the draws succeed again, so that the budget alone explains the next refusal.
    g_fail_eye = -1;
    // A budget the pairs timed so far all exceed: the next request is shed.
    psx_mod_stereo_set_budget_ms(0.000001);
    EXPECT_EQ(psx_mod_render_stereo(&m.cpu, &r, draw_eye, nullptr), 0);
    ASSERT_EQ(stats().shed, 1u);

    ASSERT_EQ(g_trace.committed.size(), 3u);
    EXPECT_FALSE(g_trace.open);
    const TraceRecord &published = g_trace.committed[0];
    // The refused request used up attempt 1 without leaving a record, so the first record belongs
    // to attempt 2.
    EXPECT_EQ(published.attempt, 2u);
    EXPECT_EQ(published.ok, 1);
    EXPECT_EQ(published.pair_id, 2u);
    EXPECT_EQ(published.eye, -1);
    EXPECT_EQ(published.reason, nullptr);
    EXPECT_EQ(published.stage_adds[0], 0) << "no earlier request to measure from";
    EXPECT_EQ(published.stage_adds[1], 1) << "the pair time";

    const TraceRecord &failed = g_trace.committed[1];
    EXPECT_EQ(failed.attempt, 3u);
    EXPECT_EQ(failed.ok, 0);
    EXPECT_EQ(failed.pair_id, 0u);
    EXPECT_EQ(failed.eye, 1);
    EXPECT_STREQ(failed.reason, "eye_refused_or_discarded");
    EXPECT_EQ(failed.stage_adds[0], 1) << "the interval since the previous request";
    EXPECT_EQ(failed.stage_adds[1], 1);

    const TraceRecord &shed = g_trace.committed[2];
    // A shed request takes an attempt number as well, although no eye is drawn for it.
    EXPECT_EQ(shed.attempt, 4u);
    EXPECT_EQ(shed.shed, 1u);
    EXPECT_EQ(shed.flags & 6u, 6u) << "stale and shed";
    EXPECT_EQ(shed.ok, -1) << "a shed pair has no outcome";
    EXPECT_EQ(shed.stage_adds[1], 0);

    // A capture of a pair into memory opens no record of its own; it adds
    // its eye, read-back and total times to whatever record is open.
    int left = 0, right = 0;
    auto draw = [](CPUState *, void *, uint32_t) { return 1; };
    const RenderPassRequest req{16, 0, 8, 8, 16, 4};
    std::vector<uint8_t> dst(16 * 4 * 8);
    ASSERT_NE(psx_mod_render_capture_rgba_pair(&m.cpu, &req, draw, &left, &right, dst.data(), dst.size()), 0);
    EXPECT_EQ(g_trace.committed.size(), 3u);
    // The last record was committed before the capture, so the three times land in the loose
    // counters.
    EXPECT_EQ(g_trace.loose_adds[18], 1);
    EXPECT_EQ(g_trace.loose_adds[19], 1);
    EXPECT_EQ(g_trace.loose_adds[20], 1);
    g_present_diag_hooks = keep;
}

}  // namespace
