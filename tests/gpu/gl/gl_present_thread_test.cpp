// The present thread on a real context: its start beside the render
// thread (and a failed start leaving swaps on the render thread), frames
// reaching the window in order through the slots, the held picture shown
// again through them, slot re-creation on a resize, and its statistics
// inside the render-thread JSON.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "gl_parity.h"
#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_present_slots.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/present_thread.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/frame_gen_gl.h"
#include "gpu/present/frame_gen_state.h"
#include "gpu/present/gl_present_hold.h"
#include "gpu/present/gl_present_internal.h"

namespace {

// What the window showed at each swap (the centre pixel, read on the
// present thread just before the swap).
std::mutex g_mu;
std::vector<uint32_t> g_shown;

void recording_swap() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(gl_detail::s_win, &w, &h);
    uint8_t px[4] = {};
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(w / 2, h / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    {
        std::lock_guard<std::mutex> lk(g_mu);
        g_shown.push_back(uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2]);
    }
    SDL_GL_SwapWindow(gl_detail::s_win);
}

class GlPresentThread : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        up(1);
        gl_attach_machine_hooks();
        gl_parity::reset_gl_side();
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        gl_pt_set_window_swap(recording_swap);
        std::lock_guard<std::mutex> lk(g_mu);
        g_shown.clear();
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 3);
        gl_pt_set_window_swap(nullptr);
        gl_parity::GlParity::TearDown();
    }
    // Starts the render thread; returns what it printed.
    std::string start() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int ok = gl_renderer_render_thread_start(2);
        std::string text = testing::internal::GetCapturedStdout();
        text += testing::internal::GetCapturedStderr();
        EXPECT_EQ(ok, 1);
        return text;
    }
    // One frame of a flat colour drawn to framebuffer 0 and swapped, with
    // exclusive access to the renderer's context.
    static int frame(float r, float g, float b) {
        gl_renderer_render_thread_sync("test_frame");
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(gl_detail::s_win, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return gl_pt_producer_swap();
    }
};

TEST_F(GlPresentThread, FramesReachTheWindowInOrderThroughTheSlots) {
    gl_renderer_set_present_thread(1, 3);
    const std::string text = start();
    EXPECT_NE(text.find("tessary: present thread on (3 slots)"), std::string::npos) << text;
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    ASSERT_EQ(pt_current(), 0);

    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (const auto &c : colours) ASSERT_EQ(frame(c[0], c[1], c[2]), 1);
    EXPECT_EQ(pt_current(), 1);  // four submits around three slots
    pt_drain();
    {
        std::lock_guard<std::mutex> lk(g_mu);
        EXPECT_EQ(g_shown, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    }
    int w = 0, h = 0, gen = 0;
    gl_pt_slot_info(0, &w, &h, &gen);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);

    char json[1024];
    ASSERT_GT(gl_renderer_render_thread_json(json, sizeof json), 0);
    EXPECT_NE(
        std::string(json).find(",\"present_thread\":{\"active\":1,\"slots\":3,\"submits\":4,\"presents\":4,"),
        std::string::npos)
        << json;

    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(pt_running(), 0);
}

// While the present thread swaps, the held copy is taken from the slot and
// presented again through the next slot: the window shows the held red
// after the green frame.
TEST_F(GlPresentThread, HeldPictureIsPresentedAgainThroughTheSlots) {
    gl_renderer_set_present_thread(1, 3);
    start();
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    gl_renderer_render_thread_sync("test_hold");
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, 64, 64);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_present_detail::hold_capture_drawable();
    ASSERT_EQ(gl_present_detail::s_hold_kind, 1);
    ASSERT_EQ(gl_pt_producer_swap(), 1);
    ASSERT_EQ(frame(0, 1, 0), 1);
    ASSERT_EQ(gl_renderer_present_hold_last(), 1);
    pt_drain();
    std::lock_guard<std::mutex> lk(g_mu);
    EXPECT_EQ(g_shown, (std::vector<uint32_t>{0xFF0000, 0x00FF00, 0xFF0000}));
}

// Frame generation keeps the real frame back while the present thread
// swaps: the red real picture stays in its slot unsent, the green
// in-between frame goes out first, and the kept red copy follows.
TEST_F(GlPresentThread, RealFrameKeptBackGoesOutAfterTheInBetweenFrame) {
    gl_renderer_set_present_thread(1, 3);
    start();
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    gl_renderer_render_thread_sync("test_keep_real");
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, 64, 64);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    g_fg.real_kept = 0;
    fg_gl_capture_real(1);
    gl_present_detail::gl_swap_with_osd();
    fg_gl_capture_real(0);
    EXPECT_EQ(g_fg.real_kept, 1);
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.submits, 0u);
    ASSERT_EQ(frame(0, 1, 0), 1);
    gl_renderer_render_thread_sync("test_keep_real_show");
    fg_gl_present_real();
    fg_gl_release();
    pt_drain();
    std::lock_guard<std::mutex> lk(g_mu);
    EXPECT_EQ(g_shown, (std::vector<uint32_t>{0x00FF00, 0xFF0000}));
}

TEST_F(GlPresentThread, AResizeRecreatesTheSlotWithANewGeneration) {
    gl_renderer_set_present_thread(1, 2);
    start();
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    ASSERT_EQ(frame(1, 0, 0), 1);
    pt_drain();
    const int slot = pt_current();
    gl_renderer_render_thread_sync("test_resize");
    ASSERT_NE(gl_pt_target_fbo(), 0u);
    int w = 0, h = 0, gen0 = 0, gen1 = 0;
    gl_pt_slot_info(slot, &w, &h, &gen0);
    SDL_SetWindowSize(window_, 96, 48);
    int ww = 0, wh = 0;
    SDL_GL_GetDrawableSize(window_, &ww, &wh);
    if (ww != 96 || wh != 48) GTEST_SKIP() << "the X server kept the window at " << ww << "x" << wh;
    ASSERT_NE(gl_pt_target_fbo(), 0u);
    gl_pt_slot_info(slot, &w, &h, &gen1);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(gen1, gen0 + 1);
    ASSERT_EQ(frame(0, 1, 0), 1);
    pt_drain();
    std::lock_guard<std::mutex> lk(g_mu);
    ASSERT_EQ(g_shown.size(), 2u);
    EXPECT_EQ(g_shown[1], 0x00FF00u);
}

// A present thread that cannot start leaves the swaps on the render thread
// and says why: the start itself failing, a driver without sync objects, a
// shared context the driver refuses (here: one of a version it lacks).
TEST_F(GlPresentThread, FailedStartLeavesSwapsOnTheRenderThread) {
    const struct {
        const char *name;
        const char *line;
    } cases[] = {
        {"start", "tessary: present thread: start failed; swaps stay on the render thread\n"},
        {"sync", "tessary: present thread: no sync objects; swaps stay on the render thread\n"},
        {"context", "tessary: present thread: shared context failed ("},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        gl_renderer_set_present_thread(1, 3);
        const std::string which = c.name;
        const auto fence = p_glFenceSync;
        if (which == "start") gl_pt_fail_next_start();
        if (which == "sync") p_glFenceSync = nullptr;
        if (which == "context") SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 9);
        const std::string text = start();
        p_glFenceSync = fence;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        if (which == "context")
            EXPECT_NE(text.find("); swaps stay on the render thread\n"), std::string::npos) << text;
        EXPECT_EQ(gl_renderer_render_thread_active(), 1);
        EXPECT_EQ(gl_renderer_present_thread_active(), 0);
        EXPECT_EQ(frame(1, 0, 0), 0);  // the caller swaps the window itself
        gl_renderer_render_thread_stop();
    }
}

TEST_F(GlPresentThread, SlotRequestIsKeptWithin2To4) {
    const struct {
        int asked;
        const char *line;
    } cases[] = {{9, "tessary: present thread on (4 slots)"}, {0, "tessary: present thread on (2 slots)"}};
    for (const auto &c : cases) {
        gl_renderer_set_present_thread(1, c.asked);
        const std::string text = start();
        EXPECT_NE(text.find(c.line), std::string::npos) << text;
        PresentThreadStats st{};
        pt_get_stats(&st);
        EXPECT_EQ(st.slots, c.asked > 4 ? 4 : 2);
        gl_renderer_render_thread_stop();
    }
}

TEST_F(GlPresentThread, NotWantedMeansNoPresentThread) {
    gl_renderer_set_present_thread(0, 3);
    const std::string text = start();
    EXPECT_EQ(text.find("present thread"), std::string::npos) << text;
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(pt_current(), -1);
}

}  // namespace
