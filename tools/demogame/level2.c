/*
 * Level 2 of the demo game, a code module loaded from the disc: a dusk
 * plain with coins gliding on a wave, pools of water and dark spires at
 * the edges of the view. Collecting a coin scores 10 and moves it on.
 */
#include "game_assets.h"
#include "level.h"

static const char kName[] = "\x83\x58\x83\x65\x81\x5B\x83\x57\x82\x51"; /* ステージ２ */

static int32_t s_phase;

static LevelObject *add(LevelWorld *w, int32_t kind, int32_t x, int32_t z, int32_t size, int32_t height,
                        uint32_t rgb) {
    LevelObject *o = &w->objects[w->object_count++];
    o->kind = kind;
    o->x = x;
    o->y = 0;
    o->z = z;
    o->size = size;
    o->height = height;
    o->angle = 0;
    o->rgb = rgb;
    return o;
}

static void init(LevelWorld *w, const LevelServices *s) {
    w->sky_top = 0x401020u;
    w->sky_horizon = 0x4070E0u;
    w->floor_a = 0x505070u;
    w->floor_b = 0x404058u;
    w->fog = 0x605080u;
    w->music_channel = 1;
    w->name = kName;
    for (int i = 0; i < 10; ++i) add(w, OBJ_COIN, -1800 + 400 * i, 1200, 60, 0, 0)->angle = i * 25;
    add(w, OBJ_POOL, -800, 700, 350, 0, 0xC08040u);
    add(w, OBJ_POOL, 900, 2200, 450, 0, 0xC08040u);
    add(w, OBJ_CRATE, 0, 2600, 130, 260, 0)->angle = 32;
    add(w, OBJ_TOWER, -2950, 2700, 260, 2600, 0x403050u);
    add(w, OBJ_TOWER, 2360, 2900, 260, 2300, 0x503060u);
    add(w, OBJ_TOWER, -400, 5200, 300, 3000, 0x302040u);
    s_phase = 0;
    s->print("level 2: %d objects\n", (int)w->object_count);
}

static void update(LevelWorld *w, const LevelServices *s) {
    ++s_phase;
    for (int i = 0; i < w->object_count; ++i) {
        LevelObject *o = &w->objects[i];
        if (o->kind != OBJ_COIN) continue;
        o->angle = (o->angle + 6) & 255;
        /* A triangle wave along z, each coin a little behind the last. */
        const int32_t t = (s_phase * 8 + i * 90) % 1600;
        o->z = 800 + (t < 800 ? t : 1600 - t);
        for (int p = 0; p < w->players; ++p) {
            const int32_t dx = w->player_x[p] - o->x, dz = w->player_z[p] - o->z;
            if (dx * dx + dz * dz > 180 * 180) continue;
            w->score += 10;
            w->coins += 1;
            s->play_effect(SFX_COIN);
            o->x = (int32_t)(s->random() % 3600) - 1800;
            break;
        }
    }
}

static const LevelModule kModule = {LEVEL_MAGIC, 2, init, update};

extern uint32_t __bss_start[], _end[];

/* The module's first byte: clears its own BSS and describes itself. */
__attribute__((section(".text.start"))) const LevelModule *level_entry(void) {
    for (uint32_t *p = __bss_start; p < _end; ++p) *p = 0;
    return &kModule;
}
