// The launcher's debug script: splitting and its command limit, waits and
// the close after the last command, the events it pushes, and a full run
// through the entry whose screenshot is checked with Python's zlib.

#include <filesystem>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "common/text_count.h"
#include "common/xvfb.h"
#include "launcher/launcher_debug_script.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_model.h"
#include "platform/process.h"

namespace {

using test_common::count_of;

std::string start_script(const std::string& script) {
    setenv("LNG_SCRIPT", script.c_str(), 1);
    testing::internal::CaptureStderr();
    launcher_debug_init();
    unsetenv("LNG_SCRIPT");
    return testing::internal::GetCapturedStderr();
}

TEST(LauncherScript, SplitsAtSemicolonsDropsEmptyCommandsAndKeepsSixtyFour) {
    EXPECT_EQ(start_script("  wait:1;; ;quit"), "[dbg] script: 2 commands\n");
    std::string seventy;
    for (int i = 0; i < 70; ++i) seventy += "wait:0;";
    EXPECT_EQ(start_script(seventy), "[dbg] script: 64 commands\n");
    // 64 commands that each take one step, then the close.
    int steps = 0;
    while (launcher_debug_step_pending(nullptr) == 0 && steps < 1000) ++steps;
    EXPECT_EQ(steps, 64);
    EXPECT_EQ(start_script(""), "");
    EXPECT_EQ(launcher_debug_active(), 0);
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
}

TEST(LauncherScript, WaitSkipsStepsAndTheEndClosesWithoutQuit) {
    start_script("wait:3;wait:0");
    const int want[] = {0, 0, 0, 0, 0, 1};  // wait:3, three skipped steps, wait:0, then the end
    for (int w : want) EXPECT_EQ(launcher_debug_step_pending(nullptr), w);
    start_script("quit;wait:0");
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 1);
}

class ScriptEvents : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0); }
    void TearDown() override { SDL_Quit(); }
    std::vector<SDL_Event> drain() {
        std::vector<SDL_Event> out;
        SDL_PumpEvents();
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) out.push_back(e);
        return out;
    }
};

TEST_F(ScriptEvents, LongTextIsSplitIntoEventsSDLCanCarry) {
    const std::string text(300, 'a');  // only the first 255 characters are sent
    start_script("text:" + text);
    drain();
    launcher_debug_step_pending(nullptr);
    std::string joined;
    int events = 0;
    for (const SDL_Event& e : drain()) {
        if (e.type != SDL_TEXTINPUT) continue;
        ++events;
        EXPECT_LE(std::strlen(e.text.text), 31u);
        joined += e.text.text;
    }
    EXPECT_EQ(joined, text.substr(0, 255));
    EXPECT_EQ(events, 9);  // 8 x 31 + 7
}

TEST_F(ScriptEvents, ModelCommandsAndPadInputWithinTheirRanges) {
    auto* model = new LauncherModel();
    start_script("padbutton:32;padaxis:6,100;padaxis:1,40000;size:0x100;key:nosuchkey;padbutton:3;"
                 "padaxis:5,-32768;view:settings;player:9;view:nosuchview");
    // Commands that need a model wait for one.
    EXPECT_EQ(launcher_debug_step_pending(nullptr), 0);
    drain();
    EXPECT_TRUE(drain().empty());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(launcher_debug_step(nullptr, model), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] unknown key: nosuchkey\n");
    const std::vector<SDL_Event> events = drain();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, static_cast<Uint32>(SDL_CONTROLLERBUTTONDOWN));
    EXPECT_EQ(events[0].cbutton.which, 42);
    EXPECT_EQ(events[0].cbutton.button, 3);
    EXPECT_EQ(events[1].type, static_cast<Uint32>(SDL_CONTROLLERBUTTONUP));
    EXPECT_EQ(events[2].type, static_cast<Uint32>(SDL_CONTROLLERAXISMOTION));
    EXPECT_EQ(events[2].caxis.axis, 5);
    EXPECT_EQ(events[2].caxis.value, -32768);
    EXPECT_EQ(model->view, 1);
    EXPECT_EQ(model->config_player, 7);
    // After the last command the step closes the launcher through the model.
    EXPECT_EQ(launcher_debug_step(nullptr, model), 1);
    EXPECT_EQ(model->exit_request, 2);
    EXPECT_EQ(launcher_debug_step(nullptr, model), 0);  // already closing
    delete model;
}

int g_lobby_view_calls = 0;
int g_lobby_view_last = -1;

TEST_F(ScriptEvents, ViewCommandSwitchesAsAClickDoes) {
    auto* model = new LauncherModel();
    model->netplay_available = true;
    model->set_netplay_lobby_view = [](int shown) {
        ++g_lobby_view_calls;
        g_lobby_view_last = shown;
    };
    model->host_modal_open = true;
    model->lobby_list_requested = true;
    std::snprintf(model->lobby_status, sizeof model->lobby_status, "%s", "Connecting...");
    g_lobby_view_calls = 0;
    start_script("view:netplay;view:lobby;view:dashboard");
    // The netplay page opens fresh and the host hears once that its pages show.
    EXPECT_EQ(launcher_debug_step(nullptr, model), 0);
    EXPECT_EQ(model->view, 3);
    EXPECT_FALSE(model->host_modal_open);
    EXPECT_FALSE(model->lobby_list_requested);
    EXPECT_STREQ(model->lobby_status, "");
    EXPECT_EQ(g_lobby_view_calls, 1);
    EXPECT_EQ(g_lobby_view_last, 1);
    EXPECT_EQ(launcher_debug_step(nullptr, model), 0);
    EXPECT_EQ(model->view, 7);
    EXPECT_EQ(g_lobby_view_calls, 1);
    // Back on the dashboard the host is told the pages are gone.
    EXPECT_EQ(launcher_debug_step(nullptr, model), 0);
    EXPECT_EQ(model->view, 0);
    EXPECT_EQ(g_lobby_view_calls, 2);
    EXPECT_EQ(g_lobby_view_last, 0);
    delete model;
}

TEST(LauncherScriptRun, ShotOfTheDrawableAfterResizeThenQuit) {
    test_common::Xvfb x("1920x1080x24");
    ASSERT_TRUE(x.ok());
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    test_common::TempDir dir("launcher-script");
    const std::string shot = (dir.path() / "l.png").string();
    setenv("LNG_SCRIPT", ("size:1000x700;wait:3;shot:" + shot + ";quit").c_str(), 1);
    setenv("LNG_BOOT_TIMING", "1", 1);
    char out[64];
    // Without game records the launcher keeps its binding files in the working folder.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    testing::internal::CaptureStderr();
    const int result = dodero_launcher_run_window("Script", nullptr, nullptr, nullptr, nullptr, out, sizeof out);
    std::filesystem::current_path(cwd);
    const std::string err = testing::internal::GetCapturedStderr();
    unsetenv("LNG_SCRIPT");
    unsetenv("LNG_BOOT_TIMING");
    EXPECT_EQ(result, kLauncherQuit);
    EXPECT_EQ(count_of(err, "[dbg] script: 4 commands\n"), 1u) << err;
    EXPECT_NE(err.find("[dbg] shot -> " + shot + " (1000x700)"), std::string::npos) << err;
    EXPECT_NE(err.find("lmk:platform_open:window+gl_ready"), std::string::npos);
    EXPECT_NE(err.find("lmk:first_frame"), std::string::npos);
    // The marks from window open to first frame, for the record.
    for (std::size_t at = err.find("[boot-timing]"); at != std::string::npos; at = err.find("[boot-timing]", at + 1))
        std::printf("%s\n", err.substr(at, err.find('\n', at) - at).c_str());
    // Python's own PNG reading: signature, IHDR size and the inflated rows.
    const char* check =
        "import sys, zlib, struct\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
        "w, h, depth, kind = struct.unpack('>IIBB', d[16:26])\n"
        "i, idat = 8, b''\n"
        "while i < len(d):\n"
        "    n = struct.unpack('>I', d[i:i+4])[0]; t = d[i+4:i+8]\n"
        "    if t == b'IDAT': idat += d[i+8:i+8+n]\n"
        "    i += 12 + n\n"
        "raw = zlib.decompress(idat)\n"
        "assert depth == 8 and kind == 2 and len(raw) == h * (1 + 3 * w)\n"
        "print(w, h)\n";
    PlatProcessOptions o;
    o.argv = {"python3", "-c", check, shot};
    PlatProcessResult r;
    EXPECT_TRUE(plat_process_run(o, &r)) << r.output;
    EXPECT_EQ(r.output, "1000 700\n");
}

}  // namespace
