/*
 * A program that crashes late: it counts vertical blanks by polling the
 * interrupt status (interrupts stay masked) and, after 140 of them, stops
 * on a BREAK instruction, so the host's fatal halt reports a run that has
 * presented frames.
 *
 *   result[0]  0xB4EA0000 + vblanks counted, written before the BREAK
 */
#include "guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define VBLANKS 140u

int main(void) {
    uint32_t seen = 0;
    I_STAT = ~1u;
    while (seen < VBLANKS) {
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            ++seen;
        }
    }
    result[0] = 0xB4EA0000u + seen;
    __asm__ volatile("break 0x2A");
    return 0;
}
