// Save states refused or taken through each of the program's own ways of
// loading one, on real runs of the demo game in a hidden window on a
// private X server: at start-up (PSX_LOAD_SLOT), by the debug server's
// savestate command and from the save-state menu (its keys pushed through
// the debug server into the window's events). A state of the other demo
// disc (the cube demo, whose program also starts at 0x80010000), a state
// with one bit changed and a state of a version the reader does not read
// are refused, each with its reason once on standard error, and the game
// runs on; a state written in the older form (no disc, no checksum) loads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/file_text.h"
#include "common/precondition.h"
#include "common/text_count.h"
#include "e2e_util.h"
#include "host_test_util.h"

namespace {

namespace fs = std::filesystem;
using host_test::install_program;
using host_test::ScratchDir;

const fs::path kDemoDesc = e2e::kBinary / "demo" / "demo.toml";
const fs::path kGameDesc = e2e::kBinary / "demo" / "game.toml";

// A run of the program with its debug server; a port taken between the
// pick and the bind is tried again with another.
struct GameRun {
    std::unique_ptr<e2e::Child> child;
    int port = 0;

    bool start(const fs::path& dir, const fs::path& desc, const fs::path& cue, bool window,
               const std::vector<std::pair<std::string, std::string>>& env) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = e2e::free_loopback_port();
            if (port <= 0) return false;
            std::vector<std::string> args = {(dir / "tessary").string(),
                                             window ? "--hidden-window" : "--headless",
                                             "--no-launcher",
                                             "--renderer",
                                             "software",
                                             "--bios",
                                             e2e::kBootRom.string(),
                                             "--game",
                                             desc.string(),
                                             "--disc",
                                             cue.string(),
                                             "--debug-port",
                                             std::to_string(port)};
            child = std::make_unique<e2e::Child>();
            if (!child->start(args, dir, env)) return false;
            if (child->wait_for("tessary: debug server LISTENING on 127.0.0.1:" + std::to_string(port) +
                                "\n"))
                return true;
            if (child->output().find("bind(" + std::to_string(port) + ") FAILED") == std::string::npos)
                return false;
        }
        return false;
    }
    std::string ask(const std::string& members) const {
        return e2e::request(port, "{" + members + ",\"id\":1}");
    }
    long long frame() const { return e2e::reply_int(ask("\"cmd\":\"frame\""), "frame"); }
    // The game goes on: the presented frame count passes `from`.
    bool runs_past(long long from) const {
        for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end;) {
            if (frame() > from + 30) return true;
            ::usleep(50000);
        }
        return false;
    }
    bool quit() {
        ask("\"cmd\":\"quit\"");
        return child->wait_exit() && child->exit_code() == 0;
    }
    const std::string& output() const { return child->output(); }
};

// Saves slot 0 of a run on `cue` once the game has run a while; the path of
// the slot file, empty when the save failed.
std::string save_slot0(const fs::path& dir, const fs::path& desc, const fs::path& cue) {
    GameRun run;
    if (!run.start(dir, desc, cue, false, {})) return "";
    for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end && run.frame() < 120;)
        ::usleep(50000);
    run.ask("\"cmd\":\"savestate\",\"op\":\"save\",\"slot\":0");
    const std::string head = "savestate: SAVED slot 1 @ pc=0x";
    if (!run.child->wait_for(head)) return "";
    run.child->wait_for("\n", e2e::kWaitMs, run.output().find(head));
    const std::size_t arrow = run.output().find(" -> ", run.output().find(head));
    const std::string path = run.output().substr(arrow + 4, run.output().find('\n', arrow) - arrow - 4);
    return run.quit() ? path : "";
}

std::vector<uint8_t> bytes_of(const fs::path& p) {
    const std::string s = e2e::slurp(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}
void put(const fs::path& p, const std::vector<uint8_t>& b) {
    host_test::write_file(p, std::string(b.begin(), b.end()));
}
uint32_t rd32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void wr32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Offset of the head of section `id` (none: the blob's size).
size_t head_of(const std::vector<uint8_t>& b, uint32_t id) {
    size_t off = 36;
    for (uint32_t i = 0, n = rd32(b, 28); i < n && off + 16 <= b.size(); ++i) {
        if (rd32(b, off) == id) return off;
        uint64_t len;
        std::memcpy(&len, b.data() + off + 8, 8);
        off += 16 + size_t(len);
    }
    return b.size();
}

// The blob as writers before the disc and checksum sections made it: those
// two sections (the last two) dropped.
std::vector<uint8_t> older_form(const std::vector<uint8_t>& b) {
    std::vector<uint8_t> out(b.begin(), b.begin() + std::ptrdiff_t(head_of(b, 23)));
    wr32(out, 28, rd32(out, 28) - 2);
    return out;
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(StateRefusalRun, EachWayOfLoadingRefusesOtherDamagedAndUnknownStatesAndTakesOlderOnes) {
    if (!e2e::have_demo() || !fs::exists(e2e::kGameCue) || !fs::exists(kGameDesc) || !fs::exists(kDemoDesc))
        GTEST_SKIP() << "demo discs not built";
    host_test::Xvfb x("640x480x24");
    if (!x.ok()) TESSARY_MISSING("Xvfb could not start");

    ScratchDir cube_dir, dir;
    install_program(cube_dir.path());
    install_program(dir.path());
    const std::string cube = save_slot0(cube_dir.path(), kDemoDesc, e2e::kDemoCue);
    ASSERT_FALSE(cube.empty()) << "the cube demo's state was not saved";
    const std::string own = save_slot0(dir.path(), kGameDesc, e2e::kGameCue);
    ASSERT_FALSE(own.empty()) << "the demo game's state was not saved";
    const auto good = bytes_of(own);
    ASSERT_EQ(rd32(good, 4), 9u);
    ASSERT_LT(head_of(good, 23), good.size()) << "a slot file names its disc";
    const auto slot_file = [&](int slot) {
        std::string p = own;
        const size_t at = p.rfind("slot00");
        p.replace(at, 6, std::string("slot0") + char('0' + slot));
        return fs::path(p);
    };

    struct Case {
        int slot;
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;  // the reject line's start; null: the state loads
    };
    std::vector<uint8_t> damaged = good;
    damaged[head_of(good, 4) + 16] ^= 0x01;  // one bit of I_STAT, stored as it is
    std::vector<uint8_t> version = older_form(good);
    wr32(version, 4, 8);
    const std::vector<Case> cases = {
        {1, "the other demo disc", bytes_of(cube), "boot_state: reject — disc="},
        {2, "one bit changed", damaged, "boot_state: reject — checksum="},
        {3, "version 8", version, "boot_state: reject — version=8(want 9..10)\n"},
        {4, "the older form", older_form(good), nullptr},
    };
    for (const Case& c : cases) put(slot_file(c.slot), c.file);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameRun run;
        ASSERT_TRUE(run.start(dir.path(), kGameDesc, e2e::kGameCue, true,
                              {{"DISPLAY", x.display()},
                               {"SDL_VIDEODRIVER", "x11"},
                               {"SDL_AUDIODRIVER", "dummy"},
                               {"PSX_LOAD_SLOT", std::to_string(c.slot)}}))
            << (run.child ? run.output() : "");
        const std::string n = std::to_string(c.slot);
        // The lines number the slots as the screen does, from 1.
        const std::string shown = std::to_string(c.slot + 1);
        const std::string outcome =
            c.reason ? "savestate: LOAD FAILED slot " + shown + " " : "savestate: LOADED slot " + shown + " ";
        // Start-up, the debug server's command, the save-state menu.
        const std::vector<std::pair<const char*, std::function<void()>>> ways = {
            {"start-up", [] {}},
            {"debug server", [&] { run.ask("\"cmd\":\"savestate\",\"op\":\"load\",\"slot\":" + n); }},
            {"save-state menu",
             [&] {
                 run.ask("\"cmd\":\"host_key\",\"name\":\"F7\"");
                 for (const int64_t end = e2e::now_ms() + e2e::kWaitMs;
                      e2e::now_ms() < end &&
                      run.ask("\"cmd\":\"overlay_status\"").find("\"save_menu_open\":true") ==
                          std::string::npos;)
                     ::usleep(50000);
                 run.ask("\"cmd\":\"host_key\",\"name\":\"" + std::to_string(c.slot + 1) + "\"");
                 run.ask("\"cmd\":\"host_key\",\"name\":\"L\"");
             }},
        };
        for (const auto& [way, load] : ways) {
            SCOPED_TRACE(way);
            const size_t from = std::string(way) == "start-up" ? 0 : run.output().size();
            const long long before = run.frame();
            load();
            ASSERT_TRUE(run.child->wait_for(outcome, e2e::kWaitMs, from)) << run.output().substr(from);
            const std::string said = run.output().substr(from, run.output().find(outcome, from) - from);
            if (c.reason) {
                EXPECT_EQ(count(said, "boot_state: reject"), 1) << said;
                EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            } else {
                EXPECT_EQ(count(said, "boot_state: reject"), 0) << said;
            }
            EXPECT_TRUE(run.runs_past(before)) << run.output().substr(from);
        }
        EXPECT_TRUE(run.quit()) << run.output();
    }
}

// The slot files go by the rule of every file of the player's: a slot file
// (and its picture) that is a link is saved where the link leads and stays
// a link; one the player made read-only is never replaced, which one line
// says once however often the slot is saved.
TEST(StateRefusalRun, ALinkedSlotIsSavedWhereItLeadsAndAReadOnlyOneIsNeverReplaced) {
    if (!e2e::have_demo()) GTEST_SKIP() << "demo discs or boot ROM not built";
    ScratchDir dir;
    install_program(dir.path());
    GameRun run;
    ASSERT_TRUE(run.start(dir.path(), kGameDesc, e2e::kGameCue, false, {})) << (run.child ? run.output() : "");
    for (const int64_t end = e2e::now_ms() + e2e::kWaitMs; e2e::now_ms() < end && run.frame() < 120;)
        ::usleep(50000);
    auto saved = [&](int slot) {
        const std::string head = "savestate: SAVED slot " + std::to_string(slot + 1) + " @ pc=0x";
        const std::size_t from = run.output().size();
        run.ask("\"cmd\":\"savestate\",\"op\":\"save\",\"slot\":" + std::to_string(slot));
        if (!run.child->wait_for(head, e2e::kWaitMs, from)) return std::string();
        run.child->wait_for("\n", e2e::kWaitMs, run.output().find(head, from));
        const std::size_t arrow = run.output().find(" -> ", run.output().find(head, from));
        return run.output().substr(arrow + 4, run.output().find('\n', arrow) - arrow - 4);
    };
    const std::string first = saved(0);
    ASSERT_FALSE(first.empty()) << run.output();
    auto slot_file = [&](int slot, const char* ext) {
        std::string p = first;
        p.replace(p.rfind("_slot00.pst"), 11, "_slot0" + std::to_string(slot) + "." + ext);
        return fs::path(p);
    };
    // Slot 2 (file 01) leads elsewhere, picture too; slot 3 (file 02) is read-only.
    const fs::path kept = dir / "kept";
    fs::create_directories(kept);
    fs::copy_file(first, kept / "real.pst");
    fs::copy_file(slot_file(0, "thumb"), kept / "real.thumb");
    fs::create_symlink(kept / "real.pst", slot_file(1, "pst"));
    fs::create_symlink(kept / "real.thumb", slot_file(1, "thumb"));
    fs::copy_file(first, slot_file(2, "pst"));
    ::chmod(slot_file(2, "pst").c_str(), 0444);
    const std::string before = e2e::slurp(first);

    EXPECT_EQ(saved(1), slot_file(1, "pst").string()) << run.output();
    EXPECT_TRUE(fs::is_symlink(slot_file(1, "pst")));
    EXPECT_TRUE(fs::is_symlink(slot_file(1, "thumb")));
    EXPECT_NE(e2e::slurp(kept / "real.pst"), before) << "the save went where the link leads";
    EXPECT_EQ(fs::file_size(kept / "real.thumb"), fs::file_size(slot_file(0, "thumb")));

    for (int i = 0; i < 2; ++i) {
        const std::size_t from = run.output().size();
        run.ask("\"cmd\":\"savestate\",\"op\":\"save\",\"slot\":2");
        ASSERT_TRUE(run.child->wait_for("savestate: SAVE FAILED slot 3 @ pc=0x", e2e::kWaitMs, from)) << run.output();
    }
    EXPECT_EQ(e2e::slurp(slot_file(2, "pst")), before);
    EXPECT_EQ(test_common::file_mode(slot_file(2, "pst")), 0444u);
    EXPECT_EQ(test_common::count_of(run.output(), "tessary: save state " + slot_file(2, "pst").string() +
                                                      " is read-only, so the state is not saved; make the file "
                                                      "writable to keep your changes"),
              1u)
        << run.output();

    // A slot shared with a group keeps its mode; a slot that is a folder,
    // and a slot's picture that is one, are said to be folders, once each
    // however often the slot is saved.
    const mode_t mask = ::umask(022);
    fs::copy_file(first, slot_file(3, "pst"));
    ::chmod(slot_file(3, "pst").c_str(), 0664);
    fs::create_directories(slot_file(4, "pst"));
    fs::create_directories(slot_file(5, "thumb"));
    EXPECT_EQ(saved(3), slot_file(3, "pst").string()) << run.output();
    EXPECT_EQ(test_common::file_mode(slot_file(3, "pst")), 0664u);
    for (int i = 0; i < 2; ++i) {
        const std::size_t from = run.output().size();
        run.ask("\"cmd\":\"savestate\",\"op\":\"save\",\"slot\":4");
        ASSERT_TRUE(run.child->wait_for("savestate: SAVE FAILED slot 5 @ pc=0x", e2e::kWaitMs, from)) << run.output();
        EXPECT_EQ(saved(5), slot_file(5, "pst").string()) << run.output();
    }
    ::umask(mask);
    EXPECT_TRUE(fs::is_directory(slot_file(4, "pst")));
    EXPECT_TRUE(fs::is_directory(slot_file(5, "thumb")));
    EXPECT_EQ(test_common::count_of(run.output(), "tessary: save state " + slot_file(4, "pst").string() +
                                                      " could not be written (it is a folder, not a file), so "
                                                      "the state is not saved\n"),
              1u)
        << run.output();
    EXPECT_EQ(test_common::count_of(run.output(), "tessary: save-state picture " + slot_file(5, "thumb").string() +
                                                      " could not be written (it is a folder, not a file), so "
                                                      "the slot's picture is not updated\n"),
              1u)
        << run.output();

    // A load refused for a slot with no file times no load: the copy put
    // back in its place is no state loaded.
    const std::size_t from = run.output().size();
    run.ask("\"cmd\":\"savestate\",\"op\":\"load\",\"slot\":7");
    ASSERT_TRUE(run.child->wait_for("savestate: LOAD FAILED slot 8 ", e2e::kWaitMs, from)) << run.output();
    const long long frame = run.frame();
    EXPECT_TRUE(run.runs_past(frame)) << run.output().substr(from);
    EXPECT_EQ(run.output().find("load_timing", from), std::string::npos) << run.output().substr(from);
    EXPECT_TRUE(run.quit()) << run.output();
}

}  // namespace
