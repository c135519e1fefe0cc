#pragma once
// Precise vertex shadows: a 16.16 copy of every screen word the GTE produces,
// kept beside guest memory words and GTE registers, with the checkpoints,
// session arming and the queries the GPU uses to draw sub-pixel geometry.
// Nothing here changes what the guest sees; a shadow is trusted only while
// its generation is current and the guest word beside it is unchanged.

#include <stdint.h>

#include "psx_pgxp.h"

// The shadow of one guest word or register.
struct PGXPValue {
    int32_t x16;  // low half (screen X), 16.16
    int32_t y16;  // high half (screen Y), 16.16
    uint16_t z;   // depth (SZ) of the vertex it came from
    uint16_t flags;
    uint32_t value;  // the guest word it describes
    uint32_t gen;    // live only while equal to the current generation
    float proj[4];   // projection record; proj[2] doubles as the unclamped depth
};

enum : uint16_t {
    PGXP_X_VALID = 0x0001,
    PGXP_Y_VALID = 0x0002,
    PGXP_Z_VALID = 0x0004,
    PGXP_HAS_PROJECTION = 0x0008,
    PGXP_X_DERIVED = 0x0010,
    PGXP_Y_DERIVED = 0x0020,
    PGXP_UNCLAMPED = 0x0040,
};

// A precise number beside a register that holds an ordinary value.
struct PGXPScalar {
    double value;
    uint32_t word;  // the integer register value it describes
    uint32_t gen;
};

// Counters, in the order the debug server reports them.
struct PgxpStats {
    uint64_t lookups, dataflow_hit, fallback_hit, native, value_mismatch, trunc_reject, tolerance_reject,
        depth_only, w_valid, produced, swc2_stores, ppp_produced, ppp_window_fallback, tri_precise, tri_mixed,
        tri_native, rect_bypass, rect_partial, nclip_precise, nclip_disagree, nclip_corrected, word_lookups,
        word_hit, word_untracked, word_mismatch, word_partial, word_no_z;
};

// g_pgxp_active (psx_pgxp.h) is tested first by every hook: PGXP is enabled
// and not suppressed.

// Switches and settings.
void pgxp_set_enabled(int on);
uint32_t pgxp_enabled();
int pgxp_active();
void pgxp_set_projection_tracking(int on);
int pgxp_projection_tracking();
void pgxp_set_tolerance(float pixels);  // negative: no tolerance test
float pgxp_tolerance();
int pgxp_set_position_fallback(int on);
int pgxp_set_preserve_projection(int on);
int pgxp_set_culling(int on);
int pgxp_set_cpu_mode(int on);
int pgxp_position_fallback();
int pgxp_preserve_projection();
int pgxp_culling();
int pgxp_cpu_mode();
void pgxp_suppress_begin();
void pgxp_suppress_end();
extern "C" void pgxp_invalidate_word(uint32_t address);
void pgxp_invalidate_all();
void pgxp_get_stats(PgxpStats *out);

// Checkpoints: rollback restores every shadow as it was at the outermost begin.
void pgxp_checkpoint_begin();
void pgxp_checkpoint_rollback();

// One memory word's shadow, captured for a later restore inside the same
// checkpoint.
struct PgxpWordShadow {
    uint32_t addr;  // canonical physical address
    uint32_t value;
    uint32_t gen;
    uint32_t valid;
    int32_t x16, y16;
    uint16_t z, flags;
    float proj[4];
};
int pgxp_capture_word_shadow(uint32_t address, uint32_t word, PgxpWordShadow *out);
int pgxp_restore_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow *record);
int pgxp_restore_relocated_word_shadow(uint32_t address, uint32_t word, const PgxpWordShadow *record);

// Session arming: the user's video settings, mod requests and environment
// overrides become the effective configuration.
struct PgxpSessionConfig {
    int32_t geometry_correction;
    int32_t perspective_texturing;
    int32_t pgxp_cpu_mode;
    float pgxp_tolerance;
    int32_t pgxp_position_fallback;
    int32_t pgxp_tolerance_set;
    int32_t pgxp_position_fallback_set;
    int32_t pgxp_preserve_projection;
    int32_t pgxp_mod_only;
    int32_t netplay;
};
struct PgxpSessionResult {
    int32_t geometry_correction, perspective_texturing, cpu_mode, culling;
};
struct PgxpSessionInputs {
    int32_t geometry_correction, perspective_texturing, cpu_mode;
    int32_t env_geometry_correction, env_perspective_texturing, env_cpu_mode, env_culling;  // -1 unset
    int32_t mod_request, mod_cpu_mode, mod_culling, pgxp_mod_only, netplay;
};
PgxpSessionResult *psx_pgxp_session_arm(PgxpSessionResult *result, const PgxpSessionConfig *config,
                                        PgxpSessionInputs *inputs);
void psx_pgxp_session_reset();
int pgxp_mod_request(int request, int cpu_mode, int culling);
int pgxp_mod_request_take(int32_t *cpu_mode, int32_t *culling);
int pgxp_mod_requested(int32_t *cpu_mode, int32_t *culling);

// Where arming hands geometry correction and perspective texturing on. Empty
// entries mean the service is absent; PGXP is then enabled exactly when
// either is on. Geometry correction answers with the state in effect (its
// cache may be refused).
struct PgxpSessionHooks {
    int (*geometry_correction_set)(int on);
    void (*texture_correction_set)(int on);
};
extern PgxpSessionHooks g_pgxp_session_hooks;

// Debug and self-test access. Space 0: memory by guest address; 1: CPU
// register 0-33 (32 HI, 33 LO); 2: GTE data register 0-31.
int pgxp_debug_shadow(int space, uint32_t key, int32_t *live, int32_t *value, int32_t *flags, int32_t *x16,
                      int32_t *y16, int16_t *z);
uint32_t pgxp_test_generation();
void pgxp_test_set_generation(uint32_t gen);
uint32_t pgxp_test_suppress_depth();
uint32_t pgxp_test_active();

// GTE tracking.
void pgxp_gte_push_sxy(int32_t x16, int32_t y16, uint16_t z, uint32_t sxy2);
int pgxp_project_precise(int64_t X, int64_t Y, int64_t Z, int shift, int ir1, int ir2, int sz3, uint32_t h,
                         int ofx, int ofy, int64_t num, int64_t den, int32_t *px, int32_t *py);
int pgxp_ppp_accept(int32_t px, int32_t py, uint32_t sxy2);
void pgxp_gte_mark_unclamped(uint32_t z);
void pgxp_gte_set_projection(const float *record);
void pgxp_gte_op_end(uint32_t command);
void pgxp_gte_reg_written(int reg, uint32_t value);
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t *area);
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int check, int32_t *x16, int32_t *y16);
int pgxp_get_gte_sxy(uint32_t index, int32_t *x16, int32_t *y16);
int pgxp_get_gte_projection(uint32_t index, uint32_t word, float *out);
void pgxp_store_gte_reg(uint32_t address, uint32_t reg);
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t reg_word, uint32_t stored_word);
void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t word, int32_t x16, int32_t y16, uint16_t z, int live);
void pgxp_test_get_gte_sxy(uint32_t index, uint32_t *word, int32_t *x16, int32_t *y16, uint16_t *z,
                           uint8_t *valid);

// Fills the GTE's precise-vertex entries (the GTE stays console-exact while
// PGXP is off).
void pgxp_attach_gte_hooks();

// Precise vertices for drawing. Results: 2 from the shadow, 1 from the
// geometry-correction grid, 0 none.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *x16, int32_t *y16,
                            uint16_t *z);
int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x16, int32_t *y16, uint16_t *z);
float pgxp_get_unclamped_depth(uint32_t address, uint32_t word);
int pgxp_load_projection(uint32_t address, uint32_t word, float *out);

// The geometry-correction grid behind the position fallback: a precise
// position for a screen word, 0 when no usable cell. The probe form has no
// side effects. Empty entries: no grid.
struct PgxpGridHooks {
    int (*lookup)(uint32_t word, int32_t *x16, int32_t *y16);
    int (*lookup_probe)(uint32_t word, int32_t *x16, int32_t *y16);
};
extern PgxpGridHooks g_pgxp_grid_hooks;

// Forces PGXP and CPU mode on for one render pass.
struct PgxpProjectiveScope {
    int32_t saved_enabled;
    int32_t saved_cpu_mode;
    int32_t active;
};
int pgxp_projective_scope_begin(PgxpProjectiveScope *scope);
void pgxp_projective_scope_end(PgxpProjectiveScope *scope);

// Notes and rings. A triangle detail record starts with its 64-bit sequence
// number; byte 9 (after the opcode byte) is PGXP's checkpoint flag.
constexpr uint32_t kPgxpTriRingSize = 65536;
constexpr uint32_t kPgxpTriRecordBytes = 128;
struct PgxpTriRecord {
    uint64_t seq;
    uint8_t opcode;
    uint8_t in_checkpoint;
    uint8_t body[kPgxpTriRecordBytes - 10];
};
struct PgxpWordMiss {
    uint64_t seq;
    uint32_t addr, packet, shadow;
    uint8_t flags, live, reason;  // reason 1 untracked, 2 mismatch, 3 partial, 4 no_z
};
constexpr uint32_t kPgxpMissRingSize = 8192;
// The body of a triangle detail record, per vertex 0..2: how its precise
// position was found (0 none), the vertex word's index in the command, the
// native position, the raw vertex word, the precise position (16.16) and
// the depth. The frame is the widescreen frame; source is the packet address.
struct PgxpTriDetail {
    uint32_t frame, source;
    uint8_t found[3], index[3];
    int16_t x[3], y[3];
    uint32_t word[3];
    int32_t px[3], py[3];
    uint16_t z[3];
};
static_assert(sizeof(PgxpTriDetail) <= kPgxpTriRecordBytes - 10, "triangle detail fits the ring record");
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const PgxpTriRecord *record);
uint64_t pgxp_tri_ring(const PgxpTriRecord **ring, uint32_t *size);
void pgxp_note_rect_bypass(int all_precise);
void pgxp_note_nclip(int disagree, int corrected);
uint64_t pgxp_word_miss_ring(const PgxpWordMiss **ring, uint32_t *size);

// The store ring of the CPU hooks: every SH, SW (and its whole-word SWL/SWR
// forms) and SWC2 while tracking is on, with the shadows on both sides.
struct PgxpStoreRecord {
    uint64_t seq;
    uint32_t frame, pc, address, value;
    uint8_t opcode;  // 0x29 halfword, 0x2B word, 0x3A GTE word
    uint8_t reg;
    uint8_t src_live;
    uint16_t src_flags, dst_flags;
    int32_t x16, y16;
};
constexpr uint32_t kPgxpStoreRingSize = 0x40000;
// The ring and its running count; null, size 0 and 0 before the first
// enable.
uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *size);
// Where a store record's pc and frame number come from (null: 0).
void pgxp_set_trace_sources(const uint32_t *pc, const uint64_t *frame);
