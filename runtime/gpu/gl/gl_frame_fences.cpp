// The OpenGL frames in flight (see gl_frame_fences.h): a ring of fences,
// one per frame, touched only by the thread that holds the context (the
// emulation thread, or the render thread while it runs; the context changes
// hands only between frames).

#include "gpu/gl/gl_frame_fences.h"

#include "base/messages.h"
#include "gpu/gl/gl_api.h"

namespace {

GLsync s_fences[GL_FRAMES_IN_FLIGHT];
int s_first = 0, s_count = 0;
uint64_t s_waits = 0;
bool s_told = false;

// The longest wait for a frame's fence; a driver that takes longer is
// stuck, and the frame goes on rather than hang the program.
constexpr GLuint64 kWaitStepNs = 1000000000ull;
constexpr int kWaitSteps = 5;

void wait_oldest() {
    GLsync f = s_fences[s_first];
    GLenum r = GL_TIMEOUT_EXPIRED;
    for (int i = 0; i < kWaitSteps && r == GL_TIMEOUT_EXPIRED; ++i)
        r = p_glClientWaitSync(f, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitStepNs);
    if (r != GL_ALREADY_SIGNALED && r != GL_CONDITION_SATISFIED && !s_told) {
        s_told = true;
        psx_message("OpenGL: a frame's work did not finish within %d s; not waiting for it", kWaitSteps);
    }
    p_glDeleteSync(f);
    s_fences[s_first] = nullptr;
    s_first = (s_first + 1) % GL_FRAMES_IN_FLIGHT;
    --s_count;
    ++s_waits;
}

}  // namespace

void gl_frame_fence_mark(void) {
    if (!p_glFenceSync || !p_glClientWaitSync || !p_glDeleteSync) return;
    if (s_count == GL_FRAMES_IN_FLIGHT) wait_oldest();
    GLsync f = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!f) return;
    s_fences[(s_first + s_count) % GL_FRAMES_IN_FLIGHT] = f;
    ++s_count;
    // The driver starts on the frame now rather than when it is waited for.
    glFlush();
}

int gl_frame_fences_pending(void) { return s_count; }

uint64_t gl_frame_fence_waits(void) { return s_waits; }

void gl_frame_fences_forget(void) {
    for (GLsync &f : s_fences) f = nullptr;
    s_first = s_count = 0;
}
