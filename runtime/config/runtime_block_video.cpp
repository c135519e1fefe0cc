// The [video], [launcher], [audio] and [controller] tables of the runtime
// block, read in the order the keys are listed here.
#include "base/host_paths.h"
#include "config/config_toml.h"
#include "config/config_values.h"
#include "config/video_values.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace TessaryV4 {

// Fills the display, launcher, sound and pad fields of a RuntimeConfig from four TOML tables and
// converts pad modes between text and number. Small typed getters do most of the work: an absent
// key leaves its field alone, a bad value usually ends in fail with a ready message, and a few
// keys clamp, truncate or fall back with a warning instead. The controller reader passes 0 as the
// fallback of pad_mode_from_string to spot unknown names, while hybrid raises an error before the
// fallback is reached. In that reader the order of calls decides which of several overlapping keys
// wins.
int pad_mode_from_string(const std::string& text, int fallback) {
    const std::string lower = config_detail::ascii_lower(text);
    if (lower == "analog") return kPadModeAnalog;
    if (lower == "digital") return kPadModeDigital;
    if (lower == "hybrid") {
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
            "not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
    return fallback;
}

// Any number other than the digital one is written as analog, so the text made here can always be
// read back by pad_mode_from_string.
const char* pad_mode_to_string(int mode) { return mode == kPadModeDigital ? "digital" : "analog"; }

namespace config_detail {

namespace {

using Names = std::initializer_list<std::pair<const char*, std::int32_t>>;

// Unlike the getter of the same name in runtime_block.cpp, this one does not report whether the
// key was there. Fields with a has_ flag therefore test contains themselves.
void get_bool(const toml::value& t, const char* key, bool& out) {
    if (t.contains(key)) out = t.at(key).as_boolean();
}

// A ranged integer key; `message` holds one "{}" for the value as read.
template <typename T>
bool get_ranged(const toml::value& t, const char* key, std::uint64_t lo, std::uint64_t hi,
                const char* message, T& out) {
    if (!t.contains(key)) return false;
    const std::int64_t v = t.at(key).as_integer();
    // The check runs on the full 64-bit value, before the cast to T can cut it. The message is a
    // parameter, not a literal at this spot, so fmt needs fmt::runtime to accept it as a format
    // string.
    if (!in_range(v, lo, hi)) fail(fmt::format(fmt::runtime(message), v));
    out = static_cast<T>(v);
    return true;
}

// Warns when an unsigned 32-bit field keeps the low 32 bits of a number
// outside 0..4294967295.
void note_low32(const toml::value& v, const std::string& key, std::uint32_t kept) {
    // Reads the number again from the TOML value, because kept has already lost the high bits. For
    // -1, kept is 4294967295 and the warning names that number.
    const std::int64_t n = v.as_integer();
    if (n >= 0 && n <= 0xFFFFFFFFll) return;
    config_detail::warn_value(
        v, key, "does not fit in 32 bits; its low 32 bits " + std::to_string(kept) + " are used");
}

// An integer key without a range: the low 32 bits are kept.
void get_low32(const toml::value& t, const char* key, std::uint32_t& out) {
    if (!t.contains(key)) return;
    // The cast wraps modulo 2^32, so 4294967297 is stored as 1. The field is written first and the
    // warning then quotes what was stored.
    out = static_cast<std::uint32_t>(t.at(key).as_integer());
    note_low32(t.at(key), std::string("[video] ") + key, out);
}

// A text key from a fixed, case-sensitive list of names.
void get_enum(const toml::value& t, const char* key, Names names, const char* message, std::int32_t& out) {
    if (!t.contains(key)) return;
    const std::string& text = t.at(key).as_string().str;
    // Two names may carry the same number, which is how aliases are made. The first match returns,
    // so reaching the end of the loop means the text is unknown.
    for (const auto& [name, value] : names) {
        if (text == name) {
            out = value;
            return;
        }
    }
    fail(fmt::format(fmt::runtime(message), text));
}

// A resolution: a preset name or line count as text, or lines as integer.
void get_resolution(const toml::value& t, const char* key, bool allow_auto, const char* message,
                    std::int32_t& out) {
    if (!t.contains(key)) return;
    const toml::value& v = t.at(key);
    // Parsed into a local so that out keeps its old value unless the whole check succeeds. A value
    // that is neither text nor integer, such as 2.0, leaves ok false and gets the key's own
    // message rather than a type error.
    std::int32_t code = 0;
    bool ok = false;
    if (v.is_string()) {
        // A NUL inside the text would cut it short at the parser: "720p\0x"
        // is not 720p.
        const std::string& text = v.as_string().str;
        ok = text.find('\0') == std::string::npos && psx_ir_parse(text.c_str(), &code);
    } else if (v.is_integer()) {
        const std::int64_t n = v.as_integer();
        // The range is tested on the 64-bit number before the cast. A bare 1 is refused, although
        // the text form 1x is among the names the messages offer.
        ok = n >= 2 && n <= 8640;
        code = static_cast<std::int32_t>(n);
    }
    // Code -2 is the result that allow_auto governs. It can come from the text form alone, since
    // integers start at 2.
    if (!ok || (!allow_auto && code == -2)) fail(message);
    out = code;
}

// 0, or lo..8640.
void get_lines_or_zero(const toml::value& t, const char* key, const char* message, std::uint32_t& out) {
    if (!t.contains(key)) return;
    const std::int64_t v = t.at(key).as_integer();
    // Zero is let through ahead of the range, so 0 and 240 pass while 239 fails.
    if (v != 0 && !in_range(v, 240, 8640)) fail(fmt::format(fmt::runtime(message), v));
    out = static_cast<std::uint32_t>(v);
}

}  // namespace

// Reads the keys in a fixed order and stops at the first one that fails. Paths are resolved with
// project_root; the other values depend on the table alone.
void read_video_table(const toml::value& t, const std::filesystem::path& project_root, RuntimeConfig& rc) {
    get_ranged(t, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}", rc.supersampling);
    get_ranged(t, "depth24_trailing_margin", 0, 64,
               "[video] depth24_trailing_margin out of range (0..64): {}", rc.depth24_trailing_margin);
    get_resolution(t, "internal_resolution", true,
                   "[video] internal_resolution must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, "
                   "8k, display, auto, or a number of lines",
                   rc.internal_resolution);
    get_bool(t, "dynamic_resolution", rc.dynamic_resolution);
    get_resolution(t, "dynamic_resolution_min", false,
                   "[video] dynamic_resolution_min must be 1x..32x, native, 720p, 1080p, 1440p, 4k, 5k, "
                   "8k, display, or a number of lines",
                   rc.dynamic_resolution_min);
    get_ranged(t, "resolution_reference_lines", 120, 1024,
               "[video] resolution_reference_lines out of range (120..1024): {}",
               rc.resolution_reference_lines);
    get_lines_or_zero(t, "match_display_max_lines",
                      "[video] match_display_max_lines must be 0 (no cap) or 240..8640: {}",
                      rc.match_display_max_lines);
    get_lines_or_zero(t, "supersample_disable_at_lines",
                      "[video] supersample_disable_at_lines must be 0 or 240..8640: {}",
                      rc.supersample_disable_at_lines);
    get_ranged(t, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}",
               rc.window_width);
    get_bool(t, "antialiasing", rc.antialiasing);
    // The numbers beside the names are what the config stores, so changing one changes the meaning
    // for the code that reads the field, not for the TOML file.
    get_enum(t, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
             "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}", rc.antialiasing_mode);
    if (t.contains("bloom")) {
        const double v = toml_number(t, "bloom");
        // Written as a negated in-range test so that nan, which TOML allows as a float, is refused
        // as well: comparisons with it are false, and the negation makes them fail.
        if (!(v >= 0.0 && v <= 2.0)) fail(fmt::format("[video] bloom out of range (0.0..2.0): {}", v));
        rc.bloom = static_cast<float>(v);
    }
    if (t.contains("post_shader")) {
        const std::string& text = t.at("post_shader").as_string().str;
        // An empty text is not resolved, because joining it to the root would give a path where
        // none was asked for; the field keeps its earlier value.
        if (!text.empty()) rc.post_shader = host_resolve(project_root, std::filesystem::path(text));
    }
    if (t.contains("supersample")) {
        const double v = toml_number(t, "supersample");
        if (!(v >= 1.0 && v <= 4.0)) fail(fmt::format("[video] supersample out of range (1.0..4.0): {}", v));
        // Stored in thousandths, rounded to the nearest one: 1.5 becomes 1500, and 2.2506 gives
        // 2250.6 + 0.5 = 2251.1, cut to 2251. Adding 0.5 rounds correctly because the value is at
        // least 1.0 here.
        rc.supersample_permille = static_cast<std::int32_t>(v * 1000.0 + 0.5);
    }
    // These numbers are separate from those of fmv_filter: 3 means xbr here and bicubic there, and
    // 2 is not used here.
    get_enum(t, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
             "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}",
             rc.texture_filtering);
    get_enum(t, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
             "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}",
             rc.fmv_filter);
    get_enum(t, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
             "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", rc.renderer);
    get_bool(t, "offer_vulkan", rc.offer_vulkan);
    get_bool(t, "geometry_correction", rc.geometry_correction);
    get_bool(t, "perspective_texturing", rc.perspective_texturing);
    get_bool(t, "pgxp_cpu_mode", rc.pgxp_cpu_mode);
    // The flag records that the file gave a value, so a given number can be told apart from the
    // default even when the two are equal. No range applies.
    if (t.contains("pgxp_tolerance")) {
        rc.pgxp_tolerance = toml_number(t, "pgxp_tolerance");
        rc.has_pgxp_tolerance = true;
    }
    if (t.contains("pgxp_position_fallback")) {
        rc.pgxp_position_fallback = t.at("pgxp_position_fallback").as_boolean();
        rc.has_pgxp_position_fallback = true;
    }
    get_bool(t, "pgxp_preserve_projection", rc.pgxp_preserve_projection);
    get_bool(t, "fmv_chroma_smoothing", rc.fmv_chroma_smoothing);
    get_enum(t, "texture_lod", {{"off", 0}, {"mipmap", 1}},
             "[video] texture_lod must be \"off\" or \"mipmap\": {}", rc.texture_lod);
    get_ranged(t, "anisotropic_filtering", 1, 16, "[video] anisotropic_filtering must be 1..16: {}",
               rc.anisotropic_filtering);
    get_bool(t, "accurate_blending", rc.accurate_blending);
    // The names on and scaled are aliases, both stored as 1.
    get_enum(t, "dithering", {{"off", 0}, {"on", 1}, {"scaled", 1}, {"fine", 2}},
             "[video] dithering must be \"on\", \"fine\" or \"off\": {}", rc.dithering);
    get_bool(t, "pgxp_depth_buffer", rc.pgxp_depth_buffer);
    get_bool(t, "pgxp_color_correction", rc.pgxp_color_correction);
    if (t.contains("pgxp_depth_threshold")) rc.pgxp_depth_threshold = toml_number(t, "pgxp_depth_threshold");
    get_enum(t, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}},
             "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"", rc.pgxp_seam);
    get_bool(t, "pgxp_mod_only", rc.pgxp_mod_only);
    get_enum(t, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
             "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", rc.crt_filter);
    get_bool(t, "scanlines", rc.scanlines);
    if (t.contains("scanline_strength")) {
        const double v = toml_number(t, "scanline_strength");
        // Clamped rather than refused, unlike bloom: 1.5 is stored as 1.0 and -0.2 as 0.0, and
        // reading goes on.
        rc.scanline_strength = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
        // The stored value differs from the one read when the clamp has changed it, so an in-range
        // number gives no warning.
        if (rc.scanline_strength != v)
            config_detail::warn_value(t.at("scanline_strength"), "[video] scanline_strength",
                                      fmt::format("is outside 0.0..1.0; {} is used", rc.scanline_strength));
    }
    get_bool(t, "auto_skip_fmv", rc.auto_skip_fmv);
    get_bool(t, "offer_skip_fmv", rc.offer_skip_fmv);
    get_low32(t, "fmv_skip_total_table", rc.fmv_skip_total_table);
    get_low32(t, "fmv_skip_movie_id", rc.fmv_skip_movie_id);
    get_low32(t, "fmv_skip_end_total", rc.fmv_skip_end_total);
    get_bool(t, "fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (t.contains("fmv_skip_no_xa_hold")) {
        // The low 32 bits are taken first and the range is tested on them. So 4294967300 becomes
        // 4, draws the warning and is accepted, while -1 becomes 4294967295, draws the warning and
        // then fails.
        const auto v = static_cast<std::uint32_t>(t.at("fmv_skip_no_xa_hold").as_integer());
        note_low32(t.at("fmv_skip_no_xa_hold"), "[video] fmv_skip_no_xa_hold", v);
        if (v < 4 || v > 3600) fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
        rc.fmv_skip_no_xa_hold = v;
    }
    get_bool(t, "low_latency_input", rc.low_latency_input);
    get_bool(t, "texture_window_batching", rc.texture_window_batching);
    get_bool(t, "render_thread", rc.render_thread);
    get_bool(t, "offer_render_pipeline", rc.offer_render_pipeline);
    get_bool(t, "present_thread", rc.present_thread);
    get_bool(t, "frame_generation", rc.frame_generation);
    get_enum(t, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
             "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}",
             rc.frame_generation_method);
    // Six names map to four numbers: on and vsync give 1, off and immediate give 0. Adaptive is
    // -1, so the field has to stay signed.
    get_enum(t, "vsync",
             {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}, {"vrr", 2}},
             "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}", rc.vsync);
    get_bool(t, "frame_interpolation", rc.frame_interpolation);
    if (t.contains("frame_interpolation_fps")) {
        const std::int64_t v = t.at("frame_interpolation_fps").as_integer();
        // The upper bound keeps the cast to 32 bits lossless. Zero passes as its own case, while
        // 60 is refused.
        if (v != 0 && !(v >= 90 && v <= INT32_MAX))
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
        rc.frame_interpolation_fps = static_cast<std::int32_t>(v);
    }
    get_bool(t, "offer_frame_interpolation", rc.offer_frame_interpolation);
    if (t.contains("aspect_ratio")) {
        const std::string& text = t.at("aspect_ratio").as_string().str;
        // The parser is handed both fields directly, so width and height come from one text and
        // are not checked again here.
        if (!parse_aspect_ratio(text, rc.aspect_ratio_w, rc.aspect_ratio_h)) {
            fail(
                fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than "
                            "32:9 (e.g. \"4:3\", \"16:9\"): {}",
                            text));
        }
    }
}

void read_launcher_table(const toml::value& t, RuntimeConfig& rc) {
    get_bool(t, "quick_controls", rc.quick_controls);
}

void read_audio_table(const toml::value& t, RuntimeConfig& rc) {
    get_ranged(t, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}", rc.buffer_ms);
    get_bool(t, "spu_hq", rc.spu_hq);
}

void read_controller_table(const toml::value& t, RuntimeConfig& rc) {
    // Writes one boolean key as a pad mode for the chosen players. A key set to false still counts
    // as given: it selects digital and sets has_pad_modes.
    auto analog = [&](const char* key, bool p1, bool p2) {
        if (!t.contains(key)) return;
        const std::uint32_t mode = t.at(key).as_boolean() ? kPadModeAnalog : kPadModeDigital;
        if (p1) rc.p1_mode = mode;
        if (p2) rc.p2_mode = mode;
        rc.has_pad_modes = true;
    };
    auto mode = [&](const char* key, bool p1, bool p2) {
        if (!t.contains(key)) return;
        // 0 marks an unknown name, which works as long as neither pad mode constant is 0. Letter
        // case does not matter, and hybrid does not get this far because the call throws.
        auto m = static_cast<std::uint32_t>(pad_mode_from_string(t.at(key).as_string().str, 0));
        if (m == 0) {
            config_detail::warn_value(t.at(key), std::string("[controller] ") + key,
                                      "is not \"analog\" or \"digital\"; analog is used");
            // An unknown name is not an error: it selects analog after the warning and still
            // overrides what earlier keys had set.
            m = kPadModeAnalog;
        }
        if (p1) rc.p1_mode = m;
        if (p2) rc.p2_mode = m;
        rc.has_pad_modes = true;
    };
    // Later calls overwrite earlier ones, so a player's own key beats the default of its group,
    // and the mode group beats the analog group. With default_analog = true, p1_analog = false and
    // default_mode = "analog", player 1 goes analog, digital, then analog again.
    analog("default_analog", true, true);
    analog("p1_analog", true, false);
    analog("p2_analog", false, true);
    mode("default_mode", true, true);
    mode("p1_mode", true, false);
    mode("p2_mode", false, true);
    // The tuples hold pointers to the config's fields, so the loop writes straight into rc
    // although its variables are copies.
    for (auto [key, text, flag] : {std::tuple{"p1_device", &rc.p1_device, &rc.has_p1_device},
                                   std::tuple{"p2_device", &rc.p2_device, &rc.has_p2_device}}) {
        if (!t.contains(key)) continue;
        *text = t.at(key).as_string().str;
        // An empty text is stored but does not raise the flag, nor does it clear one that is
        // already set.
        if (!text->empty()) *flag = true;
    }
    get_bool(t, "lock_mode", rc.lock_mode);
    get_bool(t, "lock_device", rc.lock_device);
    // The read stands before the || so that it runs even if the flag is already true. The same
    // holds for multitap_port and anti_deadzone below.
    rc.has_deadzone = get_ranged(t, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}",
                                 rc.deadzone) ||
                      rc.has_deadzone;
    rc.has_multitap_port =
        get_ranged(t, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}",
                   rc.multitap_port) ||
        rc.has_multitap_port;
    // The flag is set for false too, which keeps an explicit multitap = false distinct from a
    // missing key.
    if (t.contains("multitap")) {
        rc.multitap = t.at("multitap").as_boolean();
        rc.has_multitap = true;
    }
    if (t.contains("multitap_analog")) {
        rc.multitap_analog = t.at("multitap_analog").as_boolean();
        rc.has_multitap_analog = true;
    }
    get_bool(t, "legacy_pad_config", rc.legacy_pad_config);
    if (t.contains("direct_shortcut")) {
        const std::string& text = t.at("direct_shortcut").as_string().str;
        // The comparison is exact, so Rewind with a capital is refused, unlike the pad mode names.
        if (text != "rewind" && text != "save_state_menu" && text != "fast_forward" &&
            text != "fast_forward_toggle") {
            fail(
                fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                            "fast_forward_toggle, got '{}'",
                            text));
        }
        // Both keys are needed together. Checking here, before either field is written, keeps a
        // shortcut without its button out of the config; a button given alone is not read at all.
        if (!t.contains("direct_shortcut_button"))
            fail("[controller] direct_shortcut needs direct_shortcut_button");
        rc.direct_shortcut = text;
        // The button name is stored as written, with no check against a list here.
        rc.direct_shortcut_button = t.at("direct_shortcut_button").as_string().str;
    }
    get_bool(t, "experimental_jogcon_force_feedback", rc.experimental_jogcon_force_feedback);
    get_bool(t, "experimental_jogcon_force_feedback_invert", rc.experimental_jogcon_force_feedback_invert);
    rc.has_anti_deadzone =
        get_ranged(t, "anti_deadzone", 0, 32767, "[controller] anti_deadzone out of range (0..32767): {}",
                   rc.anti_deadzone) ||
        rc.has_anti_deadzone;
}

}  // namespace config_detail

}  // namespace TessaryV4
