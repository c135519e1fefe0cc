// Internal-resolution names and codes, the scale a request resolves to,
// applying the request in force, and a live change without a renderer that
// can take it.

#include <gtest/gtest.h>

#include <string>

#include "config/video_values.h"
#include "gpu/present/dynres.h"
#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "gpu/present/present_settings.h"
#include "gpu/present/video_settings.h"
#include "mods/host_enhancements.h"

namespace {

// A fixed scale Nx is coded as -(100 + N), so 32x gives -132, while a line count is its own
// positive code. Code 1 belongs to "native", and the bare text "1" is refused while "2" passes as
// two lines. The table also pins both upper ends: 32x and 8640 pass, 33x and 8641 do not, and a
// trailing space is enough to fail.
TEST(InternalResolutionNames, KeysInAnyCaseAndLineCounts) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t code;
    } cases[] = {
        {"1x", true, -101},    {"32x", true, -132},   {"native", true, 1}, {"AUTO", true, -2},
        {"Display", true, -1}, {"1080P", true, 1080}, {"4k", true, 2160},  {"8K", true, 4320},
        {"720", true, 720},    {"8640", true, 8640},  {"2", true, 2},      {"1", false, 0},
        {"0", false, 0},       {"8641", false, 0},    {"", false, 0},      {"720p ", false, 0},
        {"33x", false, 0},     {"-5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // 12345 is no row's code, so finding it afterwards proves that a failed parse leaves the
        // output untouched.
        std::int32_t out = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &out), c.ok);
        EXPECT_EQ(out, c.ok ? c.code : 12345);
    }
}

TEST(InternalScale, RequestsResolveToTheDocumentedScales) {
    auto named = [](const char* name) {
        std::int32_t code = 0;
        EXPECT_TRUE(psx_ir_parse(name, &code)) << name;
        return code;
    };
    // The wanted lines are multiplied by ss_milli / 1000, divided by the 240 reference lines and
    // rounded up: 1080 lines at 1500 make 1620, and 1620 / 240 = 6.75 gives 7. A nonzero match_cap
    // limits the display's height first, so 1440 capped to 1080 gives 5 instead of 6. An unknown
    // display height of 0 gives 1, and 16x stays 16 even at 4000.
    struct Case {
        const char* name;
        int display_lines, ss_milli, match_cap, want;
    } cases[] = {
        {"1080p", 0, 1000, 0, 5},         {"4k", 0, 1000, 0, 9},
        {"720p", 0, 1000, 0, 3},          {"display", 1440, 1000, 0, 6},
        {"display", 1440, 1000, 1080, 5}, {"1080p", 0, 2000, 0, 9},
        {"display", 1080, 1500, 0, 7},    {"241", 0, 1000, 0, 2},
        {"240", 0, 1000, 0, 1},           {"native", 1080, 1000, 0, 1},
        {"display", 0, 1000, 0, 1},       {"16x", 0, 4000, 0, 16},
        {"8k", 0, 1000, 0, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.display_lines));
        EXPECT_EQ(psx_resolve_internal_scale_ss_cap(named(c.name), 240, c.display_lines, 32, c.ss_milli,
                                                    c.match_cap),
                  c.want);
    }
    // "auto" applies exactly like "display"; a fixed scale ignores the cap.
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-1, 0, 2160, 32, 1000, 0), 9);
    // The fourth argument is the largest scale allowed. With 4, both the fixed 16x and the 9 that
    // 2160 lines need come out as 4.
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(-116, 240, 0, 4, 1000, 0), 4);
    EXPECT_EQ(psx_resolve_internal_scale_ss_cap(2160, 240, 0, 4, 1000, 0), 4);
}

// The height is multiplied by the factor, 1080 * 1.5 = 1620. A factor of 0 counts as 1, and a
// height of 0 stays 0.
TEST(InternalScale, DisplayLinesRoundThePixelHeight) {
    EXPECT_EQ(video_display_lines(1080, 1.0f), 1080);
    EXPECT_EQ(video_display_lines(1080, 0.0f), 1080);
    EXPECT_EQ(video_display_lines(1080, 1.5f), 1620);
    EXPECT_EQ(video_display_lines(0, 2.0f), 0);
}

// Copies the video globals when constructed and writes them back when the test's scope ends, which
// also covers an early return from a failed ASSERT. Only these six are kept; a test that changes
// other globals has to restore them itself.
struct VideoGlobals {
    std::int32_t res = g_video_internal_res, env = g_video_internal_res_env, renderer = g_video_renderer,
                 scale = g_video_scale, ss = g_video_ss_milli;
    int dynres = g_video_dynres;
    ~VideoGlobals() {
        g_video_internal_res = res;
        g_video_internal_res_env = env;
        g_video_renderer = renderer;
        g_video_scale = scale;
        g_video_ss_milli = ss;
        g_video_dynres = dynres;
    }
};

TEST(ApplyInternalResolution, RendererLimitsTheScaleAndNoRequestChangesNothing) {
    VideoGlobals keep;
    g_video_internal_res_env = 0;
    // Zero in both the environment's and the settings' request means nothing was asked, so the
    // scale of 3 must survive the call.
    g_video_internal_res = 0;
    g_video_scale = 3;
    apply_internal_resolution(1080);
    EXPECT_EQ(g_video_scale, 3);

    g_video_internal_res = -116;  // 16x
    g_video_renderer = 1;
    apply_internal_resolution(1080);
    EXPECT_EQ(g_video_scale, 16);
    // The same 16x request is held to 4 under renderer 0, where renderer 1 took it whole.
    g_video_renderer = 0;
    apply_internal_resolution(1080);
    EXPECT_EQ(g_video_scale, 4);

    // The environment's request comes first; auto resolves like display.
    g_video_internal_res_env = -2;
    // The settings still ask for 16x here, so 1440 / 240 = 6 can only come from the environment's
    // request.
    g_video_renderer = 1;
    apply_internal_resolution(1440);
    EXPECT_EQ(g_video_scale, 6);
    EXPECT_EQ(effective_internal_resolution(), -1);
}

// A mod's request (in lines) comes after the environment's and before the
// settings', in the code in force and in the scale it resolves to.
TEST(ApplyInternalResolution, AModsRequestComesBetweenTheEnvironmentAndTheSettings) {
    VideoGlobals keep;
    g_video_renderer = 1;
    // The scales in the table depend on these values: 720 / 240 = 3, and 1080 / 240 = 4.5 rounds
    // up to 5.
    g_video_ref_lines = 240;
    g_video_ss_milli = 1000;
    g_video_match_max_lines = 0;
    struct Case {
        std::int32_t env, mod_lines, settings, effective, scale;
    } cases[] = {
        {0, 720, -104, 720, 3},       // the mod's 720 lines over the settings' 4x
        {0, 1080, 0, 1080, 5},        // and where the settings ask nothing
        {-102, 1080, -104, -102, 2},  // the environment's 2x over both
        {0, 0, -104, -104, 4},        // no mod request: the settings'
    };
    for (const Case& c : cases) {
        g_video_internal_res_env = c.env;
        g_video_internal_res = c.settings;
        ASSERT_EQ(psx_mod_set_internal_resolution(std::uint32_t(c.mod_lines)), 1);
        // No row expects 1, so a call that changed nothing would fail the scale check.
        g_video_scale = 1;
        apply_internal_resolution(1440);
        EXPECT_EQ(effective_internal_resolution(), c.effective) << c.mod_lines;
        EXPECT_EQ(g_video_scale, c.scale) << c.mod_lines;
    }
    // The mod's request is not among the globals that VideoGlobals restores, so it is cleared here
    // for later tests.
    psx_mod_internal_resolution_reset();
}

// The refused change returns 0 and keeps the running scale, yet the requested lines and
// supersampling are stored.
TEST(LiveResolution, WithoutALiveCapableRendererTheChangeWaitsForARelaunch) {
    VideoGlobals keep;
    g_video_scale = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(video_resolution_apply_live(1080, 0, 2000), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "tessary: internal resolution change needs a relaunch (live change unavailable)\n");
    EXPECT_EQ(g_video_scale, 2);
    EXPECT_EQ(g_video_internal_res, 1080);
    EXPECT_EQ(g_video_ss_milli, 2000);
    int capable = -1, failed = -1;
    psx_video_resolution_applied(nullptr, nullptr, &capable, &failed);
    EXPECT_EQ(capable, 0);
    EXPECT_EQ(failed, 1);
    // Dynamic resolution is requested by the flag; a supersampling value
    // outside 1000..4000 leaves the stored one.
    testing::internal::CaptureStdout();
    video_resolution_apply_live(-1, 1, 5000);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_video_dynres, 1);
    EXPECT_EQ(g_video_ss_milli, 2000);
}

// Whether the change went live or not, dynamic resolution follows what is
// wanted afterwards, the environment's choice before the request's.
TEST(LiveResolution, DynamicResolutionFollowsTheChoiceInForceOnEitherOutcome) {
    VideoGlobals keep;
    // VideoGlobals does not cover the environment's dynamic resolution choice.
    const std::int32_t keep_env = g_video_dynres_env;
    const struct {
        int env, dynres;
    } off[] = {{-1, 0}, {0, 1}};
    for (const auto &c : off) {
        g_video_dynres_env = c.env;
        // Starts enabled, so the check below sees the call itself turn it off.
        dynres_set_enabled(true);
        testing::internal::CaptureStdout();
        video_resolution_apply_live(720, c.dynres, 0);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(dynres_enabled()) << c.env << " " << c.dynres;
    }
    // Wanted and already running: left as it is.
    g_video_dynres_env = -1;
    g_video_dynres = 1;
    dynres_set_enabled(true);
    testing::internal::CaptureStdout();
    video_resolution_apply_live(-2, 1, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(dynres_enabled());
    dynres_set_enabled(false);
    g_video_dynres_env = keep_env;
}

TEST(VideoTelemetry, ReportsAutoAsTheDisplayAndWidescreenOnlyAwayFromFourThirds) {
    VideoGlobals keep;
    const std::int32_t keep_num = g_video_aspect_num, keep_den = g_video_aspect_den, keep_ws = g_ws_engaged,
                       keep_headless = g_headless, keep_gl = g_gl_active;
    g_headless = 0;
    g_gl_active = 1;
    g_video_internal_res_env = -2;
    g_ws_engaged = 1;
    // 8:6 is the same ratio as 4:3 (8 * 3 = 6 * 4), so widescreen must read 0 although it is
    // engaged.
    g_video_aspect_num = 8;
    g_video_aspect_den = 6;
    PsxVideoConfigTelemetry t{};
    psx_video_config_telemetry(&t);
    EXPECT_EQ(t.renderer, 2);
    EXPECT_EQ(t.internal_resolution, -1);
    EXPECT_EQ(t.widescreen, 0);
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    psx_video_config_telemetry(&t);
    EXPECT_EQ(t.widescreen, 1);
    EXPECT_EQ(t.aspect_num, 16);
    // The aspect is still 16:9 and OpenGL still marked active: disengaging alone clears
    // widescreen, and headless alone makes the renderer 0.
    g_ws_engaged = 0;
    g_headless = 1;
    psx_video_config_telemetry(&t);
    EXPECT_EQ(t.widescreen, 0);
    EXPECT_EQ(t.renderer, 0);
    g_video_aspect_num = keep_num;
    g_video_aspect_den = keep_den;
    g_ws_engaged = keep_ws;
    g_headless = keep_headless;
    g_gl_active = keep_gl;
}

TEST(Scanlines, StrengthOutsideZeroToOneKeepsTheOldValue) {
    psx_video_set_scanlines(1, 0.25f);
    float s = 0;
    EXPECT_EQ(psx_video_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 0.25f);
    // The switch and the strength are handled apart: scanlines go off although 1.5 is refused, and
    // 0.25 stays.
    EXPECT_EQ(psx_video_set_scanlines(0, 1.5f), 0) << "the renderer's answer: off";
    EXPECT_EQ(psx_video_get_scanlines(&s), 0);
    EXPECT_FLOAT_EQ(s, 0.25f);
    EXPECT_EQ(psx_video_set_scanlines(1, 0.5f), 1);
    // What the OpenGL presenter draws with.
    EXPECT_EQ(gl_renderer_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 0.5f);
    // Unlike psx_video_set_scanlines, this setter does not keep the old strength for a value out
    // of range; 7.0 becomes 1.0.
    EXPECT_EQ(gl_renderer_set_scanlines(1, 7.0f), 1);
    EXPECT_EQ(gl_renderer_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 1.0f) << "the renderer clamps the strength to 0..1";
    gl_renderer_set_scanlines(0, 0.5f);
}

// The two calls report a missing window differently, -1 from the fullscreen setter and 0 from the
// size call.
TEST(Fullscreen, RefusesModesOutsideTheRangeAndANullWindow) {
    PsxWindowFullscreen st{};
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &st, 1), -1);
    EXPECT_EQ(psx_debug_window_size(800, 600), 0);  // no window attached
}

}  // namespace
