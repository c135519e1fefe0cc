// The front end's display mode and the video choices, with the values the
// program starts with.

#include "gpu/present/present_globals.h"

std::int32_t g_headless;
std::int32_t g_headless_opengl;
std::int32_t g_hidden_window;
std::int32_t g_fullscreen;

std::int32_t g_video_renderer = 1;
std::int32_t g_video_scale = 1;
std::int32_t g_video_requested_scale = 1;
std::int32_t g_video_scale_applies = 1;
std::int32_t g_title_scale = 1;
std::int32_t g_video_ss_milli = 1000;
std::int32_t g_title_ss_milli = 1000;
std::int32_t g_video_aspect_num = 4;
std::int32_t g_video_aspect_den = 3;
std::int32_t g_video_win_w;
std::int32_t g_video_vsync = 1;
std::int32_t g_video_aa = 1;
std::int32_t g_video_post_aa;
float g_video_bloom;
char g_video_post_shader[1024];
std::int32_t g_logical_w = 640;
double g_fov_scale = 1.0;
std::int32_t g_low_latency_input = 1;
std::int32_t g_frame_interpolation;
std::int32_t g_frame_interpolation_fps;
std::int32_t g_auto_skip_fmv;
std::int32_t g_render_thread;
std::int32_t g_render_thread_frames = 2;
std::int32_t g_present_thread;
std::int32_t g_present_thread_slots = 3;
std::int32_t g_frame_generation;
std::int32_t g_frame_generation_method;
double g_frame_period_ms = 1000.0 / 59.94;
double g_guest_frame_period_ms = 1000.0 / 59.94;
std::int32_t g_gl_fbo_present = 1;
std::int32_t g_gl_active;
std::int32_t g_vk_active;
