// The runtime cadence line made from two readings: rates are differences
// divided by the interval's seconds, tick counts become milliseconds per
// second, "+" fields are plain differences and a few fields are the newer
// reading's own values. Expected lines are worked out by hand.

#include "gpu/present/runtime_cadence.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string format(const RuntimeCadenceSample& last, const RuntimeCadenceSample& now, double seconds,
                   std::uint64_t frequency) {
    char buf[2048];
    const int n = runtime_cadence_format(buf, sizeof buf, last, now, seconds, frequency);
    EXPECT_EQ(n, int(std::string(buf).size()));
    return buf;
}

// Two seconds of a 1 MHz counter with every field moving.
void busy_pair(RuntimeCadenceSample* a, RuntimeCadenceSample* b) {
    *a = RuntimeCadenceSample{};
    *b = RuntimeCadenceSample{};
    a->perf.counter = 5'000'000;
    b->perf.counter = 7'000'000;
    a->perf.vblank = 100;
    b->perf.vblank = 220;  // 120 frames in 2 s
    b->spu_frames = 88'200;
    a->audio_fill_ms = 99;  // only the newer fill counts
    b->audio_fill_ms = 37.5;
    a->audio_underruns = 3;
    b->audio_underruns = 5;
    b->audio_overflows = 1;
    a->audio_correction = 0.5;
    b->audio_correction = -0.00125;
    a->gl = GlUploadDiag{10, 20, 0, 0, 0, 1'000};
    b->gl = GlUploadDiag{130, 260, 3'000'000, 20'000, 5'000, 9'000};
    b->perf.guest_work = 1'000'000;  // 1 s of work in 2 s
    b->perf.pacer = 800'000;
    b->perf.autocapture = 2'000;
    b->perf.provider = 400;
    b->perf.dirty_insns = 5'000'000;
    a->perf.dirty_dispatches = 10;
    b->perf.dirty_dispatches = 1'010;
    a->perf.overlay.native = 100;
    b->perf.overlay.native = 350;
    a->perf.overlay.interp = b->perf.overlay.interp = 7;
    a->perf.hot_native_owner = 0x80000001u;
    b->perf.hot_native_owner = 0x80012340u;
    a->perf.hot_native_activations = 999;  // each reading takes (and clears) its own
    b->perf.hot_native_activations = 42;
    a->perf.shadow_compares = 5;
    b->perf.shadow_compares = 9;
    b->perf.shadow_divergences = 1;
    b->perf.shadow_first_divergence = 0x8001ABCDu;
    a->perf.overlay.loads = 2;
    b->perf.overlay.loads = 3;
    a->perf.overlay.revalidations = 1;
    b->perf.overlay.revalidations = 4;
    a->load_total_us = 1'000;
    b->load_total_us = 3'500;
    b->load_max_us = 2'000;
    b->load_last_us = 1'500;
    a->perf.capture_triggers = 1;
    b->perf.capture_triggers = 2;
    b->perf.captures = 2;
    a->capture_dispatch_delta = 5;
    b->capture_dispatch_delta = 77;
}

TEST(RuntimeCadence, LineIsTheRatesAndDifferencesBetweenTwoReadings) {
    RuntimeCadenceSample a, b;
    busy_pair(&a, &b);
    // A quarter second of a 1 GHz counter with a few fields moving; and the
    // busy pair over a zero-length span, which prints no rates but keeps the
    // differences and the current values.
    RuntimeCadenceSample q0{}, q1{};
    q1.perf.vblank = 15;
    q1.perf.guest_work = 125'000'000;  // 125 ms of a 1 GHz counter
    q1.gl.pixels = 4'000'000;
    q1.perf.overlay.native = 3;
    struct Case {
        const char* name;
        const RuntimeCadenceSample *last, *now;
        double seconds;
        std::uint64_t frequency;
        const char* line;
    } cases[] = {
        {"two busy seconds", &a, &b, 2.0, 1'000'000,
         "tessary: runtime cadence: guest=60.00 Hz, spu=44100.0 Hz, audio_fill=37.5 ms, underruns=+2, "
         "overflows=+1, corr=-0.00125; GL upload=60.0 calls/s 120.0 rect/s 1.50 Mpix/s, cpu=10.0 tex=2.5 "
         "draw=4.0 ms/s; work guest=500.0 pacer=400.0 autocapture=1.0 provider_poll=0.2 ms/s, dirty=2500000 "
         "insn/s 500 dispatch/s; overlay native=+250 interp=+0 hot_native_owner=0x80012340/activations>=+42 "
         "shadow=+4 div=+1 first_div=0x8001ABCD loads=+1 revalidations=+3 load_wall=2.5 ms max=2.0 "
         "last=1.5 ms; capture triggers=+1 overlays=+2 last_dispatch_delta=77\n"},
        {"a quarter second of a 1 GHz counter", &q0, &q1, 0.25, 1'000'000'000,
         "tessary: runtime cadence: guest=60.00 Hz, spu=0.0 Hz, audio_fill=0.0 ms, underruns=+0, "
         "overflows=+0, corr=+0.00000; GL upload=0.0 calls/s 0.0 rect/s 16.00 Mpix/s, cpu=0.0 tex=0.0 "
         "draw=0.0 ms/s; work guest=500.0 pacer=0.0 autocapture=0.0 provider_poll=0.0 ms/s, dirty=0 "
         "insn/s 0 dispatch/s; overlay native=+3 interp=+0 hot_native_owner=0x00000000/activations>=+0 "
         "shadow=+0 div=+0 first_div=0x00000000 loads=+0 revalidations=+0 load_wall=0.0 ms max=0.0 "
         "last=0.0 ms; capture triggers=+0 overlays=+0 last_dispatch_delta=0\n"},
        {"no time passed", &a, &b, 0.0, 1'000'000,
         "tessary: runtime cadence: guest=0.00 Hz, spu=0.0 Hz, audio_fill=37.5 ms, underruns=+2, "
         "overflows=+1, corr=-0.00125; GL upload=0.0 calls/s 0.0 rect/s 0.00 Mpix/s, cpu=0.0 tex=0.0 "
         "draw=0.0 ms/s; work guest=0.0 pacer=0.0 autocapture=0.0 provider_poll=0.0 ms/s, dirty=0 "
         "insn/s 0 dispatch/s; overlay native=+250 interp=+0 hot_native_owner=0x80012340/activations>=+42 "
         "shadow=+4 div=+1 first_div=0x8001ABCD loads=+1 revalidations=+3 load_wall=2.5 ms max=2.0 "
         "last=1.5 ms; capture triggers=+1 overlays=+2 last_dispatch_delta=77\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(format(*c.last, *c.now, c.seconds, c.frequency), c.line);
    }
}

}  // namespace
