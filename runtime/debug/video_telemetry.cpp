// Present-cadence telemetry: counters as relaxed atomics, the interval
// ring and the compose values under sequence counters (odd while a writer
// is inside), and the summary's sort on a stack copy of the intervals.

#include "debug/video_telemetry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "debug/debug_shared_constants.h"
#include "platform/clock.h"

namespace {

using debug_shared_constants::kRelaxed;

std::atomic<uint64_t> s_presents{0}, s_errors{0};
std::atomic<int> s_status_available{0};

// Slot count & (VIDEO_CADENCE_RING - 1) takes the next interval, so the count keeps growing while
// the slots wrap; the mask needs the ring length to be a power of two.
std::atomic<uint32_t> s_intervals[VIDEO_CADENCE_RING];
std::atomic<uint64_t> s_cadence_count{0};
std::atomic<uint64_t> s_last_present_us{0};
std::atomic<int> s_have_last_present{0};
// Set by a reader and taken back by the next successful present, so readers never write the ring
// or its count themselves.
std::atomic<int> s_cadence_reset{0};
std::atomic<uint64_t> s_cadence_version{0};

std::atomic<int32_t> s_fields[8];
// 0 means no compose values since the start or the last reset; odd means a writer is between its
// two increments.
std::atomic<uint32_t> s_generation{0};

uint64_t steady_us() { return plat_clock_now_ns() / 1000; }

void publish(uint64_t now) {
    // Writers of the ring may be two threads at once (the emulation thread
    // and a present thread): the version goes odd by one of them at a time.
    uint64_t v = s_cadence_version.load(kRelaxed);
    for (;;) {
        // Taking the version from even to odd is the writers' lock: a second writer spins here
        // until the first stores an even value again.
        if ((v & 1) == 0 &&
            s_cadence_version.compare_exchange_weak(v, v + 1, std::memory_order_acquire, kRelaxed))
            break;
        // A failed exchange has already put the current version into v, so a reload is needed only
        // when v was odd and no exchange was tried.
        if (v & 1) v = s_cadence_version.load(kRelaxed);
    }
    // Keeps the odd version ahead of the relaxed stores below: a reader that picks up any of them
    // finds a changed version at its second look and drops the copy.
    std::atomic_thread_fence(std::memory_order_release);
    int expected = 1;
    // With a reset pending, this present only becomes the new starting point. The interval that
    // ends here began before the reset, so it is not recorded.
    if (s_cadence_reset.compare_exchange_strong(expected, 0, kRelaxed)) {
        s_cadence_count.store(0, kRelaxed);
    } else if (s_have_last_present.load(kRelaxed)) {
        const uint64_t last = s_last_present_us.load(kRelaxed);
        // Two threads may arrive with times out of order; an equal or earlier time adds no
        // interval, so recorded intervals are at least 1 us and the subtraction cannot wrap.
        if (last < now) {
            const uint64_t d = now - last;
            const uint64_t count = s_cadence_count.load(kRelaxed);
            // Gaps beyond 32 bits of microseconds, about 71.6 minutes, are held at the maximum
            // instead of wrapping to a small value.
            s_intervals[count & (VIDEO_CADENCE_RING - 1)].store(d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d),
                                                                kRelaxed);
            s_cadence_count.store(count + 1, kRelaxed);
        }
    }
    s_last_present_us.store(now, kRelaxed);
    s_have_last_present.store(1, kRelaxed);
    // v + 2 is even again, which both frees the ring for the next writer and, by the release
    // order, publishes the stores above.
    s_cadence_version.store(v + 2, std::memory_order_release);
}

// Insertion sort for short runs, the library's introsort above.
void sort_intervals(uint32_t *v, uint32_t n) {
    if (n <= 16) {
        for (uint32_t i = 1; i < n; ++i) {
            const uint32_t x = v[i];
            uint32_t j = i;
            for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
            v[j] = x;
        }
        return;
    }
    std::sort(v, v + n);
}

}  // namespace

extern "C" {

void psx_video_telemetry_present(uint32_t ok) { psx_video_telemetry_present_at(ok, steady_us()); }

// A failure counts as an error but leaves the last present time alone, so the next success records
// one long interval spanning the failed attempt.
void psx_video_telemetry_present_at(uint32_t ok, uint64_t time_us) {
    s_status_available.store(1, kRelaxed);
    if (!ok) {
        s_errors.fetch_add(1, kRelaxed);
        return;
    }
    s_presents.fetch_add(1, kRelaxed);
    publish(time_us);
}

void psx_video_telemetry_compose(int32_t path, int32_t v1, int32_t v2, int32_t v3, int32_t v4, int32_t v5,
                                 int32_t v6, int32_t v7) {
    const int32_t values[8] = {path, v1, v2, v3, v4, v5, v6, v7};
    // Odd from here until the second increment; the fields written in between are ones the
    // snapshot will refuse to combine with older ones.
    s_generation.fetch_add(1, std::memory_order_acq_rel);
    for (int i = 0; i < 8; ++i) s_fields[i].exchange(values[i], std::memory_order_acq_rel);
    s_generation.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats *out) {
    if (!out) return;
    *out = VideoCadenceStats{};
    uint32_t v[VIDEO_CADENCE_RING];
    uint32_t n = 0;
    bool consistent = false;
    for (int attempt = 0; attempt < 3 && !consistent; ++attempt) {
        const uint64_t before = s_cadence_version.load(std::memory_order_acquire);
        // A version that is odd uses up one of the three attempts without copying anything.
        if (before & 1) continue;
        n = 0;
        // While a reset waits for its present, the result is valid with zero swaps, and the old
        // intervals are no longer reported.
        if (!s_cadence_reset.load(kRelaxed)) {
            const uint64_t count = s_cadence_count.load(kRelaxed);
            const uint64_t avail = std::min<uint64_t>(count, VIDEO_CADENCE_RING);
            const uint64_t limit = window_ms >= 1 ? uint64_t(window_ms) * 1000 : 0;
            uint64_t sum = 0;
            for (uint64_t k = 0; k < avail; ++k) {
                const uint32_t d = s_intervals[(count - 1 - k) & (VIDEO_CADENCE_RING - 1)].load(kRelaxed);
                // Walks from the newest interval back and stops at the first that would overrun
                // the window. For 100 ms and intervals of 16,667 us, five fit (83,335 us) and the
                // sixth would reach 100,002 us.
                if (limit && sum + d > limit) break;
                sum += d;
                v[n++] = d;
            }
        }
        // Holds the relaxed loads above ahead of the second version read; without it a torn copy
        // could pass as consistent.
        std::atomic_thread_fence(std::memory_order_acquire);
        consistent = s_cadence_version.load(kRelaxed) == before;
    }
    // Requested only after the copy, so the caller still receives the intervals up to now; the
    // request stands even when all attempts were torn.
    if (reset) s_cadence_reset.store(1, kRelaxed);
    if (!consistent) return;
    out->valid = 1;
    if (n == 0) return;
    sort_intervals(v, n);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += v[i];
    out->swaps = n;
    // Percentiles are picked from the sorted copy without interpolation: for n = 100 the indexes
    // are 50, 94 and 98.
    out->p50_us = v[n / 2];
    out->p95_us = v[(95ull * n - 95) / 100];
    out->p99_us = v[(99ull * n - 99) / 100];
    out->max_us = v[n - 1];
    out->mean_us = uint32_t(sum / n);
    for (uint32_t i = 0; i < n; ++i) {
        // The 1.5 factor in whole numbers, widened to 64 bits against overflow: with a median of
        // 16,667 us, 25,000 is no hitch (50,000 against 50,001) but 25,001 is.
        if (2ull * v[i] > 3ull * out->p50_us) ++out->hitches;
    }
    out->span_ms = double(sum) / 1000.0;
    out->fps = sum ? double(n) * 1000000.0 / double(sum) : 0.0;
}

int psx_video_telemetry_cadence_json(int window_ms, int reset, char *buf, int size) {
    if (!buf || size <= 0) return 0;
    VideoCadenceStats c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    const int n = std::snprintf(
        buf, size_t(size),
        "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,\"fps\":%.2f,"
        "\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,\"hitches\":%u",
        c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us, c.p99_us,
        c.max_us, c.hitches);
    // snprintf returns the length the full text would have had; a cut text reports the size - 1
    // characters really in the buffer.
    return n < 0 ? 0 : (n < size ? n : size - 1);
}

void psx_video_telemetry_snapshot(VideoTelemetrySnapshot *out) {
    if (!out) return;
    *out = VideoTelemetrySnapshot{};
    out->presents = s_presents.load(kRelaxed);
    out->errors = s_errors.load(kRelaxed);
    out->status_available = s_status_available.load(kRelaxed);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const uint32_t before = s_generation.load(std::memory_order_acquire);
        // Generation 0 leaves compose_valid at 0, so the caller can tell no values from values
        // that are all zero.
        if (before == 0 || (before & 1)) continue;
        int32_t f[8];
        for (int i = 0; i < 8; ++i) f[i] = s_fields[i].load(std::memory_order_acquire);
        // An unchanged generation proves the eight values belong to one compose call; otherwise
        // the copy is dropped and tried again.
        if (s_generation.load(std::memory_order_acquire) != before) continue;
        out->compose_valid = 1;
        out->compose0 = f[0];
        out->compose1 = f[1];
        for (int i = 0; i < 6; ++i) out->compose[i] = f[i + 2];
        break;
    }
}

void psx_video_telemetry_reset(void) {
    s_presents.store(0, kRelaxed);
    s_errors.store(0, kRelaxed);
    s_status_available.store(0, kRelaxed);
    // A count of 0 is enough to hide the old intervals, so the slots are not cleared. The version
    // is left alone because only its parity and its changes matter.
    s_cadence_count.store(0, kRelaxed);
    s_last_present_us.store(0, kRelaxed);
    s_have_last_present.store(0, kRelaxed);
    s_cadence_reset.store(0, kRelaxed);
    for (auto &f : s_fields) f.store(0, kRelaxed);
    s_generation.store(0, kRelaxed);
}

}  // extern "C"
