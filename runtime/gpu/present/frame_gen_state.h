// Frame-generation ("Smooth motion") state shared by the settings and
// statistics, the render thread's present step and its deadline tick: the
// switches and rates the emulation thread writes, the four recorded frame
// lists, the schedule, the trackers and the counters the statistics read.
#pragma once

#include <atomic>
#include <cstdint>

#include "gpu/present/frame_gen_geometry.h"
#include "gpu/present/frame_gen_plan.h"

// What a recorded frame list holds that planning compares.
struct FgListInfo {
    std::int32_t valid;
    std::int32_t wide;  // shown by a wide present
    std::int32_t x, y, w, h;
    std::int32_t wide_w, wide_off;
    std::int32_t scale;  // internal scale, 0 = none
    std::int32_t present_args[2];
    FgPrimList prims;
};

// The OpenGL side of frame generation: drawing and showing frames. Every
// member may be null (that work is then skipped and reported as failed).
struct FgRenderOps {
    // Shows the present record now (op 31 or 32).
    void (*present_payload)(int op, const void* payload, std::uint32_t bytes);
    // Makes and shows one in-between frame from lists older/newer at the
    // fraction; 1 when a frame was shown.
    int (*make_frame)(int older, int newer, double fraction);
    // Shows the real frame the driver holds back.
    void (*present_real)(void);
    // Releases the generation surfaces and reprojection resources.
    void (*release)(void);
    // Internal scale the current list is drawn at.
    int (*scale)(void);
    // List li starts recording (its command list and start state).
    void (*list_open)(int li);
    // The real frame of list li was shown and in-between frames follow.
    void (*real_shown)(int li);
    // While on, a real frame being shown is kept back instead of swapped
    // (real_kept is then set) and shown after the in-between frames.
    void (*capture_real)(int on);
};

struct FgState {
    // Written by the emulation thread.
    std::atomic<int> on{0}, force{0}, reproject{0};
    std::atomic<double> refresh_hz{0.0}, guest_hz{59.94};
    std::atomic<std::uint64_t> hold_until{0};
    std::atomic<const char*> hold_reason{nullptr};
    std::atomic<int> late{0};
    std::atomic<std::uint32_t> src_triangles{0};
    // From the environment when frame generation is switched: the largest
    // share of unplaced flat drawing reprojection accepts
    // (PSX_FG_MAX_UNPLACED), the warp's debug picture (PSX_RP_DEBUG) and
    // never using the previous picture for HUD areas (PSX_RP_NOPREV).
    std::atomic<double> max_unplaced{0.02};
    std::atomic<int> rp_debug{0}, rp_noprev{0};
    // Written by the render thread, read by the statistics.
    std::atomic<std::uint64_t> generated{0}, real_presents{0}, last_gen_ns{0};
    std::atomic<std::uint64_t> gen_measured{0}, gen_cost_ns{0};
    std::atomic<std::uint32_t> gen_cost_seq{0};
    std::atomic<double> gen_estimate{0.0};
    double real_ema = 0.0, real_gpu_ema = 0.0, swap_ema = 0.0;
    double gen_cpu_ms = 0.0, gen_gpu_ms = 0.0, last_match_ms = 0.0;

    // Display buffers and flips.
    std::int32_t buf[4][4] = {};
    std::int32_t nbuf = 0, cur_buf = -1;
    std::int32_t have_last = 0, last_dx = 0, last_dy = 0;
    std::int32_t vblanks = 0, flip_vb = 1;
    std::int32_t broken = 0, partial = 0;

    // Recorded frames and the schedule.
    FgListInfo list[4] = {};
    std::int32_t older = 0, newer = 1, cur = 2;
    std::int32_t pending = 0, n = 0, k = 1, pa = -1, pb = -1;
    std::uint64_t t0 = 0, flip_ns = 0, step_ns = 0, due = 0;
    std::int32_t last_n = 0, last_slots = 0;
    double fit_s = 0.0;
    std::int32_t real_kept = 0, src_older = 0;
    FgCamFit fit{};

    // Trackers (set up on first use).
    FgBreaker breaker{};
    std::int32_t breaker_method = -1;
    FgCost cost{};
    std::int32_t cost_ready = 0;
    FgCeiling ceiling{};
    std::int32_t ceiling_ready = 0;

    const char* noplan_why = "";
    const char* reject_why = "";
    const char* hold_why = "";
    char noplan_text[96] = {};

    std::uint64_t flips = 0, dups = 0, flushed = 0, ignored_late = 0, ignored_bp = 0, skipped_plan = 0;
    std::uint64_t np_brk = 0, np_stale = 0, np_held = 0, np_room = 0, rejected = 0;
    std::uint32_t trip_behind = 0, trips_late = 0, trips_backed_up = 0;
    std::uint64_t bp_seen = 0, bp_ns_seen = 0;
    std::uint64_t end_ahead = 0, end_bp = 0, end_phase = 0;
    std::uint64_t skip_unplaced = 0, rp_older = 0, reprojected = 0, reproject_fallback = 0;
    std::uint64_t swaps = 0;
    double pz_scale = 1.0;
    double rp_ms[2] = {};
    std::uint32_t rp_zn = 0;
};

extern FgState g_fg;

// Render-thread clock (nanoseconds); tests replace it.
using FgClockFn = std::uint64_t (*)(void);
void fg_set_clock(FgClockFn fn);
std::uint64_t fg_now_ns(void);

void fg_set_render_ops(const FgRenderOps* ops);
const FgRenderOps& fg_render_ops(void);

// Forgets the recorded frames: the lists become invalid, the last flip and
// the current buffer unknown, and a new list is opened.
void fg_forget_frames(void);

// Lazily set-up trackers, configured for the method in force.
FgCeiling* fg_ceiling(void);
FgCost* fg_cost(void);
FgBreaker* fg_breaker(void);
// Counts the reason, trips the breaker now and lowers the ceiling.
void fg_trip(const char* reason, double now_s);
