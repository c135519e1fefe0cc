/*
 * The intro movie: MOVIE.STR streamed at double speed, its video sectors
 * gathered into frames and decoded by the MDEC at 24 bits a pixel while the
 * drive plays the interleaved XA sound; Start skips it.
 */
#ifndef DEMOGAME_MOVIE_H
#define DEMOGAME_MOVIE_H

#include <stdint.h>

/* Plays the intro; returns the number of frames shown. `pad_pressed`
 * gives newly pressed buttons once a frame. */
uint32_t movie_play(uint32_t (*pad_pressed)(void));
extern uint32_t movie_frames_decoded;
extern uint32_t movie_sectors_lost;
/* The frame buffer (0 or 1) whose 24-bit frame the display shows when the
 * intro ends, or -1 when no frame was shown (the display is still off). */
extern int movie_shown_buffer;

#endif
