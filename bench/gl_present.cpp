// The OpenGL present under a virtual X server with Mesa's software OpenGL:
// the cube demo's frames per second in a window with the wall pacer off
// (frame period 0), for the software path at 1x, the CPU high-resolution
// path at 4x, the OpenGL renderer at 1x and 4x and the Vulkan renderer on
// lavapipe at 1x and 4x, each run in a child process of its own; then the
// present's latency (compose plus swap) in a 1280 x 960 window at 1x and
// 4x, reported as p50 and p99. Last, the demo game as a player runs it:
// the program in its default window on the OpenGL renderer at 1x, paced to
// the console's rate, pinned to two cores, with the render thread off and
// on: frames per second, the share of real time, and the emulation
// thread's wall time per frame from the program's own window.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../tests/common/lavapipe.h"
#include "../tests/common/xvfb.h"
#include "gl_shown_window.h"
#include "gpu/core/gpu.h"
#include "gpu/gl/gl_backend.h"
#include "gpu/gl/gl_renderer.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "host/host_session.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFirstFrame = 60, kLastFrame = 600;

// In a forked child: output to `log`, the run's folder as working folder,
// and the environment of a windowed run on the virtual X server with
// Mesa's software drivers and the program's benchmark window `window`.
void windowed_child_setup(const fs::path &log, const fs::path &dir, const char *display, const char *window) {
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (::chdir(dir.c_str()) != 0) _exit(120);
    ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
    ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
    ::setenv("PSX_BENCH_WINDOW", window, 1);
    ::setenv("PSX_BENCH_EXIT", "1", 1);
    ::setenv("DISPLAY", display, 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}

// The child's whole output once it has ended.
std::string child_log(pid_t pid, const fs::path &log) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One windowed run of the cube demo in a child process; the window's
// frames and wall milliseconds from its "[BENCH]" line.
bool run_demo(const char *display, const char *renderer, int scale, double *frames, double *wall_ms,
              std::string *log_text) {
    const fs::path bin(TESSARY_BINARY_DIR);
    const fs::path cue = bin / "demo" / "demo.cue", rom = bin / "bios" / "openbios.bin";
    const fs::path dir = fs::temp_directory_path() / ("tessary_bench_present_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path toml = dir / "game.toml", log = dir / "run.log";
    std::ofstream(toml) << "[game]\nname = \"Demo\"\nexe = \""
                        << (fs::path(TESSARY_GUEST_DIR) / "demo.exe").string()
                        << "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\nsupersampling = " << scale
                        << "\n";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        windowed_child_setup(log, dir, display,
                             (std::to_string(kFirstFrame) + ":" + std::to_string(kLastFrame)).c_str());
        // The wall pacer off: no frame period, and the guest's video
        // standard does not set one again.
        g_mod_native_vblank_rate = 1;
        g_guest_frame_period_ms = 0;
        g_frame_period_ms = 0;
        std::vector<std::string> args{"tessary",     "--no-launcher", "--renderer", renderer, "--game",
                                      toml.string(), "--bios",        rom.string(), "--disc", cue.string()};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::exit(host_main(int(args.size()), argv.data()));
    }
    *log_text = child_log(pid, log);
    const size_t at = log_text->find("[BENCH] window=");
    int a = 0, b = 0, f = 0;
    if (at == std::string::npos ||
        std::sscanf(log_text->c_str() + at, "[BENCH] window=%d:%d frames=%d wall_ms=%lf", &a, &b, &f,
                    wall_ms) != 4)
        return false;
    *frames = f;
    return *wall_ms > 0;
}

void demo_fps(benchmark::State &state, const char *renderer, int scale) {
    // A server of this run's own: the child leaves through exit(), which
    // would stop a server held by a static object.
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    double frames = 0, total_ms = 0;
    for (auto _ : state) {
        double f = 0, ms = 0;
        std::string log;
        if (!run_demo(x.display().c_str(), renderer, scale, &f, &ms, &log)) {
            state.SkipWithError(("no [BENCH] line: " + log.substr(0, 300)).c_str());
            return;
        }
        state.SetIterationTime(ms / 1000.0);
        frames += f;
        total_ms += ms;
    }
    if (total_ms > 0) state.counters["fps"] = frames / (total_ms / 1000.0);
}

void BM_DemoFps_Software1x(benchmark::State &s) { demo_fps(s, "software", 1); }
void BM_DemoFps_CpuHiRes4x(benchmark::State &s) { demo_fps(s, "software", 4); }
void BM_DemoFps_OpenGl1x(benchmark::State &s) { demo_fps(s, "opengl", 1); }
void BM_DemoFps_OpenGl4x(benchmark::State &s) { demo_fps(s, "opengl", 4); }
void vulkan_fps(benchmark::State &s, int scale) {
    if (!test_common::use_lavapipe(false)) {
        s.SkipWithError("lavapipe (mesa-vulkan-drivers) is not installed");
        return;
    }
    demo_fps(s, "vulkan", scale);
}
void BM_DemoFps_Vulkan1x(benchmark::State &s) { vulkan_fps(s, 1); }
void BM_DemoFps_Vulkan4x(benchmark::State &s) { vulkan_fps(s, 4); }
BENCHMARK(BM_DemoFps_Software1x)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFps_CpuHiRes4x)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFps_OpenGl1x)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFps_OpenGl4x)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFps_Vulkan1x)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DemoFps_Vulkan4x)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Compose plus swap of a 320 x 240 VRAM picture in a 1280 x 960 window,
// every present forced; the GL work is finished inside the timing.
void present_latency(benchmark::State &state, int scale) {
    SDL_Window *win = bench_window::gl_shown_with_vram(state, "present latency", 1280, 960, scale);
    if (!win) return;
    bench_window::time_vram_presents(state);
    gl_renderer_shutdown();
    glb_set_scale(1);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void BM_PresentLatency1x(benchmark::State &s) { present_latency(s, 1); }
void BM_PresentLatency4x(benchmark::State &s) { present_latency(s, 4); }
// The demo game: the program itself (build/tessary) in a child pinned to
// the first two cores this process may use, windowed on the virtual X
// server, frames 120..720 of its own benchmark window.
struct DemoGameRun {
    double frames = 0, wall_ms = 0, guest_ms = 0;
};

bool run_demo_game(const char *display, bool render_thread, DemoGameRun *out, std::string *log_text) {
    const fs::path bin(TESSARY_BINARY_DIR);
    const fs::path dir = fs::temp_directory_path() / ("tessary_bench_game_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path toml = dir / "game.toml", log = dir / "run.log";
    std::ofstream(toml) << "[game]\nname = \"Skyrend\"\nexe = \""
                        << (fs::path(TESSARY_GUEST_DIR) / "demogame.exe").string()
                        << "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\nrender_thread = "
                        << (render_thread ? "true" : "false") << "\n";
    const std::string program = (bin / "tessary").string(), rom = (bin / "bios" / "openbios.bin").string(),
                      cue = (bin / "demo" / "game.cue").string();
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t allowed, two;
        CPU_ZERO(&two);
        if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
            for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
                if (CPU_ISSET(c, &allowed)) {
                    CPU_SET(c, &two);
                    ++n;
                }
            sched_setaffinity(0, sizeof two, &two);
        }
        windowed_child_setup(log, dir, display, "120:720");
        std::vector<std::string> args{program,       "--no-launcher", "--renderer", "opengl", "--game",
                                      toml.string(), "--bios",        rom,          "--disc", cue};
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        _exit(127);
    }
    *log_text = child_log(pid, log);
    const size_t at = log_text->find("[BENCH] window=");
    int a = 0, b = 0, f = 0;
    if (at == std::string::npos ||
        std::sscanf(log_text->c_str() + at, "[BENCH] window=%d:%d frames=%d wall_ms=%lf guest_work_ms=%lf",
                    &a, &b, &f, &out->wall_ms, &out->guest_ms) != 5)
        return false;
    out->frames = f;
    return out->wall_ms > 0 && f > 0;
}

void BM_DemoGameOpenGl1xTwoCores(benchmark::State &state) {
    const bool render_thread = state.range(0) != 0;
    test_common::Xvfb x("1280x1024x24");
    if (!x.ok()) {
        state.SkipWithError("Xvfb could not start");
        return;
    }
    DemoGameRun sum;
    for (auto _ : state) {
        DemoGameRun r;
        std::string log;
        if (!run_demo_game(x.display().c_str(), render_thread, &r, &log)) {
            state.SkipWithError(("no [BENCH] line: " + log.substr(0, 300)).c_str());
            return;
        }
        state.SetIterationTime(r.wall_ms / 1000.0);
        sum.frames += r.frames;
        sum.wall_ms += r.wall_ms;
        sum.guest_ms += r.guest_ms;
    }
    if (sum.wall_ms <= 0) return;
    const double fps = sum.frames / (sum.wall_ms / 1000.0);
    state.counters["fps"] = fps;
    state.counters["real_time"] = fps / 59.94;
    state.counters["emu_ms_per_frame"] = sum.guest_ms / sum.frames;
}
BENCHMARK(BM_DemoGameOpenGl1xTwoCores)
    ->ArgName("render_thread")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_PresentLatency1x)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentLatency4x)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
