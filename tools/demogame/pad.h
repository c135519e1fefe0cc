/*
 * Pads and memory cards on the serial port: a pad's buttons (pressed = 1)
 * and the memory card's frame read and write commands.
 */
#ifndef DEMOGAME_PAD_H
#define DEMOGAME_PAD_H

#include <stdint.h>

#define PAD_SELECT 0x0001u
#define PAD_START 0x0008u
#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define PAD_L2 0x0100u
#define PAD_R2 0x0200u
#define PAD_L1 0x0400u
#define PAD_R1 0x0800u
#define PAD_TRIANGLE 0x1000u
#define PAD_CIRCLE 0x2000u
#define PAD_CROSS 0x4000u
#define PAD_SQUARE 0x8000u

/* Buttons of the pad in port 0 or 1; *present tells whether one answered. */
uint32_t pad_read(int port, int *present);

/* One 128-byte frame of the card in port 0 or 1; 1 on success. */
int card_read_frame(int port, uint32_t frame, uint8_t out[128]);
int card_write_frame(int port, uint32_t frame, const uint8_t in[128]);

#endif
