// The stereo and local-pair driver: one guest frame drawn twice, once per
// eye (or local player), by two render transactions from the same machine
// state; stereo pairs skipped under a time budget by the shed policy; the
// complete pair published to the presenter; a pair captured into memory
// without publishing; and the stereo statistics. Emulation thread only.
#pragma once

#include <stdint.h>

#include "cpu_state.h"
#include "gpu/present/render_transaction.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPairRequest {
    uint32_t size;    // >= 16
    uint32_t period;  // guest frames a pair stands for, 1..8
    uint16_t x, y, w, h;
} RenderPairRequest;

// Draws one eye (0 left, 1 right; or local player 0, 1): non-zero on success.
typedef int (*RenderPairDrawFn)(CPUState *cpu, void *user, int eye);

typedef struct RenderStereoStats {
    uint64_t attempts, pairs, refused, failed, shed;
    uint64_t last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2];
    uint64_t eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    int32_t pad0;
    const char *last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    int32_t pad1;
    const char *last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint32_t pad2;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;  // 0 the period, 1 set by a mod, 2 the environment
    uint32_t pad3;
    uint64_t last_pair_age_ms;
    int32_t shedding;
    int32_t pad4;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
} RenderStereoStats;

int psx_mod_render_stereo(CPUState *cpu, const RenderPairRequest *req, RenderPairDrawFn draw, void *user);
int psx_mod_render_local_pair(CPUState *cpu, const RenderPairRequest *req, RenderPairDrawFn draw, void *user);
int render_pair(CPUState *cpu, const RenderPairRequest *req, RenderPairDrawFn draw, void *user, int local);
// Renders both eyes with one callback (given the request's phase) and
// separate user data, and reads them into dst as w x 2h RGBA pixels.
int psx_mod_render_capture_rgba_pair(CPUState *cpu, const RenderPassRequest *req, RenderPassDrawFn draw,
                                     void *left_user, void *right_user, uint8_t *dst, uint64_t capacity);
// 6 while a pair runs, else the transaction status of stereo eyes.
int psx_mod_render_stereo_status(void);
void render_stereo_get_stats(RenderStereoStats *out);
void psx_mod_stereo_reset_budget(void);
// Stores ms when 0 < ms < 1000, else 0; returns what it stored.
double psx_mod_stereo_set_budget_ms(double ms);
int psx_mod_set_stereo_presentation(int mode);
int psx_mod_set_local_pair_presentation(int on);

// For the eye transactions: the statistics they fill and the failure text
// of the pair in progress.
RenderStereoStats *render_stereo_stats(void);
void render_stereo_set_failure(const char *reason);
// Capture-only mode (a pair read into memory, nothing published) and
// whether it captures a pair.
int render_stereo_capture_only(void);
int render_stereo_capture_pair(void);
// Forgets the statistics, the busy state and the shed geometry; the
// session reset calls it.
void render_stereo_reset_session(void);
// PSX_STEREO_SHED_BUDGET_MS when it parsed to 0 < ms < 1000, else 0.
double render_stereo_env_budget_ms(void);
// The environment budget is read once per process; tests forget it.
void render_stereo_forget_env_budget(void);

#ifdef __cplusplus
}
#endif
