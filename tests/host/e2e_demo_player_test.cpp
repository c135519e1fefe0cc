// The main job as a player uses it: the demo game with its own game
// description in a window on a private X server, driven with real key
// presses (xdotool). The player starts a game, saves to slot 1 from the
// save-state menu, moves, loads slot 1 (the game's frame and the player's
// place come back as they were at the save, and loading it again puts back
// the same RAM and processor checksums), rewinds about two seconds
// (an earlier frame comes back), opens and closes the in-game menu, puts
// in the second disc from it (the rewind strip starts again and the disc
// is remembered in settings.toml), picks "Return to launcher" (the launcher
// window comes back) and presses PLAY there: the game runs again.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../guest/guest_elf.h"
#include "common/env_guard.h"
#include "common/precondition.h"
#include "e2e_util.h"
#include "host_test_util.h"

namespace demo_player_e2e {

namespace fs = std::filesystem;

// Words of the game's result block (tools/demogame/main.c).
constexpr int kGameFrames = 1, kGameState = 2, kPlayer1X = 17, kPlayer1Z = 18;
constexpr std::uint32_t kStatePlay = 3;

// One press: held for a few frames so the game's loops see it. Down and up
// go in one run of xdotool: with a run of its own, the release waits for a
// process to start, which under load can take longer than the X server's
// key repeat delay, and a repeated press moves the menus one step too far.
void tap(const char* key) {
    e2e::xdo(std::string("keydown ") + key + " sleep 0.12 keyup " + key);
    ::usleep(250000);
}

// One press for the in-game menu, which acts on the key going down: down
// and up at once, so that no hold can outlast the key repeat delay.
void press(const char* key) {
    e2e::xdo(std::string("key ") + key);
    ::usleep(250000);
}

struct PlayerRun {
    int port = 0;
    std::uint32_t result = 0;

    std::string ask(const std::string& members) const {
        return e2e::request(port, "{" + members + ",\"id\":1}");
    }
    // The game's result block as words.
    std::vector<std::uint32_t> words() const {
        const std::string r = ask("\"cmd\":\"read_ram\",\"addr\":\"0x" + hex(result) + "\",\"len\":128");
        std::vector<std::uint32_t> w;
        const std::size_t at = r.find("\"hex\":\"");
        if (at == std::string::npos) return w;
        const std::string h = r.substr(at + 7, 256);
        for (std::size_t i = 0; i + 8 <= h.size(); i += 8) w.push_back(little_endian_word(h, i));
        return w;
    }
    std::uint32_t word(int i) const {
        const std::vector<std::uint32_t> w = words();
        return i < int(w.size()) ? w[i] : 0xFFFFFFFFu;
    }
    bool save_menu_open() const {
        return ask("\"cmd\":\"overlay_status\"").find("\"save_menu_open\":true") != std::string::npos;
    }
    long long pause_depth() const { return e2e::reply_int(ask("\"cmd\":\"host_pause\""), "depth"); }
    // The debug server's presented-frame count.
    long long presented() const { return e2e::reply_int(ask("\"cmd\":\"frame\""), "frame"); }
    // The lowest pass count of the game among the frames presented from
    // `first` on, read from the debug server's frame history (its first
    // snapshot region holds the result block). The count only goes back
    // when a state is loaded, so this is the pass count of the loaded
    // moment however long the game ran after the load. 0xFFFFFFFF when no
    // frame of that span is in the history.
    std::uint32_t lowest_pass_since(long long first) const {
        std::uint32_t lowest = 0xFFFFFFFFu;
        const long long last = presented();
        for (long long f = first; f < last; ++f) {
            const std::string r = ask("\"cmd\":\"read_frame_ram\",\"frame\":" + std::to_string(f) +
                                      ",\"addr\":\"0x" + hex(result + 4 * kGameFrames) + "\",\"len\":4");
            const std::size_t at = r.find("\"hex\":\"");
            if (at != std::string::npos && r.size() >= at + 15)
                lowest = std::min(lowest, little_endian_word(r, at + 7));
        }
        return lowest;
    }
    // The word whose eight hexadecimal digits, lowest byte first, start at `at`.
    static std::uint32_t little_endian_word(const std::string& h, std::size_t at) {
        std::uint32_t v = 0;
        for (int b = 3; b >= 0; --b)
            v = v << 8 | std::uint32_t(std::stoul(h.substr(at + b * 2, 2), nullptr, 16));
        return v;
    }
    static std::string hex(std::uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%08X", v);
        return b;
    }
};

// Polls until `pred` holds or `limit_s` seconds of wall time pass, however
// long one try of `pred` takes, so a step that never comes fails in time.
template <typename Pred>
bool eventually(Pred pred, int limit_s = 60) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        ::usleep(100000);
    }
    return pred();
}

// The text that follows `head` in `out` from offset `from`, up to the next
// space or line end; "" when `head` is not there.
std::string field_after(const std::string& out, std::size_t from, const std::string& head) {
    const std::size_t at = out.find(head, from);
    if (at == std::string::npos) return "";
    const std::size_t start = at + head.size();
    return out.substr(start, out.find_first_of(" \n", start) - start);
}

// The processor, clock, timer and RAM checksums of the machine the first
// load after `from` put back (its "after_restore" trace line), or of the
// first state saved after it (stage "saved").
std::string restored_checksums(const std::string& out, std::size_t from,
                               const char* stage = "after_restore") {
    const std::size_t line = out.find(std::string(" stage=") + stage + " ", from);
    if (line == std::string::npos) return "";
    const std::size_t cpu = out.find(" cpu=", line), dirty = out.find(" dirty=", line);
    if (cpu == std::string::npos || dirty == std::string::npos) return "";
    return out.substr(cpu, dirty - cpu);
}

TEST(DemoPlayer, SavesLoadsRewindsUsesTheMenusAndGoesBackToTheLauncher) {
    const fs::path desc = e2e::kBinary / "demo" / "game.toml";
    const fs::path elf_path = e2e::kBinary / "guest" / "demogame.elf";
    if (!fs::exists(e2e::kGameCue) || !fs::exists(desc) || !fs::exists(e2e::kBootRom) ||
        !fs::exists(elf_path))
        GTEST_SKIP() << "demo game not built";
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool is not installed");
    std::string error;
    const auto elf = tessary_test::read_guest_elf(elf_path.string(), error);
    ASSERT_TRUE(elf && elf->symbol("result")) << error;
    host_test::Xvfb x("1280x1024x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");

    host_test::ScratchDir dir;
    host_test::install_program(dir.path());
    std::error_code ec;
    fs::create_directory_symlink(e2e::kBinary / "assets", dir / "assets", ec);
    // The player's own notes and a key of their own, kept through the
    // disc change's save.
    const std::string by_hand = "# my notes on this setup\n[mine]\nkept = \"yes\" # by hand\n";
    host_test::write_file(dir / "settings.toml",
                          by_hand + "[bios]\npath = \"" + e2e::kBootRom.string() +
                              "\"\n[rewind]\nenabled = true\ndepth = 100\ninterval = 4\n");
    PlayerRun game;
    game.port = e2e::free_loopback_port();
    game.result = *elf->symbol("result");
    e2e::Child run;
    ASSERT_TRUE(run.start(
        {(dir / "tessary").string(), "--no-launcher", "--renderer", "opengl", "--game", desc.string(),
         "--disc", e2e::kGameCue.string(), "--debug-port", std::to_string(game.port)},
        dir.path(),
        {{"DISPLAY", x.display()},
         {"SDL_VIDEODRIVER", "x11"},
         {"SDL_AUDIODRIVER", "dummy"},
         {"LIBGL_ALWAYS_SOFTWARE", "1"},
         // Each load prints the checksums of the machine it put back.
         {"PSX_NETPLAY_LOAD_TRACE", "1"}}));
    ASSERT_TRUE(run.wait_for("LISTENING on 127.0.0.1:" + std::to_string(game.port))) << run.output();
    // The key presses go to this test's screen; DISPLAY is put back after.
    test_common::EnvGuard display{"DISPLAY"};
    ::setenv("DISPLAY", x.display().c_str(), 1);
    ASSERT_TRUE(e2e::xdo("search --sync --name \"Skyrend\" windowfocus --sync")) << run.output();
    // Every presented frame keeps a copy of the result block in the debug
    // server's history.
    ASSERT_NE(
        game.ask("\"cmd\":\"set_snapshot\",\"slot\":0,\"addr\":\"0x" + PlayerRun::hex(game.result) + "\"")
            .find("\"ok\":true"),
        std::string::npos);

    // Start skips the intro, Start on the title plays; the player is
    // placed on the first pass of play.
    ASSERT_TRUE(eventually([&] {
        if (game.word(kGameState) == kStatePlay) return true;
        tap("Return");
        return false;
    })) << run.output();
    ASSERT_TRUE(eventually([&] { return game.word(kPlayer1Z) != 0; })) << run.output();

    // Save to slot 1: the save-state menu holds the game still while it is
    // open, so the frame and the player's place are the save's.
    tap("F7");
    ASSERT_TRUE(eventually([&] { return game.save_menu_open(); })) << run.output();
    tap("1");
    const std::uint32_t saved_frame = game.word(kGameFrames);
    const std::uint32_t saved_x = game.word(kPlayer1X), saved_z = game.word(kPlayer1Z);
    tap("s");
    ASSERT_TRUE(run.wait_for("savestate: SAVED slot 1 ")) << run.output();
    EXPECT_FALSE(game.save_menu_open());
    const std::string saved_pc = field_after(run.output(), 0, "savestate: SAVED slot 1 @ pc=");
    ASSERT_FALSE(saved_pc.empty());
    const std::string saved_sums = restored_checksums(run.output(), 0, "saved");
    ASSERT_FALSE(saved_sums.empty()) << run.output();

    // Move the player.
    e2e::xdo("keydown Right");
    ASSERT_TRUE(eventually([&] { return game.word(kPlayer1X) != saved_x; })) << run.output();
    e2e::xdo("keyup Right");
    ::usleep(300000);
    const std::uint32_t moved_frame = game.word(kGameFrames);
    ASSERT_GT(moved_frame, saved_frame);

    // Load slot 1: the menu closes when the load is taken. The frames the
    // game presented since the key show the save's frame come back, and
    // freezing the game with the menu again shows the save's place.
    tap("F7");
    ASSERT_TRUE(eventually([&] { return game.save_menu_open(); })) << run.output();
    const std::uint32_t before_load_frame = game.word(kGameFrames);
    const long long load_from = game.presented();
    std::size_t before = run.output().size();
    tap("l");
    ASSERT_TRUE(run.wait_for("savestate: load_timing ", e2e::kWaitMs, before)) << run.output().substr(before);
    ASSERT_TRUE(run.wait_for(" stage=before_resume ", e2e::kWaitMs, before)) << run.output().substr(before);
    tap("F7");
    ASSERT_TRUE(eventually([&] { return game.save_menu_open(); })) << run.output();
    EXPECT_EQ(game.word(kPlayer1X), saved_x);
    EXPECT_EQ(game.word(kPlayer1Z), saved_z);
    const std::uint32_t loaded_frame = game.lowest_pass_since(load_from);
    EXPECT_GE(loaded_frame, saved_frame);
    EXPECT_LT(loaded_frame, moved_frame);
    // The load resumed the guest where the save stopped it.
    EXPECT_EQ(field_after(run.output(), before, "savestate: LOADED slot 1 -> resuming pc="), saved_pc);
    const std::string restored = restored_checksums(run.output(), before);
    // It put back the machine the save wrote: processor, clocks, timers and
    // RAM (checksums).
    EXPECT_EQ(restored, saved_sums);
    // Loading slot 1 again, after the game ran on from the first load,
    // puts back the same processor, clocks, timers and RAM (checksums).
    before = run.output().size();
    tap("l");
    ASSERT_TRUE(run.wait_for("savestate: load_timing ", e2e::kWaitMs, before)) << run.output().substr(before);
    ASSERT_TRUE(run.wait_for(" stage=before_resume ", e2e::kWaitMs, before)) << run.output().substr(before);
    EXPECT_FALSE(restored.empty());
    EXPECT_EQ(restored_checksums(run.output(), before), restored);
    EXPECT_EQ(field_after(run.output(), before, "savestate: LOADED slot 1 -> resuming pc="), saved_pc);
    EXPECT_TRUE(eventually([&] { return !game.save_menu_open(); }));

    // Rewind about two seconds: snapshots every 4 frames, 30 steps back.
    // The game counts passes of its loop, which may take more than one
    // frame each; the moment the load brings back is still more than 30
    // passes before the one the browser opened on. That moment's count is
    // read from the frames presented since the key, not from a later
    // freeze, so the passes the game plays after the load do not count.
    // The strip keeps the moments from before the load too: the game first
    // plays 40 passes beyond all of them, so that 30 steps back is more
    // than 30 passes back wherever it lands, however slowly the game runs.
    ASSERT_TRUE(eventually([&] {
        return e2e::reply_int(game.ask("\"cmd\":\"rewind_status\""), "snaps") >= 40 &&
               game.word(kGameFrames) >= before_load_frame + 40;
    })) << run.output();
    tap("F8");
    ASSERT_TRUE(eventually([&] {
        return game.ask("\"cmd\":\"rewind_status\"").find("\"open\":true") != std::string::npos;
    })) << run.output();
    const std::uint32_t browsed_frame = game.word(kGameFrames);
    for (int i = 0; i < 30; ++i) tap("Left");
    const long long rewind_from = game.presented();
    before = run.output().size();
    tap("Return");
    ASSERT_TRUE(run.wait_for("savestate: load_timing ", e2e::kWaitMs, before)) << run.output().substr(before);
    const long long loaded_at = game.presented();
    ASSERT_TRUE(eventually([&] { return game.presented() > loaded_at + 1; })) << run.output();
    const std::uint32_t rewound_frame = game.lowest_pass_since(rewind_from);
    std::printf("demo player: the load brought back pass %u (saved at %u), the rewind pass %u (from %u)\n",
                loaded_frame, saved_frame, rewound_frame, browsed_frame);
    EXPECT_LT(std::uint64_t(rewound_frame) + 30, browsed_frame)
        << "rewound to " << rewound_frame << " from " << browsed_frame;

    // The in-game menu pauses the game while it is open.
    tap("F10");
    EXPECT_TRUE(eventually([&] { return game.pause_depth() == 1; })) << run.output();
    tap("Escape");
    EXPECT_TRUE(eventually([&] { return game.pause_depth() == 0; })) << run.output();

    // The second disc from the in-game menu: its sections are Display,
    // System, Graphics and Disc; the Disc section's rows are the disc
    // number and "Insert disc and resume". The rewind history of the first
    // disc is dropped whole, and the disc is the player's from now on.
    ASSERT_TRUE(eventually([&] {
        return e2e::reply_int(game.ask("\"cmd\":\"rewind_status\""), "snaps") >= 40;
    })) << run.output();
    const long long snaps_before = e2e::reply_int(game.ask("\"cmd\":\"rewind_status\""), "snaps");
    before = run.output().size();
    // The menu takes keys once it is open (it holds the game while open):
    // keys sent before would reach the game.
    tap("F10");
    ASSERT_TRUE(eventually([&] { return game.pause_depth() == 1; })) << run.output();
    for (const char* key : {"Down", "Down", "Down", "Return", "Right", "Down", "Return"}) press(key);
    ASSERT_TRUE(run.wait_for("tessary: disc 2 inserted (", e2e::kWaitMs, before))
        << run.output().substr(before);
    tap("F7");
    ASSERT_TRUE(eventually([&] { return game.save_menu_open(); })) << run.output();
    const long long snaps_after = e2e::reply_int(game.ask("\"cmd\":\"rewind_status\""), "snaps");
    const std::string tray = game.ask("\"cmd\":\"disc_tray_log\"");
    EXPECT_NE(tray.find("\"origin\":\"menu\",\"requested\":2,\"from\":1,\"to\":2,\"result\":\"ok\""),
              std::string::npos)
        << tray;
    EXPECT_GE(e2e::reply_int(tray, "rewind_dropped"), snaps_before) << tray;
    EXPECT_LT(snaps_after, snaps_before / 2) << "the strip kept the first disc's moments";
    tap("Escape");
    const std::string settings = host_test::read_file(dir / "settings.toml");
    EXPECT_NE(settings.find("selected = 2"), std::string::npos) << settings;
    EXPECT_EQ(settings.rfind(by_hand, 0), 0u) << settings;
    EXPECT_NE(settings.find("game_disc2.cue"), std::string::npos) << settings;

    // "Return to launcher": System is the second section, and its third
    // row is the item, which asks for a second press.
    before = run.output().size();
    tap("F10");
    ASSERT_TRUE(eventually([&] { return game.pause_depth() == 1; })) << run.output();
    for (const char* key : {"Down", "Return", "Down", "Down", "Return", "Return"}) press(key);
    ASSERT_TRUE(run.wait_for("tessary: in-game menu -> frontend loop", e2e::kWaitMs, before))
        << run.output().substr(before);
    ASSERT_TRUE(e2e::xdo("search --sync --name \"Skyrend.* - Launcher\" windowfocus --sync"))
        << run.output().substr(before);

    // PLAY in the launcher: Backspace puts the keyboard on the first button
    // of the play area, NETPLAY for this two-player game, and Right moves on
    // to PLAY. A new session starts on the disc the player left in and
    // plays. The folder
    // holds no disc or BIOS the launcher remembered: the first session ran
    // without the launcher, so the launcher knows the disc only from the
    // session that ran.
    for (const char* name : {"rom.cfg", "disc.cfg"}) EXPECT_FALSE(fs::exists(dir / name)) << name;
    before = run.output().size();
    ASSERT_TRUE(eventually(
        [&] {
            if (run.output().find("tessary runtime: executing from PC", before) != std::string::npos)
                return true;
            tap("BackSpace");
            tap("Right");
            tap("space");
            // The first session printed the line too: only what follows
            // the launcher counts.
            run.wait_for("tessary runtime: executing from PC", 2000, before);
            return false;
        },
        90))
        << run.output().substr(before > 3000 ? before - 3000 : 0);
    // The session started again from the launcher says so, with the BIOS
    // it activated once more.
    const std::string again = run.output().substr(before);
    EXPECT_NE(again.find("tessary: rematch from lobby (netplay=0)\n"), std::string::npos) << again;
    const std::size_t loading = again.find("tessary runtime: loading BIOS from ");
    ASSERT_NE(loading, std::string::npos) << again;
    EXPECT_EQ(again.substr(again.find('\n', loading) - 10, 10), " (rematch)") << again;
    EXPECT_NE(again.find("tessary: rematch BIOS activated id=OPENBIOS bundled=1 "), std::string::npos)
        << again;
    ASSERT_TRUE(e2e::xdo("search --sync --name \"^Skyrend[^-]*$\" windowfocus --sync")) << run.output();
    ASSERT_TRUE(eventually([&] {
        if (game.word(kGameState) == kStatePlay) return true;
        tap("Return");
        return false;
    })) << run.output().substr(before);
    const std::uint32_t replay_frame = game.word(kGameFrames);
    EXPECT_TRUE(eventually([&] { return game.word(kGameFrames) > replay_frame + 10; }))
        << run.output().substr(before);
    EXPECT_NE(game.ask("\"cmd\":\"disc_select\"").find("\"selected\":2"), std::string::npos);
}

}  // namespace demo_player_e2e
