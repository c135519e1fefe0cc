// The front end's display mode and the video choices that the configuration
// and the command line settle before the session starts; presentation reads
// them every frame and the host sets them at start-up. Values are 0/1 ints
// where the name says "flag".
#pragma once

#include <cstdint>

// Front-end mode: no window and no devices; hidden OpenGL validation
// window; window created hidden.
extern std::int32_t g_headless;
extern std::int32_t g_headless_opengl;
extern std::int32_t g_hidden_window;
extern std::int32_t g_fullscreen;  // 0 windowed, 1 borderless, 2 exclusive

// Video choices (defaults as the program starts).
extern std::int32_t g_video_renderer;         // 0 software, 1 OpenGL, 2 Vulkan [1]
extern std::int32_t g_video_scale;            // applied internal-resolution multiplier [1]
extern std::int32_t g_video_requested_scale;  // configured multiplier [1]
extern std::int32_t g_video_scale_applies;    // [1]
extern std::int32_t g_title_scale;            // [1]
extern std::int32_t g_video_ss_milli;         // supersampling in thousandths [1000]
extern std::int32_t g_title_ss_milli;         // [1000]
extern std::int32_t g_video_aspect_num;       // [4]
extern std::int32_t g_video_aspect_den;       // [3]
extern std::int32_t g_video_win_w;            // configured window width, <= 0 automatic
extern std::int32_t g_video_vsync;            // [1]
extern std::int32_t g_video_aa;               // [1]
extern std::int32_t g_video_post_aa;          // 0 off, 1 fxaa, 2 fxaa_hq
extern float g_video_bloom;                   // bloom strength 0..2 [0]
extern char g_video_post_shader[1024];        // the user post-effect preset, empty for none
extern std::int32_t g_logical_w;              // [640]
extern double g_fov_scale;                    // [1.0]
extern std::int32_t g_low_latency_input;      // [1]
extern std::int32_t g_frame_interpolation;
extern std::int32_t g_frame_interpolation_fps;
extern std::int32_t g_auto_skip_fmv;
extern std::int32_t g_render_thread;
// Frames the emulation thread may run ahead of the render thread.
extern std::int32_t g_render_thread_frames;
extern std::int32_t g_present_thread;
// Slots of the present thread's ring.
extern std::int32_t g_present_thread_slots;  // [3]
extern std::int32_t g_frame_generation;
extern std::int32_t g_frame_generation_method;  // 0 redraw, 1 reprojection
extern double g_frame_period_ms;        // [1000 / 59.94]
extern double g_guest_frame_period_ms;  // [1000 / 59.94]
extern std::int32_t g_gl_fbo_present;   // [1]

// The renderer that presents (set once its context is up).
extern std::int32_t g_gl_active;
extern std::int32_t g_vk_active;

// Puts the video choices and the fullscreen mode back to the values the
// program starts with, so a run's configuration starts from them and not
// from what an earlier run in this process chose. The front-end mode and
// the presenting renderer are left alone.
void present_video_choices_reset();
