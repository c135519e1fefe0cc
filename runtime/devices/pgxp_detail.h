#pragma once
// State and helpers the PGXP files share: the shadow tables, the engine
// switches, the address map, validation of a shadow against the guest word
// and the acceptance and tolerance tests.

#include <stdint.h>

#include "devices/pgxp.h"

namespace pgxp_detail {

constexpr uint32_t kRamEntries = 0x440000;  // 8 MiB RAM view, 8 MiB GPU-DMA arena, 1 MiB mod arena
constexpr uint32_t kScratchEntries = 256;
constexpr uint32_t kCheckpointBits = kRamEntries + kScratchEntries;

extern PGXPValue *s_ram;  // null until PGXP is first enabled
extern PGXPValue s_scratch[kScratchEntries];
extern PGXPValue s_gpr[34], s_gte[32], s_gtc[32];
extern PGXPScalar s_gpr_s[34], s_gte_s[32], s_gtc_s[32];

extern uint32_t s_enabled, s_suppress, s_deferred_invalidate, s_gen;
extern int s_cpu_mode, s_projection_tracking, s_preserve_projection, s_culling, s_position_fallback;
extern float s_tolerance;
extern PgxpStats s_stats;

// Allocates the RAM shadow table when missing; false (after one message)
// when it cannot be had.
bool ram_alloc();
// Allocates the CPU hooks' store ring when missing; false when it cannot be
// had (stores then go unrecorded).
bool store_ring_alloc();

// g_pgxp_active from the enable switch and the suppression depth.
inline void recompute_active() { g_pgxp_active = (s_enabled && s_suppress == 0) ? 1u : 0u; }

inline bool live(const PGXPValue &v) { return v.gen == s_gen; }

// The shadow entry of a guest word, or null (no shadow for that address).
PGXPValue *pgxp_ptr(uint32_t address);

// Reconciles a shadow with the word that actually travelled.
void pv_validate(PGXPValue &v, uint32_t word);

// Acceptance of one precise half against an integer half. `window` asks for
// the wider window that preserve projection allows (when `sign_ok`).
inline bool accept_half(int32_t precise, int32_t integer, bool derived, bool window, bool sign_ok = true) {
    const int64_t d = int64_t(precise) - int64_t(integer) * 65536;
    if (derived) return d >= -65535 && d <= 131071;
    if (window && s_preserve_projection && integer >= -1023 && integer <= 1022 && sign_ok)
        return d >= -262143 && d <= 327679;
    return (precise >> 16) == integer;
}

// Tolerance of one axis: distance in pixels from the integer coordinate.
inline bool tolerance_axis(int32_t precise, int32_t integer, bool derived) {
    const float tol = s_tolerance;
    if (tol < 0.0f) return true;
    const float l = float(int64_t(precise) - int64_t(integer) * 65536) / 65536.0f;
    if (!derived) return (l < 0.0f ? -l : l) <= tol;
    if (l < 0.0f) return -l <= tol;
    if (l > 1.0f) return l - 1.0f <= tol;
    return true;
}

// Checkpoint side: journal an entry before it changes; whether one is open.
void ck_note(PGXPValue *entry);
bool ck_open();
void ck_mark_lossy();

}  // namespace pgxp_detail
