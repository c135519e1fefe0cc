/*
 * Memory-card file layout: frame 0 "MC", directory frames 1-15 with the
 * state, size, next block and file name, the broken-frame list in frames
 * 16-35, and the file's block: its title frame ("SC", icon flag, block
 * count, Shift-JIS title, palette), one icon frame and the data frame.
 */
#include "save.h"

#include "hw.h"
#include "pad.h"
#include "sys.h"

#define PORT 0
#define DATA_MAGIC 0x52594B53u /* "SKYR" */

static const char kFileName[] = "BASLUS-99999SKYREND";

uint32_t save_card_status;
uint32_t save_writes;
static uint8_t s_frame[128];

static void seal(uint8_t f[128]) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= f[i];
    f[127] = x;
}

static int sealed(const uint8_t f[128]) {
    uint8_t x = 0;
    for (int i = 0; i < 128; ++i) x ^= f[i];
    return x == 0;
}

static int write_frame(uint32_t n, uint8_t f[128]) {
    ++save_writes;
    return card_write_frame(PORT, n, f);
}

static int format(void) {
    for (uint32_t n = 0; n < 64; ++n) {
        memset(s_frame, 0, 128);
        if (n == 0 || n == 63) {
            s_frame[0] = 'M';
            s_frame[1] = 'C';
        } else if (n <= 15) {
            s_frame[0] = 0xA0; /* free */
            s_frame[8] = s_frame[9] = 0xFF;
        } else if (n <= 35) {
            s_frame[0] = s_frame[1] = s_frame[2] = s_frame[3] = 0xFF; /* no broken frame */
            s_frame[8] = s_frame[9] = 0xFF;
        }
        if (n <= 35 || n == 63) seal(s_frame);
        if (!write_frame(n, s_frame)) return 0;
    }
    kprintf("game: memory card formatted\n");
    return 1;
}

/* The directory entry (1-15) holding our file, or 0. */
static int find_entry(void) {
    for (uint32_t n = 1; n <= 15; ++n) {
        if (!card_read_frame(PORT, n, s_frame)) return 0;
        if (s_frame[0] == 0x51 && memcmp(s_frame + 10, kFileName, sizeof kFileName) == 0) return (int)n;
    }
    return 0;
}

uint32_t save_load_best(void) {
    save_card_status = 0;
    if (!card_read_frame(PORT, 0, s_frame)) return 0;
    save_card_status |= CARD_PRESENT;
    if (s_frame[0] != 'M' || s_frame[1] != 'C') {
        if (!format()) return 0;
        save_card_status |= CARD_FORMATTED;
        return 0;
    }
    const int entry = find_entry();
    if (!entry || !card_read_frame(PORT, (uint32_t)entry * 64 + 2, s_frame) || !sealed(s_frame)) return 0;
    uint32_t magic, best;
    memcpy(&magic, s_frame, 4);
    memcpy(&best, s_frame + 4, 4);
    if (magic != DATA_MAGIC) return 0;
    save_card_status |= CARD_LOADED;
    kprintf("game: best score %d loaded from the memory card\n", (int)best);
    return best;
}

int save_store_best(uint32_t best) {
    if (!(save_card_status & CARD_PRESENT)) return 0;
    int entry = find_entry();
    if (!entry) {
        /* A new file in the first free block: directory, title and icon. */
        for (uint32_t n = 1; n <= 15 && !entry; ++n) {
            if (!card_read_frame(PORT, n, s_frame)) return 0;
            if (s_frame[0] == 0xA0) entry = (int)n;
        }
        if (!entry) return 0;
        memset(s_frame, 0, 128);
        s_frame[0] = 0x51;
        s_frame[5] = 0x20; /* 8192 bytes */
        s_frame[8] = s_frame[9] = 0xFF;
        memcpy(s_frame + 10, kFileName, sizeof kFileName);
        seal(s_frame);
        if (!write_frame((uint32_t)entry, s_frame)) return 0;
        /* Title frame: "SKYREND ハイスコア" in Shift-JIS, a 16-colour palette. */
        static const uint8_t kTitle[] = {0x82, 0x72, 0x82, 0x6A, 0x82, 0x78, 0x82, 0x71, 0x82,
                                         0x64, 0x82, 0x6D, 0x82, 0x63, 0x81, 0x40, 0x83, 0x6E,
                                         0x83, 0x43, 0x83, 0x58, 0x83, 0x52, 0x83, 0x41};
        memset(s_frame, 0, 128);
        s_frame[0] = 'S';
        s_frame[1] = 'C';
        s_frame[2] = 0x11; /* one icon frame */
        s_frame[3] = 1;    /* one block */
        memcpy(s_frame + 4, kTitle, sizeof kTitle);
        for (int c = 0; c < 16; ++c) {
            const uint16_t rgb = (uint16_t)((c * 2) | ((31 - c) << 5) | (16 << 10));
            s_frame[0x60 + 2 * c] = (uint8_t)rgb;
            s_frame[0x61 + 2 * c] = (uint8_t)(rgb >> 8);
        }
        if (!write_frame((uint32_t)entry * 64, s_frame)) return 0;
        for (int i = 0; i < 128; ++i) s_frame[i] = (uint8_t)(((i >> 3) & 1) ? 0x12 : 0x9A); /* icon */
        if (!write_frame((uint32_t)entry * 64 + 1, s_frame)) return 0;
    }
    memset(s_frame, 0, 128);
    const uint32_t magic = DATA_MAGIC;
    memcpy(s_frame, &magic, 4);
    memcpy(s_frame + 4, &best, 4);
    seal(s_frame);
    if (!write_frame((uint32_t)entry * 64 + 2, s_frame)) return 0;
    save_card_status |= CARD_SAVED;
    kprintf("game: best score %d saved\n", (int)best);
    return 1;
}
