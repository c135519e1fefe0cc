#pragma once
// Where the GTE meets subsystems that are built separately: precise-vertex
// tracking, the precision timeline, the widescreen engine, render passes,
// netplay and frame-generation sources. Each entry is filled by its owner
// when it starts; an empty entry means the feature is absent, and the GTE
// then behaves exactly as the console (every query answers "off").

#include <stdint.h>

#include "cpu_state.h"

namespace Tessary::GTE {

// One projected vertex as RTPS/RTPT computed it, handed to precise-vertex
// tracking after the registers are final.
struct GteVertexNote {
    int64_t x, y, z;  // view-space sums before the shift (44-bit range tested)
    int64_t sx, sy;   // 16.16 screen accumulations before saturation
    uint32_t shift;   // 12 when sf, else 0
    int32_t ir1, ir2;
    int32_t mac1, mac2;
    uint32_t sz3;
    uint32_t h_scaled;
    int32_t ofx, ofy;
    int32_t factor_num, factor_den;  // widescreen or dome factor applied to sx
    uint32_t sxy2;                   // the screen word pushed
    uint32_t command;
    uint8_t pose_projected;  // the render pose's integer projection replaced sx/sy
    uint8_t x_scaled;        // the widescreen squeeze was applied
};

// What MVMVA hands to precise tracking after each execution.
struct PGXPMvmva {
    uint32_t mx, v, cv, shift;
    int16_t matrix[9];
    int16_t vector[3];
    int64_t translation[3];  // already multiplied by 4096; zero for cv = 3
    int32_t mac[3];
    int32_t ir[3];
    uint32_t flag;
};

struct GteHooks {
    // Precise-vertex tracking.
    void (*pgxp_op_end)(uint32_t op);
    void (*pgxp_reg_written)(int reg, uint32_t value);
    void (*pgxp_vertex)(const GteVertexNote &note);
    void (*pgxp_mvmva)(const PGXPMvmva &record);
    int (*pgxp_nclip_precise)(const uint32_t sxy[3], int64_t *area_32_32);
    int (*pgxp_culling)(void);
    void (*pgxp_note_nclip)(int replaced, int culling);
    int (*pgxp_get_sxy_checked)(int index, uint32_t sxy, int checked, int32_t *px, int32_t *py);
    int (*pgxp_get_projection)(int index, uint32_t sxy, float out[4]);

    // Precision timeline (geometry correction, replays, speculation).
    int (*replay_active)(void);
    int (*speculative_active)(void);
    int (*geom_enabled)(void);
    uint32_t (*geom_generation)(void);
    void (*precision_timeline_invalidate)(void);
    // Geometry correction learns where the integer point (SX, SY) came from
    // (16.16 sx, sy); skipped during replays.
    void (*geom_store)(int32_t SX, int32_t SY, int64_t sx, int64_t sy);
    // The owners' on switches for the two per-vertex calls above, each read
    // before its call: a vertex builds no note and makes no call while its
    // switch reads 0, which the call itself would then have ignored. An
    // empty entry means the call is always made. geom_store_on reads the
    // switch geom_enabled answers from, so the two always agree.
    const uint32_t *pgxp_vertex_on;
    const uint32_t *geom_store_on;

    // Widescreen engine and renderer.
    int (*present_native_43)(void);
    int (*projective_enabled)(void);
    int (*precise_nclip_enabled)(void);
    void (*note_sxy)(int sx, int sy);
    void (*note_project)(int vertices);

    // Render-pass projection capture: may rewrite control slots 0-7 before
    // RTPS/RTPT; a non-zero result restores them afterwards.
    int (*projection_command)(CPUState *cpu, uint32_t command, int timed);
    // Frame-generation source note after a projection command.
    void (*frame_source_note)(CPUState *cpu, uint32_t op);

    // Other services.
    int (*netplay_active)(void);
    int (*overlay_shadow_diff_active)(void);
    uint32_t (*last_store_pc)(void);
    uint32_t (*frame_count)(void);
};

// Zero-initialised: nothing installed.
extern GteHooks g_gte_hooks;

// Whether a per-vertex call with the switch `on` (see GteHooks) is to be made.
inline bool gte_vertex_call_on(const uint32_t *on) { return on == nullptr || *on != 0; }

inline bool gte_replaying() { return g_gte_hooks.replay_active && g_gte_hooks.replay_active(); }
// No speculative section and no replay in progress.
inline bool gte_quiet() {
    return !gte_replaying() && !(g_gte_hooks.speculative_active && g_gte_hooks.speculative_active());
}

}  // namespace Tessary::GTE
