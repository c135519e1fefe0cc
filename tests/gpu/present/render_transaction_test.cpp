// Render transactions driven by small guest routines placed in RAM and run
// through psx_mod_run_guest_span, with a stand-in OpenGL side: argument and
// status refusals, the checkpoint and restore around a pass that writes RAM
// and the SPU (checked by hashes with verification on), the device-read
// guard and the watchdog that leave guest code at once and put the machine
// back (releasing what the draw callback holds), the abort detail, the
// fault limit that switches passes off, and the mod entries built on them.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/psx_sha256.h"
#include "core/core_mod_hooks.h"
#include "core/core_render_pass_hooks.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/guest_runner.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_diag_hooks.h"
#include "gpu/present/render_pass_rate.h"
#include "gpu/present/render_transaction.h"
#include "mods/mod_hooks.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "render_transaction_guest.h"

namespace {

using core_test::put_ram_word;

using render_transaction_test::kCode;
// The encodings have their registers fixed: t0 to t3 are gpr 8 to 11. A routine must therefore
// load t0 before the RAM store and t2 before a device access. After lui 0x8010 and ori 0x400, t0
// is 0x80100400, so the store lands 0x400 bytes past kCode and does not overwrite the routine
// itself.
constexpr uint32_t kNop = 0;
constexpr uint32_t kLuiT0_8010 = 0x3C088010u;  // lui t0, 0x8010
constexpr uint32_t kOriT0_400 = 0x35080400u;   // ori t0, t0, 0x400
constexpr uint32_t kOriT1_5A = 0x3409005Au;    // ori t1, zero, 0x5A
constexpr uint32_t kSwT1T0 = 0xAD090000u;      // sw t1, 0(t0)
constexpr uint32_t kLuiT2_1F80 = 0x3C0A1F80u;  // lui t2, 0x1F80
constexpr uint32_t kShT1Spu = 0xA5491C00u;     // sh t1, 0x1C00(t2): SPU voice 0
// With t2 at 0x1F800000 this reads 0x1F801800, the address the device-read tests expect to see
// reported.
constexpr uint32_t kLbuT3Cd = 0x914B1800u;     // lbu t3, 0x1800(t2): CD-ROM index/status
// The offset counts words from the delay slot, so -1 lands on the branch itself. The word after it
// still executes on each turn, which is why the routine puts a nop there.
constexpr uint32_t kBeqSelf = 0x1000FFFFu;     // beq zero, zero, -1

// The OpenGL side as a transaction sees it.
struct FakeGl {
    // Doubles as the status code: 0 lets a pass start, and a value such as 2 comes back as the
    // status of the refusal.
    int unavailable = 0;
    int begun = 0, ended = 0, leaks = 0;
    uint32_t end_phase = 0;
    // Stays at -1 until an end operation runs, so "never ended" can be told from "ended as failed"
    // (0).
    int end_ok = -1;
    uint32_t plan_n = 0, plan_candidates = 0;
    int serviced = 0;
};
// Global because the operations are lambdas without captures, converted to plain function
// pointers. SetUp resets it, so counts start at zero in each test of the fixture.
FakeGl g_fake;

// The initializers are positional and must keep the member order of RenderPassGlOps. Tests that
// need the stereo operations copy this table and set those members by name.
const RenderPassGlOps kFakeGl = {
    [] { return g_fake.unavailable; },
    [] { return g_fake.unavailable; },
    [](int, int, int, int, int, uint32_t, int) { return ++g_fake.begun, 1; },
    [](uint32_t phase, int ok) { ++g_fake.ended, g_fake.end_phase = phase, g_fake.end_ok = ok; },
    [](int, int, int, int) { return ++g_fake.begun, 1; },
    [](int ok) { return ++g_fake.ended, g_fake.end_ok = ok, 1; },
    [] { return g_fake.leaks; },
    [] { return 1; },
    [](GlPassBeginDiag *d) { *d = GlPassBeginDiag{}; },
    [](uint64_t) {},
    [](uint32_t, uint32_t, uint32_t *out, uint32_t max, uint32_t *candidates) {
        // The caller's max caps the plan: plan_n 3 with max 16 gives phases 10000, 20000 and
        // 30000. The candidate count is reported separately and may exceed the number of phases
        // returned.
        const uint32_t n = std::min(g_fake.plan_n, max);
        for (uint32_t i = 0; i < n; ++i) out[i] = 10000u * (i + 1);
        *candidates = g_fake.plan_candidates;
        return n;
    },
    [](int) { return 1; },
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    [] { ++g_fake.serviced; },
};

using render_transaction_test::ram_sha;

// A mod runtime's function-entry context as the core saves and restores it.
ModHookContext g_mod_ctx{};
// The record is cleared first so that bytes beyond the context have a defined value. The raw copy
// relies on ModHookContext fitting into the byte array.
void save_mod_ctx(PsxModEntryContext *out) {
    *out = PsxModEntryContext{};
    std::memcpy(out->bytes, &g_mod_ctx, sizeof g_mod_ctx);
}
void restore_mod_ctx(const PsxModEntryContext *in) { std::memcpy(&g_mod_ctx, in->bytes, sizeof g_mod_ctx); }

// Passed to run_span through the user pointer. The members down to result steer the callback, and
// span_ok carries the outcome of the guest span back to the test.
struct Span {
    uint32_t stop;
    // When set, the callback holds this mutex for as long as it runs, so a test can see whether an
    // aborted span still lets it go.
    std::mutex *held = nullptr;
    int raise_dma_depth = 0;
    // A mod entry the span enters and leaves unfinished.
    bool enter_mod = false;
    int result = 1;
    // -1 means the span call never returned; afterwards it is 1 for a span that reached its stop
    // and 0 for one that was cut short.
    int span_ok = -1;
};

// The draw callback shared by most tests. It sets up the state the test asks for, runs the routine
// at kCode and returns the chosen result. The changes to the DMA depth and the mod context are
// deliberately not undone here, so putting them back is left to the transaction's restore.
int run_span(CPUState *cpu, void *user, uint32_t) {
    Span &s = *static_cast<Span *>(user);
    std::unique_lock<std::mutex> lock;
    // Owned by a local lock object, so the mutex is released when the callback returns, including
    // after a span that was stopped.
    if (s.held) lock = std::unique_lock<std::mutex>(*s.held);
    g_dma_exec_depth += s.raise_dma_depth;
    if (s.enter_mod) {
        // Static, so the address stored in the context stays valid after the callback has
        // returned.
        static const int plugin = 0;
        g_mod_ctx.function_entry_depth += 1;
        g_mod_ctx.plugin = &plugin;
        g_mod_ctx.finish = 1;
    }
    // Stored before returning because it is independent of the callback's own result: the callback
    // can return 1 while the span gave 0, and the pass then still fails.
    s.span_ok = psx_mod_run_guest_span(cpu, kCode, s.stop);
    return s.result;
}

class RenderTransaction : public testing::Test {
protected:
    // The environment is set before the cached settings are forgotten, so the next read picks up
    // verification on and no watchdog override. The fake GL table is in place before the session
    // is reset.
    void SetUp() override {
        unsetenv("PSX_RENDER_PASS_WATCHDOG");
        setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
        render_transaction_settings_forget();
        m.boot();
        g_fake = FakeGl{};
        render_transaction_set_gl_ops(&kFakeGl);
        render_pass_attach_machine_hooks(nullptr);
        render_pass_reset_session();
        // gpr 29 is the stack pointer; it is placed 0x100 bytes below the end of the 2 MB RAM,
        // well away from the code at kCode.
        m.cpu.gpr[29] = 0x801FFF00u;
    }
    void TearDown() override {
        render_transaction_set_gl_ops(nullptr);
        unsetenv("PSX_RENDER_PASS_VERIFY");
        unsetenv("PSX_RENDER_PASS_WATCHDOG");
        // Comes after the variables are removed, so values cached during this test do not carry
        // over into the next one.
        render_transaction_settings_forget();
    }
    // Places the words one after another from kCode and marks them as executable. The mark takes a
    // RAM offset, not a KSEG0 address: kCode becomes 0x100000, and seven words cover 28 bytes.
    // Tests that hash RAM must call this first, since it changes RAM.
    void code(std::initializer_list<uint32_t> words) {
        uint32_t a = kCode;
        for (uint32_t w : words) put_ram_word(a, w), a += 4;
        dirty_ram_mark_executable_range(kCode & 0x1FFFFFu, uint32_t(words.size() * 4));
    }
    RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }
    // A record of size 16 for a 320x240 target at the origin; tests vary the phase and change
    // other fields on the copy they get.
    static RenderPassRequest request(uint32_t phase) { return RenderPassRequest{16, phase, 0, 0, 320, 240}; }
    core_test::GuestMachine m;
};

TEST_F(RenderTransaction, ArgumentsAndStatusAreCheckedBeforeAnythingStarts) {
    Span s{kCode + 4};
    code({kNop});
    // The first four cases each break one rule: phase 0, phase 65536, size 15 and width 0. The
    // fifth is the same request with nothing wrong, which shows that the refusals come from those
    // fields.
    struct Case {
        uint32_t size, phase;
        uint16_t w;
        int ok;
    } cases[] = {{16, 0, 320, 0}, {16, 65536, 320, 0}, {15, 100, 320, 0}, {16, 100, 0, 0}, {16, 100, 320, 1}};
    for (const Case &c : cases) {
        const RenderPassRequest r{c.size, c.phase, 0, 0, c.w, 240};
        EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, run_span, &s), c.ok) << c.size << " " << c.phase;
        if (!c.ok) EXPECT_STREQ(stats().last_failure.reason, "arguments");
    }
    // Four refusals and one accepted pass: the GL side was begun once and ended with phase 100, so
    // no refused request reached it.
    EXPECT_EQ(stats().argument_refused, 4u);
    EXPECT_EQ(g_fake.begun, 1);
    EXPECT_EQ(g_fake.end_phase, 100u);

    // A local view runs with phase 0 whatever it asks; outside netplay it
    // is refused by status 4.
    RenderPassRequest lv = request(77);
    // request() fills in 16; the changed size makes it possible to see below that the failure
    // record holds the caller's own value.
    lv.size = 24;
    EXPECT_EQ(psx_mod_render_local_view(&m.cpu, &lv, run_span, &s), 0);
    EXPECT_EQ(stats().last_failure.status, 4u);
    EXPECT_EQ(stats().last_failure.request_size, 24u) << "the caller's record size is reported";
    EXPECT_EQ(psx_mod_render_local_view_status(), 4);

    // The code comes from the fake GL table and is expected unchanged in the failure record, this
    // time with the reason "status" and not "arguments".
    g_fake.unavailable = 2;
    const RenderPassRequest r = request(100);
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, run_span, &s), 0);
    EXPECT_STREQ(stats().last_failure.reason, "status");
    EXPECT_EQ(stats().last_failure.status, 2u);
}

TEST_F(RenderTransaction, ANestedTransactionIsRefusedAsBusy) {
    // Static because the draw lambda must convert to a plain function pointer and so cannot
    // capture a local.
    static int nested_result;
    const RenderPassRequest r = request(100);
    auto draw = [](CPUState *cpu, void *, uint32_t) {
        const RenderPassRequest inner{16, 200, 0, 0, 8, 8};
        nested_result = psx_mod_render_pass(
            cpu, &inner, [](CPUState *, void *, uint32_t) { return 1; }, nullptr);
        return 1;
    };
    // Starting at -1 separates a refusal, which gives 0, from a draw callback that was never
    // called.
    nested_result = -1;
    // The refused inner call does not spoil the outer pass, which still succeeds. The inner
    // refusal remains readable as the last failure afterwards, with status 6.
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, draw, nullptr), 1);
    EXPECT_EQ(nested_result, 0);
    EXPECT_EQ(stats().last_failure.status, 6u);
    EXPECT_STREQ(stats().last_failure.reason, "status");
}

TEST_F(RenderTransaction, RamAndSpuWritesAreRolledBackAndVerified) {
    // Writes 0x5A to RAM at 0x80100400 and then to the SPU at 0x1F801C00, so one pass covers both
    // a write that must be rolled back and one that must be dropped.
    code({kLuiT0_8010, kOriT0_400, kOriT1_5A, kSwT1T0, kLuiT2_1F80, kShT1Spu, kNop});
    Span s{kCode + 7 * 4};
    // gpr 8 is t0, which the routine overwrites with 0x80100400. The marker value makes a missing
    // register restore visible in the comparison below.
    m.cpu.gpr[8] = 0x11111111u;
    // Taken after code() has placed the routine; a hash from before that would differ even with a
    // perfect rollback.
    const auto before = ram_sha();
    const CPUState cpu_before = m.cpu;
    const RenderPassRequest r = request(30000);
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, run_span, &s), 1);
    EXPECT_EQ(s.span_ok, 1);
    const RenderPassStats st = stats();
    EXPECT_EQ(st.passes, 1u);
    EXPECT_EQ(st.spans, 1u);
    EXPECT_EQ(st.verify_checks, 1u);
    EXPECT_EQ(st.verify_mismatch, 0u);
    EXPECT_EQ(st.dropped[0], 1u) << "the SPU store is dropped";
    EXPECT_EQ(ram_sha(), before);
    EXPECT_EQ(std::memcmp(m.cpu.gpr, cpu_before.gpr, sizeof m.cpu.gpr), 0);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(g_fake.end_ok, 1);
    EXPECT_EQ(g_fake.end_phase, 30000u);
    EXPECT_EQ(g_fake.serviced, 1) << "the presents due meanwhile are served after the pass";
}

// What the frame trace was told of the eyes.
struct EyeTrace {
    // What the frame_trace_enabled hook answers; the tests switch tracing on and off through it.
    int on = 0;
    std::vector<uint32_t> stages;
    std::vector<std::pair<uint32_t, uint32_t>> cycles;  // eye, guest cycles
    std::vector<uint32_t> draws;                        // eye
    int gpu = 0;
    uint32_t flags = 0;
} g_eye_trace;

// A stereo eye, when the frame trace records, reports its four times under
// the counters of its eye, its draws, its guest cycles and its GPU figures;
// with the trace off nothing is reported.
TEST_F(RenderTransaction, ATracedEyeReportsItsFiguresUnderItsEye) {
    // Changes go into a copy, so the shared table stays as it is for other tests. As the copy is
    // local, kFakeGl is installed again before the test ends.
    RenderPassGlOps gl = kFakeGl;
    gl.stereo_unavailable = [] { return 0; };
    gl.stereo_begin = [](int, int, int, int, int) { return 1; };
    gl.stereo_end = [](int, int) { return 1; };
    render_transaction_set_gl_ops(&gl);
    // The hook table is global to the process, so it is saved whole and written back at the end; h
    // refers to the live table, not to a copy.
    const PresentDiagHooks keep = g_present_diag_hooks;
    PresentDiagHooks &h = g_present_diag_hooks;
    h.frame_trace_enabled = [] { return g_eye_trace.on; };
    h.frame_trace_add = [](uint32_t stage, uint64_t) { g_eye_trace.stages.push_back(stage); };
    h.frame_trace_draw = [](uint32_t eye, uint32_t, uint32_t) { g_eye_trace.draws.push_back(eye); };
    h.frame_trace_eye_cycles = [](uint32_t eye, uint32_t n) { g_eye_trace.cycles.emplace_back(eye, n); };
    h.frame_trace_gpu = [](uint64_t, uint32_t) { ++g_eye_trace.gpu; };
    h.frame_trace_flag = [](uint32_t bits) { g_eye_trace.flags |= bits; };
    code({kOriT1_5A, kOriT1_5A, kOriT1_5A, kNop});
    // The mode is also the eye number, and each eye has its own block of four stage counters: 2 to
    // 5 for mode 0 and 6 to 9 for mode 1. The last case repeats mode 0 with tracing off and
    // expects an empty list.
    const struct {
        int on, mode;
        std::vector<uint32_t> stages;
    } cases[] = {
        {1, 0, {2, 3, 4, 5}},
        {1, 1, {6, 7, 8, 9}},
        {0, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The hooks append and add up, so the record is emptied for each case. This also clears
        // the on flag, which is why that is set afterwards.
        g_eye_trace = EyeTrace{};
        g_eye_trace.on = c.on;
        // Stops at the fourth word, so three ori instructions run and give a cycle count above
        // zero.
        Span s{kCode + 3 * 4};
        const RenderPassRequest r = request(1);
        // Calls the transaction directly because the mode, and with it the eye, is chosen by its
        // last argument.
        ASSERT_EQ(render_transaction(&m.cpu, &r, run_span, &s, c.mode), 1);
        EXPECT_EQ(g_eye_trace.stages, c.stages);
        if (!c.on) {
            EXPECT_TRUE(g_eye_trace.cycles.empty());
            EXPECT_EQ(g_eye_trace.gpu, 0);
            continue;
        }
        ASSERT_EQ(g_eye_trace.cycles.size(), 1u);
        EXPECT_EQ(g_eye_trace.cycles[0].first, uint32_t(c.mode));
        // The traced cycles must agree with the session statistics for the same pass, so the two
        // records cannot drift apart unnoticed.
        EXPECT_EQ(g_eye_trace.cycles[0].second, uint32_t(stats().guest_cycles_last));
        EXPECT_GT(g_eye_trace.cycles[0].second, 0u);
        EXPECT_EQ(g_eye_trace.draws, std::vector<uint32_t>{uint32_t(c.mode)});
        EXPECT_EQ(g_eye_trace.gpu, 1);
    }
    g_present_diag_hooks = keep;
    render_transaction_set_gl_ops(&kFakeGl);
}

// Inside a traced eye a mod times its own stages: an ended stage adds its
// time to that stage's counter, an end without a begin and a stage past
// the 29th add nothing, and outside a traced eye the calls do nothing.
TEST_F(RenderTransaction, AModsStagesAreTimedOnlyInsideATracedEye) {
    RenderPassGlOps gl = kFakeGl;
    gl.stereo_unavailable = [] { return 0; };
    gl.stereo_begin = [](int, int, int, int, int) { return 1; };
    gl.stereo_end = [](int, int) { return 1; };
    render_transaction_set_gl_ops(&gl);
    const PresentDiagHooks keep = g_present_diag_hooks;
    PresentDiagHooks &h = g_present_diag_hooks;
    h.frame_trace_enabled = [] { return g_eye_trace.on; };
    h.frame_trace_add = [](uint32_t stage, uint64_t) { g_eye_trace.stages.push_back(stage); };
    code({kOriT1_5A, kNop});
    // Stage 12 is a proper pair around the guest span. Stage 13 is ended without a begin, stage 29
    // is out of range and stage 14 is never ended, so none of those three may show up in the
    // trace.
    auto draw = [](CPUState *cpu, void *user, uint32_t phase) {
        psx_mod_frame_trace_stage_begin(12);
        const int ok = run_span(cpu, user, phase);
        psx_mod_frame_trace_stage_end(12);
        psx_mod_frame_trace_stage_end(13);
        psx_mod_frame_trace_stage_begin(29);
        psx_mod_frame_trace_stage_end(29);
        psx_mod_frame_trace_stage_begin(14);  // left open: closed with the span
        return ok;
    };
    g_eye_trace = EyeTrace{};
    g_eye_trace.on = 1;
    Span s{kCode + 4};
    const RenderPassRequest r = request(1);
    ASSERT_EQ(render_transaction(&m.cpu, &r, draw, &s, 0), 1);
    // 12 comes first because it is reported while the callback is still running; the eye's own
    // four figures follow it.
    EXPECT_EQ(g_eye_trace.stages, (std::vector<uint32_t>{12, 2, 3, 4, 5}));
    g_eye_trace.stages.clear();
    // Stage 14 was begun inside the eye, but ending it now must add nothing, as the traced eye is
    // over. The pair for stage 12, valid a moment ago, is ignored for the same reason.
    psx_mod_frame_trace_stage_end(14);
    psx_mod_frame_trace_stage_begin(12);
    psx_mod_frame_trace_stage_end(12);
    EXPECT_TRUE(g_eye_trace.stages.empty());
    g_present_diag_hooks = keep;
    render_transaction_set_gl_ops(&kFakeGl);
}

// A session start empties the frame trace and times it by the host's
// monotonic clock, while the pass settings read at the first start stay.
TEST_F(RenderTransaction, ASessionStartResetsTheFrameTraceAndKeepsThePassSettings) {
    // Both are static so that the hook, a lambda without captures, can record the clock it was
    // handed and count its calls.
    static uint64_t (*clock)() = nullptr;
    static int resets = 0;
    const PresentDiagHooks keep = g_present_diag_hooks;
    g_present_diag_hooks.frame_trace_session_reset = [](uint64_t (*c)()) { clock = c, ++resets; };
    // Both variables now contradict what SetUp had in force, and the cached settings are
    // deliberately not forgotten. If the session start read the environment again, the limit would
    // become 5000 and verification would go off.
    setenv("PSX_RENDER_PASS_WATCHDOG", "5000", 1);
    unsetenv("PSX_RENDER_PASS_VERIFY");
    testing::internal::CaptureStderr();
    render_pass_reset_session();
    const std::string err = testing::internal::GetCapturedStderr();
    g_present_diag_hooks = keep;
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(clock, &psx_host_mono_ms);
    EXPECT_EQ(render_pass_watchdog_limit(), 8000000u);
    EXPECT_EQ(render_pass_verification_enabled(), 1);
    EXPECT_EQ(err.find("watchdog lowered"), std::string::npos) << err;
}

TEST_F(RenderTransaction, ADeviceReadLeavesGuestCodeAndRestoresTheMachine) {
    // Stores to RAM, reads the CD-ROM register, then would store again. The first store gives the
    // rollback something to undo, and the read is where guest code must be left.
    code({kLuiT0_8010, kOriT0_400, kOriT1_5A, kSwT1T0, kLuiT2_1F80, kLbuT3Cd, kNop, kSwT1T0, kNop});
    Span s{kCode + 9 * 4};
    // The callback raises the DMA depth by one and never lowers it, like code whose exit was
    // skipped. The restore has to repair it, which the message reports as "DMA depth +1" and the
    // statistics as one nesting repair.
    s.raise_dma_depth = 1;
    const int32_t dma_depth = g_dma_exec_depth;
    const auto before = ram_sha();
    const RenderPassRequest r = request(30000);
    testing::internal::CaptureStderr();
    // The callback itself returns 1, yet the pass gives 0: a device read fails the pass whatever
    // the callback says.
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, run_span, &s), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.span_ok, 0);
    const RenderPassStats st = stats();
    EXPECT_EQ(st.device_reads, 1u);
    EXPECT_EQ(st.last_device_read, 0x1F801800u);
    EXPECT_EQ(st.last_device_read_width, 1u);
    EXPECT_EQ(st.aborted, 1u);
    EXPECT_EQ(st.passes, 0u);
    EXPECT_STREQ(st.last_failure.reason, "device_read");
    EXPECT_NE(err.find("tessary: render pass device read=0x1F801800 pc="), std::string::npos) << err;
    EXPECT_NE(
        err.find("tessary: render pass rolled back (read from an uncheckpointed device; restored skipped "
                 "exits: DMA depth +1"),
        std::string::npos)
        << err;
    EXPECT_EQ(st.nesting_repairs, 1u);
    EXPECT_EQ(g_dma_exec_depth, dma_depth);
    EXPECT_EQ(ram_sha(), before);
    EXPECT_EQ(g_fake.end_ok, 0);
    // Both start at 1, so the 0 checked below must have been written by the call and cannot be a
    // leftover initial value.
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(hi, 0u) << "the span the read left is closed by the restore";
}

// A device read inside a mod's function entry: the abort detail names the
// entry count, its owner and its completion context, and the restore puts
// the mod runtime's context back.
TEST_F(RenderTransaction, AnAbortNamesTheModEntryItLeftAndRestoresIt) {
    // The save and restore hooks are replaced as a pair: the checkpoint uses one and the rollback
    // the other. The original table goes back before the checks.
    const CoreModHooks keep = g_core_mod_hooks;
    g_core_mod_hooks.mod_runtime_function_entry_context_save = save_mod_ctx;
    g_core_mod_hooks.mod_runtime_function_entry_context_restore = restore_mod_ctx;
    // SetUp does not touch this global, so it is cleared here. The checks rely on it: depth going
    // from 0 to 1 is what gives "mod entries +1", and after the restore the fields must be zero or
    // null again.
    g_mod_ctx = ModHookContext{};
    code({kLuiT2_1F80, kLbuT3Cd, kNop, kNop});
    Span s{kCode + 4 * 4};
    s.enter_mod = true;
    const RenderPassRequest r = request(30000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, run_span, &s), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    g_core_mod_hooks = keep;
    EXPECT_NE(err.find(", mod entries +1, mod owner, mod completion context, "), std::string::npos) << err;
    EXPECT_EQ(g_mod_ctx.function_entry_depth, 0);
    EXPECT_EQ(g_mod_ctx.plugin, nullptr);
    EXPECT_EQ(g_mod_ctx.finish, 0);
}

// A translated function that calls into host code which reads a device:
// the read is refused in place (host frames lie between it and the guest
// span), the host code finishes with its exits, and the pass fails.
int g_host_exits;
uint32_t g_host_read;
// Stands in for a translated guest function. The local object counts its destructor, which runs
// when the function is left normally but could be skipped by a jump past this frame. The begin and
// end calls bracket the read as host code, and the last two lines do what the guest code at this
// address does: v0 = 40, then return to ra.
void host_reading_fn(CPUState *cpu) {
    struct Exit {
        ~Exit() { ++g_host_exits; }
    } exit;
    psx_snapshot_host_call_begin();
    g_host_read = cpu->read8(0x1F801800u);
    psx_snapshot_host_call_end();
    cpu->gpr[2] = 40;
    cpu->pc = cpu->gpr[31];
}
uint16_t s_index[4] = {1};
const GameDispatchEntry s_entries[] = {{0x80010B90u, 0, 0, 1, host_reading_fn}};
// Eight bytes, the two instructions the test writes at 0x80010B90.
const GameCodeRange s_ranges[] = {{0x80010B90u, 8}};
const PsxGameDispatchTables s_tables = {s_index, 0x10B90u, 4, s_entries, 1, s_ranges, 1, 0x10000u, 0x3DFFFu};

TEST_F(RenderTransaction, AFaultInsideHostCodeIsRefusedInPlaceWithoutLeavingIt) {
    // The RAM holds a guest version with the same effect as the host function: the ori sits in the
    // delay slot of jr, so v0 is 40 on return.
    put_ram_word(0x80010B90u, 0x03E00008u);  // jr ra
    put_ram_word(0x80010B94u, 0x34020028u);  // ori v0, zero, 40
    // Copied after the two words are written, so the registered image contains them. It covers
    // 0x10000 to 0x1FFFF, and the function at 0x10B90 lies inside.
    std::vector<uint8_t> image(memory_get_ram_ptr() + 0x10000, memory_get_ram_ptr() + 0x20000);
    dirty_ram_register_text_image(0x10000u, image.data(), uint32_t(image.size()));
    psx_dispatch_register_game_tables(&s_tables);
    // jal holds the target's word address: 0x10B90 / 4 = 0x42E4, giving 0x0C0042E4, with the top
    // four bits taken from the running pc. The call returns to the addiu, which makes v0 41 before
    // the span ends.
    code({0x0C000000u | (0x80010B90u >> 2 & 0x03FFFFFFu), kNop, 0x24420001u});  // jal; nop; addiu v0,v0,1
    Span s{kCode + 12};
    // Differs from both 40 and 41, the values v0 takes during the span, so finding 5 at the end
    // proves the restore.
    m.cpu.gpr[2] = 5;
    g_host_exits = 0;
    // A value other than 0, so that the 0 expected later must have come from the refused read.
    g_host_read = 0xFFu;
    const RenderPassRequest r = request(30000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, run_span, &s), 0);
    testing::internal::GetCapturedStderr();
    // Unlike a read made directly by guest code, this one does not cut the span short. The fault
    // is remembered and fails the pass once the callback is done.
    EXPECT_EQ(s.span_ok, 1) << "the guest span ran to its end";
    EXPECT_EQ(g_host_exits, 1);
    EXPECT_EQ(g_host_read, 0u) << "the refused read answers 0";
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
    const RenderPassStats st = stats();
    EXPECT_EQ(st.device_reads, 1u);
    EXPECT_EQ(st.aborted, 1u);
    // Empty because nothing was left halfway: the host function ran through its own exits, so
    // there was no nesting to repair.
    EXPECT_EQ(st.last_abort_detail[0], '\0');
    EXPECT_EQ(m.cpu.gpr[2], 5u) << "the machine is restored";
    psx_dispatch_register_game_tables(nullptr);
    // The image is a local vector, so the reference to it is dropped before the vector is
    // destroyed.
    text_ref_image = nullptr;
}

TEST_F(RenderTransaction, TheWatchdogStopsAnEndlessLoopAndEightFaultsSwitchPassesOff) {
    // The fixture has already started with the default limit, so the cached settings must be
    // forgotten for the new value to count.
    setenv("PSX_RENDER_PASS_WATCHDOG", "1000", 1);
    render_transaction_settings_forget();
    code({kBeqSelf, kNop, kNop});
    std::mutex held;
    Span s{kCode + 12};
    s.held = &held;
    const RenderPassRequest r = request(30000);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(psx_mod_render_pass(&m.cpu, &r, run_span, &s), 0);
        // try_lock succeeds only if the callback's lock is gone. The unlock after it is needed
        // too, since the callback of the next round locks the same mutex on this thread.
        EXPECT_TRUE(held.try_lock()) << "the callback's lock was released";
        held.unlock();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const RenderPassStats st = stats();
    EXPECT_EQ(st.watchdog, 8u);
    EXPECT_EQ(st.aborted, 8u);
    EXPECT_EQ(st.disabled, 1u);
    EXPECT_NE(
        err.find("tessary: render pass watchdog lowered to 1000 guest cycles (PSX_RENDER_PASS_WATCHDOG)"),
        std::string::npos);
    EXPECT_NE(err.find("tessary: render pass watchdog pc=0x"), std::string::npos) << err;
    EXPECT_NE(err.find("tessary: render pass rolled back (guest-cycle watchdog; restored skipped exits: "
                       "interpreter flag, exec phase 1->0, guest span)"),
              std::string::npos);
    EXPECT_NE(err.find("tessary: render passes disabled for this session after 8 faults"), std::string::npos);
    // Eight faults in a row give status 3 without the GL side reporting anything; a new session,
    // started below, brings the status back to 0.
    EXPECT_EQ(psx_mod_render_pass_status(), 3);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_pass_status(), 0);
}

TEST_F(RenderTransaction, TheWatchdogLimitTakesOnlyItsRange) {
    // 999 lies just below the 1000 accepted in the previous test, 8000000 is the default limit and
    // so lowers nothing, and "1000x" has text after the number.
    for (const char *v : {"999", "8000000", "1000x"}) {
        setenv("PSX_RENDER_PASS_WATCHDOG", v, 1);
        render_transaction_settings_forget();
        testing::internal::CaptureStderr();
        const RenderPassRequest r = request(1);
        // The empty pass makes the forgotten settings be read again, which is when a lowered limit
        // would be announced.
        psx_mod_render_pass(
            &m.cpu, &r, [](CPUState *, void *, uint32_t) { return 1; }, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr().find("watchdog lowered"), std::string::npos) << v;
    }
}

TEST_F(RenderTransaction, PlansOpenAGenerationAndReadsOutsideAPassAreAllowed) {
    uint32_t phases[16];
    g_fake.plan_n = 3, g_fake.plan_candidates = 5;
    // The fake could already supply three phases, so the 0 here and on the next call comes from
    // the argument check and not from an empty plan.
    EXPECT_EQ(psx_mod_render_pass_plan(9, 0, phases, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(2, 9, phases, 16), 0u);
    EXPECT_EQ(stats().wanted, 0u) << "refused plans count nothing";
    // The fake offers 3 phases out of 5 candidates: the 3 are counted as planned and the 5 as
    // wanted.
    EXPECT_EQ(psx_mod_render_pass_plan(2, 0, phases, 16), 3u);
    EXPECT_EQ(stats().plans, 1u);
    EXPECT_EQ(stats().planned, 3u);
    EXPECT_EQ(stats().wanted, 5u);
    // A valid request for which the GL side has no phases also returns 0, but unlike the bad
    // arguments above it is counted as refused.
    g_fake.plan_n = 0;
    EXPECT_EQ(psx_mod_render_pass_plan(2, 0, phases, 16), 0u);
    EXPECT_EQ(stats().refused, 1u);

    // The same address and width that abort a pass are allowed here, because no transaction is
    // active.
    EXPECT_EQ(render_pass_mmio_read_allowed(0x1F801800u, 1), 1);
    EXPECT_EQ(g_core_render_pass_hooks.render_pass_mmio_read_allowed, &render_pass_mmio_read_allowed);
    EXPECT_EQ(psx_mod_run_guest_span(&m.cpu, kCode, kCode + 4), 0) << "only inside a transaction";
    EXPECT_EQ(psx_mod_render_view_offset(1, 2, 3), 0);
}

TEST_F(RenderTransaction, ModFrameSwitchesTheBlendWhilePassesAreOff) {
    // The height of 0 makes this request invalid.
    const RenderPassFrameRequest bad{20, 2, 0, 0, 0, 320, 0};
    g_fake.unavailable = 2;
    // The null user pointer works only because the refused call never reaches run_span, which
    // dereferences it.
    EXPECT_EQ(psx_mod_render_pass_frame(&m.cpu, &bad, run_span, nullptr), 0);
    EXPECT_EQ(g_frame_interpolation_blend, 1) << "crossfade while refused, even for a bad request";
    g_fake.unavailable = 0;
    g_fake.plan_n = 2;
    static int calls;
    calls = 0;
    // The request is now valid and the fake plans two phases, so the callback runs once for each
    // and the return value is the number of passes.
    const RenderPassFrameRequest req{20, 2, 0, 0, 0, 320, 240};
    EXPECT_EQ(psx_mod_render_pass_frame(
                  &m.cpu, &req, [](CPUState *, void *, uint32_t) { return ++calls, 1; }, nullptr),
              2);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(g_frame_interpolation_blend, 2);
}

TEST_F(RenderTransaction, ViewPosesAreCheckedFieldByFieldInsideATransaction) {
    static GteRenderPose pose;
    static std::vector<int> results;
    // A pose that is accepted although several fields sit on or near their limits: offset -65536,
    // reference_h 65535, focal lengths of 1 and a translation of 65536.0. The enabled field
    // carries the size of the structure, and 4096 on the diagonal is 1.0 in the GTE's fixed point.
    auto valid = [] {
        GteRenderPose p{};
        p.enabled = sizeof(GteRenderPose);
        p.rotation[0] = p.rotation[4] = p.rotation[8] = 4096;
        p.view_offset[0] = -65536;
        p.projective = 1, p.reference_h = 65535, p.focal_x = p.focal_y = 1;
        p.use_double_matrix = 1;
        p.matrix[0] = -1.001, p.translation[2] = 65536.0;
        return p;
    };
    // Case 0 stays valid; cases 1 to 9 each spoil a single field, so a 0 in the results points to
    // exactly one check.
    std::vector<GteRenderPose> cases(10, valid());
    cases[1].enabled = 175;
    cases[2].rotation[3] = 4097;
    cases[3].view_offset[1] = 65537;
    cases[4].projective = 2;
    cases[5].reference_h = 65536;
    cases[6].focal_y = 0;
    cases[7].use_double_matrix = 2;
    cases[8].matrix[5] = std::nan("");
    cases[9].translation[0] = -65536.5;
    // Matrix value 5.0 is accepted here because use_double_matrix is 0. Being the last case, it
    // also leaves the pose whose rollback is checked at the end.
    GteRenderPose off = valid();
    off.use_double_matrix = 0, off.matrix[5] = 5.0;  // unchecked without the double matrix
    cases.push_back(off);
    // The pose is the valid one, so the 0 is due to the missing transaction alone.
    EXPECT_EQ(psx_mod_render_view(&cases[0]), 0) << "outside a transaction";
    results.clear();
    for (const GteRenderPose &c : cases) {
        // Copied to a static because the callback cannot capture the loop variable.
        pose = c;
        const RenderPassRequest r = request(1);
        psx_mod_render_pass(
            &m.cpu, &r,
            [](CPUState *, void *, uint32_t) {
                results.push_back(psx_mod_render_view(&pose));
                return 1;
            },
            nullptr);
    }
    // Eleven results: the untouched pose and the appended one pass, and the nine between them are
    // refused.
    EXPECT_EQ(results, (std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    GteRenderPose after{};
    gte_render_pose_get(&after);
    EXPECT_EQ(after.matrix[5], 0.0) << "the transaction's restore puts the pose back";
}

TEST(RenderPassRate, OptionTextGivesTheRate) {
    // A rate of 0 means the display rate, and it is also the answer for text that is not a plain
    // number, such as "90fps" or "-5". 4294967296 is 2^32 and would wrap to 0 in 32 bits, so
    // numbers that large give 0xFFFFFFFF instead.
    struct Case {
        const char *text;
        unsigned rate;
    } cases[] = {{"display", 0}, {"90", 90}, {"90fps", 0}, {"", 0}, {"30", 30}, {"-5", 0},
                   // Beyond 32 bits: refused by the rate setter, never the display rate.
                   {"4294967296", 0xFFFFFFFFu}, {"99999999999999", 0xFFFFFFFFu}};
    for (const Case &c : cases) EXPECT_EQ(render_pass_rate_parse(c.text), c.rate) << c.text;
    // Flip 2 stops activation after the source was set.
    EXPECT_EQ(psx_mod_activate_render_pass_rate(nullptr, nullptr, nullptr, 2), 0);
}

}  // namespace
