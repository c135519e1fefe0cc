// Process-wide presentation state that is not the host's: the host panel's
// measured refresh, the pacer deadline, the internal-resolution requests,
// the widescreen projection and the software present options. The video
// choices settled at start-up (scale, aspect, vsync, renderer, headless,
// ...) are in gpu/present/present_globals.h. All are owned by the
// emulation thread.
#pragma once

#include <cstdint>

// Host panel and pacing.
extern double g_host_refresh_hz;        // current panel refresh, 0 unknown
extern double g_host_refresh_max_hz;    // highest refresh at the current size
extern int g_host_refresh_display_idx;  // display measured, -2 none
extern std::uint64_t g_host_refresh_last_probe_ms;
extern int g_video_timing_generation_seen;
extern int g_mod_native_vblank_rate;  // a mod fixed the vblank rate
extern std::uint32_t g_present_slow_count;  // presents slower than 250 ms before vsync was given up
extern int g_present_vsync_disabled;        // set after three slow presents
extern int g_netplay_vsync_forced_off;
extern std::uint64_t s_frame_pacer;  // next deadline in counter ticks, 0 unanchored

// Internal-resolution requests (codes as psx_ir_parse gives them).
extern std::int32_t g_video_internal_res;      // [0]
extern std::int32_t g_video_internal_res_env;  // [0]
extern int g_video_dynres;                     // [0]
extern int g_video_dynres_env;                 // [-1] not given
extern int g_video_dynres_min;                 // [720] lowest internal resolution of dynamic resolution
extern int g_video_dynres_min_env;             // [0] the environment value wins when non-zero
extern int g_video_ref_lines;                  // [240]
extern int g_video_match_max_lines;            // [0] no cap
extern int g_video_ss_disable_at_lines;        // [0] never
extern int g_video_screen;                     // [0]
extern int g_video_texfilter;                  // [0]
extern int g_video_fmv_filter;                 // [0]
extern int g_video_scanlines;                  // [0]
extern float g_video_scanline_strength;        // [0.5]

// Applied-resolution record (read by diagnostics on other threads).
extern std::int32_t g_video_res_applied_ir;
extern std::int32_t g_video_res_applied_ss;

// Widescreen projection.
extern int g_ws_engaged;           // [1]
extern int g_ws_native_wide;       // [1]
extern int g_ws_projection_mode;   // [-1] none handed out
extern int g_ws_projection_num;    // [4]
extern int g_ws_projection_den;    // [3]
extern int g_ws_adaptive_view;     // [0]
extern int g_ws_adaptive_max_num;  // [16] (0: no limit)
extern int g_ws_adaptive_max_den;  // [9]
extern std::uint32_t g_ws_anchor_addr;
extern std::uint8_t g_ws_hud_sprt;

// Software present and frame skipping.
extern int g_smooth_60fps;                   // [0]
extern int g_video_depth24_trailing_margin;  // [8]
extern int g_turbo_loads_enabled;            // [0]
extern int g_turbo_load_release_frames;      // [6]
extern int g_turbo_load_wall_multiplier;     // [0]
extern int g_turbo_audio_sink_enabled;       // [0]
extern std::uint64_t g_turbo_loads_frames;
// Movie auto-skip: skipping also without XA audio for a hold of vblanks,
// and the title's table of movie frame totals (0 none) with the guest byte
// naming the movie and the total that ends it.
extern int g_fmv_skip_no_xa;                  // [0]
extern int g_fmv_skip_no_xa_hold;             // [4]
extern std::uint32_t g_fmv_skip_total_table;  // [0]
extern std::uint32_t g_fmv_skip_movie_id;     // [0]
extern std::uint32_t g_fmv_skip_end_total;    // [3]

// Netplay own view: each seat sees its own half of a split screen, and
// whether the game renders that view through the projection renderer.
extern int g_netplay_local_viewport;             // [0]
extern int g_netplay_local_viewport_projection;  // [0]

// Netplay CPU-present flags: any of them keeps the CPU present path at
// native scale.
extern int s_netplay_sw_gpu_locked;
extern int s_netplay_gl_present;
extern int s_netplay_sim_native_scale;

// 1 while this vblank runs fast-forwarded (manual, turbo load, FMV skip).
extern int s_presentation_fast_forward;
