/*
 * The movie decoder as the demo game drives it: tables uploaded once, then
 * pictures of run-length code words decoded by DMA channels 0 and 1 and
 * sent to VRAM one 16-pixel column of macroblocks at a time.
 */
#ifndef DEMOGAME_MDEC_H
#define DEMOGAME_MDEC_H

#include <stdint.h>

void mdec_setup(void);
/* Decodes `words` code words (whole 32-word blocks) of a w x h picture
 * (macroblocks column by column) into VRAM at (x, y): 24 bits a pixel
 * (x in halfwords, 1.5 a pixel) or 15. */
void mdec_decode_to_vram(const uint32_t *code, uint32_t words, int x, int y, int w, int h, int depth24);
extern uint32_t mdec_pictures;

#endif
