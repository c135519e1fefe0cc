// Host services for mods (argument checks, what they store, the session
// reset), the frame hooks, and the save-state notices: the on-screen text
// and the input guard a load arms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/keybinds.h"
#include "core/draw_distance_clamps.h"
#include "core/imm_patch_sites.h"
#include "debug/frame_fingerprint.h"
#include "devices/audio_ring.h"
#include "core/cycle_scale.h"
#include "devices/pgxp.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_triangle_setup.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_backdrop.h"
#include "gpu/core/gpu_ws_state.h"
#include "gpu/core/gpu_ws_ui.h"
#include "gpu/present/display_controls.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/vblank_present.h"
#include "host/host_globals.h"
#include "host/host_loops.h"
#include "host/host_mod_services.h"
#include "host/host_netplay_gpu.h"
#include "host/host_osd.h"
#include "host/host_pause.h"
#include "host/host_state_notices.h"
#include "host/savestate_notices.h"
#include "mods/mod_hooks.h"

namespace {

// These tests call the services as a plugin would and then read the process-wide globals they
// write, where -1 stands for "no mod has chosen". Because those globals outlive a test, the
// fixture resets the session on both sides: before, to drop what earlier tests left, and after, to
// leave nothing behind. The reset is also the subject of many of the tests, which change a
// setting, reset, and expect the player's value or the default back.
class ModServices : public ::testing::Test {
protected:
    void SetUp() override { host_mod_services_session_reset(); }
    void TearDown() override { host_mod_services_session_reset(); }
};

// The table pins the accepted ranges: a divisor up to 1024, or with divisor 0 an instant budget
// from 1 to 256. A nonzero divisor takes precedence and the budget is then not checked, so {5,
// 999} is accepted with divisor 5 and the rate stays -1, while {1025, 5} is refused although 5
// alone would be a valid budget.
TEST_F(ModServices, DiscSpeedForms) {
    const struct {
        unsigned divisor, budget;
        int ok, want_divisor, want_rate;
    } cases[] = {
        {0, 0, 0, -1, -1},   {0, 257, 0, -1, -1},    {5, 999, 1, 5, -1},   {0, 1, 1, 0, 1},
        {0, 256, 1, 0, 256}, {1024, 0, 1, 1024, -1}, {1025, 5, 0, -1, -1},
    };
    for (const auto& c : cases) {
        // Without a reset for each row, a refused row would find the values of the row before it
        // instead of -1.
        host_mod_services_session_reset();
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_disc_speed(c.divisor, c.budget), c.ok) << c.divisor << "," << c.budget;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_mod_disc_speed_divisor, c.want_divisor);
        EXPECT_EQ(g_mod_disc_instant_rate, c.want_rate);
        if (!c.ok)
            EXPECT_NE(err.find("tessary: mod rejected disc speed (divisor " + std::to_string(c.divisor) +
                               ", instant budget " + std::to_string(c.budget) + ")"),
                      std::string::npos);
    }
    // A refusal keeps the earlier choice.
    psx_mod_set_disc_speed(3, 0);
    // The refusal prints to stderr; capturing it here just keeps the expected message out of the
    // test output.
    testing::internal::CaptureStderr();
    psx_mod_set_disc_speed(0, 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_mod_disc_speed_divisor, 3);
}

TEST_F(ModServices, LoadAccelerationAndItsBringUpLine) {
    char line[96];
    // With no choice made the line is an empty string, so a caller can print it or skip it without
    // a separate query.
    EXPECT_STREQ(host_mod_load_acceleration_line(line, sizeof line), "");
    testing::internal::CaptureStderr();
    // One step past each limit: 1025 for the multiplier, 61 for the release frames. 60 frames is
    // accepted below. A refused call must leave the multiplier at -1, which has to differ from 0
    // because 0 is a real choice meaning uncapped.
    EXPECT_EQ(psx_mod_set_load_acceleration(1025, 0), 0);
    EXPECT_EQ(psx_mod_set_load_acceleration(4, 61), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    ASSERT_EQ(psx_mod_set_load_acceleration(0, 60), 1);
    EXPECT_STREQ(host_mod_load_acceleration_line(line, sizeof line),
                 "mod selected uncapped load acceleration (60 release frames)");
    ASSERT_EQ(psx_mod_set_load_acceleration(8, 2), 1);
    EXPECT_STREQ(host_mod_load_acceleration_line(line, sizeof line),
                 "mod selected 8x load acceleration (2 release frames)");
}

// After activation a mod's load acceleration becomes the session's turbo
// loads; the next session starts with the player's own settings again.
TEST_F(ModServices, LoadAccelerationTurnsTurboLoadsOnForOneSession) {
    // The starting value depends on the configuration, so it is remembered rather than assumed.
    // Uncapped acceleration must leave it alone, a finite multiplier turns the sink on, and the
    // reset must bring this value back.
    const int sink = g_turbo_audio_sink_enabled;
    testing::internal::CaptureStdout();
    // Applying without a mod's choice is a no-op: it prints nothing and turbo loads stay off.
    host_mod_apply_load_acceleration();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_turbo_loads_enabled, 0);

    ASSERT_EQ(psx_mod_set_load_acceleration(0, 60), 1);
    testing::internal::CaptureStdout();
    host_mod_apply_load_acceleration();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: mod selected uncapped load acceleration (60 release frames)\n");
    EXPECT_EQ(g_turbo_loads_enabled, 1);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 0);
    EXPECT_EQ(g_turbo_load_release_frames, 60);
    EXPECT_EQ(g_turbo_audio_sink_enabled, sink);

    // A second choice in the same session replaces the first. Since settings have now been applied
    // twice, the reset below has to return to the values from before the first apply, not to those
    // of the uncapped choice.
    ASSERT_EQ(psx_mod_set_load_acceleration(4, 6), 1);
    testing::internal::CaptureStdout();
    host_mod_apply_load_acceleration();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tessary: mod selected 4x load acceleration (6 release frames)\n");
    EXPECT_EQ(g_turbo_load_wall_multiplier, 4);
    EXPECT_EQ(g_turbo_audio_sink_enabled, 1);

    host_mod_services_session_reset();
    EXPECT_EQ(g_turbo_loads_enabled, 0);
    EXPECT_EQ(g_turbo_load_release_frames, 6);
    EXPECT_EQ(g_turbo_load_wall_multiplier, 0);
    EXPECT_EQ(g_turbo_audio_sink_enabled, sink);
}

TEST_F(ModServices, DirectShortcutsAccumulateAndTheSessionClearsEverything) {
    // Number 4 is refused and sets no bit. The accepted numbers are bit positions that are ORed
    // together: 1 gives 0x2 and 3 gives 0x8, hence 0xA.
    EXPECT_EQ(psx_mod_allow_direct_shortcut(4), 0);
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(1), 1);
    EXPECT_EQ(psx_mod_allow_direct_shortcut(3), 1);
    EXPECT_EQ(g_direct_shortcut_allowed, 0xAu);

    // Players are indexed from 0, so 2 is out of range, and the message prints the index as it was
    // passed. The other refusals are a mode of 3, a missing policy callback and an FMV value other
    // than 0 or 1.
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_controller_mode_override(2, 1), 0);
    EXPECT_EQ(psx_mod_set_controller_mode_override(0, 3), 0);
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(0, nullptr, 1, 1), 0);
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(2), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: mod rejected controller-mode override (player 2, mode 1)"),
              std::string::npos);
    EXPECT_NE(err.find("tessary: mod rejected invalid auto-skip-FMV value 2"), std::string::npos);

    const std::int32_t player_fmv = g_auto_skip_fmv;
    EXPECT_EQ(psx_mod_set_controller_mode_override(1, 2), 1);
    auto policy = [](const PSXModControllerPolicyQuery*) -> std::uint32_t { return 1; };
    // The last argument is a flag: 7 is stored as 1, so readers may compare config_capable with 1.
    EXPECT_EQ(psx_mod_set_controller_presentation_policy(1, policy, 2, 7), 1);
    EXPECT_EQ(g_mod_controller_policy[1].config_capable, 1);
    testing::internal::CaptureStdout();
    // The opposite of the player's value is set, so that the check after the reset can tell a
    // restored value from one that was never changed.
    EXPECT_EQ(psx_mod_set_auto_skip_fmv(player_fmv ? 0 : 1), 1);
    testing::internal::GetCapturedStdout();
    psx_mod_set_load_acceleration(2, 2);

    host_mod_services_session_reset();
    EXPECT_EQ(g_direct_shortcut_allowed, 0u);
    EXPECT_EQ(g_mod_controller_mode_override[1], -1);
    EXPECT_EQ(g_mod_controller_policy[1].policy, nullptr);
    EXPECT_EQ(g_mod_controller_policy[1].initial_mode, 1);
    EXPECT_EQ(g_auto_skip_fmv, player_fmv);
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
}

// What the last session's plugins chose for the game's code, the PGXP setup
// and the players' keys does not carry into the next session.
TEST_F(ModServices, SessionStartClearsTheClampTheSelectorsThePgxpRequestImposedKeysAndAudioSync) {
    // Every setting gets a value other than its cleared one, and the assertions before the reset
    // confirm that it took effect. Otherwise the checks afterwards could pass without the reset
    // having done anything.
    psx_mod_set_draw_distance_clamp(1);
    psx_mod_immediate_begin_activation();
    psx_mod_set_immediate_selector(3, 2);
    psx_mod_immediate_end_activation();
    pgxp_mod_request(1, 1, 1);
    // Player 1's Start imposed on the F key for the session.
    PsxKeybinds imposed{};
    imposed.start = 9;  // SDL_SCANCODE_F
    ASSERT_EQ(psx_keybinds_set_session_player(1, &imposed), 1);
    bool keys[kPsxKeybindsKeyboardKeys] = {};
    keys[9] = true;
    // As an int this is 0xFFFFFFF7: every bit is set except bit 3, so the comparison also fails if
    // any other button reads as held.
    const int start_held = ~0x0008;  // active low: only Start held
    ASSERT_EQ(psx_keybinds_pad_word(keys, 1), start_held);
    ASSERT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    ASSERT_EQ(psx_mod_immediate_select(3), 2);
    ASSERT_EQ(pgxp_mod_requested(nullptr, nullptr), 1);
    psx_audio_sync_set_enabled(1);

    EXPECT_TRUE(host_mod_services_session_reset());
    EXPECT_EQ(psx_audio_sync_enabled(), 0);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 0);
    EXPECT_EQ(psx_mod_immediate_select(3), 0);
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
    // The key array still has F held. Only the binding has changed, so the same input must now
    // give a different pad word.
    EXPECT_NE(psx_keybinds_pad_word(keys, 1), start_held) << "player 1's own keys are back";
}

// A plugin that picks an immediate-selector variant during activation stops
// a netplay session from starting (the peers' code would differ); offline,
// and in netplay without such a pick, the session goes on.
TEST_F(ModServices, ImmediateSelectorEnhancementsAreOfflineOnly) {
    // Selection 0 counts as no pick, which is why the second row may go on in netplay although it
    // calls the setter.
    const struct {
        bool netplay;
        unsigned selection;
        bool allowed;
    } cases[] = {{false, 2, true}, {true, 0, true}, {true, 2, false}};
    for (const auto& c : cases) {
        // The reset is told whether the session is netplay and has to keep that for the later
        // check, which takes no arguments. It therefore comes before activation and must itself
        // succeed even for a netplay session.
        ASSERT_TRUE(host_mod_services_session_reset(c.netplay));
        psx_mod_immediate_begin_activation();
        psx_mod_set_immediate_selector(3, c.selection);
        psx_mod_immediate_end_activation();
        testing::internal::CaptureStderr();
        EXPECT_EQ(host_mod_immediate_selectors_allowed(), c.allowed) << c.netplay << "," << c.selection;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.allowed ? "" : "tessary: immediate-selector enhancements are offline-only\n");
    }
}

// What one session's plugins chose for presentation and pacing is gone at
// the next session start: the player's vsync, interpolation and FMV skip
// come back, the frame periods too once a mod paced the vblank itself, and
// the texture filter, view, HUD size and widescreen hooks are the
// configuration's again.
TEST_F(ModServices, SessionStartPutsBackWhatTheModsChangedInPresentation) {
    // The player's values are read before any mod call, as the expectations below compare with
    // them rather than with fixed defaults.
    const std::int32_t vsync = g_video_vsync, interp = g_frame_interpolation,
                       interp_fps = g_frame_interpolation_fps, skip = g_auto_skip_fmv;
    const double host_period = g_frame_period_ms, guest_period = g_guest_frame_period_ms;
    const int adaptive = g_ws_adaptive_view, adaptive_num = g_ws_adaptive_max_num,
              adaptive_den = g_ws_adaptive_max_den;
    // The two passes separate who changed the pacing. After a mod sets a native rate of 120, both
    // frame periods must return to the saved ones; when the host itself settled on 1000/75, about
    // 13.33 ms, the reset must not undo that.
    const struct {
        bool native_pacing;
        bool hud_proportional;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        if (c.native_pacing) {
            ASSERT_EQ(psx_mod_set_native_vblank_rate(120), 1);
        } else {
            // Pacing the host itself settled (the panel's refresh): kept.
            g_frame_period_ms = 1000.0 / 75.0;
        }
        ASSERT_EQ(psx_mod_set_frame_interpolation(144), 1);
        ASSERT_EQ(psx_mod_set_frame_interpolation_blend(1), 1);
        ASSERT_EQ(psx_mod_set_frame_interpolation_source(1), 1);
        ASSERT_EQ(psx_mod_set_adaptive_display_aspect(21, 9), 1);
        ASSERT_EQ(psx_mod_set_auto_skip_fmv(skip ? 0 : 1), 1);
        testing::internal::GetCapturedStdout();
        // Picks a filter that differs from the player's: 1 if the player has 2, otherwise 2. The
        // HUD size on the next line is likewise the opposite of what the reset will be given.
        psx_mod_set_texture_filter(g_video_texfilter == 2 ? 1 : 2);
        psx_mod_set_widescreen_hud_size(c.hud_proportional ? 0 : 1);
        psx_mod_set_world_scene_predicate([]() -> int { return 1; });
        psx_mod_set_retained_scene_predicate([]() -> int { return 1; });
        gpu_ws_set_native_scene_predicate([]() -> int { return 1; });
        psx_mod_set_native_wide_projection_correction(1);
        gpu_ws_set_adaptive_backdrop_preload(1);
        psx_guest_cycle_scale_gate_open(1);
        // Vsync must be off by now in both passes, including the one where no native rate was set.
        ASSERT_EQ(g_video_vsync, 0);

        // The second argument is the configured HUD sizing. The reset writes it back over the
        // mod's choice, and ws_auto_ui_proportional is checked against it below.
        ASSERT_TRUE(host_mod_services_session_reset(false, c.hud_proportional));
        EXPECT_EQ(g_video_vsync, vsync);
        EXPECT_EQ(g_frame_interpolation, interp);
        EXPECT_EQ(g_frame_interpolation_fps, interp_fps);
        EXPECT_EQ(g_auto_skip_fmv, skip);
        // The doubles are compared exactly, so the reset must bring back the identical value, not
        // one that is merely close.
        EXPECT_EQ(g_guest_frame_period_ms, guest_period);
        EXPECT_EQ(g_frame_period_ms, c.native_pacing ? host_period : 1000.0 / 75.0);
        EXPECT_EQ(g_mod_native_vblank_rate, 0) << "the guest cadence follows the video standard again";
        // Two levels are checked: the mod's override is back to -1, and the renderer's filter in
        // effect is the player's again.
        EXPECT_EQ(g_mod_texfilter, -1);
        EXPECT_EQ(gr_texture_filter(), g_video_texfilter);
        EXPECT_EQ(g_frame_interpolation_blend, 0);
        EXPECT_EQ(g_frame_interpolation_source, 0);
        EXPECT_EQ(g_ws_adaptive_view, adaptive) << "the player's own adaptive view";
        EXPECT_EQ(g_ws_adaptive_max_num, adaptive_num);
        EXPECT_EQ(g_ws_adaptive_max_den, adaptive_den);
        EXPECT_EQ(ws_auto_ui_proportional, c.hud_proportional ? 1 : 0);
        EXPECT_EQ(s_ws_world_scene_predicate, nullptr);
        EXPECT_EQ(s_ws_retained_scene_predicate, nullptr);
        EXPECT_EQ(s_ws_native_scene_predicate, nullptr);
        EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 0);
        EXPECT_EQ(g_ws_bd_margin, 0);
        EXPECT_EQ(s_psx_gcs_open, 0);
        // In the 75 Hz pass the reset rightly keeps the changed period, so the test has to undo it
        // by hand or it would leak into the following tests.
        g_frame_period_ms = host_period;
    }
}

// The hooks below capture nothing, so they record their calls in a vector at namespace scope.
std::vector<int> g_hook_calls;
TEST_F(ModServices, FrameHooksRunInOrderAndOutliveTheSession) {
    g_hook_calls.clear();
    // A null hook must be harmless: the run neither calls it nor adds an entry for it. The reset
    // between registering and running shows that hooks are not part of the session state it
    // clears.
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook([] { g_hook_calls.push_back(1); });
    mod_register_frame_hook([] { g_hook_calls.push_back(2); });
    host_mod_services_session_reset();
    mod_frame_hooks_run();
    EXPECT_EQ(g_hook_calls, (std::vector<int>{1, 2}));
}

// A fake clock in milliseconds. The notices and the on-screen text both read it, so the test can
// move time forward exactly.
std::uint32_t g_services_now = 5000;
int g_mouse_resets;

// Plug-in activation at a session start clears the HUD draw callback that
// the session before left.
TEST_F(ModServices, PluginActivationClearsTheHudDrawCallback) {
    host_mod_services_attach();
    // Static, so that the callback can count without capturing; it is set to 0 separately because
    // the initial value applies just once per process.
    static int calls;
    calls = 0;
    psx_host_set_hud_draw_cb([](int, int, void*) { ++calls; }, nullptr);
    psx_host_hud_draw(10, 10);
    EXPECT_EQ(calls, 1);
    mod_runtime_activate_plugins();
    // The callback was shown to work by the first draw, so an unchanged count after the second one
    // means that activation removed it.
    psx_host_hud_draw(10, 10);
    EXPECT_EQ(calls, 1);
}

// Both clocks are replaced by the same fake, which stays at 5000 until the last part. The guard
// times and the lifetime of the message can therefore be checked as exact numbers.
TEST(StateNotices, LoadShowsTheSlotAndArmsTheGuardButARewindLoadDoesNot) {
    host_state_notices_set_clock([] { return g_services_now; });
    host_state_notices_set_mouse_reset([] { ++g_mouse_resets; });
    host_osd_set_clock([] { return g_services_now; });
    host_osd_reset();
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;

    // The debug server hears of the load: a fingerprint reset armed for it
    // is carried out.
    frame_fingerprint_commit(7, 100);
    frame_fingerprint_arm_reset();
    psx_frontend_on_savestate_loaded();  // what a rewind load calls
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);
    EXPECT_EQ(present_forced_after_load(), 1);
    EXPECT_EQ(frame_fingerprint_total(), 0u);

    // A rollback load outside any movie re-anchors audio but forces no
    // present.
    present_session_reset();
    g_audio_cycle_resync = 0;
    psx_frontend_on_rb_snap_loaded();
    EXPECT_EQ(present_forced_after_load(), 0);
    EXPECT_EQ(g_audio_cycle_resync, 1);

    g_mouse_resets = 0;
    // The arguments are kind (1 load, 0 save), slot and success. Slots count from 0 but are shown
    // from 1, so slot 0 reads "slot 1". A successful load at 5000 arms the guard from 5000 + 90 to
    // 5000 + 700 and resets the mouse once.
    psx_frontend_on_savestate_notify(1, 0, 1);
    EXPECT_STREQ(host_osd_message(), "Loaded slot 1");
    EXPECT_EQ(g_savestate_input_guard_min_until, 5090u);
    EXPECT_EQ(g_savestate_input_guard_max_until, 5700u);
    EXPECT_EQ(g_mouse_resets, 1);

    // Cleared so that one check after the loop covers all three cases: a failed load and both
    // saves must leave the guard unarmed.
    g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
    const struct {
        int kind, slot, ok;
        const char* text;
    } cases[] = {{1, 2, 0, "Load failed slot 3"}, {0, 0, 1, "Saved slot 1"}, {0, 4, 0, "Save failed slot 5"}};
    for (const auto& c : cases) {
        psx_frontend_on_savestate_notify(c.kind, c.slot, c.ok);
        EXPECT_STREQ(host_osd_message(), c.text);
    }
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);

    psx_frontend_on_savestate_refused(1, 0, "Cannot load now");
    EXPECT_STREQ(host_osd_message(), "Cannot load now");
    // The message was shown at 5000. It is still there at 7999 and gone at 8001, which puts its
    // lifetime at about three seconds.
    g_services_now += 2999;
    EXPECT_STREQ(host_osd_message(), "Cannot load now");
    g_services_now += 2;
    EXPECT_STREQ(host_osd_message(), "");

    // The fakes are removed before the final reset, so that later tests do not run on this clock.
    host_state_notices_set_clock(nullptr);
    host_state_notices_set_mouse_reset(nullptr);
    host_osd_set_clock(nullptr);
    host_osd_reset();
}

}  // namespace

namespace {

// Holds both the simulated GPU state, which the code under test queries, and counters of what it
// did. A present_rc of 0 means that the software presenter came up; 1 makes it fail.
struct GpuFake {
    int gl = 0, vk = 0, present_rc = 0, retired = 0, selected = 0, sw_ready = 0, fbo = 0, gl_selected = 0,
        dual = 0, synced = 0, dual_scale = 0, scale = 0, restaged = 0, user_scale = 1;
};
// The operations are captureless and reach the fake through this pointer. It refers to a local of
// the running test, so each test must set it before forcing the software GPU.
GpuFake* gf;

// Builds a new table on every call but keeps no state in it, so repeated calls within a test go on
// working with the same fake.
NetplayGpuOps gpu_ops() {
    NetplayGpuOps o{};
    o.gl_active = [] { return gf->gl; };
    o.vk_active = [] { return gf->vk; };
    o.vk_retire = [] {
        ++gf->retired;
        gf->vk = 0;
    };
    o.make_software_authority = [] {};
    // Selecting software also drops OpenGL and dual mode, as far as the fake is concerned. Code
    // that selected dual mode first and software afterwards would thus end with dual at 0 and fail
    // the test.
    o.select_software = [] {
        ++gf->selected;
        gf->gl_selected = gf->dual = 0;
        gf->scale = 1;
    };
    o.ensure_sw_present = [] { return gf->present_rc; };
    o.sw_present_ready = [] { return gf->sw_ready; };
    o.gl_fbo_present = [] { return gf->fbo; };
    o.set_gl_fbo_present = [](int on) { gf->fbo = on; };
    o.gl_selected = [] { return gf->gl_selected; };
    o.gl_dual = [] { return gf->dual; };
    o.gl_sync_cpu = [] { ++gf->synced; };
    // The presentation scale is recorded apart from scale, since in dual mode the simulation stays
    // at 1 while OpenGL may draw larger.
    o.select_gl_dual = [](int scale) {
        gf->gl_selected = gf->dual = 1;
        gf->dual_scale = scale;
    };
    o.set_scale = [](int scale) { gf->scale = scale; };
    o.gl_restage = [] { ++gf->restaged; };
    o.user_scale = [] { return gf->user_scale; };
    return o;
}

// With OpenGL up, the software rasteriser renders at scale 1 and OpenGL
// presents at the user's scale (at most 32); OpenGL's drawing so far is
// brought into the CPU copy first. A repeated call re-asserts it quietly.
TEST(NetplayGpu, OpenGlPresentsTheSoftwareFramesAtTheUsersScale) {
    GpuFake fake;
    gf = &fake;
    netplay_sw_gpu_reset();
    fake.gl = 1;
    fake.gl_selected = 1;
    // Above the limit on purpose: 40 must be cut to 32 both in the message and in the scale passed
    // to the dual mode.
    fake.user_scale = 40;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tessary: netplay dual-raster (SW@1x CPU-auth + OpenGL@32x present; no FBO readback)\n");
    EXPECT_EQ(fake.synced, 1);
    EXPECT_EQ(fake.dual, 1);
    EXPECT_EQ(fake.dual_scale, 32);
    EXPECT_EQ(fake.fbo, 1);
    EXPECT_EQ(fake.restaged, 1);
    EXPECT_EQ(netplay_sw_gpu_locked(), 1);
    EXPECT_EQ(netplay_gl_presents(), 1);
    EXPECT_EQ(netplay_sim_native_scale(), 1);

    // Nothing has changed since the first call, so the second must neither print nor sync nor
    // restage; the two counters therefore stay at 1.
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(fake.synced, 1);
    EXPECT_EQ(fake.restaged, 1);

    // Vulkan at the start with OpenGL up: Vulkan goes, OpenGL presents.
    netplay_sw_gpu_reset();
    GpuFake both;
    gf = &both;
    both.gl = both.vk = 1;
    // The lower end of the clamp: a user scale of 0 is raised to 1, as the message shows.
    both.user_scale = 0;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(both.retired, 1);
    EXPECT_EQ(both.synced, 0);  // OpenGL was not drawing
    EXPECT_NE(err.find("OpenGL@1x present"), std::string::npos) << err;
    netplay_sw_gpu_reset();
}

TEST(NetplayGpu, VulkanIsRetiredForTheSoftwarePresenterAndAFailedPresentRetries) {
    GpuFake fake;
    gf = &fake;
    netplay_sw_gpu_reset();
    // OpenGL is absent here, so once Vulkan is retired the software presenter is what remains, and
    // netplay_gl_presents stays 0.
    fake.vk = 1;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tessary: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    EXPECT_EQ(fake.retired, 1);
    EXPECT_EQ(fake.selected, 1);
    EXPECT_EQ(netplay_sw_gpu_locked(), 1);
    EXPECT_EQ(netplay_gl_presents(), 0);
    EXPECT_EQ(netplay_sim_native_scale(), 1);

    // The lock is dropped to start over with a presenter that fails. The failure must leave the
    // lock open, because a later call can then try again; it succeeds as soon as present_rc is 0.
    netplay_sw_gpu_reset();
    fake.present_rc = 1;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tessary: netplay SW GPU forced but present path failed"), std::string::npos);
    EXPECT_EQ(netplay_sw_gpu_locked(), 0);
    fake.present_rc = 0;
    testing::internal::CaptureStderr();
    netplay_force_sw_gpu_with(gpu_ops());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(netplay_sw_gpu_locked(), 1);
    // The lock is process-wide and would otherwise carry over into later tests.
    netplay_sw_gpu_reset();
}

}  // namespace
