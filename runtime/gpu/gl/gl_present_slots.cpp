// The present thread's OpenGL side: a second context sharing objects with
// the renderer's, the slot framebuffers (textures shared, framebuffers per
// context), the redirect of framebuffer 0 to the producer's slot, the
// fences that order the two contexts, and the queue's three callbacks.

#include "gpu/gl/gl_present_slots.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "base/messages.h"
#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_state.h"
#include "gpu/gl/present_thread.h"

using namespace gl_detail;

namespace {

constexpr int kSlots = 4;

int s_pt_want = 0;
int s_pt_slots = 3;
std::atomic<int> s_pt_on{0};
int s_pt_fail_next = 0;
SDL_GLContext s_pt_ctx = nullptr;
void (*s_window_swap)(void) = nullptr;
// Slot colour format: RGB when the window's back buffer has no alpha.
GLenum s_pt_format = GL_RGBA8;

// Renderer side (render thread or the thread holding exclusive access).
GLuint s_pts_tex[kSlots], s_pts_rb[kSlots], s_pts_fbo[kSlots];
int s_pts_w[kSlots], s_pts_h[kSlots];
std::atomic<int> s_pts_gen[kSlots];
// Present side (present thread only).
GLuint s_ptp_fbo[kSlots];
int s_ptp_gen[kSlots];
int s_ptp_interval_gen = -1;

void window_size(int *w, int *h) {
    *w = *h = 0;
    if (s_win) SDL_GL_GetDrawableSize(s_win, w, h);
}

int pt_cb_ctx(void *, int acquire) {
    if (acquire) {
        if (!s_pt_ctx || !s_win || SDL_GL_MakeCurrent(s_win, s_pt_ctx) != 0) return 0;
        s_ptp_interval_gen = -1;
        return 1;
    }
    for (int i = 0; i < kSlots; ++i) {
        if (s_ptp_fbo[i]) p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    glFinish();
    SDL_GL_MakeCurrent(s_win, nullptr);
    return 1;
}

uint64_t pt_cb_present(void *, int slot, uint64_t fence) {
    if (s_ptp_interval_gen != s_pt_interval_gen) {
        s_ptp_interval_gen = s_pt_interval_gen;
        // A driver without adaptive sync (negative interval) gets plain vsync.
        if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) SDL_GL_SetSwapInterval(1);
    }
    if (fence) {
        p_glWaitSync(reinterpret_cast<GLsync>(fence), 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(reinterpret_cast<GLsync>(fence));
    }
    const int gen = s_pts_gen[slot].load(std::memory_order_acquire);
    const bool fresh = s_ptp_fbo[slot] == 0;
    if (fresh) p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
    if (fresh || s_ptp_gen[slot] != gen) {
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot],
                                 0);
        s_ptp_gen[slot] = gen;
    }
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    int W = 0, H = 0;
    window_size(&W, &H);
    const int sw = s_pts_w[slot], sh = s_pts_h[slot];
    if (W == sw && H == sh) {
        p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        // Another size (the window changed since the slot was drawn): the
        // whole slot stretched over black, no stale borders.
        glViewport(0, 0, W, H);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    }
    GLsync done = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (s_window_swap)
        s_window_swap();
    else
        SDL_GL_SwapWindow(s_win);
    return reinterpret_cast<uint64_t>(done);
}

void pt_cb_dispose(void *, uint64_t fence) {
    if (fence) p_glDeleteSync(reinterpret_cast<GLsync>(fence));
}

void free_slots() {
    for (int i = 0; i < kSlots; ++i) {
        if (s_pts_fbo[i]) p_glDeleteFramebuffers(1, &s_pts_fbo[i]);
        if (s_pts_rb[i]) p_glDeleteRenderbuffers(1, &s_pts_rb[i]);
        if (s_pts_tex[i]) glDeleteTextures(1, &s_pts_tex[i]);
        s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
    }
}

}  // namespace

extern "C" {

void gl_renderer_set_present_thread(int enabled, int slots) {
    s_pt_want = enabled ? 1 : 0;
    s_pt_slots = slots < 2 ? 2 : slots > 4 ? 4 : slots;
}

int gl_renderer_present_thread_active(void) { return s_pt_on.load(std::memory_order_relaxed); }

int gl_renderer_present_thread_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    PresentThreadStats st{};
    pt_get_stats(&st);
    const int n = std::snprintf(
        buf, size_t(size),
        "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,\"waits\":%llu,"
        "\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,\"queued_high\":%d}",
        gl_renderer_present_thread_active(), st.slots, (unsigned long long)st.submits,
        (unsigned long long)st.presents, (unsigned long long)st.waits, double(st.wait_ns) / 1e6,
        st.presents ? double(st.swap_ns_total) / double(st.presents) / 1e6 : 0.0,
        double(st.swap_ns_max) / 1e6, st.queued_high);
    if (n < 0 || n >= size) {
        buf[0] = '\0';
        return 0;
    }
    return n;
}

void gl_pt_set_window_swap(void (*fn)(void)) { s_window_swap = fn; }

unsigned gl_pt_target_fbo(void) {
    const int slot = pt_current();
    if (slot < 0) return 0;
    int w = 0, h = 0;
    window_size(&w, &h);
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (s_pts_fbo[slot] && s_pts_w[slot] == w && s_pts_h[slot] == h) return s_pts_fbo[slot];
    // The window changed size: the frames queued at the old size are shown
    // before the first one at the new size is drawn.
    if (s_pts_fbo[slot]) pt_drain();
    GLint tex = 0, rb = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    if (s_pts_fbo[slot]) p_glDeleteFramebuffers(1, &s_pts_fbo[slot]);
    if (s_pts_rb[slot]) p_glDeleteRenderbuffers(1, &s_pts_rb[slot]);
    if (s_pts_tex[slot]) glDeleteTextures(1, &s_pts_tex[slot]);
    glGenTextures(1, &s_pts_tex[slot]);
    glBindTexture(GL_TEXTURE_2D, s_pts_tex[slot]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(s_pt_format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    p_glGenRenderbuffers(1, &s_pts_rb[slot]);
    p_glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[slot]);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glGenFramebuffers(1, &s_pts_fbo[slot]);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pts_fbo[slot]);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[slot]);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        psx_message("present thread: slot FBO incomplete");
    glBindTexture(GL_TEXTURE_2D, GLuint(tex));
    p_glBindRenderbuffer(GL_RENDERBUFFER, GLuint(rb));
    s_pts_w[slot] = w;
    s_pts_h[slot] = h;
    s_pts_gen[slot].fetch_add(1, std::memory_order_release);
    return s_pts_fbo[slot];
}

int gl_pt_producer_swap(void) {
    if (!s_pt_on.load(std::memory_order_relaxed) || pt_current() < 0) return 0;
    gl_pt_target_fbo();
    GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    uint64_t returned = 0;
    pt_submit(reinterpret_cast<uint64_t>(fence), &returned, nullptr);
    if (returned) {
        p_glWaitSync(reinterpret_cast<GLsync>(returned), 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(reinterpret_cast<GLsync>(returned));
    }
    // A slot framebuffer still bound is the old slot: framebuffer 0 through
    // the redirect selects the new one.
    GLint draw = 0, read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    for (int i = 0; i < kSlots; ++i) {
        if (!s_pts_fbo[i]) continue;
        if (GLuint(draw) == s_pts_fbo[i]) p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        if (GLuint(read) == s_pts_fbo[i]) p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    }
    return 1;
}

// The slots' format follows the window's back buffer as the driver reports
// it: without alpha bits there, RGB8; when it cannot say, RGBA8.
namespace {
GLenum back_buffer_format() {
    const auto query = p_glGetFramebufferAttachmentParameteriv;
    if (!query || !p_glBindFramebuffer_raw) return GL_RGBA8;
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    GLint alpha = 0;
    query(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &alpha);
    if (glGetError() != GL_NO_ERROR) return GL_RGBA8;
    return alpha < 1 ? GL_RGB8 : GL_RGBA8;
}
}  // namespace

void gl_pt_begin(void) {
    if (!s_pt_want || s_pt_on.load() || !s_win || !s_ctx) return;
    // The present thread hands each slot over behind a fence.
    if (!p_glFenceSync || !p_glWaitSync || !p_glDeleteSync) {
        psx_message("present thread: no sync objects; swaps stay on the render thread");
        return;
    }
    s_pt_format = back_buffer_format();
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_pt_ctx) {
        psx_message("present thread: shared context failed (%s); swaps stay on the render thread",
                    SDL_GetError());
        SDL_GL_MakeCurrent(s_win, s_ctx);
        return;
    }
    // Creating a context makes it current here; the present thread takes it.
    SDL_GL_MakeCurrent(s_win, s_ctx);
    for (int i = 0; i < kSlots; ++i) {
        s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    PresentThreadConfig cfg{};
    cfg.slots = s_pt_slots;
    cfg.make_current = pt_cb_ctx;
    cfg.present = pt_cb_present;
    cfg.dispose = pt_cb_dispose;
    cfg.ctx = nullptr;
    if (s_pt_fail_next) {
        // As a context that cannot be made current: the thread starts and
        // ends at once.
        s_pt_fail_next = 0;
        cfg.make_current = [](void *, int) { return 0; };
    }
    if (pt_start(&cfg)) {
        s_pt_on.store(1);
        psx_message_out("present thread on (%d slots)", s_pt_slots);
        return;
    }
    SDL_GL_DeleteContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, s_ctx);
    psx_message("present thread: start failed; swaps stay on the render thread");
}

void gl_pt_end(void) {
    if (!s_pt_on.load()) return;
    glFlush();
    const int joined = pt_stop();
    s_pt_on.store(0);
    free_slots();
    // A thread left behind may still hold its context: it is not deleted
    // under it.
    if (joined && s_pt_ctx) SDL_GL_DeleteContext(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, s_ctx);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void gl_pt_fail_next_start(void) { s_pt_fail_next = 1; }

void gl_pt_slot_info(int slot, int *w, int *h, int *gen) {
    const bool ok = slot >= 0 && slot < kSlots;
    if (w) *w = ok ? s_pts_w[slot] : 0;
    if (h) *h = ok ? s_pts_h[slot] : 0;
    if (gen) *gen = ok ? s_pts_gen[slot].load() : 0;
}

}  // extern "C"
