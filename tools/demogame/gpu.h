/*
 * GPU of the demo game: display modes and double buffers, VRAM uploads by
 * DMA, an ordering table cleared by DMA channel 6 and drawn by a DMA linked
 * list, and the primitives it builds into the table.
 */
#ifndef DEMOGAME_GPU_H
#define DEMOGAME_GPU_H

#include <stdint.h>

#define SCREEN_W 320
#define SCREEN_H 240
#define BUFFER_Y(b) ((b) ? 256 : 0)
#define OT_LEN 1024
#define OT_HUD 0             /* drawn last */
#define OT_BACK (OT_LEN - 1) /* drawn first: the drawing environment */
#define OT_SKY (OT_LEN - 2)  /* backgrounds */
#define PACKET_WORDS 24576

/* Texture pages and colour tables of the game's pictures. */
#define TPAGE_15BIT (10u | (2u << 7)) /* x 640, y 0, 15-bit */
#define TPAGE_FONT (12u | (0u << 7))  /* x 768, y 0, 4-bit */
#define CLUT_ID(x, y) ((uint16_t)(((y) << 6) | ((x) >> 4)))
#define CLUT_FONT_WHITE CLUT_ID(800, 0)
#define CLUT_FONT_GOLD CLUT_ID(800, 1)
#define SEMI_AVERAGE 0u
#define SEMI_ADD 1u
#define SEMI_SUBTRACT 2u
#define SEMI_QUARTER 3u

static inline uint32_t gpu_xy(int32_t x, int32_t y) {
    return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF);
}
static inline uint32_t gpu_rgb(uint32_t r, uint32_t g, uint32_t b) { return r | (g << 8) | (b << 16); }

void gpu_init(void);
void gpu_display(int buffer, int depth24);
void gpu_display_enable(int on);
void gpu_wait_idle(void);
/* Copies w x h halfwords (w * h even) from RAM to VRAM at (x, y). */
void gpu_upload(int x, int y, int w, int h, const void *data);
void gpu_fill(int x, int y, int w, int h, uint32_t rgb);

/* One frame: the ordering table and packets for buffer `buffer`. */
void gpu_begin(int buffer);
/* Packet space of `words` command words; links it at ordering-table slot z
 * (0 is drawn last, OT_LEN - 1 first). */
uint32_t *gpu_add(int z, int words);
/* Starts the linked-list DMA of the frame; gpu_wait_idle waits for it. */
void gpu_draw(void);
uint32_t gpu_packet_words_used(void);
extern uint32_t gpu_prims;

/* Primitives. */
void prim_tile(int z, int x, int y, int w, int h, uint32_t rgb, int semi);
void prim_sprite(int z, int x, int y, int w, int h, int u, int v, uint32_t tpage, uint16_t clut, uint32_t rgb,
                 int semi);
void prim_line(int z, int x0, int y0, int x1, int y1, uint32_t rgb);
void prim_gouraud_quad(int z, const uint32_t xy[4], const uint32_t rgb[4], int semi);
void prim_flat_quad(int z, const uint32_t xy[4], uint32_t rgb, int semi);
void prim_textured_quad(int z, const uint32_t xy[4], uint32_t rgb, uint32_t tpage, uint16_t clut, int u,
                        int v, int w, int h, int semi);
void prim_gouraud_textured_quad(int z, const uint32_t xy[4], const uint32_t rgb[4], uint32_t tpage, int u,
                                int v, int w, int h);
void prim_vram_copy(int z, int sx, int sy, int dx, int dy, int w, int h);

#endif
