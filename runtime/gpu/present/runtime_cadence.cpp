// The runtime cadence line.

#include "gpu/present/runtime_cadence.h"

#include <algorithm>
#include <cstdio>

// Turns two readings and the interval between them into one line of text with a single snprintf
// call, and keeps no state between calls. Counters pass through two small helpers, one giving a
// change per second and the other turning a change in ticks into milliseconds per second. Other
// values are printed as plain differences or straight from the newer reading. The older reading
// must come first, because the differences are unsigned.
int runtime_cadence_format(char* buf, std::size_t size, const RuntimeCadenceSample& last,
                           const RuntimeCadenceSample& now, double seconds, std::uint64_t frequency) {
    // A zero, negative or NaN interval becomes 0, which the rate helper below tests before
    // dividing.
    const double s = seconds > 0 ? seconds : 0;
    // Zero ticks per second becomes 1, so the millisecond conversion has no zero divisor.
    const double freq = double(std::max<std::uint64_t>(1, frequency));
    // A counter that goes from 120 to 240 over 2 seconds gives 60.0.
    auto rate = [s](std::uint64_t a, std::uint64_t b) { return s > 0 ? double(b - a) / s : 0.0; };
    // Ticks spent per second of the interval, in milliseconds.
    auto ms_per_s = [&](std::uint64_t a, std::uint64_t b) { return rate(a, b) * 1000.0 / freq; };
    const RuntimePerfSnapshot &p0 = last.perf, &p1 = now.perf;
    const OverlayDispatchCounters &o0 = p0.overlay, &o1 = p1.overlay;
    // Arguments must stay in the order of the format's fields. The casts make each width match its
    // conversion, since uint64_t is not unsigned long long on some platforms. For the ms/s fields,
    // 500,000 ticks in 2 seconds at 10,000,000 ticks per second is 250,000 ticks/s, printed as
    // 25.0.
    return std::snprintf(
        buf, size,
        "tessary: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
        "overflows=+%llu, corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f "
        "draw=%.1f ms/s; work guest=%.1f pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f "
        "insn/s %.0f dispatch/s; overlay native=+%llu interp=+%llu "
        "hot_native_owner=0x%08X/activations>=+%llu "
        "shadow=+%llu div=+%llu first_div=0x%08X loads=+%u revalidations=+%u load_wall=%.1f ms max=%.1f "
        "last=%.1f ms; capture triggers=+%u overlays=+%d last_dispatch_delta=%llu\n",
        rate(p0.vblank, p1.vblank), rate(last.spu_frames, now.spu_frames), now.audio_fill_ms,
        (unsigned long long)(now.audio_underruns - last.audio_underruns),
        (unsigned long long)(now.audio_overflows - last.audio_overflows), now.audio_correction,
        rate(last.gl.flushes, now.gl.flushes), rate(last.gl.rects, now.gl.rects),
        rate(last.gl.pixels, now.gl.pixels) / 1e6, ms_per_s(last.gl.convert_ticks, now.gl.convert_ticks),
        ms_per_s(last.gl.upload_ticks, now.gl.upload_ticks), ms_per_s(last.gl.blit_ticks, now.gl.blit_ticks),
        ms_per_s(p0.guest_work, p1.guest_work), ms_per_s(p0.pacer, p1.pacer),
        ms_per_s(p0.autocapture, p1.autocapture), ms_per_s(p0.provider, p1.provider),
        rate(p0.dirty_insns, p1.dirty_insns), rate(p0.dirty_dispatches, p1.dirty_dispatches),
        (unsigned long long)(o1.native - o0.native), (unsigned long long)(o1.interp - o0.interp),
        unsigned(p1.hot_native_owner), (unsigned long long)p1.hot_native_activations,
        (unsigned long long)(p1.shadow_compares - p0.shadow_compares),
        (unsigned long long)(p1.shadow_divergences - p0.shadow_divergences),
        unsigned(p1.shadow_first_divergence), unsigned(o1.loads - o0.loads),
        unsigned(o1.revalidations - o0.revalidations),
        double(now.load_total_us - last.load_total_us) / 1000.0, double(now.load_max_us) / 1000.0,
        double(now.load_last_us) / 1000.0, unsigned(p1.capture_triggers - p0.capture_triggers),
        p1.captures - p0.captures, (unsigned long long)now.capture_dispatch_delta);
}
