// Accepted values of the runtime tables, the resolution and aspect-ratio
// parsers and the pad-mode names.
#include "config/config_toml.h"
#include "config/video_values.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using TessaryV4::RuntimeConfig;

namespace {

// Relative paths such as memcard_dir are expected to come back joined to this root, for example
// "/project/cards".
const std::filesystem::path kRoot = "/project";

RuntimeConfig parse(const std::string& text) {
    std::istringstream in(text);
    // The second argument only names the source in the TOML library's error messages; no such file
    // is opened.
    const toml::value root = toml::parse(in, "test.toml");
    return TessaryV4::parse_runtime_block(root, kRoot);
}

// Returns the error text, or "" if the text parses. Only std::runtime_error is caught: the TOML
// library's type_error is not derived from it and passes through, so tests for that one use
// EXPECT_THROW.
std::string error_of(const std::string& text) {
    try {
        (void)parse(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(RuntimeBlock, EmptyDocumentGivesTheDefaults) {
    const RuntimeConfig rc = parse("");
    EXPECT_EQ(rc.language, "en");
    EXPECT_EQ(rc.tamblo_mode, "stock");
    EXPECT_EQ(rc.guest_cycle_scale, 1u);
    EXPECT_TRUE(rc.openbios);
    EXPECT_TRUE(rc.bios_hle);
    EXPECT_TRUE(rc.hle_scheduler);
    // The has_ flags tell a key that was given from one left at its default. They are joined in
    // one expression, so a failure says that some flag was set but not which.
    EXPECT_FALSE(rc.has_debug_port || rc.has_window_title || rc.has_controller || rc.has_memcard_dir ||
                 rc.has_disc_speed || rc.has_instant_max_per_frame || rc.has_turbo_loads ||
                 rc.has_offer_turbo_loads || rc.has_overlay_autocompile_cmd ||
                 rc.has_overlay_autocompile_cmd_tcc || rc.has_overlay_region_floor || rc.has_tamblo_timing ||
                 rc.has_pgxp_tolerance || rc.has_pgxp_position_fallback || rc.has_pad_modes ||
                 rc.has_p1_device || rc.has_p2_device || rc.has_deadzone || rc.has_multitap_port ||
                 rc.has_multitap_analog || rc.has_multitap || rc.has_anti_deadzone);
    EXPECT_EQ(rc.supersampling, 1u);
    EXPECT_EQ(rc.depth24_trailing_margin, 8u);
    EXPECT_EQ(rc.dynamic_resolution_min, 720);
    EXPECT_EQ(rc.resolution_reference_lines, 240u);
    EXPECT_EQ(rc.supersample_permille, 1000);
    EXPECT_EQ(rc.renderer, 1);
    EXPECT_EQ(rc.dithering, 1);
    EXPECT_EQ(rc.vsync, 1);
    EXPECT_EQ(rc.aspect_ratio_w, 4);
    EXPECT_EQ(rc.aspect_ratio_h, 3);
    EXPECT_EQ(rc.buffer_ms, 180u);
    EXPECT_EQ(rc.fmv_skip_no_xa_hold, 4u);
    EXPECT_EQ(rc.p1_mode, 1u);
    EXPECT_EQ(rc.multitap_port, 1u);
}

TEST(RuntimeBlock, LanguagePrecedenceAndLanguageList) {
    // Inside [localization], default wins over language whatever their order in the text; language
    // under [runtime] wins over both.
    RuntimeConfig rc = parse("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n");
    EXPECT_EQ(rc.language, "de");
    rc = parse("[localization]\nlanguage = \"fr\"\ndefault = \"de\"\n[runtime]\nlanguage = \"ja\"\n");
    EXPECT_EQ(rc.language, "ja");
    // Entries with no code or an empty one are dropped without an error, so two of the four
    // remain. An entry without a label uses its code as the label.
    rc = parse(
        "[localization]\nlanguages = [{code = \"en\"}, {label = \"Orphan\"}, {code = \"\"},"
        " {code = \"ja\", label = \"Japanese\"}]\n");
    ASSERT_EQ(rc.languages.size(), 2u);
    EXPECT_EQ(rc.languages[0].code, "en");
    EXPECT_EQ(rc.languages[0].label, "en");
    EXPECT_EQ(rc.languages[1].code, "ja");
    EXPECT_EQ(rc.languages[1].label, "Japanese");
    // A value of the wrong type gives an empty list here, not an error.
    EXPECT_TRUE(parse("[localization]\nlanguages = \"en\"\n").languages.empty());
}

TEST(RuntimeBlock, RuntimeKeys) {
    const RuntimeConfig rc = parse(
        "[runtime]\ndebug_port = 65535\nwindow_title = \"T\"\ncontroller = \"DualShock\"\n"
        "memcard_dir = \"cards\"\ndisc_speed = \"2x\"\ninstant_max_per_frame = 4096\nopenbios = false\n"
        "overlay_capture_persist_dir = \"a/.../b\"\nturbo_loads = false\noverlay_autocompile_cmd = \"\"\n"
        "overlay_autocompile_cmd_tcc = \"tcc\"\noverlay_region_floor = \"80010000\"\n"
        "overlay_native_block = [\"0x80020000\"]\nidle_skip_store_counter_sites = [\"1\", \"2\"]\n");
    EXPECT_TRUE(rc.has_debug_port);
    EXPECT_EQ(rc.debug_port, 65535);
    EXPECT_EQ(rc.window_title, "T");
    // The name is stored in lower case, so later comparisons need not handle the user's spelling.
    EXPECT_EQ(rc.controller, "dualshock");
    EXPECT_EQ(rc.memcard_dir, kRoot / "cards");
    EXPECT_EQ(rc.disc_speed, "2x");
    EXPECT_EQ(rc.instant_max_per_frame, 4096u);
    EXPECT_FALSE(rc.openbios);
    // Unlike memcard_dir, this path is kept as written and not joined to the project root.
    EXPECT_EQ(rc.overlay_capture_persist_dir, "a/.../b");
    EXPECT_TRUE(rc.has_turbo_loads);
    // An empty command counts as not given, whereas turbo_loads = false above does count as given:
    // its flag records the presence of the key, not its value.
    EXPECT_FALSE(rc.has_overlay_autocompile_cmd);
    EXPECT_TRUE(rc.has_overlay_autocompile_cmd_tcc);
    // Text is read as hexadecimal with or without a 0x prefix, so "80010000" gives 0x80010000 and
    // not eighty million. A TOML integer is taken at its own value, as the last check shows.
    EXPECT_EQ(rc.overlay_region_floor, 0x80010000u);
    EXPECT_EQ(rc.overlay_native_block, (std::vector<std::uint32_t>{0x80020000u}));
    EXPECT_EQ(rc.idle_skip_store_counter_sites, (std::vector<std::uint32_t>{1u, 2u}));
    EXPECT_EQ(parse("[runtime]\noverlay_region_floor = 0x10000\n").overlay_region_floor, 0x10000u);
}

TEST(RuntimeBlock, PersistDirMustStayRelativeInsideTheProject) {
    // Only a component that is exactly ".." leaves the project, so "..." and "..x" are ordinary
    // names. An empty value is accepted too.
    for (const char* ok : {"captures", "a/b", "a/.../b", "..x", ""}) {
        EXPECT_EQ(error_of(std::string("[runtime]\noverlay_capture_persist_dir = '") + ok + "'\n"), "") << ok;
    }
    for (const char* bad : {"/x", "\\x", "C:x"}) {
        // The value sits in single quotes because a TOML literal string keeps backslashes as they
        // are. Backslash roots and drive letters must be refused on every platform, even where the
        // file system would treat them as plain names.
        EXPECT_EQ(error_of(std::string("[runtime]\noverlay_capture_persist_dir = '") + bad + "'\n"),
                  "runtime.overlay_capture_persist_dir must be project-relative")
            << bad;
    }
    // A backslash separates components just as a slash does, so "..\x" is refused on every
    // platform.
    for (const char* bad : {"a/../b", "..\\x", ".."}) {
        EXPECT_EQ(error_of(std::string("[runtime]\noverlay_capture_persist_dir = '") + bad + "'\n"),
                  "runtime.overlay_capture_persist_dir must stay inside the project")
            << bad;
    }
}

TEST(RuntimeBlock, WarmCdRoutesKeepOrderDefaultsAndDeprecatedRouteFirst) {
    // Capturing must start before the parse, since the deprecation warning is written to stderr
    // while the routes are read. GetCapturedStderr below also ends the capture.
    testing::internal::CaptureStderr();
    const RuntimeConfig rc = parse(
        "[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2]\n"
        "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [5, 6]\ninstant_max_per_frame = 4096\n"
        "[[runtime.warm_cd_routes]]\narm_lba = 100\nlbas = [7]\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tessary: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n");
    // The single deprecated table comes first, then the array in document order. Both routes with
    // arm_lba 100 are kept, so a repeated value neither merges nor replaces an entry.
    ASSERT_EQ(rc.warm_cd_routes.size(), 3u);
    EXPECT_EQ(rc.warm_cd_routes[0].arm_lba, 1);
    // The first route gives no limit of its own and gets 32; the second one's 4096 applies to that
    // route alone.
    EXPECT_EQ(rc.warm_cd_routes[0].instant_max_per_frame, 32);
    EXPECT_EQ(rc.warm_cd_routes[1].lbas, (std::vector<std::int32_t>{5, 6}));
    EXPECT_EQ(rc.warm_cd_routes[1].instant_max_per_frame, 4096);
    EXPECT_EQ(rc.warm_cd_routes[2].lbas, (std::vector<std::int32_t>{7}));
}

TEST(RuntimeBlock, TambloTimingAndCycleScaleGates) {
    // An empty table is enough to set the flag, while the mode keeps its default.
    RuntimeConfig rc = parse("[tamblo_timing]\n");
    EXPECT_TRUE(rc.has_tamblo_timing);
    EXPECT_EQ(rc.tamblo_mode, "stock");
    rc = parse(
        "[tamblo_timing]\nmode = \"Medium\"\nextra_late = 60\n"
        "[timing]\nguest_cycle_scale = 64\n"
        "[[timing.guest_cycle_scale_gate]]\naddr = 0x80010002\nsize = 2\nvalue = 7\n"
        "[[timing.guest_cycle_scale_gate]]\naddr = 0x00010000\nvalue = 1\nmask = 0xFF\n");
    EXPECT_EQ(rc.tamblo_mode, "medium");
    EXPECT_EQ(rc.tamblo_extra_late, 60u);
    EXPECT_EQ(rc.guest_cycle_scale, 64u);
    ASSERT_EQ(rc.guest_cycle_scale_gates.size(), 2u);
    EXPECT_EQ(rc.guest_cycle_scale_gates[0].addr, 0x80010002u);
    EXPECT_EQ(rc.guest_cycle_scale_gates[0].size, 2u);
    // The first gate leaves out mask and gets all 32 bits; the second leaves out size and gets 4
    // bytes.
    EXPECT_EQ(rc.guest_cycle_scale_gates[0].mask, 0xFFFFFFFFu);
    EXPECT_EQ(rc.guest_cycle_scale_gates[0].value, 7u);
    EXPECT_EQ(rc.guest_cycle_scale_gates[1].size, 4u);
    EXPECT_EQ(rc.guest_cycle_scale_gates[1].mask, 0xFFu);
    // A single table is accepted in place of an array and gives one gate.
    EXPECT_EQ(parse("[timing.guest_cycle_scale_gate]\naddr = 0x80010000\nvalue = 0\n")
                  .guest_cycle_scale_gates.size(),
              1u);
    EXPECT_TRUE(parse("[timing]\nguest_cycle_scale_gate = []\n").guest_cycle_scale_gates.empty());
}

TEST(RuntimeBlock, VideoResolutionKeys) {
    // One integer holds several kinds of value: a positive number is a line count, 1 is native, -1
    // display, -2 auto, and a multiplier n is stored as -100 - n, so "16x" gives -116.
    const struct {
        const char* value;
        std::int32_t code;
    } ok[] = {{"\"4K\"", 2160}, {"\"16x\"", -116}, {"\"Display\"", -1}, {"\"auto\"", -2},
              {"\"2\"", 2},     {"2", 2},          {"8640", 8640},      {"\"native\"", 1}};
    for (const auto& c : ok) {
        EXPECT_EQ(parse(std::string("[video]\ninternal_resolution = ") + c.value + "\n").internal_resolution,
                  c.code)
            << c.value;
    }
    for (const char* bad : {"\"1\"", "1", "8641", "\"720p \"", "\"720p\\u0000x\"", "true"}) {
        EXPECT_NE(error_of(std::string("[video]\ninternal_resolution = ") + bad + "\n"), "") << bad;
    }
    // A NUL inside the text is no preset name followed by nothing.
    EXPECT_EQ(error_of("[video]\ndynamic_resolution_min = \"720p\\u0000x\"\n"),
              "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, 8k, "
              "display, or a number of lines");
    EXPECT_EQ(parse("[video]\ndynamic_resolution_min = \"native\"\n").dynamic_resolution_min, 1);
    EXPECT_EQ(parse("[video]\nmatch_display_max_lines = 0\nsupersample_disable_at_lines = 240\n")
                  .supersample_disable_at_lines,
              240u);
}

TEST(RuntimeBlock, VideoNumbersAndNames) {
    const RuntimeConfig rc = parse(
        "[video]\nsupersample = 2.25\nbloom = 2\ntexture_filtering = \"xbr\"\nvsync = \"adaptive\"\n"
        "scanline_strength = 1.7\ndithering = \"scaled\"\npgxp_tolerance = 3\npost_shader = "
        "\"shaders/crt.glsl\"\n"
        "fmv_skip_no_xa_hold = 4294967300\nfmv_skip_movie_id = 4294967297\naspect_ratio = \"21:9\"\n"
        "frame_interpolation_fps = 90\nrenderer = \"vulkan\"\ncrt_filter = \"trinitron\"\n");
    // The factor is stored in thousandths: 2.25 becomes 2250. Fractions and plain integers are
    // both accepted, as the 1.5 and 2 checks below show.
    EXPECT_EQ(rc.supersample_permille, 2250);
    EXPECT_FLOAT_EQ(rc.bloom, 2.0f);
    EXPECT_EQ(rc.texture_filtering, 3);
    EXPECT_EQ(rc.vsync, -1);
    // Out-of-range strengths are clamped to 0..1 without an error: 1.7 gives 1.0 and -2 gives 0. A
    // bloom of nan, by contrast, is refused.
    EXPECT_DOUBLE_EQ(rc.scanline_strength, 1.0);
    EXPECT_EQ(rc.dithering, 1);
    EXPECT_TRUE(rc.has_pgxp_tolerance);
    EXPECT_DOUBLE_EQ(rc.pgxp_tolerance, 3.0);
    EXPECT_EQ(rc.post_shader, kRoot / "shaders/crt.glsl");
    EXPECT_EQ(rc.fmv_skip_no_xa_hold, 4u);  // tested and kept on the low 32 bits
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1.
    EXPECT_EQ(rc.fmv_skip_movie_id, 1u);
    EXPECT_EQ(rc.aspect_ratio_w, 21);
    EXPECT_EQ(rc.aspect_ratio_h, 9);
    EXPECT_EQ(rc.frame_interpolation_fps, 90);
    EXPECT_EQ(rc.renderer, 2);
    EXPECT_EQ(rc.crt_filter, 3);
    EXPECT_EQ(parse("[video]\nsupersample = 1.5\n").supersample_permille, 1500);
    EXPECT_EQ(parse("[video]\nsupersample = 2\n").supersample_permille, 2000);
    EXPECT_DOUBLE_EQ(parse("[video]\nscanline_strength = -2\n").scanline_strength, 0.0);
    // An empty path stays empty; joined to the root, it would name the project directory and look
    // like a shader that was set.
    EXPECT_TRUE(parse("[video]\npost_shader = \"\"\n").post_shader.empty());
    EXPECT_EQ(parse("[video]\nvsync = \"vsync\"\n").vsync, 1);
    EXPECT_NE(error_of("[video]\nsupersample = 0.9\n"), "");
    EXPECT_NE(error_of("[video]\nbloom = nan\n"), "");
    EXPECT_NE(error_of("[video]\nframe_interpolation_fps = -5\n"), "");
    // Numbers written as text raise the TOML library's own type error.
    EXPECT_THROW((void)parse("[video]\nbloom = \"1\"\n"), toml::type_error);
}

TEST(RuntimeBlock, ControllerPadModesDevicesAndShortcut) {
    RuntimeConfig rc = parse(
        "[controller]\ndefault_analog = true\np2_mode = \"digital\"\np1_device = \"\"\n"
        "p2_device = \"wheel\"\nmultitap = false\ndirect_shortcut = \"rewind\"\n"
        "direct_shortcut_button = \"back\"\ndeadzone = 32767\n");
    EXPECT_TRUE(rc.has_pad_modes);
    // default_analog sets the mode of both pads, and a pad's own key then overrides it: pad 1
    // keeps 1 while pad 2 becomes 2.
    EXPECT_EQ(rc.p1_mode, 1u);
    EXPECT_EQ(rc.p2_mode, 2u);
    // An empty device name counts as not given, but multitap = false still sets has_multitap.
    EXPECT_FALSE(rc.has_p1_device);
    EXPECT_TRUE(rc.has_p2_device);
    EXPECT_EQ(rc.p2_device, "wheel");
    EXPECT_TRUE(rc.has_multitap);
    EXPECT_FALSE(rc.multitap);
    EXPECT_EQ(rc.direct_shortcut, "rewind");
    EXPECT_EQ(rc.direct_shortcut_button, "back");
    EXPECT_EQ(rc.deadzone, 32767u);
    // An unknown mode name gives pad 1 the value 1, not the 2 that default_analog = false would
    // give. Pad 2 has no key of its own and takes the 2.
    rc = parse("[controller]\ndefault_analog = false\np1_mode = \"turbo\"\n");
    EXPECT_EQ(rc.p1_mode, 1u);
    EXPECT_EQ(rc.p2_mode, 2u);
    // A button without a direct_shortcut has nothing to trigger, so it is dropped.
    rc = parse("[controller]\ndirect_shortcut_button = \"back\"\n");
    EXPECT_EQ(rc.direct_shortcut_button, "");
}

TEST(ResolutionText, PresetsAndLineCounts) {
    // Line counts run from 2 to 8640 and multipliers from 1x to 32x. The whole text must match: a
    // sign, a space on either side or trailing characters make it invalid.
    const struct {
        const char* text;
        bool ok;
        std::int32_t code;
    } cases[] = {{"4K", true, 2160},    {"1x", true, -101}, {"32x", true, -132},   {"NATIVE", true, 1},
                 {"display", true, -1}, {"Auto", true, -2}, {"1080p", true, 1080}, {"2", true, 2},
                 {"8640", true, 8640},  {"0", false, 0},    {"1", false, 0},       {"8641", false, 0},
                 {"12x3", false, 0},    {"33x", false, 0},  {"+5", false, 0},      {" 5", false, 0},
                 {"", false, 0},        {"720p ", false, 0}};
    for (const auto& c : cases) {
        // A marker value that no case expects, so the check below proves that a refused text
        // leaves the output untouched.
        std::int32_t out = 12345;
        EXPECT_EQ(psx_ir_parse(c.text, &out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.code : 12345) << c.text;
    }
    EXPECT_FALSE(psx_ir_parse(nullptr, nullptr));
    // These two checks fix the positions of presets in the table; inserting or reordering entries
    // before index 39 breaks them.
    EXPECT_STREQ(k_psx_ir_presets[0].label, "1x (Native)");
    EXPECT_STREQ(k_psx_ir_presets[39].label, "Match display");
}

TEST(AspectRatioText, AcceptsFourThirdsToThirtyTwoNinths) {
    // Both ends of the range are included: 32:9 is about 3.56 and passes, 33:9 is about 3.67 and
    // fails. Terms are returned as written, so 8:6 is not reduced to 4:3. A leading space or plus
    // sign is accepted, a trailing space is not.
    const struct {
        const char* text;
        bool ok;
        std::int32_t w, h;
    } cases[] = {
        {"16:9", true, 16, 9},   {"21:9", true, 21, 9},   {"32:9", true, 32, 9},   {"4:3", true, 4, 3},
        {"8:6", true, 8, 6},     {" 16:+9", true, 16, 9}, {"3:4", false, 0, 0},    {"33:9", false, 0, 0},
        {"100:40", false, 0, 0}, {"16:", false, 0, 0},    {":9", false, 0, 0},     {"16/9", false, 0, 0},
        {"16:9 ", false, 0, 0},  {"0:0", false, 0, 0},    {"-16:-9", false, 0, 0}, {"a:b", false, 0, 0}};
    for (const auto& c : cases) {
        // Both outputs start at -7 so that a failed parse can be seen to change neither, even when
        // the first number was readable, as in "16:".
        std::int32_t w = -7;
        std::int32_t h = -7;
        EXPECT_EQ(TessaryV4::parse_aspect_ratio(c.text, w, h), c.ok) << c.text;
        EXPECT_EQ(w, c.ok ? c.w : -7) << c.text;
        EXPECT_EQ(h, c.ok ? c.h : -7) << c.text;
    }
}

TEST(PadModeNames, GameDescriptionAndWriterForms) {
    EXPECT_EQ(TessaryV4::pad_mode_from_string("ANALOG", 2), 1);
    EXPECT_EQ(TessaryV4::pad_mode_from_string("Digital", 1), 2);
    // The second argument is returned for an unknown name. "hybrid" is the exception: it throws
    // even though a fallback is given.
    EXPECT_EQ(TessaryV4::pad_mode_from_string("turbo", 2), 2);
    EXPECT_THROW((void)TessaryV4::pad_mode_from_string("hybrid", 1), std::runtime_error);
    EXPECT_STREQ(TessaryV4::pad_mode_to_string(2), "digital");
    // A number outside the known modes is written as "analog", so the writer still gets a name
    // that can be read back.
    EXPECT_STREQ(TessaryV4::pad_mode_to_string(7), "analog");
}
