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
#include "console_protocols.h"
#include "core/interpreter.h"
#include "devices/audio_trace.h"
#include "devices/mdec.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "e2e_util.h"
#include "host/host_display_shot.h"
#include "host/host_session.h"
#include "host_test_util.h"
#include "psx_memory.h"

namespace {

namespace fs = std::filesystem;
using host_test::ScratchDir;

const fs::path kBinary(TESSARY_BINARY_DIR);
const fs::path kCue = kBinary / "demo" / "game.cue";
const fs::path kRom = kBinary / "bios" / "openbios.bin";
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
uint32_t g_result_addr;

void write_report() {
    FILE* f = std::fopen(g_report_path.c_str(), "w");
    if (!f) return;
    const uint8_t* ram = memory_get_ram_ptr();
    for (int i = 0; i < 32 && ram; ++i) {
        uint32_t v;
        std::memcpy(&v, ram + ((g_result_addr & 0x1FFFFFu) + 4u * i), 4);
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

bool have_game() { return fs::exists(kCue) && fs::exists(kRom); }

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
        for (const char* v : {"DISPLAY", "PSX_BIOS_HLE", "PSX_BIOS_HLE_KEEP_INTRO", "PSX_FORCE_INTERP",
                              "PSX_HOLD_PADS", "PSX_SHELLWIN_INTERP", "PSX_HLE_SCHEDULER"})
            ::unsetenv(v);
        ::setenv("TESSARY_NO_MESSAGE_BOXES", "1", 1);
        ::setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
        ::setenv("PSX_BENCH_WINDOW", ("60:" + std::to_string(s.last_frame)).c_str(), 1);
        ::setenv("PSX_BENCH_EXIT", "1", 1);
        if (s.interpret) ::setenv("PSX_FORCE_INTERP", "1", 1);
        g_report_path = report.string();
        g_result_addr = result_addr;
        static std::string shot;
        shot = r.shot.string();
        if (s.console) console_protocols::install();
        std::atexit([] { write_report(); });
        std::atexit([] { host_write_display_png(shot.c_str()); });
        std::vector<std::string> args = {"tessary", "--headless",           "--bios",        kRom.string(),
                                         "--disc",  disc_sheet(s).string(), "--memcard-dir", cards.string()};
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
// MDEC's input FIFO and the serial port's receive FIFO answering as the
// hardware documents them (console_protocols.h), it boots, decodes and
// shows every frame of its intro, shows the title and plays the first
// level with both pads answering.
TEST(DemoGame, PlaysWithTheDevicesAnsweringAsOnTheConsole) {
    if (!have_game()) GTEST_SKIP() << "game disc or boot ROM not built";
    ScratchDir dir;
    Script s = play_script(460);
    s.console = true;
    const GameRun r = run_game(dir, "console", s);
    EXPECT_EQ(r.word(kMarker), 0x5C3E7A01u);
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
    host_test::write_file(dir / "GAME.EXE", exe);
    const fs::path assets = kBinary / "demo" / "game_assets", guest(TESSARY_GUEST_DIR);
    const std::string stem = (dir / "changed").string();
    std::vector<std::string> args = {(kBinary / "tools" / "mkdisc" / "mkdisc").string(),
                                     "--out",
                                     stem,
                                     "--volume-id",
                                     "SKYREND_DEMO",
                                     "--exe",
                                     "GAME.EXE=" + (dir / "GAME.EXE").string(),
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
    EXPECT_NE(r.output.find("tessary: no translation here was made from GAME.EXE as it is on this disc; its "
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
