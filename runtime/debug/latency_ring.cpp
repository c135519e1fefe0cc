// The latency ring: per-frame performance-counter stamps (input, paced,
// swap begin, swap end) written by the emulation thread and, for the swap
// stamps, by whichever thread presents. Stamps are relaxed atomics; a
// reader checks that a slot still holds the frame it wants and tolerates
// stamps of a frame still being presented.

#include "debug/latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "debug/debug_shared_constants.h"
#include "platform/clock.h"

namespace {

// Times the steps of each frame and reports them as JSON. latency_ring_frame_begin claims the next
// slot, publishes it through s_head and stamps the input; latency_ring_mark then fills the later
// stages of the newest frame. The two JSON functions take one snapshot of s_head, walk back over a
// window of frames, and skip slots that have been reused and intervals whose stamps are missing.
// Frames must be opened by one thread at a time, because s_head is loaded and stored in separate
// steps.
struct LatencyFrame {
    std::atomic<uint64_t> stamp[4];  // 0 input, 1 paced, 2 swap begin, 3 swap end; 0 = none
    std::atomic<uint64_t> frame;
};

LatencyFrame s_latency_ring[LATENCY_RING_SIZE];
std::atomic<uint64_t> s_head{0};
char s_backend[16] = "?";
std::atomic<int> s_present_mode{1};

uint64_t (*s_counter)() = nullptr;
uint64_t s_latency_freq = 0;

using debug_shared_constants::kRelaxed;

uint64_t now() { return s_counter ? s_counter() : plat_clock_counter(); }
uint64_t freq() {
    if (s_counter) return s_latency_freq ? s_latency_freq : 1;
    const uint64_t f = plat_clock_frequency();
    return f ? f : 1;
}

// The mask replaces a modulo and needs a power-of-two ring size: frame 5000 uses slot 904, as
// frame 904 did, which is why readers call holds first.
LatencyFrame &slot(uint64_t frame) { return s_latency_ring[frame & (LATENCY_RING_SIZE - 1)]; }

bool holds(uint64_t frame) { return slot(frame).frame.load(kRelaxed) == frame; }

uint64_t stamp(uint64_t frame, int i) { return slot(frame).stamp[i].load(kRelaxed); }

struct Stat {
    double mean, min, max, p50, p95;
    int n;
};

// Sorts the caller's samples in place. The percentiles are plain indexes without interpolation:
// 100 samples give v[50] and v[95], and a single sample gives v[0] for both. With no samples every
// value stays 0.
Stat stat_of(double *v, int n) {
    Stat s{};
    s.n = n;
    if (n == 0) return s;
    std::sort(v, v + n);
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += v[i];
    s.mean = sum / n;
    s.min = v[0];
    s.max = v[n - 1];
    s.p50 = v[n / 2];
    s.p95 = v[(95 * n) / 100];
    return s;
}

// Frames first .. head - 1 of the last window frames.
uint64_t window_first(uint64_t head, int window) {
    // The window is capped at the ring size, since older frames are overwritten: head 10000 with
    // window 240 starts at 9760, with window 5000 at 5904.
    const uint64_t w = std::min<uint64_t>(uint64_t(window), LATENCY_RING_SIZE);
    return head > w ? head - w : 0;
}

}  // namespace

extern "C" {

uint64_t latency_ring_frame_begin(void) {
    const uint64_t frame = s_head.load(kRelaxed);
    LatencyFrame &f = slot(frame);
    for (auto &st : f.stamp) st.store(0, kRelaxed);
    f.frame.store(frame, kRelaxed);
    // The old stamps are cleared before the frame is published, and the release pairs with the
    // acquire loads of s_head elsewhere. A reader arriving before the input stamp is stored finds
    // 0 and treats it as missing.
    s_head.store(frame + 1, std::memory_order_release);
    const uint64_t t = now();
    f.stamp[0].store(t, kRelaxed);
    return t;
}

void latency_ring_mark(uint32_t stage) {
    if (stage < 1 || stage > 3) return;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    if (head == 0) return;
    // A repeated mark overwrites the earlier one, so after several swaps in one frame the last
    // swap's times remain.
    slot(head - 1).stamp[stage].store(now(), kRelaxed);
}

void latency_ring_restamp_input(void) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    if (head == 0) return;
    slot(head - 1).stamp[0].store(now(), kRelaxed);
}

void latency_ring_set_backend(const char *name) {
    std::snprintf(s_backend, sizeof s_backend, "%s", name && *name ? name : "?");
}

void latency_ring_set_present_mode(int swap_interval) { s_present_mode.store(swap_interval, kRelaxed); }

int latency_ring_summary_json(char *buf, int size, int window) {
    if (!buf || size <= 0) return 0;
    if (window <= 0) window = 240;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    const uint64_t first = window_first(head, window);
    const double scale = 1000000.0 / double(freq());
    // Each pair is the start and end stamp of an interval. The first row is a placeholder, as
    // frame_period compares the input stamps of two neighbouring frames.
    static const int kPairs[4][2] = {{-1, 0}, {0, 2}, {2, 3}, {0, 1}};
    static const char *const kNames[4] = {"frame_period", "input_to_swap", "swap_block", "input_to_paced"};
    int len = std::snprintf(buf, size_t(size), "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,",
                            s_backend, s_present_mode.load(kRelaxed), (unsigned long long)head);
    double samples[LATENCY_RING_SIZE];
    for (int k = 0; k < 4; ++k) {
        int n = 0;
        for (uint64_t i = first; i < head && n < LATENCY_RING_SIZE; ++i) {
            if (!holds(i)) continue;
            uint64_t a, b;
            if (k == 0) {
                // With a full window the frame before the first is already gone: at head 5000 the
                // first frame is 904, and the slot of 903 holds 4999.
                if (i == 0 || !holds(i - 1)) continue;
                a = stamp(i - 1, 0);
                b = stamp(i, 0);
            } else {
                a = stamp(i, kPairs[k][0]);
                b = stamp(i, kPairs[k][1]);
            }
            // Restamping the input can move it past a stage already marked; without the order test
            // the unsigned difference would wrap to a huge time.
            if (a == 0 || b == 0 || b < a) continue;
            samples[n++] = double(b - a) * scale;
        }
        const Stat s = stat_of(samples, n);
        // snprintf returns the length it wanted, so len can pass size; going on would make size -
        // len negative and turn it into a huge size_t.
        if (len < 0 || len >= size) break;
        len += std::snprintf(buf + len, size_t(size - len),
                             "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,"
                             "\"p95_us\":%.1f,\"n\":%d}",
                             k ? "," : "", kNames[k], s.mean, s.min, s.max, s.p50, s.p95, s.n);
    }
    if (len >= 0 && len < size) len += std::snprintf(buf + len, size_t(size - len), "}");
    return len < size ? len : size - 1;
}

int latency_ring_dump_json(char *buf, int size, int window) {
    if (!buf || size < 2) return 0;
    if (window <= 0) window = 120;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    const uint64_t first = window_first(head, window);
    const double scale = 1000000.0 / double(freq());
    int len = 0;
    buf[len++] = '[';
    uint64_t prev_input = 0;
    bool any = false;
    for (uint64_t i = first; i < head; ++i) {
        // Stops while there is still room for a typical entry, so a small buffer drops the newest
        // frames of the window.
        if (size - len < 128) break;
        if (!holds(i)) continue;
        const uint64_t in = stamp(i, 0);
        auto since_input = [&](int k) {
            // -1.0 marks a stage that has no stamp or lies before the input.
            const uint64_t t = stamp(i, k);
            return (t == 0 || in == 0 || t < in) ? -1.0 : double(t - in) * scale;
        };
        // Time since the input of the previous listed frame, so the first entry shows 0.0.
        const double input = (any && prev_input && in >= prev_input) ? double(in - prev_input) * scale : 0.0;
        len += std::snprintf(
            buf + len, size_t(size - len),
            "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
            any ? "," : "", (unsigned long long)i, input, since_input(1), since_input(2), since_input(3));
        if (len >= size - 1) {
            len = size - 2;
            break;
        }
        prev_input = in;
        any = true;
    }
    if (len < size - 1) buf[len++] = ']';
    buf[len] = '\0';
    return len;
}

void latency_ring_set_clock(uint64_t (*counter)(void), uint64_t frequency) {
    // With a null counter the frequency is ignored; with a counter, a frequency of 0 counts as 1
    // to avoid dividing by zero. latency_ring_reset leaves both as they are.
    s_counter = counter;
    s_latency_freq = frequency;
}

void latency_ring_reset(void) {
    for (LatencyFrame &f : s_latency_ring) {
        for (auto &st : f.stamp) st.store(0, kRelaxed);
        f.frame.store(0, kRelaxed);
    }
    s_head.store(0, kRelaxed);
    std::snprintf(s_backend, sizeof s_backend, "?");
    s_present_mode.store(1, kRelaxed);
}

}  // extern "C"
