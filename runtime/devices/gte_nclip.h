#pragma once
// Sign queries about the last NCLIP results, asked by the widescreen culling
// at guest code sites right after the guest's NCLIP, and their statistics.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GteNclipStat {
    uint32_t key;  // site or function address; 0 = free entry
    uint32_t calls;
    uint32_t changed;
    uint32_t fallbacks;
    uint32_t last_frame;
} GteNclipStat;

// Sign of value (-1, 0, 1), or the precise sign when value is the last
// NCLIP's result and a precise sign was taken for it.
int32_t gte_nclip_exact_sign(int32_t value, uint32_t site);
// 1 with *out = precise sign when the last (previous) NCLIP had a vertex on
// the horizontal screen clamp with its precise position beyond it.
int32_t gte_nclip_native_wide_sign(int32_t value, int32_t *out);
int32_t gte_nclip_native_wide_previous_sign(int32_t value, int32_t *out);
// 1 when a zero result of the last NCLIP has a positive precise sign.
int32_t gte_nclip_zero_positive(int32_t value, uint32_t site);
void gte_nclip_exact_set_enabled(int32_t on);
int32_t gte_nclip_exact_enabled(void);

void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements);
int32_t gte_nclip_site_stats(GteNclipStat *items, int32_t count);
int32_t gte_nclip_func_stats(GteNclipStat *items, int32_t count);
void gte_nclip_stats_reset(void);

// Whether the last NCLIP's zero may be decided by its precise sign, and its
// clearing: any command or register write in between makes it stale.
extern uint8_t g_gte_nclip_last_zero_safe;
static inline void gte_nclip_clear_zero_safe(void) { g_gte_nclip_last_zero_safe = 0; }
// Forgets every precise sign (a new precision generation began).
void gte_nclip_forget_precise(void);

#ifdef __cplusplus
}
#endif
