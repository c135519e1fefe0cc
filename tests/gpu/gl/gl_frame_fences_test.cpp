// The frames OpenGL work may run ahead of the driver, on a real context
// that never presents (as a hidden-context run): once a frame ends, the
// work of the frame GL_FRAMES_IN_FLIGHT frames before it is finished, both
// when the emulation thread draws and when the render thread does.

#include <gtest/gtest.h>

#include <vector>

#include "gl_parity.h"
#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_frame_fences.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_rth.h"
#include "gpu/gl/render_thread.h"

namespace {

class GlFrameFences : public gl_parity::GlParity {
protected:
    void SetUp() override {
        gl_parity::GlParity::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        up(4);  // a 4096 x 2048 surface: frames the driver takes a while over
        gl_attach_machine_hooks();
        gl_parity::reset_gl_side();
        gr_install_backend(&GL_BACKEND, GR_OPENGL);
        ASSERT_NE(p_glClientWaitSync, nullptr);
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_parity::GlParity::TearDown();
    }
    // One frame's drawing: large triangles over the whole of VRAM.
    static void draw_frame(int n) {
        for (int i = 0; i < 24; ++i)
            gr_draw_flat_triangle(0, 0, 1023, (n + i) % 512, (i * 37) % 1024, 511, uint16_t(0x1234 + n + i));
    }
};

TEST_F(GlFrameFences, TheEmulationThreadsFramesStayWithinTheBound) {
    const uint64_t waits = gl_frame_fence_waits();
    std::vector<GLsync> ends;
    for (int n = 0; n < 12; ++n) {
        draw_frame(n);
        gl_detail::flush_batches(gl_detail::kFlushReadback);
        // Our own fence after the frame's work, never flushed or waited for
        // here.
        ends.push_back(p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
        gl_renderer_frame_end();
        EXPECT_LE(gl_frame_fences_pending(), int(GL_FRAMES_IN_FLIGHT));
        if (n >= GL_FRAMES_IN_FLIGHT) {
            // Polled: the frame the bound waited for is done already.
            EXPECT_EQ(p_glClientWaitSync(ends[size_t(n - GL_FRAMES_IN_FLIGHT)], 0, 0),
                      GLenum(GL_ALREADY_SIGNALED))
                << "frame " << n - GL_FRAMES_IN_FLIGHT << " unfinished after frame " << n << " ended";
        }
    }
    EXPECT_EQ(gl_frame_fence_waits() - waits, uint64_t(12 - GL_FRAMES_IN_FLIGHT));
    for (GLsync s : ends) p_glDeleteSync(s);
}

TEST_F(GlFrameFences, TheRenderThreadsFramesStayWithinTheBound) {
    ASSERT_EQ(gl_renderer_render_thread_start(8), 1);
    const uint64_t waits = gl_frame_fence_waits();
    for (int n = 0; n < 12; ++n) {
        draw_frame(n);
        gl_renderer_render_thread_frame_boundary();
        gl_renderer_frame_end();  // the render thread's boundary has done it
    }
    rt_drain();
    EXPECT_EQ(gl_frame_fence_waits() - waits, uint64_t(12 - GL_FRAMES_IN_FLIGHT));
    EXPECT_EQ(gl_frame_fences_pending(), int(GL_FRAMES_IN_FLIGHT));
}

}  // namespace
