// Geometry correction and the precision timeline: the 64 MiB cache of
// precise screen positions by integer screen point, stamped with the
// precision generation (a new generation makes every cell stale at once),
// the speculative and replay brackets, and the checkpoint journal that lets
// a render transaction roll the cache back exactly.

#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "devices/device_neighbours.h"
#include "devices/gte_hooks.h"
#include "devices/gte_nclip.h"
#include "devices/gte_precision.h"
#include "devices/gte_projection_state.h"
#include "devices/gte_screen_grid.h"
#include "devices/pgxp.h"

namespace {

using gte_screen_grid::kSide;
constexpr uint32_t kCells = kSide * kSide;
constexpr size_t kBitmapBytes = kCells / 8;
constexpr uint32_t kLogFirst = 0x4000;

uint32_t s_geom_enabled = 0;
GteGeomCell *s_geom_cache = nullptr;
bool s_geom_refused_reported = false;
uint32_t s_geom_generation = 1;
uint64_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;

uint32_t s_speculative_depth = 0, s_speculative_timeline_invalidated = 0;
uint32_t s_gte_replay_sandbox = 0, s_gte_replay_saved_caller_ra = 0;

struct GckEntry {
    GteGeomCell *cell;
    GteGeomCell before;
};
uint32_t s_gck_depth = 0;
uint8_t *s_gck_bits = nullptr;
GteGeomCell *s_gck_cache = nullptr;
uint32_t s_gck_generation = 0, s_gck_spec_depth = 0, s_gck_spec_invalidated = 0, s_gck_lossy = 0;
GckEntry *s_gck_log = nullptr;
uint32_t s_gck_n = 0, s_gck_cap = 0;

void advance_generation() {
    gte_nclip_forget_precise();
    if (++s_geom_generation != 0) return;
    if (s_geom_cache) std::memset(s_geom_cache, 0, sizeof(GteGeomCell) * kCells);
    s_geom_generation = 1;
}

using gte_screen_grid::in_grid;
inline uint32_t cell_index(int32_t sx, int32_t sy) {
    return uint32_t(sy + 1024) * kSide + uint32_t(sx + 1024);
}

void journal(GteGeomCell *cell) {
    if (s_gck_depth == 0) return;
    if (s_geom_cache != s_gck_cache || !s_gck_bits) {
        s_gck_lossy = 1;
        return;
    }
    const uint32_t i = uint32_t(cell - s_geom_cache);
    uint8_t &byte = s_gck_bits[i >> 3];
    const uint8_t bit = uint8_t(1u << (i & 7u));
    if (byte & bit) return;
    if (s_gck_n == s_gck_cap) {
        const uint32_t cap = s_gck_cap == 0 ? kLogFirst : s_gck_cap * 2;
        void *grown =
            s_gck_cap * 2 < s_gck_cap ? nullptr : std::realloc(s_gck_log, size_t(cap) * sizeof(GckEntry));
        if (!grown) {
            s_gck_lossy = 1;
            return;
        }
        s_gck_log = static_cast<GckEntry *>(grown);
        s_gck_cap = cap;
    }
    byte |= bit;
    s_gck_log[s_gck_n++] = GckEntry{cell, *cell};
}

int lookup(uint32_t xy, int32_t *x, int32_t *y, bool counted) {
    if (s_speculative_depth != 0 || !s_geom_enabled || !s_geom_cache) return 0;
    const int32_t sx = int16_t(xy & 0xFFFFu), sy = int16_t(xy >> 16);
    if (!in_grid(sx) || !in_grid(sy)) return 0;
    if (counted) ++s_geom_lookups;
    const GteGeomCell &c = s_geom_cache[cell_index(sx, sy)];
    if (c.generation != s_geom_generation) {
        if (counted) ++s_geom_miss_unrec;
        return 0;
    }
    if (c.ambiguous) {
        if (counted) ++s_geom_miss_ambig;
        return 0;
    }
    if (x) *x = c.x;
    if (y) *y = c.y;
    if (counted) ++s_geom_hits;
    return 1;
}

int hook_replay_active() { return s_gte_replay_sandbox != 0; }
int hook_speculative_active() { return s_speculative_depth != 0; }
int hook_geom_enabled() { return s_geom_enabled != 0; }
uint32_t hook_geom_generation() { return s_geom_generation; }

void reset_counters() { s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0; }

}  // namespace

extern "C" void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (s_speculative_depth != 0) {
        s_speculative_timeline_invalidated = 1;
        return;
    }
    advance_generation();
}

extern "C" void gte_precision_speculative_begin(void) {
    if (s_speculative_depth++ == 0) s_speculative_timeline_invalidated = 0;
    pgxp_suppress_begin();
}

extern "C" void gte_precision_speculative_end(void) {
    if (s_speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        advance_generation();
        s_speculative_timeline_invalidated = 0;
    }
}

extern "C" int gte_replay_side_effects_begin(void) {
    if (s_gte_replay_sandbox) return 0;
    s_gte_replay_sandbox = 1;
    s_gte_replay_saved_caller_ra = Tessary::GTE::s_gte_caller_ra;
    pgxp_suppress_begin();
    return 1;
}

extern "C" void gte_replay_side_effects_end(void) {
    if (!s_gte_replay_sandbox) return;
    pgxp_suppress_end();
    s_gte_replay_sandbox = 0;
    Tessary::GTE::s_gte_caller_ra = s_gte_replay_saved_caller_ra;
}

extern "C" void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

extern "C" void gte_precision_invalidate_word(void) {}

extern "C" int32_t gte_precision_load_word(uint32_t address, uint32_t word, int32_t *x16, int32_t *y16,
                                           uint16_t *z) {
    if (s_speculative_depth != 0) return 0;
    return pgxp_load_precise_word(address, word, x16, y16, z);
}

extern "C" int gte_geometry_correction_set(int on) {
    if (on) {
        if (!s_geom_cache) {
            s_geom_cache = static_cast<GteGeomCell *>(std::calloc(kCells, sizeof(GteGeomCell)));
            if (!s_geom_cache && !s_geom_refused_reported) {
                s_geom_refused_reported = true;
                psx_message("cannot allocate %zu MiB for geometry correction; geometry correction stays off",
                            sizeof(GteGeomCell) * kCells >> 20);
            }
        }
        s_geom_enabled = s_geom_cache ? 1 : 0;
    } else {
        s_geom_enabled = 0;
    }
    reset_counters();
    advance_generation();
    gpu_pgxp_rederive_enable();
    return int(s_geom_enabled);
}

extern "C" int gte_geometry_correction_enabled(void) { return int(s_geom_enabled); }
extern "C" uint64_t gte_geometry_correction_hits(void) { return s_geom_hits; }

extern "C" void gte_geometry_correction_stats(uint64_t *lookups, uint64_t *hits, uint64_t *unrecorded,
                                              uint64_t *ambiguous) {
    if (lookups) *lookups = s_geom_lookups;
    if (hits) *hits = s_geom_hits;
    if (unrecorded) *unrecorded = s_geom_miss_unrec;
    if (ambiguous) *ambiguous = s_geom_miss_ambig;
}

extern "C" int gte_geometry_correction_lookup(uint32_t xy, int32_t *x, int32_t *y) {
    return lookup(xy, x, y, true);
}
extern "C" int gte_geometry_correction_lookup_probe(uint32_t xy, int32_t *x, int32_t *y) {
    return lookup(xy, x, y, false);
}

extern "C" void gte_geometry_correction_store(int32_t SX, int32_t SY, int64_t sx, int64_t sy) {
    if (s_gte_replay_sandbox || s_speculative_depth != 0 || !s_geom_enabled || !s_geom_cache) return;
    if (!pgxp_position_fallback()) return;
    // The clamp values -1024 and 1023 say nothing about the real position.
    if (SX < -1023 || SX > 1022 || SY < -1023 || SY > 1022) return;
    GteGeomCell *c = &s_geom_cache[cell_index(SX, SY)];
    journal(c);
    const int32_t x = int32_t(sx), y = int32_t(sy);
    if (c->generation != s_geom_generation) {
        *c = GteGeomCell{x, y, s_geom_generation, 0};
    } else if (c->x != x || c->y != y) {
        c->ambiguous = 1;
    }
}

extern "C" void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    if (s_gck_depth++ != 0) return;
    // A journal left by a checkpoint that was never rolled back is dropped.
    for (uint32_t i = 0; i < s_gck_n && s_gck_bits && s_gck_cache; ++i) {
        const uint32_t k = uint32_t(s_gck_log[i].cell - s_gck_cache);
        s_gck_bits[k >> 3] &= uint8_t(~(1u << (k & 7u)));
    }
    if (s_geom_cache && !s_gck_bits) s_gck_bits = static_cast<uint8_t *>(std::calloc(kBitmapBytes, 1));
    s_gck_cache = s_geom_cache;
    s_gck_n = 0;
    s_gck_lossy = 0;
    s_gck_generation = s_geom_generation;
    s_gck_spec_depth = s_speculative_depth;
    s_gck_spec_invalidated = s_speculative_timeline_invalidated;
}

extern "C" void gte_precision_checkpoint_rollback(void) {
    if (s_gck_depth != 0 && --s_gck_depth == 0) {
        for (uint32_t i = s_gck_n; i-- > 0;) {
            GckEntry &e = s_gck_log[i];
            *e.cell = e.before;
            if (s_gck_bits && s_gck_cache) {
                const uint32_t k = uint32_t(e.cell - s_gck_cache);
                s_gck_bits[k >> 3] &= uint8_t(~(1u << (k & 7u)));
            }
        }
        s_gck_n = 0;
        s_speculative_depth = s_gck_spec_depth;
        s_speculative_timeline_invalidated = s_gck_spec_invalidated;
        if (s_gck_lossy || s_geom_cache != s_gck_cache) {
            s_gck_lossy = 0;
            advance_generation();
        } else if (s_geom_generation < s_gck_generation) {
            advance_generation();
        } else {
            s_geom_generation = s_gck_generation;
        }
    }
    pgxp_checkpoint_rollback();
}

extern "C" uint32_t gte_speculative_depth(void) { return s_speculative_depth; }
extern "C" int gte_replay_active(void) { return int(s_gte_replay_sandbox); }

extern "C" void gte_attach_precision_hooks(void) {
    Tessary::GTE::GteHooks &h = Tessary::GTE::g_gte_hooks;
    h.replay_active = hook_replay_active;
    h.speculative_active = hook_speculative_active;
    h.geom_enabled = hook_geom_enabled;
    h.geom_generation = hook_geom_generation;
    h.precision_timeline_invalidate = gte_precision_timeline_invalidate;
    h.geom_store = gte_geometry_correction_store;
    h.geom_store_on = &s_geom_enabled;  // the store learns nothing while it reads 0
    h.frame_source_note = gte_fg_source_note_command;
    // The grid behind PGXP's position fallback, keyed by the screen word:
    // the counted lookup for drawing, the quiet one for probes.
    g_pgxp_grid_hooks = PgxpGridHooks{gte_geometry_correction_lookup, gte_geometry_correction_lookup_probe};
}
