// Runtime settings of the game description: the [localization], [runtime],
// [tamblo_timing], [timing], [video], [launcher], [audio] and [controller]
// tables, read into one plain record with its defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One RAM predicate that gates the guest cycle scale: the scale applies
// while (word of `size` bytes at `addr`) & mask == value.
struct GuestCycleScaleGate {
    std::uint32_t addr = 0;
    std::uint32_t size = 4;
    std::uint32_t mask = 0xFFFFFFFFu;
    std::uint32_t value = 0;
};

namespace TessaryV4 {

// Pad modes shared by the game description and the user settings.
inline constexpr int kPadModeAnalog = 1;
inline constexpr int kPadModeDigital = 2;

struct RuntimeConfig {
    struct LanguageOption {
        std::string code;
        std::string label;
    };
    // A disc read pattern served at instant speed once its arm LBA is read.
    struct WarmCdRoute {
        std::int32_t arm_lba = 0;
        std::vector<std::int32_t> lbas;
        std::int32_t instant_max_per_frame = 32;
    };

    bool has_debug_port = false;
    std::uint16_t debug_port = 0;
    std::string language = "en";
    std::vector<LanguageOption> languages;
    bool has_window_title = false;
    std::string window_title;
    bool has_controller = false;
    std::string controller;
    bool has_memcard_dir = false;
    std::filesystem::path memcard_dir;
    bool has_disc_speed = false;
    std::string disc_speed;
    bool has_instant_max_per_frame = false;
    std::uint32_t instant_max_per_frame = 0;
    std::vector<WarmCdRoute> warm_cd_routes;
    bool fast_boot = false;
    bool openbios = true;
    bool bios_hle = true;
    bool bios_hle_keep_intro = false;
    bool hide_hidden_mod_features = false;
    bool hle_scheduler = true;
    bool overlay_cache = false;
    bool overlay_capture_history = false;
    std::string overlay_capture_persist_dir;
    bool turbo_loads = false;
    bool has_turbo_loads = false;
    bool offer_turbo_loads = false;
    bool has_offer_turbo_loads = false;
    bool turbo_audio_sink = false;
    bool idle_skip = false;
    bool idle_skip_store_counters = false;
    std::vector<std::uint32_t> idle_skip_store_counter_sites;
    bool has_overlay_autocompile_cmd = false;
    std::string overlay_autocompile_cmd;
    bool has_overlay_autocompile_cmd_tcc = false;
    std::string overlay_autocompile_cmd_tcc;
    std::string overlay_backend;
    bool has_overlay_region_floor = false;
    std::uint32_t overlay_region_floor = 0;
    std::vector<std::uint32_t> overlay_native_block;
    bool has_tamblo_timing = false;
    std::string tamblo_mode = "stock";
    std::uint32_t tamblo_extra_early = 0;
    std::uint32_t tamblo_extra_late = 0;
    std::uint32_t supersampling = 1;
    std::uint32_t depth24_trailing_margin = 8;
    std::int32_t internal_resolution = 0;
    bool dynamic_resolution = false;
    std::int32_t dynamic_resolution_min = 720;
    std::uint32_t resolution_reference_lines = 240;
    std::uint32_t match_display_max_lines = 0;
    std::uint32_t supersample_disable_at_lines = 0;
    std::uint32_t window_width = 0;
    bool antialiasing = true;
    std::int32_t antialiasing_mode = 0;  // 0 off, 1 fxaa, 2 fxaa_hq
    float bloom = 0.0f;
    std::filesystem::path post_shader;
    std::int32_t supersample_permille = 1000;
    std::int32_t texture_filtering = 0;  // 0 nearest, 1 bilinear, 3 xbr
    std::int32_t fmv_filter = 0;         // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
    std::int32_t renderer = 1;           // 0 software, 1 opengl, 2 vulkan
    bool geometry_correction = false;
    bool perspective_texturing = false;
    bool pgxp_cpu_mode = false;
    double pgxp_tolerance = 0.5;
    bool has_pgxp_tolerance = false;
    bool pgxp_position_fallback = true;
    bool has_pgxp_position_fallback = false;
    bool pgxp_preserve_projection = false;
    bool pgxp_depth_buffer = false;
    bool fmv_chroma_smoothing = false;
    std::int32_t texture_lod = 0;  // 0 off, 1 mipmap
    std::uint32_t anisotropic_filtering = 1;
    bool accurate_blending = true;
    std::int32_t dithering = 1;  // 0 off, 1 on, 2 fine
    bool pgxp_color_correction = false;
    std::int32_t pgxp_seam = 0;  // 0 off, 1 fine, 2 wide
    double pgxp_depth_threshold = 4096.0;
    bool pgxp_mod_only = false;
    bool offer_vulkan = false;
    bool offer_render_pipeline = true;
    bool quick_controls = false;
    bool texture_window_batching = false;
    bool render_thread = false;
    bool frame_generation = false;
    std::int32_t frame_generation_method = 0;  // 0 redraw, 1 reprojection
    std::uint32_t guest_cycle_scale = 1;
    bool guest_cycle_scale_gated = false;
    bool guest_cycle_scale_batch = false;
    std::vector<GuestCycleScaleGate> guest_cycle_scale_gates;
    bool present_thread = false;
    bool low_latency_input = true;
    std::int32_t vsync = 1;  // -1 adaptive, 0 off, 1 on, 2 variable refresh
    bool frame_interpolation = false;
    std::int32_t frame_interpolation_fps = 0;
    bool offer_frame_interpolation = true;
    std::int32_t crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
    bool scanlines = false;
    double scanline_strength = 0.5;
    bool auto_skip_fmv = false;
    bool offer_skip_fmv = true;
    std::uint32_t fmv_skip_total_table = 0;
    std::uint32_t fmv_skip_movie_id = 0;
    std::uint32_t fmv_skip_end_total = 0;
    bool fmv_skip_no_xa = false;
    std::uint32_t fmv_skip_no_xa_hold = 4;
    std::int32_t aspect_ratio_w = 4;
    std::int32_t aspect_ratio_h = 3;
    std::uint32_t buffer_ms = 180;
    bool spu_hq = false;
    bool has_pad_modes = false;
    std::uint32_t p1_mode = kPadModeAnalog;
    std::uint32_t p2_mode = kPadModeAnalog;
    bool has_p1_device = false;
    bool has_p2_device = false;
    std::string p1_device;
    std::string p2_device;
    bool lock_mode = false;
    bool lock_device = false;
    bool has_deadzone = false;
    std::uint32_t deadzone = 0;
    bool has_multitap_port = false;
    std::uint32_t multitap_port = 1;
    std::string direct_shortcut;
    std::string direct_shortcut_button;
    bool experimental_jogcon_force_feedback = false;
    bool experimental_jogcon_force_feedback_invert = false;
    bool has_multitap_analog = false;
    bool multitap_analog = true;
    bool has_multitap = false;
    bool multitap = true;
    bool legacy_pad_config = false;
    bool has_anti_deadzone = false;
    std::uint32_t anti_deadzone = 0;
};

// Pad mode of a game description text (ASCII case-insensitive): "analog"
// 1, "digital" 2, anything else `fallback`. "hybrid" throws
// std::runtime_error: it is a mod policy, not a game description value.
int pad_mode_from_string(const std::string& text, int fallback);

// 2 gives "digital", anything else "analog".
const char* pad_mode_to_string(int mode);

}  // namespace TessaryV4
