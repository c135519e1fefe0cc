#pragma once
// Host audio path from the SPU's output ring to the output device: the pump
// that the present path and the mid-frame hook run on the guest thread, the
// resampling ring `s_drc` that the device's thread pulls from (or, in legacy
// mode, 16-bit frames queued straight into the device), the output gate the
// SPU asks before queuing, the audio sync switch and the output statistics.

#include <stdint.h>

#include "devices/rab.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDL_AUDIO_BUF_FRAMES 2048
#define AUDIO_FADE_FRAMES 1764          // 40 ms at 44,100 Hz
#define AUDIO_LEGACY_SKIP_BYTES 35280u  // 200 ms of 44,100 Hz stereo 16-bit

enum { AUDIO_GATE_NORMAL = 0, AUDIO_GATE_MUTED = 1, AUDIO_GATE_SINK = 2 };

extern uint32_t sdl_audio_device;  // 0 = none
extern int16_t sdl_audio_buf[SDL_AUDIO_BUF_FRAMES * 2];
extern int32_t s_audio_gate;
extern int32_t g_audio_cycle_resync;
extern int32_t g_audio_unmute_resync;
extern int32_t sdl_audio_fadein_left;
extern uint64_t g_turbo_audio_sink_frames;
extern int32_t g_turbo_audio_sink_active;
extern uint64_t g_legacy_underruns;
extern RabState s_drc;
extern int32_t s_drc_ready;
// Rate of the open output device in Hz (44100 until a device opens).
extern int32_t g_audio_host_rate;

// 1 when TESSARY_AUDIO_LEGACY selects queuing into the device; read once.
int audio_legacy_mode(void);
// Forgets the cached answer so the variable is read again (tests).
void audio_legacy_mode_reset(void);

// The device's pull callback in ring mode: silence until the ring is ready.
void sdl_drc_callback(void *userdata, uint8_t *buffer, int bytes);

// Moves the SPU's finished frames to the device; with `sink` they are taken
// and discarded.
void sdl_audio_pump(int sink);
void sdl_audio_pump_midframe(void);
// Forgets what earlier sessions queued (legacy underrun detection) and the
// ring's underrun baseline.
void sdl_audio_pump_reset(void);
int spu_output_suppressed(void);

int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overruns,
                        double *correction, int *legacy, int32_t *host_rate);

void psx_audio_sync_set_enabled(int enabled);
int psx_audio_sync_enabled(void);
int psx_audio_sync_target(int ms);

// The present path's audio step, once per presented frame: notes the frame
// for the trace, then either fades out into a mute (held 8 frames after
// `mute_cause` clears, with a fade-in afterwards), runs a sink period that
// discards the SPU's output (`sink_period`), or pumps normally. Does
// nothing while netplay or the self-check re-simulates.
void psx_audio_present_step(uint32_t frame, int mute_cause, int sink_period);
// Clears the mute and sink tracking of the present step (session start).
void psx_audio_present_reset(void);

// Session bring-up of the audio path: trace reset, device open (ring mode
// unless legacy), ring set-up for `buffer_ms` of target fill, device start,
// the mid-frame hook and the SPU output gate, and one first pump. Returns 1
// when a device plays, 0 when audio is silent (the SPU is still drained).
int psx_audio_session_start(int buffer_ms);
// The playback device the next session opens, by name (at most 127
// bytes; null or empty: the default device), and the name set.
void psx_audio_set_output_device(const char *name);
const char *psx_audio_output_device(void);
// Session teardown: the device is cleared and closed before the ring is
// freed, so the device thread can no longer reach it.
void psx_audio_session_shutdown(void);

#ifdef __cplusplus
}
#endif
