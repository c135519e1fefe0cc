// The host audio pump and its state: moves the SPU's finished frames into the
// resampling ring (or, in legacy mode, straight into the device), with the
// fade-in after a mute, host volume, overflow trimming and the trace events
// the debug server reads.

#include "devices/audio_ring.h"

#include <stdlib.h>

#include "devices/audio_trace.h"
#include "devices/device_hooks.h"
#include "devices/psx_sdl_audio.h"
#include "devices/spu.h"

uint32_t sdl_audio_device;
int16_t sdl_audio_buf[SDL_AUDIO_BUF_FRAMES * 2];
int32_t s_audio_gate;
int32_t g_audio_cycle_resync;
int32_t g_audio_unmute_resync;
int32_t sdl_audio_fadein_left;
uint64_t g_turbo_audio_sink_frames;
int32_t g_turbo_audio_sink_active;
uint64_t g_legacy_underruns;
RabState s_drc;
int32_t s_drc_ready;

namespace {

int s_legacy_mode = -1;
int s_audio_sync;
bool s_legacy_queued_before;
uint64_t s_ring_underrun_baseline;

enum class Path { Discard, Legacy, Ring };

void apply_fade_in(int16_t *buf, uint32_t frames) {
    int32_t left = sdl_audio_fadein_left;
    if (left <= 0 || frames == 0) return;
    uint32_t k = frames < uint32_t(left) ? frames : uint32_t(left);
    const double g0 = 1.0 - double(left) / AUDIO_FADE_FRAMES;
    const double g1 = 1.0 - double(left - int32_t(k)) / AUDIO_FADE_FRAMES;
    const double inc = (g1 - g0) / double(k);
    for (uint32_t i = 0; i < k; ++i) {
        double g = g0 + inc * double(i);
        buf[2 * i] = int16_t(double(buf[2 * i]) * g);
        buf[2 * i + 1] = int16_t(double(buf[2 * i + 1]) * g);
    }
    sdl_audio_fadein_left = left - int32_t(k);
}

void apply_volume(int16_t *buf, uint32_t frames) {
    int vol = g_device_hooks.host_volume_get();
    if (vol >= 100) return;
    if (vol < 0) vol = 0;
    for (uint32_t i = 0; i < 2 * frames; ++i) buf[i] = int16_t(int32_t(buf[i]) * vol / 100);
}

}  // namespace

extern "C" {

int audio_legacy_mode(void) {
    if (s_legacy_mode < 0) {
        const char *v = getenv("TESSARY_AUDIO_LEGACY");
        s_legacy_mode = (v && v[0] && v[0] != '0') ? 1 : 0;
    }
    return s_legacy_mode;
}

void audio_legacy_mode_reset(void) { s_legacy_mode = -1; }

void sdl_drc_callback(void *, uint8_t *buffer, int bytes) {
    if (!buffer || bytes <= 0) return;
    if (!__atomic_load_n(&s_drc_ready, __ATOMIC_ACQUIRE)) {
        for (int i = 0; i < bytes; ++i) buffer[i] = 0;
        return;
    }
    int16_t *frames = reinterpret_cast<int16_t *>(buffer);
    rab_pull(&s_drc, frames, bytes / 4);
    audio_trace_pcm(AUDIO_TRACE_TAP_HOST, frames, bytes / 4);
}

void sdl_audio_pump(int sink) {
    const bool legacy = audio_legacy_mode() != 0;
    const bool has_device = sdl_audio_device != 0;
    Path path = Path::Discard;
    uint32_t queued = 0;

    if (sink || !has_device) {
        spu_catch_up();
    } else if (legacy) {
        queued = psx_sdl_audio_queued_size();
        if (queued == 0 && s_legacy_queued_before) {
            g_legacy_underruns += 1;
            audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
        }
        if (queued > AUDIO_LEGACY_SKIP_BYTES) {
            audio_trace_event(AUDIO_EV_SKIP, int32_t(queued), 0);
            spu_catch_up();
        } else {
            spu_catch_up();
            path = Path::Legacy;
        }
    } else if (!s_drc_ready) {
        spu_catch_up();
    } else {
        const uint64_t under = __atomic_load_n(&s_drc.underruns, __ATOMIC_RELAXED);
        if (g_audio_unmute_resync) {
            s_ring_underrun_baseline = under;
            g_audio_unmute_resync = 0;
        } else if (under > s_ring_underrun_baseline) {
            audio_trace_event(AUDIO_EV_UNDERRUN, int32_t(under - s_ring_underrun_baseline), 1);
            s_ring_underrun_baseline = under;
        }
        spu_catch_up();
        path = Path::Ring;
    }

    if (g_audio_cycle_resync) {
        spu_output_flush();
        g_audio_cycle_resync = 0;
        if (legacy && has_device)
            psx_sdl_audio_clear(sdl_audio_device);
        else
            g_audio_unmute_resync = 1;
        return;
    }

    uint32_t avail = spu_output_available();
    if (avail == 0) return;
    if (avail > SDL_AUDIO_BUF_FRAMES) {
        const uint32_t drop = avail - SDL_AUDIO_BUF_FRAMES;
        spu_output_drop(drop);
        if (sink) g_turbo_audio_sink_frames += drop;
        avail = SDL_AUDIO_BUF_FRAMES;
    }

    uint32_t info = 0;
    if (legacy && has_device)
        info = queued;
    else if (!legacy && s_drc_ready)
        info = uint32_t(s_drc.last_fill_ms);
    audio_trace_event(AUDIO_EV_RENDER, int32_t(avail), info);
    const uint32_t popped = spu_output_pop(sdl_audio_buf, avail);

    if (sink) {
        g_turbo_audio_sink_frames += popped;
        audio_trace_event(AUDIO_EV_SINK_DROP, int32_t(popped), 0);
        return;
    }
    if (path == Path::Discard) return;

    apply_fade_in(sdl_audio_buf, popped);
    apply_volume(sdl_audio_buf, popped);

    if (path == Path::Legacy) {
        audio_trace_pcm(AUDIO_TRACE_TAP_HOST, sdl_audio_buf, int32_t(popped));
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, popped * 4);
        s_legacy_queued_before = true;
    } else {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, sdl_audio_buf, int32_t(popped));
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

void sdl_audio_pump_reset(void) {
    s_legacy_queued_before = false;
    s_ring_underrun_baseline = 0;
}

void sdl_audio_pump_midframe(void) {
    if (s_audio_gate == AUDIO_GATE_MUTED) return;
    sdl_audio_pump(s_audio_gate == AUDIO_GATE_SINK);
}

int spu_output_suppressed(void) {
    return (g_device_hooks.psx_netplay_is_resimulating() || g_device_hooks.psx_selfcheck_resim_active() ||
            s_audio_gate == AUDIO_GATE_MUTED)
               ? 1
               : 0;
}

int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overruns,
                        double *correction, int *legacy, int32_t *host_rate) {
    const int is_legacy = audio_legacy_mode();
    int active;
    double fill = 0, target = 0, corr = 0;
    uint64_t under = 0, over = 0;
    if (is_legacy || !s_drc_ready) {
        fill = sdl_audio_device ? double(psx_sdl_audio_queued_size()) / 176400.0 * 1000.0 : 0.0;
        under = g_legacy_underruns;
        active = sdl_audio_device != 0;
    } else {
        fill = s_drc.last_fill_ms;
        target = s_drc.cfg.target_ms;
        under = s_drc.underruns;
        over = s_drc.overruns;
        corr = s_drc.last_correction;
        active = 1;
    }
    if (fill_ms) *fill_ms = fill;
    if (target_ms) *target_ms = target;
    if (underruns) *underruns = under;
    if (overruns) *overruns = over;
    if (correction) *correction = corr;
    if (legacy) *legacy = is_legacy;
    if (host_rate) *host_rate = g_audio_host_rate;
    return active;
}

void psx_audio_sync_set_enabled(int enabled) { s_audio_sync = enabled != 0; }
int psx_audio_sync_enabled(void) { return s_audio_sync; }
int psx_audio_sync_target(int ms) { return s_audio_sync ? 80 : ms; }

}  // extern "C"
