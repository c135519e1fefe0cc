// Host audio pump: how many frames it drops and plays, sinking, the resync
// flags, the fade-in after a mute, the legacy queue's skip and underrun
// rules (on SDL's dummy driver, device left paused so nothing drains), the
// mid-frame gate, the switches, the statistics, and a whole session brought
// up and torn down with the device closed before the ring is freed.

#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <vector>

#include "devices/audio_ring.h"
#include "devices/audio_trace.h"
#include "devices/psx_sdl_audio.h"
#include "devices/spu.h"
#include "host/host_globals.h"
#include "psx_cycles.h"

namespace {

// The SPU renders silence while disabled; the overlay stamps each frame with
// a running count (left) and a constant (right) so tests can follow frames.
int16_t g_next_stamp;
int16_t g_right_value;
void number_left_frames(int16_t *frames, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        frames[2 * i] = g_next_stamp++;
        frames[2 * i + 1] = g_right_value;
    }
}

class AudioPump : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("TESSARY_AUDIO_LEGACY");
        audio_legacy_mode_reset();
        audio_trace_init();
        spu_init();
        spu_set_output_gate(nullptr);
        spu_set_pcm_overlay(number_left_frames);
        g_next_stamp = 0;
        g_right_value = 10000;
        psx_cycle_count = 1000;
        spu_catch_up();  // anchors the SPU clock
        sdl_audio_device = 0;
        s_audio_gate = 0;
        g_audio_cycle_resync = g_audio_unmute_resync = 0;
        sdl_audio_fadein_left = 0;
        g_turbo_audio_sink_frames = 0;
        g_legacy_underruns = 0;
        sdl_audio_pump_reset();
    }
    void TearDown() override {
        spu_set_pcm_overlay(nullptr);
        if (s_drc_ready) {
            s_drc_ready = 0;
            rab_free(&s_drc);
        }
        if (sdl_audio_device) {
            psx_sdl_audio_close(sdl_audio_device);
            sdl_audio_device = 0;
        }
        psx_cycle_count = 0;
    }
    // Lets the guest clock run for n SPU frames.
    static void render(uint32_t n) { psx_cycle_count += uint64_t(n) * 768; }
    // Ring mode with a device the pump can address (no SDL device behind it).
    static void ready_ring() {
        RabConfig c;
        rab_config_defaults(&c);
        c.in_rate = c.out_rate = 44100.0;
        ASSERT_EQ(rab_init(&s_drc, &c), RAB_OK);
        s_drc_ready = 1;
        sdl_audio_device = 7;
    }
    static std::vector<AudioTraceEvent> events() {
        std::vector<AudioTraceEvent> ev(64);
        ev.resize(audio_trace_events_get(ev.data(), 64));
        return ev;
    }
    static int16_t ring_left(uint64_t frame) {
        return int16_t(s_drc.ring[(frame % s_drc.frames) * 2] * 32768.0f);
    }
    static uint32_t open_legacy_device() {
        if (!psx_sdl_audio_init_subsystem()) return 0;
        PsxSdlAudioConfig req{44100, psx_sdl_audio_format_s16le(), 2, 1024, 0, nullptr, nullptr};
        return psx_sdl_audio_open(&req, nullptr);  // left paused: the queue only grows
    }
};

TEST_F(AudioPump, FiveThousandWaitingFramesDropTheOldestAndPlay2048) {
    ready_ring();
    render(5000);
    sdl_audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(s_drc.pushed, 2048u);
    for (uint64_t i = 0; i < 2048; i += 97) ASSERT_EQ(ring_left(i), int16_t(2952 + i)) << i;
    auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, AUDIO_EV_RENDER);
    EXPECT_EQ(ev[0].a, 2048);
    EXPECT_EQ(g_turbo_audio_sink_frames, 0u);

    // Without a device the frames are taken and not played.
    sdl_audio_device = 0;
    render(300);
    sdl_audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(s_drc.pushed, 2048u);
}

TEST_F(AudioPump, SinkingCountsEveryDiscardedFrame) {
    ready_ring();
    render(5000);
    sdl_audio_pump(1);
    EXPECT_EQ(g_turbo_audio_sink_frames, 5000u);
    EXPECT_EQ(s_drc.pushed, 0u);
    auto ev = events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].kind, AUDIO_EV_SINK_DROP);
    EXPECT_EQ(ev[1].a, 2048);

    // The mid-frame hook sinks in gate 2 and does nothing while muted.
    s_audio_gate = AUDIO_GATE_MUTED;
    render(100);
    sdl_audio_pump_midframe();
    EXPECT_EQ(spu_output_available(), 0u);  // not even caught up
    EXPECT_EQ(spu_output_suppressed(), 1);
    s_audio_gate = AUDIO_GATE_SINK;
    sdl_audio_pump_midframe();
    EXPECT_EQ(g_turbo_audio_sink_frames, 5100u);
    EXPECT_EQ(spu_output_suppressed(), 0);
}

TEST_F(AudioPump, CycleResyncEmptiesTheSpuRingAndRebasesUnderruns) {
    ready_ring();
    render(500);
    g_audio_cycle_resync = 1;
    sdl_audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(s_drc.pushed, 0u);
    EXPECT_EQ(g_audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);
    s_drc.underruns = 5;  // the device starved while nothing was pushed
    render(10);
    sdl_audio_pump(0);  // takes 5 as the baseline: no underrun event
    EXPECT_EQ(g_audio_unmute_resync, 0);
    s_drc.underruns = 8;
    render(10);
    sdl_audio_pump(0);
    int seen = 0;
    for (const auto &e : events())
        if (e.kind == AUDIO_EV_UNDERRUN) {
            EXPECT_EQ(e.a, 3);
            EXPECT_EQ(e.b, 1u);
            ++seen;
        }
    EXPECT_EQ(seen, 1);
}

TEST_F(AudioPump, FadeInAfterAMuteRisesOver1764Frames) {
    ready_ring();
    sdl_audio_fadein_left = AUDIO_FADE_FRAMES;
    render(1000);
    sdl_audio_pump(0);
    EXPECT_EQ(sdl_audio_fadein_left, 764);
    render(1000);
    sdl_audio_pump(0);
    EXPECT_EQ(sdl_audio_fadein_left, 0);
    // Frame i of the 2000 is scaled by i / 1764 (truncated) until the fade
    // ends, then passes unchanged.
    for (uint64_t i = 0; i < 2000; ++i) {
        const float right = s_drc.ring[(i % s_drc.frames) * 2 + 1] * 32768.0f;
        const double expect = i < 1764 ? 10000.0 * double(i) / 1764.0 : 10000.0;
        ASSERT_NEAR(right, expect, 1.0) << i;
        ASSERT_LE(right, expect + 1e-9) << i;  // truncated, never rounded up
    }
}

TEST_F(AudioPump, LegacyQueueSkipsWhenFullAndCountsUnderruns) {
    setenv("TESSARY_AUDIO_LEGACY", "1", 1);
    audio_legacy_mode_reset();
    sdl_audio_device = open_legacy_device();
    ASSERT_NE(sdl_audio_device, 0u);
    std::vector<uint8_t> filler(40000, 0);
    ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, filler.data(), 40000), 0);

    render(300);
    sdl_audio_pump(0);  // more than 200 ms queued: this call's frames are dropped
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 40000u);
    auto ev = events();
    ASSERT_GE(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, AUDIO_EV_SKIP);
    EXPECT_EQ(ev[0].a, 40000);

    psx_sdl_audio_clear(sdl_audio_device);
    render(300);
    sdl_audio_pump(0);  // nothing queued before: no underrun yet
    EXPECT_EQ(g_legacy_underruns, 0u);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 1200u);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TRACE_TAP_HOST), 300u);

    psx_sdl_audio_clear(sdl_audio_device);
    render(300);
    sdl_audio_pump(0);  // the device ran dry after audio was queued
    EXPECT_EQ(g_legacy_underruns, 1u);
    EXPECT_EQ(psx_sdl_audio_queued_size(), 1200u);  // and this call still plays

    double fill, target, corr;
    uint64_t under, over;
    int legacy;
    int32_t rate;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
    EXPECT_NEAR(fill, 1200.0 / 176400.0 * 1000.0, 1e-9);
    EXPECT_EQ(target, 0.0);
    EXPECT_EQ(under, 1u);
    EXPECT_EQ(legacy, 1);
    EXPECT_EQ(rate, g_audio_host_rate);
}

TEST_F(AudioPump, SwitchesAndRingStatistics) {
    struct {
        const char *value;
        int legacy;
    } const env[] = {{"0", 0}, {"1", 1}, {"", 0}, {"yes", 1}, {"00", 0}};
    for (const auto &e : env) {
        setenv("TESSARY_AUDIO_LEGACY", e.value, 1);
        audio_legacy_mode_reset();
        EXPECT_EQ(audio_legacy_mode(), e.legacy) << "'" << e.value << "'";
    }
    unsetenv("TESSARY_AUDIO_LEGACY");
    audio_legacy_mode_reset();
    EXPECT_EQ(audio_legacy_mode(), 0);

    EXPECT_EQ(psx_audio_sync_target(180), 180);
    psx_audio_sync_set_enabled(5);
    EXPECT_EQ(psx_audio_sync_enabled(), 1);
    EXPECT_EQ(psx_audio_sync_target(180), 80);
    psx_audio_sync_set_enabled(0);
    EXPECT_EQ(psx_audio_sync_target(180), 180);

    ready_ring();
    s_drc.last_fill_ms = 12.5;
    s_drc.underruns = 3;
    s_drc.overruns = 4;
    s_drc.last_correction = 0.001;
    double fill, target, corr;
    uint64_t under, over;
    int legacy;
    int32_t rate;
    EXPECT_EQ(psx_audio_out_stats(&fill, &target, &under, &over, &corr, &legacy, &rate), 1);
    EXPECT_EQ(fill, 12.5);
    EXPECT_EQ(target, 180.0);
    EXPECT_EQ(under, 3u);
    EXPECT_EQ(over, 4u);
    EXPECT_EQ(corr, 0.001);
    EXPECT_EQ(legacy, 0);

    // The pull callback: silence until the ring is ready.
    std::vector<uint8_t> buf(4096, 0xAA);
    s_drc_ready = 0;
    sdl_drc_callback(nullptr, buf.data(), 4096);
    for (uint8_t b : buf) ASSERT_EQ(b, 0);
    s_drc_ready = 1;
    const uint64_t host_frames = audio_trace_tap_total(AUDIO_TRACE_TAP_HOST);
    sdl_drc_callback(nullptr, buf.data(), 4096);
    EXPECT_EQ(s_drc.pulled, 1024u);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TRACE_TAP_HOST), host_frames + 1024);
}

std::vector<AudioTraceEvent> events_of(uint16_t kind, const std::vector<AudioTraceEvent> &all) {
    std::vector<AudioTraceEvent> out;
    for (const auto &e : all)
        if (e.kind == kind) out.push_back(e);
    return out;
}

TEST_F(AudioPump, MuteFadesOutHoldsEightFramesThenFadesIn) {
    ready_ring();
    psx_audio_present_reset();
    spu_set_output_gate(spu_output_suppressed);
    render(3000);
    psx_audio_present_step(1, 1, 0);  // mute begins: 1764 frames fade to 0
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_MUTED);
    ASSERT_EQ(s_drc.pushed, 1764u);
    for (uint64_t i = 0; i < 1764; ++i) {
        const float right = s_drc.ring[(i % s_drc.frames) * 2 + 1] * 32768.0f;
        ASSERT_NEAR(right, 10000.0 * double(1763 - i) / 1763.0, 1.0) << i;
    }
    const uint32_t left_in_spu = spu_output_available();
    EXPECT_EQ(left_in_spu, 3000u - 1764u);
    // While muted no pump runs; guest accesses still catch the SPU up, and
    // the gate keeps those frames out of the output ring.
    render(735);
    spu_catch_up();
    psx_audio_present_step(2, 1, 0);
    for (uint32_t f = 3; f < 3 + 8; ++f) {  // cause gone, mute held
        render(735);
        spu_catch_up();
        psx_audio_present_step(f, 0, 0);
        ASSERT_EQ(s_audio_gate, AUDIO_GATE_MUTED) << f;
    }
    EXPECT_EQ(s_drc.pushed, 1764u);
    EXPECT_EQ(spu_output_available(), left_in_spu);  // rendered but not queued while muted
    render(735);
    psx_audio_present_step(11, 0, 0);
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_NORMAL);
    EXPECT_EQ(s_drc.pushed, 1764u + 1236u + 735u);  // what was left, and this frame
    // The frames after the mute start from silence.
    EXPECT_NEAR(s_drc.ring[(1764 % s_drc.frames) * 2 + 1], 0.0f, 1e-6f);
    EXPECT_EQ(sdl_audio_fadein_left, 0);  // 1971 frames covered the whole fade
    auto all = events();
    auto mute = events_of(AUDIO_EV_MUTE, all), unmute = events_of(AUDIO_EV_UNMUTE, all);
    ASSERT_EQ(mute.size(), 1u);
    EXPECT_EQ(mute[0].a, 1764);
    EXPECT_EQ(mute[0].b, 0u);
    ASSERT_EQ(unmute.size(), 1u);
    EXPECT_EQ(unmute[0].a, 1764);
    EXPECT_EQ(unmute[0].b, 0u);
    EXPECT_EQ(unmute[0].frame, 11u);
    spu_set_output_gate(nullptr);
}

TEST_F(AudioPump, SinkPeriodDiscardsThenRearmsTheRing) {
    ready_ring();
    psx_audio_present_reset();
    psx_audio_sync_set_enabled(1);
    for (uint32_t f = 1; f <= 3; ++f) {
        render(1000);
        psx_audio_present_step(f, 0, 1);
        EXPECT_EQ(g_turbo_audio_sink_active, 1);
        EXPECT_EQ(s_audio_gate, AUDIO_GATE_SINK);
    }
    EXPECT_EQ(g_turbo_audio_sink_frames, 3000u);
    EXPECT_EQ(s_drc.pushed, 0u);
    s_drc.correction = 0.004;
    s_drc.started = 1;
    render(100);
    psx_audio_present_step(4, 0, 0);
    EXPECT_EQ(g_turbo_audio_sink_active, 0);
    EXPECT_EQ(s_audio_gate, AUDIO_GATE_NORMAL);
    EXPECT_EQ(s_drc.correction, 0.0);
    EXPECT_EQ(s_drc.started, 0);  // ring below target: pre-buffer again
    EXPECT_EQ(s_drc.pushed, 100u);
    EXPECT_EQ(sdl_audio_fadein_left, 1664);
    auto all = events();
    auto mute = events_of(AUDIO_EV_MUTE, all), unmute = events_of(AUDIO_EV_UNMUTE, all);
    ASSERT_EQ(mute.size(), 1u);
    EXPECT_EQ(mute[0].b, 2u);
    ASSERT_EQ(unmute.size(), 1u);
    EXPECT_EQ(unmute[0].b, 2u);
    psx_audio_sync_set_enabled(0);
}

TEST_F(AudioPump, SessionBringUpAndTeardown) {
    ASSERT_EQ(psx_audio_session_start(120), 1);
    EXPECT_NE(sdl_audio_device, 0u);
    EXPECT_EQ(s_drc_ready, 1);
    EXPECT_EQ(s_drc.cfg.target_ms, 120.0);
    EXPECT_EQ(s_drc.cfg.in_rate, 44100.0);
    EXPECT_EQ(s_drc.cfg.out_rate, double(g_audio_host_rate));
    EXPECT_EQ(audio_trace_tap_rate(AUDIO_TRACE_TAP_HOST), g_audio_host_rate);
    // The device's thread pulls while the guest side pushes.
    for (int frame = 0; frame < 20; ++frame) {
        render(735);
        sdl_audio_pump(0);
    }
    EXPECT_GT(s_drc.pushed, 0u);
    psx_audio_session_shutdown();
    EXPECT_EQ(sdl_audio_device, 0u);
    EXPECT_EQ(s_drc_ready, 0);
    EXPECT_EQ(s_drc.ring, nullptr);
    EXPECT_EQ(s_drc.table, nullptr);
    // The pump keeps draining the SPU without a device.
    render(100);
    sdl_audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    spu_set_output_gate(nullptr);
}

}  // namespace
