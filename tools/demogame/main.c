/*
 * The demo game "Skyrend" (a stand-in of our own): boots from its disc,
 * plays the intro movie (Start skips it), shows the title with CD-DA music
 * and a Shift-JIS menu, and plays levels loaded from the disc as code
 * modules: a 3D scene with a HUD, two players (pads 1 and 2), sound effects
 * and XA music streamed from the disc; Start pauses, Circle saves the best
 * score to the memory card, Select loads the next level. Left alone on the
 * title for four seconds, the game plays itself (an attract demo with a
 * scripted pad) until a button is pressed.
 *
 * Everything is polled; the game runs on a console as written (the geometry
 * coprocessor is switched on first, the instruction cache flushed after a
 * code load).
 *
 * Result block (the program's `result` words, read by tests):
 *   [0] 0x5C3E7A01 once running  [1] frames of the game loop
 *   [2] state: 1 intro, 2 title, 3 play, 4 pause
 *   [3] intro frames decoded  [4] intro frames shown  [5] intro sectors lost
 *   [6] best score loaded at start  [7] score  [8] best score
 *   [9] memory card status (save.h)  [10] card frames written
 *   [11] level loaded  [12] level loads  [13] level updates
 *   [14] pad 1 buttons  [15] pad 2 buttons  [16] players
 *   [17] player 1 x  [18] player 1 z  [19] player 2 x  [20] player 2 z
 *   [21] CD-DA plays started  [22] XA music starts  [23] effects played
 *   [24] polygons of the last play frame  [25] CD-ROM errors
 *   [26] coins  [27] packet words of the last frame  [28] pictures decoded
 *   [29] 1 while the attract demo plays
 */
#include "cd.h"
#include "game_assets.h"
#include "gpu.h"
#include "hw.h"
#include "level.h"
#include "mdec.h"
#include "movie.h"
#include "pad.h"
#include "save.h"
#include "scene.h"
#include "spu.h"
#include "sys.h"
#include "text.h"

enum { ST_INTRO = 1, ST_TITLE = 2, ST_PLAY = 3, ST_PAUSE = 4 };

/* Shift-JIS labels, kept in RAM and handed to the text routine. */
static const char kMenuStart[] = "\x83\x58\x83\x5E\x81\x5B\x83\x67";           /* スタート */
static const char kMenuHiScore[] = "\x83\x6E\x83\x43\x83\x58\x83\x52\x83\x41"; /* ハイスコア */
static const char kPauseTitle[] = "\x83\x7C\x81\x5B\x83\x59";                  /* ポーズ */
static const char kPauseContinue[] = "\x82\xC2\x82\xC3\x82\xAF\x82\xE9";       /* つづける */
static const char kPauseSave[] = "\x83\x5A\x81\x5B\x83\x75";                   /* セーブ */
static const char kPauseTitleScreen[] = "\x83\x5E\x83\x43\x83\x67\x83\x8B";    /* タイトル */

static uint8_t s_file[32768] __attribute__((aligned(4)));
static uint16_t s_label[TEX_LABEL_W * TEX_LABEL_H] __attribute__((aligned(4)));
static uint32_t s_held[2], s_pressed[2];
static int s_pad2;
static int s_buffer;
static int s_display_on;
static uint32_t s_best, s_frames;
static LevelWorld s_world;
static const LevelModule *s_level;
static Player s_players[2];
static CdFile s_music;
static int s_music_restart, s_cdda_restart;
static int s_level_id = 1;
static int s_saved_flash;
static int s_title_idle;
static int s_attract;
static uint32_t s_attract_step, s_attract_left, s_attract_prev;

/* The attract demo's pad 1: a walk round the first level, a jump or two. */
typedef struct AttractStep {
    uint16_t frames, buttons;
} AttractStep;
static const AttractStep kAttract[] = {
    {20, 0},        {16, PAD_RIGHT},         {24, PAD_UP},
    {2, PAD_CROSS}, {30, PAD_UP | PAD_LEFT}, {20, PAD_LEFT},
    {2, PAD_CROSS}, {30, PAD_DOWN},          {24, PAD_RIGHT | PAD_DOWN},
    {10, 0},        {2, PAD_SQUARE},         {20, PAD_RIGHT},
};

/* ---- Input -------------------------------------------------------------- */

static void read_pads(void) {
    for (int p = 0; p < 2; ++p) {
        int present = 0;
        const uint32_t b = pad_read(p, &present);
        if (p == 1) s_pad2 = present;
        s_pressed[p] = b & ~s_held[p];
        s_held[p] = b;
    }
    result[14] = s_held[0];
    result[15] = s_held[1];
}

static uint32_t intro_pad(void) {
    int present;
    const uint32_t b = pad_read(0, &present);
    const uint32_t pressed = b & ~s_held[0];
    s_held[0] = b;
    return pressed;
}

/* ---- Disc ------------------------------------------------------------- */

static uint32_t load(const char *name, void *dst, uint32_t max) {
    void (*hook)(void) = sys_idle_hook;
    sys_idle_hook = 0;
    cd_stream(0);
    const uint32_t n = cd_load(name, dst, max);
    sys_idle_hook = hook;
    if (!n) kprintf("game: cannot load %s\n", name);
    return n;
}

static void load_pictures(void) {
    const uint32_t size = load("GFX.BIN", s_file, sizeof s_file);
    uint32_t at = 8, count;
    memcpy(&count, s_file + 4, 4);
    for (uint32_t i = 0; i < count && at + 12 <= size; ++i) {
        uint16_t h[6];
        memcpy(h, s_file + at, 12);
        at += 12;
        const uint32_t bytes = ((uint32_t)h[3] * h[4] * 2 + 3) & ~3u;
        if (h[0] == 1)
            gpu_upload(h[1], h[2], h[3], h[4], s_file + at);
        else if (h[0] == 2 && h[3] == TEX_LABEL_W && h[4] == TEX_LABEL_H)
            memcpy(s_label, s_file + at, sizeof s_label);
        at += bytes;
    }
}

static void on_cdda_end(void) { s_cdda_restart = 1; }
static void on_music_end(void) { s_music_restart = 1; }
static const CdStream kCddaStream = {0, on_cdda_end};
static const CdStream kMusicStream = {0, on_music_end};
static void poll_cd(void) { cd_service(); }

static void cdda_start(void) {
    const uint8_t mode = CD_MODE_CDDA | CD_MODE_AUTOPAUSE;
    const uint8_t track = 0x02;
    cd_stream(&kCddaStream);
    cd_command(CD_SETMODE, &mode, 1, 0);
    cd_command(CD_PLAY, &track, 1, 0);
    s_cdda_restart = 0;
    ++result[21];
}

static void music_start(void) {
    const uint8_t mode = CD_MODE_XA | CD_MODE_FILTER | CD_MODE_AUTOPAUSE;
    const uint8_t filter[2] = {1, (uint8_t)s_world.music_channel};
    cd_stream(&kMusicStream);
    cd_command(CD_SETMODE, &mode, 1, 0);
    cd_command(CD_SETFILTER, filter, 2, 0);
    cd_setloc(s_music.lba);
    cd_command(CD_READS, 0, 0, 0);
    s_music_restart = 0;
    ++result[22];
}

static void cd_stop(void) {
    cd_stream(0);
    cd_command(CD_PAUSE, 0, 0, 1);
}

/* ---- Frames ------------------------------------------------------------ */

/* The frame drawn into the back buffer is shown at the next vertical blank;
 * a display still off (nothing shown yet) is turned on with it. */
static void frame_end(void (*after_draw)(void)) {
    result[27] = gpu_packet_words_used();
    gpu_draw();
    gpu_wait_idle();
    if (after_draw) after_draw();
    sys_wait_vblank();
    gpu_display(s_buffer, 0);
    if (!s_display_on) {
        gpu_display_enable(1);
        s_display_on = 1;
    }
    s_buffer ^= 1;
    result[1] = ++s_frames;
}

/* ---- Title ------------------------------------------------------------- */

static int s_title_cursor;
static int s_title_show_best;

static void upload_label(void) {
    gpu_upload(TEX_LABEL_X, BUFFER_Y(s_buffer) + TEX_LABEL_Y, TEX_LABEL_W, TEX_LABEL_H, s_label);
}

static void title_enter(void) {
    result[2] = ST_TITLE;
    const uint32_t size = load("TITLE.BS", s_file, sizeof s_file);
    uint32_t words = 0;
    if (size >= 16) memcpy(&words, s_file + 8, 4);
    if (words && 16 + words * 4 <= size)
        mdec_decode_to_vram((const uint32_t *)(s_file + 16), words, 320, 256, 320, 240, 0);
    result[28] = mdec_pictures;
    cdda_start();
    s_title_cursor = 0;
    s_title_show_best = 0;
    s_title_idle = 0;
    kprintf("game: title\n");
}

/* Returns 1 when play starts, 2 when the attract demo does. */
static int title_frame(void) {
    read_pads();
    const uint32_t pr = s_pressed[0];
    s_title_idle = pr ? 0 : s_title_idle + 1;
    if (s_title_idle >= 240) return 2;
    if (pr & (PAD_UP | PAD_DOWN)) {
        s_title_cursor ^= 1;
        spu_play_effect(SFX_SELECT);
    }
    if (pr & (PAD_CROSS | PAD_START)) {
        spu_play_effect(SFX_SELECT);
        if (s_title_cursor == 0) return 1;
        s_title_show_best ^= 1;
    }
    if (s_cdda_restart) cdda_start();

    gpu_begin(s_buffer);
    prim_vram_copy(OT_SKY, 320, 256, 0, BUFFER_Y(s_buffer), SCREEN_W, SCREEN_H);
    const int wave = scene_sin((int32_t)s_frames * 2) >> 10;
    text_draw_big("SKYREND", SCREEN_W / 2, 28 + wave, 4, TEXT_GOLD, 4);
    text_draw_big("IRONVEIL", SCREEN_W / 2, 66, 2, TEXT_WHITE, 4);
    text_draw(kMenuStart, 136, 128, TEXT_STYLE(s_title_cursor == 0 ? TEXT_GOLD : TEXT_WHITE, 2));
    text_draw(kMenuHiScore, 136, 144, TEXT_STYLE(s_title_cursor == 1 ? TEXT_GOLD : TEXT_WHITE, 2));
    text_draw(">", 122, 128 + 16 * s_title_cursor, TEXT_STYLE(TEXT_GOLD, 2));
    if (s_title_show_best) {
        char num[12];
        prim_tile(3, 96, 162, 128, 20, 0x301000u, SEMI_AVERAGE);
        text_draw("BEST", 108, 168, TEXT_STYLE(TEXT_WHITE, 2));
        text_draw(text_number(s_best, 6, num), 156, 168, TEXT_STYLE(TEXT_GOLD, 2));
    }
    text_draw("(C) TESSARY", 4, 228, TEXT_STYLE(TEXT_WHITE, 2));
    frame_end(upload_label);
    return 0;
}

/* ---- Levels ------------------------------------------------------------ */

static const LevelServices kServices = {spu_play_effect, sys_random, kprintf};

static int level_load(int id) {
    cd_stop();
    const char *name = id == 1 ? "LEVEL1.OVL" : "LEVEL2.OVL";
    if (!load(name, (void *)LEVEL_AREA, LEVEL_AREA_SIZE)) return 0;
    sys_flush_icache();
    const LevelEntry entry = (LevelEntry)LEVEL_AREA;
    const LevelModule *m = entry();
    if (!m || m->magic != LEVEL_MAGIC) {
        kprintf("game: %s is not a level\n", name);
        return 0;
    }
    s_level = m;
    const uint32_t score = s_world.score, coins = s_world.coins;
    memset(&s_world, 0, sizeof s_world);
    s_world.score = score;
    s_world.coins = coins;
    s_world.players = s_pad2 ? 2 : 1;
    s_level->init(&s_world, &kServices);
    s_level_id = id;
    result[11] = m->id;
    ++result[12];
    kprintf("game: level %d loaded\n", (int)m->id);
    music_start();
    return 1;
}

static void play_enter(int attract) {
    result[2] = ST_PLAY;
    s_attract = attract;
    s_attract_step = 0xFFFFFFFFu; /* the first frame moves to step 0 */
    s_attract_left = s_attract_prev = 0;
    result[29] = (uint32_t)attract;
    s_world.score = 0;
    s_world.coins = 0;
    s_players[0] = (Player){-300, 600, 0, 0, 1};
    s_players[1] = (Player){300, 600, 0, 0, 0};
    level_load(1);
}

static void move_player(int p) {
    Player *pl = &s_players[p];
    const uint32_t held = s_held[p], pr = s_pressed[p];
    if (held & PAD_LEFT) pl->x -= 24;
    if (held & PAD_RIGHT) pl->x += 24;
    if (held & PAD_UP) pl->z += 24;
    if (held & PAD_DOWN) pl->z -= 24;
    if (pl->x < -2800) pl->x = -2800;
    if (pl->x > 2800) pl->x = 2800;
    if (pl->z < -800) pl->z = -800;
    if (pl->z > 4000) pl->z = 4000;
    if (pl->jump > 0) --pl->jump;
    if ((pr & PAD_CROSS) && pl->jump == 0) {
        pl->jump = 24;
        spu_play_effect(SFX_JUMP);
    }
    if (pr & PAD_SQUARE) spu_play_effect(SFX_SHOT);
}

static void save_best(void) {
    if (s_world.score > s_best) s_best = s_world.score;
    if (save_store_best(s_best)) {
        spu_play_effect(SFX_SAVE);
        s_saved_flash = 90;
    }
    result[9] = save_card_status;
    result[10] = save_writes;
}

static void draw_hud(int z) {
    char num[12];
    /* A border around the screen, half-transparent, with gold lines. */
    prim_tile(z, 0, 0, SCREEN_W, 6, 0x402010u, SEMI_AVERAGE);
    prim_tile(z, 0, SCREEN_H - 6, SCREEN_W, 6, 0x402010u, SEMI_AVERAGE);
    prim_tile(z, 0, 6, 6, SCREEN_H - 12, 0x402010u, SEMI_AVERAGE);
    prim_tile(z, SCREEN_W - 6, 6, 6, SCREEN_H - 12, 0x402010u, SEMI_AVERAGE);
    prim_line(z, 6, 6, SCREEN_W - 7, 6, 0x40B0E0u);
    prim_line(z, 6, SCREEN_H - 7, SCREEN_W - 7, SCREEN_H - 7, 0x40B0E0u);
    /* Corners: score, best, lives and coins, the level's name. */
    text_draw("SCORE", 12, 12, TEXT_STYLE(TEXT_WHITE, z));
    text_draw(text_number(s_world.score, 6, num), 12, 22, TEXT_STYLE(TEXT_GOLD, z));
    text_draw("HI", SCREEN_W - 60, 12, TEXT_STYLE(TEXT_WHITE, z));
    text_draw(text_number(s_best, 6, num), SCREEN_W - 60, 22, TEXT_STYLE(TEXT_GOLD, z));
    for (int i = 0; i < 3; ++i)
        prim_sprite(z, 12 + 18 * i, SCREEN_H - 26, 16, 16, TEX_HEART_X - 640, TEX_HEART_Y, TPAGE_15BIT, 0,
                    0x808080u, -1);
    prim_sprite(z, SCREEN_W - 64, SCREEN_H - 26, 16, 16, TEX_STAR_X - 640, TEX_STAR_Y, TPAGE_15BIT, 0,
                0x808080u, -1);
    text_draw("X", SCREEN_W - 44, SCREEN_H - 22, TEXT_STYLE(TEXT_WHITE, z));
    text_draw(text_number(s_world.coins, 3, num), SCREEN_W - 34, SCREEN_H - 22, TEXT_STYLE(TEXT_GOLD, z));
    if (s_world.name)
        text_draw(s_world.name, SCREEN_W / 2 - text_width(s_world.name) / 2, 12, TEXT_STYLE(TEXT_WHITE, z));
    if (s_players[1].active) text_draw("2P", SCREEN_W / 2 - 8, SCREEN_H - 22, TEXT_STYLE(TEXT_WHITE, z));
    if (s_saved_flash > 0) text_draw("SAVED", SCREEN_W / 2 - 20, 32, TEXT_STYLE(TEXT_GOLD, z));
}

static void draw_play_scene(void) {
    for (int p = 0; p < 2; ++p) {
        s_world.player_x[p] = s_players[p].x;
        s_world.player_z[p] = s_players[p].z;
    }
    result[24] = scene_draw(&s_world, s_players, s_frames);
}

/* The attract demo's buttons for this frame in place of pad 1's. */
static void attract_pad(void) {
    if (s_attract_left == 0) {
        s_attract_step = (s_attract_step + 1) % (sizeof kAttract / sizeof kAttract[0]);
        s_attract_left = kAttract[s_attract_step].frames;
    }
    --s_attract_left;
    const uint32_t b = kAttract[s_attract_step].buttons;
    s_pressed[0] = b & ~s_attract_prev;
    s_held[0] = b;
    s_attract_prev = b;
}

/* Returns the next state. */
static int play_frame(void) {
    read_pads();
    if (s_attract) {
        if (s_pressed[0] | s_pressed[1]) return ST_TITLE;
        attract_pad();
    }
    s_players[1].active = s_pad2;
    s_world.players = s_pad2 ? 2 : 1;
    if (s_pressed[0] & PAD_START) {
        cd_command(CD_MUTE, 0, 0, 0);
        return ST_PAUSE;
    }
    if (s_pressed[0] & PAD_SELECT) level_load(s_level_id == 1 ? 2 : 1);
    if ((s_pressed[0] & PAD_CIRCLE) && !s_attract) save_best();
    move_player(0);
    if (s_pad2) move_player(1);
    if (s_music_restart) music_start();

    ++s_world.frame;
    if (s_level) s_level->update(&s_world, &kServices);
    ++result[13];
    if (s_world.score > s_best && !s_attract) s_best = s_world.score;
    if (s_saved_flash > 0) --s_saved_flash;

    gpu_begin(s_buffer);
    draw_play_scene();
    draw_hud(OT_HUD);
    if (s_attract && (s_frames & 32))
        text_draw("DEMO PLAY", SCREEN_W / 2 - 36, 60, TEXT_STYLE(TEXT_GOLD, OT_HUD));
    frame_end(0);
    return ST_PLAY;
}

static int s_pause_cursor;

static int pause_frame(void) {
    read_pads();
    const uint32_t pr = s_pressed[0];
    int next = ST_PAUSE;
    if (pr & PAD_UP) s_pause_cursor = (s_pause_cursor + 2) % 3;
    if (pr & PAD_DOWN) s_pause_cursor = (s_pause_cursor + 1) % 3;
    if (pr & (PAD_UP | PAD_DOWN)) spu_play_effect(SFX_SELECT);
    if (pr & PAD_START) next = ST_PLAY;
    if (pr & PAD_CROSS) {
        if (s_pause_cursor == 0) next = ST_PLAY;
        if (s_pause_cursor == 1) save_best();
        if (s_pause_cursor == 2) next = ST_TITLE;
    }
    if (s_music_restart) music_start();
    if (s_saved_flash > 0) --s_saved_flash;

    gpu_begin(s_buffer);
    draw_play_scene();
    draw_hud(2);
    prim_tile(1, 0, 0, SCREEN_W, SCREEN_H, 0x000000u, SEMI_AVERAGE);
    prim_tile(0, 100, 70, 120, 96, 0x302060u, SEMI_AVERAGE);
    prim_line(0, 100, 70, 219, 70, 0xC0C0F0u);
    prim_line(0, 100, 165, 219, 165, 0xC0C0F0u);
    text_draw(kPauseTitle, SCREEN_W / 2 - text_width(kPauseTitle) / 2, 80, TEXT_STYLE(TEXT_GOLD, 0));
    const char *items[3] = {kPauseContinue, kPauseSave, kPauseTitleScreen};
    for (int i = 0; i < 3; ++i)
        text_draw(items[i], 132, 104 + 16 * i, TEXT_STYLE(i == s_pause_cursor ? TEXT_GOLD : TEXT_WHITE, 0));
    text_draw(">", 118, 104 + 16 * s_pause_cursor, TEXT_STYLE(TEXT_GOLD, 0));
    frame_end(0);
    if (next != ST_PAUSE) cd_command(CD_DEMUTE, 0, 0, 0);
    return next;
}

/* ---- Start-up ------------------------------------------------------------ */

int main(void) {
    sys_init();
    gte_enable();
    result[0] = 0x5C3E7A01u;
    gpu_init();
    gpu_display_enable(0);
    gpu_fill(0, 0, 1008, 511, 0);
    gpu_fill(1008, 0, 16, 511, 0);
    spu_setup();
    cd_init();
    mdec_setup();
    scene_setup();
    kprintf("game: Skyrend demo starting\n");

    load_pictures();
    const uint32_t sfx = load("SFX.BIN", s_file, sizeof s_file);
    if (sfx) spu_load_effects(s_file, sfx);
    if (!cd_find("MUSIC.XA", &s_music)) kprintf("game: no music on the disc\n");

    s_best = save_load_best();
    result[6] = s_best;
    result[9] = save_card_status;
    result[10] = save_writes;

    result[2] = ST_INTRO;
    result[4] = movie_play(intro_pad);
    result[3] = movie_frames_decoded;
    result[5] = movie_sectors_lost;
    kprintf("game: intro played %d frames\n", (int)result[4]);

    /* The title's first frame goes into the buffer the intro is not
     * showing, and nothing is written into the picture on the screen: the
     * title backdrop is decoded beside buffer 1's lines, over the right
     * third of a 24-bit frame shown from there, so such a frame is taken
     * off the screen first. The title's first frame turns the display on
     * again (frame_end). */
    s_buffer = movie_shown_buffer == 0 ? 1 : 0;
    s_display_on = movie_shown_buffer >= 0;
    if (movie_shown_buffer == 1) {
        gpu_display_enable(0);
        s_display_on = 0;
    }
    sys_idle_hook = poll_cd;
    title_enter();
    int state = ST_TITLE;
    for (;;) {
        if (state == ST_TITLE) {
            const int start = title_frame();
            if (start) {
                play_enter(start == 2);
                state = ST_PLAY;
            }
        } else if (state == ST_PLAY) {
            state = play_frame();
            if (state == ST_TITLE) {
                cd_stop();
                title_enter();
            }
            if (state == ST_PAUSE) {
                s_pause_cursor = 0;
                result[2] = ST_PAUSE;
            }
        } else {
            state = pause_frame();
            if (state == ST_PLAY) result[2] = ST_PLAY;
            if (state == ST_TITLE) {
                cd_stop();
                title_enter();
            }
        }
        result[7] = s_world.score;
        result[8] = s_best;
        result[16] = (uint32_t)s_world.players;
        result[17] = (uint32_t)s_players[0].x;
        result[18] = (uint32_t)s_players[0].z;
        result[19] = (uint32_t)s_players[1].x;
        result[20] = (uint32_t)s_players[1].z;
        result[23] = spu_effects_played;
        result[25] = cd_errors;
        result[26] = s_world.coins;
    }
    return 0;
}
