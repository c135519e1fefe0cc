// The OpenGL renderer's render-thread mode: the record opcodes, the backend
// table of proxies that queue records (`GL_RT_BACKEND`), the executor that
// runs them on the render thread, and the switch that turns the mode on and
// off, keeps the two CPU copies of VRAM consistent and reports statistics.
#pragma once

#include <stdint.h>

#include "gpu/gl/render_thread.h"
#include "gpu_backend.h"

// Record opcodes; the payload of a backend record is the operation's
// arguments in order, one 32-bit little-endian slot each.
enum RtCmdOp {
    RT_OP_SEMI = 1,
    RT_OP_MASK = 2,
    RT_OP_TEXWIN = 3,
    RT_OP_MODULATION = 4,
    RT_OP_PRECISE = 5,
    RT_OP_PERSPECTIVE = 6,
    RT_OP_FILL = 7,
    RT_OP_COPY = 8,
    RT_OP_FLAT_TRI = 9,
    RT_OP_GOURAUD_TRI = 10,
    RT_OP_TEX_TRI = 11,
    RT_OP_SHADED_TEX_TRI = 12,
    RT_OP_FLAT_RECT = 13,
    RT_OP_TEX_RECT = 14,
    RT_OP_TEX_RECT_SCALED = 15,
    RT_OP_LINE = 16,
    RT_OP_SHADED_LINE = 17,
    RT_OP_VRAM_WRITE = 18,
    RT_OP_TRANSFER_IN = 19,
    RT_OP_DRAW_AREA = 20,
    RT_OP_DRAW_OFFSET = 21,
    RT_OP_WIDE_CONFIGURE = 22,
    RT_OP_WIDE_VIEW = 23,
    RT_OP_WIDE_TARGET = 24,
    RT_OP_WIDE_DISABLE = 25,
    RT_OP_WIDE_CLEAR = 26,
    RT_OP_WIDE_CLEAR_MARGINS = 27,
    RT_OP_PROJECTED_TRI = 28,
    RT_OP_WIDE_RECOVERY = 29,
    RT_OP_INTERP_SUSPEND = 30,
    RT_OP_PRESENT_VRAM = 31,
    RT_OP_PRESENT_WIDE = 32,
    RT_OP_WS_ENV = 33,
    RT_OP_FBO_PEEK = 34,
    RT_OP_RESERVED = 35,
    RT_OP_SCALE = 36,
    RT_OP_FRAME_BOUNDARY = 37,
    RT_OP_FG_SOURCE = 38,
    RT_OP_DEPTH = 39,
    RT_OP_HD_NOTE = 40,
    RT_OP_DITHER = 41,
    RT_OP_WIDE_FEEDBACK = 42,
};

// The present record's head (80 bytes), followed for each set bit i of
// `mask` in increasing order by w[i] x h[i] 32-bit overlay pixels.
typedef struct RtPresentHead {
    uint32_t osd_needs_present;
    uint32_t mask;  // bit i: image i follows (0 OSD, 1 volume, 2 rewind, 3 menu)
    int32_t w[4];
    int32_t h[4];
    float rewind_slide;
    uint32_t params[8];
    uint32_t count;
} RtPresentHead;

// The largest transfer a record carries: all of VRAM.
#define RT_TRANSFER_MAX_W 1024
#define RT_TRANSFER_MAX_H 512

#ifdef __cplusplus
extern "C" {
#endif

extern const GpuBackendOps GL_RT_BACKEND;

// 1 when the caller must record (the render thread runs, the caller is not
// it and holds no exclusive access, the display is 15-bit); 0 when it runs
// the direct operation. A 24-bit display takes exclusive access first.
int rth_record_mode(void);
// Queues a present record (op 31 or 32) with up to 8 parameters and the
// overlay images; 1 when queued, 0 when refused.
int rth_record_present(int op, int count, const uint32_t *words);
// Whether the render thread may run now.
int gl_rth_eligible(void);
// The render thread's context callback and record executor.
void gl_rth_ctx(void *context, int current);
void gl_rth_exec(void *context, const RtCmdHeader *hdr, const void *payload);
// Pauses the open frame's cost measurement (work that is not the frame's
// own, such as an in-between frame, runs meanwhile).
void rthf_pause(void);
// Resumes the frame-cost measurement after a pause.
void rthf_resume(void);

// The present records' consumer (the present path): run on the render
// thread with the record's op and head, the overlay pixels following it.
typedef void (*GlRthPresentFn)(int op, const RtPresentHead *head);
void gl_rth_set_present_handler(GlRthPresentFn fn);
// The overlay providers whose images a present record snapshots (each
// returns non-zero with pixels and size when its image shows); null
// members are absent. Filled by the present path.
typedef struct GlRthOverlaySources {
    int (*needs_present)(void);
    int (*image[4])(uint32_t **pixels, int *w, int *h);
    float (*rewind_slide)(void);
    int (*present_done)(void);
} GlRthOverlaySources;
void gl_rth_set_overlay_sources(const GlRthOverlaySources *sources);

// Frame generation on the render thread (filled by the present path; null
// members are absent): the present step, which returns 0 when it dropped
// the record, 1 when it took it (shown through `show` or consumed) and -1
// when frame generation is off; the deadline tick; the drawing area of a
// record (the buffer the game draws into) and a triangle's source note.
typedef struct GlRthFrameGenHooks {
    int (*present)(int op, const RtPresentHead *head, int stale, GlRthPresentFn show);
    RtTickFn tick;
    void (*draw_area)(int x1, int y1, int x2, int y2);
    void (*source_note)(const int32_t words[21]);
    // Every well-formed record, before it is executed.
    void (*record)(const RtCmdHeader *hdr, const void *payload);
    // The render thread is about to give up its context.
    void (*context_released)(void);
    // Whether frames are measured for frame generation, and each measured
    // real frame's CPU and GPU nanoseconds (GPU 0 when not timed).
    int (*measure_wanted)(void);
    void (*real_cost)(uint64_t cpu_ns, uint64_t gpu_ns);
    // Each emulated frame boundary, on the emulation thread.
    void (*frame_boundary)(void);
    // What the captured frames drew from no longer holds (the VRAM
    // authority changed); called under exclusive access.
    void (*frames_stale)(void);
    // The render thread starts: the captures begin afresh.
    void (*capture_restart)(void);
} GlRthFrameGenHooks;
void gl_rth_set_frame_gen_hooks(const GlRthFrameGenHooks *hooks);
// The tick the render thread is started with.
RtTickFn gl_rth_frame_gen_tick(void);
// Tells frame generation of an emulated frame boundary.
void gl_rth_frame_gen_boundary(void);
// Tells frame generation its captured frames are stale.
void gl_rth_frame_gen_stale(void);
// Tells frame generation the render thread starts capturing afresh.
void gl_rth_frame_gen_restart(void);
// A buffer swap the render thread made (nanoseconds): left out of the
// measured frame's CPU time.
void gl_rth_note_swap(uint64_t ns);

// Frame interpolation as the presenter has it configured (the render
// thread stays off while it is on).
void gl_rth_set_interpolation(int on);

// The switch (emulation thread).
int gl_renderer_render_thread_start(int frames_in_flight);
void gl_renderer_render_thread_stop(void);
int gl_renderer_render_thread_active(void);
void gl_renderer_render_thread_frame_boundary(void);
// The statistics as a JSON object body; returns the characters written
// (always a complete text, empty when even the first key does not fit).
int gl_renderer_render_thread_json(char *buf, int size);
// Takes exclusive access for a caller that has just written the public
// CPU copy itself (a state load): the private copy is not copied over it.
void gl_renderer_render_thread_sync_keep_public(const char *label);
// The operation table the GPU front door uses for OpenGL.
const GpuBackendOps *gl_backend_get_current(void);
// Ring size of the next start (32 MiB unless a test asks otherwise).
void gl_renderer_render_thread_set_ring_bytes(uint64_t bytes);
// Per-frame cost measurement on the render thread (off until asked for);
// returns whether it was asked for before.
int gl_renderer_render_thread_measure(int on);
int gl_renderer_render_thread_measuring(void);
// The measurement totals: frames measured, cost ns (per frame the longer
// of CPU and GPU time), CPU ns, GPU ns, GPU-timed frames, measurements
// dropped; nothing with a null pointer.
void gl_renderer_render_thread_costs(uint64_t out[6]);
// An HD texture note made at once (kinds of GPU_HD_NOTE_*).
void rth_hd_note_direct(int kind, int x, int y, int w, int h, int a, int b);

// Statistics of the executor.
typedef struct GlRthExecStats {
    uint64_t presents, presents_stale, frames_measured, frames_tainted, queries_created;
    double cpu_ms_last, gpu_ms_last;
} GlRthExecStats;
void gl_rth_exec_stats(GlRthExecStats *out);

#ifdef __cplusplus
}

static_assert(sizeof(RtPresentHead) == 80, "the present record's head is 80 bytes");

namespace gl_detail {

// The switch and the CPU copies (written on the emulation thread while the
// render thread is stopped or parked).
extern int s_rth_on;
extern uint16_t *s_rth_vram_pub;
extern uint16_t *s_rth_vram_priv;
extern int s_rth_frames;
extern int s_interp_enabled;
// An upload window is open (the GPU core is receiving a CPU-to-VRAM
// transfer).
extern int s_rth_a0_open;

// The widescreen environment last sent and the values in force on the
// render thread.
extern int s_rthe_flat_bd, s_rthe_vp_w, s_rthe_bg_full;
extern int s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;
// The primitive context of the record being executed.
extern int s_rthx_prim, s_rthx_tagged, s_rthx_backdrop;
// The argument of a drawing record, made on the emulation thread: the
// primitive's widescreen facts (bit 0 present, bit 1 tagged, bits 2-3
// backdrop phase) while a wide target width was in force at the last frame
// boundary and the backdrop stretch is on, else 0.
uint16_t rt_prim_arg(void);

// The mirror of backend state for the emulation thread's getters.
extern int s_rthm_scale;
extern int s_rthm_area[4];
extern int s_rthm_base[4];
extern int s_rthm_wide_off, s_rthm_wide_w, s_rthm_cur;

// Takes exclusive access under the label when the render thread runs and
// the caller is the emulation thread without access: parks the render
// thread, copies the private CPU copy over the public one unless
// keep_public, and points the CPU copy, rasteriser and HD textures at the
// public copy.
void rth_enter_exclusive(const char *label, int keep_public);
// Takes the renderer's exclusive access when the render thread runs,
// before a setter or query of the emulation thread touches it.
inline void live(const char *label) { rth_enter_exclusive(label, 0); }
// Takes the mirror of backend state from the backend.
void rth_take_mirror(void);
// Resets the executor's per-run state (start of the render thread).
void rth_exec_reset(void);
// Points the CPU copy, the rasteriser and the HD texture session at buf.
void rth_bind_vram(uint16_t *buf);

}  // namespace gl_detail
#endif
