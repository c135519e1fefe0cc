// The OpenGL renderer's side of render passes: availability of passes,
// local views and eye pairs, beginning a transaction (target checks, the
// backup of the target, opening or continuing a generation), the guard that
// journals or refuses VRAM writes outside the target, the generation image
// pools and captures, the restore at the end with its verification, and the
// PNG dumps of generations. Everything runs on the thread that owns the GL
// context.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Begin diagnostics (cleared at each begin).
typedef struct GlPassBeginDiag {
    const char *reason;
    const char *resource;
    uint32_t status;
    uint32_t fbo_status;
    uint32_t gl_error_before, gl_error;
    int32_t active;
    int32_t open_gen;
    int32_t generation;
    int32_t valid;
    int32_t promoted;
    int32_t hr_scale, out_scale;
    int32_t source_path;
    int32_t wide;
    int32_t requested_w, requested_h;
    int32_t capture_w, capture_h;
    int32_t generation_rect[4];
} GlPassBeginDiag;

uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);

// Availability codes: 0 ready, 1 cannot, 2 refused, 6 not yet.
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
// Sets the forced refusal; returns on != 0.
int gl_renderer_pass_force_refuse(int on);

// A local view: drawing inside the target is kept when it ends with ok.
int gl_renderer_local_view_begin(int x, int y, int w, int h);
// 1 when it ended a local pass, else 0.
int gl_renderer_local_view_end(int ok);

int gl_renderer_pass_leaks(void);
// Verdict of the last VRAM verification (1 same as at the begin).
int gl_renderer_pass_verify_vram(void);
void gl_renderer_pass_begin_diag(GlPassBeginDiag *out);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
// Generation images held in the three slots; *bytes their size.
uint32_t gl_renderer_pass_image_textures(uint64_t *bytes);
int gl_renderer_pass_set_flip_shown(int flag);
// Arms PNG dumps of the next count generations into folder, which must be
// a relative path of plain components (the diagnostics output folder is
// the working folder) shorter than 400 characters. Returns 1 when armed;
// a refused folder prints why and disarms (0), as does an empty folder or
// a count of 0 or less.
int gl_renderer_pass_dump_arm(const char *folder, int count);

// The presenter's own marks of what it showed last, which a pass's backup
// keeps with the VRAM bookkeeping: the presents still forced, the last
// route and its window rectangle. A pass must leave the next present to
// decide as it would have without the pass.
typedef struct GlPresentMarks {
    int32_t forced;
    int32_t path;
    int32_t dx, dy, dw, dh;
} GlPresentMarks;
// Installed by the presenter; null handlers: nothing is kept.
void gl_renderer_set_present_marks(void (*save)(GlPresentMarks *), void (*restore)(const GlPresentMarks *));

#ifdef __cplusplus
}

#include "gpu/core/render_pass_plan.h"
#include "gpu/gl/gl_api.h"

namespace gl_detail {

constexpr int kPassGenSlots = 3;
constexpr int kPassGenImages = 17;

// One generation: image 0 is the frame before the passes, images 1..n-1
// the passes at ascending phases.
struct RenderPassGeneration {
    int32_t valid;
    int32_t active;
    uint64_t order;
    uint64_t guest_cycle;
    int32_t capture_rect[4];
    int32_t pass_rect[4];
    int32_t capture_w, capture_h;
    int32_t source_path;
    uint32_t image_count;
    uint32_t phases[kPassGenImages];
    uint32_t plan_period;
    int32_t flip_shown;
    double start, period;
};

// What the present side knows about the capture a render pass joins:
// the interpolation capture's size and source path, the present crop
// (zero size: none) and the guest cycle.
struct GlPassCaptureInfo {
    int32_t source_path;
    int32_t capture_w, capture_h;
    int32_t crop_dx, crop_dy, crop_w, crop_h;
    uint64_t guest_cycle;
};

// Pass state.
extern int s_pass_local;
extern int s_pass_x, s_pass_y, s_pass_w, s_pass_h;
extern int s_pass_force_refuse;
extern int s_pass_leaks;
extern int s_pass_allocs, s_pass_allocs_begin;
extern int s_pass_flip_shown;
extern int s_pass_verify;
extern int s_pv_ok;
extern uint64_t s_pv_cpu_hash;
extern uint64_t s_local_commits;
extern uint64_t s_pb_reused;
extern uint64_t s_pj_total;
extern RenderPassVramJournal s_pj_cpu;
extern GlPassBeginDiag s_pass_begin_diag;

// Generations.
extern RenderPassGeneration s_pgen[kPassGenSlots];
extern GLuint s_pgen_tex[kPassGenSlots][kPassGenImages];
extern int s_pgen_alloc_w[kPassGenSlots], s_pgen_alloc_h[kPassGenSlots], s_pgen_alloc_n[kPassGenSlots];
extern int s_pgen_write, s_pgen_cur;
extern uint64_t s_pgen_order;

// Dumps.
extern char s_pdump_dir[400];
extern int s_pdump_left;
extern uint64_t s_pdump_gen;

// Images a generation may hold for a w x h capture so that the three
// generations stay within 256 MiB: min(floor(2^28 / (w * h * 12)), 17);
// 17 for an empty size.
int pass_gen_image_cap(int w, int h);
// A relative folder of plain components (no '..', '.', empty or absolute
// part): the rule for dump folders inside the diagnostics output folder.
int dump_folder_is_plain_relative(const char *p);
// Settles the forced refusal (PSX_RENDER_PASS_REFUSE) once; 1 refused.
int pass_force_refused(void);
// PSX_RENDER_PASS_VERIFY, read once.
int pass_verify_enabled(void);

int pass_gen_reserve(int gen, int count, int w, int h);
int pass_make_color_fbo(GLuint *tex, GLuint *rb, GLuint *fbo, int *w_now, int *h_now, int w, int h,
                        GLint internal_format, GLenum format, GLenum type);
void pass_blit(GLuint src_fbo, GLuint dst_fbo, int sx, int sy, int dx, int dy, int w, int h, GLbitfield mask);
// Reads the target's hi-res (RGBA) and raw (16-bit) images into growing
// buffers; 0 when a buffer cannot grow.
int pass_verify_read(uint8_t **rgba, uint64_t *rgba_cap, uint16_t **raw, uint64_t *raw_cap);
// Copies a generation's capture rectangle at the internal scale into tex.
void pass_capture_into(GLuint tex, const RenderPassGeneration *g);
// The VRAM guard: 1 when the caller must skip the write (refused), else 0
// (inside the target, or journaled). Only while a pass is active.
int pass_refuse_write(const char *kind, int x, int y, int w, int h);
// Ends the active pass: journal undone, the target restored from the
// backup (keeping its drawn colour when keep), bookkeeping restored.
void transaction_restore_ex(int keep);
// Writes every image of a generation as a PNG into the dump folder.
void pass_dump_generation(int gen);

// The shared begin: type 0 render pass, 2 local view (1 and 3, the eyes,
// belong to the stereo pair). code is the availability code the caller
// tested; cap describes the capture (type 0 only). 1 begun, 0 refused.
int transaction_begin(int type, int code, int x, int y, int w, int h, int open_gen, uint32_t plan_period,
                      int reuse, const GlPassCaptureInfo *cap);
// End of a render pass: the pass's picture joins the write slot by phase
// (when ok and phase != 0), then everything is restored.
void pass_end(uint32_t phase, int ok);
// Frees every GL object and buffer of render passes (context teardown).
void pass_free_all(void);

}  // namespace gl_detail
#endif
