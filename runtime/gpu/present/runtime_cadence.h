// The runtime cadence line of PSX_RUNTIME_PERF_DIAG: what one report reads
// (the presenter's performance snapshot, the audio path, the OpenGL upload
// counters and the overlay loader's timing) and the line made from two
// such readings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gpu/gl/gl_upload_diag.h"
#include "native/overlay_loader.h"

// The presenter's performance snapshot: the performance counter, the frame
// counter, the four work accumulators (performance-counter ticks), the
// dirty-RAM counters and the overlay loader's and capture's counters.
struct RuntimePerfSnapshot {
    std::uint64_t counter;
    std::uint64_t vblank;
    std::uint64_t guest_work, pacer, autocapture, provider;
    std::uint64_t dirty_insns, dirty_dispatches;
    OverlayDispatchCounters overlay;
    // The hottest native overlay function since the last snapshot and its
    // activations (the take clears them), and the shadow comparison's totals.
    std::uint32_t hot_native_owner;
    std::uint64_t hot_native_activations;
    std::uint64_t shadow_compares, shadow_divergences;
    std::uint32_t shadow_first_divergence;
    std::uint32_t capture_triggers;
    int captures;
};

// Everything one cadence report reads.
struct RuntimeCadenceSample {
    RuntimePerfSnapshot perf;
    std::uint64_t spu_frames;  // SPU output frames ever traced
    double audio_fill_ms;      // host audio: current fill
    std::uint64_t audio_underruns, audio_overflows;
    double audio_correction;  // current rate correction
    GlUploadDiag gl;
    std::uint64_t load_total_us, load_max_us, load_last_us;
    std::uint64_t capture_dispatch_delta;
};

// Writes the cadence line (with its newline) for the interval from `last`
// to `now`, `seconds` long, tick counts converted with `frequency` ticks per
// second. Rates are differences divided by the seconds (0 when the interval
// is not positive); the "+" fields are plain differences; the hot native
// owner and its activations, the first divergence, the audio fill and
// correction, the load maximum and last load and the last dispatch delta are
// `now`'s own values; load_wall is the load time spent in the interval.
// Returns what snprintf returns.
int runtime_cadence_format(char* buf, std::size_t size, const RuntimeCadenceSample& last,
                           const RuntimeCadenceSample& now, double seconds, std::uint64_t frequency);
