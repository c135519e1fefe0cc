#pragma once
// The host's single audio output device. Either the device pulls frames
// through a callback on its own thread (the resampling ring's consumer), or,
// without a callback, the guest thread queues 16-bit frames into it.
// Device arguments are accepted for symmetry and ignored: there is one
// device at most.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PsxSdlAudioPullFn)(void *userdata, uint8_t *buffer, int bytes);

typedef struct PsxSdlAudioConfig {
    int32_t frequency;
    int32_t format;  // an SDL audio format value (AUDIO_S16LSB for the console's output)
    uint8_t channels;
    uint16_t samples;  // sample-frames per device callback (hint)
    int32_t pull;      // 1 when the device pulls through `callback`
    PsxSdlAudioPullFn callback;
    void *userdata;
    const char *device_name;  // playback device by name; null or empty: the default
} PsxSdlAudioConfig;

// Opens the default playback device. Refused (0) without a request or while
// a device is open; on success returns the device id (non-zero) and fills
// `obtained` (may be null) with the requested frequency, format, channels
// and frame hint.
// The host's audio subsystem: 1 when it could be started, else 0 after a
// "tessary: " line naming the failure.
int psx_sdl_audio_init_subsystem(void);
// The format value of signed 16-bit little-endian samples.
int32_t psx_sdl_audio_format_s16le(void);

// A named device that cannot be opened (unplugged since it was chosen)
// gives a "tessary: " line and the default device instead.
uint32_t psx_sdl_audio_open(const PsxSdlAudioConfig *req, PsxSdlAudioConfig *obtained);
// Hands the name of each playback device the system lists to `sink`
// (valid during the call) and returns how many were handed; 0 when the
// audio subsystem cannot be started. Starts and stops the subsystem for
// the listing, silently.
int psx_sdl_audio_list_devices(void (*sink)(const char *name, void *user), void *user);
int psx_sdl_audio_resume(uint32_t device);  // 0, or -1 without a device
void psx_sdl_audio_set_paused(uint32_t device, int paused);
// Stops the device (waiting for a running callback to return) and forgets
// the callback; after it returns nothing calls back into the host.
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(uint32_t device);
uint32_t psx_sdl_audio_queued_size(void);
int psx_sdl_audio_queue(uint32_t device, const void *data, uint32_t bytes);  // 0 / -1
// Excludes the device's callback while held.
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);

#ifdef __cplusplus
}
#endif
