// The vblank present routine: once per emulated frame the GPU's vblank
// hook runs it on the emulation thread. It keeps the guest cadence, counts
// the frame, prints the frame report, FPS and bench lines, pumps host
// events, decides fast-forward, turbo-load and movie-skip presents, gates
// audio, paces against the wall clock and shows the frame through the
// OpenGL present or the software presenter (or presents black, or
// nothing).
#pragma once

#include <cstdint>

struct VblankPresentResult {
    int netplay_active;
    int skipped;        // presented nothing by decision
    int barrier_frame;  // always -1
};

// Host services the body asks for each vblank. Any member may be null,
// which means: no events to drain, fast-forward never held, the loading
// state from the CD drive, nothing to stop before the benchmark's exit.
struct PresentHostHooks {
    // Drains host events; 0 when a soft exit asks to end the vblank.
    int (*drain_events)();
    // Fast-forward held this vblank, and its multiplier (< 0 maximum).
    int (*fast_forward_held)();
    double (*fast_forward_multiplier)();
    // Game data loading from disc (turbo loads).
    int (*loading)();
    // The run is about to exit with status 0 at the end of the benchmark
    // window: records `origin` as the exit's cause for the last-run report
    // and stops the runtime services (memory cards, audio, debug server).
    void (*prepare_exit)(const char* origin);
    // The mods' frame hooks, once per vblank after the fast-forward decision.
    void (*frame_hooks)();
    // The on-screen status line (null text clears it).
    int (*osd_set_status)(const char* text);
    // Whether the fast-forward inputs flip a latch instead of acting while
    // held.
    int (*fast_forward_toggle_mode)();
    // In a match: waits until the next frame may run (every seat's pad for
    // it is known), before the frame is paced.
    void (*netplay_admit)();
};
// The manual fast-forward multiplier (-1 maximum speed) and the toggle
// mode, as the host answers (1.0 and 0 without one).
double present_fast_forward_target();
int present_fast_forward_toggle_mode();
void present_set_host_hooks(const PresentHostHooks* hooks);

// What the present asks the netplay session for this seat's view: whether
// a session runs, the local view it published for a frame of frame_w x
// frame_h (1 with the crop), and the pad port this seat drives (-1 none).
// Null restores the session's own answers; tests install a fake.
struct PresentNetplayView {
    int (*active)();
    int (*local_view)(std::uint32_t frame_w, std::uint32_t frame_h, std::uint32_t* x, std::uint32_t* y,
                      std::uint32_t* w, std::uint32_t* h);
    int (*local_port)();
};
void present_set_netplay_view(const PresentNetplayView* view);
// Whether a netplay session runs, as the view in force answers.
int present_netplay_active();

// The GPU vblank hook.
void sdl_vblank_present();
VblankPresentResult sdl_vblank_present_body();

// The vblank counter, incremented first thing in every body call.
extern "C" std::uint64_t s_frame_count;
extern std::uint64_t g_frame_report_wait_ticks;

// Counters of what the routine did (read by diagnostics from any thread).
struct VblankPresentStats {
    std::uint64_t vblanks;
    std::uint64_t presents;      // frames shown (including black frames)
    std::uint64_t black_frames;  // black frames of disabled displays
    std::uint64_t skipped;       // vblanks skipped by decision
};
VblankPresentStats vblank_present_stats();

// Reads PSX_RUNTIME_PERF_DIAG, PSX_RUNTIME_PERF_DIAG_MS, PSX_BENCH_WINDOW
// and PSX_BENCH_EXIT now (the routine does so on its first vblank) and
// prints the enable line or the "ignoring invalid" lines.
void runtime_perf_configure_from_env();
// Parsers of the two values; false for an invalid text.
bool runtime_perf_parse_interval(const char* text, unsigned* ms);
bool runtime_perf_parse_bench_window(const char* text, std::uint64_t* start, std::uint64_t* end);

// Adaptive widescreen aspect of a window w x h: 4:3 unless the window is
// wider, then the configured maximum (when both parts >= 1 and reached) or
// w:h reduced.
void present_adaptive_aspect(int w, int h, int max_num, int max_den, int* num, int* den);

// Flips the FPS readout (first deciding its state from PSX_FPS_TELEMETRY):
// restarts its rate window and, when turned off, puts the saved window
// title back. Returns the new state.
int present_fps_readout_toggle();

// After a save state or rewind snapshot replaced the machine: the next
// frame is presented whatever it holds, frame pacing and the 60 Hz
// smoothing start over, and the 24-bit display trackers follow the display
// as it is now.
void present_after_state_load();
// After a rollback snapshot load: the audio clock re-anchors; inside a
// movie (24-bit display, recent MDEC, a pending movie or XA stream) the
// 24-bit trackers restart and the next frame is forced. 1 when forced.
int present_after_rollback_load();
// The netplay 24-bit movie present divider of a PSX_NET_FMV_PRESENT_DIV
// text: 1..8, and 2 for anything else (unset, empty, out of range, not a
// number).
int net_fmv_present_div_parse(const char* text);
// The audio catch-up sink: while the emulation runs a frame or more behind
// the wall clock, audio beyond the ring's target fill is discarded so that
// latency does not grow while the frames are caught up.
struct AudioCatchupInput {
    int fast;                // a fast period (fast-forward, turbo, movie skip) this vblank
    int sink_was_active;     // produced audio was discarded last vblank
    int paced;               // audio sync on, offline and wall-paced
    std::uint64_t consumed;  // frames the device has taken from the ring
    std::uint64_t write_pos;
    double read_pos;
    double rate;                          // ring frames per second
    double target_ms;                     // the ring's target fill
    std::uint64_t now, deadline, period;  // counter ticks; deadline 0 = none
};
struct AudioCatchup {
    int active;
    std::uint64_t last_consumed;
};
// One vblank of the catch-up decision; 1 when this vblank's audio is sunk.
int audio_catchup_step(AudioCatchup* st, const AudioCatchupInput& in);
// The next frame is forced by a state load (tests, diagnostics).
int present_forced_after_load();

// Clears the present-side session state (skip counters, pacer deadline,
// flags, held rectangles, smoothing history, deferred GPU present).
void present_session_reset();
