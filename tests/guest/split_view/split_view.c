/*
 * A two-player title's vertical split screen: for its first SPLIT_FRAMES
 * frames each frame draws the left and the right half of a 320 x 240
 * display as two views, each with its own drawing area and offset, then one
 * view over the whole display. Each view shows a square projected by the
 * geometry coprocessor: corners (+-128, +-96) at depth 600 with a
 * projection plane at 300, so x spans +-64 and y +-48 around the view's
 * centre when nothing widens the picture.
 *
 * Everything is polled: the frame loop waits for the vertical blank in the
 * interrupt status register.
 *
 * Result block (screen x relative to the view's centre, signed):
 *   [0] 0x5B117000 once running  [1] frames drawn
 *   [2] x of the square's right corners in the last split frame  [3] of
 *       its left corners
 *   [4] x of the right corners in the last whole-display frame  [5] of the
 *       left corners
 */
#include "gte.h"
#include "guest.h"

#define I_STAT GUEST_REG32(0x1F801070)
#define GP0 GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)

#define SCREEN_W 320
#define SCREEN_H 240
#define HALF_W (SCREEN_W / 2)
#define SPLIT_FRAMES 40

/* A command word waits until the GPU takes a command with an empty FIFO
 * (status bits 26 and 28); its parameters (at most eight) follow at once. */
static void gp0_command(uint32_t w) {
    for (uint32_t i = 0; i < 100000u && (GP1 & 0x14000000u) != 0x14000000u; ++i) {
    }
    GP0 = w;
}

static void gp0_param(uint32_t w) { GP0 = w; }

static uint32_t xy(int32_t x, int32_t y) { return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF); }

/* A drawing-area corner: x in bits 0-9, y in bits 10-18. */
static uint32_t area(int32_t x, int32_t y) { return ((uint32_t)y << 10) | (uint32_t)x; }

static void display_init(void) {
    GP1 = 0x00000000u;
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x06C60260u;
    GP1 = 0x07040010u;
    GP1 = 0x05000000u;
    GP1 = 0x03000000u; /* display on */
}

static void gte_init(void) {
    gte_enable();
    GTE_SET_CTRL(0, 4096u); /* rotation: identity */
    GTE_SET_CTRL(1, 0u);
    GTE_SET_CTRL(2, 4096u);
    GTE_SET_CTRL(3, 0u);
    GTE_SET_CTRL(4, 4096u);
    GTE_SET_CTRL(5, 0u); /* translation: straight ahead, depth 600 */
    GTE_SET_CTRL(6, 0u);
    GTE_SET_CTRL(7, 600u);
    GTE_SET_CTRL(24, 0u); /* screen offset: the view's drawing offset */
    GTE_SET_CTRL(25, 0u);
    GTE_SET_CTRL(26, 300u); /* projection plane distance */
}

/* Screen position of the model point (x, y, 0). */
static uint32_t project(int32_t x, int32_t y) {
    GTE_SET_DATA(0, ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFFu));
    GTE_SET_DATA(1, 0u);
    GTE_RTPS;
    return GTE_GET_DATA(14);
}

static int32_t screen_x(uint32_t sxy) { return (int32_t)(int16_t)(sxy & 0xFFFFu); }

/* One view: the columns [left, left + width) of the display and a flat
 * square in their middle; x[0] and x[1] take the x of its right and of its
 * left corners. */
static void draw_view(int32_t left, int32_t width, uint32_t colour, volatile uint32_t *x) {
    gp0_command(0xE3000000u | area(left, 0));
    gp0_command(0xE4000000u | area(left + width - 1, SCREEN_H - 1));
    gp0_command(0xE5000000u | ((uint32_t)(SCREEN_H / 2) << 11) | (uint32_t)(left + width / 2));
    const uint32_t a = project(-128, -96), b = project(128, -96), c = project(-128, 96), d = project(128, 96);
    gp0_command(0x28000000u | colour);
    gp0_param(a);
    gp0_param(b);
    gp0_param(c);
    gp0_param(d);
    x[0] = (uint32_t)screen_x(b);
    x[1] = (uint32_t)screen_x(a);
}

/* Waits for the next blank to begin (a flag left from one that passed
 * while the frame was drawn is cleared first). */
static void wait_vblank(void) {
    I_STAT = ~1u;
    for (uint32_t i = 0; i < 50000000u && !(I_STAT & 1u); ++i) {
    }
    I_STAT = ~1u;
}

int main(void) {
    display_init();
    gte_init();
    result[0] = 0x5B117000u;
    for (uint32_t frame = 1;; ++frame) {
        gp0_command(0x02000000u | 0x201008u); /* dark backdrop over the display */
        gp0_param(xy(0, 0));
        gp0_param(xy(SCREEN_W, SCREEN_H));
        if (frame <= SPLIT_FRAMES) {
            draw_view(0, HALF_W, 0x2060E0u, &result[2]);
            draw_view(HALF_W, HALF_W, 0xE06020u, &result[2]);
        } else {
            draw_view(0, SCREEN_W, 0x20E060u, &result[4]);
        }
        result[1] = frame;
        wait_vblank();
    }
    return 0;
}
