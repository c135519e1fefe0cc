/*
 * Level 1 of the demo game, a code module loaded from the disc: green
 * fields at noon, coins on a ring, crates, two far towers at the edges of
 * the view and a pool. Collecting a coin scores 10 and moves it elsewhere.
 */
#include "game_assets.h"
#include "level.h"

static const char kName[] = "\x83\x58\x83\x65\x81\x5B\x83\x57\x82\x50"; /* ステージ１ */
static const int16_t kRing[8][2] = {{0, 900},  {636, 636},   {900, 0},  {636, -636},
                                    {0, -900}, {-636, -636}, {-900, 0}, {-636, 636}};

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
    w->sky_top = 0xC06020u;
    w->sky_horizon = 0xF0C090u;
    w->floor_a = 0x40A050u;
    w->floor_b = 0x308040u;
    w->fog = 0xE0C0A0u;
    w->music_channel = 0;
    w->name = kName;
    for (int i = 0; i < 8; ++i) add(w, OBJ_COIN, kRing[i][0], 1500 + kRing[i][1], 60, 0, 0)->angle = i * 32;
    add(w, OBJ_CRATE, -900, 500, 110, 220, 0)->angle = 20;
    add(w, OBJ_CRATE, 700, 300, 110, 220, 0);
    add(w, OBJ_CRATE, 1300, 2400, 110, 220, 0)->angle = 40;
    add(w, OBJ_CRATE, -1600, 2800, 110, 220, 0);
    add(w, OBJ_POOL, 400, 1200, 300, 0, 0xB06020u);
    add(w, OBJ_TOWER, -3000, 2900, 220, 2400, 0x8090A0u);
    add(w, OBJ_TOWER, 2380, 3100, 220, 2000, 0x90A0B0u);
    s->print("level 1: %d objects\n", (int)w->object_count);
}

static void update(LevelWorld *w, const LevelServices *s) {
    for (int i = 0; i < w->object_count; ++i) {
        LevelObject *o = &w->objects[i];
        if (o->kind != OBJ_COIN) continue;
        o->angle = (o->angle + 4) & 255;
        for (int p = 0; p < w->players; ++p) {
            const int32_t dx = w->player_x[p] - o->x, dz = w->player_z[p] - o->z;
            if (dx * dx + dz * dz > 180 * 180) continue;
            w->score += 10;
            w->coins += 1;
            s->play_effect(SFX_COIN);
            o->x = (int32_t)(s->random() % 4000) - 2000;
            o->z = (int32_t)(s->random() % 3000);
            break;
        }
    }
}

static const LevelModule kModule = {LEVEL_MAGIC, 1, init, update};

extern uint32_t __bss_start[], _end[];

/* The module's first byte: clears its own BSS and describes itself. */
__attribute__((section(".text.start"))) const LevelModule *level_entry(void) {
    for (uint32_t *p = __bss_start; p < _end; ++p) *p = 0;
    return &kModule;
}
