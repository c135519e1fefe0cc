// The present path's per-frame audio step: mute with a fade-out and a hold,
// sink periods during fast forward, and the fade-in and resync after either.

#include "devices/audio_ring.h"
#include "devices/audio_trace.h"
#include "devices/device_hooks.h"
#include "devices/psx_sdl_audio.h"
#include "devices/spu.h"

namespace {

constexpr int kMuteHoldFrames = 8;

bool s_muted;
int s_hold_left;
bool s_sinking;

// Entering a mute: the frames already rendered fade to silence instead of
// stopping with a click.
void fade_out_into_mute() {
    spu_catch_up();
    const uint32_t n = spu_output_pop(sdl_audio_buf, AUDIO_FADE_FRAMES);
    int vol = g_device_hooks.host_volume_get();
    vol = vol < 0 ? 0 : (vol > 100 ? 100 : vol);
    const double start = (1.0 - double(sdl_audio_fadein_left) / AUDIO_FADE_FRAMES) * double(vol) / 100.0;
    sdl_audio_fadein_left = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double g = n > 1 ? start * double(n - 1 - i) / double(n - 1) : 0.0;
        sdl_audio_buf[2 * i] = int16_t(double(sdl_audio_buf[2 * i]) * g);
        sdl_audio_buf[2 * i + 1] = int16_t(double(sdl_audio_buf[2 * i + 1]) * g);
    }
    if (n && sdl_audio_device) {
        if (audio_legacy_mode()) {
            audio_trace_pcm(AUDIO_TRACE_TAP_HOST, sdl_audio_buf, int32_t(n));
            psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, n * 4);
        } else if (s_drc_ready) {
            psx_sdl_audio_lock(sdl_audio_device);
            rab_push(&s_drc, sdl_audio_buf, int32_t(n));
            psx_sdl_audio_unlock(sdl_audio_device);
        }
    }
    audio_trace_event(AUDIO_EV_MUTE, int32_t(n), 0);
    s_audio_gate = AUDIO_GATE_MUTED;
}

}  // namespace

extern "C" {

void psx_audio_present_reset(void) {
    s_muted = false;
    s_hold_left = 0;
    s_sinking = false;
}

void psx_audio_present_step(uint32_t frame, int mute_cause, int sink_period) {
    if (g_device_hooks.psx_netplay_is_resimulating() || g_device_hooks.psx_selfcheck_resim_active()) return;
    audio_trace_note_frame(frame);

    if (mute_cause) {
        if (!s_muted) fade_out_into_mute();
        s_muted = true;
        s_hold_left = kMuteHoldFrames;
        return;
    }
    if (s_muted) {
        if (s_hold_left > 0) {
            --s_hold_left;
            return;
        }
        s_muted = false;
        sdl_audio_fadein_left = AUDIO_FADE_FRAMES;
        audio_trace_event(AUDIO_EV_UNMUTE, AUDIO_FADE_FRAMES, 0);
        g_audio_unmute_resync = 1;
    }

    if (sink_period) {
        if (!s_sinking) audio_trace_event(AUDIO_EV_MUTE, 0, 2);
        s_sinking = true;
        g_turbo_audio_sink_active = 1;
        s_audio_gate = AUDIO_GATE_SINK;
        sdl_audio_pump(1);
        return;
    }
    if (s_sinking) {
        s_sinking = false;
        g_turbo_audio_sink_active = 0;
        if (psx_audio_sync_enabled() && s_drc_ready) {
            psx_sdl_audio_lock(sdl_audio_device);
            rab_resume_after_sink(&s_drc);
            psx_sdl_audio_unlock(sdl_audio_device);
        }
        sdl_audio_fadein_left = AUDIO_FADE_FRAMES;
        audio_trace_event(AUDIO_EV_UNMUTE, AUDIO_FADE_FRAMES, 2);
        g_audio_unmute_resync = 1;
    }
    s_audio_gate = AUDIO_GATE_NORMAL;
    sdl_audio_pump(0);
}

}  // extern "C"
