// The demo game end to end: the program boots build/demo/game.cue through
// the boot ROM and the game plays its intro (MDEC frames with XA sound),
// its title (CD-DA music, Shift-JIS menu, a label written into VRAM), a
// level loaded from the disc as code (3D scene, HUD, two pads, XA music,
// sound effects) and its pause menu; each disc built into the program runs
// the translation made from its own EXE. Pads are scripted through the
// debug server's input route from a fixed frame. Each run happens in a child
// process that calls the host's entry; when the run ends the child writes
// the displayed picture and what the test checks (the game's result block,
// a checksum of RAM, the MDEC's decode count, the audio taps, the CD-ROM's
// audio counters).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../guest/guest_elf.h"
#include "base/crc32.h"
#include "common/lavapipe.h"
#include "common/precondition.h"
#include "config/game_config.h"
#include "console_protocols.h"
#include "core/idle_skip.h"
#include "core/interpreter.h"
#include "devices/audio_trace.h"
#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "e2e_util.h"
#include "game_description_copy.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/screenshot.h"
#include "gpu/present/vblank_present.h"
#include "host/host_display_shot.h"
#include "host/host_mod_services.h"
#include "host/host_pause.h"
#include "host/host_session.h"
#include "host/savestate_requests.h"
#include "host_test_util.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;

using e2e::kBinary;
using e2e::kBootRom;
using e2e::kGameCue;
const fs::path kFixtures = fs::path(TESSARY_FIXTURE_DIR) / "demogame";

// Pad words as the pad sends them (a pressed button is 0).
constexpr uint32_t kNone = 0xFFFF, kStart = 0xFFF7, kCross = 0xBFFF, kCircle = 0xDFFF, kRight = 0xFFDF,
                   kUpRight = 0xFFCF, kUp = 0xFFEF, kSelect = 0xFFFE;

// The game's timeline with no input: the intro plays from about frame 35
// to 215, the title is shown from about frame 235 and, after four seconds
// without a button, the attract demo plays from about frame 480.
constexpr int kRouteFrame = 320;  // pads are scripted from here, on the title

// Result block words (tools/demogame/main.c).
enum Word {
    kMarker = 0,
    kState = 2,
    kIntroDecoded = 3,
    kIntroShown = 4,
    kIntroLost = 5,
    kBestLoaded = 6,
    kScore = 7,
    kBest = 8,
    kCard = 9,
    kCardWrites = 10,
    kLevel = 11,
    kLevelLoads = 12,
    kPad1 = 14,
    kPad2 = 15,
    kPlayers = 16,
    kP1x = 17,
    kP1z = 18,
    kP2x = 19,
    kP2z = 20,
    kCddaPlays = 21,
    kXaStarts = 22,
    kEffects = 23,
    kPolys = 24,
    kCdErrors = 25,
    kPictures = 28,
    kAttract = 29
};
enum State { kIntro = 1, kTitle = 2, kPlay = 3, kPause = 4 };
constexpr uint32_t kCardPresent = 1, kCardFormatted = 2, kCardLoaded = 4, kCardSaved = 8;

std::string g_report_path;
uint32_t g_game_result_addr;

// The picture on the screen at each vertical blank (shown_watch_install):
// vblanks at which the display showed the same place of VRAM in the same
// mode as at the one before but a different picture, vblanks that showed a
// 24-bit picture, and switches from 24 to 15 bits a pixel.
struct ShownWatch {
    bool have = false;
    GpuDisplayInfo shown{};
    uint32_t crc = 0;
    uint32_t changes = 0;
    uint32_t depth24_frames = 0;
    uint32_t depth_switches = 0;
    std::string picture;  // the first changed picture is written here
} g_watch;

void shown_watch_frame() {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) {
        g_watch.have = false;
        return;
    }
    std::vector<uint32_t> row(size_t(d.width));
    uint32_t crc = 0;
    for (int y = 0; y < d.height; ++y) {
        gpu_display_row_argb(&d, y, row.data(), d.width);
        crc = crc32_update(crc, row.data(), row.size() * sizeof row[0]);
    }
    if (d.depth24) ++g_watch.depth24_frames;
    const GpuDisplayInfo& p = g_watch.shown;
    if (g_watch.have) {
        if (p.depth24 && !d.depth24) ++g_watch.depth_switches;
        const bool same_place = p.display_x == d.display_x && p.display_y == d.display_y &&
                                p.depth24 == d.depth24 && p.width == d.width && p.height == d.height;
        if (same_place && crc != g_watch.crc && g_watch.changes++ == 0 && !g_watch.picture.empty())
            host_write_display_png(g_watch.picture.c_str());
    }
    g_watch.have = true;
    g_watch.shown = d;
    g_watch.crc = crc;
}

void write_report() {
    FILE* f = std::fopen(g_report_path.c_str(), "w");
    if (!f) return;
    const uint8_t* ram = memory_get_ram_ptr();
    for (int i = 0; i < 32 && ram; ++i) {
        uint32_t v;
        std::memcpy(&v, ram + ((g_game_result_addr & 0x1FFFFFu) + 4u * i), 4);
        std::fprintf(f, "w%d %u\n", i, v);
    }
    std::fprintf(f, "ram_crc %u\n", ram ? crc32_compute(ram, 2u << 20) : 0u);
    std::fprintf(f, "mdec_decodes %u\n", mdec_get_decode_count());
    AudioTraceStats a{};
    audio_trace_get_stats(&a);
    std::fprintf(f, "cd_in %llu\n", (unsigned long long)a.tap[AUDIO_TRACE_TAP_CD_IN].audible);
    std::fprintf(f, "spu_out %llu\n", (unsigned long long)a.tap[AUDIO_TRACE_TAP_SPU_OUT].audible);
    std::fprintf(f, "voices %llu\n", (unsigned long long)a.tap[AUDIO_TRACE_TAP_DRY].audible);
    std::fprintf(f, "cdda_sectors %llu\n", (unsigned long long)cdrom_detail::g.cdda_sectors_played);
    std::fprintf(f, "xa_active %d\n", cdrom_xa_stream_active());
    std::fprintf(f, "interpreted %llu\n", (unsigned long long)g_dirty_ram_insns_run);
    std::fprintf(f, "idle_skips %llu\n", (unsigned long long)g_idle_skip_count);
    std::fprintf(f, "cd_not_ready %u\n", console_protocols::drive_not_ready_answers());
    std::fprintf(f, "sio_early %u\n", console_protocols::serial_early_bytes());
    std::fprintf(f, "sio_unreset %u\n", console_protocols::serial_unreset_bytes());
    std::fprintf(f, "draw_top %u\n", g_gpu.draw_area_top);
    std::fprintf(f, "draw_bottom %u\n", g_gpu.draw_area_bottom);
    std::fprintf(f, "shown_changes %u\n", g_watch.changes);
    std::fprintf(f, "depth24_frames %u\n", g_watch.depth24_frames);
    std::fprintf(f, "depth_switches %u\n", g_watch.depth_switches);
    std::fclose(f);
}

struct Step {
    int frames;
    uint32_t buttons;
};

struct Script {
    std::string disc = "game";         // build/demo/<disc>.cue, or a sheet's absolute path
    std::string program = "demogame";  // its program, guest/<program>.elf
    int route_frame = kRouteFrame;     // pad 1's steps start here
    std::vector<Step> pad1;            // from route_frame on
    int pad2 = -1;                     // held on port 2 from the start (connected), or -1 for none
    int last_frame = 400;              // the run ends here
    bool interpret = false;            // PSX_FORCE_INTERP
    std::string cards;                 // memory-card folder ("" for the run's own)
    bool console = false;              // devices answer by the console's protocols (console_protocols.h)
    console_protocols::Options console_options;
    // How the program runs and draws, the environment it adds, and what
    // the child sets up before the program starts.
    std::vector<std::string> mode = {"--headless"};
    std::vector<std::pair<std::string, std::string>> env;
    void (*in_child)() = nullptr;
    bool watch_shown = false;  // watch the picture on the screen at each vblank (ShownWatch)
};

struct GameRun {
    int status = -1;
    std::string output;
    fs::path shot;
    std::map<std::string, uint64_t> report;
    uint64_t word(int i) const {
        auto it = report.find("w" + std::to_string(i));
        return it == report.end() ? ~0ull : it->second;
    }
    uint64_t at(const std::string& k) const {
        auto it = report.find(k);
        return it == report.end() ? ~0ull : it->second;
    }
};

bool have_game() { return fs::exists(kGameCue) && fs::exists(kBootRom); }

fs::path disc_sheet(const Script& s) {
    const fs::path p(s.disc);
    return p.is_absolute() ? p : kBinary / "demo" / (s.disc + ".cue");
}

// Sends the script's route once the server listens; false when the route
// could not be started before its frame (the run is then repeated).
bool send_route(int port, const Script& s) {
    for (const Step& st : s.pad1) {
        const std::string r = e2e::request(
            port, "{\"cmd\":\"input_route_append\",\"id\":1,\"frames\":" + std::to_string(st.frames) +
                      ",\"buttons\":" + std::to_string(st.buttons) + "}");
        if (r.find("\"ok\":true") == std::string::npos) return false;
    }
    if (s.pad2 >= 0) {
        const std::string r = e2e::request(port,
                                           "{\"cmd\":\"set_input\",\"id\":2,\"port\":2,\"connected\":1,"
                                           "\"buttons\":" +
                                               std::to_string(s.pad2) + "}");
        if (r.find("\"ok\":true") == std::string::npos) return false;
    }
    if (s.pad1.empty()) return true;
    const std::string r =
        e2e::request(port, "{\"cmd\":\"input_route_start\",\"id\":3,\"port\":1,\"at_frame\":" +
                               std::to_string(s.route_frame) + "}");
    return r.find("\"start_frame\":" + std::to_string(s.route_frame) + ",") != std::string::npos;
}

GameRun run_once(const ScratchDir& dir, const std::string& tag, const Script& s, bool* route_missed) {
    GameRun r;
    r.shot = dir / (tag + ".png");
    const fs::path report = dir / (tag + ".report"), log = dir / (tag + ".log");
    std::string error;
    auto elf =
        tessary_test::read_guest_elf((fs::path(TESSARY_GUEST_DIR) / (s.program + ".elf")).string(), error);
    EXPECT_TRUE(elf && elf->symbol("result")) << error;
    const uint32_t result_addr = elf && elf->symbol("result") ? *elf->symbol("result") : 0;
    const bool scripted = !s.pad1.empty() || s.pad2 >= 0;
    const int port = scripted ? e2e::free_loopback_port() : 0;
    const fs::path cards = s.cards.empty() ? dir / (tag + "-cards") : fs::path(s.cards);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        setvbuf(stdout, nullptr, _IONBF, 0);
        if (::chdir(dir.path().c_str()) != 0) _exit(120);
        for (const char* v :
             {"DISPLAY", "SDL_VIDEODRIVER", "PSX_BIOS_HLE", "PSX_BIOS_HLE_KEEP_INTRO", "PSX_FORCE_INTERP",
              "PSX_HOLD_PADS", "PSX_SHELLWIN_INTERP", "PSX_HLE_SCHEDULER"})
            ::unsetenv(v);
        ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
        ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        ::setenv("PSX_BENCH_WINDOW", ("60:" + std::to_string(s.last_frame)).c_str(), 1);
        ::setenv("PSX_BENCH_EXIT", "1", 1);
        if (s.interpret) ::setenv("PSX_FORCE_INTERP", "1", 1);
        // The game's description turns the module cache on; its capture store
        // stays in this run's folder, not beside the test program.
        ::setenv("PSX_OVERLAY_CAPTURES", (dir / (tag + "_captures.json")).c_str(), 1);
        for (const auto& [k, v] : s.env) ::setenv(k.c_str(), v.c_str(), 1);
        if (s.in_child) s.in_child();
        if (s.watch_shown) {
            g_watch.picture = (kBinary / (tag + "_changed_while_shown.png")).string();
            mod_register_frame_hook(shown_watch_frame);
        }
        g_report_path = report.string();
        g_game_result_addr = result_addr;
        static std::string shot;
        shot = r.shot.string();
        if (s.console) console_protocols::install(s.console_options);
        std::atexit([] { write_report(); });
        std::atexit([] { host_write_display_png(shot.c_str()); });
        std::vector<std::string> args = {"tessary"};
        args.insert(args.end(), s.mode.begin(), s.mode.end());
        for (const std::string& a : {std::string("--bios"), kBootRom.string(), std::string("--disc"),
                                     disc_sheet(s).string(), std::string("--memcard-dir"), cards.string()})
            args.push_back(a);
        if (port) {
            args.push_back("--debug-port");
            args.push_back(std::to_string(port));
        }
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::exit(host_main(int(args.size()), argv.data()));
    }
    bool sent = !scripted;
    if (scripted) {
        const std::string listening = "LISTENING on 127.0.0.1:" + std::to_string(port);
        for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end;) {
            if (host_test::read_file(log).find(listening) != std::string::npos) {
                sent = send_route(port, s);
                break;
            }
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid) break;
            ::usleep(2000);
        }
        if (!sent) ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    *route_missed = !sent;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.output = host_test::read_file(log);
    std::istringstream in(host_test::read_file(report));
    std::string key;
    uint64_t v;
    while (in >> key >> v) r.report[key] = v;
    return r;
}

GameRun run_game(const ScratchDir& dir, const std::string& tag, const Script& s) {
    GameRun r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool missed = false;
        r = run_once(dir, tag, s, &missed);
        if (!missed) break;
    }
    EXPECT_EQ(r.status, 0) << tag << "\n" << r.output;
    EXPECT_EQ(r.output.find("FATAL"), std::string::npos) << tag << "\n" << r.output;
    EXPECT_NE(r.output.find("[BENCH] self_exit=normal frame=" + std::to_string(s.last_frame)),
              std::string::npos)
        << tag << "\n"
        << r.output;
    return r;
}

// Equal to the committed picture; a differing one is kept beside the build
// for review.
void expect_golden(const GameRun& r, const std::string& name) {
    const fs::path golden = kFixtures / (name + ".png");
    const std::string got = host_test::read_file(r.shot), want = host_test::read_file(golden);
    ASSERT_FALSE(got.empty()) << "no picture written";
    if (got != want)
        fs::copy_file(r.shot, kBinary / (name + "_actual.png"), fs::copy_options::overwrite_existing);
    EXPECT_FALSE(want.empty()) << "golden picture missing: " << golden;
    EXPECT_TRUE(got == want) << "the frame differs from " << golden
                             << "; new picture: " << (kBinary / (name + "_actual.png"));
}

// Start play from the title, walk pad 1 right into the nearest coin, jump,
// then up; pad 2 holds Up (the second player walks away from the camera).
Script play_script(int last_frame) {
    Script s;
    s.pad1 = {{3, kCross}, {40, kNone}, {16, kRight}, {10, kNone}, {3, kCross}, {30, kUpRight}, {400, kNone}};
    s.pad2 = int(kUp);
    s.last_frame = last_frame;
    return s;
}

TEST(DemoGame, IntroMovieDecodesEveryFrameWithItsSound) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    Script s;
    s.last_frame = 150;
    const GameRun intro = run_game(dir, "intro", s);
    EXPECT_EQ(intro.word(kMarker), 0x5C3E7A01u);
    EXPECT_EQ(intro.word(kState), uint64_t(kIntro));
    EXPECT_GT(intro.at("cd_in"), 0u) << "the intro's XA sound never reached the sound processor";
    EXPECT_GT(intro.at("spu_out"), 0u);
    EXPECT_EQ(intro.at("cdda_sectors"), 0u);
    expect_golden(intro, "intro_150");

    // Once the intro is over: every one of its 40 frames decoded and shown,
    // plus the title backdrop, and the title's CD-DA music playing.
    s.last_frame = 300;
    const GameRun title = run_game(dir, "title", s);
    EXPECT_EQ(title.word(kState), uint64_t(kTitle));
    EXPECT_EQ(title.word(kIntroDecoded), 40u);
    EXPECT_EQ(title.word(kIntroShown), 40u);
    EXPECT_EQ(title.word(kIntroLost), 0u);
    EXPECT_EQ(title.at("mdec_decodes"), 41u);
    EXPECT_EQ(title.word(kPictures), 41u);  // the game's own count agrees
    EXPECT_EQ(title.word(kCddaPlays), 1u);
    EXPECT_GT(title.at("cdda_sectors"), 75u);
    EXPECT_GT(title.at("cd_in"), intro.at("cd_in"));
    EXPECT_EQ(title.word(kCdErrors), 0u);
    expect_golden(title, "title_300");
}

// The game as it runs on the console: with GPUSTAT's ready bits, the
// MDEC's input FIFO, the serial port's receive FIFO and the devices'
// readiness for the next byte, and the drive's spin-up after power-on
// answering as the hardware documents them (console_protocols.h), the boot
// ROM waits for the drive and boots the game, which decodes and shows every
// frame of its intro, shows the title and plays the first level with both
// pads answering; it reads the best score from its memory card at start
// and saves it again. No byte goes to a pad or card before it is ready for
// it, and none is lost to a port the game had not reset.
TEST(DemoGame, PlaysWithTheDevicesAnsweringAsOnTheConsole) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    // A card with a best score of 10 on it, saved on the runtime's own devices.
    const fs::path cards = dir / "cards";
    Script save;
    save.pad1 = {{3, kCross}, {40, kNone}, {16, kRight}, {10, kNone}, {3, kCircle}, {200, kNone}};
    save.cards = cards.string();
    save.last_frame = 440;
    ASSERT_EQ(run_game(dir, "save", save).word(kCard), uint64_t(kCardPresent | kCardSaved));

    Script s = play_script(460);
    s.pad1 = {{3, kCross}, {40, kNone},    {16, kRight}, {10, kNone},
              {3, kCross}, {30, kUpRight}, {3, kCircle}, {400, kNone}};
    s.cards = cards.string();
    s.console = true;
    const GameRun r = run_game(dir, "console", s);
    EXPECT_EQ(r.word(kMarker), 0x5C3E7A01u);
    EXPECT_GT(r.at("cd_not_ready"), 0u) << "the boot ROM read while the drive was spinning up";
    EXPECT_EQ(r.at("sio_early"), 0u);
    EXPECT_EQ(r.at("sio_unreset"), 0u);
    EXPECT_EQ(r.word(kBestLoaded), 10u) << "the card read at start";
    EXPECT_EQ(r.word(kCard), uint64_t(kCardPresent | kCardLoaded | kCardSaved));
    EXPECT_EQ(r.word(kCardWrites), 1u);  // the data frame of the file already there
    EXPECT_EQ(r.word(kIntroDecoded), 40u);
    EXPECT_EQ(r.word(kIntroShown), 40u);
    EXPECT_EQ(r.word(kIntroLost), 0u);
    EXPECT_EQ(r.at("mdec_decodes"), 41u);  // the intro and the title picture
    EXPECT_EQ(r.word(kPictures), 41u);
    EXPECT_EQ(r.word(kCdErrors), 0u);
    EXPECT_EQ(r.word(kState), uint64_t(kPlay));
    EXPECT_EQ(r.word(kLevel), 1u);
    EXPECT_EQ(r.word(kPlayers), 2u) << "pad 2 answers";
    EXPECT_EQ(r.word(kScore), 10u) << "pad 1 walks into the nearest coin";
    EXPECT_GT(r.word(kP2z), r.word(kP1z)) << "pad 2 moves the second player";
}

// Both discs from power-on under the console's protocols, a button held on
// pad 1 from the start: the boot ROM waits while the drive spins up, and
// within three seconds (180 frames) each program shows its picture and has
// answered the button. The cube demo moves right; the game skips its intro
// at its first look at the pad and shows the title, where the button is
// still seen held.
TEST(DemoGame, BothDiscsBootFromPowerOnAndAnswerAHeldButtonOnTheConsole) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    Script s;
    s.console = true;
    s.last_frame = 180;

    s.disc = "demo";
    s.program = "demo";
    s.env = {{"PSX_HOLD_PADS", "FFDF"}};  // Right
    const GameRun cube = run_game(dir, "cube", s);
    EXPECT_GT(cube.at("cd_not_ready"), 0u);
    EXPECT_EQ(cube.at("sio_early"), 0u);
    EXPECT_EQ(cube.at("sio_unreset"), 0u);
    EXPECT_EQ(cube.word(0), 0xDE30C0BEu);
    EXPECT_GT(cube.word(1), 0u) << "no frame of the cube drawn and shown";
    EXPECT_EQ(cube.word(2), 0x0020u) << "pad 1 reads Right";
    EXPECT_GT(int32_t(cube.word(3)), 0) << "the cube moved right";
    EXPECT_GE(cube.word(7), 1u) << "faces drawn";
    // It draws into its two frame buffers by turns, the drawing area being
    // the one frame buffer (lines 0-239 or 256-495): so one frame on, the
    // other.
    s.last_frame = 181;
    const GameRun next = run_game(dir, "cube-next", s);
    for (const GameRun* r : {&cube, &next}) {
        EXPECT_EQ(r->at("draw_bottom"), r->at("draw_top") + 239u);
        EXPECT_EQ(r->at("draw_top") % 256u, 0u);
    }
    EXPECT_EQ(cube.at("draw_top") + next.at("draw_top"), 256u) << "not one frame in each buffer";
    s.last_frame = 180;

    s.disc = "game";
    s.program = "demogame";
    s.env = {{"PSX_HOLD_PADS", "FFF7"}};  // Start
    const GameRun game = run_game(dir, "game", s);
    EXPECT_GT(game.at("cd_not_ready"), 0u);
    EXPECT_EQ(game.at("sio_early"), 0u);
    EXPECT_EQ(game.at("sio_unreset"), 0u);
    EXPECT_EQ(game.word(kMarker), 0x5C3E7A01u);
    EXPECT_EQ(game.word(kIntroShown), 0u) << "Start skips the intro at once";
    EXPECT_EQ(game.word(kState), uint64_t(kTitle));
    EXPECT_EQ(game.word(kPictures), 1u) << "the title picture";
    EXPECT_EQ(game.word(kPad1), 0x0008u) << "pad 1 reads Start";
    EXPECT_EQ(game.word(kCdErrors), 0u);
}

// A drive that never gets ready (no disc it can spin up): the boot ROM
// asks for about five seconds and then stops with its "no disc" code.
TEST(DemoGame, BootRomGivesUpOnADriveThatNeverGetsReady) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    Script s;
    s.console = true;
    s.console_options.drive_spin_up_cycles = console_protocols::kDriveNeverReady;
    s.last_frame = 900;
    bool missed = false;
    const GameRun r = run_once(dir, "absent", s, &missed);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("tessary: FATAL: BREAK @ PC="), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", code=0x1D001"), std::string::npos) << r.output;
    EXPECT_GT(r.at("cd_not_ready"), 100u) << "it asked again and again";
    EXPECT_NE(r.word(kMarker), 0x5C3E7A01u) << "the game never started";
}

// The game's disc with one byte of its EXE's text changed: no translation
// built into the program was made from that code, so the whole program runs
// interpreted (one line says so) where it used to stop at the first address
// outside the translated window that stayed registered.
TEST(DemoGame, ExeThatNoTranslationWasMadeFromRunsInterpreted) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    std::string exe = host_test::read_file(fs::path(TESSARY_GUEST_DIR) / "demogame.exe");
    const std::string greeting = "Skyrend demo starting";
    const size_t at = exe.find(greeting);
    ASSERT_NE(at, std::string::npos);
    exe[at + greeting.size() - 1] = 'G';
    host_test::write_file(dir / "SLUS_000.01", exe);
    const fs::path assets = kBinary / "demo" / "game_assets", guest(TESSARY_GUEST_DIR);
    const std::string stem = (dir / "changed").string();
    std::vector<std::string> args = {(kBinary / "tools" / "mkdisc" / "mkdisc").string(),
                                     "--out",
                                     stem,
                                     "--volume-id",
                                     "SKYREND_DEMO",
                                     "--exe",
                                     "SLUS_000.01=" + (dir / "SLUS_000.01").string(),
                                     "--system-cnf-file",
                                     std::string(TESSARY_SOURCE_DIR) + "/tools/demogame/SYSTEM.CNF"};
    for (const char* f : {"LEVEL1.OVL", "LEVEL2.OVL"}) {
        args.push_back("--file");
        args.push_back(std::string(f) + "=" + (guest / f).string());
    }
    for (const char* f : {"MOVIE.STR", "MUSIC.XA"}) {
        args.push_back("--stream");
        args.push_back(std::string(f) + "=" + (assets / f).string());
    }
    for (const char* f : {"TITLE.BS", "GFX.BIN", "SFX.BIN"}) {
        args.push_back("--file");
        args.push_back(std::string(f) + "=" + (assets / f).string());
    }
    args.push_back("--cdda");
    args.push_back((assets / "TRACK2.PCM").string());
    PlatProcessOptions o;
    o.argv = args;
    o.timeout_ms = 60000;
    PlatProcessResult made;
    plat_process_run(o, &made);
    ASSERT_TRUE(made.started && !made.timed_out && made.exit_code == 0) << made.output;

    Script s;
    s.disc = stem + ".cue";
    s.last_frame = 150;
    const GameRun r = run_game(dir, "changed", s);
    EXPECT_NE(
        r.output.find("tessary: no translation here was made from SLUS_000.01 as it is on this disc; its "
                      "code runs interpreted\n"),
        std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("tty: game: Skyrend demo startinG"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("unknown dispatch"), std::string::npos) << r.output;
    EXPECT_EQ(r.word(kMarker), 0x5C3E7A01u);
    EXPECT_EQ(r.word(kState), uint64_t(kIntro));
    EXPECT_GT(r.at("interpreted"), 100000u);
}

// Start during the intro skips the rest of it.
TEST(DemoGame, StartSkipsTheIntro) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    Script s;
    s.route_frame = 100;
    s.pad1 = {{3, kStart}, {100, kNone}};
    s.last_frame = 180;
    const GameRun r = run_game(dir, "skip", s);
    EXPECT_EQ(r.word(kState), uint64_t(kTitle));
    EXPECT_GT(r.word(kIntroShown), 5u);
    EXPECT_LT(r.word(kIntroShown), 30u);
    EXPECT_EQ(r.word(kIntroShown), r.word(kIntroDecoded));
    EXPECT_EQ(r.word(kCdErrors), 0u);
}

// The picture on the screen never changes while it is shown: each frame is
// drawn into the buffer that is not shown and switched in at the vertical
// blank. Watched at every vblank across the cut from the intro's 24-bit
// frames to the title's 15-bit ones: the intro played whole (it ends
// showing buffer 0), skipped after an odd and after an even number of
// frames (it ends showing buffer 1 or 0), and skipped at once (nothing of
// it shown, so no 24-bit picture either). The first picture that changed is
// kept beside the build.
TEST(DemoGame, TheCutFromTheIntroToTheTitleShowsNoHalfDrawnFrame) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    struct Case {
        const char* tag;
        int start_at;  // route frame of a Start press, -1 none, 0 held from power-on
        int last_frame;
        int shown_parity;  // frames of the intro shown, modulo 2; -1 any
    } const cases[] = {
        {"cut-whole", -1, 260, 0},
        {"cut-skip-odd", 100, 180, 1},
        {"cut-skip-even", 103, 180, 0},
        {"cut-at-once", 0, 150, -1},
    };
    uint32_t parities = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        Script s;
        s.watch_shown = true;
        s.last_frame = c.last_frame;
        if (c.start_at > 0) {
            s.route_frame = c.start_at;
            s.pad1 = {{3, kStart}, {200, kNone}};
        } else if (c.start_at == 0) {
            s.env = {{"PSX_HOLD_PADS", "FFF7"}};
        }
        const GameRun r = run_game(dir, c.tag, s);
        EXPECT_EQ(r.word(kState), uint64_t(kTitle));
        if (c.start_at == 0) {
            EXPECT_EQ(r.word(kIntroShown), 0u);
            EXPECT_EQ(r.at("depth24_frames"), 0u) << "a 24-bit picture with no intro frame in it";
        }
        if (c.shown_parity >= 0) {
            EXPECT_EQ(r.word(kIntroShown) % 2, uint64_t(c.shown_parity)) << r.word(kIntroShown);
            EXPECT_GT(r.at("depth24_frames"), 5u) << "the intro was not seen";
            EXPECT_EQ(r.at("depth_switches"), r.word(kIntroShown) % 2 ? 0u : 1u)
                << "the title's first frame follows the intro's last at once, or after the display was off";
            parities |= 1u << (r.word(kIntroShown) % 2);
        }
        EXPECT_EQ(r.at("shown_changes"), 0u) << "a picture changed while it was shown: "
                                             << (kBinary / (std::string(c.tag) + "_changed_while_shown.png"));
    }
    EXPECT_EQ(parities, 3u) << "the intro did not end once in each buffer";
}

// With both programs' translations in the program, each disc runs its own:
// translated, the cube demo and the game interpret only a small part of
// what they interpret when everything is interpreted.
TEST(DemoGame, EachDiscRunsTheTranslationMadeFromItsExe) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    for (const char* disc : {"demo", "game"}) {
        SCOPED_TRACE(disc);
        Script s;
        s.disc = disc;
        s.program = std::string(disc) == "demo" ? "demo" : "demogame";
        s.last_frame = 120;
        const GameRun t = run_game(dir, std::string(disc) + "-translated", s);
        s.interpret = true;
        const GameRun i = run_game(dir, std::string(disc) + "-interpreted", s);
        EXPECT_GT(i.at("interpreted"), 100000u);
        EXPECT_LT(t.at("interpreted") * 4, i.at("interpreted"));
        EXPECT_TRUE(host_test::read_file(t.shot) == host_test::read_file(i.shot));
    }
}

TEST(DemoGame, PlayFrameEqualInTranslatedAndInterpretedRuns) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    const GameRun t = run_game(dir, "translated", play_script(460));
    Script si = play_script(460);
    si.interpret = true;
    const GameRun i = run_game(dir, "interpreted", si);

    EXPECT_EQ(t.word(kState), uint64_t(kPlay));
    EXPECT_EQ(t.word(kLevel), 1u);
    EXPECT_EQ(t.word(kLevelLoads), 1u);
    EXPECT_EQ(t.word(kPlayers), 2u);
    EXPECT_EQ(t.word(kScore), 10u) << "pad 1 walks into the nearest coin";
    EXPECT_EQ(t.word(kXaStarts), 1u);
    EXPECT_EQ(t.at("xa_active"), 1u);
    EXPECT_GT(t.at("voices"), 0u) << "no sound effect played";
    EXPECT_GT(t.word(kEffects), 2u);
    EXPECT_GT(t.word(kPolys), 50u);
    EXPECT_LT(t.word(kP2z), 0x80000000u);
    EXPECT_GT(t.word(kP2z), t.word(kP1z)) << "pad 2 moves the second player";
    expect_golden(t, "play_460");

    // The same frame, RAM and game state when every instruction is
    // interpreted; the translated run interpreted far fewer.
    EXPECT_TRUE(host_test::read_file(t.shot) == host_test::read_file(i.shot));
    EXPECT_EQ(t.at("ram_crc"), i.at("ram_crc"));
    for (int w = 0; w < 32; ++w) EXPECT_EQ(t.word(w), i.word(w)) << "result word " << w;
    EXPECT_LT(t.at("interpreted") * 4, i.at("interpreted"));
}

// Idle skipping jumps over the passes of the game's wait for the vertical
// blank, whose every pass calls the disc-polling hook through a pointer
// (the hook chooses the controller's index and reads its interrupt flags):
// the frame, RAM and game state are those of the run without it, translated
// and interpreted alike.
TEST(DemoGame, IdleSkippingLeavesFrameAndRamAsTheyAre) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    for (const bool interpret : {false, true}) {
        const std::string kind = interpret ? "interpreted" : "translated";
        Script off = play_script(460);
        off.interpret = interpret;
        off.env = {{"PSX_IDLE_SKIP", "0"}};
        Script on = off;
        on.env = {{"PSX_IDLE_SKIP", "1"}};
        const GameRun a = run_game(dir, kind + "-idle-off", off);
        const GameRun b = run_game(dir, kind + "-idle-on", on);
        EXPECT_EQ(a.at("idle_skips"), 0u) << kind;
        EXPECT_GT(b.at("idle_skips"), 0u) << kind;
        if (interpret)
            EXPECT_LT(b.at("interpreted"), a.at("interpreted")) << "skipped passes are not interpreted";
        EXPECT_TRUE(host_test::read_file(a.shot) == host_test::read_file(b.shot)) << kind;
        EXPECT_EQ(a.at("ram_crc"), b.at("ram_crc")) << kind;
        for (int w = 0; w < 32; ++w) EXPECT_EQ(a.word(w), b.word(w)) << kind << " result word " << w;
        EXPECT_EQ(a.at("cdda_sectors"), b.at("cdda_sectors")) << kind;
        EXPECT_EQ(a.at("spu_out"), b.at("spu_out")) << kind;
    }
}

// A counter of the run's "[BENCH]" line ("name=+N"), or -1 when absent.
long long bench_counter(const std::string& output, const std::string& name) {
    const size_t line = output.find("[BENCH] window=");
    if (line == std::string::npos) return -1;
    const size_t at = output.find(" " + name + "=+", line);
    if (at == std::string::npos || at > output.find('\n', line)) return -1;
    return std::stoll(output.substr(at + name.size() + 3));
}

// The game's description turns the module cache on and the build places
// the level modules there: the level the game loads from the disc runs
// native, and the frame, RAM and game state are those of the run with the
// cache off (the same description otherwise), for each of the two levels.
TEST(DemoGame, LevelModulesRunNativeWithFrameAndRamAsInterpreted) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    const fs::path described = kBinary / "demo" / "game.toml";
    ASSERT_TRUE(fs::exists(described));
    ScratchDir dir;
    std::string toml = host_test::game_description_with_resolved_paths(described);
    const size_t on = toml.find("\noverlay_cache = true\n");
    ASSERT_NE(on, std::string::npos) << "the demo game's description turns the module cache on";
    toml.replace(on, 22, "\noverlay_cache = false\n");
    host_test::write_file(dir / "no_cache.toml", toml);

    Script level2;
    level2.pad1 = {{3, kCross}, {40, kNone}, {3, kSelect}, {200, kNone}};
    level2.last_frame = 440;
    const std::pair<const char*, Script> cases[] = {{"level1", play_script(460)}, {"level2", level2}};
    for (const auto& [name, script] : cases) {
        Script with = script;
        with.mode = {"--headless", "--game", described.string()};
        with.env = {{"PSX_OVERLAY_CAPTURES", (dir / (std::string(name) + "_captures.json")).string()}};
        Script without = script;
        without.mode = {"--headless", "--game", (dir / "no_cache.toml").string()};
        const GameRun a = run_game(dir, std::string(name) + "-native", with);
        const GameRun b = run_game(dir, std::string(name) + "-interpreted", without);
        EXPECT_EQ(a.word(kLevel), name == std::string("level1") ? 1u : 2u) << name;
        // The game's text ends at 0x80017000: RAM above it is the region
        // the modules are loaded into, not game text.
        EXPECT_NE(a.output.find("tessary: overlay_region_floor = 0x17000 (game text end), text_image_lo = "
                                "0x10000\n"),
                  std::string::npos)
            << a.output;
        EXPECT_GE(bench_counter(a.output, "overlay_loads"), 1) << name << "\n" << a.output;
        EXPECT_GT(bench_counter(a.output, "overlay_native"), 0) << name << "\n" << a.output;
        EXPECT_EQ(bench_counter(b.output, "overlay_loads"), 0) << name << "\n" << b.output;
        // The overlay worker set the cache up (only where the cache is on):
        // the capture store, and the compile tier without a toolchain.
        const std::string store = "tessary: additive overlay capture store = " +
                                  (dir / (std::string(name) + "_captures.json")).string() + " (+ .d history)\n";
        const std::string tier = "tessary: tcc tier active but no bundled toolchain at ";
        EXPECT_NE(a.output.find(store), std::string::npos) << name << "\n" << a.output;
        const size_t at = a.output.find(tier);
        ASSERT_NE(at, std::string::npos) << name << "\n" << a.output;
        EXPECT_EQ(a.output.substr(a.output.find('\n', at) - 48, 48),
                  "/overlay_toolchain (overlay gaps -> interpreter)")
            << a.output.substr(at, 300);
        EXPECT_EQ(b.output.find("additive overlay capture store"), std::string::npos) << name;
        EXPECT_LT(a.at("interpreted"), b.at("interpreted")) << name << ": the level code was not interpreted";
        EXPECT_TRUE(host_test::read_file(a.shot) == host_test::read_file(b.shot)) << name;
        EXPECT_EQ(a.at("ram_crc"), b.at("ram_crc")) << name;
        for (int w = 0; w < 32; ++w) EXPECT_EQ(a.word(w), b.word(w)) << name << " result word " << w;
    }
}

TEST(DemoGame, PauseMenuAndLevelChange) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    Script pause;
    pause.pad1 = {{3, kCross}, {40, kNone}, {3, kStart}, {200, kNone}};
    pause.last_frame = 420;
    const GameRun p = run_game(dir, "pause", pause);
    EXPECT_EQ(p.word(kState), uint64_t(kPause));
    EXPECT_EQ(p.word(kPlayers), 1u);
    expect_golden(p, "pause_420");

    // Select loads the other level's module over the first: its code runs
    // from the same addresses, and its music channel streams.
    Script level;
    level.pad1 = {{3, kCross}, {40, kNone}, {3, kSelect}, {200, kNone}};
    level.last_frame = 440;
    const GameRun l = run_game(dir, "level2", level);
    EXPECT_EQ(l.word(kState), uint64_t(kPlay));
    EXPECT_EQ(l.word(kLevel), 2u);
    EXPECT_EQ(l.word(kLevelLoads), 2u);
    EXPECT_EQ(l.word(kXaStarts), 2u);
    EXPECT_NE(l.output.find("tty: game: level 2 loaded"), std::string::npos) << l.output;
}

// Pixels of two pictures written by the display shot (8-bit RGB rows)
// that differ; -1 when either cannot be read or their sizes differ.
int differing_pixels(const fs::path& a, const fs::path& b) {
    uint32_t aw = 0, ah = 0, bw = 0, bh = 0;
    const std::vector<uint8_t> pa = host_test::png_rgb_rows(a, &aw, &ah),
                               pb = host_test::png_rgb_rows(b, &bw, &bh);
    if (pa.empty() || pa.size() != pb.size() || aw != bw || ah != bh) return -1;
    int n = 0;
    for (uint32_t y = 0; y < ah; ++y)
        for (uint32_t x = 0; x < aw; ++x) {
            const size_t at = size_t(y) * (size_t(aw) * 3 + 1) + 1 + 3 * size_t(x);
            n += pa[at] != pb[at] || pa[at + 1] != pb[at + 1] || pa[at + 2] != pb[at + 2];
        }
    return n;
}

// The game on every renderer at 1x: the OpenGL renderer (hidden context,
// dithering off) and the Vulkan renderer (lavapipe, in a window) leave the
// pictures of the software rasteriser's goldens, the intro's movie frame,
// the title and a play frame, in all but 0.2% of their pixels (the few
// that differ are edges where the GPU's sample point decides coverage,
// docs/renderer-differences.md). The play frame is drawn twice: once with
// the game's own description, whose module cache runs the level native,
// and once without it; on each renderer the two leave the same picture,
// RAM and game state.
TEST(DemoGame, EveryRendererDrawsTheGameAsTheSoftwareRasteriser) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    const std::string icd = test_common::lavapipe_icd_file();
    if (icd.empty()) TESSARY_MISSING("lavapipe (mesa-vulkan-drivers) is not installed");
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    struct Renderer {
        const char* name;
        std::vector<std::string> mode;
        std::vector<std::pair<std::string, std::string>> env;
        void (*in_child)();
        const char* ready;
    } renderers[] = {
        {"opengl",
         {"--headless-opengl"},
         {{"DISPLAY", x.display()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}, {"PSX_DITHERING", "0"}},
         nullptr,
         "tessary: GL GPU pipeline ready (internal scale 1x"},
        {"vulkan",
         {"--no-launcher", "--renderer", "vulkan"},
         {{"DISPLAY", x.display()}, {"VK_ICD_FILENAMES", icd}, {"SDL_AUDIODRIVER", "dummy"}},
         nullptr,
         "tessary: vulkan: instance/device/swapchain/VRAM + raw mirror/pipelines ready"},
    };
    Script intro;
    intro.last_frame = 150;
    Script title;
    title.last_frame = 300;
    const fs::path described = kBinary / "demo" / "game.toml";
    ASSERT_NE(host_test::read_file(described).find("\noverlay_cache = true\n"), std::string::npos)
        << "the demo game's description turns the module cache on";
    const struct Frame {
        const char* golden;
        Script script;
        bool cached;  // run with the game's description: the level runs from the module cache
    } frames[] = {{"intro_150", intro, false},
                  {"title_300", title, false},
                  {"play_460", play_script(460), false},
                  {"play_460", play_script(460), true}};
    const int bound = 320 * 240 / 500;  // 0.2%
    for (const Renderer& r : renderers) {
        GameRun play[2];
        for (const Frame& f : frames) {
            const std::string tag = std::string(r.name) + "-" + f.golden + (f.cached ? "-cached" : "");
            SCOPED_TRACE(tag);
            Script s = f.script;
            s.mode = r.mode;
            if (f.cached) s.mode.insert(s.mode.end(), {"--game", described.string()});
            s.env = r.env;
            s.in_child = r.in_child;
            const GameRun run = run_game(dir, tag, s);
            if (std::string(f.golden) == "play_460") play[f.cached] = run;
            EXPECT_NE(run.output.find(r.ready), std::string::npos) << run.output;
            const int n = differing_pixels(run.shot, kFixtures / (std::string(f.golden) + ".png"));
            EXPECT_GE(n, 0) << "no picture";
            EXPECT_LE(n, bound);
            // A picture out of bounds is kept beside the build for review.
            if (n > bound)
                fs::copy_file(run.shot, kBinary / (tag + ".png"), fs::copy_options::overwrite_existing);
        }
        SCOPED_TRACE(std::string(r.name) + " play_460 with and without the module cache");
        const GameRun &plain = play[0], &cached = play[1];
        EXPECT_GT(bench_counter(cached.output, "overlay_native"), 0) << cached.output;
        EXPECT_EQ(bench_counter(plain.output, "overlay_loads"), 0) << plain.output;
        EXPECT_LT(cached.at("interpreted"), plain.at("interpreted")) << "the level code was not interpreted";
        EXPECT_EQ(differing_pixels(cached.shot, plain.shot), 0);
        EXPECT_EQ(cached.at("ram_crc"), plain.at("ram_crc"));
        for (int w = 0; w < 32; ++w) EXPECT_EQ(cached.word(w), plain.word(w)) << "result word " << w;
    }
}

// Where the child of the HD movie test writes its present screenshots.
std::string g_movie_shots;

// The mods' HUD hook runs inside every OpenGL present, before the present
// takes its screenshots: frames 121 to 127 are shot.
void shoot_movie_frames(int, int, void*) {
    if (s_frame_count >= 121 && s_frame_count <= 127)
        present_shot_request((g_movie_shots + "/frame_" + std::to_string(s_frame_count) + ".png").c_str());
}

void request_movie_shots() { host_test::hud_draw_from_first_frame(shoot_movie_frames); }

// An HD movie folder whose one movie frame carries the luminance signature
// of the intro's frame 120 (from the software run's picture, its last eight
// columns black as the 24-bit scan-out leaves them) and a magenta 64 x 48 HD
// image: on OpenGL, in a window, the intro's frames around it are shown as
// that image.
TEST(DemoGame, HdMovieFrameReplacesTheIntroOnOpenGl) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    Script sw;
    sw.last_frame = 120;
    const GameRun first = run_game(dir, "sw-intro", sw);
    EXPECT_EQ(first.word(kState), uint64_t(kIntro));
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = host_test::png_rgb_rows(first.shot, &w, &h);
    ASSERT_EQ(w, 320u);
    ASSERT_EQ(h, 240u);
    // 4 x 4 cells of 80 x 60 pixels: the mean of (77 r + 150 g + 29 b) >> 8.
    std::string signature;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            uint64_t sum = 0;
            for (int y = 60 * r; y < 60 * r + 60; ++y)
                for (int xx = 80 * c; xx < 80 * c + 80; ++xx) {
                    if (xx >= 312) continue;  // black
                    const uint8_t* p = &px[size_t(y) * (w * 3 + 1) + 1 + 3 * size_t(xx)];
                    sum += (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8;
                }
            signature.push_back(char(sum / (80 * 60)));
        }
    const fs::path root = dir / "fmv_hd";
    fs::create_directories(root / "intro" / "frames");
    host_test::write_file(root / "liste.txt", "intro\n");
    std::string index = "FMVHD003";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) index.push_back(char((v >> (8 * i)) & 0xFF));
    };
    // One frame, 4 x 4 grid, one image, no frame rate, a 320 x 240 picture
    // on the display's own size, centred, any stream sector, delivered from
    // sector 0.
    for (uint32_t v : {1u, 4u, 4u, 1u, 0u, 1u, 320u, 240u, 0u, 0u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0u, 0x3FFFFFFFu})
        put32(v);
    index += signature;
    put32(0);
    host_test::write_file(root / "intro" / "index.bin", index);
    std::vector<uint8_t> magenta;
    for (int i = 0; i < 64 * 48; ++i) magenta.insert(magenta.end(), {255, 0, 255});
    ASSERT_TRUE(
        screenshot_write_rgb((root / "intro" / "frames" / "000000.png").c_str(), magenta.data(), 64, 48));

    g_movie_shots = (dir / "shots").string();
    fs::create_directories(g_movie_shots);
    Script gl;
    gl.last_frame = 128;
    gl.mode = {"--no-launcher", "--renderer", "opengl"};
    gl.env = {{"DISPLAY", x.display()},
              {"LIBGL_ALWAYS_SOFTWARE", "1"},
              {"SDL_AUDIODRIVER", "dummy"},
              {"PSX_FMV_HD_DIR", root.string()}};
    gl.in_child = request_movie_shots;
    const GameRun run = run_game(dir, "gl-intro", gl);
    EXPECT_NE(run.output.find("tessary: GL GPU pipeline ready"), std::string::npos) << run.output;
    int shots = 0, replaced = 0;
    for (int f = 121; f <= 127; ++f) {
        uint32_t sw_ = 0, sh = 0;
        const std::vector<uint8_t> s = host_test::png_rgb_rows(
            fs::path(g_movie_shots) / ("frame_" + std::to_string(f) + ".png"), &sw_, &sh);
        if (s.empty()) continue;
        ++shots;
        const uint8_t* c = &s[size_t(sh / 2) * (sw_ * 3 + 1) + 1 + 3 * size_t(sw_ / 2)];
        replaced += c[0] == 255 && c[1] == 0 && c[2] == 255;
    }
    EXPECT_GT(shots, 0);
    EXPECT_GT(replaced, 0) << "no shot of frames 121 to 127 shows the HD frame";
}

// Pixels of a picture that show a magenta replacement, modulated or not
// (red and blue alike and bright, no green).
int magenta_pixels(const fs::path& shot) {
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> px = host_test::png_rgb_rows(shot, &w, &h);
    int n = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &px[size_t(y) * (size_t(w) * 3 + 1) + 1 + 3 * size_t(x)];
            n += p[1] < 16 && p[0] > 48 && p[2] > 48 && std::abs(int(p[0]) - int(p[2])) < 24;
        }
    return n;
}

// Where the child of the HD texture test writes its window's picture.
std::string g_hd_texture_shot;

// The mods' HUD hook runs inside every OpenGL present: the first present
// from frame 455 on is shot from the window (with the render thread a
// present can pass over a frame).
void shoot_hd_texture_frame(int, int, void*) {
    static bool shot = false;
    if (!shot && s_frame_count >= 455) shot = present_shot_request(g_hd_texture_shot.c_str()) != 0;
}

void request_hd_texture_shot() { host_test::hud_draw_from_first_frame(shoot_hd_texture_frame); }

// The same, after saving slot 1 at frame 420 and loading it at frame 440.
void shoot_hd_texture_frame_after_a_load(int, int, void*) {
    static bool saved = false, loaded = false;
    if (!saved && s_frame_count >= 420) saved = savestate_request_save(1) == 1;
    if (saved && !loaded && s_frame_count >= 440) loaded = savestate_request_load(1) == 1;
    if (loaded) shoot_hd_texture_frame(0, 0, nullptr);
}

void request_hd_texture_shot_after_a_load() {
    host_test::hud_draw_from_first_frame(shoot_hd_texture_frame_after_a_load);
}

// An HD texture pack with a replacement (solid magenta at twice the size)
// for each picture the game uploads from GFX.BIN, named by the upload's
// CRC with the palette half of a 15-bit texture (0): on OpenGL, in a
// window, the play frame shows the replacements on the coins, crates,
// cubes and near floor, and shows them again after a state saved in play is
// loaded.
TEST(DemoGame, HdTextureReplacementsAreDrawnOnOpenGl) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("no virtual X server");
    ScratchDir dir;
    const fs::path pack = dir / "pack";
    fs::create_directories(pack);
    const std::string gfx = host_test::read_file(kBinary / "demo" / "game_assets" / "GFX.BIN");
    ASSERT_GT(gfx.size(), 8u);
    uint32_t count = 0;
    std::memcpy(&count, gfx.data() + 4, 4);
    int pictures = 0;
    for (size_t at = 8, i = 0; i < count && at + 12 <= gfx.size(); ++i) {
        uint16_t head[6];
        std::memcpy(head, gfx.data() + at, 12);
        at += 12;
        const size_t bytes = size_t(head[3]) * head[4] * 2;
        ASSERT_LE(at + bytes, gfx.size());
        if (head[0] == 1) {
            char name[40];
            std::snprintf(name, sizeof name, "%08x-00000000.png", crc32_compute(gfx.data() + at, bytes));
            const int w = 2 * head[3], h = 2 * head[4];
            std::vector<uint8_t> magenta;
            for (int k = 0; k < w * h; ++k) magenta.insert(magenta.end(), {255, 0, 255});
            ASSERT_TRUE(screenshot_write_rgb((pack / name).c_str(), magenta.data(), w, h));
            ++pictures;
        }
        at += (bytes + 3) & ~size_t(3);
    }
    ASSERT_GT(pictures, 0);
    // The software golden of a play frame shows no magenta of its own.
    EXPECT_LT(magenta_pixels(kFixtures / "play_460.png"), 20);

    g_hd_texture_shot = (dir / "hd-window.png").string();
    Script s = play_script(460);
    s.mode = {"--no-launcher", "--renderer", "opengl"};
    s.env = {{"DISPLAY", x.display()},
             {"LIBGL_ALWAYS_SOFTWARE", "1"},
             {"SDL_AUDIODRIVER", "dummy"},
             {"TESSARY_HD_TEXTURE_ROOT", pack.string()}};
    s.in_child = request_hd_texture_shot;
    const GameRun run = run_game(dir, "hd-play", s);
    EXPECT_NE(run.output.find("tessary: HD textures: " + pack.string()), std::string::npos) << run.output;
    // About 18,000 of the 640 x 480 window's pixels; without the
    // replacements none.
    EXPECT_GT(magenta_pixels(g_hd_texture_shot), 5000) << run.output;

    // With the game described (save states on) and the render thread on (its
    // private and public copies of VRAM switch around the load): a state
    // saved in play and loaded again, the replacements still drawn.
    const fs::path toml = dir / "game.toml";
    host_test::write_file(toml,
                          "[game]\nname = \"Skyrend\"\nexe = \"" +
                              (fs::path(TESSARY_GUEST_DIR) / "demogame.exe").string() +
                              "\"\n[recompiler]\nseeds = \"seeds.txt\"\n[video]\nrender_thread = true\n");
    g_hd_texture_shot = (dir / "hd-window-loaded.png").string();
    s.mode = {"--no-launcher", "--renderer", "opengl", "--game", toml.string()};
    s.in_child = request_hd_texture_shot_after_a_load;
    const GameRun loaded = run_game(dir, "hd-load", s);
    EXPECT_NE(loaded.output.find("tessary: render thread on (OpenGL"), std::string::npos) << loaded.output;
    EXPECT_NE(loaded.output.find("savestate: LOADED slot 2"), std::string::npos) << loaded.output;
    EXPECT_GT(magenta_pixels(g_hd_texture_shot), 5000) << loaded.output;
}

// Memory-card frame n of a card image.
std::string card_frame(const std::string& card, int n) { return card.substr(size_t(n) * 128, 128); }

TEST(DemoGame, BestScoreSavedToABlankCardAndLoadedNextRun) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    const fs::path cards = dir / "cards";
    host_test::write_file(cards / "card1.mcd", std::string(128 * 1024, '\0'));  // never formatted

    Script save;
    save.pad1 = {{3, kCross}, {40, kNone}, {16, kRight}, {10, kNone}, {3, kCircle}, {200, kNone}};
    save.cards = cards.string();
    save.last_frame = 440;
    const GameRun a = run_game(dir, "save", save);
    EXPECT_EQ(a.word(kScore), 10u);
    EXPECT_EQ(a.word(kBestLoaded), 0u);
    EXPECT_EQ(a.word(kCard), uint64_t(kCardPresent | kCardFormatted | kCardSaved));
    EXPECT_EQ(a.word(kCardWrites), 64u + 4u);  // the format, then directory, title, icon and data frames
    EXPECT_NE(a.output.find("tty: game: memory card formatted"), std::string::npos) << a.output;

    // The card as the documented layout reads it: "MC", a directory entry
    // in use for the game's file in block 1, whose title frame starts "SC"
    // and whose data frame holds the score.
    const std::string card = host_test::read_file(cards / "card1.mcd");
    ASSERT_EQ(card.size(), 128u * 1024);
    EXPECT_EQ(card.substr(0, 2), "MC");
    const std::string dir1 = card_frame(card, 1);
    EXPECT_EQ(uint8_t(dir1[0]), 0x51);
    EXPECT_EQ(dir1.substr(10, 19), "BASLUS-99999SKYREND");
    EXPECT_EQ(card_frame(card, 64).substr(0, 2), "SC");
    const std::string data = card_frame(card, 66);
    EXPECT_EQ(data.substr(0, 4), "SKYR");
    EXPECT_EQ(uint8_t(data[4]) | uint8_t(data[5]) << 8, 10);
    uint8_t x = 0;
    for (char c : data) x ^= uint8_t(c);
    EXPECT_EQ(x, 0) << "data frame checksum";

    // A second run finds the score (no format) and shows it. Left alone on
    // the title, it then plays its attract demo, which saves nothing.
    Script load;
    load.cards = cards.string();
    load.last_frame = 560;
    const GameRun b = run_game(dir, "load", load);
    EXPECT_EQ(b.word(kBestLoaded), 10u);
    EXPECT_EQ(b.word(kBest), 10u);
    EXPECT_EQ(b.word(kCard), uint64_t(kCardPresent | kCardLoaded));
    EXPECT_EQ(b.word(kCardWrites), 0u);
    EXPECT_EQ(b.word(kState), uint64_t(kPlay));
    EXPECT_EQ(b.word(kAttract), 1u);
    EXPECT_EQ(b.word(kLevel), 1u);
    EXPECT_NE(b.output.find("tty: game: best score 10 loaded from the memory card"), std::string::npos)
        << b.output;
}

}  // namespace
