/*
 * Disc read timing as a game sees it: the program reads 16 sectors twice
 * through the CD-ROM controller's registers (interrupts masked, polled)
 * and measures each read with root counter 2 on the system clock / 8.
 * The first read starts with a plain Setloc; the second first seeks to the
 * arming LBA of a warm route and then to the route's first LBA, as a
 * declared load sequence does.
 *
 *   result[0]  0xCD71AE00                   reached main
 *   result[1]  cycles / 8 from ReadN to the 16th sector of the plain read
 *   result[2]  the same for the warm-route read
 *   result[3]  0 when every command and sector arrived, else the step
 *              number that failed
 */
#include "guest.h"

#define CD_STATUS GUEST_REG8(0x1F801800)
#define CD_REG1 GUEST_REG8(0x1F801801)
#define CD_REG2 GUEST_REG8(0x1F801802)
#define CD_REG3 GUEST_REG8(0x1F801803)
#define T2_VALUE GUEST_REG32(0x1F801120)
#define T2_MODE GUEST_REG32(0x1F801124)

#define ARM_LBA 23u
#define FIRST_LBA 24u
#define SECTORS 16u
#define POLL_LIMIT 20000000u

static uint32_t s_last, s_ticks;

static void clock_start(void) {
    T2_MODE = 0x0200; /* system clock / 8, free running */
    s_last = T2_VALUE & 0xFFFFu;
    s_ticks = 0;
}

static void clock_poll(void) {
    uint32_t now = T2_VALUE & 0xFFFFu;
    s_ticks += (now - s_last) & 0xFFFFu;
    s_last = now;
}

/* Waits for the controller's next interrupt (1..5), 0 on a timeout. */
static uint32_t cd_wait_irq(void) {
    CD_STATUS = 1;
    for (uint32_t i = 0; i < POLL_LIMIT; ++i) {
        clock_poll();
        uint32_t irq = CD_REG3 & 7u;
        if (irq) return irq;
    }
    return 0;
}

static void cd_ack(void) {
    CD_STATUS = 1;
    CD_REG3 = 0x07;
    CD_REG3 = 0x40;
    CD_STATUS = 0;
}

static void cd_drain_response(void) {
    CD_STATUS = 1;
    for (int i = 0; i < 16 && (CD_STATUS & 0x20u); ++i) (void)CD_REG1;
}

static uint32_t cd_command(uint8_t cmd, const uint8_t *params, int n) {
    for (uint32_t i = 0; i < POLL_LIMIT && (CD_STATUS & 0x80u); ++i) {
    }
    cd_ack();
    CD_STATUS = 0;
    for (int i = 0; i < n; ++i) CD_REG2 = params[i];
    CD_REG1 = cmd;
    uint32_t irq = cd_wait_irq();
    cd_drain_response();
    cd_ack();
    return irq;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)(((v / 10u) << 4) | (v % 10u)); }

static uint32_t setloc(uint32_t lba) {
    uint32_t a = lba + 150u;
    uint8_t loc[3] = {bcd(a / 4500u), bcd((a / 75u) % 60u), bcd(a % 75u)};
    return cd_command(0x02, loc, 3);
}

/* Reads SECTORS sectors from FIRST_LBA; returns the time in ticks of 8
 * cycles, or 0 with result[3] set. */
static uint32_t timed_read(int warm_route, uint32_t step) {
    if (warm_route && setloc(ARM_LBA) != 3) return result[3] = step + 1, 0;
    if (setloc(FIRST_LBA) != 3) return result[3] = step + 2, 0;
    clock_start();
    if (cd_command(0x06, 0, 0) != 3) return result[3] = step + 3, 0;
    for (uint32_t s = 0; s < SECTORS; ++s) {
        if (cd_wait_irq() != 1) return result[3] = step + 4, 0;
        cd_drain_response();
        cd_ack();
    }
    clock_poll();
    uint32_t ticks = s_ticks;
    cd_command(0x09, 0, 0); /* Pause: INT3, then INT2 once stopped */
    if (cd_wait_irq() != 0) {
        cd_drain_response();
        cd_ack();
    }
    return ticks;
}

int main(void) {
    result[0] = 0xCD71AE00u;
    uint8_t mode = 0x80; /* double speed, 2048-byte sectors */
    if (cd_command(0x0E, &mode, 1) != 3) {
        result[3] = 1;
        return 0;
    }
    result[1] = timed_read(0, 10);
    result[2] = timed_read(1, 20);
    return 0;
}
