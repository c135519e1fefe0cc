// The float re-mix switch, the verifier's calibration, proof and revert, the
// CD bypass, and the audio trace's taps and event ring.

#include <cmath>
#include <string>
#include <vector>

#include "devices/audio_shadow.h"
#include "spu_test_util.h"

using namespace spu_test;

namespace {

// Checks the float re-mix at three levels. The first tests feed constant stereo levels straight to
// a verifier, one frame at a time, and read its verdict, gain and proof state after whole windows.
// The fixture tests fill the SPU's shadow tap by hand and run canonical batches through the full
// process call, so replacement, revert and logging show in the output. The last tests drive the
// audio trace with small buffers and events. Steps inside a test depend on each other, because the
// verifier and the trace carry state from call to call.
constexpr uint32_t kWindow = SHADOW_SNAPSHOTS * SHADOW_DECIMATION;  // 65,536 frames

// Feeds `frames` frames of constant levels; returns the last non-zero verdict.
int feed(ShadowVerifier *v, uint32_t frames, float canon, float shadow) {
    int last = SHADOW_NO_VERDICT;
    for (uint32_t i = 0; i < frames; ++i) {
        // The right channel mirrors the left, so the two channels sum to zero while each keeps its
        // full level.
        const int r = shadow_verifier_judge(v, canon, -canon, shadow, -shadow);
        if (r != SHADOW_NO_VERDICT) last = r;
    }
    return last;
}

TEST(ShadowVerifier, SilenceNeverReachesAVerdict) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    EXPECT_EQ(v.gain, 1.0f);
    EXPECT_EQ(v.passes_required, 1u);
    // The canonical level of 0.001 counts as silence even though the shadow is loud at 0.5. No
    // snapshot is stored, so the window never fills, however long the feed lasts.
    EXPECT_EQ(feed(&v, kWindow * 3, 0.001f, 0.5f), SHADOW_NO_VERDICT);
    EXPECT_EQ(v.snap_count, 0u);
    EXPECT_FALSE(v.proven);
}

TEST(ShadowVerifier, HalfLevelShadowIsCalibratedToGainTwo) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    // The first window holds the followers' rise: its flat tail gives no
    // usable correlation, so the ratio alone judges it (and 0.5 fails).
    EXPECT_EQ(feed(&v, kWindow, 0.5f, 0.25f), SHADOW_NON_PASS);
    // The 0.5 ratio fails by itself, so the verdict is a plain failure and not a suspect one.
    EXPECT_EQ(v.last_verdict_suspect, 0);
    EXPECT_EQ(feed(&v, kWindow * 2, 0.5f, 0.25f), SHADOW_NO_VERDICT);
    EXPECT_FALSE(v.calibrated);
    EXPECT_EQ(v.ratio_samples, 2u);
    // The third ratio sample completes the calibration: 0.25 / 0.5 = 0.5, and the gain is its
    // inverse, 2.0. The two samples before it must leave the gain uncalibrated.
    EXPECT_EQ(feed(&v, kWindow, 0.5f, 0.25f), SHADOW_NO_VERDICT);
    EXPECT_TRUE(v.calibrated);
    EXPECT_FLOAT_EQ(v.gain, 2.0f);
    EXPECT_FLOAT_EQ(v.last_level_ratio, 0.5f);
}

TEST(ShadowVerifier, MatchingWindowProvesUncalibratedMismatchIsSampled) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    EXPECT_EQ(feed(&v, kWindow, 0.5f, 0.5f), SHADOW_NON_PASS);
    EXPECT_EQ(v.last_verdict_suspect, 1);  // ratio fine, correlation unknown
    EXPECT_FALSE(v.proven);
    EXPECT_EQ(feed(&v, kWindow, 0.5f, 0.5f), SHADOW_PASS);
    EXPECT_TRUE(v.proven);
    // A pass proves the shadow without calibrating it; calibration comes only from ratio samples.
    EXPECT_FALSE(v.calibrated);
    // Not calibrated yet: a 0.3 ratio is taken as a ratio sample, not a fail.
    EXPECT_EQ(feed(&v, kWindow, 0.5f, 0.15f), SHADOW_NO_VERDICT);
    EXPECT_EQ(v.ratio_samples, 1u);
    EXPECT_TRUE(v.proven);
}

TEST(ShadowVerifier, CalibratedProvenVerifierRevertsAfterThreeBadWindows) {
    ShadowVerifier v;
    shadow_verifier_init(&v);
    // One failing window and three ratio samples of 0.5 bring the gain to 2.
    feed(&v, kWindow * 4, 0.5f, 0.25f);
    ASSERT_TRUE(v.calibrated);
    // The shadow is fed at 0.5, which is 0.25 with the gain of 2 already applied. The verifier
    // compares the levels as given, so its caller has to apply the gain first.
    EXPECT_EQ(feed(&v, kWindow, 0.5f, 0.5f), SHADOW_PASS);
    ASSERT_TRUE(v.proven);
    EXPECT_EQ(feed(&v, kWindow * 2, 0.5f, 0.15f), SHADOW_NON_PASS);
    EXPECT_TRUE(v.proven);
    EXPECT_EQ(v.fail_streak, 2u);
    // The third failure in a row withdraws the proof and raises the passes needed from 1 to 2.
    // With two failures the proof still stood.
    EXPECT_EQ(feed(&v, kWindow, 0.5f, 0.15f), SHADOW_NON_PASS);
    EXPECT_FALSE(v.proven);
    EXPECT_EQ(v.reverts, 1u);
    EXPECT_EQ(v.passes_required, 2u);
    // Correlation is perfect here, so the level alone causes the revert: 0.15 / 0.5 = 0.30.
    EXPECT_STREQ(v.reason,
                 "shadow/canon correlation 1.00, level ratio 0.30 (driver variant or unsupported feature)");
    // Proof now takes two matching windows.
    EXPECT_EQ(feed(&v, kWindow * 2, 0.5f, 0.5f), SHADOW_PASS);
    EXPECT_TRUE(v.proven);
}

// Tests fill the tap once and then run many batches against it, so the shadow level stays constant
// while the canonical level is chosen for each run.
class ShadowProcessTest : public SpuTest {
protected:
    // One present voice holding a constant sample at full envelope and
    // volume halves of 0x3FFF, main halves of 0x3FFF: the shadow mix is
    // sample * (0x3FFF/16384)^2 / 32768.
    void fill_tap(uint32_t frames, int16_t sample) {
        for (uint32_t f = 0; f < frames; ++f) {
            SpuShadowTapFrame &t = g_spu_shadow_tap[f];
            // Clearing the frame leaves the other voices with present at 0, so nothing from an
            // earlier fill adds to the mix.
            memset(&t, 0, sizeof t);
            SpuShadowTapVoice &v = t.voice[0];
            for (int16_t &p : v.p) p = sample;
            v.frac = 0.25f;
            v.env = 32767;
            v.vol_l_half = v.vol_r_half = 0x3FFF;
            v.present = 1;
            t.main_l_half = t.main_r_half = 0x3FFF;
            t.spu_enabled = 1;
        }
        g_spu.shadow_tap_frame = int32_t(frames);
    }
    // Runs `batches` batches of 2048 canonical frames at `canon`.
    void run(uint32_t batches, int16_t canon) {
        std::vector<int16_t> f(SPU_BATCH_MAX * 2);
        for (uint32_t b = 0; b < batches; ++b) {
            // The process call writes its result into this buffer, so it is refilled for each
            // batch; otherwise a replaced batch would come back as canonical input.
            for (uint32_t i = 0; i < SPU_BATCH_MAX; ++i) f[i * 2] = f[i * 2 + 1] = canon;
            spu_shadow_process(f.data(), SPU_BATCH_MAX);
            last_out = f[0];
        }
    }
    int16_t last_out = 0;
};

TEST_F(ShadowProcessTest, SwitchResolution) {
    spu_shadow_set_enabled(0);
    EXPECT_FALSE(spu_shadow_enabled());
    spu_shadow_set_enabled(1);
    EXPECT_TRUE(spu_shadow_enabled());
    for (const char *on : {"1", "on", "Yes", "true", "y"}) {
        setenv("PSX_AUDIO_SHADOW", on, 1);
        // The call asks for the opposite of what the variable says, so the result shows that the
        // environment wins. The loop below does the same the other way round.
        spu_shadow_set_enabled(0);
        EXPECT_TRUE(spu_shadow_enabled()) << on;
    }
    for (const char *off : {"0", "no", "", "false"}) {
        setenv("PSX_AUDIO_SHADOW", off, 1);
        spu_shadow_set_enabled(1);
        EXPECT_FALSE(spu_shadow_enabled()) << off;
    }
}

TEST_F(ShadowProcessTest, SwitchedOffLeavesTheBatchAlone) {
    fill_tap(SPU_BATCH_MAX, 16000);
    // 40 batches are 81,920 frames, more than one window, so an active verifier would have had
    // time to judge.
    run(40, 100);
    EXPECT_EQ(last_out, 100);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.active, 0u);
    EXPECT_EQ(info.proven, 0u);
    EXPECT_EQ(info.gain, 1.0f);
}

TEST_F(ShadowProcessTest, ProvenShadowReplacesOutputUntilItDegradesOnce) {
    spu_shadow_set_enabled(1);
    spu_shadow_reset();
    fill_tap(SPU_BATCH_MAX, 4000);
    // About 3999.4, which makes the canonical level 7998 and the ratio 0.5.
    const float shadow = 4000 * (32767 / 32768.0f) * (0x3FFF / 16384.0f) * (0x3FFF / 16384.0f);
    const int16_t canon = int16_t(2 * shadow);  // the shadow mixes at half level

    run(32 * 4, canon);  // a suspect first window, then three ratio samples of 0.5
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.active, 1u);
    EXPECT_EQ(info.proven, 0u);
    EXPECT_EQ(last_out, canon);
    EXPECT_NEAR(info.gain, 2.0f, 0.001f);

    run(32, canon);  // one matching window proves it
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.proven, 1u);
    // The output now comes from the float mix times the gain, so it may differ from the canonical
    // sample by rounding.
    EXPECT_NEAR(last_out, canon, 2);

    // The canonical mix moves away (shadow at 0.3x): three failing windows.
    testing::internal::CaptureStderr();
    // 7998 / 0.3 = 26660, still within 16 bits, so clipping does not disturb the ratio.
    const int16_t loud = int16_t(canon / 0.3f);
    run(32 * 2, loud);
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.proven, 1u);
    run(32, loud);
    const std::string err = testing::internal::GetCapturedStderr();
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.proven, 0u);
    EXPECT_EQ(info.reverts, 1u);
    // last_out is the first frame of the batch that completes the third failing window, so that
    // batch is already canonical from its start.
    EXPECT_EQ(last_out, loud);
    EXPECT_NE(std::string(info.reason).find("level ratio 0.30"), std::string::npos) << info.reason;
    const std::string line =
        "[spu_shadow] DEGRADED: reverting to canon SPU mix \u2014 shadow/canon correlation";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    // First and last match coincide, so the message was printed once.
    EXPECT_EQ(err.find(line), err.rfind(line));
}

TEST_F(ShadowProcessTest, CdInputKeepsTheCanonicalMix) {
    spu_shadow_set_enabled(1);
    spu_shadow_reset();
    reg(0x1AA, 0x0001);  // CD audio enabled (SPU off, so nothing drains)
    const int16_t cd[4] = {1, 1, 1, 1};
    spu_cd_audio_push(cd, 2);
    fill_tap(SPU_BATCH_MAX, 16000);
    testing::internal::CaptureStderr();
    // Three batches are far short of the 32 in a window, so the bypass cannot depend on a verdict.
    // Comparing the whole captured text also shows one message for three batches.
    run(3, 123);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_out, 123);
    SpuShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_STREQ(info.reason, "CD/XA input uses the complete canonical mix");
    const std::string line = "[spu_shadow] CD/XA input: canonical mix immediately\n";
    EXPECT_EQ(err, line);
}

TEST(AudioTrace, TapCountsFramesNonzeroAudibleAndPeak) {
    audio_trace_init();
    int16_t frames[20] = {};
    // Index 6 is the left sample of frame 3. The magnitude of -32768 does not fit in int16_t, so
    // the peak needs a wider type.
    frames[6] = -32768;
    audio_trace_pcm(AUDIO_TRACE_TAP_HOST, frames, 10);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.tap[2].frames, 10u);
    EXPECT_EQ(st.tap[2].nonzero, 1u);
    EXPECT_EQ(st.tap[2].audible, 1u);
    EXPECT_EQ(st.tap[2].peak, 32768);
    // 200 is non-zero but below the audible threshold, so only the non-zero count grows; the
    // counts add up across calls.
    frames[6] = 200;
    audio_trace_pcm(AUDIO_TRACE_TAP_HOST, frames, 10);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.tap[2].nonzero, 2u);
    EXPECT_EQ(st.tap[2].audible, 1u);
    audio_trace_pcm(4, frames, 10);
    audio_trace_pcm(0, nullptr, 10);
    audio_trace_pcm(0, frames, 0);
    EXPECT_EQ(audio_trace_tap_total(0), 0u);
    EXPECT_EQ(audio_trace_tap_total(7), 0u);

    // A frame's level is its louder channel, left or right, in the first
    // frames and in the last three: 256 is not audible, 257 is.
    const int16_t mixed[7 * 2] = {0, 256, -257, 0, 0, 0, 1, -1, 0, 0, 0, -300, 12000, -12001};
    audio_trace_pcm(AUDIO_TRACE_TAP_SPU_OUT, mixed, 7);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.tap[0].frames, 7u);
    // The frame levels are 256, 257, 0, 1, 0, 300 and 12001: five are non-zero and three exceed
    // 256.
    EXPECT_EQ(st.tap[0].nonzero, 5u);
    EXPECT_EQ(st.tap[0].audible, 3u);
    EXPECT_EQ(st.tap[0].peak, 12001);
}

TEST(AudioTrace, RatesEventsAndCounters) {
    audio_trace_init();
    EXPECT_EQ(audio_trace_tap_rate(2), 44100);
    audio_trace_set_tap_rate(2, 48000);
    // A rate of 0 is ignored and 48000 stays; a tap index of 5 is ignored too and reads back as
    // 44100.
    audio_trace_set_tap_rate(2, 0);
    audio_trace_set_tap_rate(5, 22050);
    EXPECT_EQ(audio_trace_tap_rate(2), 48000);
    EXPECT_EQ(audio_trace_tap_rate(5), 44100);
    audio_trace_set_tap_rate(2, 44100);

    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.queue_lowater, 0u);  // none yet
    audio_trace_note_frame(77);
    int16_t pcm[4] = {};
    audio_trace_pcm(0, pcm, 2);
    audio_trace_event(AUDIO_EV_RENDER, 735, 40);
    audio_trace_event(AUDIO_EV_RENDER, 735, 25);
    audio_trace_event(AUDIO_EV_SKIP, 40000, 0);
    audio_trace_event(AUDIO_EV_UNDERRUN, 3, 1);
    audio_trace_event(AUDIO_EV_MUTE, 1764, 0);
    audio_trace_event(AUDIO_EV_UNMUTE, 1764, 0);
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_calls, 2u);
    // The second value of a render event is the queue level, 40 and then 25, which gives the high
    // and low marks.
    EXPECT_EQ(st.queue_hiwater, 40u);
    EXPECT_EQ(st.queue_lowater, 25u);
    EXPECT_EQ(st.pump_skips, 1u);
    EXPECT_EQ(st.underruns, 1u);
    EXPECT_EQ(st.mutes, 1u);
    EXPECT_EQ(st.unmutes, 1u);
    EXPECT_EQ(st.events_total, 6u);

    AudioTraceEvent ev[2];
    // With room for two of the six events, the newest two come back, oldest first. Sequence
    // numbers start at 0, so these are 4 and 5.
    ASSERT_EQ(audio_trace_events_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].seq, 4u);
    EXPECT_EQ(ev[0].kind, AUDIO_EV_MUTE);
    EXPECT_EQ(ev[1].kind, AUDIO_EV_UNMUTE);
    EXPECT_EQ(ev[1].frame, 77u);
    // The position is the two frames passed to tap 0 before the events.
    EXPECT_EQ(ev[1].sample_pos, 2u);
    EXPECT_EQ(audio_trace_events_get(nullptr, 2), 0u);
    EXPECT_EQ(audio_trace_dump_wav(0, "/tmp/x.wav", 0, 10), -1);
}

TEST_F(ShadowProcessTest, RegisterWritesAreTraced) {
    audio_trace_init();
    reg(0x1AA, 0x8000);
    AudioTraceEvent ev;
    ASSERT_EQ(audio_trace_events_get(&ev, 1), 1u);
    EXPECT_EQ(ev.kind, AUDIO_EV_REG);
    // The event holds the full bus address, 0x1F801C00 + 0x1AA, and not the offset given to reg.
    EXPECT_EQ(uint32_t(ev.a), 0x1F801DAAu);
    EXPECT_EQ(ev.b, 0x8000u);
}

}  // namespace
