// The audio output device over SDL2's audio device interface.

#include "devices/psx_sdl_audio.h"

#include <SDL.h>
#include <stdio.h>
#include <string.h>

#include "base/messages.h"

namespace {

SDL_AudioDeviceID s_device;
PsxSdlAudioPullFn s_audio_callback;
void *s_audio_userdata;

constexpr int kChunkBytes = 16384;

// SDL's audio thread: hand the buffer to the host's pull callback in chunks.
void psx_sdl_audio_feed(void *, Uint8 *stream, int len) {
    int off = 0;
    while (off < len) {
        PsxSdlAudioPullFn cb = s_audio_callback;
        if (!cb) break;
        int chunk = len - off < kChunkBytes ? len - off : kChunkBytes;
        cb(s_audio_userdata, stream + off, chunk);
        off += chunk;
    }
    if (off < len) memset(stream + off, 0, size_t(len - off));
}

}  // namespace

extern "C" {

int psx_sdl_audio_init_subsystem(void) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) return 1;
    psx_message("no audio device can be opened (%s); the game plays without sound", SDL_GetError());
    return 0;
}

int32_t psx_sdl_audio_format_s16le(void) { return AUDIO_S16LSB; }

uint32_t psx_sdl_audio_open(const PsxSdlAudioConfig *req, PsxSdlAudioConfig *obtained) {
    if (!req || s_device) return 0;
    s_audio_callback = req->callback;
    s_audio_userdata = req->userdata;
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = req->frequency;
    want.format = SDL_AudioFormat(req->format);
    want.channels = req->channels;
    want.samples = req->samples;
    want.callback = req->callback ? psx_sdl_audio_feed : nullptr;
    SDL_AudioSpec have;
    // No allowed changes: SDL converts to and from the requested format.
    const char *name = req->device_name && req->device_name[0] ? req->device_name : nullptr;
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
    if (dev == 0 && name) {
        psx_message("audio device \"%s\" could not be opened (%s); using the default device", name,
                    SDL_GetError());
        dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (dev == 0) {
        psx_message("no audio device can be opened (%s); the game plays without sound", SDL_GetError());
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    s_device = dev;
    if (obtained) {
        memset(obtained, 0, sizeof *obtained);
        obtained->frequency = req->frequency;
        obtained->format = req->format;
        obtained->channels = req->channels;
        obtained->samples = req->samples;
    }
    return dev;
}

int psx_sdl_audio_list_devices(void (*sink)(const char *name, void *user), void *user) {
    if (!sink || SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    int handed = 0;
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char *name = SDL_GetAudioDeviceName(i, 0);
        if (!name || !name[0]) continue;
        sink(name, user);
        ++handed;
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return handed;
}

int psx_sdl_audio_resume(uint32_t) {
    if (!s_device) return -1;
    SDL_PauseAudioDevice(s_device, 0);
    return 0;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (s_device) SDL_PauseAudioDevice(s_device, paused ? 1 : 0);
}

void psx_sdl_audio_close(uint32_t) {
    if (s_device) SDL_CloseAudioDevice(s_device);
    s_device = 0;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(uint32_t) {
    if (s_device) SDL_ClearQueuedAudio(s_device);
}

uint32_t psx_sdl_audio_queued_size(void) { return s_device ? SDL_GetQueuedAudioSize(s_device) : 0; }

int psx_sdl_audio_queue(uint32_t, const void *data, uint32_t bytes) {
    if (!s_device) return -1;
    return SDL_QueueAudio(s_device, data, bytes) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t) {
    if (s_device) SDL_LockAudioDevice(s_device);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_device) SDL_UnlockAudioDevice(s_device);
}

}  // extern "C"
