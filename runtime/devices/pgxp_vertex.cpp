// Precise vertices for drawing: the GPU asks, per vertex word of a packet,
// for the precise position and depth PGXP keeps for it (or the
// geometry-correction grid's), plus the word, depth and projection queries,
// the projective scope of a render pass, and the triangle and word-miss rings.

#include <cstring>

#include "devices/pgxp_detail.h"

PgxpGridHooks g_pgxp_grid_hooks = {nullptr, nullptr};

using namespace pgxp_detail;

namespace {

PgxpTriRecord s_tri_ring[kPgxpTriRingSize];
uint64_t s_tri_seq = 0;
PgxpWordMiss s_miss_ring[kPgxpMissRingSize];
uint64_t s_miss_seq = 0;

inline int32_t sext11(uint32_t v) { return int32_t(v << 21) >> 21; }

struct Candidate {
    int32_t x16, y16;
    uint16_t z;
    uint16_t flags;  // derived and unclamped bits
    int source;      // 2 shadow, 1 grid
};

enum class Stage { Hit, Fallback };

// Shadow stage of a vertex query; counts a mismatch when asked to.
Stage shadow_stage(uint32_t address, uint32_t word, Candidate *c, bool count) {
    if (!s_enabled || address == 0xFFFFFFFFu) return Stage::Fallback;
    const PGXPValue *e = pgxp_ptr(address);
    if (!e || !live(*e) || !(e->flags & (PGXP_X_VALID | PGXP_Y_VALID))) return Stage::Fallback;
    if (e->value != word || (e->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) {
        if (count) ++s_stats.value_mismatch;
        return Stage::Fallback;
    }
    c->x16 = e->x16;
    c->y16 = e->y16;
    c->z = (e->flags & PGXP_Z_VALID) ? e->z : 0;
    c->flags = e->flags & (PGXP_X_DERIVED | PGXP_Y_DERIVED | PGXP_UNCLAMPED);
    c->source = 2;
    return Stage::Hit;
}

// Moves a candidate half onto the 11-bit coordinate the GPU draws when the
// packed half lies outside the GPU's range.
int32_t wrap_adjust(int32_t p, int32_t integer, uint32_t half) {
    const int32_t s = int16_t(half);
    if (integer == sext11(half) && (s < -2048 || s > 2047))
        return int32_t(uint32_t(p) + uint32_t(integer - s) * 65536u);
    return p;
}

// Steps shared by the query and the probe; result 0, 1 or 2, and what failed.
enum class Fail { None, Native, Trunc, Tolerance };

int evaluate_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, bool count, Candidate *c,
                    Fail *fail) {
    if (shadow_stage(address, word, c, count) == Stage::Fallback) {
        int (*lookup)(uint32_t, int32_t *, int32_t *) =
            count ? g_pgxp_grid_hooks.lookup : g_pgxp_grid_hooks.lookup_probe;
        int32_t gx = 0, gy = 0;
        if (!s_position_fallback || !lookup || !lookup(word, &gx, &gy)) {
            *fail = Fail::Native;
            return 0;
        }
        *c = Candidate{gx, gy, 0, 0, 1};
    }
    c->x16 = wrap_adjust(c->x16, x, word & 0xFFFFu);
    c->y16 = wrap_adjust(c->y16, y, word >> 16);
    const bool dx = (c->flags & PGXP_X_DERIVED) != 0, dy = (c->flags & PGXP_Y_DERIVED) != 0;
    if (!(s_preserve_projection && (c->flags & PGXP_UNCLAMPED))) {
        // Bits 11-12 of each packed half must repeat the coordinate's sign
        // for the wide window to apply.
        const uint32_t bx = (word >> 11) & 3u, by = (word >> 27) & 3u;
        const bool sx_ok = bx == (x < 0 ? 3u : 0u), sy_ok = by == (y < 0 ? 3u : 0u);
        if (!accept_half(c->x16, x, dx, true, sx_ok) || !accept_half(c->y16, y, dy, true, sy_ok)) {
            *fail = Fail::Trunc;
            return 0;
        }
    }
    if (!tolerance_axis(c->x16, x, dx) || !tolerance_axis(c->y16, y, dy)) {
        *fail = Fail::Tolerance;
        return 0;
    }
    *fail = Fail::None;
    return c->source;
}

void log_miss(uint32_t address, uint32_t word, const PGXPValue *e, uint8_t live_flag, uint8_t reason) {
    PgxpWordMiss &m = s_miss_ring[s_miss_seq & (kPgxpMissRingSize - 1)];
    m.seq = s_miss_seq++;
    m.addr = address;
    m.packet = word;
    m.shadow = e ? e->value : 0;
    m.flags = e ? uint8_t(e->flags) : 0;
    m.live = live_flag;
    m.reason = reason;
}

}  // namespace

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *x16, int32_t *y16,
                            uint16_t *z) {
    ++s_stats.lookups;
    Candidate c{};
    Fail fail = Fail::None;
    const int r = evaluate_vertex(address, word, x, y, true, &c, &fail);
    int32_t ox = x * 65536, oy = y * 65536;
    uint16_t oz = 0;
    switch (fail) {
        case Fail::Native:
            ++s_stats.native;
            break;
        case Fail::Trunc:
            ++s_stats.trunc_reject;
            ++s_stats.native;
            break;
        case Fail::Tolerance:
            ++s_stats.tolerance_reject;
            ++s_stats.native;
            if (c.source == 2) {
                oz = c.z;
                if (oz != 0) ++s_stats.depth_only;
            }
            break;
        case Fail::None:
            ox = c.x16;
            oy = c.y16;
            oz = c.z;
            ++(r == 2 ? s_stats.dataflow_hit : s_stats.fallback_hit);
            if (oz != 0) ++s_stats.w_valid;
            break;
    }
    if (x16) *x16 = ox;
    if (y16) *y16 = oy;
    if (z) *z = oz;
    return r;
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y) {
    Candidate c{};
    Fail fail = Fail::None;
    return evaluate_vertex(address, word, x, y, false, &c, &fail);
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t *x16, int32_t *y16, uint16_t *z) {
    if (!s_enabled) return 0;
    ++s_stats.word_lookups;
    const PGXPValue *e = pgxp_ptr(address);
    if (!e || !live(*e)) {
        ++s_stats.word_untracked;
        log_miss(address, word, e, 0, 1);
        return 0;
    }
    if (e->value != word) {
        ++s_stats.word_mismatch;
        log_miss(address, word, e, 1, 2);
        return 0;
    }
    if ((e->flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) {
        ++s_stats.word_partial;
        log_miss(address, word, e, 1, 3);
        return 0;
    }
    const uint16_t depth = (e->flags & PGXP_Z_VALID) ? e->z : 0;
    if (x16) *x16 = e->x16;
    if (y16) *y16 = e->y16;
    if (z) *z = depth;
    if (depth != 0) {
        ++s_stats.word_hit;
        return 1;
    }
    ++s_stats.word_no_z;
    log_miss(address, word, e, 1, 4);
    return 0;
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_pgxp_active || !s_preserve_projection) return 0.0f;
    const PGXPValue *e = pgxp_ptr(address);
    constexpr uint16_t kNeed = PGXP_Z_VALID | PGXP_UNCLAMPED;
    if (!e || !live(*e) || e->value != word || (e->flags & kNeed) != kNeed) return 0.0f;
    return e->proj[2];
}

int pgxp_load_projection(uint32_t address, uint32_t word, float *out) {
    if (!s_enabled || !s_projection_tracking) return 0;
    const PGXPValue *e = pgxp_ptr(address);
    constexpr uint16_t kNeed = PGXP_X_VALID | PGXP_Y_VALID | PGXP_HAS_PROJECTION;
    if (!e || !live(*e) || e->value != word || (e->flags & kNeed) != kNeed) return 0;
    if (out) std::memcpy(out, e->proj, sizeof e->proj);
    return 1;
}

int pgxp_projective_scope_begin(PgxpProjectiveScope *scope) {
    if (!scope || scope->active) return 0;
    if (!s_enabled) {
        store_ring_alloc();  // without it the pass's stores go unrecorded
        if (!ram_alloc()) return 0;
        scope->saved_enabled = 0;
        s_enabled = 1;
        pgxp_invalidate_all();
        recompute_active();
    } else {
        scope->saved_enabled = 1;
    }
    scope->saved_cpu_mode = s_cpu_mode;
    scope->active = 1;
    s_cpu_mode = 1;
    return 1;
}

void pgxp_projective_scope_end(PgxpProjectiveScope *scope) {
    if (!scope || !scope->active) return;
    s_cpu_mode = scope->saved_cpu_mode;
    if (!scope->saved_enabled && s_enabled) {
        s_enabled = 0;
        pgxp_invalidate_all();
        g_pgxp_active = 0;
    }
    scope->active = 0;
}

void pgxp_note_triangle(int precise_vertices) {
    if (precise_vertices >= 3)
        ++s_stats.tri_precise;
    else if (precise_vertices <= 0)
        ++s_stats.tri_native;
    else
        ++s_stats.tri_mixed;
}

void pgxp_note_triangle_detail(const PgxpTriRecord *record) {
    if (!record) return;
    PgxpTriRecord &slot = s_tri_ring[s_tri_seq & (kPgxpTriRingSize - 1)];
    slot = *record;
    slot.seq = s_tri_seq;
    slot.in_checkpoint = ck_open() ? 1 : 0;
    ++s_tri_seq;
}

uint64_t pgxp_tri_ring(const PgxpTriRecord **ring, uint32_t *size) {
    if (ring) *ring = s_tri_ring;
    if (size) *size = kPgxpTriRingSize;
    return s_tri_seq;
}

void pgxp_note_rect_bypass(int all_precise) { ++(all_precise ? s_stats.rect_bypass : s_stats.rect_partial); }

void pgxp_note_nclip(int disagree, int corrected) {
    if (disagree) ++s_stats.nclip_disagree;
    if (corrected) ++s_stats.nclip_corrected;
}

uint64_t pgxp_word_miss_ring(const PgxpWordMiss **ring, uint32_t *size) {
    if (ring) *ring = s_miss_ring;
    if (size) *size = kPgxpMissRingSize;
    return s_miss_seq;
}
