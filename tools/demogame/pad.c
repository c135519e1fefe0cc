/*
 * Serial port exchanges: the receive FIFO emptied at each selection, then
 * one byte out, one in, acknowledged; the pad's poll command and the memory
 * card's read ('R') and write ('W') commands.
 */
#include "pad.h"

#include "hw.h"

/* Bytes still in the receive FIFO (it holds eight, and keeps them across
 * selections) would be taken for this transfer's answers: read them away. */
static void drain_received(void) {
    for (int i = 0; i < 8 && (JOY_STAT & 2u); ++i) (void)JOY_DATA;
}

static void select_port(int port) {
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = (uint16_t)(0x1003u | (port ? 0x2000u : 0u));
    for (volatile int i = 0; i < 100; ++i) {
    }
    drain_received();
}

static void deselect(void) {
    JOY_CTRL = 0;
    for (volatile int i = 0; i < 100; ++i) {
    }
}

/* Sends out, stores the byte received; 0 when nothing came back. */
static int exchange(uint8_t out, uint8_t *in) {
    for (uint32_t i = 0; i < 2000u && !(JOY_STAT & 1u); ++i) {
    }
    JOY_DATA = out;
    for (uint32_t i = 0; i < 4000u; ++i) {
        if (JOY_STAT & 2u) {
            *in = JOY_DATA;
            JOY_CTRL = (uint16_t)(JOY_CTRL | 0x10u);
            return 1;
        }
    }
    return 0;
}

uint32_t pad_read(int port, int *present) {
    select_port(port);
    uint8_t dummy, id = 0, mark = 0, lo = 0xFF, hi = 0xFF;
    uint32_t buttons = 0;
    const int ok = exchange(0x01, &dummy) && exchange(0x42, &id) && exchange(0x00, &mark) &&
                   exchange(0x00, &lo) && exchange(0x00, &hi) && mark == 0x5A;
    if (ok) buttons = (~((uint32_t)lo | ((uint32_t)hi << 8))) & 0xFFFFu;
    deselect();
    if (present) *present = ok;
    return buttons;
}

int card_read_frame(int port, uint32_t frame, uint8_t out[128]) {
    select_port(port);
    uint8_t r[10], sum = 0, chk = 0, end = 0;
    const uint8_t cmd[10] = {0x81, 'R', 0, 0, (uint8_t)(frame >> 8), (uint8_t)frame, 0, 0, 0, 0};
    int ok = 1;
    for (int i = 0; i < 10 && ok; ++i) ok = exchange(cmd[i], &r[i]);
    ok = ok && r[2] == 0x5A && r[3] == 0x5D && r[6] == 0x5C && r[7] == 0x5D;
    for (int i = 0; i < 128 && ok; ++i) {
        ok = exchange(0, &out[i]);
        sum ^= out[i];
    }
    ok = ok && exchange(0, &chk) && exchange(0, &end);
    deselect();
    sum ^= (uint8_t)(frame >> 8) ^ (uint8_t)frame;
    return ok && chk == sum && end == 'G';
}

int card_write_frame(int port, uint32_t frame, const uint8_t in[128]) {
    select_port(port);
    uint8_t r, sum = (uint8_t)(frame >> 8) ^ (uint8_t)frame, end = 0;
    const uint8_t cmd[6] = {0x81, 'W', 0, 0, (uint8_t)(frame >> 8), (uint8_t)frame};
    int ok = 1, ids = 1;
    for (int i = 0; i < 6 && ok; ++i) {
        ok = exchange(cmd[i], &r);
        if (i == 2) ids = r == 0x5A;
        if (i == 3) ids = ids && r == 0x5D;
    }
    for (int i = 0; i < 128 && ok; ++i) {
        ok = exchange(in[i], &r);
        sum ^= in[i];
    }
    ok = ok && exchange(sum, &r) && exchange(0, &r) && exchange(0, &r) && exchange(0, &end);
    deselect();
    return ok && ids && end == 'G';
}
