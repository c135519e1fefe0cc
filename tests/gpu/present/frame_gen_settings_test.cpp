// Frame generation's switch, method, rates, holds, real-frame share and the
// statistics text (key order, escaping, cut to the buffer).

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "debug/json_check.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"

namespace {

// Exercises the frame generation settings through their public setters and compares the result
// with the shared state in g_fg. The fixture swaps the clock for s_now, in nanoseconds, so the end
// of a hold can be computed exactly. Environment variables take effect when frame generation is
// switched on, so the tests set them first and then call the switch again. The real-frame share is
// a calculation on its arguments and runs without the fixture. The statistics test collects the
// top-level keys of the generated text and compares them with a fixed list.
std::uint64_t s_now = 0;
std::uint64_t fake_now() { return s_now; }

// g_fg outlives each test, and SetUp restores just the switch, method, clock and hold. A test that
// changes anything else, such as the rates or the reason texts, has to put it back itself.
struct FrameGenSettings : ::testing::Test {
    void SetUp() override {
        s_now = 1000000000ull;
        fg_set_clock(fake_now);
        // Has to come before the switch below, which reads the variable.
        unsetenv("PSX_FRAME_GEN_FORCE");
        gl_renderer_set_frame_generation_method(0);
        gl_renderer_set_frame_generation(1);
        g_fg.hold_until.store(0);
        g_fg.hold_reason.store(nullptr);
    }
    void TearDown() override {
        gl_renderer_set_frame_generation(0);
        unsetenv("PSX_FRAME_GEN_FORCE");
        fg_set_clock(nullptr);
    }
};

// Only a leading 1 forces: "10" counts as forced, while "01", an empty value and an unset variable
// do not.
TEST_F(FrameGenSettings, ForceFollowsTheFirstCharacterOfTheVariable) {
    const struct {
        const char* value;
        int forced;
    } cases[] = {{"1", 1}, {"10", 1}, {"01", 0}, {"", 0}, {nullptr, 0}};
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_FRAME_GEN_FORCE", c.value, 1);
        else
            unsetenv("PSX_FRAME_GEN_FORCE");
        // Frame generation is already on here; switching it on again is enough to read the
        // variable afresh.
        gl_renderer_set_frame_generation(1);
        EXPECT_EQ(g_fg.force.load(), c.forced) << (c.value ? c.value : "unset");
    }
}

// The limit must be a whole, non-negative number: "0" is accepted as 0.0, while "-0.1" and "0.3x"
// give 0.02. The row after "0" shows that a bad value brings back the default and not the previous
// setting. For the third variable an empty value or a leading 0 means off, and "yes" means on.
TEST_F(FrameGenSettings, ReprojectionVariablesAreReadWhenSwitchedAndBadValuesKeepTheDefaults) {
    const struct {
        const char *unplaced, *debug, *noprev;
        double limit;
        int dbg, no_prev;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0.02, 0, 0},
        {"0.5", "1", "1", 0.5, 1, 1},
        {"0", "2", "yes", 0.0, 2, 1},
        {"", "", "", 0.02, 0, 0},
        {"abc", "x", "0", 0.02, 0, 0},
        {"-0.1", "0", "01", 0.02, 0, 0},
        {"0.3x", nullptr, nullptr, 0.02, 0, 0},
    };
    const char* names[3] = {"PSX_FG_MAX_UNPLACED", "PSX_RP_DEBUG", "PSX_RP_NOPREV"};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unplaced ? c.unplaced : "unset") + " / " +
                     (c.noprev ? c.noprev : "unset"));
        const char* values[3] = {c.unplaced, c.debug, c.noprev};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        gl_renderer_set_frame_generation(1);
        EXPECT_DOUBLE_EQ(g_fg.max_unplaced.load(), c.limit);
        EXPECT_EQ(g_fg.rp_debug.load(), c.dbg);
        EXPECT_EQ(g_fg.rp_noprev.load(), c.no_prev);
    }
    // TearDown does not clear these three, so they would otherwise leak into later tests.
    for (const char* n : names) unsetenv(n);
}

// The refresh rate is stored as given, even 0.0, but a guest rate of 0.0 or exactly 1.0 leaves the
// earlier 50.0 in place.
TEST_F(FrameGenSettings, ConfigureKeepsTheGuestRateUnlessAboveOneHertz) {
    gl_renderer_frame_gen_configure(120.0, 50.0);
    gl_renderer_frame_gen_configure(144.0, 0.0);
    EXPECT_EQ(g_fg.refresh_hz.load(), 144.0);
    EXPECT_EQ(g_fg.guest_hz.load(), 50.0);
    gl_renderer_frame_gen_configure(0.0, 1.0);
    EXPECT_EQ(g_fg.refresh_hz.load(), 0.0);
    EXPECT_EQ(g_fg.guest_hz.load(), 50.0);
    // Leaves ordinary rates behind, since the fixture does not reset them.
    gl_renderer_frame_gen_configure(60.0, 59.94);
}

TEST_F(FrameGenSettings, MethodChangeForgetsRecordedFramesAndTheSameMethodKeepsThem) {
    g_fg.list[g_fg.newer].valid = 1;
    g_fg.have_last = 1;
    // SetUp chose method 0, so 2 maps to the method already in use and the recorded list stays
    // valid.
    gl_renderer_set_frame_generation_method(2);  // any value but 1 is redraw
    EXPECT_EQ(gl_renderer_frame_generation_method(), 0);
    EXPECT_EQ(g_fg.list[g_fg.newer].valid, 1);
    gl_renderer_set_frame_generation_method(1);
    EXPECT_EQ(gl_renderer_frame_generation_method(), 1);
    EXPECT_EQ(g_fg.list[g_fg.newer].valid, 0);
    EXPECT_EQ(g_fg.have_last, 0);
    EXPECT_EQ(g_fg.cur_buf, -1);
}

TEST_F(FrameGenSettings, HoldsFollowKindAndMethod) {
    const struct {
        int reproject, kind;
        double seconds, lasts;
        const char* reason;
    } cases[] = {
        {1, 0, 0.25, 0.05, "dynres stepped down"},
        {0, 0, 0.25, 0.25, "dynres stepped down"},
        {0, 0, 0.0, 0.1, "dynres stepped down"},
        {0, 1, 0.1, 0.1, "dynres over budget"},
        {1, 1, 0.1, 0.0, nullptr},
        {1, 7, -1.0, 0.1, "dynres stepped down"},
    };
    for (const auto& c : cases) {
        gl_renderer_set_frame_generation_method(c.reproject);
        // A longer hold survives a shorter one, so without this the 0.25 s of the second row would
        // hide the 0.1 s expected in the third.
        g_fg.hold_until.store(0);
        g_fg.hold_reason.store(nullptr);
        gl_renderer_frame_gen_hold(c.kind, c.seconds);
        // Zero means no hold was set; subtracting the clock from it would wrap around to a huge
        // unsigned value.
        const double got = g_fg.hold_until.load() ? double(g_fg.hold_until.load() - s_now) / 1e9 : 0.0;
        EXPECT_NEAR(got, c.lasts, 1e-6) << c.reproject << " " << c.kind << " " << c.seconds;
        EXPECT_STREQ(g_fg.hold_reason.load(), c.reason);
    }
    // A shorter hold keeps the longer one but replaces the reason.
    gl_renderer_set_frame_generation_method(0);
    g_fg.hold_until.store(0);
    gl_renderer_frame_gen_hold(0, 0.25);
    const std::uint64_t until = g_fg.hold_until.load();
    // This hold would end at 1.1 s on the fake clock, before the 1.25 s already set.
    gl_renderer_frame_gen_hold(1, 0.1);
    EXPECT_EQ(g_fg.hold_until.load(), until);
    EXPECT_STREQ(g_fg.hold_reason.load(), "dynres over budget");
    // Off: nothing happens.
    gl_renderer_set_frame_generation(0);
    g_fg.hold_reason.store(nullptr);
    gl_renderer_frame_gen_hold(0, 0.25);
    EXPECT_EQ(g_fg.hold_reason.load(), nullptr);
}

TEST(FrameGenRealShare, LeavesTheRealFrameWhatTheInBetweenFramesDoNotNeed) {
    // A flip every 2 vblanks of a 60 Hz guest on a 144 Hz display: 1/30 s,
    // 5 slots, 2 ms + 1 ms per generated frame.
    EXPECT_NEAR(fg_real_share(2, 60.0, 144.0, 0.002, 0.001), (0.85 / 30.0 - 0.003 * 4) * 30.0, 1e-9);
    // The same case as a plain number: 0.85 - 0.003 * 4 * 30 = 0.49. The display fits 144 / 30 =
    // 4.8 refreshes into a flip, rounded to 5 slots, of which 4 are generated frames.
    EXPECT_NEAR(fg_real_share(2, 60.0, 144.0, 0.002, 0.001), 0.49, 0.005);
    // One vblank per flip, no estimate, no refresh: the whole frame.
    EXPECT_EQ(fg_real_share(1, 60.0, 144.0, 0.002, 0.001), 1.0);
    EXPECT_EQ(fg_real_share(2, 60.0, 144.0, 0.0, 0.001), 1.0);
    EXPECT_EQ(fg_real_share(2, 60.0, 0.0, 0.002, 0.001), 1.0);
    // Expensive generated frames leave at least 35 %.
    EXPECT_EQ(fg_real_share(2, 60.0, 144.0, 0.02, 0.001), 0.35);
}

// Order matters, because the statistics test compares by index. A new key needs its place here and
// a new count both here and in that test.
const char* const kKeys[65] = {
    "enabled",       "active",       "forced",       "generated",       "real",
    "flips",         "dups",         "flushed",      "not_planned",     "last_n",
    "slots",         "flip_vblanks", "refresh_hz",   "real_ms",         "gen_ms",
    "gen_cpu_ms",    "gen_gpu_ms",   "swap_ms",      "match_ms",        "prims",
    "views",         "pairs",        "inliers",      "src_triangles",   "breaker_s",
    "trips",         "last_trip",    "held_s",       "last_hold",       "swaps",
    "gen_samples",   "gen_cold",     "gen_probes",   "ignored_late",    "ignored_bp",
    "real_cpu_ms",   "real_gpu_ms",  "ceiling",      "trips_late",      "trips_backed_up",
    "trips_behind",  "place_camera", "place_object", "place_neighbour", "place_unchanged",
    "skip_unplaced", "rp_older",     "pz_scale",     "cam_angle_deg",   "cam_shift",
    "clamped",       "guessed",      "verdict_ok",   "rejected",        "reject_why",
    "noplan_why",    "rp_ms",        "rp_zn",        "reprojected",     "reproject_fallback",
    "reproject",     "np",           "end_ahead",    "end_bp",          "end_phase"};

// Top-level keys of an object body, in order.
std::vector<std::string> top_keys(const std::string& t) {
    std::vector<std::string> keys;
    // The body comes without its outer braces, so its own keys sit at depth 0.
    int depth = 0;
    bool expect_key = true;
    for (size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (c == '"') {
            size_t j = i + 1;
            std::string s;
            for (; j < t.size() && t[j] != '"'; ++j) {
                // Steps over the backslash so that an escaped quote does not end the string.
                if (t[j] == '\\') ++j;
                s += t[j];
            }
            // A string value also reaches this point at depth 0, but expect_key is already false
            // by then, so it is not taken for a key.
            if (depth == 0 && expect_key) keys.push_back(s);
            expect_key = false;
            i = j;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            --depth;
        } else if (c == ',' && depth == 0) {
            // Commas inside the np array are at depth 1 and do not announce a key.
            expect_key = true;
        }
    }
    return keys;
}

TEST_F(FrameGenSettings, StatisticsHaveTheirKeysInOrderAndEscapeTexts) {
    g_fg.noplan_why = "say \"hi\"\\ now\n";
    g_fg.hold_why = "tab\there";
    char buf[4096];
    const int n = gl_renderer_frame_gen_json(buf, int(sizeof buf));
    const std::string body(buf);
    // The return value counts the characters without the terminator.
    EXPECT_EQ(n, int(body.size()));
    EXPECT_TRUE(debug_test::well_formed("{" + body + "}")) << body;
    const std::vector<std::string> keys = top_keys(body);
    // Stops the test on a wrong count, which keeps the indexing below within both lists.
    ASSERT_EQ(keys.size(), 65u) << body;
    for (int i = 0; i < 65; ++i) EXPECT_EQ(keys[size_t(i)], kKeys[i]) << i;
    EXPECT_NE(body.find("\"noplan_why\":\"say \\\"hi\\\"\\\\ now\\u000a\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"last_hold\":\"tab\\u0009here\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"enabled\":1,\"active\":0,"), std::string::npos) << body;
    EXPECT_NE(body.find("\"np\":[0,0,0,0],"), std::string::npos) << body;
    // A small buffer: the characters written, never the length needed.
    char small[40];
    const int m = gl_renderer_frame_gen_json(small, int(sizeof small));
    EXPECT_EQ(m, int(std::string(small).size()));
    // 40 bytes hold 39 characters and the terminator. The cut may fall anywhere, here inside the
    // key "generated", so a shortened text is not valid JSON.
    EXPECT_EQ(m, 39);
    EXPECT_EQ(std::string(small), body.substr(0, 39));
    g_fg.noplan_why = "";
    g_fg.hold_why = "";
}

}  // namespace
