// The launcher entry: window dimensions, the launch-record hand-off with its
// ".status" reply, and the result codes of a windowed run (under a private
// X server, with a test frame loop in place of the UI).

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/png_stored.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/xvfb.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_platform.h"

namespace {

namespace fs = std::filesystem;

using test_common::read_text;

// Checks the launcher at three depths: plain functions called directly (the dimension parser,
// window fitting, image helpers), the record hand-off run against a fake netplay table, and whole
// windowed runs in which test_loop replaces the UI. The callbacks are plain functions, so
// file-level globals carry each test's choices into them and bring back what they saw. Both
// fixtures reset the globals they use in SetUp, because they outlive a single test. Environment
// variables and the installed loop also belong to the whole process, so a test that changes one
// has to put it back.
TEST(LauncherWindowDimension, AcceptsOnlyInRangeNumbersFollowedByWhiteSpace) {
    // Zero is the refusal value, so it can never be a valid size. The limits 200 and 16384 are
    // themselves accepted, with 199 and 16385 as their refused neighbours. The twenty-digit entry
    // does not fit in 64 bits and must come back as 0, not as a wrapped number.
    const struct {
        const char* text;
        int want;
    } cases[] = {{"1300", 1300},  {" 1300\r\n", 1300}, {"+500\t", 500}, {"200", 200},   {"16384", 16384},
                 {"199", 0},      {"16385", 0},        {"90", 0},       {"1300 x", 0},  {"1300x", 0},
                 {"", 0},         {"abc", 0},          {"-300", 0},     {"99999999999999999999", 0}};
    // The brackets in the failure message make leading and trailing blanks in the input visible.
    for (const auto& c : cases) EXPECT_EQ(launcher_window_dimension(c.text), c.want) << "[" << c.text << "]";
}

// A netplay table whose members answer as the test sets them.
struct FakeNetplay {
    // The tests use 0 for an accepted record and -1 for a refused one.
    int ingest_result = 0;
    // Must not be null, since fake_ingest prints it with %s. An empty string means the game gave
    // no reason.
    const char* ingest_error = "";
    int fill_result = 1;
    // Kept apart from fill_result so that a fill which reports success can still deliver a match
    // marked invalid.
    int launch_valid = 1;
    const char* last_error = nullptr;
    int clear_calls = 0;
    // Stays empty until fake_ingest is handed some text, which is how a test tells that a record
    // was refused earlier.
    std::string record_seen;
};
FakeNetplay g_np;

int fake_ingest(void*, const char* record, char* error, std::uint64_t size) {
    g_np.record_seen = record;
    // snprintf cuts the message to the caller's buffer and terminates it, so a long ingest_error
    // cannot overrun it.
    std::snprintf(error, size, "%s", g_np.ingest_error);
    return g_np.ingest_result;
}
// The session, slot and peer are fixed values that the success test looks for again in the
// settings, which shows that the whole match travelled through the hand-off.
int fake_fill(void*, DoderoLauncherCNetplayLaunch* out) {
    out->valid = g_np.launch_valid;
    out->session_id = 4242;
    out->slot = 1;
    std::snprintf(out->peer, sizeof out->peer, "10.0.0.2:7777");
    return g_np.fill_result;
}
const char* fake_last_error(void*) { return g_np.last_error; }
void fake_clear(void*) { ++g_np.clear_calls; }

int g_commit_result = 1;
int fake_commit_netplay(void*, const char*) { return g_commit_result; }

// Prepares a hand-off without any window. The table and info start zeroed, so callbacks not set
// here are null, and info points at the fixture's own table. A test can therefore alter or remove
// a callback between two calls of run().
class Handoff : public ::testing::Test {
protected:
    void SetUp() override {
        g_np = FakeNetplay{};
        g_commit_result = 1;
        table.ingest_launch = fake_ingest;
        table.fill_launch = fake_fill;
        table.last_error = fake_last_error;
        table.clear_launch_pending = fake_clear;
        info.netplay = &table;
    }
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before run() opens it. Each call replaces the earlier record.
    void record(const std::string& bytes) { std::ofstream(record_path, std::ios::binary) << bytes; }
    int run() {
        return launcher_handoff_launch_record(record_path.c_str(), &settings, &info, "/discs/game.cue", out,
                                              sizeof out);
    }
    std::string status() { return read_text(record_path + ".status"); }

    test_common::TempDir dir{"launcher-handoff"};
    // Built from dir, so it has to stay declared after it: members are initialised in declaration
    // order.
    std::string record_path = (dir.path() / "launch.rec").string();
    DoderoLauncherCNetplayCallbacks table{};
    DoderoLauncherCGameInfo info{};
    DoderoLauncherCSettings settings{};
    // Starts with a marker text, so a test can tell a path written by the run from an untouched
    // buffer.
    char out[1024] = "stale";
};

TEST_F(Handoff, RecordOfZeroOrOverFourMebibytesIsRefusedBeforeTheGameSeesIt) {
    // 4194305 is 4 * 1024 * 1024 + 1, the first size over the limit.
    for (std::size_t size : {std::size_t{0}, std::size_t{4194305}}) {
        record(std::string(size, 'x'));
        EXPECT_EQ(run(), kLauncherQuit) << size;
        // The path appears here as it is, which matches as long as the temporary path holds no
        // character that the status would escape.
        EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the launch record " + record_path + " is empty or too large\"}\n");
        EXPECT_TRUE(g_np.record_seen.empty());
    }
    // Exactly 4 MiB is accepted.
    record(std::string(4194304, 'x'));
    // The content is no real record, but fake_ingest accepts any text, so only the size decides
    // the result.
    EXPECT_EQ(run(), kLauncherLaunch);
}

TEST_F(Handoff, SuccessCopiesTheMatchAndAnswersOk) {
    record("{\"session\":4242}");
    // A slot left from before, different from the 1 that fake_fill delivers, proves that the old
    // match is overwritten.
    settings.netplay_launch.slot = 7;
    EXPECT_EQ(run(), kLauncherLaunch);
    EXPECT_EQ(g_np.record_seen, "{\"session\":4242}");
    EXPECT_EQ(status(), "{\"ok\":true}\n");
    EXPECT_EQ(settings.netplay_launch.valid, 1);
    EXPECT_EQ(settings.netplay_launch.session_id, 4242u);
    EXPECT_EQ(settings.netplay_launch.slot, 1);
    EXPECT_STREQ(settings.netplay_launch.peer, "10.0.0.2:7777");
    EXPECT_STREQ(out, "/discs/game.cue");
    // The pending launch is cleared once on success. The failure test expects no clearing at all.
    EXPECT_EQ(g_np.clear_calls, 1);
}

TEST_F(Handoff, FailuresNameTheirReasonEscapedInTheStatus) {
    // Written once for the whole test. The later runs read the same file again, so a hand-off has
    // to leave the record in place.
    record("r");
    // The game's own message, with a quote, a backslash and a line feed.
    g_np.ingest_result = -1;
    g_np.ingest_error = "bad \"seat\"\\2\nend";
    EXPECT_EQ(run(), kLauncherQuit);
    // The quote and the backslash each gain a backslash, while the line feed becomes a blank,
    // which keeps the reply on one line.
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"bad \\\"seat\\\"\\\\2 end\"}\n");
    g_np.ingest_error = "";
    // With no message from the game, the launcher's own general reason is used.
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game refused the launch record\"}\n");

    // The record is accepted from here on, so the failure moves to the next step. fill_result is
    // still 1, so the invalid flag alone must stop the match.
    g_np.ingest_result = 0;
    g_np.launch_valid = 0;
    g_np.last_error = "missing_endpoints";
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game could not settle the match: missing_endpoints\"}\n");
    // An empty last error drops the colon as well as the reason.
    g_np.last_error = "";
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game could not settle the match\"}\n");

    // The match is valid again, so the run gets as far as clearing the mods, where a commit result
    // of 0 refuses it.
    g_np.launch_valid = 1;
    DoderoLauncherCModProvider mods{};
    mods.commit_netplay = fake_commit_netplay;
    info.mod_provider = &mods;
    g_commit_result = 0;
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_EQ(status(), "{\"ok\":false,\"why\":\"the game's mods could not be cleared for the match\"}\n");
    EXPECT_EQ(settings.netplay_launch.valid, 0);  // nothing copied on failure
    EXPECT_EQ(g_np.clear_calls, 0);

    // A table without this callback must give a failure with a reason, not a call through a null
    // pointer.
    table.ingest_launch = nullptr;
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_NE(status().find("cannot start a match it did not negotiate itself"), std::string::npos);
}

TEST_F(Handoff, EntryTakesTheRecordFromTheEnvironmentWithoutAWindowAndClearsIt) {
    // An empty record is enough here: its refusal in the status file shows that the entry read the
    // path from the environment.
    record("");
    const char* display = std::getenv("DISPLAY");
    // Copied before unsetenv, because the pointer from getenv need not stay valid once the
    // environment changes.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");  // a window attempt would fail with 2
    setenv("VIZUZA_DORPLAY_LAUNCH", record_path.c_str(), 1);
    EXPECT_EQ(dodero_launcher_run_window("t", &settings, &info, nullptr, nullptr, out, sizeof out), kLauncherQuit);
    // The variable is still set but empty, so a later start in the same process does not take the
    // same record again.
    EXPECT_STREQ(std::getenv("VIZUZA_DORPLAY_LAUNCH"), "");
    EXPECT_NE(status().find("is empty or too large"), std::string::npos);
    if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
    unsetenv("VIZUZA_DORPLAY_LAUNCH");
}

// ---- Windowed runs ----

struct LoopSeen {
    int logical_width = 0, logical_height = 0;
    int gl_major = 0, gl_minor = 0, core = 0;
    LauncherTexture big{}, small{};
    int half_width = 0, forced_ignored_width = 0, plain_width = 0;
};
LoopSeen g_seen;
// What test_loop returns: 1 ends in a launch, 2 in a quit and 3 in a relaunch.
int g_loop_result = 2;
bool g_set_regional = false;
// While this is empty, test_loop skips its texture and scale steps.
std::string g_texture_dir;

// A PNG signature and header chunk claiming w x h pixels, with no image
// data: enough for the size probe, which must refuse it before decoding.
void write_png_header(const std::string& path, std::uint32_t w, std::uint32_t h) {
    std::string f("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [&f](std::uint32_t v) {
        // Writes the highest byte first, as PNG requires: 5000 is 0x1388 and becomes 00 00 13 88.
        for (int s = 24; s >= 0; s -= 8) f += static_cast<char>((v >> s) & 0xff);
    };
    be32(13);
    // The checksum covers the chunk type and its data but not the length before them: 4 + 13 = 17
    // bytes from here.
    const std::size_t type_at = f.size();
    f += "IHDR";
    be32(w);
    be32(h);
    // The explicit length of 5 is needed, as the string would otherwise end at its first zero
    // byte, after two bytes.
    f += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
    be32(png_crc32(0, reinterpret_cast<const std::uint8_t*>(f.data() + type_at), 17));
    std::ofstream(path, std::ios::binary) << f;
}

// Runs where the UI's frame loop would, with the window open and its GL context current, which the
// GL queries and texture calls depend on. It stores what it finds in g_seen, changes the model and
// returns the chosen result at once.
int test_loop(LauncherPlatform* p, LauncherModel* m, const LauncherTheme*) {
    g_seen.logical_width = p->logical_width;
    g_seen.logical_height = p->logical_height;
    glGetIntegerv(GL_MAJOR_VERSION, &g_seen.gl_major);
    glGetIntegerv(GL_MINOR_VERSION, &g_seen.gl_minor);
    int mask = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &mask);
    g_seen.core = mask == SDL_GL_CONTEXT_PROFILE_CORE;
    if (!g_texture_dir.empty()) {
        write_png_header(g_texture_dir + "/big.png", 5000, 4000);
        g_seen.big = launcher_texture_load((g_texture_dir + "/big.png").c_str());
        g_seen.small = launcher_texture_load(TESSARY_SOURCE_DIR "/tests/fixtures/launcher/icon_2x2.png");
        // Freeing resets the id but keeps the width and height, so the test can still check the
        // decoded size afterwards.
        launcher_texture_free(&g_seen.small);
        setenv("LNG_FORCE_SCALE", "2", 1);
        // The scale variable is read again at each refresh, so one run can try several values.
        launcher_platform_refresh_metrics(p);
        g_seen.half_width = p->logical_width;
        setenv("LNG_FORCE_SCALE", "4.5", 1);
        launcher_platform_refresh_metrics(p);
        g_seen.forced_ignored_width = p->logical_width;
        unsetenv("LNG_FORCE_SCALE");
        // Goes back to the unforced metrics before the loop returns.
        launcher_platform_refresh_metrics(p);
    }
    if (g_set_regional) m->regional_handoff = true;
    m->settings.vsync = 77;  // a change the commit carries back
    // Set in every run, yet reported to the caller only when the loop asks for a relaunch.
    std::snprintf(m->relaunch_path, sizeof m->relaunch_path, "/opt/game/rebuilt");
    return g_loop_result;
}

// Runs the real entry on a private display, with its files in a temporary folder. SetUp must set
// the display and video driver before run(), and removes variables that would shrink the window or
// divert the entry to a launch record.
class LauncherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.ok());
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv("LNG_FORCE_USABLE_BOUNDS");
        unsetenv("VIZUZA_DORPLAY_LAUNCH");
        g_seen = LoopSeen{};
        g_loop_result = 2;
        g_set_regional = false;
        g_texture_dir.clear();
        launcher_backend_set_run(test_loop);
        config = (dir.path() / "config.ini").string();
        keybinds = (dir.path() / "keybinds.ini").string();
        info.config_path = config.c_str();
        info.keybinds_path = keybinds.c_str();  // keeps the binding files out of the working folder
        info.system_id = "psx";
    }
    // The replacement loop is shared by the whole process, so it must not outlast the test.
    void TearDown() override { launcher_backend_set_run(nullptr); }
    int run() {
        return dodero_launcher_run_window("Launcher test", &settings, &info, nullptr, "/discs/start.cue", out,
                                          sizeof out);
    }

    // Large enough for the default 1100 x 880 window, so sizes shrink only when a test forces
    // smaller bounds.
    test_common::Xvfb x{"1920x1080x24"};
    test_common::TempDir dir{"launcher-window"};
    std::string config;
    std::string keybinds;
    DoderoLauncherCGameInfo info{};
    DoderoLauncherCSettings settings{};
    char out[1024] = "stale";
};

TEST_F(LauncherWindow, OpensCoreContextAtDefaultSizeWhenTheFileHasAnInvalidHeight) {
    // 90 is below the minimum of 200. One bad value discards both, so the valid width of 1300 is
    // not used either.
    std::ofstream(dir.path() / "launcher-window.ini") << "logical_width=1300\nlogical_height=90\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), kLauncherQuit);
    const std::string err = testing::internal::GetCapturedStderr();
    SDL_version v{};
    SDL_GetVersion(&v);
    char line[64];
    std::snprintf(line, sizeof line, "[launcher] SDL runtime %d.%d.%d (", v.major, v.minor, v.patch);
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(g_seen.logical_width, 1100);
    EXPECT_EQ(g_seen.logical_height, 880);
    // Combines the version into one number, so 3.3 gives 33 and any later version passes.
    EXPECT_EQ(g_seen.gl_major * 10 + g_seen.gl_minor >= 33, true) << g_seen.gl_major << "." << g_seen.gl_minor;
    EXPECT_EQ(g_seen.core, 1);
    // Rewritten after close with the window's logical size.
    EXPECT_EQ(read_text(dir.path() / "launcher-window.ini"),
              "# Launcher dimensions in logical UI units.\nlogical_width=1100\nlogical_height=880\n");
}

TEST_F(LauncherWindow, ValidFileSizeIsUsed) {
    std::ofstream(dir.path() / "launcher-window.ini") << "# x\nlogical_width=900\nlogical_height=700 \n";
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_EQ(g_seen.logical_width, 900);
    EXPECT_EQ(g_seen.logical_height, 700);
}

TEST_F(LauncherWindow, ForcedUsableBoundsShrinkTheWindow) {
    setenv("LNG_FORCE_USABLE_BOUNDS", "1000x700", 1);
    EXPECT_EQ(run(), kLauncherQuit);
    unsetenv("LNG_FORCE_USABLE_BOUNDS");
    // 64 units are kept free each way, leaving 936 x 636. Height is the tighter limit: 1100 * 636
    // / 880 = 795, which is then raised to 820.
    EXPECT_EQ(g_seen.logical_width, 820);
    EXPECT_EQ(g_seen.logical_height, 636);
}

TEST_F(LauncherWindow, ResultCodesFollowTheLoop) {
    // Quit clears a stale match so a later start does not replay it.
    settings.netplay_launch.valid = 1;
    settings.netplay_launch.session_id = 9;
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_EQ(settings.netplay_launch.valid, 0);
    EXPECT_EQ(settings.netplay_launch.session_id, 0u);
    EXPECT_EQ(settings.vsync, 77);

    g_loop_result = 1;
    // Reset so that the 77 left by the previous run cannot hide a missing commit.
    settings.vsync = 0;
    EXPECT_EQ(run(), kLauncherLaunch);
    EXPECT_STREQ(out, "/discs/start.cue");
    char relaunch[64];
    // The loop did set a relaunch path, but a plain launch must not offer it.
    EXPECT_EQ(dodero_launcher_relaunch_exe(relaunch, sizeof relaunch), 0);

    g_loop_result = 3;
    EXPECT_EQ(run(), kLauncherRelaunch);
    EXPECT_EQ(dodero_launcher_relaunch_exe(relaunch, sizeof relaunch), 1);
    EXPECT_STREQ(relaunch, "/opt/game/rebuilt");

    // Regional hand-off: nothing is committed.
    g_loop_result = 1;
    g_set_regional = true;
    // The loop still writes 77 into the model, so a 5 afterwards shows that the settings were not
    // copied back.
    settings.vsync = 5;
    EXPECT_EQ(run(), kLauncherRegional);
    EXPECT_EQ(settings.vsync, 5);
    EXPECT_EQ(dodero_launcher_relaunch_exe(relaunch, sizeof relaunch), 0);  // cleared at entry
}

TEST_F(LauncherWindow, TexturesWithinLimitsAndForcedScale) {
    g_texture_dir = dir.path().string();
    EXPECT_EQ(run(), kLauncherQuit);
    EXPECT_EQ(g_seen.big.id, 0u);
    EXPECT_EQ(g_seen.big.width, 0);
    EXPECT_EQ(g_seen.small.id, 0u);  // freed
    EXPECT_EQ(g_seen.small.width, 2);
    EXPECT_EQ(g_seen.small.height, 2);
    // A forced scale of 2 halves the logical width, 1100 / 2 = 550, while 4.5 is ignored and
    // leaves 1100.
    EXPECT_EQ(g_seen.half_width, 550);
    EXPECT_EQ(g_seen.forced_ignored_width, 1100);
}

TEST(LauncherWindowFit, ShrinksToTheUsableAreaWithFloors) {
    // For the 800 x 600 row, 64 less each way leaves 736 x 536, and the height ratio 536 / 880
    // gives a width of 670. With bounds of 60 nothing remains after the margin, so the wanted size
    // is returned unchanged.
    const struct {
        int want_w, want_h, bounds_w, bounds_h, w, h;
    } cases[] = {
        {1100, 880, 1000, 700, 820, 636},   // scaled 795 x 636, width raised to 820
        {1100, 880, 1920, 1080, 1100, 880},  // fits
        {1100, 880, 0, 0, 1100, 880},        // no bounds
        {1100, 880, 60, 60, 1100, 880},      // nothing available
        {1100, 880, 800, 600, 670, 536},     // no floor without more than 819/599 available
        {2000, 2000, 1400, 1400, 1336, 1336},
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        launcher_window_fit(c.want_w, c.want_h, c.bounds_w, c.bounds_h, &w, &h);
        EXPECT_EQ(w, c.w) << c.bounds_w << "x" << c.bounds_h;
        EXPECT_EQ(h, c.h) << c.bounds_w << "x" << c.bounds_h;
    }
    setenv("LNG_FORCE_USABLE_BOUNDS", "1000x700", 1);
    int bw = 0, bh = 0;
    EXPECT_TRUE(launcher_forced_usable_bounds(&bw, &bh));
    // Folds both numbers into one comparison, 10000700, so swapped or partly read values fail.
    EXPECT_EQ(bw * 10000 + bh, 1000 * 10000 + 700);
    setenv("LNG_FORCE_USABLE_BOUNDS", "1000x-1", 1);
    EXPECT_FALSE(launcher_forced_usable_bounds(&bw, &bh));
    unsetenv("LNG_FORCE_USABLE_BOUNDS");
}

TEST(LauncherImage, ColourKeyClearsPixelsWithinTolerance) {
    // Key (10, 20, 30); a pixel 0 away, 3 away and 4 away in one channel.
    unsigned char px[] = {10, 20, 30, 255, 10, 20, 30, 255, 13, 17, 30, 255, 10, 20, 34, 255};
    // The colour key edits the pixels in place, so the second tolerance needs an untouched copy.
    unsigned char exact[sizeof px];
    std::memcpy(exact, px, sizeof px);
    launcher_image_colour_key(exact, 4, 1, -5);  // negative counts as 0
    // Joins the alpha bytes of the first two pixels. The result is 0 only if both were cleared.
    EXPECT_EQ(exact[3] | exact[7] << 8, 0);
    EXPECT_EQ(exact[11], 255);
    EXPECT_EQ(exact[15], 255);
    launcher_image_colour_key(px, 4, 1, 3);
    // This pixel is 3 off in red and 3 off in green. It is cleared because each channel is
    // compared on its own, not by the sum of 6.
    EXPECT_EQ(px[11], 0);
    EXPECT_EQ(px[15], 255);
}

TEST(LauncherImage, DecodesRgbaAndRefusesBadFiles) {
    int w = 0, h = 0;
    unsigned char* px =
        launcher_image_load_rgba(TESSARY_SOURCE_DIR "/tests/fixtures/launcher/icon_2x2.png", &w, &h);
    // Stops the test here on failure, since the comparison below would read through a null
    // pointer.
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    // Top-left red, top-right green, bottom-left blue, bottom-right white half transparent.
    const unsigned char want[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
    EXPECT_EQ(std::memcmp(px, want, sizeof want), 0);
    launcher_image_free(px);
    EXPECT_EQ(launcher_image_load_rgba("", &w, &h), nullptr);
    // The path exists but is a directory, which must be refused like an unreadable file.
    EXPECT_EQ(launcher_image_load_rgba(TESSARY_SOURCE_DIR "/tests/launcher", &w, &h), nullptr);
}

}  // namespace
