// Definitions and start values of the process-wide presentation state: refresh, pacing, video,
// widescreen, smoothing and turbo-load settings.

#include "gpu/present/present_settings.h"

double g_host_refresh_hz = 0.0;
double g_host_refresh_max_hz = 0.0;
int g_host_refresh_display_idx = -2;
std::uint64_t g_host_refresh_last_probe_ms = 0;
int g_video_timing_generation_seen = -1;
int g_mod_native_vblank_rate = 0;
std::uint32_t g_present_slow_count = 0;
int g_present_vsync_disabled = 0;
int g_netplay_vsync_forced_off = 0;
std::uint64_t s_frame_pacer = 0;

std::int32_t g_video_internal_res = 0;
std::int32_t g_video_internal_res_env = 0;
int g_video_dynres = 0;
int g_video_dynres_env = -1;
int g_video_dynres_min = 720;
int g_video_dynres_min_env = 0;
int g_video_ref_lines = 240;
int g_video_match_max_lines = 0;
int g_video_ss_disable_at_lines = 0;
int g_video_screen = 0;
int g_video_texfilter = 0;
int g_video_fmv_filter = 0;
int g_video_scanlines = 0;
float g_video_scanline_strength = 0.5f;

std::int32_t g_video_res_applied_ir = 0;
std::int32_t g_video_res_applied_ss = 1000;

int g_ws_engaged = 1;
int g_ws_native_wide = 1;
int g_ws_projection_mode = -1;
int g_ws_projection_num = 4;
int g_ws_projection_den = 3;
int g_ws_adaptive_view = 0;
int g_ws_adaptive_max_num = 16;
int g_ws_adaptive_max_den = 9;
std::uint32_t g_ws_anchor_addr = 0;
std::uint8_t g_ws_hud_sprt = 0;

int g_smooth_60fps = 0;
int g_video_depth24_trailing_margin = 8;
int g_turbo_loads_enabled = 0;
int g_turbo_load_release_frames = 6;
int g_turbo_load_wall_multiplier = 0;
int g_turbo_audio_sink_enabled = 0;
std::uint64_t g_turbo_loads_frames = 0;
int g_fmv_skip_no_xa = 0;
int g_fmv_skip_no_xa_hold = 4;
std::uint32_t g_fmv_skip_total_table = 0;
std::uint32_t g_fmv_skip_movie_id = 0;
std::uint32_t g_fmv_skip_end_total = 3;

int g_netplay_local_viewport = 0;
int g_netplay_local_viewport_projection = 0;
int s_netplay_sw_gpu_locked = 0;
int s_netplay_gl_present = 0;
int s_netplay_sim_native_scale = 0;

int s_presentation_fast_forward = 0;
