// The two primitive batches of the drawing path (flat: untextured
// triangles, rectangles and lines; textured), their sharing keys, the
// flushes that draw them onto the full-VRAM surface with the mask stencil,
// the semi-transparency passes and the bloom-source passes, the flush
// statistics, and the dirty tracking every drawn primitive does.
#pragma once

#include <stdint.h>

#include "gpu/gl/gl_api.h"
#include "gpu/gl/gl_vertex.h"

namespace gl_detail {

constexpr int kBatchVerts = 8190;
constexpr int kLineListMax = 1365;

// Flat batch: up to 8190 vertices of primitives, then room for the line
// list appended at flush time.
extern GeoVertex s_fb[kBatchVerts + 2 * kLineListMax];
extern int s_fb_n;
extern GLenum s_fb_mode;  // GL_TRIANGLES or GL_LINES
extern int s_fb_semi;     // -1 opaque, 0..3 blend mode, -2 matches nothing
extern int s_fb_mask;
extern int s_fb_gate;
extern int s_fb_depth;
extern int s_fb_b3d;
// The flat batch goes to the current wide surface only (the margin parts
// of a fill that covers the whole display), not to the VRAM surfaces.
extern int s_fb_wide_only;
// Lines as given (two vertices each) for the high-resolution window tiles,
// with the batch index of each line's quad.
extern GeoVertex s_fbl[2 * kLineListMax];
extern int s_fbl_at[kLineListMax];
extern int s_fbl_n;

// Textured batch.
extern TexVertex s_tb[kBatchVerts];
extern int s_tb_n;
extern int s_tb_semi;  // -1 opaque, 0..3 mode (two draws), 4 dual-source single pass, -2 nothing
extern int s_tb_filter;
extern int s_tb_mask;
extern int s_tb_gate;
extern uint32_t s_tb_twin;
extern int s_tb_depth;
extern int s_tb_b3d;
extern GLuint s_tb_bank_tex;
extern int s_tb_bank_live_clut;
extern GLuint s_tb_hd_tex;
// What the batch's primitives use (GlTexFeature bits; bits 0 and 1 are the
// program's u_features: a filter word other than nearest, a replacement
// image); it picks the program copy the batch is drawn with.
extern int s_tb_features;

// Statistics: textured flushes, textured batch breaks by reason (0 texture
// or isolation, 1 semi code, 2 mask-set flag, 3 filter word, 4 backdrop
// gate, 5 texture window, 6 full, 7 depth mode), primitives drawn, and the
// forced flushes per cause (table 0 textured, 1 flat).
extern uint64_t s_batch_total;
extern uint64_t s_batch_reason[8];
extern uint64_t s_scene_prims, s_scene_prims_tex;
extern uint64_t s_cw_batches;
extern double s_cw_flush_ms;
extern int s_cw_flush_depth;
struct GlBatchSite {
    int cause;
    uint64_t count;
};
extern GlBatchSite s_batch_sites[2][128];

// Causes of forced flushes, one per flush site.
enum GlFlushCause {
    kFlushMaskCheck = 201,
    kFlushDrawArea,
    kFlushDrawOffset,
    kFlushUpload,
    kFlushFlatBeforeTextured,
    kFlushTexturedBeforeFlat,
    kFlushFlatKeys,
    kFlushTexturedBreak,
    kFlushIsolated,
    kFlushLine,
    kFlushPackSampling,
    kFlushReadback,
    kFlushHdEvict,
    kFlushSettings,
    kFlushFill,
    kFlushCopy,
    kFlushWide,
};

void batch_site_count(int flat, int cause);
// Draw and empty a batch; callers check that it holds vertices.
void flush_flat_batch_impl(void);
void flush_tex_batch_impl(void);
// Counted flushes of one batch when it holds vertices.
void flush_flat_counted(int cause);
void flush_tex_counted(int cause);
// Lines share the flat batch.
void flush_line_batch(int cause);

// Binds the full-VRAM surface for drawing with the drawing-area scissor.
void hr_begin(bool clip);
// The mask stencil state of a draw: with the check, pass where bit 0 is 0
// and set it when the set flag is on; without, replace bit 0 with the set
// flag.
void mask_stencil_state(int set_mask, int check_mask);
// Draws blend, stencil and everything else back to rest.
void draw_state_rest(void);
// The colour passes of an uploaded, bound textured batch.
void tex_draw_passes_ex(int n, int semi, int mask_set, int mask_check, int track_stencil, int b3d);
// Draws an uploaded flat batch whose line list follows its first vertex
// `first`: the lines as GL lines, their quads skipped.
void flat_batch_draw_hr_lines(int first, int line_count);

// The two bloom-source passes of an uploaded, bound flat batch, ending in
// the batch's own blend and mask stencil state.
void geo_bloom_passes(GLenum mode, int count, int lines, int semi, int mask, int check, int b3d);

// Dirty tracking of one drawn primitive of `n` (2 or 3) vertices.
void mark_prim_dirty(const float *xs, const float *ys, int n, int precise);

}  // namespace gl_detail
