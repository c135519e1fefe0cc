/*
 * MDEC driver: reset, quantisation and IDCT tables, decode commands fed by
 * DMA channel 0 while DMA channel 1 drains them column by column into VRAM.
 */
#include "mdec.h"

#include "game_assets.h"
#include "gpu.h"
#include "hw.h"
#include "sys.h"

uint32_t mdec_pictures;
static uint32_t s_column[16 * 240 * 3 / 4];

/* A parameter word written by the CPU waits while the decoder's input FIFO
 * is full (status bit 30). */
static void send_param(uint32_t w) {
    while (MDEC1 & (1u << 30)) sys_idle();
    MDEC0 = w;
}

static void send_bytes(uint32_t command, const uint8_t *bytes, int count) {
    MDEC0 = command;
    for (int i = 0; i < count; i += 4)
        send_param((uint32_t)bytes[i] | (uint32_t)bytes[i + 1] << 8 | (uint32_t)bytes[i + 2] << 16 |
                   (uint32_t)bytes[i + 3] << 24);
}

void mdec_setup(void) {
    MDEC1 = 0x80000000u; /* reset */
    MDEC1 = 0x60000000u; /* DMA in and out */
    uint8_t quant[128];
    memcpy(quant, asset_luma_quant, 64);
    memcpy(quant + 64, asset_chroma_quant, 64);
    send_bytes(0x40000001u, quant, 128);
    MDEC0 = 0x60000000u;
    for (int i = 0; i < 64; i += 2)
        send_param((uint16_t)asset_idct[i] | (uint32_t)(uint16_t)asset_idct[i + 1] << 16);
}

void mdec_decode_to_vram(const uint32_t *code, uint32_t words, int x, int y, int w, int h, int depth24) {
    while (MDEC1 & (1u << 29)) sys_idle(); /* the previous command is done */
    MDEC0 = (depth24 ? 0x30000000u : 0x38000000u) | words;
    DMA_MADR(DMA_MDEC_IN) = (uint32_t)code;
    DMA_BCR(DMA_MDEC_IN) = ((words / 32) << 16) | 32u;
    DMA_CHCR(DMA_MDEC_IN) = 0x01000201u;
    /* The decoder takes code words only while it has room for what they
     * decode to: the input transfer finishes once the output has been
     * drained, so the columns are read while it runs. */
    const int col_w = depth24 ? 24 : 16;
    const uint32_t col_words = (uint32_t)(16 * h * (depth24 ? 3 : 2)) / 4;
    for (int c = 0; c < w / 16; ++c) {
        DMA_MADR(DMA_MDEC_OUT) = (uint32_t)s_column;
        DMA_BCR(DMA_MDEC_OUT) = ((col_words / 32) << 16) | 32u;
        DMA_CHCR(DMA_MDEC_OUT) = 0x01000200u;
        sys_dma_wait(DMA_MDEC_OUT);
        gpu_upload(x + c * col_w, y, col_w, h, s_column);
    }
    sys_dma_wait(DMA_MDEC_IN);
    ++mdec_pictures;
}
