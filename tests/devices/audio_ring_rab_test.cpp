// Resampling audio ring: set-up results and ring length, pre-buffering
// silence, fades and underrun counting, overruns, the rate controller's
// dead band, bound and slew, settling when 44,100 Hz frames feed a 48,000 Hz
// device, and the kernel's accuracy on a sine.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "devices/rab.h"

namespace {

RabConfig session_config(double out_rate = 44100.0) {
    RabConfig c;
    rab_config_defaults(&c);
    c.in_rate = 44100.0;
    c.out_rate = out_rate;
    return c;
}

struct Ring {
    RabState s{};
    explicit Ring(const RabConfig &c) { EXPECT_EQ(rab_init(&s, &c), RAB_OK); }
    ~Ring() { rab_free(&s); }
    void push_const(int n, int16_t l, int16_t r) {
        std::vector<int16_t> f(size_t(2 * n));
        for (int i = 0; i < n; ++i) f[2 * i] = l, f[2 * i + 1] = r;
        rab_push(&s, f.data(), n);
    }
    std::vector<int16_t> pull(int n) {
        std::vector<int16_t> out(size_t(2 * n), 0x5555);
        EXPECT_EQ(rab_pull(&s, out.data(), n), n);
        return out;
    }
};

TEST(AudioRingRab, DefaultsAndInitialisationResults) {
    RabConfig d;
    rab_config_defaults(&d);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.in_rate, 48000.0);
    EXPECT_EQ(d.out_rate, 48000.0);
    EXPECT_EQ(d.taps, 32);
    EXPECT_EQ(d.phases, 512);
    EXPECT_EQ(d.target_ms, 180.0);
    EXPECT_EQ(d.max_ms, 280.0);
    EXPECT_EQ(d.kp, 0.02);
    EXPECT_EQ(d.ki, 0.0);
    EXPECT_EQ(d.max_dev, 0.005);
    EXPECT_EQ(d.smoothing_ms, 75.0);
    EXPECT_EQ(d.slew_pct, 0.75);
    EXPECT_EQ(d.deadband_ms, 1.0);

    struct {
        const char *name;
        void (*edit)(RabConfig &);
        int code;
    } const cases[] = {
        {"channels 3", [](RabConfig &c) { c.channels = 3; }, RAB_ERR_CHANNELS},
        {"channels 0", [](RabConfig &c) { c.channels = 0; }, RAB_ERR_CHANNELS},
        {"taps 33", [](RabConfig &c) { c.taps = 33; }, RAB_ERR_TAPS},
        {"taps 2", [](RabConfig &c) { c.taps = 2; }, RAB_ERR_TAPS},
        {"phases 8", [](RabConfig &c) { c.phases = 8; }, RAB_ERR_PHASES},
        {"input rate 0", [](RabConfig &c) { c.in_rate = 0; }, RAB_ERR_RATE},
        {"output rate negative", [](RabConfig &c) { c.out_rate = -1; }, RAB_ERR_RATE},
        {"kernel too large", [](RabConfig &c) { c.taps = 1 << 20, c.phases = 1 << 20; },
         RAB_ERR_KERNEL_ALLOC},
        {"ring too large", [](RabConfig &c) { c.max_ms = 1e30; }, RAB_ERR_RING_ALLOC},
        {"mono", [](RabConfig &c) { c.channels = 1; }, RAB_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RabConfig cfg = session_config();
        c.edit(cfg);
        RabState s{};
        EXPECT_EQ(rab_init(&s, &cfg), c.code);
        if (c.code >= RAB_ERR_KERNEL_ALLOC) {
            EXPECT_EQ(s.table, nullptr);
            EXPECT_EQ(s.ring, nullptr);
        }
        rab_free(&s);
    }
    RabState s{};
    RabConfig cfg = session_config();
    EXPECT_EQ(rab_init(nullptr, &cfg), RAB_ERR_NULL);
    EXPECT_EQ(rab_init(&s, nullptr), RAB_ERR_NULL);
}

TEST(AudioRingRab, SessionRingGeometryAndKernel) {
    Ring r(session_config());
    // max(40 + 180, 280) ms of 44,100 Hz = 12348 frames, plus taps + 2.
    EXPECT_EQ(r.s.frames, 12382u);
    EXPECT_EQ(r.s.half, 16);
    EXPECT_EQ(r.s.read_pos, 15.0);
    EXPECT_EQ(r.s.write_pos, 0u);
    EXPECT_EQ(r.s.step, 1.0);
    EXPECT_EQ(r.s.gain, 0.0);
    EXPECT_EQ(r.s.started, 0);
    for (int j = 0; j < 512; j += 37) {
        double sum = 0;
        for (int t = 0; t < 32; ++t) sum += r.s.table[j * 32 + t];
        EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << j;
    }
    // Phase 0 is centred on tap half - 1 (x = 0).
    for (int t = 0; t < 32; ++t)
        if (t != 15) EXPECT_LT(r.s.table[t], r.s.table[15]);
    // A ring for 48 kHz input down to 44.1 kHz narrows the pass band.
    RabConfig down = session_config();
    down.in_rate = 48000.0;
    Ring d(down);
    EXPECT_LT(d.s.table[15], r.s.table[15]);
}

TEST(AudioRingRab, SilenceUntilTheTargetFillThenFadeInAndOut) {
    RabConfig c = session_config();
    c.kp = 0;  // one input frame per output frame, so the drain point is exact
    Ring r(c);
    for (int16_t v : r.pull(256)) ASSERT_EQ(v, 0);
    EXPECT_EQ(r.s.underruns, 0u);
    r.push_const(4410, 8192, -8192);  // 100 ms: below the target
    for (int16_t v : r.pull(256)) ASSERT_EQ(v, 0);
    EXPECT_EQ(r.s.underruns, 0u);
    EXPECT_EQ(r.s.started, 0);
    EXPECT_EQ(r.s.read_pos, 15.0);  // nothing consumed yet

    r.push_const(4410 * 2, 8192, -8192);  // now 300 ms
    auto out = r.pull(200);
    EXPECT_EQ(r.s.started, 1);
    // The gain climbs by 1 / 132.3 per frame (3 ms at 44.1 kHz).
    const double step = 1.0 / (0.003 * 44100.0);
    for (int i = 0; i < 200; ++i) {
        double g = std::min(1.0, step * (i + 1));
        ASSERT_NEAR(out[2 * i], 8192.0 * g, 1.0) << i;
        ASSERT_NEAR(out[2 * i + 1], -8192.0 * g, 1.0) << i;
    }
    EXPECT_EQ(r.s.underruns, 0u);

    // Drain to the end: the last sample is held while the gain falls to 0,
    // and every such frame counts.
    const double held = double(r.s.write_pos) - r.s.read_pos;
    const int playable = int(held) - 16;  // taps need half frames ahead
    r.pull(playable);
    EXPECT_EQ(r.s.underruns, 0u);
    out = r.pull(300);
    EXPECT_EQ(r.s.underruns, 300u);
    for (int i = 0; i < 300; ++i) {
        double g = std::max(0.0, 1.0 - step * (i + 1));
        ASSERT_NEAR(out[2 * i], 8192.0 * g, 1.0) << i;
    }
    EXPECT_EQ(out[598], 0);
}

TEST(AudioRingRab, FullRingGivesUpItsOldestFrames) {
    Ring r(session_config());
    r.push_const(int(r.s.frames) - 1 + 15, 1, 1);  // write - read = length - 1
    EXPECT_EQ(r.s.overruns, 0u);
    const double read = r.s.read_pos;
    r.push_const(10, 2, 2);
    EXPECT_EQ(r.s.overruns, 10u);
    EXPECT_EQ(r.s.read_pos, read + 10);
    RabStats st;
    rab_get_stats(&r.s, &st);
    EXPECT_EQ(st.pushed, r.s.frames + 14 + 10);
    EXPECT_EQ(st.overruns, 10u);
}

TEST(AudioRingRab, ControllerDeadBandBoundAndSlew) {
    // Fill within target +- 1 ms: no error, no correction.
    {
        Ring r(session_config());
        r.push_const(int(0.1805 * 44100) + 15, 0, 0);  // 180.5 ms held
        for (int i = 0; i < 20; ++i) {
            r.pull(1);
            r.push_const(1, 0, 0);
        }
        EXPECT_EQ(r.s.err_smooth, 0.0);
        EXPECT_EQ(r.s.correction, 0.0);
    }
    // Fill at twice the target (100 ms here, so that 200 ms fit the ring):
    // the correction climbs towards +0.005 by at most 0.0075 per second of
    // pulled audio, and never beyond.
    RabConfig c = session_config();
    c.target_ms = 100.0;
    Ring r(c);
    r.push_const(int(0.200 * 44100) + 15, 0, 0);
    double prev = 0.0;
    double pulled_s = 0.0;
    for (int call = 0; call < 100; ++call) {
        const int n = 1024;
        r.pull(n);
        r.push_const(int(std::lround(double(r.s.read_pos) + 0.200 * 44100 - double(r.s.write_pos))), 0, 0);
        pulled_s += n / 44100.0;
        const double c = r.s.correction;
        EXPECT_GE(c, prev);
        EXPECT_LE(c - prev, 0.0075 * n / 44100.0 + 1e-12);
        EXPECT_LE(c, 0.005);
        prev = c;
    }
    EXPECT_DOUBLE_EQ(prev, 0.005);  // reached after 0.67 s of the 2.3 s
    EXPECT_DOUBLE_EQ(r.s.step, 1.005);
    RabStats st;
    rab_get_stats(&r.s, &st);
    EXPECT_DOUBLE_EQ(st.last_correction, 0.005);
    EXPECT_NEAR(st.last_fill_ms, 200.0, 0.5);
}

// Guest bursts of 735 frames per 60 Hz frame into a 48 kHz device pulling
// 1024 frames per callback, for 60 s. producer_ppm skews the guest's rate.
struct Settle {
    double last_fill_min = 1e9, last_fill_max = 0, corr_min = 1, corr_max = -1, last_corr = 0;
    uint64_t underruns = 0, overruns = 0;
};

Settle run_settle(double producer_ppm) {
    Ring r(session_config(48000.0));
    Settle out;
    const double frame_s = 1.0 / 60.0, pull_s = 1024.0 / 48000.0;
    double next_push = 0, next_pull = 0, owed = 0;
    double prev_corr = 0;
    std::vector<int16_t> burst(2 * 800, 100);
    while (next_pull < 60.0) {
        if (next_push <= next_pull) {
            owed += 735.0 * (1.0 + producer_ppm * 1e-6);
            int n = int(owed);
            owed -= n;
            rab_push(&r.s, burst.data(), n);
            next_push += frame_s;
        } else {
            r.pull(1024);
            const double c = r.s.correction;
            EXPECT_LE(std::fabs(c - prev_corr), 0.0075 * pull_s + 1e-12);
            EXPECT_LE(std::fabs(c), 0.005);
            prev_corr = c;
            if (next_pull > 50.0) {
                out.last_fill_min = std::min(out.last_fill_min, r.s.last_fill_ms);
                out.last_fill_max = std::max(out.last_fill_max, r.s.last_fill_ms);
                out.corr_min = std::min(out.corr_min, c);
                out.corr_max = std::max(out.corr_max, c);
            }
            next_pull += pull_s;
        }
    }
    out.last_corr = prev_corr;
    out.underruns = r.s.underruns;
    out.overruns = r.s.overruns;
    return out;
}

TEST(AudioRingRab, ResamplingTo48kSettlesAtTheTargetFill) {
    // Matched clocks: playback starts at the target and the fill stays there
    // (within one guest burst and one device callback).
    Settle m = run_settle(0);
    EXPECT_EQ(m.underruns, 0u);
    EXPECT_EQ(m.overruns, 0u);
    EXPECT_GT(m.last_fill_min, 180.0 - 25.0);
    EXPECT_LT(m.last_fill_max, 180.0 + 25.0);
    EXPECT_LE(std::fabs(m.corr_min), 0.005);

    // A guest clock 0.3 % fast: the controller absorbs it below its 0.5 %
    // bound and the fill settles instead of growing to overflow.
    Settle f = run_settle(3000);
    EXPECT_EQ(f.underruns, 0u);
    EXPECT_EQ(f.overruns, 0u);
    EXPECT_GT(f.corr_min, 0.0025);
    EXPECT_LT(f.corr_max, 0.0035);
    EXPECT_LT(f.last_fill_max - f.last_fill_min, 40.0);
    EXPECT_LT(f.last_fill_max, 280.0);
}

TEST(AudioRingRab, SineSurvivesResampling) {
    RabConfig c = session_config(48000.0);
    c.kp = 0;  // hold the ratio fixed so the expected phase is known
    Ring r(c);
    const double f = 1000.0, amp = 16000.0;
    std::vector<int16_t> in(2 * 44100);
    for (int i = 0; i < 44100; ++i)
        in[2 * i] = in[2 * i + 1] = int16_t(std::lround(amp * std::sin(2 * M_PI * f * i / 44100.0)));
    rab_push(&r.s, in.data(), 44100);
    const double start = r.s.read_pos;
    auto out = r.pull(4800);
    double worst = 0;
    for (int i = 200; i < 4800; ++i) {  // after the 3 ms fade-in
        double pos = start + i * (44100.0 / 48000.0);
        double expect = amp * std::sin(2 * M_PI * f * pos / 44100.0);
        worst = std::max(worst, std::fabs(out[2 * i] - expect));
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
    }
    EXPECT_LT(worst, 0.005 * 32768);
}

TEST(AudioRingRab, ResumeAfterSinkRearmsTheController) {
    Ring r(session_config());
    r.push_const(int(0.270 * 44100), 0, 0);
    r.pull(2048);
    EXPECT_GT(r.s.correction, 0.0);
    rab_resume_after_sink(&r.s);  // still above target: keeps playing
    EXPECT_EQ(r.s.started, 1);
    EXPECT_EQ(r.s.correction, 0.0);
    EXPECT_EQ(r.s.err_smooth, 0.0);
    EXPECT_EQ(r.s.integrator, 0.0);
    EXPECT_EQ(r.s.step, 1.0);
    r.pull(int(0.150 * 44100));  // now below target: pre-buffer again
    rab_resume_after_sink(&r.s);
    EXPECT_EQ(r.s.started, 0);
    const uint64_t under = r.s.underruns;
    for (int16_t v : r.pull(2000)) (void)v;
    EXPECT_EQ(r.s.underruns, under);  // waiting, not starving
}

}  // namespace
