/*
 * The game's save on the memory card in port 1: the card's directory and
 * its one-block file holding the best score; a card that was never
 * formatted is formatted first.
 */
#ifndef DEMOGAME_SAVE_H
#define DEMOGAME_SAVE_H

#include <stdint.h>

#define CARD_PRESENT 0x1u
#define CARD_FORMATTED 0x2u /* this run formatted a blank card */
#define CARD_LOADED 0x4u    /* the save was found at start */
#define CARD_SAVED 0x8u     /* this run wrote the save */

extern uint32_t save_card_status;
extern uint32_t save_writes;

/* Reads the best score (0 without a save); formats a blank card. */
uint32_t save_load_best(void);
/* Writes the best score; 1 on success. */
int save_store_best(uint32_t best);

#endif
