// Render transactions: a span of guest work run once more for another view
// (a pass at another phase, or the local player's view) and then rolled
// back. The machine is checkpointed, guest time frozen, device reads
// refused and device writes dropped while the draw callback runs, and every
// byte is put back afterwards; an optional verification hashes the machine
// before and after. Also the mod entries that drive passes and the
// statistics the debug server reads. Everything runs on the emulation
// thread.
#pragma once

#include <stdint.h>

#include "cpu_state.h"
#include "devices/gte_projection.h"
#include "gpu/gl/gl_render_pass.h"
#include "gpu/present/stereo_shed_policy.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPassRequest {
    uint32_t size;   // >= 16
    uint32_t phase;  // Q16, 1..65535 for render passes
    uint16_t x, y, w, h;
} RenderPassRequest;

typedef int (*RenderPassDrawFn)(CPUState *cpu, void *user, uint32_t phase);

typedef struct RenderPassAttempt {
    const char *reason;
    uint64_t attempt;
    uint64_t plan;
    uint64_t guest_cycle;
    uint32_t status;
    uint32_t phase;
    uint32_t request_size;
    uint16_t rect[4];
    GlPassBeginDiag gl;
} RenderPassAttempt;

typedef struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts, argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped[6];  // spu, cd, timer, dma, gpu, other
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    uint32_t disabled;
    uint32_t watchdog_fired;
} RenderPassStats;

// The OpenGL side a transaction talks to; tests put a fake in front.
typedef struct RenderPassGlOps {
    int (*pass_unavailable)(void);
    int (*local_view_unavailable)(void);
    int (*pass_begin)(int x, int y, int w, int h, int open_generation, uint32_t plan_period, int reuse);
    void (*pass_end)(uint32_t phase, int ok);
    int (*local_view_begin)(int x, int y, int w, int h);
    int (*local_view_end)(int ok);
    int (*pass_leaks)(void);
    int (*pass_verify_vram)(void);
    void (*pass_begin_diag)(GlPassBeginDiag *out);
    void (*pass_note_cost)(uint64_t ticks);
    uint32_t (*pass_plan)(uint32_t period, uint32_t offset, uint32_t *out, uint32_t max,
                          uint32_t *candidates);
    int (*pass_set_flip_shown)(int flag);
    // Stereo and local-pair eyes and their pair slots.
    int (*stereo_unavailable)(void);
    int (*local_pair_unavailable)(void);
    int (*stereo_begin)(int x, int y, int w, int h, int reuse);
    int (*local_pair_begin)(int x, int y, int w, int h, int reuse);
    int (*stereo_end)(int eye, int ok);
    void (*stereo_stage_reset)(void);
    int (*stereo_publish)(uint64_t pair_id, uint64_t guest_cycle, const int32_t view_offsets[6]);
    int (*stereo_readback_pair)(int w, int h, uint8_t *dst);
    void (*stereo_reset)(void);
    // In-between presents already due after a render pass (may be null).
    void (*pass_service_presents)(void);
} RenderPassGlOps;
// Null puts the renderer's own entries back.
void render_transaction_set_gl_ops(const RenderPassGlOps *ops);

// The machine checkpoint a transaction takes and puts back (RAM, scratchpad,
// cache tags, CPU, interrupt, timer, DMA and GPU state, host nesting):
// null when taken, else the failing step's name.
const char *render_pass_checkpoint_save(const CPUState *cpu);
void render_pass_checkpoint_restore(CPUState *cpu);

// Mode -1 render pass, -2 local view, 0 and 1 the stereo eyes, 2 and 3 the
// local-pair eyes. 1 success, 0 otherwise.
int render_transaction(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw, void *user,
                       int mode);
// The OpenGL side in use (the renderer's, or a test's).
const RenderPassGlOps *render_transaction_gl_ops(void);
// Status of type 0 (render pass), 1 (stereo eye), 2 (local view) or 3
// (local-pair eye): 0 ready, 1 the renderer
// cannot, 2 it refuses, 3 disabled after 8 faults, 4 netplay, rollback,
// rewind or load/store shadow, 5 fast-forward, 6 busy.
int transaction_status(int type);

int psx_mod_render_pass(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw, void *user);
int psx_mod_render_local_view(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw, void *user);
uint32_t psx_mod_render_pass_plan(uint32_t period, uint32_t offset, uint32_t *out, uint32_t max);
int psx_mod_render_pass_status(void);
// A new plan (or pair): the state restored by the last transaction no
// longer counts as current for the next begin.
void render_pass_plan_serial_advance(void);
// The next eye takes a full checkpoint (a pair starts, or the machine moved
// between its eyes).
void render_pass_baseline_forget(void);
// PSX_STEREO_BASELINE as read at the session reset (then switched off by
// a restore-verify mismatch of a reused checkpoint).
int render_pass_stereo_baseline_enabled(void);
int psx_mod_render_local_view_status(void);
int psx_mod_set_render_pass_netplay(int on);
int render_pass_netplay_enabled(void);
int psx_mod_set_render_pass_flip(int flip);
// Inside a transaction only: applies a view pose whose first word holds the
// record's size (at least its whole size), with the rotation within
// -4096..4096, the offset within -65536..65536, projective 0 or 1 (then
// both focal values positive), reference height at most 65535, and the
// double matrix flag 0 or 1 (then each finite, matrix within -1.001..1.001,
// translation within -65536..65536). 1 applied, 0 refused.
int psx_mod_render_view(const GteRenderPose *pose);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
// Runs guest code from start until it reaches stop, inside a transaction
// only. 1 done, 0 refused or failed (a fault inside it ends it at once).
int psx_mod_run_guest_span(CPUState *cpu, uint32_t start, uint32_t stop);
int psx_mod_local_view_scope(void);
// Frame-trace entries for mods: a note attached to the open record (flag
// 32 set), and stages 0..28 timed inside a traced eye (the stage's elapsed
// microseconds added to its counter when it ends). Stages still open are
// closed, untimed, when the eye's guest work ends.
int psx_mod_frame_trace_note(const char *text);
void psx_mod_frame_trace_stage_begin(uint32_t stage);
void psx_mod_frame_trace_stage_end(uint32_t stage);

// The read guard the guest memory readers ask for device addresses.
int render_pass_mmio_read_allowed(uint32_t address, int width);
RenderPassStats *render_pass_get_stats(RenderPassStats *out);
int render_pass_verification_enabled(void);
void render_pass_reset_session(void);
// The pair driver's stereo shed policy (set up from the environment by the
// session reset).
StereoShedPolicy *render_pass_stereo_shed_policy(void);
// Forgets the settings read once (watchdog limit, verification) so that
// the next transaction reads them again.
void render_transaction_settings_forget(void);
// The watchdog limit in guest cycles (PSX_RENDER_PASS_WATCHDOG or the
// default), read at the session reset.
uint64_t render_pass_watchdog_limit(void);

// Installs the store policy and the read guard into the machine's
// render-pass table; rewind_open (may be null) tells whether the rewind
// browser is open.
void render_pass_attach_machine_hooks(int (*rewind_open)(void));

#ifdef __cplusplus
}
#endif
