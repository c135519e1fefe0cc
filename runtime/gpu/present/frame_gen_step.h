// Frame generation on the render thread: the present step that tells real
// flips from repeated presents, keeps the trackers fed, checks that the
// last two recorded frames compare, plans the in-between frames and fits
// the camera; the deadline tick that shows them at display cadence.
#pragma once

#include <cstddef>
#include <cstdint>

struct FgPlacement;

// What the render thread reports at a present or a tick.
struct FgStepEnv {
    std::uint64_t bp_events;    // back-pressure events of the producer so far
    std::uint64_t bp_ns;        // nanoseconds the producer waited on back-pressure so far
    std::int64_t frames_ahead;  // whole frames queued ahead of the render thread
    std::int32_t wide_w, wide_off;
    std::int32_t hr_window;  // high-resolution window mode is on
};

enum FgOutcome : std::int32_t {
    kFgDropped = 0,   // stale present dropped
    kFgShown = 1,     // shown as it is
    kFgArmed = 2,     // shown, in-between frames scheduled
    kFgConsumed = 3,  // a repeat while in-between frames are shown: not shown
};

struct FgStepResult {
    FgOutcome outcome;
    std::uint64_t deadline;  // next tick, 0 = none
};

// One present record (op 31 VRAM, op 32 wide) with its 32-bit arguments.
FgStepResult fg_present_step(int op, const std::uint32_t* args, int nargs, const void* payload,
                             std::uint32_t bytes, int stale, std::uint64_t now_ns, const FgStepEnv& env);
// The deadline tick: shows at most one in-between frame; the next deadline
// or 0.
std::uint64_t fg_tick(std::uint64_t now_ns, const FgStepEnv& env);

// The list being recorded draws into the buffer at (x, y).
void fg_note_draw_target(int x, int y);
// Closes the list being recorded and opens the next one.
void fg_rotate(const FgStepEnv& env);
// One measured generated frame (CPU and GPU nanoseconds).
void fg_cost_sample(std::uint64_t cpu_ns, std::uint64_t gpu_ns, double now_s);
// The render thread gives up its context (another thread draws meanwhile):
// pending in-between frames end, a real frame kept back is shown, and the
// frame being recorded no longer compares.
void fg_context_released(void);
// The captured frames no longer compare with what VRAM now holds.
void fg_frames_stale(void);
// One measured real frame (CPU and GPU nanoseconds, GPU 0 when not timed)
// and one swap of the render thread: the smoothed costs planning uses.
void fg_note_real_cost(std::uint64_t cpu_ns, std::uint64_t gpu_ns);
void fg_note_swap(std::uint64_t ns);
// A late guest frame boundary (emulation thread).
void fg_note_late(void);
// One emulated frame boundary (emulation thread): while frame generation is
// on and the guest rate is known, a boundary later than two guest frames
// after the one due raises the late flag the render thread trips on.
void fg_frame_boundary(void);
// The placements of the last camera fit, three per primitive of the base
// list (`count` of them), or null before the first fit.
const FgPlacement* fg_fit_placements(std::size_t* count);
