// Bring-up and teardown of the host audio path for a game session.

#include <stdio.h>

#include "base/messages.h"
#include "devices/audio_ring.h"
#include "devices/audio_trace.h"
#include "devices/psx_sdl_audio.h"
#include "devices/spu.h"
#include "psx_interrupts.h"

extern "C" {

int32_t g_audio_host_rate = 44100;

// The playback device chosen in the settings; empty: the default.
static char s_output_device[128];

void psx_audio_set_output_device(const char *name) {
    snprintf(s_output_device, sizeof s_output_device, "%s", name ? name : "");
}

const char *psx_audio_output_device(void) { return s_output_device; }

int psx_audio_session_start(int buffer_ms) {
    audio_trace_init();
    const bool legacy = audio_legacy_mode() != 0;
    if (psx_sdl_audio_init_subsystem()) {
        PsxSdlAudioConfig req{};
        req.frequency = 44100;
        req.format = psx_sdl_audio_format_s16le();
        req.channels = 2;
        req.samples = 1024;
        req.pull = legacy ? 0 : 1;
        req.callback = legacy ? nullptr : sdl_drc_callback;
        req.device_name = s_output_device;
        PsxSdlAudioConfig got{};
        sdl_audio_device = psx_sdl_audio_open(&req, &got);
        if (sdl_audio_device) {
            g_audio_host_rate = got.frequency;
            if (!legacy) {
                RabConfig cfg;
                rab_config_defaults(&cfg);
                cfg.in_rate = 44100.0;
                cfg.out_rate = double(got.frequency);
                cfg.target_ms = double(psx_audio_sync_target(buffer_ms));
                cfg.max_ms = 280.0;
                const int rc = rab_init(&s_drc, &cfg);
                if (rc == RAB_OK)
                    __atomic_store_n(&s_drc_ready, 1, __ATOMIC_RELEASE);
                else
                    psx_message("audio ring set-up failed (code %d); audio is silent", rc);
            }
            audio_trace_set_tap_rate(AUDIO_TRACE_TAP_HOST, g_audio_host_rate);
            psx_sdl_audio_resume(sdl_audio_device);
        }
    }
    sdl_audio_pump_reset();
    psx_audio_present_reset();
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump_midframe();
    return sdl_audio_device != 0;
}

void psx_audio_session_shutdown(void) {
    if (sdl_audio_device) {
        psx_sdl_audio_clear(sdl_audio_device);
        psx_sdl_audio_close(sdl_audio_device);
        sdl_audio_device = 0;
    }
    __atomic_store_n(&s_drc_ready, 0, __ATOMIC_RELEASE);
    rab_free(&s_drc);
}

}  // extern "C"
