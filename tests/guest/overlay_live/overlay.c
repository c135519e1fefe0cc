/*
 * The overlay of the overlay_live program: loaded from the disc to
 * 0x80100000 and called as a function (its start-up code clears its BSS and
 * jumps to main, whose return goes back to the caller). It mixes a hash over
 * 300 rounds and returns it.
 */
#include "guest.h"

static uint32_t mix(uint32_t h, uint32_t i) { return (h << 7) ^ (h >> 2) ^ (i * 40503u + 0x9E37u); }

int main(void) {
    uint32_t h = 0x2545F491u;
    for (uint32_t i = 0; i < 300u; ++i) h = mix(h, GUEST_OPAQUE(i));
    return (int)h;
}
