// Rewind on a booted machine: the switches and preferences, captures into
// the ring with the strip keeping the newest entries, a load that restores
// RAM and VRAM and drops the newer history, the hotkey's refusals, held
// navigation timing, and the strip's slide and layout.

#include "savestate_test_util.h"

#include "host/host_keymap.h"
#include "host/host_osd.h"
#include "host/host_osd_font.h"
#include "host/menu_draw.h"
#include "host/rewind.h"
#include "menu_text_check.h"
#include "psx_memory.h"

using namespace savestate_test;

namespace {

// Runs rewind on a booted machine without running guest code: a test writes RAM or VRAM by hand,
// reports frames and calls the poll that stands for the safe point. The poll does the real work,
// both taking a capture and carrying out a load that accept has only requested. After a load the
// machine would resume at a program counter; a hook records that address here instead. A second
// hook answers the netplay question from a flag, and the fixture clears the environment switches,
// which outrank the settings.
std::vector<uint32_t> g_rewind_resumed;
void record_rewind_resume(uint32_t pc) { g_rewind_resumed.push_back(pc); }
int g_rewind_netplay;
int netplay_query() { return g_rewind_netplay; }

const char *kSwitches[] = {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL",
                           "PSX_REWIND_DEPTH"};

struct RewindTest : ::testing::Test {
    Machine m;
    core_test::GuestProgram prog;

    void SetUp() override {
        // The switches are cleared before rewind is reset, so a value from the shell that started
        // the tests cannot change the expected defaults.
        for (const char *name : kSwitches) unsetenv(name);
        m.boot_all();
        ASSERT_TRUE(core_test::load_guest_program("hello", prog));
        m.start(prog);
        psx_rewind_reset_for_tests();
        psx_rewind_set_resume_for_tests(record_rewind_resume);
        psx_rewind_set_netplay_query_for_tests(netplay_query);
        g_rewind_netplay = 0;
        g_rewind_resumed.clear();
        host_osd_reset();
        host_keymap_load(nullptr);  // the built-in hotkeys, whose labels the strip shows
    }
    void TearDown() override {
        psx_rewind_reset_for_tests();
        psx_rewind_set_resume_for_tests(nullptr);
        psx_rewind_set_netplay_query_for_tests(nullptr);
        for (const char *name : kSwitches) unsetenv(name);
    }
    // Turns rewind on from the settings, not from the environment. With an interval of 1, a single
    // frame is enough for a capture at the next poll. Standard error is captured to keep the
    // start-up line out of the test output.
    void configure_on(int interval = 1) {
        psx_rewind_set_enabled(1);
        psx_rewind_set_interval(interval);
        testing::internal::CaptureStderr();
        psx_rewind_configure(kBios, kEntry);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(psx_rewind_enabled(), 1);
    }
    // `frames` frames pass, then the safe point comes.
    void frames_then_poll(int frames) {
        for (int i = 0; i < frames; ++i) psx_rewind_note_frame();
        // One poll takes at most one capture however many frames have passed: 40 frames at
        // interval 1 add a single snapshot, at tick 40.
        psx_rewind_poll(&m.cpu, prog.entry);
    }
    uint8_t *ram() { return memory_get_ram_ptr(); }
};

TEST_F(RewindTest, SwitchesAndPreferencesResolve) {
    struct Case {
        const char *name, *value;
        int interval, fmv, depth;
    };
    // Each row sets one switch and shows the defaults of 15, 4 and 50 in the other columns.
    // Interval and depth land on fixed steps: 10, halfway between 8 and 12, becomes 8, and 999
    // becomes 200. For the FMV interval 0 gives 1, but -3 gives 16.
    const Case cases[] = {
        {"PSX_REWIND_INTERVAL", "10", 8, 4, 50},     {"PSX_REWIND_INTERVAL", "2", 1, 4, 50},
        {"PSX_REWIND_INTERVAL", "13", 12, 4, 50},    {"PSX_REWIND_INTERVAL", "0", 1, 4, 50},
        {"PSX_REWIND_INTERVAL", "99", 15, 4, 50},    {"PSX_REWIND_DEPTH", "2", 15, 4, 50},
        {"PSX_REWIND_DEPTH", "125", 15, 4, 100},     {"PSX_REWIND_DEPTH", "999", 15, 4, 200},
        {"PSX_REWIND_FMV_INTERVAL", "0", 15, 1, 50}, {"PSX_REWIND_FMV_INTERVAL", "-3", 15, 16, 50},
    };
    for (const Case &c : cases) {
        // Settings stay resolved once they have been read, so each row starts afresh to have its
        // switch looked at.
        psx_rewind_reset_for_tests();
        setenv(c.name, c.value, 1);
        int on, interval, fmv, depth;
        psx_rewind_settings(&on, &interval, &fmv, &depth);
        EXPECT_EQ(interval, c.interval) << c.name << "=" << c.value;
        EXPECT_EQ(fmv, c.fmv) << c.name << "=" << c.value;
        EXPECT_EQ(depth, c.depth) << c.name << "=" << c.value;
        unsetenv(c.name);
    }

    // PSX_REWIND=0 wins over the settings, before and after resolution.
    psx_rewind_reset_for_tests();
    setenv("PSX_REWIND", "0", 1);
    psx_rewind_set_enabled(1);
    psx_rewind_configure(kBios, kEntry);
    psx_rewind_set_enabled(1);
    EXPECT_EQ(psx_rewind_enabled(), 0);
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_STREQ(host_osd_message(), "Rewind is off — enable it in Settings");

    psx_rewind_reset_for_tests();
    // The switch alone turns rewind on; no setting enables it after the reset.
    setenv("PSX_REWIND", "1", 1);
    testing::internal::CaptureStderr();
    psx_rewind_configure(kBios, kEntry);
    // The time is depth times interval at 60 frames a second: 50 x 15 = 750 frames, or 12.5
    // seconds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: rewind on (interval=15 fmv=4 depth=50 ~12.5s) — F8 / View / L3\n");
    EXPECT_EQ(psx_rewind_enabled(), 1);
}

TEST_F(RewindTest, StripKeepsNewestAndLoadRestoresTheChosenCapture) {
    configure_on(1);
    std::vector<uint8_t> ram_at_58, vram_at_58;
    for (uint32_t tick = 1; tick <= 60; ++tick) {
        // The tick is written into one byte of RAM and a VRAM cell of its own, so that no two
        // captures are alike.
        ram()[0x150000] = uint8_t(tick);
        vram[tick] = uint16_t(0x4000 + tick);
        frames_then_poll(1);
        if (tick == 58) {
            // Copies all 2 MB of RAM just after the poll that captured tick 58, so it matches what
            // the snapshot holds.
            ram_at_58.assign(ram(), ram() + 0x200000);
            vram_at_58.assign(reinterpret_cast<uint8_t *>(vram),
                              reinterpret_cast<uint8_t *>(vram) + sizeof(uint16_t) * 1024 * 512);
        }
    }
    ASSERT_EQ(psx_rewind_snap_count(), 50);
    // Sixty captures go into a ring of 50, the default depth: ticks 1 to 10 are dropped, and index
    // 0 is tick 11.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(psx_rewind_tick_at(i), uint32_t(11 + i)) << i;

    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_STREQ(host_osd_message(), "Rewind");
    EXPECT_EQ(psx_rewind_selected(), 49);
    // The strip opens on the newest entry, index 49 at tick 60; two steps back is index 47 at tick
    // 58.
    psx_rewind_move(-2);
    psx_rewind_accept();
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // Accept has closed the strip but loaded nothing yet. These writes come before the poll, so
    // the load has to undo them as well as ticks 59 and 60.
    ram()[0x150000] = 0xEE;
    vram[58] = 0x1234;
    psx_rewind_poll(&m.cpu, prog.entry);

    ASSERT_EQ(g_rewind_resumed.size(), 1u);
    EXPECT_EQ(g_rewind_resumed[0], prog.entry);
    EXPECT_TRUE(std::equal(ram_at_58.begin(), ram_at_58.end(), ram()));
    EXPECT_TRUE(std::equal(vram_at_58.begin(), vram_at_58.end(), reinterpret_cast<uint8_t *>(vram)));
    EXPECT_STREQ(host_osd_message(), "Rewind loaded");
    // Ticks 11 to 58 remain, 48 entries, and the selection may not point past the last one.
    ASSERT_EQ(psx_rewind_snap_count(), 48);
    EXPECT_EQ(psx_rewind_tick_at(47), 58u);
    EXPECT_LE(psx_rewind_selected(), 47);

    // The next capture continues from the loaded tick.
    frames_then_poll(1);
    EXPECT_EQ(psx_rewind_snap_count(), 49);
    EXPECT_EQ(psx_rewind_tick_at(48), 59u);
}

TEST_F(RewindTest, HotkeyRefusesAndOpensWithoutSnapshots) {
    configure_on(1);
    g_rewind_netplay = 1;
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_STREQ(host_osd_message(), "Rewind off during netplay");
    // The refusal covers capturing too: five frames in netplay leave the strip empty.
    frames_then_poll(5);
    EXPECT_EQ(psx_rewind_snap_count(), 0);
    g_rewind_netplay = 0;

    EXPECT_EQ(psx_rewind_toggle(), 1);
    EXPECT_STREQ(host_osd_message(), "Rewind (no snaps yet)");
    // With no snapshot to load, accepting does nothing, whether called directly or through the
    // held button, and the strip stays open.
    psx_rewind_accept();
    psx_rewind_nav_held(0, 0, 1, 0, 10);
    EXPECT_EQ(psx_rewind_is_open(), 1);
    // While open nothing is captured.
    frames_then_poll(3);
    EXPECT_EQ(psx_rewind_snap_count(), 0);

    // Blocking rewind for the title closes an open strip at once and gives the hotkey a message of
    // its own.
    EXPECT_EQ(psx_rewind_set_title_blocked(1), 1);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_STREQ(host_osd_message(), "Rewind is off in this mode");
}

// A chosen moment that cannot be loaded in this run is said on screen; the
// machine and the strip stay as they were.
TEST_F(RewindTest, ALoadThisRunCannotMakeIsShownAndChangesNothing) {
    configure_on(1);
    for (uint32_t tick = 1; tick <= 5; ++tick) {
        ram()[0x150000] = uint8_t(tick);
        frames_then_poll(1);
    }
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // From index 4 back to index 1, the capture of tick 2; had it been loaded, the RAM byte would
    // read 2 and the newer entries would be gone.
    psx_rewind_move(-3);
    psx_rewind_accept();
    // The snapshots were taken before this switch of scheduler, so the poll meets a run that they
    // do not fit. The default, the variable and the reset go together here and are undone together
    // below, or later tests would run with the other scheduler.
    psx_hle_scheduler_set_default(0);
    setenv("PSX_HLE_SCHEDULER", "0", 1);
    psx_scheduler_reset_for_tests();
    testing::internal::CaptureStderr();
    psx_rewind_poll(&m.cpu, prog.entry);
    testing::internal::GetCapturedStderr();
    unsetenv("PSX_HLE_SCHEDULER");
    psx_hle_scheduler_set_default(1);
    psx_scheduler_reset_for_tests();
    EXPECT_STREQ(host_osd_message(), "Rewind cannot load in this run");
    EXPECT_TRUE(g_rewind_resumed.empty());
    EXPECT_EQ(ram()[0x150000], 5);
    EXPECT_EQ(psx_rewind_snap_count(), 5);
    EXPECT_EQ(psx_rewind_is_open(), 0);
}

TEST_F(RewindTest, HeldRightStepsAtPressThenAfter280ThenEvery70) {
    configure_on(1);
    for (int i = 0; i < 10; ++i) frames_then_poll(1);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_move(-9);
    ASSERT_EQ(psx_rewind_selected(), 0);
    // The hotkey's own buttons count as held: right still down is no press.
    psx_rewind_nav_held(0, 1, 0, 0, 900);
    EXPECT_EQ(psx_rewind_selected(), 0);
    psx_rewind_nav_held(0, 0, 0, 0, 950);
    const struct {
        uint32_t now;
        int selected;
    } steps[] = {{1000, 1}, {1279, 1}, {1280, 2}, {1349, 2}, {1350, 3}, {1420, 4}, {1489, 4}, {1490, 5}};
    for (auto s : steps) {
        psx_rewind_nav_held(0, 1, 0, 0, s.now);
        EXPECT_EQ(psx_rewind_selected(), s.selected) << s.now;
    }
    // Accept loads the selection at the next safe point.
    psx_rewind_nav_held(0, 0, 1, 0, 1500);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_poll(&m.cpu, prog.entry);
    EXPECT_EQ(g_rewind_resumed.size(), 1u);
    // Index 5 was loaded, so entries 0 to 5 stay and the four newer ones go.
    EXPECT_EQ(psx_rewind_snap_count(), 6);
}

using host_menu_test::text_at;

TEST_F(RewindTest, StripSlidesAndLaysOutTheSnapshots) {
    configure_on(1);
    for (int i = 0; i < 10; ++i) frames_then_poll(40);  // ticks 40, 80 .. 400
    ASSERT_EQ(psx_rewind_toggle(), 1);
    uint32_t *px;
    int w, h;
    // The first tick after opening only sets the start time, so the slide is 0 and there is no
    // image yet.
    psx_rewind_present_tick(1000);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    psx_rewind_present_tick(1090);
    // The slide takes 180 ms and slows towards its end: halfway, at 90 ms, it is 1 - 0.5 x 0.5 =
    // 0.75.
    EXPECT_NEAR(psx_rewind_slide(), 0.75f, 1e-4);
    psx_rewind_present_tick(1180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);

    psx_rewind_move(-7);  // the third of ten, taken at tick 120
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 176);
    EXPECT_TRUE(text_at(px, w, 12, 8, "REWIND", 0xFFFFD24Du));
    // Index 9 - 7 = 2 is shown counting from 1, beside the tick it was taken at.
    EXPECT_TRUE(text_at(px, w, 120, 8, "3 / 10   F120", 0xFFE8E8E8u));
    EXPECT_TRUE(text_at(px, w, 512, 159, "F8 MENU", 0xFFAAAAAAu));
    // Three pixels left of and above the frame's corner, this point lies on the highlight around
    // it.
    EXPECT_EQ(px[17 * w + 257], 0xFFFFD24Du);  // the selected frame at x 260, y 20

    // The selected entry sits at x 260 and each older one 106 further left, past the left edge at
    // -58. The next newer entry is 130 to the right.
    const int xs[] = {260, 154, 48, -58};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(rewind_strip_x(49 - k, 49), xs[k]) << k;
    EXPECT_EQ(rewind_strip_x(50, 49), 390);

    // Closing keeps the image until the slide is at most 0.01.
    psx_rewind_cancel();
    psx_rewind_present_tick(2000);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    psx_rewind_present_tick(2170);
    // Stays above 0 while the strip slides out, so that the picture goes on being presented until
    // the image is gone.
    EXPECT_GT(psx_rewind_needs_present(), 0);
    psx_rewind_present_tick(2180);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(psx_rewind_needs_present(), 0);

    // A first tick at 0 ms counts as 1 ms.
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(0);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 0.0f);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    // Counted from 1, the time 91 is 90 ms in and gives 0.75 again; 181 is the full 180 ms.
    psx_rewind_present_tick(91);
    EXPECT_NEAR(psx_rewind_slide(), 0.75f, 1e-4);
    psx_rewind_present_tick(181);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
}

}  // namespace
