// Motion sets: per guest frame, the values of chosen guest-memory items
// (GTE matrices, vectors, angles, scalars) paired with the previous frame's,
// so that an in-between frame can see them part-way between two frames.
// Rotations blend by quaternion slerp on the guest's 4.12 matrices and fall
// back to the current value when the pair is not a plausible rotation pair.
// Everything runs on the emulation thread and prints nothing.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The GTE matrix as games keep it in memory (32 bytes).
typedef struct PsxGuestMatrix {
    int16_t rotation[9];  // row-major, 4.12
    int16_t pad;
    int32_t translation[3];  // at byte 20
} PsxGuestMatrix;

enum {
    PSX_MOTION_MATRIX = 1,
    PSX_MOTION_MATRIX_TRANSLATION = 2,
    PSX_MOTION_LONG_VECTOR = 3,
    PSX_MOTION_SHORT_VECTOR = 4,
    PSX_MOTION_ANGLE_VECTOR = 5,  // 4096 = one turn
    PSX_MOTION_SCALAR = 6,
    PSX_MOTION_ROTATION = 7,
};

typedef struct PsxMotionEntry {
    uint32_t address;
    int32_t tag;        // pairing needs equal tags
    uint32_t sequence;  // capture order within the frame
    uint8_t type;
    int32_t data[12];  // 0..8 rotation or vector components, 9..11 matrix translation
} PsxMotionEntry;

typedef struct PsxMotionPair {
    uint32_t previous, current;
} PsxMotionPair;

typedef struct PsxMotionSet {
    uint32_t capacity;
    PsxMotionEntry *entries[2];
    uint32_t used[2];
    uint32_t stamp[2];
    uint32_t valid[2];
    uint32_t sorted[2];
    uint32_t current;
    uint32_t previous_valid;
    PsxMotionPair *pairs;
    uint32_t pair_count;
    uint32_t stamp_delta;
} PsxMotionSet;

typedef struct PsxMotionLimits {
    double max_distance;  // per stamp step; 0 or less = unlimited
    double max_angle;     // radians; 0 or less = pi
} PsxMotionLimits;

typedef struct PsxMotionStats {
    uint32_t captures, pairs, rejected, unmatched, stamp_delta;
} PsxMotionStats;

PsxMotionSet *psx_motion_set_create(uint32_t capacity);
void psx_motion_set_destroy(PsxMotionSet *set);
void psx_motion_invalidate(PsxMotionSet *set);
void psx_motion_begin(PsxMotionSet *set, uint32_t stamp);
int psx_motion_track(PsxMotionSet *set, uint8_t type, uint32_t address, int32_t tag);
uint32_t psx_motion_prepare(PsxMotionSet *set, const PsxMotionLimits *limits, PsxMotionStats *stats);
void psx_motion_apply(PsxMotionSet *set, double x);
// `out` is a PsxGuestMatrix for types 1, 2 and 7, one int32_t for type 6
// and three for types 3..5. 1 blended, 0 the captured value, 0xFFFFFFFF
// not found.
uint32_t psx_motion_blend_at(PsxMotionSet *set, uint8_t type, uint32_t address, double x, void *out);
// 1 blended; 0 fell back to the current matrix.
int psx_motion_blend_matrix(const PsxGuestMatrix *previous, const PsxGuestMatrix *current, double x,
                            double max_angle, PsxGuestMatrix *out);
void psx_motion_read_matrix(uint32_t address, PsxGuestMatrix *out);
void psx_motion_write_matrix(uint32_t address, const PsxGuestMatrix *m, int write_rotation);
// FNV-1a (32-bit) of a, b and c, least significant byte first.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c);

#ifdef __cplusplus
}
#endif
