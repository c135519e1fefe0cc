// The launcher's frame loop run for real in a window on a private X server:
// the smoke frame limit with its quit and resume results, the once-per-run
// diagnostic lines across a scale change, layout in UI units at display
// scale 2, the mod preparation modal driven by real X clicks (xdotool), and
// a desktop dialog open beside the frame loop.

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/precondition.h"
#include "common/text_count.h"
#include "common/xvfb.h"
#include "launcher/dodero_moderation.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_display.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_imgui_pick.h"
#include "launcher/launcher_mod_job.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_profiles.h"
#include "ui_harness.h"

namespace {

using ui_test::Probed;

using test_common::count_of;

// A mod provider whose commit runs slowly with progress until it is
// cancelled, then succeeds or fails as the test says.
struct SlowProvider {
    std::atomic<int> commits{0};
    std::atomic<bool> succeed{true};
    std::atomic<bool> saw_cancel{false};
    int steps = 40;
};
SlowProvider* g_slow = nullptr;

int slow_commit(void*, const char*) { return g_slow->succeed ? 1 : 0; }
int slow_commit_progress(void*, const char*, int (*progress)(void*, float, const char*), void* user) {
    ++g_slow->commits;
    for (int i = 0; i < g_slow->steps; ++i) {
        if (progress(user, static_cast<float>(i) / static_cast<float>(g_slow->steps), "Unpacking textures") ==
            0) {
            g_slow->saw_cancel = true;
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return g_slow->succeed ? 1 : 0;
}
const char* slow_error(void*) { return "Texture pack skyrend-hd is damaged."; }

// What the probe saw, and a real X click into the window at a control once
// it has been drawn (run from the probe, so the loop waits for it).
struct Driver {
    LauncherPlatform* platform = nullptr;
    std::string click_label;  // clicked once it has been drawn click_after times
    int click_after = 1;
    int seen = 0;
    bool clicked = false;
    int draws_of_play = 0;
    int modal_frames = 0;
    std::string set_scale_after_play;  // LNG_FORCE_SCALE value to set after the first PLAY
};
Driver* g_drv = nullptr;

void xclick(float x, float y) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(g_drv->platform->window, &wx, &wy);
    const float ratio = g_drv->platform->pixel_ratio > 0.0f ? g_drv->platform->pixel_ratio : 1.0f;
    const std::string cmd = "xdotool mousemove " + std::to_string(wx + static_cast<int>(x * ratio)) + " " +
                            std::to_string(wy + static_cast<int>(y * ratio)) + " click 1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void drive(const LauncherUiProbeItem& item) {
    ui_test::record(item);
    if (g_drv == nullptr) return;
    const std::string label = item.label;
    if (item.kind == 0 && (label == "PLAY" || label == "RESUME")) {
        ++g_drv->draws_of_play;
        if (!g_drv->set_scale_after_play.empty()) {
            setenv("LNG_FORCE_SCALE", g_drv->set_scale_after_play.c_str(), 1);
            g_drv->set_scale_after_play.clear();
        }
    }
    if (item.kind == 2 && label == "Preparing game##launch_commit") ++g_drv->modal_frames;
    if (!g_drv->clicked && item.kind == 0 && label == g_drv->click_label && item.enabled &&
        ++g_drv->seen >= g_drv->click_after) {
        g_drv->clicked = true;
        xclick(item.x + item.w * 0.5f, item.y + item.h * 0.5f);
    }
}

class LauncherRun : public ::testing::Test {
protected:
    void SetUp() override {
        x = test_common::shared_x_server();
        ASSERT_TRUE(x != nullptr && x->ok());
        for (const char* v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE", "LNG_SCRIPT", "LNG_NAV_ALWAYS"})
            unsetenv(v);
        ASSERT_EQ(launcher_platform_open(&platform, "Launcher UI test", 1100, 760), 1);
        launcher_theme_by_name(&theme, "psx");
        drv.platform = &platform;
        g_drv = &drv;
        g_slow = &slow;
        launcher_ui_set_probe(drive);
        provider.commit = slow_commit;
        provider.commit_with_progress = slow_commit_progress;
        provider.error = slow_error;
    }
    void TearDown() override {
        launcher_ui_set_probe(nullptr);
        g_drv = nullptr;
        g_slow = nullptr;
        launcher_platform_close(&platform);
        for (const char* v : {"LNG_SMOKE_FRAMES", "LNG_FORCE_SCALE"}) unsetenv(v);
    }
    int run() { return launcher_backend_run(&platform, m.model.get(), &theme); }
    static bool have_xdotool() { return ::access("/usr/bin/xdotool", X_OK) == 0; }

    test_common::Xvfb* x = nullptr;
    LauncherPlatform platform{};
    LauncherTheme theme{};
    ui_test::PsxModel m;
    Driver drv;
    SlowProvider slow;
    DoderoLauncherCModProvider provider{};
};

TEST_F(LauncherRun, SmokeLimitDrawsThreeFramesAndQuitsOrResumes) {
    setenv("LNG_SMOKE_FRAMES", "3", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(drv.draws_of_play, 3);
    EXPECT_EQ(
        count_of(err, "[lmk] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n"),
        1u)
        << err;
    EXPECT_EQ(count_of(err, "[lmk] color emoji backend: freetype; flags: "), 1u) << err;

    // Opened over a running game, closing resumes it after committing the plan.
    m.ready_disc();
    m.model->resume_mode = true;
    m.model->exit_request = 0;
    m.model->mod_provider = &provider;
    platform.quit_requested = false;
    drv.draws_of_play = 0;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(drv.draws_of_play, 3);
    EXPECT_EQ(slow.commits, 0);  // the plain commit ran, not the job
    EXPECT_EQ(m.model->mod_status[0], '\0');
}

// The pictures beside the program (drawn by tools/launcherart) appear where
// the views place them: the disc's verdict icon in the game panel, the
// memory card in the save panel, the brand mark in the header, and on a
// console whose ports take an accessory pak the pak and the cartridge.
TEST_F(LauncherRun, ViewsDrawThePicturesBesideTheProgram) {
    const auto pictures = [] {
        std::vector<std::string> out;
        for (const Probed& p : ui_test::snapshot())
            if (p.kind == 4) out.push_back(p.label);
        return out;
    };
    const auto has = [](const std::vector<std::string>& seen, const char* path) {
        return std::find(seen.begin(), seen.end(), path) != seen.end();
    };
    const struct {
        bool disc;
        int verdict;
        const char* icon;
    } cases[] = {
        {false, 0, "assets/img/verdict_none.tga"}, {true, 1, "assets/img/verdict_ok.tga"},
        {true, 2, "assets/img/verdict_warn.tga"},  {true, 3, "assets/img/verdict_bad.tga"},
        {true, 0, "assets/img/verdict_none.tga"},
    };
    for (const auto& c : cases) {
        if (c.disc) m.ready_disc();
        m.model->rom_loaded = c.disc;
        m.model->disc_check.verdict = c.verdict;
        m.model->exit_request = 0;
        platform.quit_requested = false;
        {
            std::lock_guard<std::mutex> lock(ui_test::g_lock);
            ui_test::g_items.clear();
        }
        setenv("LNG_SMOKE_FRAMES", "3", 1);
        EXPECT_EQ(run(), 2);
        const std::vector<std::string> seen = pictures();
        EXPECT_TRUE(has(seen, c.icon)) << c.icon;
        for (const char* other : {"assets/img/verdict_ok.tga", "assets/img/verdict_warn.tga",
                                  "assets/img/verdict_bad.tga", "assets/img/verdict_none.tga"})
            if (std::string(other) != c.icon) EXPECT_FALSE(has(seen, other)) << c.icon << " " << other;
        EXPECT_TRUE(has(seen, "assets/img/memcard.tga"));
        EXPECT_TRUE(has(seen, "assets/img/brand_psx.tga"));
        EXPECT_FALSE(has(seen, "assets/img/tpak_empty.tga"));  // no pak ports on this console
    }

    static SystemProfile pak_console = kSystemProfilePsx;
    pak_console.id = "n64";
    pak_console.accessory_pak = true;
    m.model->profile = &pak_console;
    launcher_model_toggle_tpak(m.model.get(), 0);
    m.model->exit_request = 0;
    platform.quit_requested = false;
    {
        std::lock_guard<std::mutex> lock(ui_test::g_lock);
        ui_test::g_items.clear();
    }
    EXPECT_EQ(run(), 2);
    const std::vector<std::string> seen = pictures();
    EXPECT_TRUE(has(seen, "assets/img/tpak_empty.tga"));
    EXPECT_TRUE(has(seen, "assets/img/cart_empty.tga"));
}

TEST_F(LauncherRun, StartUpLoadsTheModerationListFromTheUserDataFolder) {
    const std::filesystem::path data = m.dir_.path() / "xdg-data";
    std::filesystem::create_directories(data / "tessary");
    std::ofstream(data / "tessary" / "moderation.ini") << "[blocked]\nacct-7 = Rook\n";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("LNG_SMOKE_FRAMES", "1", 1);
    EXPECT_EQ(run(), 2);
    if (old != nullptr)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(dodero_moderation_is_blocked("acct-7"), 1);
}

TEST_F(LauncherRun, ScaleChangeRebuildsFontsWithoutRepeatingTheBackendLine) {
    setenv("LNG_SMOKE_FRAMES", "6", 1);
    drv.set_scale_after_play = "2";
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(err, "[lmk] color emoji backend: "), 1u) << err;
    EXPECT_EQ(launcher_fonts_built_scale(), 2.0f);
}

// The same window at display scale 1 and 2 lays its controls out at the same
// UI-unit rectangles (twice as many pixels at scale 2).
TEST_F(LauncherRun, LayoutStaysInUiUnitsAtDisplayScaleTwo) {
    m.ready_disc();
    std::vector<Probed> seen[2];
    int logical[2][2] = {};
    for (int i = 0; i < 2; ++i) {
        launcher_platform_close(&platform);
        if (i == 1) setenv("LNG_FORCE_SCALE", "2", 1);
        ASSERT_EQ(launcher_platform_open(&platform, "Launcher UI test", 560, 420), 1);
        logical[i][0] = platform.logical_width;
        logical[i][1] = platform.logical_height;
        EXPECT_EQ(platform.pixel_width, (i + 1) * platform.logical_width);
        setenv("LNG_SMOKE_FRAMES", "3", 1);
        m.model->exit_request = 0;
        EXPECT_EQ(run(), 2);
        seen[i] = ui_test::snapshot();
    }
    ASSERT_EQ(logical[0][0], logical[1][0]);
    ASSERT_EQ(logical[0][1], logical[1][1]);
    EXPECT_EQ(launcher_fonts_built_scale(), 2.0f);
    for (const char* label : {"PLAY", "Settings", "Skip launcher on boot"}) {
        const Probed* a = ui_test::find_in(seen[0], 0, label);
        const Probed* b = ui_test::find_in(seen[1], 0, label);
        ASSERT_TRUE(a && b) << label;
        EXPECT_FLOAT_EQ(a->x, b->x) << label;
        EXPECT_FLOAT_EQ(a->y, b->y) << label;
        EXPECT_FLOAT_EQ(a->w, b->w) << label;
        EXPECT_FLOAT_EQ(a->h, b->h) << label;
    }
    EXPECT_FLOAT_EQ(ui_test::find_in(seen[1], 0, "PLAY")->w, 210.0f);
}

TEST_F(LauncherRun, PlayQueuesTheCommitJobAndLaunchesWhenItSucceeds) {
    if (!have_xdotool()) TESSARY_MISSING("xdotool is not installed");
    m.ready_disc();
    // Without a provider there is nothing to prepare: the click launches.
    drv.click_label = "PLAY";
    setenv("LNG_SMOKE_FRAMES", "200", 1);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(drv.clicked);
    EXPECT_EQ(drv.modal_frames, 0);

    m.model->exit_request = 0;
    drv.clicked = false;
    drv.seen = 0;
    provider.async_commit = 1;  // no prepared-plan slots: PLAY queues the job itself
    m.model->mod_provider = &provider;
    setenv("LNG_SMOKE_FRAMES", "600", 1);
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(drv.clicked);
    EXPECT_EQ(slow.commits, 1);
    EXPECT_GT(drv.modal_frames, 3);
    EXPECT_NE(ui_test::find_in(ui_test::snapshot(), 3, "Unpacking textures"), nullptr);
}

TEST_F(LauncherRun, AFailedJobOpensTheModsViewWithItsError) {
    if (!have_xdotool()) TESSARY_MISSING("xdotool is not installed");
    m.ready_disc();
    provider.async_commit = 1;
    m.model->mod_provider = &provider;
    slow.succeed = false;
    slow.steps = 4;
    drv.click_label = "PLAY";
    setenv("LNG_SMOKE_FRAMES", "40", 1);
    EXPECT_EQ(run(), 2);  // the smoke limit closed it afterwards
    EXPECT_EQ(slow.commits, 1);
    EXPECT_EQ(m.model->view, kViewMods);
    EXPECT_STREQ(m.model->mod_status, "Texture pack skyrend-hd is damaged.");
}

TEST_F(LauncherRun, CancelStopsThePreparationAndSaysSo) {
    if (!have_xdotool()) TESSARY_MISSING("xdotool is not installed");
    m.ready_disc();
    provider.async_commit = 1;
    m.model->mod_provider = &provider;
    slow.steps = 100000;
    drv.click_label = "PLAY";
    setenv("LNG_SMOKE_FRAMES", "60", 1);
    // Once PLAY has been clicked, click Cancel in the modal.
    struct Chain {
        static void probe(const LauncherUiProbeItem& item) {
            const bool play_done = g_drv->clicked;
            drive(item);
            if (play_done && g_drv->click_label == "PLAY") {
                // A new window settles its size in its first frames.
                g_drv->click_label = "Cancel";
                g_drv->click_after = 3;
                g_drv->seen = 0;
                g_drv->clicked = false;
            }
        }
    };
    launcher_ui_set_probe(Chain::probe);
    EXPECT_EQ(run(), 2);
    EXPECT_TRUE(slow.saw_cancel);
    EXPECT_EQ(m.model->view, kViewMods);
    EXPECT_STREQ(m.model->mod_status, "Preparation canceled.");
    EXPECT_EQ(m.model->exit_request, 2);
}

// A package the player picks on the Mods page cannot be installed: the
// reason stays on the page while the launcher prepares the unchanged
// selection again in the background (a failed edit counts as a change).
struct FailingInstall {
    std::atomic<int> revision{1};
    std::atomic<int> installs{0};
    std::string chosen;
    std::string display;  // the test's X server, for the clicks
    bool picked = false;
};
FailingInstall* g_install = nullptr;

int install_fails(void*, const char* path) {
    ++g_install->installs;
    g_install->chosen = path != nullptr ? path : "";
    ++g_install->revision;
    return 0;
}
const char* install_error(void*) { return "Cannot install bad.psxmod: not a ZIP archive"; }
std::uint64_t install_revision(void*) { return std::uint64_t(g_install->revision.load()); }
int plan_is_ready(void*, const char*) { return 1; }
int no_packages(void*) { return 0; }
int no_package(void*, int, DoderoLauncherCModPackage*) { return 0; }

TEST_F(LauncherRun, AFailedInstallStaysNamedOnTheModsPage) {
    if (!have_xdotool()) TESSARY_MISSING("xdotool is not installed");
    m.ready_disc();
    FailingInstall install;
    g_install = &install;
    provider.async_commit = 1;
    provider.install = install_fails;
    provider.error = install_error;
    provider.revision = install_revision;
    provider.plan_ready = plan_is_ready;
    provider.package_count = no_packages;
    provider.package_get = no_package;
    m.model->mod_provider = &provider;
    launcher_model_set_view(m.model.get(), kViewMods);
    const std::string bad = (m.dir_.path() / "bad.psxmod").string();
    std::ofstream(bad) << "not a zip";
    // No desktop dialog program: the built-in browser answers, with the
    // file the player chose.
    install.display = x->display();
    const ui_test::NoDesktop no_desktop;
    struct Chain {
        static void probe(const LauncherUiProbeItem& item) {
            ui_test::record(item);
            const std::string label = item.label;
            if (!g_install->picked && g_picker.open) {
                g_install->picked = true;
                builtin_picker_finish(g_install->chosen.c_str());
                return;
            }
            if (!g_drv->clicked && item.kind == 0 && label == "Install .psxmod" && ++g_drv->seen >= 3) {
                g_drv->clicked = true;
                int wx = 0, wy = 0;
                SDL_GetWindowPosition(g_drv->platform->window, &wx, &wy);
                const std::string cmd = "DISPLAY=" + g_install->display + " /usr/bin/xdotool mousemove " +
                                        std::to_string(wx + int(item.x + item.w * 0.5f)) + " " +
                                        std::to_string(wy + int(item.y + item.h * 0.5f)) + " click 1";
                EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
            }
        }
    };
    install.chosen = bad;
    launcher_ui_set_probe(Chain::probe);
    setenv("LNG_SMOKE_FRAMES", "120", 1);
    EXPECT_EQ(run(), 2);
    g_install = nullptr;
    EXPECT_TRUE(install.picked);
    EXPECT_EQ(install.installs, 1);
    EXPECT_STREQ(m.model->mod_status, "Cannot install bad.psxmod: not a ZIP archive");
    EXPECT_NE(ui_test::find_in(ui_test::snapshot(), 3, "Cannot install bad.psxmod: not a ZIP archive"),
              nullptr);
}

// A desktop dialog opened from the Mods page ("Install .psxmod") runs
// beside the frame loop: a stand-in zenity on PATH waits until the test
// lets it answer (or for 20 seconds). While it is open the launcher keeps
// drawing frames; its answer reaches the install when it comes. Closing the
// window while a dialog is open closes the launcher at once and ends the
// dialog with it.
struct OpenDialog {
    std::filesystem::path bin, go, pid_file;
    std::string display;
    bool clicked = false;
    int frames_open = 0;    // frames drawn while the dialog was open
    int answer_after = -1;  // let it answer after this many such frames; -1 never
    int close_after = -1;   // close the window after this many; -1 never
    int installs = 0;
    std::string chosen;
};
OpenDialog* g_dialog = nullptr;

int dialog_install(void*, const char* path) {
    ++g_dialog->installs;
    g_dialog->chosen = path != nullptr ? path : "";
    return 0;
}

void dialog_probe(const LauncherUiProbeItem& item) {
    ui_test::record(item);
    OpenDialog& d = *g_dialog;
    const std::string label = item.label;
    if (item.kind != 0 || label != "Install .psxmod") return;
    if (ui_pick_dialog_open()) {
        ++d.frames_open;
        if (d.frames_open == d.answer_after) std::ofstream(d.go) << "go";
        if (d.frames_open == d.close_after) {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = SDL_WINDOWEVENT_CLOSE;
            e.window.windowID = SDL_GetWindowID(g_drv->platform->window);
            SDL_PushEvent(&e);
        }
    }
    if (!d.clicked && ++g_drv->seen >= 3) {
        d.clicked = true;
        int wx = 0, wy = 0;
        SDL_GetWindowPosition(g_drv->platform->window, &wx, &wy);
        const std::string cmd = "DISPLAY=" + d.display + " /usr/bin/xdotool mousemove " +
                                std::to_string(wx + int(item.x + item.w * 0.5f)) + " " +
                                std::to_string(wy + int(item.y + item.h * 0.5f)) + " click 1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
}

TEST_F(LauncherRun, ADesktopDialogLeavesTheLauncherDrawingAndACloseEndsBoth) {
    if (!have_xdotool()) TESSARY_MISSING("xdotool is not installed");
    m.ready_disc();
    OpenDialog d;
    g_dialog = &d;
    d.display = x->display();
    d.bin = m.dir_.path() / "bin";
    d.go = m.dir_.path() / "go";
    d.pid_file = m.dir_.path() / "dialog.pid";
    std::filesystem::create_directories(d.bin);
    {
        std::ofstream z(d.bin / "zenity");
        z << "#!/bin/sh\necho $$ > '" << d.pid_file.string() << "'\ni=0\n"
          << "while [ ! -e '" << d.go.string() << "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
          << "echo /mods/skyrend-hd.psxmod\n";
    }
    ::chmod((d.bin / "zenity").c_str(), 0755);
    const char* old_path = std::getenv("PATH");
    const std::string saved_path = old_path != nullptr ? old_path : "";
    setenv("PATH", (d.bin.string() + ":/usr/bin:/bin").c_str(), 1);
    provider.async_commit = 1;
    provider.install = dialog_install;
    provider.package_count = no_packages;
    provider.package_get = no_package;
    m.model->mod_provider = &provider;
    launcher_model_set_view(m.model.get(), kViewMods);
    launcher_ui_set_probe(dialog_probe);

    // The dialog answers after ten frames drawn while it was open.
    d.answer_after = 10;
    setenv("LNG_SMOKE_FRAMES", "2000", 1);
    struct Stop {
        static void probe(const LauncherUiProbeItem& item) {
            dialog_probe(item);
            if (g_dialog->installs > 0) g_drv->platform->quit_requested = true;
        }
    };
    launcher_ui_set_probe(Stop::probe);
    EXPECT_EQ(run(), 2);
    EXPECT_TRUE(d.clicked);
    EXPECT_GE(d.frames_open, 10) << "the launcher drew no frame while the dialog was open";
    EXPECT_EQ(d.installs, 1);
    EXPECT_EQ(d.chosen, "/mods/skyrend-hd.psxmod");
    EXPECT_FALSE(ui_pick_dialog_open());

    // Closing the window while the dialog is open: the launcher quits in the
    // next frames, and the dialog program is gone.
    std::filesystem::remove(d.go);
    std::filesystem::remove(d.pid_file);
    d.clicked = false;
    d.frames_open = 0;
    d.installs = 0;
    d.answer_after = -1;
    d.close_after = 5;
    g_drv->seen = 0;
    platform.quit_requested = false;
    m.model->exit_request = 0;
    launcher_ui_set_probe(dialog_probe);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
        << "the close waited for the dialog";
    EXPECT_EQ(d.frames_open, 6) << "the frame that takes the close is the last";
    EXPECT_EQ(d.installs, 0);
    EXPECT_FALSE(ui_pick_dialog_open());
    std::ifstream pid_in(d.pid_file);
    int pid = 0;
    ASSERT_TRUE(pid_in >> pid) << "the stand-in dialog never ran";
    EXPECT_NE(::kill(pid, 0), 0) << "the dialog program still runs";

    setenv("PATH", saved_path.c_str(), 1);
    g_dialog = nullptr;
}

TEST_F(LauncherRun, ClosingDuringAJobWaitsCancelsAndQuitsOrResumes) {
    m.ready_disc();
    provider.async_commit = 1;
    m.model->mod_provider = &provider;
    slow.steps = 100000;
    for (bool resume : {false, true}) {
        // The job is queued before the first frame; the smoke limit then
        // closes the window while it runs.
        m.model->resume_mode = resume;
        m.model->exit_request = 0;
        platform.quit_requested = false;
        slow.saw_cancel = false;
        s_launch_commit = nullptr;
        setenv("LNG_SMOKE_FRAMES", "2", 1);
        struct Queue {
            static void probe(const LauncherUiProbeItem& item) {
                drive(item);
                const std::string label = item.label;
                if (item.kind == 0 && (label == "PLAY" || label == "RESUME") && s_launch_commit != nullptr &&
                    !s_launch_commit->busy) {
                    s_launch_commit->launch_when_done = true;
                    s_launch_commit->queue(slow_commit, slow_error, nullptr, "/games/skyrend.cue",
                                           slow_commit_progress);
                }
            }
        };
        launcher_ui_set_probe(Queue::probe);
        drv.modal_frames = 0;
        EXPECT_EQ(run(), resume ? 1 : 2) << resume;
        EXPECT_TRUE(slow.saw_cancel) << resume;
        EXPECT_GT(drv.modal_frames, 0) << resume;
        EXPECT_NE(ui_test::find_in(ui_test::snapshot(), 3, "Closing when preparation finishes."), nullptr)
            << resume;
    }
}

}  // namespace
