/*
 * A program that boots from a disc into the overlay region: all of its code
 * is loaded at run time, so it runs interpreted or, with its translated
 * module in the overlay cache, natively. It mixes a hash over 5000 rounds
 * and leaves a magic word, the hash and a byte sum in the result block.
 */
#include "guest.h"

static uint32_t mix(uint32_t h, uint32_t i) { return (h << 5) ^ (h >> 3) ^ (i * 2654435761u); }

int main(void) {
    uint32_t h = 0x12345678u, sum = 0;
    for (uint32_t i = 0; i < 5000u; ++i) {
        h = mix(h, GUEST_OPAQUE(i));
        sum += h & 0xFFu;
    }
    result[1] = h;
    result[2] = sum;
    result[0] = 0x0E7A11D0u;
    return 0;
}
