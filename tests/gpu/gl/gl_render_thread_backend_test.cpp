// The OpenGL render-thread mode on a real context: the switch and its
// refusals, the records the proxy table queues, the exclusive paths, the
// executor's own rules (reserved opcodes, stale presents, timer queries),
// deferred peeks, the statistics JSON, and identical VRAM with the render
// thread off and on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../core/replay_stream.h"
#include "debug/debug_commands.h"
#include "gl_parity.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/gl/gl_coherence.h"
#include "gpu/gl/gl_depth24.h"
#include "gpu/gl/gl_dynres.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_renderer_vram.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/gl_wide.h"
#include "gpu/gl/gl_wide_slots.h"

namespace {

using gl_parity::Image;

using replay::fixture;

class GlRenderThread : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        up(1);
        gl_attach_machine_hooks();
        gl_parity::reset_gl_side();
    }
    void use_gl() { gr_install_backend(&GL_BACKEND, GR_OPENGL); }
    void start(int frames = 2) {
        use_gl();
        ASSERT_EQ(gl_renderer_render_thread_start(frames), 1);
        ASSERT_EQ(gr_current_ops(), &GL_RT_BACKEND);
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_render_thread_set_ring_bytes(33554432);
        gl_rth_set_interpolation(0);
        gl_rth_set_present_handler(nullptr);
        g_gpu.display_depth = 0;
        gl_parity::GlParity::TearDown();
    }
    static RtStats stats() {
        RtStats s{};
        rt_get_stats(&s);
        return s;
    }
    static std::string newest_acquire() {
        RtAcquireEvent e{};
        return rt_acquire_events(&e, 1) == 1 ? std::string(e.label) : std::string();
    }
};

TEST_F(GlRenderThread, StartsOnceAndStopsBackToTheDirectTable) {
    start();
    EXPECT_EQ(gl_renderer_render_thread_active(), 1);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);  // already running: no second thread
    EXPECT_EQ(stats().running, 1u);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(gr_current_ops(), &GL_BACKEND);
    EXPECT_EQ(gl_detail::s_vram, vram);
}

int g_capture_restarts = 0;

// Frame generation's captures start afresh with each start of the thread
// (not with a start that finds it running).
TEST_F(GlRenderThread, EachStartRestartsTheFrameGenerationCaptures) {
    GlRthFrameGenHooks hooks{};
    hooks.capture_restart = [] { ++g_capture_restarts; };
    gl_rth_set_frame_gen_hooks(&hooks);
    g_capture_restarts = 0;
    start();
    EXPECT_EQ(g_capture_restarts, 1);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
    EXPECT_EQ(g_capture_restarts, 1);
    gl_renderer_render_thread_stop();
    start();
    EXPECT_EQ(g_capture_restarts, 2);
    gl_rth_set_frame_gen_hooks(nullptr);
}

TEST_F(GlRenderThread, RefusedWhileInterpolatingOrShowingTwentyFourBits) {
    struct Case {
        const char *what;
        int interp, depth24, backend;
    } cases[] = {
        {"frame interpolation", 1, 0, GR_OPENGL},
        {"24-bit display", 0, 1, GR_OPENGL},
        {"another renderer", 0, 0, GR_SOFTWARE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gr_install_backend(c.backend == GR_OPENGL ? &GL_BACKEND : &SW_BACKEND, c.backend);
        gl_rth_set_interpolation(c.interp);
        g_gpu.display_depth = uint32_t(c.depth24);
        EXPECT_EQ(gl_rth_eligible(), 0);
        EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
        EXPECT_EQ(gl_renderer_render_thread_active(), 0);
        EXPECT_NE(gr_current_ops(), &GL_RT_BACKEND);
        gl_rth_set_interpolation(0);
        g_gpu.display_depth = 0;
    }
}

TEST_F(GlRenderThread, AFlatTriangleIsOneRecordAfterAnEnvironmentRecord) {
    start();
    RtStats before = stats();
    gr_draw_flat_triangle(10, 10, 40, 10, 10, 40, 0x1234);
    RtStats after = stats();
    EXPECT_EQ(after.records - before.records, 1u);
    EXPECT_EQ(after.bytes - before.bytes, 48u);

    // Wide surfaces configured: the widescreen environment goes first, once.
    gr_wide_configure(1364, 170);
    before = stats();
    gr_draw_flat_triangle(10, 10, 40, 10, 10, 40, 0x1234);
    gr_draw_flat_triangle(10, 10, 40, 10, 10, 40, 0x1234);
    after = stats();
    EXPECT_EQ(after.records - before.records, 3u);
    EXPECT_EQ(after.bytes - before.bytes, 32u + 48u + 48u);
    gr_wide_configure(0, 0);
}

// The recording side predicts whether a wide target gets a surface: a
// surface is made at the larger of the allocation scale (held by dynamic
// resolution) and the current scale, and none is made past the GPU's
// texture size limit. 432 x 2 = 864 columns and 1024 rows fit 1800 texels;
// at allocation scale 4, 2048 rows do not.
TEST_F(GlRenderThread, AWideTargetIsPredictedAtTheAllocationScale) {
    start();
    const int keep_max = s_gl_max_dim, keep_alloc = s_alloc_scale;
    const struct {
        int alloc, current;
    } cases[] = {{0, 1}, {2, 1}, {4, 0}};
    for (const auto &c : cases) {
        gr_wide_configure(432, 56);
        s_rthm_scale = 2;
        s_gl_max_dim = 1800;
        s_alloc_scale = c.alloc;
        gr_wide_set_target(64);
        EXPECT_EQ(s_rthm_cur, c.current) << "allocation scale " << c.alloc;
        gr_wide_disable_target();
        gr_wide_configure(0, 0);
        rt_drain();
    }
    s_gl_max_dim = keep_max;
    s_alloc_scale = keep_alloc;
}

// The native-wide flat backdrop switch travels with the widescreen
// environment: turning it on re-sends the environment before the next
// drawing record, and the render thread composes with it.
TEST_F(GlRenderThread, TheFlatBackdropSwitchReachesTheRenderThread) {
    start();
    gr_wide_configure(1364, 170);
    gr_draw_flat_triangle(10, 10, 40, 10, 10, 40, 0x1234);
    gpu_ws_set_nw_flat_backdrop(1);
    const RtStats before = stats();
    gr_draw_flat_triangle(10, 10, 40, 10, 10, 40, 0x1234);
    const RtStats after = stats();
    EXPECT_EQ(after.records - before.records, 2u);
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_detail::s_rths_flat_bd, 1);
    gpu_ws_set_nw_flat_backdrop(0);
    gr_wide_configure(0, 0);
}

// Every drawing record's argument carries the primitive's widescreen facts,
// taken on the emulation thread when it is recorded (the render thread
// never asks the widescreen engine): bit 0 present, bit 1 tagged, bits 2-3
// the backdrop phase.
TEST_F(GlRenderThread, DrawingRecordsCarryThePrimitivesWidescreenFacts) {
    use_gl();
    const int keep_w = gl_detail::s_rthm_wide_w, keep_on = gl_detail::g_ws_bd_stretch_on,
              keep_phase = gl_detail::g_ws_bd_phase_mode;
    const int32_t keep_dbg = g_dbg_mode;
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    struct Case {
        int wide_w, stretch, phase, dbg;
        uint16_t arg;
    } cases[] = {
        {0, 1, 0, 0, 0},        // no wide width at the last frame boundary
        {426, 0, 0, 0, 0},      // backdrop stretch off
        {426, 1, 0, 0, 1},      // facts present: untagged
        {426, 1, 1, 0, 1},      // phase mode, outside any backdrop
        {426, 1, 1, 7, 1 | 4},  // phase mode, backdrop phase 1
    };
    for (const Case &c : cases) {
        gl_detail::s_rthm_wide_w = c.wide_w;
        gl_detail::g_ws_bd_stretch_on = c.stretch;
        gl_detail::g_ws_bd_phase_mode = c.phase;
        g_dbg_mode = c.dbg;
        EXPECT_EQ(gl_detail::rt_prim_arg(), c.arg)
            << c.wide_w << " " << c.stretch << " " << c.phase << " " << c.dbg;
    }
    gl_detail::s_rthm_wide_w = keep_w;
    gl_detail::g_ws_bd_stretch_on = keep_on;
    gl_detail::g_ws_bd_phase_mode = keep_phase;
    g_dbg_mode = keep_dbg;
}

TEST_F(GlRenderThread, ExclusivePathsRunDirectlyUnderTheirLabels) {
    start();
    // A 24-bit display runs the backend on this thread until a frame
    // boundary finds the thread eligible again.
    g_gpu.display_depth = 1;
    const RtStats before = stats();
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);
    EXPECT_EQ(newest_acquire(), "depth24");
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(stats().records, before.records);
    EXPECT_EQ(gr_scale(), gl_detail::s_out_scale);
    g_gpu.display_depth = 0;
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);  // leaves the 24-bit upload hold
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
}

TEST_F(GlRenderThread, OversizeTransfersRunUnderExclusiveAccess) {
    gl_renderer_render_thread_set_ring_bytes(1048576);
    start();
    std::vector<uint16_t> px(512 * 512);
    for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(i * 7u) & 0x7FFF;
    const RtStats before = stats();
    gr_vram_transfer_in(256, 0, 512, 512, px.data());
    EXPECT_EQ(stats().oversize_drops - before.oversize_drops, 1u);
    EXPECT_EQ(newest_acquire(), "oversize_upload");
    EXPECT_EQ(gr_vram_read(256 + 3, 2), px[2 * 512 + 3]);
    EXPECT_EQ(gr_vram_read(256 + 511, 511), px[511 * 512 + 511]);
    gl_renderer_render_thread_frame_boundary();
    ASSERT_EQ(rt_held(), 0);

    // A transfer wider than VRAM has no record form and runs directly.
    std::vector<uint16_t> wide(1025 * 2, 0x1111);
    gr_vram_transfer_in(0, 0, 1025, 2, wide.data());
    EXPECT_EQ(newest_acquire(), "oversize_upload");
    EXPECT_EQ(rt_held(), 1);
    gl_renderer_render_thread_frame_boundary();

    // An empty transfer is the 16-byte head alone (a 32-byte record).
    const RtStats b2 = stats();
    gr_vram_transfer_in(0, 0, 0, 5, px.data());
    EXPECT_EQ(stats().bytes - b2.bytes, 32u);
}

TEST_F(GlRenderThread, ExecutorIgnoresReservedOpcodesAndNeedsPositiveWeights) {
    use_gl();
    const int semi = gl_detail::s_semi_en, mask = gl_detail::s_mask_check;
    uint8_t payload[64] = {};
    std::memset(payload, 0xFF, sizeof payload);
    for (uint16_t op : {uint16_t(35), uint16_t(43)}) {
        const RtCmdHeader h{80, op, 1, 64, 0};
        gl_rth_exec(nullptr, &h, payload);
        EXPECT_EQ(gl_detail::s_rthx_prim, 0);
        EXPECT_EQ(gl_detail::s_semi_en, semi);
        EXPECT_EQ(gl_detail::s_mask_check, mask);
    }
    struct {
        float w0, w1, w2;
        int valid;
    } weights[] = {{1.0f, 0.0f, 2.0f, 0}, {1.0f, 0.5f, 2.0f, 1}, {-1.0f, 1.0f, 1.0f, 0}};
    for (const auto &c : weights) {
        uint32_t p[4] = {1, 0, 0, 0};
        std::memcpy(&p[1], &c.w0, 4);
        std::memcpy(&p[2], &c.w1, 4);
        std::memcpy(&p[3], &c.w2, 4);
        const RtCmdHeader h{32, RT_OP_PERSPECTIVE, 0, 16, 0};
        gl_rth_exec(nullptr, &h, p);
        EXPECT_EQ(gl_detail::s_pq_valid, c.valid) << c.w0 << " " << c.w1 << " " << c.w2;
    }
    // A wide target without a usable rasteriser leaves none current.
    const GLuint wide = gl_detail::g_wide_cur;
    gl_detail::g_wide_cur = 77;
    gl_detail::s_raster_ok = 0;
    const uint32_t target[1] = {1};
    const RtCmdHeader h{16, RT_OP_WIDE_TARGET, 0, 4, 0};
    gl_rth_exec(nullptr, &h, target);
    gl_detail::s_raster_ok = 1;
    EXPECT_EQ(gl_detail::g_wide_cur, 0u);
    gl_detail::g_wide_cur = wide;
}

std::atomic<int> g_gate{0}, g_in_gate{0};
std::vector<uint32_t> g_shown_params;

void gated_present(int, const RtPresentHead *head) {
    if (head->params[0] == 0) {
        g_in_gate = 1;
        while (!g_gate.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return;
    }
    g_shown_params.push_back(head->params[0]);
}

TEST_F(GlRenderThread, OfTwoLatePresentsTheFirstIsDroppedAndTheSecondShown) {
    start(8);
    g_gate = 0;
    g_in_gate = 0;
    g_shown_params.clear();
    gl_rth_set_present_handler(gated_present);
    GlRthExecStats before{};
    gl_rth_exec_stats(&before);
    const uint32_t gate = 0, first = 1, second = 2;
    // The render thread stops inside the first present, at the end of
    // frame 1; frames 2 to 4 are then produced, two frames ahead of it.
    ASSERT_EQ(rth_record_present(RT_OP_PRESENT_VRAM, 1, &gate), 1);
    rt_frame_end();
    while (!g_in_gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(rth_record_present(RT_OP_PRESENT_VRAM, 1, &first), 1);
    ASSERT_EQ(rth_record_present(RT_OP_PRESENT_VRAM, 1, &second), 1);
    for (int i = 0; i < 3; ++i) rt_frame_end();
    g_gate = 1;
    rt_drain();
    GlRthExecStats after{};
    gl_rth_exec_stats(&after);
    EXPECT_EQ(g_shown_params, std::vector<uint32_t>{2});
    EXPECT_EQ(after.presents_stale - before.presents_stale, 1u);
}

TEST_F(GlRenderThread, TimerOffMeasuresFramesWithoutQueryObjects) {
    // The query decision is taken once per process, at the first measured
    // frame: this is the only test that measures.
    setenv("PSX_DYNRES_GPU_TIMER", "0", 1);
    start();
    // Each call answers with the request it replaced.
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 0);
    EXPECT_EQ(gl_renderer_render_thread_measure(1), 1);
    for (int f = 0; f < 3; ++f) {
        gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);
        gl_renderer_render_thread_frame_boundary();
    }
    rt_drain();
    EXPECT_EQ(gl_renderer_render_thread_measure(0), 1);
    EXPECT_EQ(gl_renderer_render_thread_measure(0), 0);
    unsetenv("PSX_DYNRES_GPU_TIMER");
    GlRthExecStats ex{};
    gl_rth_exec_stats(&ex);
    EXPECT_EQ(ex.queries_created, 0u);
    EXPECT_EQ(ex.frames_measured, 3u);
    // Without GPU timing a frame costs its CPU time.
    uint64_t c[6] = {};
    gl_renderer_render_thread_costs(c);
    EXPECT_EQ(c[0], 3u);
    EXPECT_EQ(c[1], c[2]);
    EXPECT_GT(c[2], 0u);
    EXPECT_EQ(c[3], 0u);
    EXPECT_EQ(c[4], 0u);
    EXPECT_EQ(c[5], 0u);
    gl_renderer_render_thread_costs(nullptr);
}

TEST_F(GlRenderThread, DeferredPeekIsWrittenBeforeItReturnsAndNeverAfter) {
    start();
    gr_fill_rect(64, 32, 16, 8, 0x03E0);
    std::vector<uint16_t> out(16 * 8, 0xDEAD);
    ASSERT_EQ(gl_renderer_fbo_peek_deferred(64, 32, 16, 8, out.data()), 1);
    for (uint16_t w : out) ASSERT_EQ(w, 0x03E0);
    std::fill(out.begin(), out.end(), uint16_t(0xBEEF));
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);
    rt_drain();
    for (uint16_t w : out) ASSERT_EQ(w, 0xBEEF);
}

// The debug server's per-frame display ring reads VRAM back through a
// peek record behind the render thread's work; it never parks the thread.
TEST_F(GlRenderThread, TheDebugDisplayRingReadsBackWithoutExclusiveAccess) {
    start();
    gpu_write_gp1(0x03000000u);  // display on
    gr_fill_rect(0, 0, 32, 32, 0x001F);
    rt_drain();
    const RtStats before = stats();
    for (uint64_t frame = 0; frame < 3; ++frame) debug_capture_record_display(frame);
    const RtStats after = stats();
    EXPECT_EQ(after.acquires, before.acquires) << newest_acquire();
    EXPECT_EQ(after.records - before.records, 3u);
}

TEST_F(GlRenderThread, JsonIsCompleteOrEmpty) {
    start();
    g_gpu.display_depth = 1;
    gr_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);  // one acquisition, "depth24"
    g_gpu.display_depth = 0;
    char full[4096];
    const int n = gl_renderer_render_thread_json(full, sizeof full);
    ASSERT_GT(n, 0);
    EXPECT_EQ(int(std::strlen(full)), n);
    EXPECT_EQ(std::string(full).rfind("\"active\":1,\"held\":1,\"max_frames\":2,", 0), 0u) << full;
    EXPECT_NE(std::string(full).find("\"reason\":\"depth24\"}]"), std::string::npos) << full;
    // Every smaller buffer gets the whole text or nothing.
    for (int size = 1; size <= n + 1; ++size) {
        std::vector<char> buf(size_t(size), 'x');
        const int m = gl_renderer_render_thread_json(buf.data(), size);
        if (size > n) {
            EXPECT_EQ(m, n);
        } else {
            ASSERT_EQ(m, 0) << size;
            EXPECT_EQ(buf[0], '\0');
        }
    }
}

// The recorded GP0 streams and a mixed random stream leave the same VRAM
// (GL surface packed, and the CPU copy) with the render thread off and on.
// What the render thread decides on its own, seen from inside one of its
// records: it reads nothing back into its private copy, answers the centre
// mirror from the recorded widescreen state, and never enters the 24-bit
// mode, so a frame-sized transfer that finds the display turned 24-bit
// after it was recorded still reaches GL.
struct RenderThreadSeen {
    int transfers = 0;
    int dirty_after_readback = -1;
    int mirror_split_recorded = -1, mirror_plain = -1;
    int stereo_on_a_24_bit_display = -1;
};
RenderThreadSeen g_seen;

void look_from_the_render_thread(const RtCmdHeader *hdr, const void *) {
    using namespace gl_detail;
    if (hdr->op != RT_OP_TRANSFER_IN || g_seen.transfers++) return;
    const int dirty = s_gpu_dirty;
    s_gpu_dirty = 1;
    ensure_cpu();
    g_seen.dirty_after_readback = s_gpu_dirty;
    s_gpu_dirty = dirty;
    const int keep_fast = s_wide_fast, keep_vp = s_rths_vp_w;
    s_wide_fast = 1;
    s_rths_vp_w = 320;  // a split view, as the widescreen state record gave it
    g_seen.mirror_split_recorded = wide_mirror_applies();
    s_rths_vp_w = 0;
    g_seen.mirror_plain = wide_mirror_applies();
    s_rths_vp_w = keep_vp;
    s_wide_fast = keep_fast;
    g_gpu.display_depth = 1;
    g_seen.stereo_on_a_24_bit_display = gl_renderer_stereo_unavailable();
}

TEST_F(GlRenderThread, TheRenderThreadKeepsToItsOwnCopyAndRecordedState) {
    // A 320 x 240 display at (0, 0): a 24-bit movie frame there is 480 x 240.
    gpu_write_gp1(0x06000000u | (uint32_t(0x260 + 320 * 8) << 12) | 0x260u);
    gpu_write_gp1(0x07000000u | (uint32_t(16 + 240) << 10) | 16u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x08000001u);
    g_seen = RenderThreadSeen{};
    GlRthFrameGenHooks hooks{};
    hooks.record = look_from_the_render_thread;
    gl_rth_set_frame_gen_hooks(&hooks);
    start();
    std::vector<uint16_t> frame(480 * 240, 0x2345);
    gr_vram_transfer_in(0, 0, 480, 240, frame.data());
    gl_renderer_render_thread_sync("test read-back");
    gl_rth_set_frame_gen_hooks(nullptr);
    // Stereo eyes on a 24-bit display: only the render thread's own present
    // may draw them; asked from here they cannot be.
    EXPECT_EQ(gl_renderer_stereo_unavailable(), 1);
    g_gpu.display_depth = 0;
    EXPECT_EQ(g_seen.transfers, 1);
    EXPECT_EQ(g_seen.dirty_after_readback, 1);
    EXPECT_EQ(g_seen.mirror_split_recorded, 0);
    EXPECT_EQ(g_seen.mirror_plain, 1);
    EXPECT_EQ(g_seen.stereo_on_a_24_bit_display, 0);
    EXPECT_EQ(gl_detail::s_depth24_skip_up, 0);
    EXPECT_EQ(gl_detail::s_d24_skip_fb.valid, 0);
    const Image v = gl_parity::read_gl_vram();
    EXPECT_EQ(v[0], 0x2345);
    EXPECT_EQ(v[239 * 1024 + 479], 0x2345);
}

TEST_F(GlRenderThread, SameVramWithTheThreadOffAndOn) {
    const std::vector<replay::PortWrite> a = replay::load(fixture("gp0_replay.txt"));
    const std::vector<replay::PortWrite> b = replay::load(fixture("gp0_replay_textured.txt"));
    const Image start_img = gl_parity::noise(99);
    auto stream = [&] {
        replay::run(a);
        replay::run(b);
        gr_fill_rect(600, 300, 40, 20, 0x001F);
        gr_copy_rect(600, 300, 700, 350, 40, 20);
        std::vector<uint16_t> px(30 * 10, 0x5555);
        gr_vram_transfer_in(800, 100, 30, 10, px.data());
        gr_set_mask_bits(1, 0);
        gr_draw_gouraud_triangle(500, 400, 0x7C00, 560, 420, 0x03E0, 520, 470, 0x001F);
        gr_set_mask_bits(0, 0);
    };
    const Image off = gl_parity::run_gl(start_img, stream);
    gl_detail::ensure_cpu();
    const std::vector<uint16_t> cpu_off(vram, vram + 1024 * 512);

    use_gl();
    gl_parity::reset_gl_side();
    std::memcpy(vram, start_img.data(), sizeof vram);
    gpu_reset_state(0);
    gl_detail::up_add(0, 0, 1023, 511);
    gl_detail::flush_cpu_upload();
    gl_detail::s_stencil_valid = 1;
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    stream();
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_render_thread_sync("test read-back");
    const Image on = gl_parity::read_gl_vram();
    gl_detail::ensure_cpu();
    const gl_parity::Diff d = gl_parity::diff(on, off);
    EXPECT_EQ(d.count, 0) << gl_parity::describe(d);
    EXPECT_TRUE(std::equal(cpu_off.begin(), cpu_off.end(), vram)) << "CPU copies differ";
}

}  // namespace
