/*
 * The play scene in 3D: a camera over the players, a floor grid reaching the
 * screen edges, the level's objects (boxes, towers, coins, pools) and the
 * players, transformed by the geometry coprocessor and sorted into the
 * ordering table.
 */
#ifndef DEMOGAME_SCENE_H
#define DEMOGAME_SCENE_H

#include <stdint.h>

#include "level.h"

typedef struct Player {
    int32_t x, z;  /* on the floor */
    int32_t jump;  /* frames left in a jump */
    int32_t angle; /* 0..255 */
    int32_t active;
} Player;

void scene_setup(void);
/* Draws the world of the current frame; returns polygons drawn. */
uint32_t scene_draw(const LevelWorld *w, const Player players[2], uint32_t frame);
int32_t scene_sin(int32_t a); /* a in 256ths of a turn, result 4.12 */
int32_t scene_cos(int32_t a);

#endif
