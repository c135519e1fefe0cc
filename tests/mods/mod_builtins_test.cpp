// The built-in enhancement plugins: option text to request fields, each
// activation calling its setter with the exact arguments (recording
// doubles stand in for the setters), the live CRT, filtering and
// resolution changes with their rollback, the mod internal-resolution
// request and the HD texture setters.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mod_interface_fixture.h"
#include "mods/host_enhancements.h"

namespace mod_hook_test {
namespace {

// Parsers of named choices answer -1 for text they don't know, and matching is case-sensitive:
// "CRT" and "On" fail. The numeric ones and the resolution parser fall back to a usable default
// instead: 50 for strength and rewind depth, 15 for the rewind interval, -104 for the resolution.
// Out-of-range numbers and trailing characters count as unknown too, so "101", "40%" and "4 " all
// give the default.
TEST(HostEnhParsers, OptionTextGivesTheRequestFields) {
    using Parser = int (*)(const char*);
    // Resolution codes share one int. A multiplier Nx becomes -(100 + N), so 4x is -104 and 32x is
    // -132; positive values above 1 are line counts, such as 2160 for "4k". Here -1 means
    // "display" and -2 means "auto", so -1 is not an error as it is for the choice parsers.
    const struct {
        Parser parse;
        const char* text;
        int expected;
    } cases[] = {
        {psx_host_enh_parse_screen_kind, "crt", 1},
        {psx_host_enh_parse_screen_kind, "composite", 2},
        {psx_host_enh_parse_screen_kind, "trinitron", 3},
        {psx_host_enh_parse_screen_kind, "CRT", -1},
        {psx_host_enh_parse_screen_kind, nullptr, -1},
        {psx_host_enh_parse_tristate, "on", 1},
        {psx_host_enh_parse_tristate, "off", 0},
        {psx_host_enh_parse_tristate, "On", -1},
        {psx_host_enh_parse_tristate, "", -1},
        {psx_host_enh_parse_strength, "1", 1},
        {psx_host_enh_parse_strength, "100", 100},
        {psx_host_enh_parse_strength, "0", 50},
        {psx_host_enh_parse_strength, "101", 50},
        {psx_host_enh_parse_strength, "40%", 50},
        {psx_host_enh_parse_strength, nullptr, 50},
        {psx_host_enh_parse_smoothing, "smooth", 1},
        {psx_host_enh_parse_smoothing, "sharp", 0},
        {psx_host_enh_parse_smoothing, "soft", -1},
        {psx_host_enh_parse_texture_filter, "nearest", 0},
        {psx_host_enh_parse_texture_filter, "bilinear", 1},
        {psx_host_enh_parse_texture_filter, "xbr", 3},
        {psx_host_enh_parse_texture_filter, "bicubic", -1},
        {psx_host_enh_parse_fmv_filter, "nearest", 0},
        {psx_host_enh_parse_fmv_filter, "bilinear", 1},
        {psx_host_enh_parse_fmv_filter, "sharp", 2},
        {psx_host_enh_parse_fmv_filter, "bicubic", 3},
        {psx_host_enh_parse_fmv_filter, "xbr", -1},
        {psx_host_enh_parse_rewind_depth, "50", 50},
        {psx_host_enh_parse_rewind_depth, "200", 200},
        {psx_host_enh_parse_rewind_depth, "75", 50},
        {psx_host_enh_parse_rewind_depth, nullptr, 50},
        {psx_host_enh_parse_rewind_interval, "1", 1},
        {psx_host_enh_parse_rewind_interval, "12", 12},
        {psx_host_enh_parse_rewind_interval, "15", 15},
        {psx_host_enh_parse_rewind_interval, "30", 15},
        {psx_host_enh_parse_rewind_interval, "4 ", 15},
        {psx_host_enh_parse_internal_resolution, "1x", -101},
        {psx_host_enh_parse_internal_resolution, "4x", -104},
        {psx_host_enh_parse_internal_resolution, "32x", -132},
        {psx_host_enh_parse_internal_resolution, "native", 1},
        {psx_host_enh_parse_internal_resolution, "1080p", 1080},
        {psx_host_enh_parse_internal_resolution, "4k", 2160},
        {psx_host_enh_parse_internal_resolution, "8k", 4320},
        {psx_host_enh_parse_internal_resolution, "display", -1},
        {psx_host_enh_parse_internal_resolution, "auto", -2},
        {psx_host_enh_parse_internal_resolution, "default", -104},
        {psx_host_enh_parse_internal_resolution, "9000", -104},
        {psx_host_enh_parse_internal_resolution, "", -104},
        {psx_host_enh_parse_internal_resolution, nullptr, -104},
    };
    // Streaming a null char pointer is undefined behaviour, so the null cases print a placeholder.
    for (const auto& c : cases) EXPECT_EQ(c.parse(c.text), c.expected) << (c.text ? c.text : "(null)");
}

// 0 withdraws the request; any other value must lie in 120..8192, both ends included.
TEST(ModInternalResolution, AcceptsNoneOrLineCountsInRange) {
    const struct {
        uint32_t lines;
        int result;
    } cases[] = {{0, 1}, {120, 1}, {8192, 1}, {119, 0}, {8193, 0}};
    psx_mod_internal_resolution_reset();
    ASSERT_EQ(psx_mod_set_internal_resolution(720), 1);
    for (const auto& c : cases) {
        // Set again before each case so that a refusal is visible: 119 returns 0 and must leave
        // 720 in place, while 120 returns 1 and replaces it.
        ASSERT_EQ(psx_mod_set_internal_resolution(720), 1);
        EXPECT_EQ(psx_mod_set_internal_resolution(c.lines), c.result) << c.lines;
        EXPECT_EQ(psx_mod_internal_resolution_request(), c.result ? c.lines : 720u) << c.lines;
    }
    // The request outlives the test, so it is cleared for whatever runs next in the same process.
    psx_mod_internal_resolution_reset();
    EXPECT_EQ(psx_mod_internal_resolution_request(), 0u);
}

// What the setters were called with, one line per call.
std::vector<std::string>& calls() {
    // Static storage lets the captureless lambdas installed by SetUp and the test bodies reach the
    // same list.
    static std::vector<std::string> c;
    return c;
}
// What the session-root double returns. Null stands for no active texture session, and a test
// switches a session on by pointing this at a folder.
const char* s_session_root = nullptr;

// Swaps the process-wide setter table for doubles that write their arguments to calls(). Because
// the table, the host requests and the appliers all outlive a test, SetUp starts them from a known
// state and TearDown puts the defaults back before the base fixture is torn down.
struct Builtins : PlanFixture {
    void SetUp() override {
        PlanFixture::SetUp();
        ASSERT_EQ(psx_builtin_plugins_registered(), 1);
        calls().clear();
        s_session_root = nullptr;
        ModBuiltinSetters& s = mod_builtin_setters();
        // note() returns 1, so each double that returns its result reports success to the plugin.
        s.set_load_acceleration = [](unsigned m, unsigned r) { return note("load", m, r); };
        s.set_disc_speed = [](unsigned d, unsigned b) { return note("disc", d, b); };
        s.set_bezel_artwork = [](const char* path) { return note(std::string("bezel ") + path); };
        s.pgxp_request = [](int e, int c, int k) { return note("pgxp", e, c, k); };
        s.set_main_ram_8mb = [](int on) { return note("ram", on); };
        // The message buffer and its size are unnamed because this double always succeeds and has
        // no reason to report.
        s.hd_textures_configure = [](const char* root, int r, int d, char*, size_t) {
            return note(std::string("hd ") + root, r, d);
        };
        // Always fails with a fixed message, so a test can follow the reason from the setter to
        // the line printed on stderr.
        s.hd_textures_reload = [](char* message, size_t size) {
            snprintf(message, size, "No texture-pack session is active.");
            return 0;
        };
        // Returns nothing, so the result of switching the dump has to come from the caller's own
        // session check.
        s.hd_textures_set_dump = [](int on) { note("dump", on); };
        s.hd_textures_session_root = [] { return s_session_root; };
        psx_host_enh_reset();
        // With no applier installed, live changes are refused until a test supplies one.
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
    }
    void TearDown() override {
        mod_builtin_setters() = mod_builtin_setters_defaults();
        psx_host_enh_set_live_applier(nullptr);
        psx_host_enh_set_resolution_applier(nullptr);
        PlanFixture::TearDown();
    }
    template <typename... Args>
    static int note(const std::string& what, Args... args) {
        // Joins the name and the numbers with spaces: note("pgxp", 1, 0, 1) records "pgxp 1 0 1".
        std::string line = what;
        ((line += " " + std::to_string(args)), ...);
        calls().push_back(line);
        return 1;
    }

    // Activates the built-in `id` of (package, feature) with these values.
    static void run(const std::string& id, const std::string& package, const std::string& feature,
                    const std::map<std::string, std::string>& values) {
        std::vector<OptionDecl> decl;
        // Each option is declared with an empty default, so what the plugin reads comes from the
        // chosen values given to commit.
        for (const auto& [option, value] : values) decl.push_back({feature, option, ""});
        add_package(package, decl);
        commit({plugin(id, package, feature)}, {{{package, feature}, values}});
        // Cleared after the commit and just before activation, so the list holds the activation's
        // calls alone and requests of an earlier run cannot leak into this one.
        calls().clear();
        psx_host_enh_reset();
        mod_runtime_activate_plugins();
    }
};

// Uncapped loading passes 0 and wins over a multiplier; a missing, zero or negative multiplier
// becomes 4. Instant disc access passes speed 0 with its budget, where a budget of 0 becomes 32;
// without it the multiplier goes through with budget 0. Only "true" switches a flag on, so "yes"
// leaves instant off. The pgxp numbers are enable, CPU mode and culling, and an absent flag counts
// as off.
TEST_F(Builtins, SpeedPgxpAndRamActivationsCallTheirSetters) {
    const struct {
        const char* id;
        const char* package;
        const char* feature;
        std::map<std::string, std::string> values;
        std::vector<std::string> expected;
    } cases[] = {
        {"psx.fast-loading",
         "psx.enhancement.fast-loading",
         "fast-loading",
         {{"uncapped", "true"}, {"multiplier", "8"}},
         {"load 0 0"}},
        {"psx.fast-loading",
         "psx.enhancement.fast-loading",
         "fast-loading",
         {{"multiplier", "8"}},
         {"load 8 0"}},
        {"psx.fast-loading",
         "psx.enhancement.fast-loading",
         "fast-loading",
         {{"multiplier", "4x"}},
         {"load 4 0"}},
        {"psx.fast-loading",
         "psx.enhancement.fast-loading",
         "fast-loading",
         {{"multiplier", "0"}},
         {"load 4 0"}},
        {"psx.fast-loading",
         "psx.enhancement.fast-loading",
         "fast-loading",
         {{"multiplier", "-2"}},
         {"load 4 0"}},
        {"psx.fast-loading", "psx.enhancement.fast-loading", "fast-loading", {}, {"load 4 0"}},
        {"psx.cd-speed",
         "psx.enhancement.cd-speed",
         "cd-speed",
         {{"instant", "true"}, {"instant_budget", "0"}},
         {"disc 0 32"}},
        {"psx.cd-speed",
         "psx.enhancement.cd-speed",
         "cd-speed",
         {{"instant", "true"}, {"instant_budget", "7"}},
         {"disc 0 7"}},
        {"psx.cd-speed",
         "psx.enhancement.cd-speed",
         "cd-speed",
         {{"instant", "yes"}, {"multiplier", "2"}},
         {"disc 2 0"}},
        {"psx.pgxp",
         "psx.enhancement.pgxp",
         "pgxp",
         {{"culling", "true"}, {"cpu_mode", "false"}},
         {"pgxp 1 0 1"}},
        {"psx.pgxp", "psx.enhancement.pgxp", "pgxp", {{"cpu_mode", "true"}}, {"pgxp 1 1 0"}},
        {"psx.8mb-ram", "psx.enhancement.8mb-ram", "8mb-ram", {}, {"ram 1"}},
    };
    for (const auto& c : cases) {
        run(c.id, c.package, c.feature, c.values);
        // Comparing the whole list also catches an extra or repeated call. The first value is
        // printed only if there is one, since begin() of an empty map must not be dereferenced.
        EXPECT_EQ(calls(), c.expected) << c.id << " " << (c.values.empty() ? "" : c.values.begin()->second);
    }
}

TEST_F(Builtins, HostRequestsFollowTheOptions) {
    // Two values are bad on purpose: "On" has the wrong case and gives -1, and strength "0" is
    // below the range and gives 50. The valid screen model still gets through, so one bad option
    // does not spoil the request.
    run("psx.crt-filter", "psx.enhancement.crt-filter", "crt-filter",
        {{"screen_model", "trinitron"}, {"scanlines", "On"}, {"scanline_strength", "0"}});
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.crt_requested, 1);
    EXPECT_EQ(r.crt_screen_kind, 3);
    EXPECT_EQ(r.crt_scanlines, -1);
    EXPECT_EQ(r.crt_strength, 50);
    EXPECT_EQ(r.image_requested, 0);

    // "bicubic" is a movie filter but not a texture filter, so the same word gives 3 in one field
    // and -1 in the other.
    run("psx.image-filtering", "psx.enhancement.image-filtering", "image-filtering",
        {{"smoothing", "smooth"}, {"texture_filtering", "bicubic"}, {"fmv_filtering", "bicubic"}});
    psx_host_enh_requests(&r);
    // run() resets the requests first, so the CRT request of the previous run is gone.
    EXPECT_EQ(r.crt_requested, 0);
    EXPECT_EQ(r.image_requested, 1);
    EXPECT_EQ(r.image_smoothing, 1);
    EXPECT_EQ(r.image_texture_filter, -1);
    EXPECT_EQ(r.image_fmv_filter, 3);

    run("psx.enhanced-audio", "psx.enhancement.enhanced-audio", "enhanced-audio", {});
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.audio_requested, 1);

    // The depth 100 is accepted as it is, while the interval 30 is not and falls back to 15.
    run("psx.rewind", "psx.feature.rewind", "rewind", {{"buffer", "100"}, {"interval", "30"}});
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.rewind_requested, 1);
    EXPECT_EQ(r.rewind_depth, 100);
    EXPECT_EQ(r.rewind_interval, 15);

    // Unknown text still makes a request, with the default code -104. "display" gives -1, which is
    // a real choice here.
    for (const auto& [text, code] :
         std::vector<std::pair<std::string, int>>{{"9000", -104}, {"display", -1}}) {
        run("psx.internal-resolution", "psx.enhancement.internal-resolution", "internal-resolution",
            {{"resolution", text}});
        psx_host_enh_requests(&r);
        EXPECT_EQ(r.resolution_requested, 1);
        EXPECT_EQ(r.resolution_value, code) << text;
    }
    psx_host_enh_requests(nullptr);  // nothing to copy into
    psx_host_enh_reset();
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.resolution_requested, 0);
}

TEST_F(Builtins, BezelAndHdTexturesUseTheFeaturesResources) {
    // Does the work of run() for plugins that need a file or folder, and returns the output as
    // "stdout|stderr". A bare "|" therefore means that nothing was printed, and the side of the
    // bar shows which stream a message used.
    auto with_resource = [](const char* id, const char* package, const char* feature, const char* resource,
                            const char* path, std::map<std::string, std::string> values) {
        std::vector<OptionDecl> decl;
        for (const auto& [option, value] : values) decl.push_back({feature, option, ""});
        add_package(package, decl);
        commit({plugin(id, package, feature)}, {{{package, feature}, values}});
        // The resource goes straight into the runtime's plan, after the commit and before
        // activation. A null path skips this, which sets up the cases where the user has selected
        // nothing.
        if (path) {
            ModResolution::Resource r;
            r.package_id = package;
            r.feature_id = feature;
            r.id = resource;
            r.path = path;
            TessaryV4::mod_runtime_detail::state().plan.resources = {r};
        }
        calls().clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_activate_plugins();
        return testing::internal::GetCapturedStdout() + "|" + testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(with_resource("psx.bezel", "bz", "frame", "artwork", "/art/tv.png", {}), "|");
    EXPECT_EQ(calls(), std::vector<std::string>{"bezel /art/tv.png"});
    // A missing image is only a notice on stdout, while a missing texture pack below is reported
    // on stderr. In both cases the setter is not called.
    EXPECT_EQ(with_resource("psx.bezel", "bz", "frame", "artwork", nullptr, {}),
              "tessary: bezel artwork enabled with no image selected\n|");
    EXPECT_TRUE(calls().empty());

    EXPECT_EQ(
        with_resource("psx.hd-textures", "hd", "tex", "pack", "/packs/game", {{"replacements", "false"}}),
        "tessary: HD textures: /packs/game (replacements off, dumping off)\n|");
    EXPECT_EQ(calls(), std::vector<std::string>{"hd /packs/game 0 0"});
    // The two numbers are replacements and dumping. Replacements default to on and dumping to off,
    // so giving only dump yields "1 1".
    with_resource("psx.hd-textures", "hd", "tex", "pack", "/packs/game", {{"dump", "true"}});
    EXPECT_EQ(calls(), std::vector<std::string>{"hd /packs/game 1 1"}) << "replacements stay on when absent";
    EXPECT_EQ(with_resource("psx.hd-textures", "hd", "tex", "pack", nullptr, {}),
              "|tessary: HD textures require a selected pack folder\n");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 0) << "outside a plugin callback";

    // Dumping needs a session; reloading reports the reason it failed.
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0);
    s_session_root = "/packs/game";
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 1);
    EXPECT_EQ(calls().back(), "dump 1");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_reload_hd_texture_pack(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: HD textures: No texture-pack session is active.\n");
}

// With the real texture session behind it, dumping cannot be switched while
// no pack is loaded: the session's diagnostics then name an empty folder.
TEST_F(Builtins, DumpSwitchRefusedWithoutARealSession) {
    // Drops the doubles that SetUp installed, so the calls below reach the real session code.
    mod_builtin_setters() = mod_builtin_setters_defaults();
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0);
    // Switching off is refused as well, not treated as a harmless no-op.
    EXPECT_EQ(psx_mod_set_hd_texture_dump(0), 0);
}

// Counts calls of the live applier. It sits at namespace scope, like the answer below, so that
// lambdas without captures can use it.
int s_applied = 0;
int s_resolution_answer = 0;

// A live change has to update the option, the host request and the running host together. If the
// host cannot take it, the call returns 0 and the option reads back its old value. The CRT applier
// returns nothing, so having one is enough; the resolution applier's answer decides its case.
TEST_F(Builtins, LiveChangesNeedTheHostsApplier) {
    const char* crt = "psx.enhancement.crt-filter";
    add_package(crt, {{"crt-filter", "screen_model", "crt"}});
    add_package("psx.enhancement.internal-resolution", {{"internal-resolution", "resolution", "2x"}});
    // No chosen values are passed, so both options start from their declared defaults, "crt" and
    // "2x".
    commit({plugin("psx.crt-filter", crt, "crt-filter"),
            plugin("psx.internal-resolution", "psx.enhancement.internal-resolution", "internal-resolution")});
    char buf[32];

    EXPECT_EQ(psx_mod_set_option_live(crt, "crt-filter", "screen_model", "composite"), 0) << "no applier yet";
    psx_mod_option_value(crt, "crt-filter", "screen_model", buf, sizeof buf);
    EXPECT_STREQ(buf, "crt") << "the change was rolled back";

    // Zeroed here because the counter keeps its value if the test is repeated in one process.
    s_applied = 0;
    psx_host_enh_set_live_applier([] { ++s_applied; });
    EXPECT_EQ(psx_mod_set_option_live(crt, "crt-filter", "screen_model", "composite"), 1);
    EXPECT_EQ(s_applied, 1);
    PsxHostEnhRequests r{};
    psx_host_enh_requests(&r);
    EXPECT_EQ(r.crt_screen_kind, 2) << "the applier sees the new request";
    psx_mod_option_value(crt, "crt-filter", "screen_model", buf, sizeof buf);
    EXPECT_STREQ(buf, "composite");

    // The resolution applier refusing (netplay, no live rescale) rolls back.
    psx_host_enh_set_resolution_applier([] { return s_resolution_answer; });
    // The applier reads this variable each time it is called, so changing it turns a refusal into
    // acceptance without installing another applier.
    s_resolution_answer = 0;
    const char* ir = "psx.enhancement.internal-resolution";
    EXPECT_EQ(psx_mod_set_option_live(ir, "internal-resolution", "resolution", "8x"), 0);
    psx_mod_option_value(ir, "internal-resolution", "resolution", buf, sizeof buf);
    EXPECT_STREQ(buf, "2x");
    s_resolution_answer = 1;
    EXPECT_EQ(psx_mod_set_option_live(ir, "internal-resolution", "resolution", "8x"), 1);
    psx_host_enh_requests(&r);
    // 8x is coded as -(100 + 8). The same change that was rolled back above now reaches the
    // request.
    EXPECT_EQ(r.resolution_value, -108);
}

}  // namespace
}  // namespace mod_hook_test
