#pragma once
// Geometry correction and the precision timeline: a 2048 x 2048 cache that
// remembers, per integer screen point the GTE produced, the sub-pixel
// position it came from, valid for the current precision generation only;
// speculative and replay brackets that keep guest code run on the side from
// leaving precision traces; precision checkpoints that journal the cache for
// an exact rollback. Also the frame-generation vertex sources: per screen
// point, the view-space vertex that was projected onto it. Emulation thread
// only.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// One geometry-correction cell: the 16.16 screen position, the generation
// that wrote it and whether two different positions met there.
typedef struct GteGeomCell {
    int32_t x, y;
    uint32_t generation;
    uint32_t ambiguous;
} GteGeomCell;

void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
int gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
void gte_precision_tracking_set(int on);
void gte_precision_invalidate_word(void);
int32_t gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x16, int32_t *y16, uint16_t *z);

// Switches geometry correction and returns the state in effect: on only
// when the cache could be had (a refused cache is reported once).
int gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
uint64_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint64_t *lookups, uint64_t *hits, uint64_t *unrecorded,
                                   uint64_t *ambiguous);
int gte_geometry_correction_lookup(uint32_t xy, int32_t *x, int32_t *y);
int gte_geometry_correction_lookup_probe(uint32_t xy, int32_t *x, int32_t *y);
// RTPS/RTPT step: the cell of (SX, SY) learns the 16.16 position (sx, sy).
void gte_geometry_correction_store(int32_t SX, int32_t SY, int64_t sx, int64_t sy);

void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);

// State the brackets keep, for the GTE and the tests.
uint32_t gte_precision_generation(void);
uint32_t gte_speculative_depth(void);
int gte_replay_active(void);

// Frame-generation vertex sources.
typedef struct GteFgSourceRecord {
    uint32_t hash;    // vertex identity
    uint32_t source;  // guest code address that projected it
    int32_t vx, vy, vz;
    int32_t h;
} GteFgSourceRecord;

// Returns the state in effect (allocation failure leaves it off).
int gte_fg_source_set(int on);
int gte_fg_source_enabled(void);
int gte_fg_source_lookup(uint32_t xy, GteFgSourceRecord out[2]);

// The GTE dispatcher's note after RTPS (op 0x01) or RTPT (op 0x30).
void gte_fg_source_note_command(CPUState *cpu, uint32_t op);

// Fills the GTE's timeline, geometry and frame-source entries.
void gte_attach_precision_hooks(void);

#ifdef __cplusplus
}
#endif
