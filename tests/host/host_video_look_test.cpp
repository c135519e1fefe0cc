// The look the session starts with: the title's defaults with the built-in
// enhancement requests laid over them, rewind from a request or the
// player's own choice, and the live appliers installed at bring-up.

#include "host/host_video_look.h"

#include <gtest/gtest.h>

#include <string>

#include "host/rewind.h"

namespace {

PsxHostEnhRequests none() { return PsxHostEnhRequests{}; }

TEST(HostVideoLook, RequestsAreLaidOverTheTitlesLook) {
    HostTitleLook title;
    title.scanlines = 1;
    title.strength_pct = 30;
    title.fmv_filter = 2;
    struct Case {
        const char* what;
        PsxHostEnhRequests r;
        HostTitleLook want;
    };
    auto crt = [](int kind, int scan, int strength) {
        PsxHostEnhRequests r{};
        r.crt_requested = 1, r.crt_screen_kind = kind, r.crt_scanlines = scan, r.crt_strength = strength;
        return r;
    };
    auto image = [](int smoothing, int texture, int fmv) {
        PsxHostEnhRequests r{};
        r.image_requested = 1, r.image_smoothing = smoothing, r.image_texture_filter = texture,
        r.image_fmv_filter = fmv;
        return r;
    };
    auto look = [&](auto change) {
        HostTitleLook l = title;
        change(l);
        return l;
    };
    PsxHostEnhRequests unflagged{};
    unflagged.crt_screen_kind = 3, unflagged.crt_scanlines = 0, unflagged.image_smoothing = 0;
    PsxHostEnhRequests audio{};
    audio.audio_requested = 1;
    const Case cases[] = {
        {"nothing requested", none(), title},
        {"values without their requested flag", unflagged, title},
        {"a screen model keeps the title's scanlines", crt(3, -1, 80),
         look([](HostTitleLook& l) { l.screen = 3; })},
        {"scanlines on take the request's strength", crt(-1, 1, 80),
         look([](HostTitleLook& l) { l.strength_pct = 80; })},
        {"scanlines off keep the title's strength", crt(1, 0, 80),
         look([](HostTitleLook& l) { l.screen = 1, l.scanlines = 0; })},
        {"sharp with the xbr filter, the movie filter kept", image(0, 3, -1),
         look([](HostTitleLook& l) { l.aa = 0, l.texfilter = 3; })},
        {"every filter kept", image(-1, -1, -1), title},
        {"a movie filter alone", image(-1, -1, 0), look([](HostTitleLook& l) { l.fmv_filter = 0; })},
        {"enhanced audio", audio, look([](HostTitleLook& l) { l.enhanced_audio = 1; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HostTitleLook got = host_look_resolve(title, c.r);
        EXPECT_EQ(got.screen, c.want.screen);
        EXPECT_EQ(got.scanlines, c.want.scanlines);
        EXPECT_EQ(got.strength_pct, c.want.strength_pct);
        EXPECT_EQ(got.aa, c.want.aa);
        EXPECT_EQ(got.texfilter, c.want.texfilter);
        EXPECT_EQ(got.fmv_filter, c.want.fmv_filter);
        EXPECT_EQ(got.enhanced_audio, c.want.enhanced_audio);
    }
}

// Rewind: a request wins over the player's choice; without one the
// player's choice holds. Bring-up names the requests in one line and
// installs the appliers that take later changes.
TEST(HostVideoLook, BringUpTakesRewindAndInstallsTheAppliers) {
    const struct {
        bool request;
        int player_on, player_depth, player_interval;
        const char* line;
        int on, depth, interval;
        const char* said;
    } cases[] = {
        {false, 0, 50, 15, "", 0, 50, 15, ""},
        {false, 1, 150, 8, "", 1, 150, 8, ""},
        {true, 0, 150, 8, "tessary: host enhancements: Rewind\n", 1, 100, 4, ""},
        // Values settings.toml takes between rewind's steps run with the
        // nearest step, and the player is told so once.
        {false, 1, 600, 10, "", 1, 200, 8,
         "tessary: settings.toml: [rewind] depth = 600 is not 50, 100, 150 or 200 snapshots; rewind keeps "
         "200\n"
         "tessary: settings.toml: [rewind] interval = 10 is not 1, 4, 8, 12 or 15 frames; rewind takes a "
         "snapshot every 8\n"},
        {false, 1, 600, 10, "", 1, 200, 8, ""},
        // Off, its depth does not matter.
        {false, 0, 75, 15, "", 0, 50, 15, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request ? "requested" : "the player's");
        psx_rewind_reset_for_tests();
        psx_host_enh_reset();
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
        if (c.request) psx_host_enh_request_rewind(100, 4);
        g_rewind_enabled = c.player_on, g_rewind_depth = c.player_depth,
        g_rewind_interval = c.player_interval;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        host_enh_apply_at_bring_up();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        // The settings resolve on the first configuration.
        psx_rewind_configure(1, 0x80010000u);
        int on = -1, interval = -1, fmv = -1, depth = -1;
        psx_rewind_settings(&on, &interval, &fmv, &depth);
        EXPECT_EQ(on, c.on);
        EXPECT_EQ(depth, c.depth);
        EXPECT_EQ(interval, c.interval);
        // A live change of the look is taken by the host from now on.
        EXPECT_EQ(psx_host_enh_apply_live(), 1);
        psx_rewind_shutdown();
    }
    psx_rewind_reset_for_tests();
    psx_host_enh_reset();
    psx_host_enh_set_live_applier(nullptr);
    psx_host_enh_set_resolution_applier(nullptr);
    g_rewind_enabled = 0, g_rewind_depth = 50, g_rewind_interval = 15;
}

}  // namespace
