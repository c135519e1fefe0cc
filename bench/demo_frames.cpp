// Whole-program speed of the two demo discs, one row per way of running
// them, in one table: the cube demo over frames 60-600 and the demo game
// over frames 600-1200 (its attract demo: the 3D level with its HUD, XA
// music and sound effects), run headless as the player's program runs them,
// translated and interpreted (PSX_FORCE_INTERP) with idle skipping off and
// on (PSX_IDLE_SKIP); the demo game with the debug server's phase sampler;
// the demo game windowed at 1x on the software renderer, paced to the
// console's rate, for the CPU it costs per emulated second; and the demo game
// windowed at 1x on OpenGL (Mesa's software driver) on two cores, with the
// render thread off and on, for whether it keeps the console's rate and what
// the emulation thread costs.
//
// One run is one child process. Its time is the wall clock of the benchmark
// window from the program's "[BENCH]" line. Counters: fps and x_real_time
// of the window, and cpu_per_emulated_s, the child's user plus system time
// (start-up included) over the emulated seconds it ran; for windowed rows
// also emu_thread_cpu_per_emulated_s, the same for the child's main thread
// alone (the emulation thread). The last row, summary, sets the rows'
// figures against each other: translated over interpreted, idle skipping on
// over off for both discs, and the emulation thread's CPU on OpenGL with the
// render thread on over off.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/common/xvfb.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

struct DemoFramesRow {
    const char *name;
    const char *stem;  // disc under build/demo
    int first, last;   // benchmark window, in frames
    bool interpret, idle_skip;
    int debug_port;        // > 0: the debug server and its 1 kHz phase sampler run
    bool windowed;         // in a window on a virtual X server, paced at 1x
    const char *renderer;  // windowed: "software" or "opengl" (Mesa's software driver, on two cores)
    bool render_thread;    // OpenGL: the render thread on
};

const DemoFramesRow kDemoFramesRows[] = {
    {"cube_translated", "demo", 60, 600, false, false, 0, false, nullptr, false},
    {"cube_interpreted", "demo", 60, 600, true, false, 0, false, nullptr, false},
    {"cube_translated_idle_skip", "demo", 60, 600, false, true, 0, false, nullptr, false},
    {"cube_interpreted_idle_skip", "demo", 60, 600, true, true, 0, false, nullptr, false},
    {"game_translated", "game", 600, 1200, false, false, 0, false, nullptr, false},
    {"game_interpreted", "game", 600, 1200, true, false, 0, false, nullptr, false},
    {"game_translated_idle_skip", "game", 600, 1200, false, true, 0, false, nullptr, false},
    {"game_interpreted_idle_skip", "game", 600, 1200, true, true, 0, false, nullptr, false},
    {"game_translated_phase_sampler", "game", 600, 1200, false, false, 43917, false, nullptr, false},
    {"game_windowed_software_1x", "game", 60, 3660, false, false, 0, true, "software", false},
    {"game_windowed_opengl_1x", "game", 600, 1800, false, false, 0, true, "opengl", false},
    {"game_windowed_opengl_1x_render_thread", "game", 600, 1800, false, false, 0, true, "opengl", true},
};

// Real-time factor of every row that ran, for the summary.
std::map<std::string, double> &demo_frames_results() {
    static std::map<std::string, double> results;
    return results;
}

// Emulation-thread CPU per emulated second of the windowed rows that ran.
std::map<std::string, double> &demo_frames_emu_thread_cpu() {
    static std::map<std::string, double> results;
    return results;
}

// User plus system seconds of thread `tid` of process `pid`, or -1.
double demo_frames_thread_cpu(long pid, long tid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(text.substr(close + 2));
    std::string field;
    unsigned long long ut = 0, st = 0;
    for (int i = 0; i < 13 && in >> field; ++i) {
        if (i == 11) ut = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 12) st = std::strtoull(field.c_str(), nullptr, 10);
    }
    return double(ut + st) / double(sysconf(_SC_CLK_TCK));
}

// Watches the children of this process while a run goes on and keeps the
// last CPU time seen of the newest child's main thread (which runs the
// emulation): the child is gone, and its threads with it, when the run
// returns.
class DemoFramesMainThreadWatch {
public:
    DemoFramesMainThreadWatch() : thread_([this] { watch(); }) {}
    ~DemoFramesMainThreadWatch() {
        stop_ = true;
        thread_.join();
    }
    double seconds() const { return seconds_.load(); }

private:
    void watch() {
        const long self = long(::getpid());
        long child = 0;
        while (!stop_) {
            if (child == 0 || demo_frames_thread_cpu(child, child) < 0) {
                child = 0;
                std::error_code ec;
                for (fs::directory_iterator it("/proc", fs::directory_options::skip_permission_denied, ec),
                     end;
                     !ec && it != end; it.increment(ec)) {
                    const fs::directory_entry &e = *it;
                    const std::string name = e.path().filename().string();
                    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
                    std::ifstream f(e.path() / "stat");
                    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                    const size_t close = text.rfind(')');
                    if (close == std::string::npos || text.find("(tessary)") == std::string::npos) continue;
                    long ppid = 0;
                    char state = 0;
                    if (std::sscanf(text.c_str() + close + 2, "%c %ld", &state, &ppid) == 2 && ppid == self)
                        child = std::atol(name.c_str());
                }
            }
            if (child != 0) {
                const double s = demo_frames_thread_cpu(child, child);
                if (s >= 0) seconds_ = s;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<double> seconds_{0.0};
    std::thread thread_;
};

// The first two CPUs this thread may run on (all of them when it has fewer).
cpu_set_t demo_frames_two_cpus() {
    cpu_set_t all, two;
    CPU_ZERO(&all);
    CPU_ZERO(&two);
    sched_getaffinity(0, sizeof all, &all);
    int n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
        if (CPU_ISSET(c, &all)) {
            CPU_SET(c, &two);
            ++n;
        }
    return n == 2 ? two : all;
}

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void run_demo_frames_row(benchmark::State &state, const DemoFramesRow &row) {
    const fs::path bin(TESSARY_BINARY_DIR);
    const fs::path cue = bin / "demo" / (std::string(row.stem) + ".cue");
    const fs::path cards = fs::temp_directory_path() / ("tessary_bench_cards_" + std::to_string(::getpid()));
    const fs::path toml_dir =
        fs::temp_directory_path() / ("tessary_bench_toml_" + std::to_string(::getpid()));
    fs::path toml = bin / "demo" / "game.toml";
    if (row.render_thread) {
        // The demo game's description with the render thread asked for.
        std::ifstream in(toml);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("[video]\n");
        if (at == std::string::npos) {
            state.SkipWithError("the demo game's description has no [video] table");
            return;
        }
        text.insert(at + 8, "render_thread = true\n");
        fs::create_directories(toml_dir);
        toml = toml_dir / "game.toml";
        std::ofstream(toml) << text;
    }
    std::unique_ptr<test_common::Xvfb> x;
    if (row.windowed) {
        x = std::make_unique<test_common::Xvfb>("1280x1024x24");
        if (!x->ok()) {
            state.SkipWithError("Xvfb could not start");
            return;
        }
    }
    for (auto _ : state) {
        PlatProcessOptions o;
        o.argv = {(bin / "tessary").string(),
                  row.windowed ? "--no-launcher" : "--headless",
                  "--bios",
                  (bin / "bios" / "openbios.bin").string(),
                  "--disc",
                  cue.string(),
                  "--memcard-dir",
                  cards.string()};
        if (row.windowed) o.argv.insert(o.argv.end(), {"--renderer", row.renderer, "--game", toml.string()});
        if (row.debug_port > 0) {
            o.argv.push_back("--debug-port");
            o.argv.push_back(std::to_string(row.debug_port));
        }
        o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                       {"PSX_RUNTIME_PERF_DIAG", "1"},
                       {"PSX_BENCH_WINDOW", std::to_string(row.first) + ":" + std::to_string(row.last)},
                       {"PSX_BENCH_EXIT", "1"},
                       {"PSX_FORCE_INTERP", row.interpret ? "1" : "0"},
                       {"PSX_IDLE_SKIP", row.idle_skip ? "1" : "0"},
                       {"DISPLAY", x ? x->display() : std::string()},
                       {"SDL_VIDEODRIVER", "x11"},
                       {"SDL_AUDIODRIVER", "dummy"}};
        const bool opengl = row.renderer && std::string(row.renderer) == "opengl";
        if (opengl) o.extra_env.push_back({"LIBGL_ALWAYS_SOFTWARE", "1"});
        o.timeout_ms = 600000;
        PlatProcessResult r;
        // OpenGL runs on two cores: the child inherits this thread's CPUs.
        cpu_set_t before;
        CPU_ZERO(&before);
        sched_getaffinity(0, sizeof before, &before);
        if (opengl) {
            const cpu_set_t two = demo_frames_two_cpus();
            sched_setaffinity(0, sizeof two, &two);
        }
        const double cpu_before = children_cpu_seconds();
        double emu_thread_cpu = 0;
        {
            std::unique_ptr<DemoFramesMainThreadWatch> watch;
            if (row.windowed) watch = std::make_unique<DemoFramesMainThreadWatch>();
            plat_process_run(o, &r);
            if (watch) emu_thread_cpu = watch->seconds();
        }
        const double cpu = children_cpu_seconds() - cpu_before;
        if (opengl) sched_setaffinity(0, sizeof before, &before);
        const size_t at = r.output.find("[BENCH] window=");
        int a = 0, b = 0, frames = 0;
        double wall_ms = 0;
        if (!r.started || r.exit_code != 0 || at == std::string::npos ||
            std::sscanf(r.output.c_str() + at, "[BENCH] window=%d:%d frames=%d wall_ms=%lf", &a, &b, &frames,
                        &wall_ms) != 4 ||
            wall_ms <= 0 || frames <= 0) {
            state.SkipWithError(("the run of " + cue.string() + " gave no [BENCH] line").c_str());
            break;
        }
        state.SetIterationTime(wall_ms / 1000.0);
        const double x_real_time = frames * 1000.0 / wall_ms / 60.0;
        state.counters["frames"] = frames;
        state.counters["fps"] = frames * 1000.0 / wall_ms;
        state.counters["x_real_time"] = x_real_time;
        // The process ran up to the window's last frame, at 60 frames per
        // emulated second.
        state.counters["cpu_per_emulated_s"] = cpu / (row.last / 60.0);
        if (row.windowed) {
            // Sampled every 100 ms: the last tenth of a second may be missing.
            state.counters["emu_thread_cpu_per_emulated_s"] = emu_thread_cpu / (row.last / 60.0);
            demo_frames_emu_thread_cpu()[row.name] = emu_thread_cpu / (row.last / 60.0);
        }
        demo_frames_results()[row.name] = x_real_time;
    }
    std::error_code ec;
    fs::remove_all(cards, ec);
    fs::remove_all(toml_dir, ec);
}

// Ratios of the rows above (those that ran).
void demo_frames_summary(benchmark::State &state) {
    const auto &res = demo_frames_results();
    auto ratio = [&](const char *name, const char *over, const char *under) {
        const auto a = res.find(over), b = res.find(under);
        if (a != res.end() && b != res.end() && b->second > 0) state.counters[name] = a->second / b->second;
    };
    for (auto _ : state) {
        ratio("game_translated_over_interpreted", "game_translated", "game_interpreted");
        ratio("cube_translated_over_interpreted", "cube_translated", "cube_interpreted");
        ratio("game_translated_idle_skip_gain", "game_translated_idle_skip", "game_translated");
        ratio("game_interpreted_idle_skip_gain", "game_interpreted_idle_skip", "game_interpreted");
        ratio("cube_translated_idle_skip_gain", "cube_translated_idle_skip", "cube_translated");
        ratio("cube_interpreted_idle_skip_gain", "cube_interpreted_idle_skip", "cube_interpreted");
        const auto &emu = demo_frames_emu_thread_cpu();
        const auto on = emu.find("game_windowed_opengl_1x_render_thread"),
                   off = emu.find("game_windowed_opengl_1x");
        if (on != emu.end() && off != emu.end() && off->second > 0)
            state.counters["opengl_render_thread_emu_cpu_ratio"] = on->second / off->second;
        state.SetIterationTime(1e-9);
    }
}

[[maybe_unused]] const bool kDemoFramesRegistered = [] {
    for (const DemoFramesRow &row : kDemoFramesRows)
        benchmark::RegisterBenchmark(row.name, run_demo_frames_row, row)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("summary", demo_frames_summary)->UseManualTime()->Iterations(1);
    return true;
}();

}  // namespace
