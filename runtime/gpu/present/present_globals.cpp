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

namespace {

// The choices as the program starts: read once, before main, from the
// definitions above (constant-initialised, so already in place).
struct PresentProgramStartChoices {
    std::int32_t fullscreen = g_fullscreen;
    std::int32_t renderer = g_video_renderer;
    std::int32_t scale = g_video_scale;
    std::int32_t requested_scale = g_video_requested_scale;
    std::int32_t scale_applies = g_video_scale_applies;
    std::int32_t title_scale = g_title_scale;
    std::int32_t ss_milli = g_video_ss_milli;
    std::int32_t title_ss_milli = g_title_ss_milli;
    std::int32_t aspect_num = g_video_aspect_num;
    std::int32_t aspect_den = g_video_aspect_den;
    std::int32_t win_w = g_video_win_w;
    std::int32_t vsync = g_video_vsync;
    std::int32_t aa = g_video_aa;
    std::int32_t post_aa = g_video_post_aa;
    float bloom = g_video_bloom;
    std::int32_t logical_w = g_logical_w;
    double fov_scale = g_fov_scale;
    std::int32_t low_latency_input = g_low_latency_input;
    std::int32_t frame_interpolation = g_frame_interpolation;
    std::int32_t frame_interpolation_fps = g_frame_interpolation_fps;
    std::int32_t auto_skip_fmv = g_auto_skip_fmv;
    std::int32_t render_thread = g_render_thread;
    std::int32_t render_thread_frames = g_render_thread_frames;
    std::int32_t present_thread = g_present_thread;
    std::int32_t present_thread_slots = g_present_thread_slots;
    std::int32_t frame_generation = g_frame_generation;
    std::int32_t frame_generation_method = g_frame_generation_method;
    double frame_period_ms = g_frame_period_ms;
    double guest_frame_period_ms = g_guest_frame_period_ms;
    std::int32_t gl_fbo_present = g_gl_fbo_present;
};

const PresentProgramStartChoices present_program_start_choices;

}  // namespace

void present_video_choices_reset() {
    const PresentProgramStartChoices& d = present_program_start_choices;
    g_fullscreen = d.fullscreen;
    g_video_renderer = d.renderer;
    g_video_scale = d.scale;
    g_video_requested_scale = d.requested_scale;
    g_video_scale_applies = d.scale_applies;
    g_title_scale = d.title_scale;
    g_video_ss_milli = d.ss_milli;
    g_title_ss_milli = d.title_ss_milli;
    g_video_aspect_num = d.aspect_num;
    g_video_aspect_den = d.aspect_den;
    g_video_win_w = d.win_w;
    g_video_vsync = d.vsync;
    g_video_aa = d.aa;
    g_video_post_aa = d.post_aa;
    g_video_bloom = d.bloom;
    g_video_post_shader[0] = '\0';
    g_logical_w = d.logical_w;
    g_fov_scale = d.fov_scale;
    g_low_latency_input = d.low_latency_input;
    g_frame_interpolation = d.frame_interpolation;
    g_frame_interpolation_fps = d.frame_interpolation_fps;
    g_auto_skip_fmv = d.auto_skip_fmv;
    g_render_thread = d.render_thread;
    g_render_thread_frames = d.render_thread_frames;
    g_present_thread = d.present_thread;
    g_present_thread_slots = d.present_thread_slots;
    g_frame_generation = d.frame_generation;
    g_frame_generation_method = d.frame_generation_method;
    g_frame_period_ms = d.frame_period_ms;
    g_guest_frame_period_ms = d.guest_frame_period_ms;
    g_gl_fbo_present = d.gl_fbo_present;
}
