/*
 * GPU: display set-up, VRAM transfers, the double-buffered ordering table
 * with its packet pool, and the primitive builders.
 */
#include "gpu.h"

#include "hw.h"
#include "sys.h"

typedef struct FrameBuffers {
    uint32_t ot[OT_LEN];
    uint32_t packets[PACKET_WORDS];
} FrameBuffers;

static FrameBuffers s_frames[2];
static FrameBuffers *s_cur;
static uint32_t *s_next;
static int s_buffer;
uint32_t gpu_prims;

/* GPUSTAT bit 26 is set while the GPU wants a command word; from a command
 * word until its last parameter it stays clear (the GPU wants parameters
 * then, and is busy while it draws). So only command words wait for it; the
 * few parameters of the commands sent here follow at once into the GPU's
 * 16-word command FIFO. */
static void wait_cmd_ready(void) {
    while (!(GPUSTAT & (1u << 26))) sys_idle();
}

static void gp0_command(uint32_t w) {
    wait_cmd_ready();
    GP0 = w;
}

static void gp0_param(uint32_t w) { GP0 = w; }

void gpu_init(void) {
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x06C60260u; /* horizontal range */
    GP1 = 0x07040010u; /* vertical range: 240 lines */
    GP1 = 0x05000000u;
    GP1 = 0x04000002u; /* DMA: CPU to GP0 */
    gp0_command(0xE1000000u | 0x200u | 0x400u);
}

void gpu_display(int buffer, int depth24) {
    GP1 = depth24 ? 0x08000011u : 0x08000001u;
    GP1 = 0x05000000u | ((uint32_t)BUFFER_Y(buffer) << 10);
}

void gpu_display_enable(int on) { GP1 = on ? 0x03000000u : 0x03000001u; }

/* Done drawing: the DMA has handed over its last word, and one status read
 * shows the command FIFO empty (bit 28) with the GPU wanting a command (bit
 * 26); bit 26 alone also rises briefly between the primitives of a list. */
void gpu_wait_idle(void) {
    sys_dma_wait(DMA_GPU);
    while ((GPUSTAT & 0x14000000u) != 0x14000000u) sys_idle();
}

void gpu_upload(int x, int y, int w, int h, const void *data) {
    const uint32_t words = (uint32_t)(w * h) / 2;
    gpu_wait_idle();
    gp0_command(0x01000000u); /* texture cache off the old pixels */
    gp0_command(0xA0000000u);
    gp0_param(gpu_xy(x, y));
    gp0_param(gpu_xy(w, h));
    DMA_MADR(DMA_GPU) = (uint32_t)data;
    DMA_BCR(DMA_GPU) = (words % 16) ? ((words << 16) | 1u) : (((words / 16) << 16) | 16u);
    DMA_CHCR(DMA_GPU) = 0x01000201u;
    sys_dma_wait(DMA_GPU);
}

void gpu_fill(int x, int y, int w, int h, uint32_t rgb) {
    gpu_wait_idle();
    gp0_command(0x02000000u | rgb);
    gp0_param(gpu_xy(x, y));
    gp0_param(gpu_xy(w, h));
}

void gpu_begin(int buffer) {
    s_buffer = buffer;
    s_cur = &s_frames[buffer];
    s_next = s_cur->packets;
    gpu_prims = 0;
    DMA_MADR(DMA_OTC) = (uint32_t)&s_cur->ot[OT_LEN - 1];
    DMA_BCR(DMA_OTC) = OT_LEN;
    DMA_CHCR(DMA_OTC) = 0x11000002u;
    sys_dma_wait(DMA_OTC);
    /* The drawing environment, drawn before anything else. */
    const int top = BUFFER_Y(buffer);
    uint32_t *p = gpu_add(OT_BACK, 6);
    p[0] = 0xE1000000u | 0x200u | TPAGE_15BIT; /* dithering, a texture page */
    p[1] = 0xE2000000u;
    p[2] = 0xE3000000u | ((uint32_t)top << 10);
    p[3] = 0xE4000000u | ((uint32_t)(top + SCREEN_H - 1) << 10) | (SCREEN_W - 1);
    p[4] = 0xE5000000u | ((uint32_t)top << 11);
    p[5] = 0xE6000000u;
}

uint32_t *gpu_add(int z, int words) {
    if (z < 0) z = 0;
    if (z >= OT_LEN) z = OT_LEN - 1;
    if (s_next + words + 1 > s_cur->packets + PACKET_WORDS) {
        static uint32_t spill[64];
        return spill + 1; /* out of packet space: drawn nowhere */
    }
    uint32_t *tag = s_next;
    s_next += words + 1;
    *tag = ((uint32_t)words << 24) | (s_cur->ot[z] & 0x00FFFFFFu);
    s_cur->ot[z] = (uint32_t)tag & 0x00FFFFFFu;
    ++gpu_prims;
    return tag + 1;
}

void gpu_draw(void) {
    gpu_wait_idle();
    GP1 = 0x04000002u;
    DMA_MADR(DMA_GPU) = (uint32_t)&s_cur->ot[OT_LEN - 1];
    DMA_BCR(DMA_GPU) = 0;
    DMA_CHCR(DMA_GPU) = 0x01000401u;
}

uint32_t gpu_packet_words_used(void) { return (uint32_t)(s_next - s_cur->packets); }

void prim_tile(int z, int x, int y, int w, int h, uint32_t rgb, int semi) {
    uint32_t *p = gpu_add(z, semi >= 0 ? 4 : 3);
    int i = 0;
    if (semi >= 0) p[i++] = 0xE1000000u | 0x200u | ((uint32_t)semi << 5);
    p[i++] = (semi >= 0 ? 0x62000000u : 0x60000000u) | rgb;
    p[i++] = gpu_xy(x, y);
    p[i] = gpu_xy(w, h);
}

void prim_sprite(int z, int x, int y, int w, int h, int u, int v, uint32_t tpage, uint16_t clut, uint32_t rgb,
                 int semi) {
    uint32_t *p = gpu_add(z, 5);
    p[0] = 0xE1000000u | 0x200u | tpage | (semi >= 0 ? (uint32_t)semi << 5 : 0);
    p[1] = (semi >= 0 ? 0x66000000u : 0x64000000u) | rgb;
    p[2] = gpu_xy(x, y);
    p[3] = ((uint32_t)clut << 16) | ((uint32_t)v << 8) | (uint32_t)u;
    p[4] = gpu_xy(w, h);
}

void prim_line(int z, int x0, int y0, int x1, int y1, uint32_t rgb) {
    uint32_t *p = gpu_add(z, 3);
    p[0] = 0x40000000u | rgb;
    p[1] = gpu_xy(x0, y0);
    p[2] = gpu_xy(x1, y1);
}

void prim_gouraud_quad(int z, const uint32_t xy[4], const uint32_t rgb[4], int semi) {
    uint32_t *p = gpu_add(z, semi >= 0 ? 9 : 8);
    int i = 0;
    if (semi >= 0) p[i++] = 0xE1000000u | 0x200u | ((uint32_t)semi << 5);
    for (int k = 0; k < 4; ++k) {
        p[i++] = (k == 0 ? (semi >= 0 ? 0x3A000000u : 0x38000000u) : 0) | rgb[k];
        p[i++] = xy[k];
    }
}

void prim_flat_quad(int z, const uint32_t xy[4], uint32_t rgb, int semi) {
    uint32_t *p = gpu_add(z, semi >= 0 ? 6 : 5);
    int i = 0;
    if (semi >= 0) p[i++] = 0xE1000000u | 0x200u | ((uint32_t)semi << 5);
    p[i++] = (semi >= 0 ? 0x2A000000u : 0x28000000u) | rgb;
    for (int k = 0; k < 4; ++k) p[i++] = xy[k];
}

void prim_textured_quad(int z, const uint32_t xy[4], uint32_t rgb, uint32_t tpage, uint16_t clut, int u,
                        int v, int w, int h, int semi) {
    uint32_t *p = gpu_add(z, 9);
    const uint32_t tp = tpage | (semi >= 0 ? (uint32_t)semi << 5 : 0);
    p[0] = (semi >= 0 ? 0x2E000000u : 0x2C000000u) | rgb;
    p[1] = xy[0];
    p[2] = ((uint32_t)clut << 16) | ((uint32_t)v << 8) | (uint32_t)u;
    p[3] = xy[1];
    p[4] = (tp << 16) | ((uint32_t)v << 8) | (uint32_t)(u + w - 1);
    p[5] = xy[2];
    p[6] = ((uint32_t)(v + h - 1) << 8) | (uint32_t)u;
    p[7] = xy[3];
    p[8] = ((uint32_t)(v + h - 1) << 8) | (uint32_t)(u + w - 1);
}

void prim_gouraud_textured_quad(int z, const uint32_t xy[4], const uint32_t rgb[4], uint32_t tpage, int u,
                                int v, int w, int h) {
    uint32_t *p = gpu_add(z, 12);
    p[0] = 0x3C000000u | rgb[0];
    p[1] = xy[0];
    p[2] = ((uint32_t)v << 8) | (uint32_t)u;
    p[3] = rgb[1];
    p[4] = xy[1];
    p[5] = (tpage << 16) | ((uint32_t)v << 8) | (uint32_t)(u + w - 1);
    p[6] = rgb[2];
    p[7] = xy[2];
    p[8] = ((uint32_t)(v + h - 1) << 8) | (uint32_t)u;
    p[9] = rgb[3];
    p[10] = xy[3];
    p[11] = ((uint32_t)(v + h - 1) << 8) | (uint32_t)(u + w - 1);
}

void prim_vram_copy(int z, int sx, int sy, int dx, int dy, int w, int h) {
    uint32_t *p = gpu_add(z, 4);
    p[0] = 0x80000000u;
    p[1] = gpu_xy(sx, sy);
    p[2] = gpu_xy(dx, dy);
    p[3] = gpu_xy(w, h);
}
