/*
 * A program that loads overlay code at run time the way a game does: it
 * finds OVL.BIN (a PS-X EXE linked at 0x80100000) in the disc's root
 * directory, reads its text by CD-ROM DMA into the overlay region, then
 * calls it over and over while counting vertical blanks (interrupts
 * masked, polled), so the overlay runs interpreted until a native module
 * for it arrives.
 *
 *   result[0]  0x0B1A11D0 when done, 0x0B1A0000 while running
 *   result[1]  the XOR of every overlay call's return value
 *   result[2]  overlay calls made
 *   result[3]  0, or the step that failed (1 volume, 2 directory, 3 file, 4 read)
 */
#include "guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define I_MASK GUEST_REG32(0x1F801074)
#define DPCR GUEST_REG32(0x1F8010F0)
#define DMA3_MADR GUEST_REG32(0x1F8010B0)
#define DMA3_BCR GUEST_REG32(0x1F8010B4)
#define DMA3_CHCR GUEST_REG32(0x1F8010B8)
#define CD_STATUS GUEST_REG8(0x1F801800)
#define CD_REG1 GUEST_REG8(0x1F801801)
#define CD_REG2 GUEST_REG8(0x1F801802)
#define CD_REG3 GUEST_REG8(0x1F801803)

#define SECTOR 2048u
#define POLL_LIMIT 20000000u
#define OVERLAY_BASE 0x80100000u
#define FRAMES 6000u

static uint8_t s_sector[SECTOR] __attribute__((aligned(4)));

static uint32_t cd_wait_irq(void) {
    CD_STATUS = 1;
    for (uint32_t i = 0; i < POLL_LIMIT; ++i) {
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

/* Reads count 2048-byte sectors from lba on into dst by DMA channel 3. */
static int cd_read(uint32_t lba, uint32_t count, void *dst) {
    uint32_t a = lba + 150u;
    uint8_t loc[3] = {bcd(a / 4500u), bcd((a / 75u) % 60u), bcd(a % 75u)};
    uint8_t mode = 0x80;
    if (cd_command(0x0E, &mode, 1) != 3) return 0;
    if (cd_command(0x02, loc, 3) != 3) return 0;
    if (cd_command(0x06, 0, 0) != 3) return 0;
    DPCR |= 0x8000u;
    uint8_t *out = dst;
    int ok = 1;
    for (uint32_t s = 0; s < count; ++s) {
        if (cd_wait_irq() != 1) {
            ok = 0;
            break;
        }
        cd_drain_response();
        CD_STATUS = 0;
        CD_REG3 = 0x00;
        CD_REG3 = 0x80;
        DMA3_MADR = (uint32_t)(out + s * SECTOR);
        DMA3_BCR = 0x00010000u | (SECTOR / 4u);
        DMA3_CHCR = 0x11000000u;
        for (uint32_t i = 0; i < POLL_LIMIT && (DMA3_CHCR & 0x01000000u); ++i) {
        }
        cd_ack();
    }
    cd_command(0x09, 0, 0);
    if (cd_wait_irq() != 0) {
        cd_drain_response();
        cd_ack();
    }
    return ok;
}

static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

/* Finds "OVL.BIN" in the root directory sector held in s_sector. */
static int find_overlay(uint32_t *lba, uint32_t *size) {
    static const char name[] = "OVL.BIN";
    for (uint32_t off = 0; off < SECTOR && s_sector[off] != 0; off += s_sector[off]) {
        const uint8_t *rec = s_sector + off;
        uint32_t n = rec[32], i = 0;
        while (i < 7u && i < n && rec[33 + i] == (uint8_t)name[i]) ++i;
        if (i == 7u && (n == 7u || rec[33 + 7] == ';')) {
            *lba = le32(rec + 2);
            *size = le32(rec + 10);
            return 1;
        }
    }
    return 0;
}

int main(void) {
    result[0] = 0x0B1A0000u;
    I_MASK = 0;
    uint32_t lba = 0, size = 0;
    if (!cd_read(16, 1, s_sector)) {
        result[3] = 1;
        return 0;
    }
    const uint32_t root = le32(s_sector + 156 + 2);
    if (!cd_read(root, 1, s_sector)) {
        result[3] = 2;
        return 0;
    }
    if (!find_overlay(&lba, &size) || size <= SECTOR) {
        result[3] = 3;
        return 0;
    }
    /* The PS-X EXE header is the file's first sector; its text follows. */
    if (!cd_read(lba + 1u, (size - SECTOR + SECTOR - 1u) / SECTOR, (void *)OVERLAY_BASE)) {
        result[3] = 4;
        return 0;
    }
    int (*overlay)(void) = (int (*)(void))OVERLAY_BASE;
    uint32_t acc = 0, calls = 0;
    I_STAT = ~1u;
    for (uint32_t frames = 0; frames < FRAMES;) {
        acc ^= (uint32_t)overlay();
        ++calls;
        if (I_STAT & 1u) {
            I_STAT = ~1u;
            ++frames;
        }
    }
    result[1] = acc;
    result[2] = calls;
    result[0] = 0x0B1A11D0u;
    return 0;
}
