// The launcher's settings rows on a hand-filled model: the cycles and their
// labels, the enumeration of a row's labels, the view-mode and aspect steps,
// the renderer reconciliation, restoring defaults and the netplay lobby
// notice when views change.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_display.h"

namespace {

// Cycle functions do nothing for a row that isn't offered, so the rows under test have to be
// switched on before their steps can be checked.
std::unique_ptr<LauncherModel> fixture_model() {
    auto m = std::make_unique<LauncherModel>();
    m->rewind_offered = true;
    m->vsync_offered = true;
    m->fmv_filter_offered = true;
    m->scaling_filter_offered = true;
    return m;
}

using Member = std::int32_t DoderoLauncherCSettings::*;

// The pointer to member lets one loop drive every integer setting: it writes start, checks the
// label, cycles once and compares with after.
struct CycleCase {
    const char* name;
    Member member;
    int start;
    LauncherCycleFn cycle;
    int after;
    LauncherLabelFn label;  // label of the start value; null: not checked
    const char* label_text;
};

TEST(LauncherSettingsRows, CyclesStepThroughTheirOrderAndLabelTheValue) {
    // Besides plain steps and wraps, the cases pin down how stored values outside the list behave.
    // Supersampling 7 is read as 4, so it shows "4x" and wraps to 1, while 0 is read as 1 and
    // steps to 2. A rewind interval of 7 shows "15" and steps on to 30. Fullscreen 7 is read as
    // the last mode and wraps to 0. An unlisted audio rate of 22050 goes to 32000, and a frame
    // rate of 100 goes to 90.
    const CycleCase cases[] = {
        {"scale wraps", &DoderoLauncherCSettings::window_scale, 6, launcher_model_cycle_scale, 1,
         launcher_model_scale_label, "6x"},
        {"scale below 1", &DoderoLauncherCSettings::window_scale, -3, launcher_model_cycle_scale, 1,
         launcher_model_scale_label, "1x"},
        {"rate 48000", &DoderoLauncherCSettings::audio_frequency, 48000, launcher_model_cycle_freq, 32040,
         launcher_model_freq_label, "48000 Hz"},
        {"unlisted rate", &DoderoLauncherCSettings::audio_frequency, 22050, launcher_model_cycle_freq, 32000,
         nullptr, nullptr},
        {"unlisted width", &DoderoLauncherCSettings::window_size, 1024, launcher_model_cycle_window_size,
         1280, nullptr, nullptr},
        {"supersampling above 4", &DoderoLauncherCSettings::supersampling, 7,
         launcher_model_cycle_supersampling, 1, launcher_model_supersampling_label, "4x"},
        {"supersampling 0", &DoderoLauncherCSettings::supersampling, 0, launcher_model_cycle_supersampling, 2,
         launcher_model_supersampling_label, "1x"},
        {"unlisted anti-aliasing", &DoderoLauncherCSettings::antialiasing, 3, launcher_model_cycle_aa, 0,
         launcher_model_aa_label, "On"},
        {"rewind interval wraps", &DoderoLauncherCSettings::rewind_interval, 30,
         launcher_model_cycle_rewind_interval, 1, launcher_model_rewind_interval_label, "30"},
        {"unlisted rewind interval", &DoderoLauncherCSettings::rewind_interval, 7,
         launcher_model_cycle_rewind_interval, 30, launcher_model_rewind_interval_label, "15"},
        {"unlisted frame rate", &DoderoLauncherCSettings::interpolation_fps, 100,
         launcher_model_cycle_interp_fps, 90, nullptr, nullptr},
        {"frame rate wraps", &DoderoLauncherCSettings::interpolation_fps, 240,
         launcher_model_cycle_interp_fps, 0, launcher_model_interp_fps_label, "240 fps"},
        {"vsync adaptive", &DoderoLauncherCSettings::vsync, 3, launcher_model_toggle_vsync, 2,
         launcher_model_vsync_label, "Adaptive"},
        {"vsync off toggles on", &DoderoLauncherCSettings::vsync, 2, launcher_model_toggle_vsync, 1,
         launcher_model_vsync_label, "Off"},
        {"fmv filter wraps", &DoderoLauncherCSettings::fmv_filter, 4, launcher_model_cycle_fmv_filter, 1,
         launcher_model_fmv_filter_label, "Bicubic"},
        {"fullscreen clamped first", &DoderoLauncherCSettings::fullscreen, 7, launcher_model_cycle_fullscreen,
         0, launcher_model_fullscreen_label, "Exclusive"},
    };
    for (const CycleCase& c : cases) {
        // The case name is added to any failure message, since all cases share the same lines.
        SCOPED_TRACE(c.name);
        auto m = fixture_model();
        // Member access binds tighter than .*, so this reads as settings.*(c.member). The model is
        // new for each case, so no value carries over.
        m->settings.*c.member = c.start;
        // The label belongs to the start value, so it has to be checked before the cycle
        // overwrites that value.
        if (c.label != nullptr) {
            EXPECT_STREQ(c.label(m.get()), c.label_text);
        }
        c.cycle(m.get());
        EXPECT_EQ(m->settings.*c.member, c.after);
    }
}

TEST(LauncherSettingsRows, WindowSizeLabelTakesItsHeightFromTheAspect) {
    auto m = fixture_model();
    m->settings.window_size = 1920;
    m->settings.display_aspect = 2;
    // Aspect 2 is 21:9, and 1920 * 9 / 21 is 822.86, so the height is rounded down to 822. The two
    // escaped bytes are the UTF-8 multiplication sign, and the space after them ends the hex
    // escape before the digits.
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1920 \xC3\x97 822");
    m->settings.display_aspect = 1;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "1920 \xC3\x97 1080");
    // A width of 0 stands for the default of 960, and aspect 0 is 4:3, which gives 960 * 3 / 4 =
    // 720.
    m->settings.window_size = 0;
    m->settings.display_aspect = 0;
    EXPECT_STREQ(launcher_model_window_size_label(m.get()), "960 \xC3\x97 720");
}

TEST(LauncherSettingsRows, RowsWithoutTheirOfferChangeNothing) {
    // This model is built without the fixture, so the offer flags stay unset. The values written
    // next would each change if the matching call took effect.
    auto m = std::make_unique<LauncherModel>();
    m->settings.vsync = 3;
    m->settings.rewind_depth = 50;
    m->settings.scanlines = 0;
    launcher_model_toggle_vsync(m.get());
    launcher_model_cycle_rewind_depth(m.get());
    launcher_model_toggle_scanlines(m.get());
    EXPECT_EQ(m->settings.vsync, 3);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.scanlines, 0);

    m->scanlines_offered = true;
    launcher_model_toggle_scanlines(m.get());
    // Once the row is offered, switching scanlines on leaves a usable strength of 50.
    EXPECT_EQ(m->settings.scanline_strength, 50);
    // A strength out of range is read as 50 and not clamped to 100.
    m->settings.scanline_strength = 150;
    EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), 50);
}

// Collects the labels through the C-style callback. The lambda captures nothing so that it can
// convert to a function pointer, and the vector travels through the user argument instead. Each
// text is copied into a string during the call, and the returned count must match the number of
// callbacks.
std::vector<std::string> labels_of(LauncherModel* m, LauncherCycleFn cycle, LauncherLabelFn label) {
    std::vector<std::string> out;
    const int n = launcher_model_each_cycle_label(
        m, cycle, label,
        [](const char* text, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(text); },
        &out);
    EXPECT_EQ(n, static_cast<int>(out.size()));
    return out;
}

TEST(LauncherSettingsRows, EachCycleLabelListsDistinctLabelsFromTheCurrentValueWithoutChangingTheModel) {
    auto m = fixture_model();
    // The walk starts at the current value and wraps, so 200 comes first and 50, 100 and 150
    // follow. The cycle function really steps the model on the way, so the starting value has to
    // be put back.
    m->settings.rewind_depth = 200;
    EXPECT_EQ(labels_of(m.get(), launcher_model_cycle_rewind_depth, launcher_model_rewind_depth_label),
              (std::vector<std::string>{"200", "50", "100", "150"}));
    EXPECT_EQ(m->settings.rewind_depth, 200);

    // The value 3 isn't in the cycle: it shows "On", steps to 0 and is never reached again. The
    // walk therefore can't wait for its first label to return and ends when the other labels start
    // to repeat. The odd value must still be restored.
    m->settings.antialiasing = 3;
    EXPECT_EQ(labels_of(m.get(), launcher_model_cycle_aa, launcher_model_aa_label),
              (std::vector<std::string>{"On", "Off", "2x", "4x", "8x"}));
    EXPECT_EQ(m->settings.antialiasing, 3);

    // A missing cycle function yields no labels and a count of 0, without a crash.
    EXPECT_EQ(launcher_model_each_cycle_label(
                  m.get(), nullptr, launcher_model_aa_label, [](const char*, void*) {}, nullptr),
              0);
}

TEST(LauncherSettingsRows, ViewModeAndAspectStepOnlyThroughOfferedAspects) {
    auto m = fixture_model();
    // The mask has one bit per display_aspect value: 6 is binary 110, so aspects 1 and 2 are
    // offered. The native 4:3 needs no bit, as the first label shows.
    m->aspect_offered = 6;
    std::vector<std::string> seen;
    // Four readings cover the three modes and the wrap back to the first.
    for (int i = 0; i < 4; ++i) {
        seen.push_back(launcher_model_view_mode_label(m.get()));
        launcher_model_cycle_view_mode(m.get());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)",
                                              "4:3 (Native)"}));

    m->adaptive_view_offered = true;
    // With the adaptive view offered, it follows the last offered aspect instead of wrapping
    // straight to 4:3.
    m->settings.display_aspect = 2;
    launcher_model_cycle_view_mode(m.get());
    EXPECT_STREQ(launcher_model_view_mode_label(m.get()), "Adaptive");
    m->settings.fullscreen = 1;
    launcher_model_cycle_aspect(m.get());  // adaptive in fullscreen: the aspect row is inert
    EXPECT_EQ(m->settings.display_aspect, 2);
    // Leaving the adaptive view clears its flag and also resets the aspect, so the next round
    // starts from native.
    launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(m->settings.adaptive_view, 0);
    EXPECT_EQ(m->settings.display_aspect, 0);

    // Mask 4 offers aspect 2 alone, so stepping goes from 0 to 2 and back, passing over 1.
    // Fullscreen is still set, but the aspect row works again because the adaptive view is off.
    m->aspect_offered = 4;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.display_aspect, 2);
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.display_aspect, 0);

    auto plain = fixture_model();  // no aspect mask: Native, 16:9 fixed, Adaptive
    // Without a mask the widescreen flag adds a single fixed mode, and the labels differ from
    // those of the mask.
    plain->widescreen_offered = true;
    plain->adaptive_view_offered = true;
    std::vector<std::string> modes;
    for (int i = 0; i < 4; ++i) {
        modes.push_back(launcher_model_view_mode_label(plain.get()));
        launcher_model_cycle_view_mode(plain.get());
    }
    EXPECT_EQ(modes, (std::vector<std::string>{"Native", "16:9 fixed", "Adaptive", "Native"}));
}

TEST(LauncherSettingsRows, StoredRendererIsReconciledWithTheHostLists) {
    const char* const labels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
    auto m = fixture_model();
    m->renderer_offered = true;
    m->renderer_labels = labels;
    m->renderer_count = 3;
    // Index 5 is past the three labels. With no id list to consult, the setting falls to 1 and not
    // to the first entry.
    m->settings.renderer = 5;
    launcher_model_apply_renderer_settings(m.get());
    EXPECT_EQ(m->settings.renderer, 1);

    const char* const ids[] = {"soft", "gl", "vk"};
    m->renderer_ids = ids;
    // Once the host supplies ids, the stored id decides and not the index. Index 2 would be valid,
    // but "dx9" is not in the list, so both fields go to the first entry.
    std::snprintf(m->settings.renderer_id, sizeof m->settings.renderer_id, "dx9");
    m->settings.renderer = 2;
    launcher_model_apply_renderer_settings(m.get());
    EXPECT_EQ(m->settings.renderer, 0);
    EXPECT_STREQ(m->settings.renderer_id, "soft");

    // Index and id must always name the same renderer: selecting by id moves the index to 2, and
    // the toggle wraps to 0 and rewrites the id.
    launcher_model_set_renderer_id(m.get(), "vk");
    EXPECT_EQ(m->settings.renderer, 2);
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer, 0);
    EXPECT_STREQ(m->settings.renderer_id, "soft");

    m->shader_offered = true;
    // Choosing a shader also changes the output method and moves the renderer from software to
    // "gl", index and id together.
    launcher_model_set_shader_path(m.get(), "/shaders/crt.glsl");
    EXPECT_EQ(m->settings.output_method, 2);
    EXPECT_EQ(m->settings.renderer, 1);
    EXPECT_STREQ(m->settings.renderer_id, "gl");
}

TEST(LauncherViews, RestoringDefaultsReplacesSettingsAndRepairsRewindAndRunAhead) {
    auto m = fixture_model();
    m->settings.volume = 10;
    m->defaults.volume = 80;
    // The interval 30 is a listed value and comes through unchanged, while the depth 75 and the
    // run-ahead 9 lie outside what the rows allow and are repaired to 50 and 4 during the restore.
    m->defaults.rewind_interval = 30;
    m->defaults.rewind_depth = 75;
    m->defaults.run_ahead = 9;
    launcher_model_request_restore_defaults(m.get());
    EXPECT_FALSE(m->restore_confirm_open);  // nothing to restore without defaults
    m->has_defaults = true;
    // The request only opens the confirmation; settings change in the separate restore call, which
    // also closes it.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_TRUE(m->restore_confirm_open);
    launcher_model_restore_defaults(m.get());
    EXPECT_FALSE(m->restore_confirm_open);
    EXPECT_EQ(m->settings.volume, 80);
    EXPECT_EQ(m->settings.rewind_interval, 30);
    EXPECT_EQ(m->settings.rewind_depth, 50);
    EXPECT_EQ(m->settings.run_ahead, 4);
}

// The lobby hook takes no user argument, so its lambda reaches the test's local vector through
// this pointer. It is cleared at the end of the test because the vector dies there.
std::vector<int>* g_lobby_calls = nullptr;

TEST(LauncherViews, LobbyViewIsToldOnceAndWithdrawnOnlyByTheDashboard) {
    std::vector<int> calls;
    g_lobby_calls = &calls;
    auto m = fixture_model();
    m->netplay_available = true;
    m->set_netplay_lobby_view = [](int showing) { g_lobby_calls->push_back(showing); };
    launcher_model_set_view(m.get(), kViewLobby);
    launcher_model_set_view(m.get(), kViewLobby);
    // Lobby and Netplay count as one group: entering it reports 1, while repeating a view or
    // moving between the two reports nothing.
    launcher_model_set_view(m.get(), kViewNetplay);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    m->netplay_autostart = true;
    // Settings lies outside that group, yet the host hears nothing; only the move to the dashboard
    // below sends the 0.
    launcher_model_set_view(m.get(), kViewSettings);
    EXPECT_FALSE(m->netplay_autostart);  // leaving the Netplay page ends its autostart
    EXPECT_EQ(calls, (std::vector<int>{1}));
    launcher_model_set_view(m.get(), kViewDashboard);
    EXPECT_EQ(calls, (std::vector<int>{1, 0}));
    // 10 is no known view, and the model stays on the dashboard.
    launcher_model_set_view(m.get(), 10);
    EXPECT_EQ(m->view, kViewDashboard);
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    // Numbers without a name give "?" and not a null pointer, so the result can be printed
    // directly.
    EXPECT_STREQ(launcher_view_name(8), "?");
    g_lobby_calls = nullptr;
}

}  // namespace
