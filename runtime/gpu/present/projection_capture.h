// Projection capture and replay: every RTPS and RTPT of a normal guest
// frame is recorded with its inputs and the rotation and translation in
// force, and paired with the same command of the previous frame. When a
// render pass re-runs the frame for an in-between image, each re-executed
// command is recognised by its inputs and given a rotation and translation
// blended between the two frames; the guest's own registers are put back
// by the GTE afterwards. Everything runs on the emulation thread.
#pragma once

#include <stdint.h>

#include "cpu_state.h"
#include "gpu/present/motion_set.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Projection {
    uint64_t key;
    uint32_t inputs[6];  // VXY0, VZ0, VXY1, VZ1, VXY2, VZ2 (the last four 0 for RTPS)
    uint32_t pc;         // & 0x1FFFFFFF
    uint32_t command;
    PsxGuestMatrix current;   // RT11..RT33, TRX, TRY, TRZ at the command
    PsxGuestMatrix previous;  // the matching record's matrix one frame back
    uint8_t has_previous;
} Projection;

typedef struct PsxProjectionStats {
    uint32_t captures, blendable, moving, unmatched, rejected, dropped, replaced;
} PsxProjectionStats;

typedef struct PsxProjectionHistory PsxProjectionHistory;

// Capacity 1..262144 records per frame; null outside it or without memory.
PsxProjectionHistory *psx_projection_create(uint32_t capacity);
void psx_projection_destroy(PsxProjectionHistory *h);
void psx_projection_invalidate(PsxProjectionHistory *h);
// Forgets every history's records; after a state load or rewind and when
// mods are activated.
void psx_projection_reset_session(void);
void psx_projection_capture_begin(PsxProjectionHistory *h);
// Pairs with the previous frame when the stamps are 1..8 apart; a
// translation may move by at most stamp_delta x max_step.
void psx_projection_capture_end(PsxProjectionHistory *h, uint32_t stamp_delta, double max_step);
// Inside a render pass: blend at fraction (1/65536, clamped to 65536).
void psx_projection_replay_begin(PsxProjectionHistory *h, uint32_t fraction);
void psx_projection_replay_end(PsxProjectionHistory *h);
void psx_projection_stats(const PsxProjectionHistory *h, PsxProjectionStats *out);
// The GTE's hook before each RTPS and RTPT: 1 when it loaded a blended
// rotation and translation (the GTE restores its registers afterwards).
int psx_projection_command(CPUState *cpu, uint32_t command);

#ifdef __cplusplus
}
#endif
