/*
 * The contract between the demo game and its level modules: a module is
 * code loaded from the disc into the overlay area at run time, entered at
 * its first byte (level_entry), which returns its description; the game
 * then calls the module's functions through that description, and the
 * module calls back only through the services the game hands it.
 */
#ifndef DEMOGAME_LEVEL_H
#define DEMOGAME_LEVEL_H

#include <stdint.h>

#define LEVEL_AREA 0x800A0000u
#define LEVEL_AREA_SIZE 0x10000u
#define LEVEL_MAGIC 0x4C564C31u /* "1LVL" */
#define LEVEL_MAX_OBJECTS 48

enum ObjectKind {
    OBJ_NONE,
    OBJ_COIN,  /* collected by touching: 10 points */
    OBJ_CRATE, /* a textured box */
    OBJ_TOWER, /* a tall shaded pillar, far away */
    OBJ_POOL,  /* a semi-transparent plate on the floor */
};

typedef struct LevelObject {
    int32_t kind;
    int32_t x, y, z; /* world position; y points down, the floor is 0 */
    int32_t size;    /* half width */
    int32_t height;  /* towers and crates */
    int32_t angle;   /* 0..255 a turn */
    uint32_t rgb;
} LevelObject;

/* What the level sees and changes each frame. */
typedef struct LevelWorld {
    uint32_t frame;
    int32_t player_x[2], player_z[2];
    int32_t players; /* 1, or 2 with a pad in port 2 */
    uint32_t score;
    uint32_t coins;
    int32_t object_count;
    LevelObject objects[LEVEL_MAX_OBJECTS];
    uint32_t sky_top, sky_horizon, floor_a, floor_b, fog; /* colours */
    int32_t music_channel;
    const char *name; /* Shift-JIS, in the module's own data */
} LevelWorld;

typedef struct LevelServices {
    void (*play_effect)(int id);
    uint32_t (*random)(void);
    int (*print)(const char *fmt, ...);
} LevelServices;

typedef struct LevelModule {
    uint32_t magic;
    uint32_t id;
    void (*init)(LevelWorld *w, const LevelServices *s);
    void (*update)(LevelWorld *w, const LevelServices *s);
} LevelModule;

typedef const LevelModule *(*LevelEntry)(void);

#endif
