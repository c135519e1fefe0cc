// The loopback debug server and the program's shutdown paths on real runs
// of the program on the demo disc: the server listens on 127.0.0.1 only,
// answers a client while the game runs (ping, memory, registers, a
// screenshot of the displayed frame, the present cadence), and quit or
// SIGTERM end the run through the normal shutdown, leaving memory cards and
// the last-run report behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../debug/json_check.h"
#include "../gpu/present/png_decode.h"
#include "../guest/guest_elf.h"
#include "common/crash_report_check.h"
#include "e2e_util.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::install_program;
using host_test::ScratchDir;

using e2e::have_demo;

std::vector<std::string> demo_args(const fs::path& program, const fs::path& cards) {
    return {program.string(), "--headless",           "--bios",        e2e::kBootRom.string(),
            "--disc",         e2e::kDemoCue.string(), "--memcard-dir", cards.string()};
}

// The server's frame counter, read through its frame command.
long long server_frame(int port) {
    return e2e::reply_int(e2e::request(port, R"({"cmd":"frame","id":1})"), "frame");
}

// Waits until the server's frame counter has reached frame; false when it
// has not by the limit.
bool reach_frame(int port, long long frame) {
    for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end;) {
        if (server_frame(port) >= frame) return true;
        ::usleep(20 * 1000);
    }
    return false;
}

std::string hex_of(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// Starts the demo with the server on a free loopback port; a port taken by
// someone else between the pick and the bind is tried again with another.
// Returns the port, 0 when the server did not start.
int start_with_server(std::unique_ptr<e2e::Child>& run, const fs::path& program, const fs::path& cwd,
                      const fs::path& cards, const std::vector<std::pair<std::string, std::string>>& env = {}) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int port = e2e::free_loopback_port();
        if (port <= 0) return 0;
        std::vector<std::string> args = demo_args(program, cards);
        args.push_back("--debug-port");
        args.push_back(std::to_string(port));
        run = std::make_unique<e2e::Child>();
        if (!run->start(args, cwd, env)) return 0;
        const std::string listening =
            "tessary: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n";
        if (run->wait_for(listening)) return port;
        if (run->output().find("bind(" + std::to_string(port) + ") FAILED") == std::string::npos) return 0;
    }
    return 0;
}

TEST(E2eDebugServer, LoopbackClientInspectsTheRunningDemoAndQuits) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    std::string error;
    const auto elf = tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / "demo.elf").string(), error);
    ASSERT_TRUE(elf) << error;
    ASSERT_TRUE(elf->symbol("result"));
    const uint32_t result_addr = *elf->symbol("result");
    const std::string exe = e2e::slurp(fs::path(TESSARY_GUEST_DIR) / "demo.exe");
    ASSERT_GT(exe.size(), 0x840u);

    ScratchDir dir;
    const fs::path program = install_program(dir.path());
    // The working folder (the server's output folder) differs from the
    // program's own folder.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    std::unique_ptr<e2e::Child> child;
    const int port = start_with_server(child, program, work, dir / "cards");
    ASSERT_TRUE(child);
    e2e::Child& run = *child;
    ASSERT_GT(port, 0) << run.output();

    // The program listens on 127.0.0.1:port and nowhere else.
    const std::vector<e2e::Listener> listeners = e2e::listening_sockets(run.pid());
    ASSERT_EQ(listeners.size(), 1u) << run.output();
    EXPECT_FALSE(listeners[0].v6);
    EXPECT_EQ(listeners[0].address, "0100007F");
    EXPECT_EQ(listeners[0].port, port);

    // The demo is running: its marker word is in RAM (read as bytes, lower
    // case, little-endian) and the frame counter moves between requests;
    // ping is answered with its fixed bytes meanwhile.
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08X", result_addr);
    const std::string marker_req =
        std::string(R"({"cmd":"read_ram","id":3,"addr":")") + addr + R"(","len":4})";
    const std::string marker_reply =
        std::string(R"({"id":3,"ok":true,"addr":")") + addr + R"(","len":4,"hex":"bec030de"})" + "\n";
    const long long first_frame = server_frame(port);
    ASSERT_GE(first_frame, 0);
    bool marker = false, moved = false;
    for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end && !(marker && moved);) {
        bool ok = false;
        ASSERT_EQ(e2e::request(port, R"({"cmd":"ping","id":7})", &ok),
                  "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n");
        ASSERT_TRUE(ok);
        marker = marker || e2e::request(port, marker_req) == marker_reply;
        // Well after the demo's first frames, so that its picture is shown.
        const long long now = server_frame(port);
        moved = moved || (now > first_frame && now >= 60);
    }
    ASSERT_TRUE(marker) << "the demo's marker never appeared";
    ASSERT_TRUE(moved) << "the frame counter did not move";

    // The demo's code in RAM is the EXE's text (loaded at the header's text
    // address), byte for byte.
    uint32_t text_addr = 0;
    for (int i = 3; i >= 0; --i) text_addr = (text_addr << 8) | uint8_t(exe[0x18 + i]);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", text_addr);
    EXPECT_EQ(
        e2e::request(port, std::string(R"({"cmd":"read_ram","id":4,"addr":")") + text + R"(","len":64})"),
        std::string(R"({"id":4,"ok":true,"addr":")") + text + R"(","len":64,"hex":")" +
            hex_of(exe.substr(0x800, 64)) + "\"}\n");
    // A byte written far above the demo's program reads back.
    EXPECT_EQ(e2e::request(port, R"({"cmd":"write_ram","id":5,"addr":"0x80100001","val":"0xA5"})"),
              "{\"id\":5,\"ok\":true}\n");
    EXPECT_EQ(e2e::request(port, R"({"cmd":"mem_words","id":6,"addr":"0x80100000","count":1})"),
              "{\"id\":6,\"ok\":true,\"addr\":\"0x80100000\",\"words\":[\"0x0000A500\"]}\n");

    // Registers: 32 general registers with r0 zero and the stack pointer in
    // the demo's stack below its initial top.
    const std::string regs = e2e::request(port, R"({"cmd":"get_registers","id":8})");
    const std::regex regs_form(
        R"(\{"id":8,"ok":true,"frame":[0-9]+,"gpr":\[("0x[0-9A-F]{8}",){31}"0x[0-9A-F]{8}"\],"hi":"0x[0-9A-F]{8}",)"
        R"("lo":"0x[0-9A-F]{8}","cop0_sr":"0x[0-9A-F]{8}","cop0_cause":"0x[0-9A-F]{8}","cop0_epc":"0x[0-9A-F]{8}",)"
        R"("i_stat":"0x[0-9A-F]{8}","i_mask":"0x[0-9A-F]{8}","pc":"0x[0-9A-F]{8}"\}\n)");
    ASSERT_TRUE(std::regex_match(regs, regs_form)) << regs;
    const size_t gpr = regs.find("\"gpr\":[");
    EXPECT_EQ(regs.substr(gpr + 7, 12), "\"0x00000000\"");
    const uint32_t sp = uint32_t(std::stoul(regs.substr(gpr + 7 + 29 * 13 + 3, 8), nullptr, 16));
    EXPECT_GE(sp, 0x80100000u) << regs;
    EXPECT_LE(sp, 0x801FFF00u) << regs;

    // A screenshot with a relative name lands in the working folder; a name
    // that leaves it is refused and nothing is written.
    // The frame counter is read just before and after, to know which frames
    // the picture can be; a busy machine that let many frames pass between
    // them makes the test take the shot again.
    long long shot_from = -1, shot_to = -1;
    for (int attempt = 0; attempt < 20 && (shot_from < 0 || shot_to - shot_from > 8); ++attempt) {
        shot_from = server_frame(port);
        const std::string reply =
            e2e::request(port, R"({"cmd":"screenshot_file","id":11,"path":"frame.png"})");
        shot_to = server_frame(port);
        ASSERT_EQ(reply, "{\"id\":11,\"ok\":true,\"path\":\"frame.png\",\"width\":320,\"height\":240}\n");
    }
    ASSERT_GE(shot_from, 60);
    ASSERT_LE(shot_to - shot_from, 8) << "the frame counter ran too far during every screenshot";
    ASSERT_TRUE(fs::exists(work / "frame.png"));
    EXPECT_FALSE(fs::exists(dir / "frame.png"));
    const std::string refused =
        e2e::request(port, R"({"cmd":"screenshot_file","id":12,"path":"../escape.png"})");
    EXPECT_EQ(refused.rfind("{\"id\":12,\"ok\":false,\"error\":\"", 0), 0u) << refused;
    EXPECT_FALSE(fs::exists(dir / "escape.png"));

    // The present cadence: a headless run presents nothing, so a valid
    // summary of no swaps.
    EXPECT_EQ(e2e::request(port, R"({"cmd":"perf","id":13})"),
              "{\"id\":13,\"ok\":true,\"valid\":true,\"measurement\":\"host_api_completion\",\"swaps\":0,"
              "\"span_ms\":0.0,\"fps\":0.00,\"mean_us\":0,\"p50_us\":0,\"p95_us\":0,\"p99_us\":0,"
              "\"max_us\":0,\"hitches\":0}\n");

    // quit answers first, then the program ends with status 0 through its
    // normal exit: memory cards in place, the report naming the quit.
    EXPECT_EQ(e2e::request(port, R"({"cmd":"quit","id":9})"), "{\"id\":9,\"ok\":true}\n");
    ASSERT_TRUE(run.wait_exit()) << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
    EXPECT_EQ(run.output().find("FATAL"), std::string::npos) << run.output();
    EXPECT_TRUE(fs::exists(dir / "cards" / "card1.mcd"));
    const std::string report = e2e::slurp(work / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"reason\": \"atexit\",\n  \"exit_origin\": \"tcp_quit\","), std::string::npos)
        << report.substr(0, 200);

    // The screenshot decodes, with a decoder of its own, to the displayed
    // frame. The demo draws the same picture at a given frame number in
    // every run, so the picture displayed at one of the frames the request
    // fell between, written at the end of a benchmark-window run by the
    // frame-shot tool, must be the same.
    std::string shot_rgb, err;
    int w = 0, h = 0;
    ASSERT_TRUE(presenttest::png_decode_python((work / "frame.png").string(), &shot_rgb, &w, &h, &err))
        << err;
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    const fs::path ref_dir = dir / "ref";
    fs::create_directories(ref_dir);
    std::vector<long long> tried;
    bool same = false;
    for (long long f = shot_from; f <= shot_to + 1 && !same; ++f) {
        const fs::path ref = ref_dir / ("frame-" + std::to_string(f) + ".png");
        e2e::Child shot;
        std::vector<std::string> args = demo_args(e2e::kBinary / "frameshot", dir / "cards");
        args.insert(args.begin() + 1, ref.string());
        ASSERT_TRUE(shot.start(args, ref_dir,
                               {{"PSX_RUNTIME_PERF_DIAG", "1"},
                                {"PSX_BENCH_WINDOW", "1:" + std::to_string(f)},
                                {"PSX_BENCH_EXIT", "1"}}));
        ASSERT_TRUE(shot.wait_exit()) << shot.output();
        ASSERT_EQ(shot.exit_code(), 0) << shot.output();
        std::string ref_rgb;
        int rw = 0, rh = 0;
        ASSERT_TRUE(presenttest::png_decode_python(ref.string(), &ref_rgb, &rw, &rh, &err)) << err;
        tried.push_back(f);
        same = rw == w && rh == h && ref_rgb == shot_rgb;
    }
    EXPECT_TRUE(same) << "the screenshot equals none of the frames " << tried.front() << ".." << tried.back();
}

// The cards of a blank, formatted memory card as the hardware defines it:
// frame 0 "MC" with its XOR checksum at byte 127, fifteen free directory
// frames (0xA0, next block 0xFFFF, checksum), frame 63 a copy of frame 0.
void expect_blank_card(const std::string& card) {
    ASSERT_EQ(card.size(), 131072u);
    auto frame = [&](int n) { return card.substr(size_t(n) * 128, 128); };
    auto checksum_ok = [](const std::string& f) {
        uint8_t x = 0;
        for (int i = 0; i < 127; ++i) x ^= uint8_t(f[i]);
        return x == uint8_t(f[127]);
    };
    EXPECT_EQ(card.substr(0, 2), "MC");
    EXPECT_TRUE(checksum_ok(frame(0)));
    for (int n = 1; n <= 15; ++n) {
        SCOPED_TRACE("directory frame " + std::to_string(n));
        const std::string f = frame(n);
        EXPECT_EQ(uint8_t(f[0]), 0xA0);
        EXPECT_EQ(uint8_t(f[8]), 0xFF);
        EXPECT_EQ(uint8_t(f[9]), 0xFF);
        EXPECT_TRUE(checksum_ok(f));
    }
    EXPECT_EQ(frame(63), frame(0));
}

// The GPU state names the displayed area and a VRAM peek of that area
// shows the displayed frame's pixels: a screenshot taken between the two
// decodes to the same picture, each 8-bit channel holding the pixel's 5-bit
// channel in its top bits (red bits 0-4, green 5-9, blue 10-14). The demo
// flips its double buffer once a frame and draws only into the hidden
// half, so the three replies agree whenever no vblank fell between the
// first GPU state and the last; a busy machine makes the test ask again.
TEST(E2eDebugServer, GpuStateAndVramPeekShowTheDisplayedFrame) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const fs::path program = install_program(dir.path());
    std::unique_ptr<e2e::Child> child;
    const int port = start_with_server(child, program, dir.path(), dir / "cards");
    ASSERT_TRUE(child);
    e2e::Child& run = *child;
    ASSERT_GT(port, 0) << run.output();
    // Well after the demo's first frames, so that its picture is shown.
    ASSERT_TRUE(reach_frame(port, 60));

    // The centre of the picture, where the cube turns over the background.
    constexpr int kX = 96, kY = 56, kW = 128, kH = 128;
    std::string before, peek, after;
    bool steady = false;
    for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end && !steady;) {
        before = e2e::request(port, R"({"cmd":"gpu_state","id":1})");
        const long long dx = e2e::reply_int(before, "display_x"), dy = e2e::reply_int(before, "display_y");
        ASSERT_EQ(e2e::request(port, R"({"cmd":"screenshot_file","id":2,"path":"shot.png"})"),
                  "{\"id\":2,\"ok\":true,\"path\":\"shot.png\",\"width\":320,\"height\":240}\n");
        peek = e2e::request(port, "{\"cmd\":\"vram_peek\",\"id\":3,\"x\":" + std::to_string(dx + kX) +
                                      ",\"y\":" + std::to_string(dy + kY) + ",\"w\":" + std::to_string(kW) +
                                      ",\"h\":" + std::to_string(kH) + "}");
        after = e2e::request(port, R"({"cmd":"gpu_state","id":4})");
        steady = e2e::reply_int(before, "cur_frame") == e2e::reply_int(after, "cur_frame") &&
                 e2e::reply_int(after, "display_x") == dx && e2e::reply_int(after, "display_y") == dy;
    }
    ASSERT_TRUE(steady) << "a vblank fell inside every attempt";
    // The demo's display: 320 x 240, 15-bit, on, in one of its two buffers.
    EXPECT_EQ(e2e::reply_int(before, "width"), 320) << before;
    EXPECT_EQ(e2e::reply_int(before, "height"), 240) << before;
    EXPECT_EQ(e2e::reply_int(before, "depth"), 15) << before;
    EXPECT_EQ(e2e::reply_int(before, "disabled"), 0) << before;
    EXPECT_EQ(e2e::reply_int(before, "display_x"), 0) << before;
    const long long dy = e2e::reply_int(before, "display_y");
    EXPECT_TRUE(dy == 0 || dy == 256) << before;

    const size_t at = peek.find("\"hex\":\"");
    ASSERT_NE(at, std::string::npos) << peek.substr(0, 200);
    const std::string hex = peek.substr(at + 7, size_t(kW) * kH * 4);
    ASSERT_EQ(hex.size(), size_t(kW) * kH * 4);
    std::string rgb, err;
    int w = 0, h = 0;
    ASSERT_TRUE(presenttest::png_decode_python((dir / "shot.png").string(), &rgb, &w, &h, &err)) << err;
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    int differing = 0, first_x = -1, first_y = -1, distinct = 0;
    uint16_t previous = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint16_t p = uint16_t(std::stoul(hex.substr((size_t(y) * kW + x) * 4, 4), nullptr, 16));
            if (p != previous) ++distinct;
            previous = p;
            const unsigned char* c = reinterpret_cast<const unsigned char*>(&rgb[(size_t(kY + y) * 320 + kX + x) * 3]);
            if ((c[0] >> 3) != (p & 31) || (c[1] >> 3) != ((p >> 5) & 31) || (c[2] >> 3) != ((p >> 10) & 31)) {
                if (differing++ == 0) first_x = x, first_y = y;
            }
        }
    EXPECT_EQ(differing, 0) << "first at " << first_x << "," << first_y;
    EXPECT_GT(distinct, 100) << "the peeked area holds no picture";

    EXPECT_EQ(e2e::request(port, R"({"cmd":"quit","id":9})"), "{\"id\":9,\"ok\":true}\n");
    ASSERT_TRUE(run.wait_exit()) << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
}

// The instruments' start-up variables are applied when the server starts in
// a real run, and the phase sampler samples the running game.
TEST(E2eDebugServer, StartupVariablesArmTheInstrumentsAndThePhaseSamplerRuns) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const fs::path program = install_program(dir.path());
    std::unique_ptr<e2e::Child> child;
    const int port = start_with_server(child, program, dir.path(), dir / "cards",
                                       {{"PSX_FN_FILTER", "0x80010000 - 0x80020000"},
                                        {"PSX_PC_PROBE", "0x80010000,0x80010010 0x80010000"},
                                        {"PSX_CYC_WATCH", "0x80010000-0x80010100"},
                                        {"PSX_CYC_WATCH_N", "5000"}});
    ASSERT_TRUE(child);
    e2e::Child& run = *child;
    ASSERT_GT(port, 0) << run.output();
    EXPECT_TRUE(run.wait_for("tessary: pc_probe armed (2 pcs)\n")) << run.output();
    EXPECT_TRUE(run.wait_for("tessary: cyc_watch armed from boot pc=0x80010000 end=0x80010100 n=1024\n"))
        << run.output();

    const std::string fn = e2e::request(port, R"({"cmd":"fn_stats","id":1})");
    EXPECT_NE(fn.find(R"("filter_lo":"0x80010000","filter_hi":"0x80020000","active":1)"), std::string::npos) << fn;
    const std::string probes = e2e::request(port, R"({"cmd":"pc_probe_dump","id":2})");
    EXPECT_EQ(e2e::reply_int(probes, "armed"), 1) << probes;
    EXPECT_EQ(e2e::reply_int(probes, "n_pcs"), 2) << probes;
    const std::string cyc = e2e::request(port, R"({"cmd":"cyc_watch_dump","id":3})");
    EXPECT_EQ(e2e::reply_int(cyc, "region"), 1) << cyc;
    EXPECT_EQ(e2e::reply_int(cyc, "max_hits"), 1024) << cyc;

    // Once the clock has passed a second boundary, the finished second holds
    // the samples taken in it. How many depends on the machine's load (the
    // sampler sleeps a millisecond between samples), so only that it
    // sampled is checked here; the bucket arithmetic has its own tests.
    long long samples = 0;
    for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end && samples <= 0;) {
        ::usleep(200 * 1000);
        samples = e2e::reply_int(e2e::request(port, R"({"cmd":"phase_profile","id":4,"window":1})"), "samples");
    }
    EXPECT_GT(samples, 0);
    EXPECT_EQ(e2e::reply_int(e2e::request(port, R"({"cmd":"freeze_check","id":5})"), "window"), 256);

    EXPECT_EQ(e2e::request(port, R"({"cmd":"quit","id":9})"), "{\"id\":9,\"ok\":true}\n");
    ASSERT_TRUE(run.wait_exit()) << run.output();
    EXPECT_EQ(run.exit_code(), 0) << run.output();
}

TEST(E2eShutdown, SignalEndsAHeadlessRunThroughTheNormalShutdown) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    struct Case {
        int sig;
        const char* origin;
    };
    for (const Case c : {Case{SIGTERM, "signal_sigterm"}, Case{SIGINT, "signal_sigint"}}) {
        SCOPED_TRACE(c.origin);
        ScratchDir dir;
        const fs::path program = install_program(dir.path());
        const fs::path cards = dir / "cards";
        fs::create_directories(cards);
        // Card 1 holds a save of its own, which must come through untouched;
        // card 2 does not exist yet.
        std::string card1(131072, '\0');
        card1[0] = 'M';
        card1[1] = 'C';
        card1[127] = 'M' ^ 'C';
        for (int i = 8192; i < 16384; ++i) card1[size_t(i)] = char(i * 7);
        host_test::write_file(cards / "card1.mcd", card1);

        e2e::Child run;
        ASSERT_TRUE(run.start(demo_args(program, cards), dir.path(), {{"PSX_RUNTIME_PERF_DIAG", "1"}}));
        // Printed on the first frame: the guest is running.
        ASSERT_TRUE(run.wait_for("tessary: runtime perf diagnostics enabled")) << run.output();
        // Without --debug-port nothing listens.
        EXPECT_TRUE(e2e::listening_sockets(run.pid()).empty());
        run.signal(c.sig);
        ASSERT_TRUE(run.wait_exit()) << run.output();
        EXPECT_EQ(run.exit_code(), 0) << run.output();
        EXPECT_EQ(run.term_signal(), 0);
        EXPECT_EQ(run.output().find("FATAL"), std::string::npos) << run.output();

        EXPECT_TRUE(e2e::slurp(cards / "card1.mcd") == card1) << "card 1 changed";
        expect_blank_card(e2e::slurp(cards / "card2.mcd"));
        const std::string report = e2e::slurp(dir / "psx_last_run_report.json");
        EXPECT_NE(
            report.find(std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\","),
            std::string::npos)
            << report.substr(0, 200);
        // Published whole: no temporary file is left beside it.
        for (const auto& e : fs::directory_iterator(dir.path()))
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
}

// The program started on a terminal of its own (a pseudo-terminal whose
// master side the test holds), so that the terminal's keys and its hang-up
// reach it the way a player's terminal would send them.
class TerminalRun {
public:
    ~TerminalRun() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool start(const std::vector<std::string>& argv_in, const fs::path& cwd,
               const std::vector<std::pair<std::string, std::string>>& env_extra) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return false;
        const std::string slave = ::ptsname(master_);
        std::vector<std::string> args = argv_in, env = e2e::program_env(env_extra);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            // A new session whose controlling terminal is the slave side.
            ::setsid();
            const int fd = ::open(slave.c_str(), O_RDWR);
            if (fd < 0 || ::ioctl(fd, TIOCSCTTY, 0) != 0 || ::chdir(cwd.c_str()) != 0) ::_exit(126);
            for (int i = 0; i < 3; ++i) ::dup2(fd, i);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return true;
    }
    // Reads the terminal until `needle` has appeared or the limit passes.
    bool wait_for(const std::string& needle) {
        const int64_t end = e2e::now_ms() + e2e::kWaitMs;
        while (out_.find(needle) == std::string::npos && e2e::now_ms() < end && read_some()) {
        }
        return out_.find(needle) != std::string::npos;
    }
    void type(const char* keys) { (void)!::write(master_, keys, std::strlen(keys)); }
    // Closes the terminal: the kernel hangs it up.
    void hang_up() {
        ::close(master_);
        master_ = -1;
    }
    // Waits for the program to end (reading the terminal while it is open);
    // false when it still runs at the limit.
    bool wait_exit() {
        const int64_t end = e2e::now_ms() + e2e::kWaitMs;
        while (e2e::now_ms() < end) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_) return exited_ = true;
            if (master_ < 0 || !read_some()) ::usleep(20 * 1000);
        }
        return false;
    }
    int exit_code() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }
    const std::string& output() const { return out_; }

private:
    bool read_some() {
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, 200);
        if (r <= 0) return r == 0 || errno == EINTR;
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return false;
        out_.append(buf, size_t(n));
        return true;
    }
    pid_t pid_ = -1;
    int master_ = -1;
    int status_ = 0;
    bool exited_ = false;
    std::string out_;
};

// Ctrl+C and Ctrl+\ typed on the program's terminal, and the terminal
// closing, end a headless run through the normal shutdown with an exit
// origin each of its own.
TEST(E2eShutdown, TerminalKeysAndHangUpEndTheRunAsConsoleEvents) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    struct Case {
        const char* keys;  // null: the terminal is closed
        const char* origin;
    };
    for (const Case c : {Case{"\x03", "console_ctrl_c"}, Case{"\x1c", "console_ctrl_break"},
                         Case{nullptr, "console_close"}}) {
        SCOPED_TRACE(c.origin);
        ScratchDir dir;
        const fs::path program = install_program(dir.path());
        TerminalRun run;
        ASSERT_TRUE(
            run.start(demo_args(program, dir / "cards"), dir.path(), {{"PSX_RUNTIME_PERF_DIAG", "1"}}));
        ASSERT_TRUE(run.wait_for("tessary: runtime perf diagnostics enabled")) << run.output();
        if (c.keys)
            run.type(c.keys);
        else
            run.hang_up();
        ASSERT_TRUE(run.wait_exit()) << run.output();
        EXPECT_EQ(run.exit_code(), 0) << run.output();
        const std::string report = e2e::slurp(dir / "psx_last_run_report.json");
        EXPECT_NE(
            report.find(std::string("\"reason\": \"atexit\",\n  \"exit_origin\": \"") + c.origin + "\","),
            std::string::npos)
            << report.substr(0, 200);
        EXPECT_TRUE(fs::exists(dir / "cards" / "card1.mcd"));
    }
}

// A fatal signal in the middle of a run with the debug server on leaves the
// crash report, with the signal, the image and stack of the program's own
// code and the guest's state, and one freeze dump of kind "fatal" that
// carries what the server's rings kept of the run; the process ends by the
// signal.
TEST(E2eShutdown, FatalSignalLeavesTheCrashReportAndTheFatalFreezeDump) {
    if (!have_demo()) GTEST_SKIP() << "demo disc or boot ROM not built";
    ScratchDir dir;
    const fs::path program = install_program(dir.path());
    std::unique_ptr<e2e::Child> child;
    const int port = start_with_server(child, program, dir.path(), dir / "cards");
    ASSERT_TRUE(child);
    e2e::Child& run = *child;
    ASSERT_GT(port, 0) << run.output();
    ASSERT_TRUE(reach_frame(port, 30));
    run.signal(SIGSEGV);
    ASSERT_TRUE(run.wait_exit()) << run.output();
    EXPECT_EQ(run.term_signal(), SIGSEGV) << run.output();

    const std::string r = e2e::slurp(dir / "psx_last_run_report.json");
    EXPECT_TRUE(debug_test::well_formed(r)) << r.substr(0, 2000);
    EXPECT_NE(r.find("{\n  \"reason\": \"signal_11\",\n"), std::string::npos) << r.substr(0, 400);
    // Sent by another process: no faulting access or address.
    EXPECT_NE(r.find("  \"seh\": {\n    \"code\": \"0x0000000B\",\n"), std::string::npos)
        << r.substr(0, 1500);
    EXPECT_NE(r.find("\"access\": \"?\",\n    \"fault_addr\": \"0x0\",\n"), std::string::npos);
    EXPECT_NE(r.find("    \"stack_scan\": [\n      {\"module\": \""), std::string::npos);
    EXPECT_NE(r.find("  \"cpu\": {\n    \"pc\": \"0x"), std::string::npos);
    EXPECT_NE(r.find(",\"scratchpad\":{\"addr\":\"0x1F800000\",\"len\":1024,\"hex\":\""), std::string::npos);
    EXPECT_NE(r.find("  \"ce_profile\": {"), std::string::npos);
    test_common::expect_native_stack_walked(r);

    // One fatal dump (a busy machine may have given the watchdog a slow
    // stretch to dump as well).
    std::vector<std::string> fatal;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().filename().string().rfind("psx_freeze_dump_psx-runtime_", 0) != 0) continue;
        const std::string text = e2e::slurp(e.path());
        if (text.find("  \"wedge_kind\":4,\n  \"wedge_kind_name\":\"fatal\",\n") != std::string::npos)
            fatal.push_back(text);
    }
    ASSERT_EQ(fatal.size(), 1u);
    const std::string& d = fatal[0];
    EXPECT_TRUE(debug_test::well_formed(d)) << d.substr(0, 2000);
    EXPECT_NE(d.find("  \"wtrace_all\":[{\"seq\":"), std::string::npos) << "every guest store is kept";
    EXPECT_NE(d.find("  \"frame_history\":[{\"frame\":"), std::string::npos) << "every frame is kept";
    EXPECT_NE(d.find("  \"cpu\":{\"pc\":\"0x"), std::string::npos);
    EXPECT_NE(d.find(",\n  \"ram_peeks\":{\"ra\":{\"addr\":"), std::string::npos);
}

}  // namespace
