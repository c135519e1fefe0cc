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

// The video choices a configuration starts from, as the program starts
// with them: one list for the copy taken before main (from the definitions
// above, already in place) and for putting them back.
#define PRESENT_PROGRAM_START_CHOICES(X) \
    X(g_fullscreen) \
    X(g_video_renderer) \
    X(g_video_scale) \
    X(g_video_requested_scale) \
    X(g_video_scale_applies) \
    X(g_title_scale) \
    X(g_video_ss_milli) \
    X(g_title_ss_milli) \
    X(g_video_aspect_num) \
    X(g_video_aspect_den) \
    X(g_video_win_w) \
    X(g_video_vsync) \
    X(g_video_aa) \
    X(g_video_post_aa) \
    X(g_video_bloom) \
    X(g_logical_w) \
    X(g_fov_scale) \
    X(g_low_latency_input) \
    X(g_frame_interpolation) \
    X(g_frame_interpolation_fps) \
    X(g_auto_skip_fmv) \
    X(g_render_thread) \
    X(g_render_thread_frames) \
    X(g_present_thread) \
    X(g_present_thread_slots) \
    X(g_frame_generation) \
    X(g_frame_generation_method) \
    X(g_frame_period_ms) \
    X(g_guest_frame_period_ms) \
    X(g_gl_fbo_present)

struct PresentProgramStartChoices {
#define PRESENT_CHOICE_FIELD(name) decltype(name) name##_at_start = name;
    PRESENT_PROGRAM_START_CHOICES(PRESENT_CHOICE_FIELD)
#undef PRESENT_CHOICE_FIELD
};

const PresentProgramStartChoices present_program_start_choices;

}  // namespace

void present_video_choices_reset() {
    const PresentProgramStartChoices& d = present_program_start_choices;
#define PRESENT_CHOICE_RESTORE(name) name = d.name##_at_start;
    PRESENT_PROGRAM_START_CHOICES(PRESENT_CHOICE_RESTORE)
#undef PRESENT_CHOICE_RESTORE
    g_video_post_shader[0] = '\0';
}
#undef PRESENT_PROGRAM_START_CHOICES
