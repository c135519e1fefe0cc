// Frame generation's outside face: the switch and method, the display and
// guest rates planning works with, the per-triangle source note of the GPU
// core, the holds dynamic resolution imposes, the counters and costs, and
// the statistics text of the debug server.
#pragma once

#include <cstdint>

extern "C" {

void gl_renderer_set_frame_generation(int on);
int gl_renderer_frame_generation(void);
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method(void);
void gl_renderer_frame_gen_configure(double refresh_hz, double guest_hz);

// The frame-generation sources of one triangle the GPU core draws with
// precise vertices: per vertex the source id, view-space x, y, z and
// projection distance, then the drawn screen positions.
void gl_renderer_fg_source(const uint32_t ids[3], const int32_t vx[3], const int32_t vy[3],
                           const int32_t vz[3], const int32_t h[3], const int xs[3], const int ys[3]);

void gl_renderer_frame_gen_hold(int kind, double seconds);
double gl_renderer_frame_gen_real_share(void);
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* real);
void gl_renderer_frame_gen_costs(uint64_t* generated, uint64_t* measured, uint64_t* cost_ns);

// The statistics as the body of one JSON object; returns the characters
// written (the text is cut at a whole key when the buffer is too small).
int gl_renderer_frame_gen_json(char* buf, int size);

}  // extern "C"

// The real frame's share of a guest frame while in-between frames are
// generated, from the flip cadence, the rates and the costs (seconds).
double fg_real_share(int flip_vb, double guest_hz, double refresh_hz, double gen_estimate, double swap_ema);

// Fills the GPU core's frame-generation entries.
void frame_gen_attach_machine_hooks(void);
// Joins frame generation to the OpenGL render thread's records and tick.
void frame_gen_attach_render_thread(void);
