// High-resolution window tiles: when the full VRAM cannot be had at the
// output scale, only bands of displayed VRAM columns are kept at that scale,
// up to four tiles made on demand and only merged or added. Also the PGXP
// seam expansion that grows triangles by a fraction of a pixel so that
// neighbours leave no cracks at high resolution.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"

namespace gl_detail {

struct GlHiresTile {
    int x0, x1;  // VRAM columns, end exclusive
    GLuint tex;  // RGBA8, O (x1 - x0) x 512 O
    GLuint fbo;
    GLuint rb;  // depth 24 / stencil 8
};
constexpr int kGlHiresTiles = 4;
extern int s_hiw_n;
extern GlHiresTile s_hiw_t[kGlHiresTiles];
extern uint64_t s_hiw_grows;
// The VRAM column span [x0, x1) the last present asked the tiles for (the
// scale report names the tile that holds it).
extern int s_hiw_last_x0, s_hiw_last_x1;
extern int s_hiw_refused_logged;

// Memory of a tile of `columns` VRAM columns at scale `scale`: colour and
// depth/stencil of 512 lines, 4096 x scale x scale bytes per column.
// Rows [top, top + height) of a drawing area from y1 to y2, as the band
// scissor takes them.
void area_rows(int y1, int y2, int *top, int *height);
uint64_t hiw_tile_bytes(int columns, int scale);
// A tile covering VRAM columns [x0, x1) (rounded out to the 64-column
// grid when one is made); -1 when window mode is off or no tile fits.
int hiw_ensure(int x0, int x1);
// Makes a tile of [x0, x1), absorbing the tiles whose bit is set in
// `replace`; its index, or -1.
int hiw_alloc_tile(int x0, int x1, unsigned replace);
// Deletes every tile (with the context up) and empties the table.
void hiw_free_all(void);
// Empties the table without deleting names (the context is gone).
void hiw_forget(void);

// The primitive queue: every batch drawn on the scale-1 surface while
// tiles exist, and batches aimed at a wide surface, kept with their state
// and vertices until they are replayed into the tiles and wide surfaces.
struct GlHiresCmd {
    uint8_t kind;  // 1 textured, 2 untextured
    int8_t blend;  // negative opaque, else the semi-transparency mode
    uint8_t set_mask, check_mask;
    GLuint tex, palette, hd;  // textured: the sampled, palette and replacement textures
    int features;             // textured: the program's u_features
    int b3d;                  // the bloom-source 3D flag of the batch
    GLenum mode;              // untextured: GL_TRIANGLES or GL_LINES
    int x1, y1, x2, y2;       // drawing area at queue time, inclusive
    uint64_t first;           // first vertex word
    int count;                // vertices
    GLuint wide_fbo;          // 0 unless the command targets a wide surface
    int wide_xoff;
    float xscale, xcenter;
    int band_x, band_y, band_w, band_h;
    uint8_t depth;  // PGXP depth mode of the batch: 0 none, 1 depth-tested, 2 depth clear
};
extern GlHiresCmd *s_hq;
extern int s_hq_n, s_hq_cap;
extern uint32_t *s_hq_v;
extern uint64_t s_hq_vn, s_hq_vcap;
extern uint64_t s_hq_cmds, s_hq_flushes;
// The depth mode the next queued command records (set around a batch's
// enqueue call).
extern int s_hq_depth_cur;

// `PSX_GL_WIDE_QUEUE` (read once): batches for a wide surface are queued
// unless it begins with '0'.
int hiw_wide_queue_on(void);
// Whether a batch goes through the queue, and in `wide` whether it is
// queued for the current wide target (when `wide_target` says the batch is
// drawn there at all). A flat batch's line list stays out of the queue:
// tiles and wide surfaces take the lines' quads.
int hiw_queue_wants(GLuint wide_target, int *wide);
// Appends a command of `count` vertices of `words` 32-bit words each;
// none when the arrays cannot grow (nothing changes then).
GlHiresCmd *hiw_enqueue(int kind, const void *vertices, int count, int words);
// Queues an untextured batch: for the current wide target when `wide`
// asks for it (1: the caller does not draw it there), else for the tiles
// its drawing area overlaps (0).
int hiw_enqueue_geo(const void *vertices, int count, GLenum mode, int blend, int set_mask, int wide, int gate,
                    int b3d);
// The same for a textured batch and its three textures.
int hiw_enqueue_tex(const void *vertices, int count, int blend, int set_mask, int wide, int gate, int b3d,
                    GLuint tex, GLuint palette, GLuint hd, int features);
// Fills the wide fields of a command for the current wide target.
void hiw_wide_set(GlHiresCmd *cmd, int gate);
// Replays the queue into the tiles, then the wide commands, and empties it.
void hiw_flush_queue(void);
// Replays the wide commands and empties the queue.
void hiw_flush_tail(void);
// Draws whatever is queued (into the tiles when window mode has them).
void hiw_drain(void);
// Clears a VRAM rectangle on every tile it overlaps: colour (r, g, b, 0)
// and stencil 0.
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
// Clears a VRAM rectangle on every tile as a fill does: the alpha and the
// mask stencil from the mask bit.
void hiw_fill_rect(int x, int y, int w, int h, float r, float g, float b, int mask);
// Writes a VRAM rectangle of the scale-1 surface, enlarged, into every
// tile it overlaps, with the mask stencil from its alpha.
void hiw_refresh_rect(int x, int y, int w, int h);
// One band of a VRAM-to-VRAM copy (wrapping at the VRAM edges, the mask
// settings applied) into every tile holding destination columns, before
// the scale-1 surface is written: columns whose source a tile holds are
// copied at the output scale, the others enlarged from the scale-1 surface.
void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
// Rebuilds every tile's mask stencil from its alpha.
void hiw_rebuild_stencils(void);
// Binds a tile with the window copy program sampling `texture` (target
// pixel p reads texel p / divisor + offset).
void hiw_blit_begin(int tile, GLuint texture, int divisor, int offset_x, int offset_y, int set_mask);
// Size of a high-resolution capture of `width` x `height`: the window's
// size fitted to the aspect (4:3 or the display's) when that has fewer
// pixels; the given size when the fit is not positive.
void hiw_capture_fit(int width, int height, int win_w, int win_h, int aspect_num, int aspect_den, int *out_w,
                     int *out_h);
// A full-VRAM surface at `scale`: colour texture, depth/stencil buffer and
// framebuffer, stencil 0 and depth 1; false (all three 0) on failure.
bool hr_alloc_surface(int scale, GLuint *tex, GLuint *rb, GLuint *fbo);
// Where the picture of VRAM columns [x, x + w) is shown from: a tile made
// or found for them, or the scale-1 surface. `sx` is the first column in
// the chosen texture's native units, `tw` x `th` its size in those units.
void hiw_present_source(int x, int w, GLuint *tex, float *tw, float *th, int *sx, int *scale);

// Seams: 0 off, 1 fine, 2 wide, and the fine expansion in output pixels
// (PSX_PGXP_SEAM_PX as it stood when the mode was last set).
extern int s_pgxp_seam;
extern float s_pgxp_seam_fine_px;
extern uint64_t s_seam_tris;
// `PSX_PGXP_SEAM_PX` as the fine expansion in output pixels: unset or
// empty 1, negative 0.
float pgxp_seam_fine_px(const char *text);
// The expansion in native pixels for a mode at an output scale.
float pgxp_seam_width_for(int mode, int scale, float fine_px);
// The same for the current mode and scale.
float pgxp_seam_width(void);
// Moves each vertex of the triangle `width` away from both its edges and
// stores its barycentric weights relative to the old triangle in
// weights[3k..3k+2]; 0 (nothing changed) for a zero width, a degenerate
// triangle or a vanishing edge.
int seam_expand(float y[3], float x[3], float width, float weights[9]);
// Perspective-correct depths of expanded vertices, clamped to [1, cap].
void seam_sz(const float weights[9], float z[3]);

struct GeoVertex;
struct TexVertex;
// Seam widening of a precise triangle's records with the current seam
// width: positions, colours (perspective-correct with 1/z when `cpersp`),
// for textured records u and v (with the q weights when present) and q;
// `z` becomes the new corners' depths. 0 when the triangle stays.
int seam_widen_geo(GeoVertex v[3], float z[3], int cpersp);
int seam_widen_tex(TexVertex v[3], float z[3], int cpersp);

}  // namespace gl_detail
