// The in-game menu host: the provider registry, the overlay set-up's
// refusals, the services' posts and refusals, the restart bits of a posted
// video change, and the two locks taken from two threads.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temp_dir.h"
#include "config/user_settings.h"
#include "disc/cdrom.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/video_settings.h"
#include "host/host_disc_tray.h"
#include "host/host_events.h"
#include "host/host_runtime_files.h"
#include "host/psx_host_menu.h"
#include "host/psx_menu_host.h"

namespace {

// Exercises the in-game menu host through the PsxMenuHost table that a provider receives on
// attach, with a stub provider that counts attaches. A video change made through the table is only
// stored as a post; psx_menu_host_serve_posts applies it later, so a test either reads the stored
// record back or serves it and checks the globals. Provider, posts and netplay state belong to the
// whole process, so the fixture resets them around each test, while a test that changes video
// globals puts them back itself.
int g_attach_calls = 0;
// Succeeds only when given a host table of version 1, so an attached overlay also shows that the
// host passed its table along.
int fake_attach(void *, void *, void *, const PsxMenuHost *host) {
    ++g_attach_calls;
    return host && host->version == 1;
}
int fake_detach(void *) { return 1; }
// Fields not set here stay zero. The name is kept as a pointer, so it has to outlive the provider;
// the tests pass literals.
PsxMenuProvider make_provider(int version, const char *name) {
    PsxMenuProvider p{};
    p.version = version;
    p.name = name;
    p.attach = fake_attach;
    p.detach = fake_detach;
    return p;
}

// Builds a record that differs between calls only in fullscreen, internal resolution and render
// thread. The fixed ss_milli of 1000 equals what the tests record as applied, so supersampling
// adds no difference of its own.
PsxHostVideoSettings video(int fullscreen, int ir, int render_thread = 0) {
    PsxHostVideoSettings v{};
    v.window_fullscreen = fullscreen;
    v.renderer = 1;
    v.internal_res = ir;
    v.scale = 2;
    v.render_thread = render_thread;
    v.ss_milli = 1000;
    return v;
}

struct MenuHost : testing::Test {
    void SetUp() override {
        psx_menu_set_provider(nullptr);
        // The arguments are netplay, the settings in force, the settings the renderer started
        // with, and whether a resolution change can be made live.
        psx_menu_host_set_state_for_tests(0, nullptr, nullptr, 1);
        // Posting 0 clears an exit request left by an earlier test; request_exit returns the
        // previous request, so a leftover would show up in the first result.
        host_menu_post_exit(0);
    }
    void TearDown() override {
        // The overlay goes down while its provider is still registered; emptying the registry
        // first would leave it attached to a table no longer on record.
        dodero_overlay_teardown();
        psx_menu_set_provider(nullptr);
        psx_menu_host_set_state_for_tests(0, nullptr, nullptr, 0);
        host_menu_post_exit(0);
        host_menu_post_disc(0);
        g_gl_active = 0;
        unsetenv("PSX_OVERLAY");
        cdrom_disc_roster_set(nullptr, 0, 0);
    }
};

TEST_F(MenuHost, TheRegistryRefusesAnotherVersionAndKeepsTheOldTable) {
    const PsxMenuProvider one = make_provider(1, "one"), two = make_provider(2, "two");
    EXPECT_EQ(psx_menu_set_provider(&one), 1);
    EXPECT_EQ(psx_menu_set_provider(&two), 0);
    // The registry keeps the caller's pointer, not a copy of the table. The tables here are
    // locals, so the null registration below must come before the test returns.
    EXPECT_EQ(psx_menu_provider(), &one);
    EXPECT_EQ(psx_menu_set_provider(nullptr), 1);
    EXPECT_EQ(psx_menu_provider(), nullptr);
}

TEST_F(MenuHost, TheOverlayAttachesOnlyWithOpenGlAndWithoutTheSwitchOff) {
    // A provider's table lives for the whole run.
    static const PsxMenuProvider p = make_provider(1, "fake");
    ASSERT_EQ(psx_menu_set_provider(&p), 1);
    // The counter runs on across tests, so it starts again here. With headless off, the refusals
    // below come from the missing OpenGL renderer and then from the switch.
    g_attach_calls = 0;
    g_headless = 0;

    g_gl_active = 0;
    dodero_overlay_setup("/tmp/tessary", "Game");
    EXPECT_EQ(g_attach_calls, 0);

    g_gl_active = 1;
    setenv("PSX_OVERLAY", "0", 1);
    dodero_overlay_setup("/tmp/tessary", "Game");
    EXPECT_EQ(g_attach_calls, 0);
    EXPECT_EQ(dodero_overlay_attached(), 0);

    setenv("PSX_OVERLAY", "1", 1);
    testing::internal::CaptureStdout();
    dodero_overlay_setup("/tmp/tessary", "Game");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tessary: in-game menu ready (fake)\n");
    EXPECT_EQ(g_attach_calls, 1);
    EXPECT_EQ(dodero_overlay_attached(), 1);
    EXPECT_EQ(psx_menu_host()->builtin_provider, 0);
    // The assets folder beside the executable.
    EXPECT_TRUE(std::string(psx_menu_host()->assets_dir).ends_with("/assets")) << psx_menu_host()->assets_dir;
    // A second set-up does nothing once attached.
    dodero_overlay_setup("/tmp/tessary", "Game");
    EXPECT_EQ(g_attach_calls, 1);
}

// A session started again (after the launcher changed the resolution)
// compares menu changes with what its own renderer started with, not with
// the first session's.
TEST_F(MenuHost, EverySessionTakesTheVideoItsRendererStartsWith) {
    static const PsxMenuProvider p = make_provider(1, "fake");
    ASSERT_EQ(psx_menu_set_provider(&p), 1);
    g_headless = 0;
    g_gl_active = 1;
    const std::int32_t kept_ir = g_video_internal_res;
    const int kept_dynres = g_video_dynres;
    g_video_dynres = 0;
    // Each round is one session. In the second, a baseline left over from the first would read 2
    // where 0 and then 5 are expected.
    for (const int ir : {2, 5}) {
        SCOPED_TRACE(ir);
        g_video_internal_res = ir;
        psx_menu_host_video_session_reset();
        // The start value of -9 shows that the call really writes the 0 meaning nothing is applied
        // yet. Outputs that are not wanted may be null.
        int applied = -9, ss = 0;
        psx_video_resolution_applied(&applied, &ss, nullptr, nullptr);
        EXPECT_EQ(applied, 0);
        EXPECT_EQ(ss, 1000);
        testing::internal::CaptureStdout();
        dodero_overlay_setup("/tmp/tessary", "Game");
        testing::internal::GetCapturedStdout();
        psx_video_resolution_applied(&applied, nullptr, nullptr, nullptr);
        EXPECT_EQ(applied, ir);
        // Asking for what runs needs no restart.
        PsxHostVideoSettings same = psx_menu_host_gather_video();
        // Only bit 0x2, the resolution restart, is looked at; the gathered record already holds
        // the resolution of this round.
        EXPECT_EQ(psx_menu_host()->video_apply(&same) & 0x2, 0);
        // Without this the next round's set-up would return early, since set-up does nothing while
        // attached, and the new resolution would not be taken.
        dodero_overlay_teardown();
    }
    g_video_internal_res = kept_ir;
    g_video_dynres = kept_dynres;
}

TEST_F(MenuHost, ExitRequestsMapToTheHostsCodes) {
    const PsxMenuHost *h = psx_menu_host();
    // Kinds 0 to 2 are stored one higher, which leaves 0 free to mean no request; a kind outside
    // that range, such as 7 or -1, is stored as 1, like kind 0.
    const struct { int kind, stored; } cases[] = {{0, 1}, {1, 2}, {2, 3}, {7, 1}, {-1, 1}};
    int previous = 0;
    for (const auto &c : cases) {
        // Each call returns the request it replaces: 0 first, as SetUp cleared it, then 1, 2, 3
        // and 1.
        EXPECT_EQ(h->request_exit(c.kind), previous) << c.kind;
        previous = c.stored;
    }
    EXPECT_EQ(host_menu_post_exit(0), 1);
}

TEST_F(MenuHost, DiscInsertChecksTheRangeAndNetplay) {
    test_common::TempDir dir("menu-host-discs");
    std::vector<std::string> paths;
    const char *list[8] = {};
    for (int i = 0; i < 2; ++i) {
        paths.push_back((dir.path() / ("d" + std::to_string(i) + ".iso")).string());
        std::ofstream(paths.back(), std::ios::binary) << std::string(2048 * 20, 'x');
        list[i] = paths.back().c_str();
    }
    // The roster alone tells the host which disc is mounted: its last argument makes that disc 1,
    // and this test does not mount an image.
    cdrom_disc_roster_set(list, 2, 1);
    const PsxMenuHost *h = psx_menu_host();
    EXPECT_EQ(h->disc_count(), 2);
    EXPECT_EQ(h->disc_mounted(), 1);
    EXPECT_STREQ(h->disc_path(2), paths[1].c_str());
    EXPECT_EQ(h->disc_insert(0), -1);
    EXPECT_EQ(h->disc_insert(3), -1);
    EXPECT_EQ(h->disc_insert(2), 0);
    psx_menu_host_set_state_for_tests(1, nullptr, nullptr, 1);
    // The same disc that gave 0 now gives 3, a code of its own beside the -1 for a number outside
    // the set.
    EXPECT_EQ(h->disc_insert(2), 3);
    // In netplay a request to pause returns 0, while one to go on running returns 1.
    EXPECT_EQ(h->set_paused(1), 0);
    EXPECT_EQ(h->set_paused(0), 1);
    EXPECT_EQ(h->netplay_active(), 1);
}

TEST_F(MenuHost, RestartBitsOfAPostedVideoChange) {
    const PsxMenuHost *h = psx_menu_host();
    const PsxHostVideoSettings cur = video(0, 2);
    // This is the resolution that the cases below are measured against: asking for 2 changes
    // nothing, asking for 3 does.
    psx_video_resolution_record_applied(2, 1000);
    struct Case {
        const char *what;
        int netplay, live;
        PsxHostVideoSettings want;
        // 0x4 stands for a render thread restart and 0x2 for a resolution that cannot change live.
        // The top bit marks a resolution change asked for in netplay, where even a live one is not
        // reported as 0.
        unsigned bits;
    } cases[] = {
        {"fullscreen only", 0, 1, video(1, 2), 0},
        {"fullscreen only in netplay", 1, 1, video(1, 2), 0},
        {"render thread", 0, 1, video(0, 2, 1), 0x4},
        {"resolution, live", 0, 1, video(0, 3), 0},
        {"resolution, not live", 0, 0, video(0, 3), 0x2},
        {"resolution in netplay", 1, 1, video(0, 3), 0x80000000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psx_menu_host_set_state_for_tests(c.netplay, &cur, &cur, c.live);
        // Compared as unsigned because the netplay result uses the top bit.
        EXPECT_EQ(unsigned(h->video_apply(&c.want)), c.bits);
        PsxHostVideoSettings posted{};
        // The record is posted in each case, whatever the bits say, so the caller has to look at
        // the result to learn of a restart.
        EXPECT_EQ(psx_menu_host_posted_video_for_tests(&posted), 1);
        EXPECT_EQ(posted.internal_res, c.want.internal_res);
    }
    // Back to what the renderer started with: nothing to restart, even
    // though the current setting differs.
    const PsxHostVideoSettings threaded = video(0, 2, 1);
    // The setting in force has the render thread on and the renderer started with it off. Measured
    // against the former, the request would give 0x4.
    psx_menu_host_set_state_for_tests(0, &threaded, &cur, 1);
    EXPECT_EQ(h->video_apply(&cur), 0);
    // A null record is ignored and asks for no restart.
    EXPECT_EQ(h->video_apply(nullptr), 0);
}

TEST_F(MenuHost, LauncherSettingsKeepAnExclusiveFullscreen) {
    const struct {
        // The launcher only asks for on or off. On keeps a current mode of 2 and otherwise gives
        // 1; off gives 0 even from mode 2.
        int current, asked, posted;
    } cases[] = {{2, 1, 2}, {0, 1, 1}, {1, 1, 1}, {2, 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " " << c.asked);
        const PsxHostVideoSettings cur = video(c.current, 2);
        psx_menu_host_set_state_for_tests(0, &cur, &cur, 1);
        EXPECT_EQ(psx_menu_host_post_launcher_video(c.asked, 0, 1, 0, 0), 0);  // fullscreen is live
        PsxHostVideoSettings posted{};
        ASSERT_EQ(psx_menu_host_posted_launcher_video_for_tests(&posted), 1);
        EXPECT_EQ(posted.window_fullscreen, c.posted);
        // The call carries no resolution, so the 2 comes from the settings in force.
        EXPECT_EQ(posted.internal_res, 2);
    }
    const PsxHostVideoSettings cur = video(0, 2);
    psx_menu_host_set_state_for_tests(0, &cur, &cur, 1);
    EXPECT_EQ(psx_menu_host_post_launcher_video(0, 0, 1, 1, 0), 0x4);  // the render thread restarts
}

TEST_F(MenuHost, ModChangesAreRefusedInNetplayWithoutALiveHostOption) {
    const PsxMenuHost *h = psx_menu_host();
    // A null package is refused even outside netplay; the second call names both package and
    // feature and is made in netplay.
    EXPECT_EQ(h->mod_set(nullptr, "f", nullptr, "true"), 0);
    psx_menu_host_set_state_for_tests(1, nullptr, nullptr, 1);
    EXPECT_EQ(h->mod_set("pkg", "feat", nullptr, "true"), 0);
}

// The menu posts from a drawing thread while the main thread serves the
// posts and the renderer records what it applied: each path takes the two
// locks in the same order.
// A record the menu posts is applied on the main thread: auto becomes the
// request in force with dynamic resolution (it needs a relaunch here, with
// no renderer to change live), frame generation switches on the OpenGL
// renderer at once, and the settings file keeps the renderer, fullscreen
// mode, threads and frame generation for the next start.
TEST_F(MenuHost, AnAppliedVideoRecordGoesLiveAndIntoTheSettingsFile) {
    test_common::TempDir dir("menu-host-video");
    // The settings file is written to the player's folder, so it is pointed at this scratch folder
    // before anything is applied.
    host_set_player_files_folder(dir.path());
    static const PsxMenuProvider p = make_provider(1, "fake");
    ASSERT_EQ(psx_menu_set_provider(&p), 1);
    g_headless = 0;
    g_gl_active = 1;
    const std::int32_t keep_ir = g_video_internal_res, keep_dynres = g_video_dynres,
                       keep_fg = g_frame_generation;
    g_video_internal_res = 4;
    g_video_dynres = 0;
    g_frame_generation = 0;
    testing::internal::CaptureStdout();
    dodero_overlay_setup("/tmp/tessary", "Game");
    ASSERT_EQ(dodero_overlay_attached(), 1);

    PsxHostVideoSettings want{};
    // Starting from the host's own record means that only the four fields changed below differ
    // from what is in force.
    psx_menu_host()->video_get(&want);
    want.internal_res = -2;
    want.frame_generation = 1;
    want.renderer = 2;
    want.render_thread = 1;
    psx_menu_host()->video_apply(&want);
    // Nothing has changed until here: the apply above only posted the record, and this call
    // carries it out on the calling thread.
    psx_menu_host_serve_posts();
    EXPECT_EQ(g_video_internal_res, -2);
    EXPECT_EQ(g_video_dynres, 1);
    EXPECT_EQ(g_frame_generation, 1);
    EXPECT_EQ(gl_renderer_frame_generation(), 1);
    const TessaryV4::UserSettings saved = TessaryV4::load_user_settings(dir.path() / "settings.toml");
    EXPECT_TRUE(saved.has_renderer && saved.renderer == 2);
    EXPECT_TRUE(saved.has_render_thread && saved.render_thread);
    // The present thread was not changed, yet it is saved as an explicit false, so the file holds
    // a value for it as well.
    EXPECT_TRUE(saved.has_present_thread && !saved.present_thread);
    EXPECT_TRUE(saved.has_frame_generation && saved.frame_generation);
    EXPECT_TRUE(saved.has_fullscreen && saved.fullscreen == 0);

    // Only the supersampling changes: the stored request goes again with it.
    g_video_internal_res = 5;
    g_video_dynres = 0;
    psx_menu_host_serve_posts();  // the menu sees the settings now in force
    psx_menu_host()->video_get(&want);
    want.ss_milli = 2000;
    psx_menu_host()->video_apply(&want);
    psx_menu_host_serve_posts();
    testing::internal::GetCapturedStdout();
    // The 5 set directly above survives; the -2 of the first record must not come back with the
    // new supersampling.
    EXPECT_EQ(g_video_internal_res, 5);
    EXPECT_EQ(g_video_dynres, 0);
    EXPECT_EQ(g_video_ss_milli, 2000);

    // The renderer keeps its own frame generation switch beside the global, so both are put back.
    gl_renderer_set_frame_generation(0);
    g_video_ss_milli = 1000;
    g_video_internal_res = keep_ir;
    g_video_dynres = keep_dynres;
    g_frame_generation = keep_fg;
    // Done before dir is destroyed, so the host is not left pointing at a deleted folder.
    host_set_player_files_folder({});
}

TEST_F(MenuHost, PostsAndServiceRunTogether) {
    const PsxHostVideoSettings cur = video(0, 2);
    psx_menu_host_set_state_for_tests(0, &cur, &cur, 1);
    // Plays the drawing thread. Two locks taken in opposite orders would show up as a test that
    // hangs, not as a failed check.
    std::thread menu([] {
        const PsxHostVideoSettings want = video(0, 2, 1);
        for (int i = 0; i < 2000; ++i) psx_menu_host()->video_apply(&want);
    });
    for (int i = 0; i < 2000; ++i) {
        psx_video_resolution_record_applied(2, 1000);
        int ir = 0;
        psx_video_resolution_applied(&ir, nullptr, nullptr, nullptr);
        PsxHostVideoSettings out{};
        psx_menu_host()->video_get(&out);
    }
    menu.join();
    // Nothing serves the posts in this test, so after the join the last one must still be waiting.
    // A null output only asks whether there is one.
    EXPECT_EQ(psx_menu_host_posted_video_for_tests(nullptr), 1);
}

}  // namespace
