/*
 * Sound processor of the demo game: the sound effects in its RAM, played on
 * voices 1-7 in turn, and the CD audio input (XA and CD-DA) mixed in.
 */
#ifndef DEMOGAME_SPU_H
#define DEMOGAME_SPU_H

#include <stdint.h>

void spu_setup(void);
/* Loads SFX.BIN's table and sample blocks (bank is the file's bytes). */
int spu_load_effects(const uint8_t *bank, uint32_t size);
void spu_play_effect(int id);
extern uint32_t spu_effects_played;

#endif
