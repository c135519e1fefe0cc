// Whole-program speed of the two demo discs, one row per way of running
// them, and one table at the end with every figure the speed goals name:
// the cube demo over frames 60-600 and the demo game over frames 600-1200
// (its attract demo: the 3D level with its HUD, XA music and sound
// effects), run headless as scripts/demo runs them (with the game
// description the build writes beside each disc, so the demo game's level
// modules run native from the module cache), translated and interpreted
// (PSX_FORCE_INTERP) with idle skipping off and on (PSX_IDLE_SKIP); the demo
// game as the README runs it (frames 60-1800, idle skipping as its
// description sets it), translated and interpreted; the demo
// game with the debug server's phase sampler; the demo game windowed at 1x
// on the software renderer, paced to the console's rate, for the CPU it
// costs per emulated second, with idle skipping as its description sets it
// (on, as the player runs it) and forced off; the demo game windowed at 1x
// on OpenGL (Mesa's software driver) on two cores, with the render thread
// off and on, for whether it keeps the console's rate and what the
// emulation thread costs; the demo game windowed on OpenGL at 1x and at 4x
// internal resolution on two cores over its intro movie (frames 150-240)
// and its title (frames 250-480), for the frame time (the window's wall time
// less the pacer's waits, per frame) and the peak memory; the OpenGL draw
// benchmark's finished pixels at scale 1 (bench_tessary's
// BM_GlTexturedPixelsFinished/1, run as a child); and the translated sum
// loop's time over the same loop in C (bench_tessary's BM_SumLoopTranslated
// and BM_SumLoopHostC, as a child).
//
// One run is one child process (a headless row keeps the fastest of three).
// Its time is the wall clock of the benchmark window from the program's
// "[BENCH]" line. Counters: fps and x_real_time of the window, and
// cpu_per_emulated_s, the child's user plus system time
// (start-up included) over the emulated seconds it ran; for windowed rows
// also the same split by thread, sampled from /proc every 100 ms:
// emu_thread (the child's main thread, which runs the emulation),
// raster_threads (the GL driver's rasteriser threads, "llvmpipe-N") and
// other_threads. The last row, summary, sets the rows' figures against each
// other and prints the table of goals: each figure, its bar and whether it
// is met.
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
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "../tests/common/xvfb.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;

// Runs of each headless row; the fastest is kept.
constexpr int kHeadlessRuns = 3;

struct DemoFramesRow {
    const char *name;
    const char *stem;  // disc under build/demo
    int first, last;   // benchmark window, in frames
    bool interpret;
    int idle_skip;         // 0 off, 1 on, -1 as the game description says (as the player runs it)
    int debug_port;        // > 0: the debug server and its 1 kHz phase sampler run
    bool windowed;         // in a window on a virtual X server, paced at 1x
    const char *renderer;  // windowed: "software" or "opengl" (Mesa's software driver, on two cores)
    bool render_thread;    // OpenGL: the render thread on
    int scale = 1;         // internal resolution (supersampling)
};

const DemoFramesRow kDemoFramesRows[] = {
    {"cube_translated", "demo", 60, 600, false, 0, 0, false, nullptr, false},
    {"cube_interpreted", "demo", 60, 600, true, 0, 0, false, nullptr, false},
    {"cube_translated_idle_skip", "demo", 60, 600, false, 1, 0, false, nullptr, false},
    {"cube_interpreted_idle_skip", "demo", 60, 600, true, 1, 0, false, nullptr, false},
    {"game_translated", "game", 600, 1200, false, 0, 0, false, nullptr, false},
    {"game_interpreted", "game", 600, 1200, true, 0, 0, false, nullptr, false},
    {"game_translated_idle_skip", "game", 600, 1200, false, 1, 0, false, nullptr, false},
    {"game_interpreted_idle_skip", "game", 600, 1200, true, 1, 0, false, nullptr, false},
    {"game_translated_phase_sampler", "game", 600, 1200, false, 0, 43917, false, nullptr, false},
    {"game_as_readme_translated", "game", 60, 1800, false, -1, 0, false, nullptr, false},
    {"game_as_readme_interpreted", "game", 60, 1800, true, -1, 0, false, nullptr, false},
    {"game_windowed_software_1x", "game", 60, 3660, false, -1, 0, true, "software", false},
    {"game_windowed_software_1x_no_idle_skip", "game", 60, 3660, false, 0, 0, true, "software", false},
    {"game_windowed_opengl_1x", "game", 600, 1800, false, -1, 0, true, "opengl", false},
    {"game_windowed_opengl_1x_render_thread", "game", 600, 1800, false, -1, 0, true, "opengl", true},
    {"game_opengl_1x_intro", "game", 150, 240, false, -1, 0, true, "opengl", false, 1},
    {"game_opengl_4x_intro", "game", 150, 240, false, -1, 0, true, "opengl", false, 4},
    {"game_opengl_1x_title", "game", 250, 480, false, -1, 0, true, "opengl", false, 1},
    {"game_opengl_4x_title", "game", 250, 480, false, -1, 0, true, "opengl", false, 4},
};

// What each row that ran measured, by row name, for the summary.
struct DemoFramesFigures {
    std::map<std::string, double> real_time;       // real-time factor
    std::map<std::string, double> emu_thread_cpu;  // windowed rows: emulation-thread CPU per emulated second
    std::map<std::string, double> process_cpu;     // whole-process CPU per emulated second
    // Windowed rows: frame time (ms: the window's wall time less the pacer's
    // waits, per frame) and peak memory (MB).
    std::map<std::string, double> frame_ms;
    std::map<std::string, double> peak_mb;
};

DemoFramesFigures &demo_frames_figures() {
    static DemoFramesFigures figures;
    return figures;
}

// Finished OpenGL pixels per second at scale 1, once its row ran (0: not).
double &demo_frames_gl_draw_mpx() {
    static double mpx = 0;
    return mpx;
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

// CPU seconds of the newest child's threads, grouped, and its peak memory.
struct DemoFramesThreadCpu {
    double emulation = 0;  // the main thread
    double raster = 0;     // the GL driver's rasteriser threads
    double other = 0;
    double peak_mb = 0;  // the largest resident size the kernel recorded
};

// Watches the children of this process while a run goes on and keeps the
// last CPU time seen of each thread of the newest "tessary" child: the
// child is gone, and its threads with it, when the run returns. A thread
// that ended between two samples keeps its last sample.
class DemoFramesThreadWatch {
public:
    DemoFramesThreadWatch() : thread_([this] { watch(); }) {}
    ~DemoFramesThreadWatch() {
        stop_ = true;
        thread_.join();
    }
    DemoFramesThreadCpu seconds() {
        std::lock_guard<std::mutex> lock(mutex_);
        DemoFramesThreadCpu out;
        out.peak_mb = peak_kb_ / 1024.0;
        for (const auto &[tid, t] : threads_) {
            if (tid == child_) {
                out.emulation += t.second;
            } else if (t.first.rfind("llvmpipe", 0) == 0) {
                out.raster += t.second;
            } else {
                out.other += t.second;
            }
        }
        return out;
    }

private:
    static long find_child() {
        const long self = long(::getpid());
        long child = 0;
        std::error_code ec;
        for (fs::directory_iterator it("/proc", fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream f(it->path() / "stat");
            std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            const size_t close = text.rfind(')');
            if (close == std::string::npos || text.find("(tessary)") == std::string::npos) continue;
            long ppid = 0;
            char state = 0;
            if (std::sscanf(text.c_str() + close + 2, "%c %ld", &state, &ppid) == 2 && ppid == self)
                child = std::atol(name.c_str());
        }
        return child;
    }
    void watch() {
        long child = 0;
        while (!stop_) {
            if (child == 0 || demo_frames_thread_cpu(child, child) < 0) child = find_child();
            if (child != 0) {
                std::error_code ec;
                std::ifstream status(fs::path("/proc") / std::to_string(child) / "status");
                for (std::string line; std::getline(status, line);)
                    if (line.rfind("VmHWM:", 0) == 0) {
                        const double kb = std::strtod(line.c_str() + 6, nullptr);
                        std::lock_guard<std::mutex> lock(mutex_);
                        if (child_ != child) {
                            threads_.clear();
                            child_ = child;
                            peak_kb_ = 0;
                        }
                        if (kb > peak_kb_) peak_kb_ = kb;
                    }
                const fs::path tasks = fs::path("/proc") / std::to_string(child) / "task";
                for (fs::directory_iterator it(tasks, ec), end; !ec && it != end; it.increment(ec)) {
                    const long tid = std::atol(it->path().filename().c_str());
                    const double s = demo_frames_thread_cpu(child, tid);
                    if (s < 0) continue;
                    std::ifstream f(it->path() / "comm");
                    std::string comm;
                    std::getline(f, comm);
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (child_ != child) {
                        threads_.clear();
                        child_ = child;
                        peak_kb_ = 0;
                    }
                    threads_[tid] = {comm, s};
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    long child_ = 0;
    double peak_kb_ = 0;
    std::map<long, std::pair<std::string, double>> threads_;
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
    // A changed description sits beside the original: its paths are read
    // from the folder that holds it and the program's licence.
    const fs::path changed_toml =
        bin / "demo" / ("bench_" + std::to_string(::getpid()) + "_" + std::string(row.stem) + ".toml");
    fs::path toml = bin / "demo" / (std::string(row.stem) + ".toml");
    if (row.render_thread || row.scale > 1) {
        // The demo game's description with the render thread or an internal
        // resolution asked for.
        std::ifstream in(toml);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t at = text.find("[video]\n");
        if (at == std::string::npos) {
            state.SkipWithError("the demo game's description has no [video] table");
            return;
        }
        if (row.render_thread) text.insert(at + 8, "render_thread = true\n");
        if (row.scale > 1) text.insert(at + 8, "supersampling = " + std::to_string(row.scale) + "\n");
        toml = changed_toml;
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
        // Each disc runs with its own game description, as scripts/demo and
        // the player's program run it (the demo game's level modules come
        // native from the module cache only with it).
        if (row.windowed) o.argv.insert(o.argv.end(), {"--renderer", row.renderer});
        o.argv.insert(o.argv.end(), {"--game", toml.string()});
        if (row.debug_port > 0) {
            o.argv.push_back("--debug-port");
            o.argv.push_back(std::to_string(row.debug_port));
        }
        o.extra_env = {{"TESSARY_NO_MESSAGE_BOXES", "1"},
                       {"PSX_RUNTIME_PERF_DIAG", "1"},
                       {"PSX_BENCH_WINDOW", std::to_string(row.first) + ":" + std::to_string(row.last)},
                       {"PSX_BENCH_EXIT", "1"},
                       {"PSX_FORCE_INTERP", row.interpret ? "1" : "0"},
                       {"DISPLAY", x ? x->display() : std::string()},
                       {"SDL_VIDEODRIVER", "x11"},
                       {"SDL_AUDIODRIVER", "dummy"}};
        if (row.idle_skip >= 0) o.extra_env.push_back({"PSX_IDLE_SKIP", row.idle_skip ? "1" : "0"});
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
        // A headless row is run three times and keeps its fastest run: on a
        // shared or virtual machine one run can lose a third of its speed to
        // the host, and the fastest is the one nothing else slowed.
        const int runs = row.windowed ? 1 : kHeadlessRuns;
        double cpu = 0, wall_ms = 0, pacer_ms = 0;
        int frames = 0;
        DemoFramesThreadCpu threads;
        bool failed = false;
        for (int run = 0; run < runs && !failed; ++run) {
            const double cpu_before = children_cpu_seconds();
            DemoFramesThreadCpu run_threads;
            {
                std::unique_ptr<DemoFramesThreadWatch> watch;
                if (row.windowed) watch = std::make_unique<DemoFramesThreadWatch>();
                plat_process_run(o, &r);
                if (watch) run_threads = watch->seconds();
            }
            const double run_cpu = children_cpu_seconds() - cpu_before;
            const size_t at = r.output.find("[BENCH] window=");
            int a = 0, b = 0, run_frames = 0;
            double run_wall_ms = 0, run_work_ms = 0, run_pacer_ms = 0;
            if (!r.started || r.exit_code != 0 || at == std::string::npos ||
                std::sscanf(r.output.c_str() + at,
                            "[BENCH] window=%d:%d frames=%d wall_ms=%lf guest_work_ms=%lf pacer_ms=%lf", &a,
                            &b, &run_frames, &run_wall_ms, &run_work_ms, &run_pacer_ms) != 6 ||
                run_wall_ms <= 0 || run_frames <= 0) {
                failed = true;
            } else if (run == 0 || run_wall_ms < wall_ms) {
                cpu = run_cpu;
                wall_ms = run_wall_ms;
                pacer_ms = run_pacer_ms;
                frames = run_frames;
                threads = run_threads;
            }
        }
        if (opengl) sched_setaffinity(0, sizeof before, &before);
        if (failed) {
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
        const double emulated_s = row.last / 60.0;
        state.counters["cpu_per_emulated_s"] = cpu / emulated_s;
        demo_frames_figures().process_cpu[row.name] = cpu / emulated_s;
        if (row.windowed) {
            // Sampled every 100 ms: the last tenth of a second may be missing.
            state.counters["emu_thread_cpu_per_emulated_s"] = threads.emulation / emulated_s;
            state.counters["raster_threads_cpu_per_emulated_s"] = threads.raster / emulated_s;
            state.counters["other_threads_cpu_per_emulated_s"] = threads.other / emulated_s;
            demo_frames_figures().emu_thread_cpu[row.name] = threads.emulation / emulated_s;
            state.counters["frame_ms"] = (wall_ms - pacer_ms) / frames;
            state.counters["peak_mb"] = threads.peak_mb;
            demo_frames_figures().frame_ms[row.name] = (wall_ms - pacer_ms) / frames;
            demo_frames_figures().peak_mb[row.name] = threads.peak_mb;
        }
        demo_frames_figures().real_time[row.name] = x_real_time;
    }
    std::error_code ec;
    fs::remove_all(cards, ec);
    fs::remove(changed_toml, ec);
}

// The OpenGL draw benchmark's finished textured pixels at scale 1, run from
// the benchmark program that holds it; its own virtual X server and Mesa's
// software driver, as in that program.
void demo_frames_gl_draw(benchmark::State &state) {
    const fs::path bench = fs::path(TESSARY_BINARY_DIR) / "bench" / "bench_tessary";
    for (auto _ : state) {
        PlatProcessOptions o;
        o.argv = {bench.string(), "--benchmark_filter=^BM_GlTexturedPixelsFinished/1/",
                  "--benchmark_format=json"};
        o.extra_env = {{"LIBGL_ALWAYS_SOFTWARE", "1"}};
        o.inherit_stderr = true;
        o.timeout_ms = 300000;
        PlatProcessResult r;
        plat_process_run(o, &r);
        std::smatch m;
        static const std::regex items("\"items_per_second\": *([0-9.eE+-]+)");
        if (!r.started || r.exit_code != 0 || !std::regex_search(r.output, m, items)) {
            state.SkipWithError(("the run of " + bench.string() + " gave no items_per_second").c_str());
            break;
        }
        const double mpx = std::strtod(m[1].str().c_str(), nullptr) / 1e6;
        state.counters["finished_mpx_per_s"] = mpx;
        demo_frames_gl_draw_mpx() = mpx;
        state.SetIterationTime(1e-9);
    }
}

// The translated sum loop's time over the same loop compiled as C, from
// bench_tessary's BM_SumLoopTranslated and BM_SumLoopHostC (the fastest of
// five repetitions of each, CPU time), once its row ran (0: not).
double &demo_frames_sum_loop_ratio() {
    static double ratio = 0;
    return ratio;
}

void demo_frames_sum_loop(benchmark::State &state) {
    const fs::path bench = fs::path(TESSARY_BINARY_DIR) / "bench" / "bench_tessary";
    for (auto _ : state) {
        PlatProcessOptions o;
        o.argv = {bench.string(), "--benchmark_filter=^BM_SumLoop(Translated|HostC)$",
                  "--benchmark_repetitions=5", "--benchmark_format=json"};
        o.inherit_stderr = true;
        o.timeout_ms = 300000;
        PlatProcessResult r;
        plat_process_run(o, &r);
        static const std::regex run(
            "\"name\": *\"(BM_SumLoop(Translated|HostC))\",[^}]*\"run_type\": "
            "*\"iteration\"[^}]*\"cpu_time\": "
            "*([0-9.eE+-]+)");
        double best[2] = {0, 0};
        for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), run);
             it != std::sregex_iterator(); ++it) {
            const int k = (*it)[2] == "Translated" ? 0 : 1;
            const double t = std::strtod((*it)[3].str().c_str(), nullptr);
            if (t > 0 && (best[k] == 0 || t < best[k])) best[k] = t;
        }
        if (!r.started || r.exit_code != 0 || best[0] <= 0 || best[1] <= 0) {
            state.SkipWithError(("the run of " + bench.string() + " gave no sum loop times").c_str());
            break;
        }
        state.counters["translated_over_c"] = best[0] / best[1];
        demo_frames_sum_loop_ratio() = best[0] / best[1];
        state.SetIterationTime(1e-9);
    }
}

// One goal of the table: a figure, its bar and which way the bar points.
struct DemoFramesGoal {
    const char *figure;
    double value;  // < 0: its rows did not run
    double bar;
    bool at_least;  // the figure must be at least the bar (else at most)
};

// The rows' figures against each other (those that ran), and the table of
// goals.
void demo_frames_summary(benchmark::State &state) {
    const auto &res = demo_frames_figures().real_time;
    auto value = [](const std::map<std::string, double> &m, const char *name) {
        const auto it = m.find(name);
        return it == m.end() ? -1.0 : it->second;
    };
    auto ratio = [&](const std::map<std::string, double> &m, const char *over, const char *under) {
        const double a = value(m, over), b = value(m, under);
        return a >= 0 && b > 0 ? a / b : -1.0;
    };
    for (auto _ : state) {
        const auto &emu = demo_frames_figures().emu_thread_cpu;
        const double sw_cpu = value(demo_frames_figures().process_cpu, "game_windowed_software_1x");
        const double sw_cpu_no_idle =
            value(demo_frames_figures().process_cpu, "game_windowed_software_1x_no_idle_skip");
        const double mpx = demo_frames_gl_draw_mpx();
        const double sum_loop = demo_frames_sum_loop_ratio();
        // The windowed software bar: half of the 40.4 CPU-s per 60 emulated
        // seconds the windowed demo game cost before the speed work.
        const DemoFramesGoal goals[] = {
            {"demo game as the README runs it, translated (x real time)",
             value(res, "game_as_readme_translated"), 40, true},
            {"demo game as the README runs it, interpreted (x real time)",
             value(res, "game_as_readme_interpreted"), 14, true},
            {"translated sum loop over the loop in C (time)", sum_loop > 0 ? sum_loop : -1, 3, false},
            {"demo game headless translated (x real time)", value(res, "game_translated"), 15, true},
            {"demo game headless interpreted (x real time)", value(res, "game_interpreted"), 6, true},
            {"demo game translated over interpreted", ratio(res, "game_translated", "game_interpreted"), 2,
             true},
            {"demo game translated, idle skipping on (x real time)", value(res, "game_translated_idle_skip"),
             -1, true},
            {"demo game interpreted, idle skipping on (x real time)",
             value(res, "game_interpreted_idle_skip"), -1, true},
            {"demo game translated, idle skipping on over off",
             ratio(res, "game_translated_idle_skip", "game_translated"), 1, true},
            {"demo game interpreted, idle skipping on over off",
             ratio(res, "game_interpreted_idle_skip", "game_interpreted"), 1, true},
            {"cube demo interpreted, no idle skipping (x real time)", value(res, "cube_interpreted"), 6,
             true},
            {"demo game windowed software 1x, CPU-s per 60 emulated s", sw_cpu >= 0 ? sw_cpu * 60 : -1, 20.2,
             false},
            {"  of it the emulation thread",
             value(emu, "game_windowed_software_1x") >= 0 ? value(emu, "game_windowed_software_1x") * 60 : -1,
             -1, false},
            {"  the same with idle skipping off, CPU-s per 60 emulated s",
             sw_cpu_no_idle >= 0 ? sw_cpu_no_idle * 60 : -1, -1, false},
            {"OpenGL draw, finished Mpx/s at scale 1", mpx > 0 ? mpx : -1, 20, true},
            {"demo game windowed OpenGL 1x on 2 cores (x real time)", value(res, "game_windowed_opengl_1x"),
             0.98, true},
            {"  the same with the render thread (x real time)",
             value(res, "game_windowed_opengl_1x_render_thread"), 0.98, true},
            {"OpenGL emulation-thread CPU, render thread on over off",
             ratio(emu, "game_windowed_opengl_1x_render_thread", "game_windowed_opengl_1x"), 1, false},
            {"windowed software 1x, emulation thread CPU-s/emulated s",
             value(emu, "game_windowed_software_1x"), 0.10, false},
            {"windowed software 1x, whole process CPU-s/emulated s", sw_cpu, 0.20, false},
            {"OpenGL 4x over 1x frame time, intro",
             ratio(demo_frames_figures().frame_ms, "game_opengl_4x_intro", "game_opengl_1x_intro"), 3, false},
            {"OpenGL 4x over 1x frame time, title",
             ratio(demo_frames_figures().frame_ms, "game_opengl_4x_title", "game_opengl_1x_title"), 3, false},
            {"OpenGL 4x peak memory (MB)", value(demo_frames_figures().peak_mb, "game_opengl_4x_title"), 500,
             false},
        };
        std::printf("\n%-58s %10s %8s  %s\n", "figure", "value", "bar", "met");
        for (const DemoFramesGoal &g : goals) {
            char bar[32] = "", val[32] = "-";
            if (g.bar >= 0) std::snprintf(bar, sizeof bar, "%s %.3g", g.at_least ? ">=" : "<=", g.bar);
            if (g.value >= 0) std::snprintf(val, sizeof val, "%.2f", g.value);
            const char *met = g.value < 0 || g.bar < 0                             ? ""
                              : (g.at_least ? g.value >= g.bar : g.value <= g.bar) ? "yes"
                                                                                   : "NO";
            std::printf("%-58s %10s %8s  %s\n", g.figure, val, bar, met);
        }
        std::printf("\n");
        std::fflush(stdout);
        auto counter = [&](const char *name, double v) {
            if (v >= 0) state.counters[name] = v;
        };
        counter("game_translated_over_interpreted", ratio(res, "game_translated", "game_interpreted"));
        counter("cube_translated_over_interpreted", ratio(res, "cube_translated", "cube_interpreted"));
        counter("game_translated_idle_skip_gain", ratio(res, "game_translated_idle_skip", "game_translated"));
        counter("game_interpreted_idle_skip_gain",
                ratio(res, "game_interpreted_idle_skip", "game_interpreted"));
        counter("cube_translated_idle_skip_gain", ratio(res, "cube_translated_idle_skip", "cube_translated"));
        counter("cube_interpreted_idle_skip_gain",
                ratio(res, "cube_interpreted_idle_skip", "cube_interpreted"));
        counter("windowed_software_cpu_s_per_60_emulated_s", sw_cpu >= 0 ? sw_cpu * 60 : -1);
        counter("opengl_render_thread_emu_cpu_ratio",
                ratio(emu, "game_windowed_opengl_1x_render_thread", "game_windowed_opengl_1x"));
        state.SetIterationTime(1e-9);
    }
}

[[maybe_unused]] const bool kDemoFramesRegistered = [] {
    for (const DemoFramesRow &row : kDemoFramesRows)
        benchmark::RegisterBenchmark(row.name, run_demo_frames_row, row)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("opengl_draw_finished_1x", demo_frames_gl_draw)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("sum_loop_translated_over_c", demo_frames_sum_loop)
        ->UseManualTime()
        ->Iterations(1);
    benchmark::RegisterBenchmark("summary", demo_frames_summary)->UseManualTime()->Iterations(1);
    return true;
}();

}  // namespace
