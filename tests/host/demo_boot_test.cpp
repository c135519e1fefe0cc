// The program's main road on the built-in demo: reset vector -> boot ROM ->
// CD-ROM -> SYSTEM.CNF -> demo EXE -> GPU. Each run happens in a child
// process that calls the host's entry with the benchmark window variables;
// when the run ends the child writes the displayed picture (read from VRAM)
// and the demo's result block, which the test compares with the committed
// golden picture and between translated and interpreted runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../guest/guest_elf.h"
#include "common/lavapipe.h"
#include "common/precondition.h"
#include "console_protocols.h"
#include "core/fntrace.h"
#include "e2e_util.h"
#include "gpu/core/gpu_render.h"
#include "gpu/gl/gl_state.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/screenshot.h"
#include "gpu/present/vblank_present.h"
#include "host/host_disc_boot.h"
#include "host/host_display_shot.h"
#include "host/host_pad_hold.h"
#include "host/host_pause.h"
#include "host/host_session.h"
#include "host_test_util.h"
#include "native/bios_backend.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;

using e2e::kBinary;
using e2e::kBootRom;
using e2e::kDemoCue;
const fs::path kGolden = fs::path(TESSARY_FIXTURE_DIR) / "demo" / "demo_frame_140.png";
constexpr int kLastFrame = 140;

// Where the child's exit hook writes its picture, result block and the
// front door's backend.
std::string g_shot_path, g_result_path, g_backend_path;
uint32_t g_result_addr;

void write_display_and_result() {
    host_write_display_png(g_shot_path.c_str());
    if (FILE* f = std::fopen(g_backend_path.c_str(), "w")) {
        std::fprintf(f, "%d\n", gr_backend());
        std::fclose(f);
    }
    if (FILE* f = std::fopen(g_result_path.c_str(), "w")) {
        // The kernel window in RAM still equals the image bytes it was
        // copied from (what kernel blessing compares).
        const PsxBiosImage& img = psx_bios_active_image;
        const uint8_t* rom = memory_get_bios_ptr();
        const uint8_t* low = memory_get_ram_ptr();
        const bool window = img.kbless_ram_hi > img.kbless_ram_lo && rom && low &&
                            std::memcmp(low + img.kbless_ram_lo, rom + img.kbless_rom_off,
                                        img.kbless_ram_hi - img.kbless_ram_lo) == 0;
        std::fprintf(f, "started=%d kernel=%d\n", fntrace_is_game_started() ? 1 : 0, window ? 1 : 0);
        const uint8_t* ram = memory_get_ram_ptr();
        for (int i = 0; i < 24 && ram; ++i) {
            uint32_t v;
            std::memcpy(&v, ram + ((g_result_addr & 0x1FFFFFu) + 4u * i), 4);
            std::fprintf(f, "%08X\n", v);
        }
        std::fclose(f);
    }
}

struct DemoRun {
    int status = -1;
    std::string output;
    fs::path shot;
    std::string result;
    std::string backend;
};

// Runs the program's entry in a child with `args` and extra environment.
DemoRun run_demo(const ScratchDir& dir, const std::string& tag, std::vector<std::string> args,
                 const std::vector<std::pair<std::string, std::string>>& env,
                 const std::string& program = "demo", const std::function<void()>& in_child = {}) {
    DemoRun r;
    r.shot = dir / (tag + ".png");
    const fs::path result = dir / (tag + ".result");
    const fs::path log = dir / (tag + ".log");
    std::string error;
    auto elf =
        tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / (program + ".elf")).string(), error);
    EXPECT_TRUE(elf) << error;
    const uint32_t result_addr = elf && elf->symbol("result") ? *elf->symbol("result") : 0;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (::chdir(dir.path().c_str()) != 0) _exit(120);
        ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
        ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        ::setenv("PSX_BENCH_WINDOW", ("60:" + std::to_string(kLastFrame)).c_str(), 1);
        // Only the case's own variables steer the run.
        for (const char* v :
             {"DISPLAY", "SDL_VIDEODRIVER", "PSX_BIOS_HLE", "PSX_BIOS_HLE_KEEP_INTRO", "PSX_FORCE_INTERP",
              "PSX_HOLD_PADS", "PSX_SHELLWIN_INTERP", "PSX_HLE_SCHEDULER"})
            ::unsetenv(v);
        ::setenv("PSX_BENCH_EXIT", "1", 1);
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        g_shot_path = r.shot.string();
        g_result_path = result.string();
        g_backend_path = (dir / (tag + ".backend")).string();
        g_result_addr = result_addr;
        std::atexit(write_display_and_result);
        if (in_child) in_child();
        // Memory cards in the run's own folder: parallel runs sharing the
        // cards beside the test program see each other's card claims, and
        // the warning on screen would be in their pictures.
        if (std::find(args.begin(), args.end(), "--memcard-dir") == args.end())
            args.insert(args.end(), {"--memcard-dir", dir.path().string()});
        args.insert(args.begin(), "tessary");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::exit(host_main(int(args.size()), argv.data()));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.output = host_test::read_file(log);
    r.result = host_test::read_file(result);
    r.backend = host_test::read_file(dir / (tag + ".backend"));
    return r;
}

std::vector<uint8_t> png_pixels(const fs::path& p, uint32_t* w, uint32_t* h) {
    return host_test::png_rgb_rows(p, w, h);
}

using e2e::have_demo;

// Writes <dir>/<stem>.cue/.bin with the fixture-disc tool (arguments passed
// as they are, no shell); returns the cue path.
std::string make_disc(const ScratchDir& dir, const std::string& stem, const std::vector<std::string>& args) {
    PlatProcessOptions o;
    o.argv = {(kBinary / "tools" / "mkdisc" / "mkdisc").string(), "--out", (dir / stem).string()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeout_ms = 60000;
    PlatProcessResult r;
    plat_process_run(o, &r);
    EXPECT_TRUE(r.started && !r.timed_out && r.exit_code == 0) << stem << ": " << r.output;
    return (dir / (stem + ".cue")).string();
}

TEST(DemoBoot, BootsTheDemoFromTheResetVectorAndShowsItsFrame) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    DemoRun run = run_demo(dir, "translated",
                           {"--headless", "--bios", kBootRom.string(), "--disc", kDemoCue.string()}, {});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("tessary runtime: executing from PC=0xBFC00000"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("[BENCH] window=60:140 frames=80"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[BENCH] self_exit=normal frame=140"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FATAL"), std::string::npos) << run.output;

    // The demo ran: its marker and a frame count near the host's.
    std::istringstream words(run.result);
    std::vector<uint32_t> w;
    std::string first;
    std::getline(words, first);
    EXPECT_EQ(first, "started=1 kernel=1")
        << "the demo's entry must be dispatched as the game's start, and the "
           "kernel window must still hold the image's kernel";
    for (std::string line; std::getline(words, line);) w.push_back(uint32_t(std::stoul(line, nullptr, 16)));
    ASSERT_GE(w.size(), 10u) << run.result;
    EXPECT_EQ(w[0], 0xDE30C0BEu);
    EXPECT_GT(w[1], 60u);
    EXPECT_LE(w[1], uint32_t(kLastFrame));
    EXPECT_GE(w[7], 1u);
    EXPECT_LE(w[7], 3u);  // a convex cube shows one to three faces
    EXPECT_GT(w[9], 0u);  // the tone's envelope is up

    uint32_t gw = 0, gh = 0, sw = 0, sh = 0;
    const std::vector<uint8_t> golden = png_pixels(kGolden, &gw, &gh);
    const std::vector<uint8_t> shot = png_pixels(run.shot, &sw, &sh);
    ASSERT_FALSE(shot.empty());
    // A differing picture is kept beside the build for review.
    if (shot != golden)
        fs::copy_file(run.shot, kBinary / "demo_frame_actual.png", fs::copy_options::overwrite_existing);
    ASSERT_FALSE(golden.empty()) << "golden picture missing: " << kGolden;
    EXPECT_EQ(sw, gw);
    EXPECT_EQ(sh, gh);
    EXPECT_TRUE(shot == golden) << "the frame differs from " << kGolden << "; new picture: " << run.shot;
}

TEST(DemoBoot, InterpretedRunMatchesTranslatedRun) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const std::vector<std::string> args{"--headless", "--bios", kBootRom.string(), "--disc",
                                        kDemoCue.string()};
    DemoRun a = run_demo(dir, "translated", args, {});
    DemoRun b = run_demo(dir, "interpreted", args, {{"PSX_FORCE_INTERP", "1"}});
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_EQ(a.result, b.result);
    EXPECT_TRUE(host_test::read_file(a.shot) == host_test::read_file(b.shot));
}

std::vector<uint32_t> result_words(const std::string& text) {
    std::istringstream in(text);
    std::vector<uint32_t> w;
    std::string line;
    std::getline(in, line);  // started=
    while (std::getline(in, line)) w.push_back(uint32_t(std::stoul(line, nullptr, 16)));
    return w;
}

// The ROM offers its intro as the shell entry: skipped once by default (the
// demo starts about the intro's 20 frames earlier), played when the run
// keeps the intro.
TEST(DemoBoot, ShellIntroSkippedOnceUnlessKept) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const std::vector<std::string> args{"--headless", "--bios", kBootRom.string(), "--disc",
                                        kDemoCue.string()};
    DemoRun skip = run_demo(dir, "skip", args, {});
    DemoRun keep = run_demo(dir, "keep", args, {{"PSX_BIOS_HLE_KEEP_INTRO", "1"}});
    ASSERT_EQ(skip.status, 0) << skip.output;
    ASSERT_EQ(keep.status, 0) << keep.output;
    const auto s = result_words(skip.result), k = result_words(keep.result);
    ASSERT_GE(s.size(), 2u);
    ASSERT_GE(k.size(), 2u);
    EXPECT_GE(s[1], k[1] + 18u) << s[1] << " vs " << k[1];
    EXPECT_LE(s[1], k[1] + 22u) << s[1] << " vs " << k[1];
}

// Pad 1 held to the right through PSX_HOLD_PADS moves the cube right; Cross
// held stops its rotation.
TEST(DemoBoot, HeldPadMovesTheCube) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const std::vector<std::string> args{"--headless", "--bios", kBootRom.string(), "--disc",
                                        kDemoCue.string()};
    DemoRun idle = run_demo(dir, "idle", args, {});
    DemoRun right = run_demo(dir, "right", args, {{"PSX_HOLD_PADS", "FFDF"}});
    DemoRun cross = run_demo(dir, "cross", args, {{"PSX_HOLD_PADS", "BFFF"}});
    ASSERT_EQ(idle.status, 0) << idle.output;
    ASSERT_EQ(right.status, 0) << right.output;
    ASSERT_EQ(cross.status, 0) << cross.output;
    EXPECT_NE(right.output.find("tessary: PSX_HOLD_PADS 1 port(s)"), std::string::npos);
    const auto i = result_words(idle.result), r = result_words(right.result), c = result_words(cross.result);
    ASSERT_GE(i.size(), 9u);
    ASSERT_GE(r.size(), 9u);
    ASSERT_GE(c.size(), 9u);
    EXPECT_EQ(i[2], 0u);       // no button
    EXPECT_EQ(i[3], 0u);       // cube centred
    EXPECT_EQ(r[2], 0x0020u);  // right
    EXPECT_EQ(r[3], 480u);     // moved right to its limit
    EXPECT_EQ(r[5], i[5]);     // still turning as without the pad
    EXPECT_EQ(c[2], 0x4000u);  // cross
    EXPECT_EQ(c[3], 0u);
    EXPECT_EQ(c[5], 0u);  // no rotation
    EXPECT_FALSE(host_test::read_file(idle.shot) == host_test::read_file(right.shot));
    EXPECT_FALSE(host_test::read_file(idle.shot) == host_test::read_file(cross.shot));
}

TEST(DemoBoot, PadHoldWords) {
    unsigned w[2];
    EXPECT_EQ(host_pad_hold_parse("FFDF", w), 1);
    EXPECT_EQ(w[0], 0xFFDFu);
    EXPECT_EQ(w[1], 0xFFFFu);
    EXPECT_EQ(host_pad_hold_parse("ffdf,7fff", w), 2);
    EXPECT_EQ(w[1], 0x7FFFu);
    EXPECT_EQ(host_pad_hold_parse("zz", w), 0);
    EXPECT_EQ(w[0], 0xFFFFu);
    EXPECT_EQ(host_pad_hold_parse(nullptr, w), 0);
}

// In a window (on a virtual screen) the demo is shown paced like the
// console, and its picture moves from one frame to the next.
TEST(DemoBoot, WindowedRunMovesThePicture) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    const std::vector<std::string> args{"--no-launcher", "--bios", kBootRom.string(), "--disc",
                                        kDemoCue.string()};
    DemoRun a = run_demo(dir, "early", args, {{"DISPLAY", x.display()}, {"PSX_BENCH_WINDOW", "60:100"}});
    DemoRun b = run_demo(dir, "late", args, {{"DISPLAY", x.display()}, {"PSX_BENCH_WINDOW", "60:110"}});
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    EXPECT_EQ(a.output.find("headless frontend enabled"), std::string::npos) << a.output;
    EXPECT_NE(b.output.find("[BENCH] self_exit=normal frame=110"), std::string::npos) << b.output;
    const std::string pa = host_test::read_file(a.shot), pb = host_test::read_file(b.shot);
    ASSERT_FALSE(pa.empty());
    ASSERT_FALSE(pb.empty());
    EXPECT_NE(pa, pb);
}

// With the OpenGL renderer asked for, the demo runs in a window with the
// OpenGL pipeline up (Mesa's software driver), the front door reports the
// OpenGL backend to the end, and the run shuts down normally.
TEST(DemoBoot, OpenGlRendererComesUpForTheDemo) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    DemoRun run = run_demo(
        dir, "opengl",
        {"--no-launcher", "--renderer", "opengl", "--bios", kBootRom.string(), "--disc", kDemoCue.string()},
        {{"DISPLAY", x.display()},
         {"LIBGL_ALWAYS_SOFTWARE", "1"},
         {"SDL_AUDIODRIVER", "dummy"},
         {"PSX_BENCH_WINDOW", "60:80"}});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string& out = run.output;
    const size_t chosen = out.find("tessary: renderer = opengl (opengl)\n");
    const size_t created = out.find("tessary: OpenGL context created (");
    const size_t ready = out.find(
        "tessary: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU "
        "copy/upload)\ntessary: GL textured batching = HLE\n");
    ASSERT_NE(chosen, std::string::npos) << out;
    ASSERT_NE(created, std::string::npos) << out;
    ASSERT_NE(ready, std::string::npos) << out;
    EXPECT_LT(chosen, created);
    EXPECT_LT(created, ready);
    EXPECT_NE(out.find("llvmpipe", created), std::string::npos) << out;
    EXPECT_EQ(out.find("falling back to software"), std::string::npos) << out;
    EXPECT_NE(out.find("[BENCH] self_exit=normal frame=80"), std::string::npos) << out;
    EXPECT_EQ(run.backend, "1\n");
    EXPECT_EQ(run.result.rfind("started=1", 0), 0u) << run.result;
    // The picture GL drew reached VRAM: the cube and its shaded backdrop
    // show many colours.
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> shot = png_pixels(run.shot, &w, &h);
    ASSERT_FALSE(shot.empty());
    std::set<uint32_t> colours;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &shot[size_t(y) * (size_t(w) * 3 + 1) + 1 + 3 * size_t(x)];
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    EXPECT_GT(colours.size(), 50u);
}

// The demo drawn by the OpenGL renderer at 1x without dithering (hidden
// context, so that the run is frame for frame the headless one) against the
// software rasteriser's golden picture. The pixels that differ come from
// the GL rasteriser's sample point (see the renderer's parity tests);
// their count is locked.
TEST(DemoBoot, OpenGlPictureAgainstTheSoftwareGolden) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    DemoRun run = run_demo(
        dir, "hidden-opengl", {"--headless-opengl", "--bios", kBootRom.string(), "--disc", kDemoCue.string()},
        {{"DISPLAY", x.display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"PSX_DITHERING", "0"}}, "demo", [] {});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("tessary: GL GPU pipeline ready (internal scale 1x"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.backend, "1\n");
    uint32_t gw = 0, gh = 0, w = 0, h = 0;
    const std::vector<uint8_t> golden = png_pixels(kGolden, &gw, &gh);
    const std::vector<uint8_t> shot = png_pixels(run.shot, &w, &h);
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    ASSERT_EQ(shot.size(), golden.size());
    int differing = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t at = size_t(y) * (size_t(w) * 3 + 1) + 1 + 3 * size_t(x);
            differing +=
                shot[at] != golden[at] || shot[at + 1] != golden[at + 1] || shot[at + 2] != golden[at + 2];
        }
    // Both evaluate colours and texel coordinates on the triangle's plane,
    // rounded as the console rounds; the few pixels left are cube edges
    // where GL's sample point decides coverage (docs/renderer-differences.md).
    EXPECT_LE(differing, 8);
}

// The demo drawn by the Vulkan renderer at 1x on lavapipe against the
// software rasteriser's golden picture, from VRAM read back at the last
// frame. The pixels that differ come from the Vulkan rasteriser's sample
// point; their count is locked.
TEST(DemoBoot, VulkanPictureAgainstTheSoftwareGolden) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    const std::string icd = test_common::lavapipe_icd_file();
    if (icd.empty()) TESSARY_MISSING("lavapipe (mesa-vulkan-drivers) is not installed");
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    DemoRun run = run_demo(
        dir, "vulkan",
        {"--no-launcher", "--renderer", "vulkan", "--bios", kBootRom.string(), "--disc", kDemoCue.string()},
        {{"DISPLAY", x.display()}, {"VK_ICD_FILENAMES", icd}, {"SDL_AUDIODRIVER", "dummy"}});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("tessary: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready"),
              std::string::npos)
        << run.output;
    // Until the host keeps a Vulkan session (it needs the Vulkan presenter)
    // the software renderer draws the picture.
    if (run.backend != "2\n") GTEST_SKIP() << "the host hands Vulkan sessions to the software renderer";
    uint32_t gw = 0, gh = 0, w = 0, h = 0;
    const std::vector<uint8_t> golden = png_pixels(kGolden, &gw, &gh);
    const std::vector<uint8_t> shot = png_pixels(run.shot, &w, &h);
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    ASSERT_EQ(shot.size(), golden.size());
    int differing = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t at = size_t(y) * (size_t(w) * 3 + 1) + 1 + 3 * size_t(x);
            differing +=
                shot[at] != golden[at] || shot[at + 1] != golden[at + 1] || shot[at + 2] != golden[at + 2];
        }
    // The few pixels left are cube edges where the device's sample point
    // decides coverage (docs/renderer-differences.md).
    EXPECT_LE(differing, 8);
}

// The demo under the OpenGL renderer leaves the same picture with the
// render thread off, on, and on with the present thread swapping.
TEST(DemoBoot, OpenGlRenderThreadLeavesTheSamePicture) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    std::vector<uint8_t> shots[3];
    for (int on = 0; on < 3; ++on) {
        SCOPED_TRACE(on);
        const std::string tag = on == 2 ? "present-thread" : on ? "thread-on" : "thread-off";
        const fs::path toml = dir / (tag + ".toml");
        host_test::write_file(
            toml, "[game]\nname = \"Demo\"\nexe = \"" + (fs::path(TESSARY_GUEST_DIR) / "demo.exe").string() +
                      "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\nrender_thread = " +
                      (on ? "true" : "false") + "\n" + (on == 2 ? "present_thread = true\n" : ""));
        DemoRun run =
            run_demo(dir, tag,
                     {"--headless-opengl", "--game", toml.string(), "--bios", kBootRom.string(), "--disc",
                      kDemoCue.string()},
                     {{"DISPLAY", x.display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"PSX_DITHERING", "0"}},
                     "demo", [] {});
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(
            run.output.find("tessary: render thread on (OpenGL, 2 frame(s) in flight)") != std::string::npos,
            on >= 1)
            << run.output;
        EXPECT_EQ(run.output.find("tessary: present thread on (3 slots)") != std::string::npos, on == 2)
            << run.output;
        uint32_t w = 0, h = 0;
        shots[on] = png_pixels(run.shot, &w, &h);
        ASSERT_FALSE(shots[on].empty());
    }
    EXPECT_TRUE(shots[0] == shots[1]);
    EXPECT_TRUE(shots[0] == shots[2]);
}

// Behind the OpenGL render thread an NVIDIA driver's vsync is not trusted
// (its swaps go to the desktop compositor unsynchronised): the cadence says
// the wall-clock pacer alone paces the frames, unless the player trusts the
// driver. Mesa stands in for the vendor by its vendor-string override.
TEST(DemoBoot, DriverVsyncBehindAnNvidiaRenderThreadIsNotTrusted) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    const fs::path toml = dir / "thread.toml";
    host_test::write_file(
        toml, "[game]\nname = \"Demo\"\nexe = \"" + (fs::path(TESSARY_GUEST_DIR) / "demo.exe").string() +
                  "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\nrender_thread = true\n");
    const std::string untrusted = "driver vsync off (Windows GL, NVIDIA render thread: DWM composes)";
    struct Case {
        const char *tag, *vendor, *trust;
        bool untrusted;
    } cases[] = {{"nvidia", "NVIDIA Corporation", "", true},
                 {"trusted", "NVIDIA Corporation", "1", false},
                 {"mesa", "", "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        std::vector<std::pair<std::string, std::string>> env = {
            {"DISPLAY", x.display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"PSX_TRUST_DRIVER_VSYNC", c.trust}};
        if (*c.vendor) env.emplace_back("force_gl_vendor", c.vendor);
        DemoRun run = run_demo(dir, c.tag,
                               {"--headless-opengl", "--game", toml.string(), "--bios", kBootRom.string(),
                                "--disc", kDemoCue.string()},
                               env);
        ASSERT_EQ(run.status, 0) << run.output;
        ASSERT_NE(run.output.find("tessary: render thread on (OpenGL"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(untrusted) != std::string::npos, c.untrusted) << run.output;
    }
}

// Where the child's OpenGL present writes its screenshot of frame 140.
std::string g_present_shot_path;

// The mods' HUD hook runs inside every OpenGL present, before the present
// takes its screenshots: at frame 140 it asks for one.
void request_shot_at_frame_140(int, int, void*) {
    if (s_frame_count == uint64_t(kLastFrame)) present_shot_request(g_present_shot_path.c_str());
}

// The window column (or row) whose centre samples source texel x of n
// drawn over `size` pixels with the present's half-texel inset.
int sample_at(int x, int n, int size) {
    int c = int(std::lround(double(x) * size / (n - 1) - 0.5));
    return std::clamp(c, 0, size - 1);
}

// The demo in a window with the OpenGL renderer presenting (no dithering,
// no smoothing) at 1x and 4x: the present's screenshot of the last frame
// against the software golden picture, both cut to 5 bits per channel
// (the screenshot has c << 3, the software scan-out c << 3 | c >> 2). At
// 1x the pixels that differ are those of the GL rasteriser's triangles
// (their count is locked by the hidden-context run above); at 4x the
// screenshot, box-filtered back to 1x, stays close to the golden (its mean
// difference, 0.17 of a 5-bit step, is locked).
TEST(DemoBoot, OpenGlWindowPresentAgainstTheSoftwareGolden) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    uint32_t gw = 0, gh = 0;
    const std::vector<uint8_t> golden = png_pixels(kGolden, &gw, &gh);
    ASSERT_FALSE(golden.empty());
    auto gold = [&](uint32_t px, uint32_t py, int c) {
        return golden[size_t(py) * (gw * 3 + 1) + 1 + 3 * px + c] >> 3;
    };
    ScratchDir dir;
    for (int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        const std::string tag = "window" + std::to_string(scale);
        const fs::path toml = dir / (tag + ".toml");
        host_test::write_file(
            toml,
            "[game]\nname = \"Demo\"\nexe = \"" + (fs::path(TESSARY_GUEST_DIR) / "demo.exe").string() +
                "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\nantialiasing = false\nsupersampling = " +
                std::to_string(scale) + "\n");
        const std::string shot = (dir / (tag + "_present.png")).string();
        DemoRun run = run_demo(dir, tag,
                               {"--no-launcher", "--renderer", "opengl", "--game", toml.string(), "--bios",
                                kBootRom.string(), "--disc", kDemoCue.string()},
                               {{"DISPLAY", x.display()},
                                {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                {"SDL_AUDIODRIVER", "dummy"},
                                {"PSX_BENCH_WINDOW", "60:141"},
                                {"PSX_DITHERING", "0"}},
                               "demo", [shot] {
                                   g_present_shot_path = shot;
                                   host_test::hud_draw_from_first_frame(request_shot_at_frame_140);
                               });
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(
            run.output.find("tessary: GL GPU pipeline ready (internal scale " + std::to_string(scale) + "x"),
            std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("[BENCH] self_exit=normal frame=141"), std::string::npos) << run.output;
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> px = png_pixels(shot, &w, &h);
        ASSERT_FALSE(px.empty()) << run.output;
        const GlPresentFit f = gl_present_fit(int(w), int(h), 4, 3);
        const int top = int(h) - f.dy - f.vh;  // the fit is measured from the bottom
        auto at = [&](int cx, int cy, int c) {
            return int(px[size_t(cy) * (w * 3 + 1) + 1 + 3 * size_t(cx) + c]);
        };
        if (scale == 1) {
            int differing = 0;
            for (uint32_t y = 0; y < gh; ++y)
                for (uint32_t xx = 0; xx < gw; ++xx) {
                    const int cx = f.dx + sample_at(int(xx), int(gw), f.vw),
                              cy = top + sample_at(int(y), int(gh), f.vh);
                    bool same = true;
                    for (int c = 0; c < 3; ++c) same = same && (at(cx, cy, c) >> 3) == gold(xx, y, c);
                    differing += !same;
                }
            EXPECT_LE(differing, 8);
        } else {
            // The window holds two window pixels per source pixel each way.
            ASSERT_EQ(f.vw, int(2 * gw));
            ASSERT_EQ(f.vh, int(2 * gh));
            double total = 0;
            for (uint32_t y = 0; y < gh; ++y)
                for (uint32_t xx = 0; xx < gw; ++xx)
                    for (int c = 0; c < 3; ++c) {
                        const int cx = f.dx + 2 * int(xx), cy = top + 2 * int(y);
                        const int box =
                            (at(cx, cy, c) + at(cx + 1, cy, c) + at(cx, cy + 1, c) + at(cx + 1, cy + 1, c)) /
                            4;
                        total += std::abs((box >> 3) - gold(xx, y, c));
                    }
            const double mean = total / (double(gw) * gh * 3);
            EXPECT_LE(mean, 0.17);
        }
    }
}

// The kernel's call tables and event services, used by a program that the
// ROM booted from a disc, behave as the kernel's event rules say.
TEST(DemoBoot, KernelServicesThroughTheCallVectors) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    make_disc(dir, "kernel",
              {"--exe", "KERNEL.EXE=" + (fs::path(TESSARY_GUEST_DIR) / "kernel_calls.exe").string()});
    const uint32_t want[24] = {0x4B45524Eu, 0xF1000000u, 0x1000u, 1u,          0x2000u, 0x4000u,
                               1u,          0x2000u,     0u,      1u,          0x1000u, 0xF1000001u,
                               1u,          0x2000u,     13u,     0xFFFFFFFFu, 1u,      0u,
                               7u,          0x5A5A1234u, 448u,    0u,          0u,      0x1000u};
    // The kernel's own code (PSX_BIOS_HLE=0), and the host serving the event
    // calls on the same blocks: the same results.
    for (const char* hle : {"0", "1"}) {
        DemoRun run =
            run_demo(dir, std::string("kernel") + hle,
                     {"--headless", "--bios", kBootRom.string(), "--disc", (dir / "kernel.cue").string()},
                     {{"PSX_BENCH_WINDOW", "30:60"}, {"PSX_BIOS_HLE", hle}}, "kernel_calls");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<uint32_t> w = result_words(run.result);
        ASSERT_GE(w.size(), 24u);
        for (int i = 0; i < 24; ++i)
            EXPECT_EQ(w[size_t(i)], want[i]) << "PSX_BIOS_HLE=" << hle << " result[" << i << "]";
    }
}

// The kernel's console services the way SDK-built programs use them, from
// a disc with pad 1 holding Cross: printf and putchar lines reach the host
// whole and in order under the guest TTY's line rules, calls the kernel
// lacks are named once each, chained interrupt handlers run once per
// vblank, and the pad service fills its buffers and the button word from
// the first vblank on.
TEST(DemoBoot, KernelConsoleServicesForSdkPrograms) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    make_disc(dir, "services",
              {"--exe", "SERVICES.EXE=" + (fs::path(TESSARY_GUEST_DIR) / "kernel_services.exe").string()});
    DemoRun run =
        run_demo(dir, "services",
                 {"--headless", "--bios", kBootRom.string(), "--disc", (dir / "services.cue").string()},
                 {{"PSX_BENCH_WINDOW", "30:105"}, {"PSX_HOLD_PADS", "BFFF"}}, "kernel_services");
    ASSERT_EQ(run.status, 0) << run.output;

    std::string letters;
    for (int i = 0; i < 300; ++i) letters += char('a' + i % 26);
    const std::vector<std::string> want = {
        "d=42 i=-7 u=3000000000 min=-2147483648",
        "x=beef X=BEEF p=80010000 o=17 #x=0xff #o=017",
        "[   42][42   ][00042][+42][ 42][-0042][0x002a]",
        "[T][Tessary][    boot][rom     ][ker][     7][7     ]%",
        "<NULL>",
        "putchar A and B",
        "puts line",
        letters.substr(0, 256),
        letters.substr(256),
        "tessary: boot ROM: unimplemented A(70h)",
        "tessary: boot ROM: unimplemented A(1FFh)",
        "tessary: boot ROM: unimplemented B(4Fh)",
        "tessary: boot ROM: unimplemented C(1Fh)",
        "done",
    };
    std::vector<std::string> tty;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("tty: ", 0) == 0) tty.push_back(line.substr(5));
    EXPECT_EQ(tty, want) << run.output;

    const std::vector<uint32_t> w = result_words(run.result);
    ASSERT_GE(w.size(), 23u) << run.result;
    EXPECT_EQ(w[0], 0x5E41CE5Du) << "the program did not finish";
    EXPECT_EQ(w[1], 39u);  // characters of the first printf
    EXPECT_EQ(w[2], 0u);   // unknown calls return 0
    EXPECT_EQ(w[3], 1u);   // ChangeClearRCnt: the kernel acknowledged the vblank
    EXPECT_EQ(w[4], 0u);
    EXPECT_EQ(w[5], 1u);  // ChangeClearPad
    EXPECT_EQ(w[6], 2u);
    // 60 handler calls took 60 frames (263 scanlines each).
    EXPECT_EQ(w[7], 60u);
    EXPECT_NEAR(double(w[8]), 60.0 * 263, 263 / 2.0);
    EXPECT_GE(w[9], 60u);  // the element enqueued last runs first and sees the vblank
    EXPECT_EQ(w[10], 0x1234u);
    EXPECT_GE(w[11], 1u);
    EXPECT_LE(w[11], 2u);
    EXPECT_EQ(w[12], 0xBFFF7300u);  // status 00, ID 73 (analog), buttons FF BF (Cross)
    EXPECT_EQ(w[13], 0u);
    EXPECT_EQ(w[14], 2u);
    EXPECT_GE(w[15], 1u);  // the button word changed within two frames
    EXPECT_LE(w[15], 2u);
    EXPECT_EQ(w[16], 0xFFFFFFBFu);  // pad 1: bytes FF BF, first in bits 8-15; pad 2: nothing pressed
    EXPECT_EQ(w[17], w[16]);
    EXPECT_EQ(w[18], 0u);  // no updates after StopPad
    EXPECT_EQ(w[19], 1u);
    EXPECT_EQ(w[20], 0u);
    EXPECT_EQ(w[21], 0u);  // out of its chain, the handler is not called
    EXPECT_EQ(w[22], 3u);
}

// The kernel's pad service with the devices answering as the console does
// (console_protocols.h: a pad misses a byte sent before it acknowledged the
// one before): its polls from the vblank interrupt still fill the buffer
// and the button word with the held Cross.
TEST(DemoBoot, KernelPadServiceReadsThePadAsTheConsoleAnswers) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    make_disc(dir, "services",
              {"--exe", "SERVICES.EXE=" + (fs::path(TESSARY_GUEST_DIR) / "kernel_services.exe").string()});
    DemoRun run =
        run_demo(dir, "services",
                 {"--headless", "--bios", kBootRom.string(), "--disc", (dir / "services.cue").string()},
                 {{"PSX_BENCH_WINDOW", "30:200"}, {"PSX_HOLD_PADS", "BFFF"}}, "kernel_services",
                 [] { console_protocols::install(); });
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<uint32_t> w = result_words(run.result);
    ASSERT_GE(w.size(), 23u) << run.result;
    EXPECT_EQ(w[0], 0x5E41CE5Du) << "the program did not finish";
    EXPECT_EQ(w[12], 0xBFFF7300u);  // status 00, ID 73 (analog), buttons FF BF (Cross)
    EXPECT_EQ(w[16], 0xFFFFFFBFu);  // pad 1: bytes FF BF; pad 2: nothing pressed
}

// Discs and BIOS files the built-in ROM cannot boot: one line, exit 1.
TEST(DemoBoot, DiscsThatCannotBootEndWithOneLine) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const std::string exe = (fs::path(TESSARY_GUEST_DIR) / "demo.exe").string();
    auto make = [&](const std::string& stem, const std::vector<std::string>& args) {
        return make_disc(dir, stem, args);
    };
    host_test::write_file(dir / "junk.bin", std::string(300000, '\x5A'));
    host_test::write_file(dir / "junk.cue",
                          "FILE \"junk.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    host_test::write_file(dir / "long.bin", std::string(600000, '\0'));
    host_test::write_file(dir / "short.bin", std::string(1000, '\0'));
    host_test::write_file(dir / "zero.bin", std::string(512 * 1024, '\0'));
    std::string noise(512 * 1024, '\0');
    uint32_t x = 0x2545F491u;
    for (char& ch : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        ch = char(x);
    }
    host_test::write_file(dir / "noise.bin", noise);
    // The demo's EXE with one header word changed, booted from a disc whose
    // SYSTEM.CNF names it (added as a plain file, so the disc tool takes it
    // as it is).
    const std::string exe_bytes = host_test::read_file(exe);
    // The demo's own BSS address and size (header words 0x28 and 0x2C), for
    // the cases that change only one of them.
    auto header_word = [&](size_t at) {
        return uint32_t(uint8_t(exe_bytes[at])) | uint32_t(uint8_t(exe_bytes[at + 1])) << 8 |
               uint32_t(uint8_t(exe_bytes[at + 2])) << 16 | uint32_t(uint8_t(exe_bytes[at + 3])) << 24;
    };
    char bss_at[16];
    std::snprintf(bss_at, sizeof bss_at, "0x%08X", header_word(0x28));
    const std::string bss_size = std::to_string(header_word(0x2C));
    auto patched = [&](const std::string& stem, uint32_t offset, uint32_t value) {
        std::string bytes = exe_bytes;
        for (int i = 0; i < 4; ++i) bytes[offset + i] = char(value >> (8 * i));
        host_test::write_file(dir / (stem + ".exe"), bytes);
        return make("exe_" + stem, {"--file", "DEMO.EXE=" + (dir / (stem + ".exe")).string(), "--system-cnf",
                                    "BOOT = cdrom:\\DEMO.EXE;1"});
    };
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string line;
        fs::path bios = kBootRom;
    } cases[] = {
        {"missing disc", {"--disc", (dir / "nowhere.cue").string()}, "Disc Image Not Found: "},
        {"corrupt disc",
         {"--disc", (dir / "junk.cue").string()},
         "has no ISO 9660 volume, so it cannot be booted"},
        {"no SYSTEM.CNF",
         {"--disc", make("bare", {"--file", "README.TXT=" + exe})},
         "has no SYSTEM.CNF, so it cannot be booted"},
        {"no BOOT line",
         {"--disc", make("noboot", {"--exe", "DEMO.EXE=" + exe, "--system-cnf", "TCB = 4"})},
         "names no boot file"},
        {"boot file absent",
         {"--disc",
          make("absent", {"--exe", "DEMO.EXE=" + exe, "--system-cnf", "BOOT = cdrom:\\GONE.EXE;1"})},
         "the boot file GONE.EXE named by SYSTEM.CNF is not on"},
        {"boot file not an EXE",
         {"--disc", make("notexe", {"--file", "DEMO.EXE=" + kDemoCue.string(), "--system-cnf",
                                    "BOOT = cdrom:\\DEMO.EXE;1"})},
         "the boot file DEMO.EXE on"},
        {"text past the end of RAM",
         {"--disc", patched("high", 0x18, 0x801FF800u)},
         "DEMO.EXE on " + (dir / "exe_high.cue").string() +
             " puts its text at 0x801FF800..0x802007FF, outside RAM (the boot ROM loads into physical "
             "0x00010000..0x001FFFFF)"},
        {"text size not whole sectors",
         {"--disc", patched("odd", 0x1C, 0x0FFCu)},
         "declares 4092 bytes of text, not a non-zero multiple of 2048"},
        {"text longer than the file",
         {"--disc", patched("long", 0x1C, 0x2000u)},
         "declares 8192 bytes of text, but the file holds only 4096 after its header"},
        {"entry point not aligned",
         {"--disc", patched("pc", 0x10, 0x80010002u)},
         "starts at 0x80010002, which is not word-aligned"},
        {"BSS of 4 GB",
         {"--disc", patched("bss", 0x2C, 0xFFFFFFFCu)},
         "has 4294967292 bytes of BSS at " + std::string(bss_at) + ", outside RAM"},
        {"BSS past the end of RAM",
         {"--disc", patched("bsshigh", 0x28, 0x801FFF80u)},
         "has " + bss_size + " bytes of BSS at 0x801FFF80, outside RAM"},
        {"no disc at all", {}, "tessary: no disc to boot (give one with --disc)"},
        // The CRC-32 values are Python's zlib.crc32 of the files.
        {"BIOS file too long",
         {"--disc", kDemoCue.string()},
         "BIOS Mismatch: That BIOS (600000 bytes, CRC32 D0FDD3B3)",
         dir / "long.bin"},
        {"BIOS file too short",
         {"--disc", kDemoCue.string()},
         "BIOS Mismatch: That BIOS (1000 bytes, CRC32 060B1780)",
         dir / "short.bin"},
        {"BIOS image of zeros",
         {"--disc", kDemoCue.string()},
         "BIOS Mismatch: That BIOS (524288 bytes, CRC32 75660AAC)",
         dir / "zero.bin"},
        {"BIOS file that does not exist",
         {"--disc", kDemoCue.string()},
         "tessary: the BIOS file " + (dir / "no_such_bios.bin").string() +
             " does not exist: pass --bios with a BIOS image that exists, choose one in the launcher, or "
             "leave "
             "both out to play on the built-in BIOS",
         dir / "no_such_bios.bin"},
        {"BIOS image of noise",
         {"--disc", kDemoCue.string()},
         "BIOS Mismatch: That BIOS (524288 bytes, CRC32 3E6BEBF6)",
         dir / "noise.bin"},
    };
    for (auto& c : cases) {
        std::vector<std::string> args{"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--bios");
        args.push_back(c.bios.string());
        DemoRun run = run_demo(dir, "case", args, {});
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.output;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << c.name << "\n" << run.output;
        // One line names the failure; the guest never starts.
        EXPECT_EQ(run.output.find("executing from PC"), std::string::npos) << c.name << "\n" << run.output;
        size_t failure_lines = 0;
        std::istringstream in(run.output);
        for (std::string line; std::getline(in, line);)
            if (line.find(c.line) != std::string::npos) ++failure_lines;
        EXPECT_EQ(failure_lines, 1u) << c.name;
        // A BIOS file that is refused is not replaced by the built-in one.
        EXPECT_EQ(run.output.find("Using bundled"), std::string::npos) << c.name << "\n" << run.output;
    }
}

// The boot ROM walks folders to any depth, and so does the host's check of
// the disc: a boot file two folders down boots the demo.
TEST(DemoBoot, BootFileInNestedFoldersBoots) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const std::string exe = (fs::path(TESSARY_GUEST_DIR) / "demo.exe").string();
    const std::string cue = make_disc(dir, "nested",
                                      {"--file", "GAME/DATA/DEMO.EXE=" + exe, "--system-cnf",
                                       "BOOT = cdrom:\\GAME\\DATA\\DEMO.EXE;1\r\nTCB = 4\r\n"});
    DemoRun run = run_demo(dir, "nested", {"--headless", "--bios", kBootRom.string(), "--disc", cue},
                           {{"PSX_BENCH_WINDOW", "30:60"}});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.result.rfind("started=1", 0), 0u) << run.result;
    const std::vector<uint32_t> w = result_words(run.result);
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(w[0], 0xDE30C0BEu);
    EXPECT_GT(w[1], 0u);
}

TEST(DemoBoot, SystemCnfBootPath) {
    const std::pair<const char*, const char*> cases[] = {
        {"BOOT = cdrom:\\DEMO.EXE;1\r\nTCB = 4\r\n", "DEMO.EXE"},
        {"TCB=4\nboot=cdrom:\\GAME\\MAIN.EXE;1\n", "GAME\\MAIN.EXE"},
        {"  BOOT\t=\tcdrom:/X.EXE", "X.EXE"},
        {"BOOT = cdrom0:\\SLUS_000.01;1", "SLUS_000.01"},
        {"TCB = 4\nEVENT = 16\n", ""},
        {"BOOTX = cdrom:\\A.EXE;1", ""},
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(host_system_cnf_boot_path(text), want) << text;
}

}  // namespace
