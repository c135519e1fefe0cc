// The frame-generation statistics text for the debug server: 65 keys in a
// fixed order, text values escaped as JSON strings.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gpu/gl/render_thread.h"
#include "gpu/present/frame_gen_settings.h"
#include "gpu/present/frame_gen_state.h"

namespace {

// Appends to a bounded buffer; whatever does not fit is cut off, and len
// stays the number of characters actually written.
struct FgJsonOut {
    // Borrowed storage of size bytes. A call that writes leaves a terminator inside it, so len
    // stays at size - 1 or below.
    char* buf;
    int size;
    int len = 0;
    void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len >= size - 1) return;
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, std::size_t(size - len), fmt, ap);
        va_end(ap);
        if (n < 0) return;
        // vsnprintf returns the length the whole text needed, not what it wrote. With size 16 and
        // len 10, a 9-character piece stores 5 characters and sets len to 15, after which further
        // calls add nothing.
        len = n < size - len ? len + n : size - 1;
    }
    // A JSON string: quotes, backslashes and control characters escaped.
    void text(const char* s) {
        add("\"");
        // A null s gives an empty pair of quotes, so unset reasons still print as valid strings.
        for (; s && *s; ++s) {
            // Unsigned, so that bytes of 0x80 and above do not turn negative and pass the
            // control-character test below; they are copied unchanged.
            const unsigned char c = static_cast<unsigned char>(*s);
            if (c == '"' || c == '\\')
                add("\\%c", c);
            else if (c < 0x20)
                add("\\u%04x", c);
            else
                add("%c", c);
        }
        add("\"");
    }
};

using ull = unsigned long long;

}  // namespace

extern "C" int gl_renderer_frame_gen_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    // Leaves an empty, terminated string even when the buffer has room for nothing else.
    buf[0] = '\0';
    FgState& s = g_fg;
    // One clock reading serves both the breaker, which counts in seconds, and the hold, which
    // counts in nanoseconds.
    const std::uint64_t now_ns = fg_now_ns();
    const double now = double(now_ns) / 1e9;
    // First use, as on the render thread.
    fg_ceiling();
    FgCost* cost = fg_cost();
    // A negative breaker_method means there is no breaker to report. lets_through is then true, so
    // the places that read through brk must test one of the two first.
    const FgBreaker* brk = s.breaker_method >= 0 ? &s.breaker : nullptr;
    const bool lets_through = !brk || fg_breaker_open(brk, now);
    const int on = s.on.load();
    std::uint64_t gen = 0, real = 0;
    gl_renderer_frame_gen_counts(&gen, &real);
    // Loaded once, so that the comparison and the subtraction further down use the same value even
    // if another thread changes it.
    const std::uint64_t hold = s.hold_until.load();
    const FgViewFit& v0 = s.fit.view[0];

    FgJsonOut o{buf, size};
    // The text begins directly with a key and has no enclosing braces, so it is a list of members
    // and not a complete object.
    o.add("\"enabled\":%d,\"active\":%d,\"forced\":%d,", on, on && rt_running() && lets_through ? 1 : 0,
          s.force.load());
    o.add("\"generated\":%llu,\"real\":%llu,", ull(gen), ull(real));
    o.add("\"flips\":%llu,\"dups\":%llu,\"flushed\":%llu,\"not_planned\":%llu,", ull(s.flips), ull(s.dups),
          ull(s.flushed), ull(s.skipped_plan));
    o.add("\"last_n\":%d,\"slots\":%d,\"flip_vblanks\":%d,", s.last_n, s.last_slots, s.flip_vb);
    o.add("\"refresh_hz\":%.1f,", s.refresh_hz.load());
    // The averages ending in ema are in seconds and are scaled here, so 0.0167 prints as 16.700;
    // the gen_cpu_ms and gen_gpu_ms fields are printed unscaled.
    o.add("\"real_ms\":%.3f,\"gen_ms\":%.3f,\"gen_cpu_ms\":%.3f,\"gen_gpu_ms\":%.3f,", 1000.0 * s.real_ema,
          1000.0 * cost->ema, s.gen_cpu_ms, s.gen_gpu_ms);
    o.add("\"swap_ms\":%.3f,\"match_ms\":%.3f,", 1000.0 * s.swap_ema, s.last_match_ms);
    o.add("\"prims\":%u,\"views\":%u,\"pairs\":%u,\"inliers\":%u,\"src_triangles\":%u,", s.fit.primitives,
          s.fit.views, v0.pairs, v0.inliers, s.src_triangles.load());
    // blocked_until is read only when the breaker blocks, which also proves that brk is not null.
    o.add("\"breaker_s\":%.2f,\"trips\":%u,\"last_trip\":", lets_through ? 0.0 : brk->blocked_until - now,
          brk ? unsigned(brk->trips) : 0u);
    o.text(brk ? brk->reason : nullptr);
    // The comparison guards an unsigned subtraction that would wrap to a huge number once the hold
    // has passed.
    o.add(",\"held_s\":%.2f,\"last_hold\":", hold > now_ns ? double(hold - now_ns) / 1e9 : 0.0);
    o.text(s.hold_why);
    o.add(",\"swaps\":%llu,", ull(s.swaps));
    o.add("\"gen_samples\":%u,\"gen_cold\":%u,\"gen_probes\":%u,", unsigned(cost->samples),
          unsigned(cost->cold_dropped), unsigned(cost->probes));
    o.add("\"ignored_late\":%llu,\"ignored_bp\":%llu,", ull(s.ignored_late), ull(s.ignored_bp));
    o.add("\"real_cpu_ms\":%.3f,\"real_gpu_ms\":%.3f,", 1000.0 * s.real_ema, 1000.0 * s.real_gpu_ema);
    o.add("\"ceiling\":%d,\"trips_late\":%u,\"trips_backed_up\":%u,\"trips_behind\":%u,", s.ceiling.current,
          s.trips_late, s.trips_backed_up, s.trip_behind);
    o.add("\"place_camera\":%u,\"place_object\":%u,\"place_neighbour\":%u,\"place_unchanged\":%u,",
          s.fit.by_camera, s.fit.by_object, s.fit.by_neighbour, s.fit.unchanged);
    o.add("\"skip_unplaced\":%llu,\"rp_older\":%llu,\"pz_scale\":%.4f,", ull(s.skip_unplaced),
          ull(s.rp_older), s.pz_scale);
    // The first quaternion component is the cosine of half the angle: 0.9962 gives about 5
    // degrees, doubled to 10. fabs treats q and -q as the same rotation, and fmin keeps rounding
    // from pushing acos out of its domain.
    o.add("\"cam_angle_deg\":%.3f,\"cam_shift\":%.1f,",
          2.0 * std::acos(std::fmin(std::fabs(v0.q[0]), 1.0)) * 57.29578,
          std::sqrt(v0.t[0] * v0.t[0] + v0.t[1] * v0.t[1] + v0.t[2] * v0.t[2]));
    o.add("\"clamped\":%u,\"guessed\":%u,\"verdict_ok\":%d,\"rejected\":%llu,\"reject_why\":", s.fit.clamped,
          s.fit.guessed, s.fit.ok, ull(s.rejected));
    o.text(s.reject_why);
    o.add(",\"noplan_why\":");
    o.text(s.noplan_why);
    o.add(",\"rp_ms\":[%.3f,%.3f,%.3f],\"rp_zn\":%u,", 0.0, s.rp_ms[0], s.rp_ms[1], s.rp_zn);
    o.add("\"reprojected\":%llu,\"reproject_fallback\":%llu,\"reproject\":%d,", ull(s.reprojected),
          ull(s.reproject_fallback), s.reproject.load());
    o.add("\"np\":[%llu,%llu,%llu,%llu],", ull(s.np_brk), ull(s.np_stale), ull(s.np_held), ull(s.np_room));
    o.add("\"end_ahead\":%llu,\"end_bp\":%llu,\"end_phase\":%llu", ull(s.end_ahead), ull(s.end_bp),
          ull(s.end_phase));
    // Excludes the terminator. A result of size - 1 means the buffer is full and the text may have
    // been cut.
    return o.len;
}
