// Host chord claims: the keys that completed a hotkey chord, kept from the
// game's pads until they are let go.

#include "host/host_chord_claims.h"

#include <SDL.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/host_keymap.h"

namespace {

constexpr int kKeys = 512;

bool s_claimed[kKeys];
bool s_pad_view[kKeys];

void claim(std::int32_t scancode) {
    if (scancode > 0 && scancode < kKeys) s_claimed[scancode] = true;
}

void claim_key(const SDL_KeyboardEvent& k) {
    if (host_chord_completed_by(k.keysym.sym, k.keysym.scancode, k.keysym.mod)) claim(k.keysym.scancode);
}

// Key-downs SDL has queued but nobody has taken yet: the keyboard state
// already shows their keys held.
void claim_queued() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event queued[32];
    const int n = SDL_PeepEvents(queued, 32, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < n; ++i) claim_key(queued[i].key);
}

}  // namespace

int host_chord_completed_by(std::int32_t keycode, std::int32_t scancode, std::uint16_t modifiers) {
    for (std::uint32_t a = 0; a < kHostKeymapActions; ++a)
        if (host_keymap_match_event(a, keycode, scancode, modifiers)) return 1;
    // The disc re-insert is a fixed chord of the event pump.
    return keycode == SDLK_c && (modifiers & KMOD_CTRL) != 0 ? 1 : 0;
}

void host_chord_claim_event(const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN) claim_key(event.key);
}

const bool* host_pad_keyboard_state() {
    int n = 0;
    const Uint8* keys = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetKeyboardState(&n) : nullptr;
    if (!keys) return nullptr;
    claim_queued();
    if (n > kKeys) n = kKeys;
    // The pads read the keys several times a frame: sixteen keys at a time.
    // A released key's claim ends; a held key shows unless it is claimed.
    int i = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    for (; i + 16 <= n; i += 16) {
        const __m128i down = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + i)), one);
        const __m128i claimed =
            _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s_claimed + i)), down);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s_claimed + i), claimed);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s_pad_view + i), _mm_andnot_si128(claimed, down));
    }
#endif
    for (; i < kKeys; ++i) {
        const bool down = i < n && keys[i] != 0;
        if (!down) s_claimed[i] = false;
        s_pad_view[i] = down && !s_claimed[i];
    }
    return s_pad_view;
}
