/*
 * The built-in demo: a rotating, lit, textured cube over a shaded
 * background, with a steady tone from the sound processor. The D-pad of
 * pad 1 moves the cube; holding Cross stops its rotation.
 *
 * The start-up turns the geometry coprocessor on (SR bit 30), as the
 * console requires before its first use. Everything is polled (no
 * interrupts): the frame loop waits for the vertical blank in the interrupt
 * status register, shows the frame drawn last and draws the next one into
 * the other half of a double buffer.
 *
 * Result block (the program's `result` words, read by tests after a run):
 *   [0] 0xDE30C0BE once running    [1] frames drawn
 *   [2] last pad 1 buttons (1 = pressed)
 *   [3] cube x offset  [4] cube y offset  [5] x angle  [6] y angle
 *   [7] faces drawn in the last frame
 *   [8] sum of the last frame's screen coordinates
 *   [9] voice 0's current envelope volume (non-zero while the tone plays)
 */
#include "gte.h"
#include "guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define GP0 GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)

#define SCREEN_W 320
#define SCREEN_H 240
#define BUFFER_Y 256 /* second frame buffer */
#define TEX_X 640    /* texture in VRAM */
#define TEX_Y 0
#define TEX_SIZE 32

/* Pad buttons, pressed = 1 (the wire carries them inverted). */
#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_CROSS 0x4000u

/* sin(i * 2 pi / 256) * 4096 for a quarter turn. */
static const int16_t k_sin_quarter[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

static int32_t isin(uint32_t a) {
    a &= 255u;
    if (a < 64) return k_sin_quarter[a];
    if (a < 128) return k_sin_quarter[128 - a];
    if (a < 192) return -k_sin_quarter[a - 128];
    return -k_sin_quarter[256 - a];
}
static int32_t icos(uint32_t a) { return isin(a + 64); }

/* ---- GPU ---------------------------------------------------------------- */

/* A command word waits until one status read shows the GPU wanting a
 * command (bit 26) with its command FIFO empty (bit 28); bit 26 stays clear
 * from a command word until the command has all its parameters, so the
 * parameters (at most eight here, the FIFO holds sixteen) follow at once.
 * Image data written by the CPU goes word by word into an empty FIFO (bit
 * 28), the data request following that bit (GP1(04h) = 2). */
static void gp0_command(uint32_t w) {
    for (uint32_t i = 0; i < 100000u && (GP1 & 0x14000000u) != 0x14000000u; ++i) {
    }
    GP0 = w;
}

static void gp0_param(uint32_t w) { GP0 = w; }

static void gp0_data(uint32_t w) {
    for (uint32_t i = 0; i < 100000u && !(GP1 & (1u << 28)); ++i) {
    }
    GP0 = w;
}

static uint32_t xy(int32_t x, int32_t y) { return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF); }

static void upload_texture(void) {
    gp0_command(0xA0000000u);
    gp0_param(xy(TEX_X, TEX_Y));
    gp0_param(xy(TEX_SIZE, TEX_SIZE));
    for (int y = 0; y < TEX_SIZE; ++y) {
        for (int x = 0; x < TEX_SIZE; x += 2) {
            uint32_t px[2];
            for (int k = 0; k < 2; ++k) {
                int cx = x + k;
                int check = ((cx >> 3) ^ (y >> 3)) & 1;
                int edge = cx == 0 || y == 0 || cx == TEX_SIZE - 1 || y == TEX_SIZE - 1;
                uint32_t r = edge ? 31 : (check ? 31 : 8);
                uint32_t g = edge ? 31 : (check ? 24 : 12);
                uint32_t b = edge ? 31 : (check ? 6 : 20);
                px[k] = r | (g << 5) | (b << 10);
            }
            gp0_data(px[0] | (px[1] << 16));
        }
    }
}

static void display_init(void) {
    GP1 = 0x00000000u;
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x06C60260u;
    GP1 = 0x07040010u;
    GP1 = 0x05000000u;
    GP1 = 0x04000002u; /* data request: command FIFO empty (CPU to GP0) */
    upload_texture();
    GP1 = 0x03000000u; /* display on */
}

static void begin_frame(int buffer, uint32_t frame) {
    int32_t top = buffer ? BUFFER_Y : 0;
    gp0_command(0xE1000200u | 0x0Au | (2u << 7));     /* dithering; texture page at x 640, 15-bit */
    gp0_command(0xE3000000u | ((uint32_t)top << 10)); /* top-left: x in bits 0-9, y in 10-19 */
    gp0_command(0xE4000000u | ((uint32_t)(top + SCREEN_H - 1) << 10) | (SCREEN_W - 1));
    gp0_command(0xE5000000u | ((uint32_t)top << 11));
    /* Background: a shaded quad whose colours drift with time. */
    uint32_t t = frame & 255u;
    uint32_t a = (uint32_t)(96 + (isin(t) >> 7));
    uint32_t b = (uint32_t)(96 + (icos(t) >> 7));
    gp0_command(0x38000000u | (a << 16) | 0x1000u | 0x20u);
    gp0_param(xy(0, 0));
    gp0_param((b << 16) | 0x2000u | 0x40u);
    gp0_param(xy(SCREEN_W, 0));
    gp0_param(0x00300000u | (a << 8) | 0x10u);
    gp0_param(xy(0, SCREEN_H));
    gp0_param(0x00100000u | (b << 8) | 0x40u);
    gp0_param(xy(SCREEN_W, SCREEN_H));
}

/* ---- Cube --------------------------------------------------------------- */

#define S 128
static const int16_t k_vertex[8][3] = {
    {-S, -S, -S}, {S, -S, -S}, {-S, S, -S}, {S, S, -S}, {-S, -S, S}, {S, -S, S}, {-S, S, S}, {S, S, S},
};
/* Faces as quads in GPU order (top-left, top-right, bottom-left,
 * bottom-right when seen from outside) with their outward normals. */
static const uint8_t k_face[6][4] = {
    {0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}, {2, 3, 6, 7},
};
static const int16_t k_normal[6][3] = {
    {0, 0, -4096}, {0, 0, 4096}, {-4096, 0, 0}, {4096, 0, 0}, {0, -4096, 0}, {0, 4096, 0},
};

/* Rotation about x then y, 4.12 fixed point, row major. */
static void rotation(uint32_t ax, uint32_t ay, int32_t m[3][3]) {
    int32_t sx = isin(ax), cx = icos(ax), sy = isin(ay), cy = icos(ay);
    m[0][0] = cy;
    m[0][1] = (sy * sx) >> 12;
    m[0][2] = (sy * cx) >> 12;
    m[1][0] = 0;
    m[1][1] = cx;
    m[1][2] = -sx;
    m[2][0] = -sy;
    m[2][1] = (cy * sx) >> 12;
    m[2][2] = (cy * cx) >> 12;
}

static uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)hi << 16) | ((uint32_t)lo & 0xFFFFu); }

static void gte_set_matrices(int32_t r[3][3], int32_t tx, int32_t ty) {
    GTE_SET_CTRL(0, pack(r[0][0], r[0][1]));
    GTE_SET_CTRL(1, pack(r[0][2], r[1][0]));
    GTE_SET_CTRL(2, pack(r[1][1], r[1][2]));
    GTE_SET_CTRL(3, pack(r[2][0], r[2][1]));
    GTE_SET_CTRL(4, r[2][2]);
    GTE_SET_CTRL(5, tx);
    GTE_SET_CTRL(6, ty);
    GTE_SET_CTRL(7, 640);
    /* One light from the upper left front, turned into model space: the
     * light matrix row is the light direction times the rotation. */
    static const int32_t l[3] = {-2365, -2365, -2365};
    int32_t lm[3];
    for (int j = 0; j < 3; ++j) lm[j] = (l[0] * r[0][j] + l[1] * r[1][j] + l[2] * r[2][j]) >> 12;
    GTE_SET_CTRL(8, pack(lm[0], lm[1]));
    GTE_SET_CTRL(9, pack(lm[2], 0));
    GTE_SET_CTRL(10, 0);
    GTE_SET_CTRL(11, 0);
    GTE_SET_CTRL(12, 0);
    GTE_SET_CTRL(13, 0x500); /* ambient */
    GTE_SET_CTRL(14, 0x500);
    GTE_SET_CTRL(15, 0x600);
    GTE_SET_CTRL(16, pack(4096, 0)); /* white light */
    GTE_SET_CTRL(17, pack(0, 4096));
    GTE_SET_CTRL(18, 0);
    GTE_SET_CTRL(19, pack(4096, 0));
    GTE_SET_CTRL(20, 0);
}

static void gte_set_screen(void) {
    GTE_SET_CTRL(24, (SCREEN_W / 2) << 16);
    GTE_SET_CTRL(25, (SCREEN_H / 2) << 16);
    GTE_SET_CTRL(26, 300);
}

static void load_vertex(int slot, int v) {
    uint32_t vxy = pack(k_vertex[v][0], k_vertex[v][1]);
    uint32_t vz = (uint32_t)(int32_t)k_vertex[v][2];
    if (slot == 0) {
        GTE_SET_DATA(0, vxy);
        GTE_SET_DATA(1, vz);
    } else if (slot == 1) {
        GTE_SET_DATA(2, vxy);
        GTE_SET_DATA(3, vz);
    } else {
        GTE_SET_DATA(4, vxy);
        GTE_SET_DATA(5, vz);
    }
}

/* Draws the visible faces; returns how many, adds screen coordinates. */
static uint32_t draw_cube(uint32_t *coord_sum) {
    uint32_t drawn = 0;
    for (int f = 0; f < 6; ++f) {
        const uint8_t *q = k_face[f];
        load_vertex(0, q[0]);
        load_vertex(1, q[1]);
        load_vertex(2, q[2]);
        GTE_RTPT;
        GTE_NCLIP;
        /* Seen from outside, a face's corners run clockwise on screen
         * (y down): a positive winding. Others face away. */
        int32_t winding = (int32_t)GTE_GET_DATA(24);
        if (winding <= 0) continue;
        uint32_t s0 = GTE_GET_DATA(12), s1 = GTE_GET_DATA(13), s2 = GTE_GET_DATA(14);
        load_vertex(0, q[3]);
        GTE_RTPS;
        uint32_t s3 = GTE_GET_DATA(14);
        GTE_SET_DATA(0, pack(k_normal[f][0], k_normal[f][1]));
        GTE_SET_DATA(1, (uint32_t)(int32_t)k_normal[f][2]);
        GTE_SET_DATA(6, 0x2C808080u);
        GTE_NCCS;
        uint32_t rgb = GTE_GET_DATA(22) & 0xFFFFFFu;
        const uint32_t tpage = 0x0Au | (2u << 7);
        gp0_command(0x2C000000u | rgb);
        gp0_param(s0);
        gp0_param(0x0000u);
        gp0_param(s1);
        gp0_param((tpage << 16) | (TEX_SIZE - 1));
        gp0_param(s2);
        gp0_param((uint32_t)(TEX_SIZE - 1) << 8);
        gp0_param(s3);
        gp0_param(((uint32_t)(TEX_SIZE - 1) << 8) | (TEX_SIZE - 1));
        *coord_sum += (s0 & 0xFFFFu) + (s0 >> 16) + (s1 & 0xFFFFu) + (s1 >> 16) + (s2 & 0xFFFFu) +
                      (s2 >> 16) + (s3 & 0xFFFFu) + (s3 >> 16);
        ++drawn;
    }
    return drawn;
}

/* ---- Pad ---------------------------------------------------------------- */

#define JOY_DATA GUEST_REG8(0x1F801040)
#define JOY_STAT GUEST_REG32(0x1F801044)
#define JOY_MODE GUEST_REG16(0x1F801048)
#define JOY_CTRL GUEST_REG16(0x1F80104A)
#define JOY_BAUD GUEST_REG16(0x1F80104E)

#define PAD_BYTE_POLLS 2000u /* a byte takes about 1100 cycles */
#define PAD_ACK_POLLS 500u   /* no /ACK within about 100 us: nothing more */

#define PAD_CTRL 0x1003u /* port 1 selected, transmit on, ACK interrupt on */

/* One byte each way: writing JOY_DATA starts the exchange. While the byte
 * shifts, the /ACK of the byte before (JOY_STAT bit 7) is over, so its
 * interrupt request (bit 9) is acknowledged. The answer arrives in the
 * receive FIFO (bit 1). A pad with more to send then pulls /ACK low once it
 * is ready for the next byte, which must not be sent before: the pulse sets
 * bit 9 again. The last byte gets no /ACK. 0 when nothing came back, or no
 * /ACK where one was due. */
static int pad_exchange(uint8_t out, uint8_t *in, int last) {
    JOY_DATA = out;
    uint32_t i = 0;
    while ((JOY_STAT & 0x80u) && ++i < PAD_ACK_POLLS) {
    }
    JOY_CTRL = PAD_CTRL | 0x10u;
    for (i = 0; !(JOY_STAT & 2u);)
        if (++i == PAD_BYTE_POLLS) return 0;
    *in = JOY_DATA;
    if (last) return 1;
    for (i = 0; !(JOY_STAT & 0x200u);)
        if (++i == PAD_ACK_POLLS) return 0;
    return 1;
}

/* From power-on until it is reset (JOY_CTRL bit 6), the serial port's
 * receiver is in no defined state: it may hold bytes its status does not
 * show and keep none of the answers. After the reset one read of the data
 * register takes away a byte the status may still not show. The reset
 * clears the mode and baud rate too, which every poll sets. */
static int s_pad_port_reset;

/* Buttons of pad 1, pressed = 1; 0 when no pad answers. */
static uint32_t pad_read(void) {
    if (!s_pad_port_reset) {
        JOY_CTRL = 0x0040;
        (void)JOY_DATA;
        s_pad_port_reset = 1;
    }
    JOY_MODE = 0x000D;
    JOY_BAUD = 0x0088;
    JOY_CTRL = PAD_CTRL;
    for (volatile int i = 0; i < 100; ++i) {
    }
    /* Bytes left in the receive FIFO would be taken for this poll's answers. */
    for (int i = 0; i < 8 && (JOY_STAT & 2u); ++i) (void)JOY_DATA;
    uint8_t id = 0, mark = 0, lo = 0xFF, hi = 0xFF, dummy;
    uint32_t buttons = 0;
    if (pad_exchange(0x01, &dummy, 0) && pad_exchange(0x42, &id, 0) && pad_exchange(0x00, &mark, 0) &&
        pad_exchange(0x00, &lo, 0) && pad_exchange(0x00, &hi, 1) && mark == 0x5A)
        buttons = (~((uint32_t)lo | ((uint32_t)hi << 8))) & 0xFFFFu;
    JOY_CTRL = 0;
    return buttons;
}

/* ---- Sound -------------------------------------------------------------- */

#define SPU16(off) GUEST_REG16(0x1F801C00 + (off))

static void spu_wait_idle(void) {
    for (uint32_t i = 0; i < 100000u && (SPU16(0x1AE) & 0x0400u); ++i) {
    }
}

/* A square wave as two looping 4-bit ADPCM blocks, played by voice 0. */
static void tone_start(void) {
    SPU16(0x1AA) = 0x8000; /* on, muted, no transfer */
    SPU16(0x180) = 0;
    SPU16(0x182) = 0;
    SPU16(0x1AC) = 0x0004; /* transfer control: normal */
    SPU16(0x1A6) = 0x1000 / 8;
    SPU16(0x1AA) = 0x8000; /* transfer mode stop */
    spu_wait_idle();
    uint16_t block[16];
    for (int half = 0; half < 2; ++half) {
        /* Header: shift 0, filter 0; flags: loop start on the first
         * block, loop end + repeat on the second. */
        block[0] = (uint16_t)(half == 0 ? 0x0400u : 0x0300u);
        uint16_t nib = half == 0 ? 0x3333u : 0xCCCCu; /* +3 / -4 */
        for (int i = 1; i < 8; ++i) block[i] = nib;
        for (int i = 0; i < 8; ++i) SPU16(0x1A8) = block[i];
    }
    SPU16(0x1AA) = 0x8010; /* manual write of the FIFO */
    spu_wait_idle();
    SPU16(0x1AA) = 0xC000; /* on, unmuted */
    SPU16(0x000) = 0x1800; /* voice 0 volume */
    SPU16(0x002) = 0x1800;
    SPU16(0x004) = 0x0800; /* 22050 Hz: a 56-sample period -> about 394 Hz */
    SPU16(0x006) = 0x1000 / 8;
    SPU16(0x008) = 0x00FF; /* fast attack, full sustain */
    SPU16(0x00A) = 0x0000;
    SPU16(0x00E) = 0x1000 / 8;
    SPU16(0x180) = 0x3000; /* main volume */
    SPU16(0x182) = 0x3000;
    SPU16(0x188) = 0x0001; /* key on voice 0 */
    SPU16(0x18A) = 0x0000;
}

/* ---- Frame loop --------------------------------------------------------- */

/* Waits for the next blank to begin: a flag still set from a blank that
 * passed while the frame was drawn is cleared first, not taken for it. */
static void wait_vblank(void) {
    I_STAT = ~1u;
    for (uint32_t i = 0; i < 50000000u && !(I_STAT & 1u); ++i) {
    }
    I_STAT = ~1u;
}

int main(void) {
    gte_enable();
    result[0] = 0xDE30C0BEu;
    display_init();
    tone_start();
    gte_set_screen();
    int32_t cube_x = 0, cube_y = 0;
    uint32_t ax = 0, ay = 0;
    int buffer = 1;
    for (uint32_t frame = 1;; ++frame) {
        uint32_t pad = pad_read();
        if (pad & PAD_LEFT) cube_x -= 8;
        if (pad & PAD_RIGHT) cube_x += 8;
        if (pad & PAD_UP) cube_y -= 8;
        if (pad & PAD_DOWN) cube_y += 8;
        if (cube_x < -480) cube_x = -480;
        if (cube_x > 480) cube_x = 480;
        if (cube_y < -320) cube_y = -320;
        if (cube_y > 320) cube_y = 320;
        if (!(pad & PAD_CROSS)) {
            ax += 1;
            ay += 2;
        }
        int32_t r[3][3];
        rotation(ax, ay, r);
        gte_set_matrices(r, cube_x, cube_y);
        begin_frame(buffer, frame);
        uint32_t coord_sum = 0;
        uint32_t faces = draw_cube(&coord_sum);

        wait_vblank();
        GP1 = 0x05000000u | ((uint32_t)(buffer ? BUFFER_Y : 0) << 10);
        buffer ^= 1;

        result[1] = frame;
        result[2] = pad;
        result[3] = (uint32_t)cube_x;
        result[4] = (uint32_t)cube_y;
        result[5] = ax & 255u;
        result[6] = ay & 255u;
        result[7] = faces;
        result[8] = coord_sum;
        result[9] = SPU16(0x00C);
    }
    return 0;
}
