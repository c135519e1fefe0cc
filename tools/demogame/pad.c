/*
 * Serial port exchanges: the port reset before its first use, the receive
 * FIFO emptied at each selection, then byte by byte: one out (writing it
 * starts the exchange), one in, and, before the next byte, the device's
 * /ACK; the pad's poll command and the memory card's read ('R') and write
 * ('W') commands.
 */
#include "pad.h"

#include "hw.h"

/* From power-on until it is reset (JOY_CTRL bit 6), the port's receiver is
 * in no defined state: it may hold bytes its status does not show and
 * keep none of the answers. After the reset one read of the data register
 * takes away a byte the status may still not show. The reset clears the
 * port's registers, so the mode and baud rate are set after it, at every
 * selection. */
static int s_port_reset;

/* Bytes still in the receive FIFO (it holds eight, and keeps them across
 * selections) would be taken for this transfer's answers: read them away. */
static void drain_received(void) {
    for (int i = 0; i < 8 && (JOY_STAT & 2u); ++i) (void)JOY_DATA;
}

/* Control while a port is selected: transmit on, the port's select line
 * low, the ACK interrupt on (it sets JOY_STAT bit 9). */
static uint16_t s_ctrl;

static void select_port(int port) {
    if (!s_port_reset) {
        JOY_CTRL = 0x0040;
        (void)JOY_DATA;
        s_port_reset = 1;
    }
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    s_ctrl = (uint16_t)(0x1003u | (port ? 0x2000u : 0u));
    JOY_CTRL = s_ctrl;
    for (volatile int i = 0; i < 100; ++i) {
    }
    drain_received();
}

static void deselect(void) {
    JOY_CTRL = 0;
    for (volatile int i = 0; i < 100; ++i) {
    }
}

#define BYTE_POLLS 4000u /* a byte takes about 1100 cycles */
#define ACK_POLLS 500u   /* no /ACK within about 100 us: nothing more */

/*
 * Sends out and stores the byte received. Writing JOY_DATA starts the
 * exchange. While the byte shifts, the /ACK of the byte before (JOY_STAT
 * bit 7) is over, so its interrupt request (bit 9) is acknowledged. The
 * answer arrives in the receive FIFO (bit 1). A device with more to send
 * then pulls /ACK low once it is ready for the next byte, which must not
 * be sent before: the pulse sets bit 9 again. The last byte of a transfer
 * gets no /ACK. 0 when nothing came back, or no /ACK where one was due.
 */
static int exchange(uint8_t out, uint8_t *in, int last) {
    JOY_DATA = out;
    uint32_t i = 0;
    while ((JOY_STAT & 0x80u) && ++i < ACK_POLLS) {
    }
    JOY_CTRL = (uint16_t)(s_ctrl | 0x10u);
    for (i = 0; !(JOY_STAT & 2u);)
        if (++i == BYTE_POLLS) return 0;
    *in = JOY_DATA;
    if (last) return 1;
    for (i = 0; !(JOY_STAT & 0x200u);)
        if (++i == ACK_POLLS) return 0;
    return 1;
}

uint32_t pad_read(int port, int *present) {
    select_port(port);
    uint8_t dummy, id = 0, mark = 0, lo = 0xFF, hi = 0xFF;
    uint32_t buttons = 0;
    const int ok = exchange(0x01, &dummy, 0) && exchange(0x42, &id, 0) && exchange(0x00, &mark, 0) &&
                   exchange(0x00, &lo, 0) && exchange(0x00, &hi, 1) && mark == 0x5A;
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
    for (int i = 0; i < 10 && ok; ++i) ok = exchange(cmd[i], &r[i], 0);
    ok = ok && r[2] == 0x5A && r[3] == 0x5D && r[6] == 0x5C && r[7] == 0x5D;
    for (int i = 0; i < 128 && ok; ++i) {
        ok = exchange(0, &out[i], 0);
        sum ^= out[i];
    }
    ok = ok && exchange(0, &chk, 0) && exchange(0, &end, 1);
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
        ok = exchange(cmd[i], &r, 0);
        if (i == 2) ids = r == 0x5A;
        if (i == 3) ids = ids && r == 0x5D;
    }
    for (int i = 0; i < 128 && ok; ++i) {
        ok = exchange(in[i], &r, 0);
        sum ^= in[i];
    }
    ok = ok && exchange(sum, &r, 0) && exchange(0, &r, 0) && exchange(0, &r, 0) && exchange(0, &end, 1);
    deselect();
    return ok && ids && end == 'G';
}
