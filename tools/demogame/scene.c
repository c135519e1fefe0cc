/*
 * 3D scene: the view matrix and projection of the geometry coprocessor,
 * the floor grid (RTPT over rows of vertices, fogged Gouraud and textured
 * tiles), boxes with back faces culled by NCLIP and sorted by AVSZ4, coins
 * as spinning billboards with an additive glow, semi-transparent pools and
 * subtractive shadows.
 */
#include "scene.h"

#include "game_assets.h"
#include "gpu.h"
#include "hw.h"

#define H 300         /* projection plane distance */
#define CAM_UP 700    /* camera height */
#define CAM_BACK 2600 /* camera distance behind its target */
#define HORIZON 39    /* screen row of the horizon: 120 - H * CAM_UP / CAM_BACK */
/* Tile corners are found with >> 8 in scene_draw and / TILE in draw_floor, so this has to stay 256
   unless both change. */
#define TILE 256
#define GRID_W 26
#define GRID_H 20
/* The coprocessor's perspective divide overflows once depth falls to H / 2 = 150 or less. A limit
   of 160 stays just above that, so vertices that pass it have usable screen positions. */
#define NEAR_Z 160

/* A quarter turn in 64 steps with 4096 as 1.0. The 65th entry lets the mirrored lookups reach the
   peak itself. */
static const int16_t kSinQuarter[65] = {
    0,    101,  201,  301,  401,  501,  601,  700,  799,  897,  995,  1092, 1189, 1285, 1380, 1474, 1567,
    1660, 1751, 1842, 1931, 2019, 2106, 2191, 2276, 2359, 2440, 2520, 2598, 2675, 2751, 2824, 2896, 2967,
    3035, 3102, 3166, 3229, 3290, 3349, 3406, 3461, 3513, 3564, 3612, 3659, 3703, 3745, 3784, 3822, 3857,
    3889, 3920, 3948, 3973, 3996, 4017, 4036, 4052, 4065, 4076, 4085, 4091, 4095, 4096};

int32_t scene_sin(int32_t a) {
    /* A full turn is 256 steps. The mask also wraps negative angles, so callers may pass any sum.
       For example, 100 reads entry 128 - 100 = 28 and gives 2598. */
    a &= 255;
    if (a < 64) return kSinQuarter[a];
    if (a < 128) return kSinQuarter[128 - a];
    if (a < 192) return -kSinQuarter[a - 128];
    return -kSinQuarter[256 - a];
}
int32_t scene_cos(int32_t a) { return scene_sin(a + 64); }

/* The camera's pitch: tan = CAM_UP / CAM_BACK. */
#define PITCH_S 1065
/* Sine and cosine are scaled by 4096. They and HORIZON are worked out by hand from CAM_UP and
   CAM_BACK, so all of them change together. */
#define PITCH_C 3955

/* Camera position for the current frame. scene_draw sets it before anything is projected, because
   set_transform subtracts it from each object's position. */
static int32_t s_cam_x, s_cam_y, s_cam_z;
static uint32_t s_polys;

/* Only the low half needs masking: the sign bits of a negative lo would otherwise overwrite hi.
   pack(-1, 2) gives 0x0002FFFF. */
static uint32_t pack(int32_t lo, int32_t hi) { return ((uint32_t)hi << 16) | ((uint32_t)lo & 0xFFFFu); }

/* Rotation R = Rx(pitch) * Ry(yaw) and translation Rx(pitch) * (pos - cam). */
static void set_transform(int32_t yaw, int32_t px, int32_t py, int32_t pz) {
    const int32_t s = scene_sin(yaw), c = scene_cos(yaw);
    /* Ry = [[c,0,s],[0,1,0],[-s,0,c]]; Rx = [[1,0,0],[0,C,-S],[0,S,C]] */
    const int32_t r11 = c, r12 = 0, r13 = s;
    /* The products carry 24 fraction bits, and the shift brings them back to the 12 that the
       rotation registers expect. */
    const int32_t r21 = (PITCH_S * s) >> 12, r22 = PITCH_C, r23 = -(PITCH_S * c) >> 12;
    const int32_t r31 = -(PITCH_C * s) >> 12, r32 = PITCH_S, r33 = (PITCH_C * c) >> 12;
    GTE_SET_CTRL(0, pack(r11, r12));
    GTE_SET_CTRL(1, pack(r13, r21));
    GTE_SET_CTRL(2, pack(r22, r23));
    GTE_SET_CTRL(3, pack(r31, r32));
    GTE_SET_CTRL(4, r33);
    /* Yaw turns only the model about its own origin, so the offset gets the pitch alone. For the
       camera's target, dy = 700 and dz = 2600 give y = -1 and z = 2692, which is the middle of the
       screen. */
    const int32_t dx = px - s_cam_x, dy = py - s_cam_y, dz = pz - s_cam_z;
    GTE_SET_CTRL(5, dx);
    GTE_SET_CTRL(6, (dy * PITCH_C - dz * PITCH_S) >> 12);
    GTE_SET_CTRL(7, (dy * PITCH_S + dz * PITCH_C) >> 12);
}

void scene_setup(void) {
    /* The screen centre is held in 16.16 fixed point, hence the shift. These registers are not
       touched by set_transform, so one setup before the first scene_draw is enough. */
    GTE_SET_CTRL(24, (SCREEN_W / 2) << 16);
    GTE_SET_CTRL(25, (SCREEN_H / 2) << 16);
    GTE_SET_CTRL(26, H);
    GTE_SET_CTRL(29, 171); /* ZSF3: OTZ = average Z / 8 */
    /* AVSZ4 multiplies the sum of four depths by this and divides by 4096: 4 * 128 / 4096 = 1/8 of
       the average. draw_box relies on that when it multiplies by 8. */
    GTE_SET_CTRL(30, 128); /* ZSF4 */
}

static int ot_slot(int32_t z) {
    int s = z >> 3;
    /* Callers add up to 4 to push things behind others at the same depth. The upper clamp leaves
       room for that, so the sum never passes OT_LEN - 4. */
    return s < 2 ? 2 : (s > OT_LEN - 8 ? OT_LEN - 8 : s);
}

static void load3(const int16_t v[3][3]) {
    GTE_SET_DATA(0, pack(v[0][0], v[0][1]));
    GTE_SET_DATA(1, (uint32_t)(int32_t)v[0][2]);
    GTE_SET_DATA(2, pack(v[1][0], v[1][1]));
    GTE_SET_DATA(3, (uint32_t)(int32_t)v[1][2]);
    GTE_SET_DATA(4, pack(v[2][0], v[2][1]));
    GTE_SET_DATA(5, (uint32_t)(int32_t)v[2][2]);
}

/* f runs from 0 (rgb unchanged) to 256 (exactly fog). Outside that range a channel would spill
   into its neighbour. Mixing 0x80 with 0x40 at f = 128 gives 0x60. */
static uint32_t fog_mix(uint32_t rgb, uint32_t fog, int32_t f) {
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        const int32_t a = (int32_t)((rgb >> sh) & 255), b = (int32_t)((fog >> sh) & 255);
        out |= (uint32_t)((a * (256 - f) + b * f) >> 8) << sh;
    }
    return out;
}

static int32_t fog_of(int32_t z) {
    /* Fog starts at depth 2400 and is complete at 5600; depth 4000 gives 128, an even mix. */
    const int32_t f = (z - 2400) * 256 / 3200;
    return f < 0 ? 0 : (f > 256 ? 256 : f);
}

/* ---- Floor ----------------------------------------------------------- */

static uint32_t s_row_xy[2][GRID_W + 1];
/* Two rows of projected vertices used in turn, so the row shared by neighbouring tile strips is
   transformed only once. */
static int32_t s_row_z[2][GRID_W + 1];

static void floor_row(int j, int slot) {
    int16_t v[3][3];
    /* RTPT projects three vertices at a time, and the 27 vertices of a row make exactly nine
       batches. The bound on k below protects the arrays if GRID_W + 1 stops being a multiple of 3. */
    for (int i = 0; i <= GRID_W; i += 3) {
        for (int k = 0; k < 3; ++k) {
            v[k][0] = (int16_t)((i + k) * TILE);
            v[k][1] = 0;
            v[k][2] = (int16_t)(j * TILE);
        }
        load3(v);
        GTE_RTPT;
        const uint32_t xy[3] = {GTE_GET_DATA(12), GTE_GET_DATA(13), GTE_GET_DATA(14)};
        const uint32_t z[3] = {GTE_GET_DATA(17), GTE_GET_DATA(18), GTE_GET_DATA(19)};
        for (int k = 0; k < 3 && i + k <= GRID_W; ++k) {
            s_row_xy[slot][i + k] = xy[k];
            s_row_z[slot][i + k] = (int32_t)z[k];
        }
    }
}

/* Screen coordinates are signed 16-bit halves. Without the cast, a point left of the screen would
   read as a large positive x. */
static int sx(uint32_t xy) { return (int16_t)(xy & 0xFFFF); }
static int sy(uint32_t xy) { return (int16_t)(xy >> 16); }

static void draw_floor(const LevelWorld *w, int32_t gx0, int32_t gz0) {
    set_transform(0, gx0, 0, gz0);
    floor_row(0, 0);
    for (int j = 0; j < GRID_H; ++j) {
        /* Row j is already in slot a, from the call before the loop or from the previous pass.
           Only row j + 1 is projected, over the row no longer needed. */
        const int a = j & 1, b = a ^ 1;
        floor_row(j + 1, b);
        for (int i = 0; i < GRID_W; ++i) {
            /* Far edge first, then near edge, each left to right: the hardware draws a quad as
               triangles 0-1-2 and 1-2-3. */
            const uint32_t xy[4] = {s_row_xy[b][i], s_row_xy[b][i + 1], s_row_xy[a][i], s_row_xy[a][i + 1]};
            const int32_t z[4] = {s_row_z[b][i], s_row_z[b][i + 1], s_row_z[a][i], s_row_z[a][i + 1]};
            if (z[0] < NEAR_Z || z[1] < NEAR_Z || z[2] < NEAR_Z || z[3] < NEAR_Z) continue;
            int left = 0, right = 0, above = 0, below = 0;
            for (int k = 0; k < 4; ++k) {
                left += sx(xy[k]) < 0;
                right += sx(xy[k]) >= SCREEN_W;
                above += sy(xy[k]) < 0;
                below += sy(xy[k]) >= SCREEN_H;
            }
            /* A tile is dropped only when all four corners lie beyond the same screen edge. One
               that straddles an edge is kept. */
            if (left == 4 || right == 4 || above == 4 || below == 4) continue;
            /* The colour comes from the tile's world position, not its grid index, so the
               checkerboard stays still when the grid jumps a tile with the camera. */
            const int32_t cell = ((gx0 / TILE + i) ^ (gz0 / TILE + j)) & 1;
            const uint32_t base = cell ? w->floor_a : w->floor_b;
            uint32_t rgb[4];
            for (int k = 0; k < 4; ++k) rgb[k] = fog_mix(base, w->fog, fog_of(z[k]));
            /* The + 4 below puts the floor deeper than pools (+ 2), shadows (+ 1) and boxes (+ 0)
               of the same depth. */
            const int32_t zavg = (z[0] + z[1] + z[2] + z[3]) >> 2;
            if (zavg < 2600)
                prim_gouraud_textured_quad(ot_slot(zavg) + 4, xy, rgb, TPAGE_15BIT, TEX_GROUND_X - 640,
                                           TEX_GROUND_Y, TEX_GROUND_W, TEX_GROUND_H);
            else
                prim_gouraud_quad(ot_slot(zavg) + 4, xy, rgb, -1);
            ++s_polys;
        }
    }
}

/* ---- Boxes ----------------------------------------------------------- */

/* rgb times shade / 128, each channel saturated. */
static uint32_t shade_rgb(uint32_t rgb, uint32_t shade) {
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        uint32_t c = (((rgb >> sh) & 255) * shade) >> 7;
        out |= (c > 255 ? 255 : c) << sh;
    }
    return out;
}

/* Corner bits: 1 is right, 2 is bottom, 4 is far. Each face lists its corners as seen from
   outside, which makes NCLIP positive for visible faces. The underside has no entry. */
static const uint8_t kFace[5][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 6, 2}, {1, 5, 3, 7}, {4, 5, 0, 1}};
static const uint8_t kShade[5] = {0x70, 0x50, 0x60, 0x60, 0x80};

/* A box of half width hw and height h standing at (x, z), turned by yaw;
 * textured from (u, v) of the 15-bit page when tex, else flat in rgb. */
static void draw_box(int32_t x, int32_t y, int32_t z, int32_t hw, int32_t h, int32_t yaw, int tex, int u,
                     int v, uint32_t rgb, uint32_t fog) {
    set_transform(yaw, x, y, z);
    int16_t vert[8][3];
    for (int i = 0; i < 8; ++i) {
        vert[i][0] = (int16_t)((i & 1) ? hw : -hw);
        /* Y grows downwards, so the top is at -h and the base at the given y. */
        vert[i][1] = (int16_t)((i & 2) ? 0 : -h);
        vert[i][2] = (int16_t)((i & 4) ? hw : -hw);
    }
    for (int f = 0; f < 5; ++f) {
        const uint8_t *q = kFace[f];
        int16_t tri[3][3];
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 3; ++c) tri[k][c] = vert[q[k]][c];
        load3(tri);
        GTE_RTPT;
        GTE_NCLIP;
        if ((int32_t)GTE_GET_DATA(24) <= 0) continue;
        /* The first three screen points are saved now because RTPS shifts the result registers
           when it adds the fourth. */
        const uint32_t s0 = GTE_GET_DATA(12), s1 = GTE_GET_DATA(13), s2 = GTE_GET_DATA(14);
        if (GTE_GET_DATA(17) < NEAR_Z || GTE_GET_DATA(18) < NEAR_Z || GTE_GET_DATA(19) < NEAR_Z) continue;
        GTE_SET_DATA(0, pack(vert[q[3]][0], vert[q[3]][1]));
        GTE_SET_DATA(1, (uint32_t)(int32_t)vert[q[3]][2]);
        /* After this fourth vertex the depth registers hold all four corners, which AVSZ4 needs. */
        GTE_RTPS;
        const uint32_t s3 = GTE_GET_DATA(14);
        GTE_AVSZ4;
        const int32_t otz = (int32_t)GTE_GET_DATA(7);
        const uint32_t xy[4] = {s0, s1, s2, s3};
        const uint32_t shade = kShade[f];
        const uint32_t lit = gpu_rgb(shade, shade, shade);
        const int32_t f_fog = fog_of(otz * 8);
        if (tex) {
            /* With a texture, 0x80 means unchanged brightness, so the fog colour is halved to the
               same scale. The mask removes bits shifted in from the neighbouring channel. */
            prim_textured_quad(ot_slot(otz * 8), xy, fog_mix(lit, fog >> 1 & 0x7F7F7F, f_fog), TPAGE_15BIT, 0,
                               u, v, 32, 32, -1);
        } else {
            prim_flat_quad(ot_slot(otz * 8), xy, fog_mix(shade_rgb(rgb, shade), fog, f_fog), -1);
        }
        ++s_polys;
    }
}

/* ---- Flat things on the floor and billboards ---------------------------- */

/* Four floor points around (x, z) projected; 0 when one is too near. */
static int floor_quad(int32_t x, int32_t z, int32_t hw, uint32_t xy[4], int32_t *zavg) {
    set_transform(0, x, 0, z);
    const int16_t tri[3][3] = {
        {(int16_t)-hw, 0, (int16_t)hw}, {(int16_t)hw, 0, (int16_t)hw}, {(int16_t)-hw, 0, (int16_t)-hw}};
    load3(tri);
    GTE_RTPT;
    xy[0] = GTE_GET_DATA(12);
    xy[1] = GTE_GET_DATA(13);
    xy[2] = GTE_GET_DATA(14);
    /* Summed before the RTPS below, which moves the depth registers along. *zavg is written only
       on success. */
    int32_t zs = (int32_t)(GTE_GET_DATA(17) + GTE_GET_DATA(18) + GTE_GET_DATA(19));
    if (GTE_GET_DATA(17) < NEAR_Z || GTE_GET_DATA(18) < NEAR_Z || GTE_GET_DATA(19) < NEAR_Z) return 0;
    GTE_SET_DATA(0, pack(hw, 0));
    GTE_SET_DATA(1, (uint32_t)(int32_t)-hw);
    GTE_RTPS;
    xy[3] = GTE_GET_DATA(14);
    zs += (int32_t)GTE_GET_DATA(19);
    *zavg = zs >> 2;
    return 1;
}

static void draw_coin(const LevelObject *o) {
    set_transform(0, o->x, o->y - 90, o->z);
    /* A zero vertex projects the translation itself, which is the coin's centre. */
    GTE_SET_DATA(0, 0);
    GTE_SET_DATA(1, 0);
    GTE_RTPS;
    const int32_t z = (int32_t)GTE_GET_DATA(19);
    if (z < NEAR_Z) return;
    const uint32_t c = GTE_GET_DATA(14);
    const int32_t cx = sx(c), cy = sy(c);
    /* Projected radius of 70 units: at depth 2692 it is 7 + 1 = 8 pixels. The NEAR_Z test above
       keeps z away from zero. */
    const int32_t r = 70 * H / z + 1;
    /* The width follows |cos| of the angle, so the coin seems to spin. Edge on, half is still 1,
       so it never vanishes. */
    const int32_t half =
        (r * (scene_cos(o->angle) < 0 ? -scene_cos(o->angle) : scene_cos(o->angle)) >> 12) + 1;
    const uint32_t xy[4] = {gpu_xy(cx - half, cy - r), gpu_xy(cx + half, cy - r), gpu_xy(cx - half, cy + r),
                            gpu_xy(cx + half, cy + r)};
    prim_textured_quad(ot_slot(z), xy, 0x808080u, TPAGE_15BIT, 0, TEX_COIN_X - 640, TEX_COIN_Y, 16, 16, -1);
    /* A diamond of light around it, added to what lies behind. */
    const int32_t g = r * 2;
    const uint32_t glow[4] = {gpu_xy(cx, cy - g), gpu_xy(cx + g, cy), gpu_xy(cx - g, cy), gpu_xy(cx, cy + g)};
    const uint32_t cols[4] = {0x000000u, 0x183048u, 0x183048u, 0x305070u};
    prim_gouraud_quad(ot_slot(z) + 1, glow, cols, SEMI_ADD);
    s_polys += 2;
}

static void draw_pool(const LevelObject *o) {
    uint32_t xy[4];
    int32_t z;
    if (!floor_quad(o->x, o->z, o->size, xy, &z)) return;
    /* The far corners keep the full colour; the mask cuts the two lower channels at the near
       corners. */
    const uint32_t cols[4] = {o->rgb, o->rgb, 0xFFC060u & o->rgb, 0xFFC060u & o->rgb};
    prim_gouraud_quad(ot_slot(z) + 2, xy, cols, SEMI_AVERAGE);
    ++s_polys;
}

static void draw_shadow(int32_t x, int32_t z) {
    uint32_t xy[4];
    int32_t zz;
    if (!floor_quad(x, z, 130, xy, &zz)) return;
    /* The half width of 130 exceeds the player box's 100, so a rim stays visible around it. */
    prim_flat_quad(ot_slot(zz) + 1, xy, 0x606060u, SEMI_SUBTRACT);
    ++s_polys;
}

uint32_t scene_draw(const LevelWorld *w, const Player players[2], uint32_t frame) {
    s_polys = 0;
    /* The camera follows the players. */
    int32_t tx = players[0].x, tz = players[0].z;
    if (players[1].active) {
        tx = (tx + players[1].x) / 2;
        tz = (tz + players[1].z) / 2;
    }
    s_cam_x = tx;
    s_cam_y = -CAM_UP;
    s_cam_z = tz - CAM_BACK;

    /* Sky: a gradient from the top of the screen to below the horizon. */
    const uint32_t sky[4] = {gpu_xy(0, 0), gpu_xy(SCREEN_W, 0), gpu_xy(0, HORIZON + 4),
                             gpu_xy(SCREEN_W, HORIZON + 4)};
    const uint32_t sky_rgb[4] = {w->sky_top, w->sky_top, w->sky_horizon, w->sky_horizon};
    prim_gouraud_quad(OT_SKY, sky, sky_rgb, -1);
    /* Fog colour fills the screen below the horizon. The grid's far edge lies at a depth of about
       5750 to 6000, past full fog, so it blends into this tile. */
    prim_tile(OT_SKY, 0, HORIZON, SCREEN_W, SCREEN_H - HORIZON, w->fog, -1);

    const int32_t gx0 = ((tx >> 8) - GRID_W / 2) * TILE;
    /* The grid starts about 900 units in front of the camera, which projects just below the bottom
       of the screen. The shift rounds down for negative positions too. */
    const int32_t gz0 = ((tz - 1700) >> 8) * TILE;
    draw_floor(w, gx0, gz0);

    for (int i = 0; i < w->object_count; ++i) {
        const LevelObject *o = &w->objects[i];
        switch (o->kind) {
            case OBJ_COIN:
                draw_coin(o);
                break;
            case OBJ_CRATE:
                draw_box(o->x, o->y, o->z, o->size, o->height, o->angle, 1, TEX_CRATE_X - 640, TEX_CRATE_Y, 0,
                         w->fog);
                break;
            case OBJ_TOWER:
                draw_box(o->x, o->y, o->z, o->size, o->height, o->angle, 0, 0, 0, o->rgb, w->fog);
                break;
            case OBJ_POOL:
                draw_pool(o);
                break;
            default:
                break;
        }
    }
    for (int p = 0; p < 2; ++p) {
        if (!players[p].active) continue;
        const int32_t t = players[p].jump;
        /* The jump is a parabola over 24 steps: 0 at both ends and 12 * 12 * 4 = 576 units at step
           12. The shadow ignores it and stays on the floor. */
        const int32_t lift = t > 0 ? (t * (24 - t)) * 4 : 0;
        draw_shadow(players[p].x, players[p].z);
        draw_box(players[p].x, -lift, players[p].z, 100, 200, players[p].angle + (int32_t)frame, 1,
                 p ? TEX_PLAYER2_X - 640 : TEX_PLAYER1_X - 640, TEX_PLAYER1_Y, 0, w->fog);
    }
    return s_polys;
}
