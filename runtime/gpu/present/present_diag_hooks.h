// Where the present path meets the diagnostics built above it: frame
// stamps and host spans, the input-to-present latency ring and the
// present-cadence telemetry. The defaults record nothing; the debug
// subsystem fills the table when it attaches (debug_attach_machine_hooks).
#pragma once

#include <cstdint>

// The one-second cadence readout the window title shows.
struct PresentCadenceReadout {
    int valid;
    double fps;
    std::uint32_t hitches;
    std::uint32_t max_us;
};

struct PresentDiagHooks {
    // One stamp per presented frame (frame number, guest work, extra).
    int (*host_frame_stamp)(std::uint32_t frame, std::uint32_t work, std::uint32_t extra);
    // Latency ring: a frame opens at its vblank, stage 1 once paced, 2 and
    // 3 around every buffer swap; input stamped again when sampled late.
    std::uint64_t (*latency_ring_frame_begin)();
    void (*latency_ring_mark)(std::uint32_t stage);
    void (*latency_ring_restamp_input)();
    void (*latency_ring_set_backend)(const char* name);
    void (*latency_ring_set_present_mode)(int swap_interval);
    // Cadence telemetry: every finished present with its result, the
    // present path's compose values (path 1 software, 2 OpenGL, 3 Vulkan),
    // and the readout of the last second.
    void (*video_telemetry_present)(std::uint32_t ok);
    void (*video_telemetry_compose)(std::int32_t path, std::int32_t v1, std::int32_t v2, std::int32_t v3,
                                    std::int32_t v4, std::int32_t v5, std::int32_t v6, std::int32_t v7);
    void (*video_telemetry_readout)(PresentCadenceReadout* out);
    // The frame just counted (s_frame_count - 1) goes into the debug
    // server's frame history.
    void (*frame_history_note)();
    // Around one vblank present: the frame trace's record of the frame
    // (opened at the start, closed with whether a picture was shown).
    void (*frame_trace_present_begin)();
    void (*frame_trace_present_end)(int shown);
    // A traced render-pass eye: whether the frame trace records, and the
    // eye's stage times, draws, guest cycles, GPU bytes and flags.
    int (*frame_trace_enabled)();
    void (*frame_trace_add)(std::uint32_t stage, std::uint64_t us);
    void (*frame_trace_draw)(std::uint32_t eye, std::uint32_t prims, std::uint32_t tex_prims);
    void (*frame_trace_eye_cycles)(std::uint32_t eye, std::uint32_t cycles);
    void (*frame_trace_gpu)(std::uint64_t tex_bytes, std::uint32_t vram_leaks);
    void (*frame_trace_flag)(std::uint32_t bits);
    // At session start: configured from the environment again, timed by
    // the given millisecond clock, and emptied.
    void (*frame_trace_session_reset)(std::uint64_t (*clock_ms)());
    // A stereo pair request's own record: opened (0 when the trace is off
    // or a record is already open), the attempt with its shed streak, the
    // outcome (published pair id, or the failed eye and reason), committed.
    int (*frame_trace_open)();
    void (*frame_trace_attempt)(std::uint64_t attempt, std::uint32_t shed, std::uint32_t shed_ms);
    void (*frame_trace_result)(int ok, std::uint64_t pair_id, int eye, const char* reason);
    void (*frame_trace_commit)();
    // A mod's text for the open frame-trace record.
    void (*frame_trace_note)(const char* text);
};

// Never holds a null entry.
extern PresentDiagHooks g_present_diag_hooks;
extern const PresentDiagHooks kPresentDiagHookDefaults;
