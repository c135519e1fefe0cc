// The PlayStation menu provider on Mesa's software OpenGL: one frame of the
// open menu (ImGui build and draw into a 1280 x 720 framebuffer, finished
// with glFinish), and the closed menu's draw call with its allocations per
// frame (none expected).

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "alloc_count.h"
#include "bench_window.h"
#include "launcher/psx_menu_provider.h"

namespace {

int two() { return 2; }
int one() { return 1; }
int granted(int) { return 1; }
int no_exit(int) { return 0; }

struct MenuFixture {
    SDL_Window *win = nullptr;
    SDL_GLContext gl = nullptr;
    PsxMenuHost host{};
    const PsxMenuProvider *p = loom_kit_psx_menu_provider();
    bool ok = false;
    MenuFixture() {
        win = bench_window::hidden("menu bench", SDL_WINDOW_OPENGL, [] {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            return true;
        });
        if (!win) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        gl = SDL_GL_CreateContext(win);
        if (!gl) return;
        SDL_GL_MakeCurrent(win, gl);
        // A 1280 x 720 target of its own, whatever the window's size.
        GLuint fbo = 0, rb = 0;
        glGenFramebuffers(1, &fbo);
        glGenRenderbuffers(1, &rb);
        glBindRenderbuffer(GL_RENDERBUFFER, rb);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1280, 720);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return;
        host.version = 1;
        host.disc_count = two;
        host.disc_mounted = one;
        host.set_paused = granted;
        host.request_exit = no_exit;
        ok = p->attach(p->user, win, gl, &host) != 0;
    }
};

MenuFixture &fixture() {
    static MenuFixture f;
    return f;
}

void BM_OpenMenuFrame(benchmark::State &state) {
    MenuFixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("no OpenGL 3.3 window");
        return;
    }
    f.p->set_open(f.p->user, 1);
    glViewport(0, 0, 1280, 720);
    for (auto _ : state) {
        f.p->draw(f.p->user, 1280, 720);
        glFinish();
    }
    f.p->set_open(f.p->user, 0);
}
BENCHMARK(BM_OpenMenuFrame)->Unit(benchmark::kMillisecond);

void BM_ClosedMenuFrame(benchmark::State &state) {
    MenuFixture &f = fixture();
    if (!f.ok) {
        state.SkipWithError("no OpenGL 3.3 window");
        return;
    }
    f.p->set_open(f.p->user, 0);
    const auto a0 = bench_alloc::calls.load();
    for (auto _ : state) benchmark::DoNotOptimize(f.p->draw(f.p->user, 1280, 720));
    state.counters["allocs_per_frame"] = double(bench_alloc::calls.load() - a0) / double(state.iterations());
}
BENCHMARK(BM_ClosedMenuFrame);

}  // namespace
