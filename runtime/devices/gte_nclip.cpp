// NCLIP: the winding of SXY0..SXY2 into MAC0, plus the precise-sign records
// that widescreen culling consults, and their per-site statistics.

#include "devices/gte_nclip.h"
#include "devices/gte_arith.h"
#include "devices/gte_commands.h"
#include "devices/gte_hooks.h"
#include "devices/gte_projection.h"
#include "devices/gte_projection_state.h"

namespace Tessary::GTE {

namespace {

struct NclipRecord {
    int32_t native = 0;
    int8_t precise_sign = 0;
    bool precise_valid = false;
    uint32_t generation = 0;
    bool horizontal_saturated = false;
};

NclipRecord s_last, s_previous;
int32_t s_nclip_exact_enabled = 1;

constexpr int kStatEntries = 256;
GteNclipStat s_nclip_site[kStatEntries];
GteNclipStat s_nclip_func[kStatEntries];
uint32_t s_nclip_site_dropped = 0, s_nclip_func_dropped = 0;
uint64_t s_nclip_precise_hits = 0, s_nclip_fallbacks = 0, s_nclip_disagreements = 0;

template <typename T>
inline int8_t sign_of(T v) {
    return int8_t((v > 0) - (v < 0));
}

inline uint32_t geom_generation() { return g_gte_hooks.geom_generation ? g_gte_hooks.geom_generation() : 0; }
inline uint32_t frame_now() { return g_gte_hooks.frame_count ? g_gte_hooks.frame_count() : 0; }

GteNclipStat *stat_entry(GteNclipStat *table, uint32_t &dropped, uint32_t key) {
    const uint32_t start = (key * 0x9E3779B1u) >> 24;
    for (uint32_t n = 0; n < kStatEntries; ++n) {
        GteNclipStat &e = table[(start + n) & (kStatEntries - 1)];
        if (e.key == key) return &e;
        if (e.key == 0) {
            e = {};
            e.key = key;
            return &e;
        }
    }
    dropped += 1;
    return nullptr;
}

void stat_note(GteNclipStat *table, uint32_t &dropped, uint32_t key, bool changed, bool fallback) {
    GteNclipStat *e = stat_entry(table, dropped, key);
    if (!e) return;
    e->calls += 1;
    if (changed) e->changed += 1;
    if (fallback) e->fallbacks += 1;
    e->last_frame = frame_now();
}

int32_t copy_stats(const GteNclipStat *table, GteNclipStat *items, int32_t count) {
    if (!items || count < 1) return 0;
    int32_t n = 0;
    for (int i = 0; i < kStatEntries && n < count; ++i)
        if (table[i].key != 0) items[n++] = table[i];
    return n;
}

inline int32_t sx_of(uint32_t sxy) { return int16_t(uint16_t(sxy)); }
inline int32_t sy_of(uint32_t sxy) { return int16_t(uint16_t(sxy >> 16)); }

// Precise widescreen evaluation of the triangle just wound (e = MAC0).
void precise_widescreen_eval(const GTEState &s, int32_t e) {
    int32_t px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        if (!g_gte_hooks.pgxp_get_sxy_checked ||
            !g_gte_hooks.pgxp_get_sxy_checked(i, s.sxy[i], 1, &px[i], &py[i])) {
            s_nclip_fallbacks += 1;
            return;
        }
    }
    s_nclip_precise_hits += 1;
    const int64_t c = (int64_t(px[1]) - px[0]) * (int64_t(py[2]) - py[0]) -
                      (int64_t(px[2]) - px[0]) * (int64_t(py[1]) - py[0]);
    s_last.precise_sign = sign_of(c);
    s_last.precise_valid = true;
    s_last.generation = geom_generation();

    bool ok = true, div_ok = true, hsat = false;
    const uint32_t hs = gte_h_scaled(s);
    bool on_clamp = false;
    for (int i = 0; i < 3; ++i) {
        const int32_t sxi = sx_of(s.sxy[i]), syi = sy_of(s.sxy[i]);
        const uint32_t zi = s.sz[i + 1];
        const int32_t X = px[i] >> 16, Y = py[i] >> 16;
        const bool cur = ok && Y == syi && X >= -4095 && X <= 4095;
        ok = cur && zi != 0 && zi >= (hs >> 1);
        if (sxi >= -1023 && sxi <= 1022) {
            if (syi >= -1023 && syi <= 1022)
                div_ok = div_ok && (hs < 2 * zi);
            else
                div_ok = false;
            ok = ok && sxi == X;
        } else if (sxi == 1023) {
            div_ok = false;
            if (X > 1023)
                hsat = true;
            else
                ok = ok && X == 1023;
        } else if (sxi == -1024) {
            div_ok = false;
            if (X < -1024)
                hsat = true;
            else
                ok = ok && X == -1024;
        }
        if (sxi == -1024 || sxi == 1023 || syi == -1024 || syi == 1023) on_clamp = true;
    }
    s_last.horizontal_saturated = hsat && ok;
    g_gte_nclip_last_zero_safe = e == 0 && ok && !hsat && div_ok ? 1 : 0;

    const bool disagree = (c > 0 && e <= 0) || (c < 0 && e >= 0);
    if (disagree) s_nclip_disagreements += 1;
    uint32_t key = g_gte_hooks.last_store_pc ? g_gte_hooks.last_store_pc() : 0;
    if (key == 0) key = 1;
    stat_note(s_nclip_func, s_nclip_func_dropped, key, disagree, on_clamp);
}

}  // namespace

void gte_nclip(GTEState &s, uint32_t) {
    s.flag = 0;
    const int64_t sx0 = sx_of(s.sxy[0]), sy0 = sy_of(s.sxy[0]);
    const int64_t sx1 = sx_of(s.sxy[1]), sy1 = sy_of(s.sxy[1]);
    const int64_t sx2 = sx_of(s.sxy[2]), sy2 = sy_of(s.sxy[2]);
    const int64_t m = sx0 * (sy1 - sy2) + sx1 * (sy2 - sy0) + sx2 * (sy0 - sy1);
    if (m > INT32_MAX)
        s.flag |= GTE_FLAG_MAC0_POS;
    else if (m < INT32_MIN)
        s.flag |= GTE_FLAG_MAC0_NEG;
    int32_t e = int32_t(m);
    const bool quiet = gte_quiet();

    // Geometry correction: the precise area may overrule the integer sign.
    if (g_gte_hooks.geom_enabled && g_gte_hooks.geom_enabled() && quiet &&
        !(g_gte_hooks.overlay_shadow_diff_active && g_gte_hooks.overlay_shadow_diff_active()) &&
        g_gte_hooks.pgxp_nclip_precise) {
        const uint32_t sxy[3] = {s.sxy[0], s.sxy[1], s.sxy[2]};
        int64_t p = 0;
        if (g_gte_hooks.pgxp_nclip_precise(sxy, &p)) {
            const int8_t ps = sign_of(p), es = sign_of(e);
            if (ps != 0 && ps != es) {
                const int c = g_gte_hooks.pgxp_culling ? g_gte_hooks.pgxp_culling() : 0;
                if (c) {
                    const uint64_t mag = p < 0 ? uint64_t(0) - uint64_t(p) : uint64_t(p);
                    uint64_t a = (mag + (uint64_t(1) << 31)) >> 32;
                    if (a > 0x7FFFFFFF) a = 0x7FFFFFFF;
                    if (a < 1) a = 1;
                    e = ps * int32_t(a);
                }
                if (g_gte_hooks.pgxp_note_nclip) g_gte_hooks.pgxp_note_nclip(1, c);
            }
        }
    }

    // Rotate the records.
    s_previous.native = s_last.native;
    s_previous.precise_sign = s_last.precise_sign;
    s_previous.horizontal_saturated = s_last.horizontal_saturated;
    s_previous.generation = s_last.generation;
    s_previous.precise_valid = s_last.precise_valid && quiet;
    s_last.native = e;
    s_last.precise_valid = false;
    s_last.horizontal_saturated = false;
    g_gte_nclip_last_zero_safe = 0;

    if (quiet && g_gte_hooks.precise_nclip_enabled && g_gte_hooks.precise_nclip_enabled())
        precise_widescreen_eval(s, e);

    // Projective rendering: the 3-D winding decides the sign.
    if (s_render_pose.projective != 0 && g_gte_hooks.projective_enabled && g_gte_hooks.projective_enabled() &&
        g_gte_hooks.pgxp_get_projection) {
        float r[3][4];
        bool have = true;
        for (int i = 0; i < 3 && have; ++i) have = g_gte_hooks.pgxp_get_projection(i, s.sxy[i], r[i]) != 0;
        if (have) {
            const double d = double(r[0][0]) * (double(r[1][1]) * r[2][2] - double(r[2][1]) * r[1][2]) -
                             double(r[0][1]) * (double(r[1][0]) * r[2][2] - double(r[1][2]) * r[2][0]) +
                             double(r[0][2]) * (double(r[1][0]) * r[2][1] - double(r[1][1]) * r[2][0]);
            const int8_t ds = sign_of(d);
            if (ds != 0 && ds != sign_of(e)) e = ds;
        }
    }

    s.mac[0] = e;
    flag_summary(s);
}

}  // namespace Tessary::GTE

using namespace Tessary::GTE;

uint8_t g_gte_nclip_last_zero_safe = 0;

extern "C" int32_t gte_nclip_exact_sign(int32_t value, uint32_t site) {
    const int8_t base = sign_of(value);
    int32_t result = base;
    bool precise = false;
    if (s_nclip_exact_enabled && s_last.precise_valid && value == s_last.native) {
        result = s_last.precise_sign;
        precise = true;
    }
    if (gte_quiet()) stat_note(s_nclip_site, s_nclip_site_dropped, site, precise && result != base, !precise);
    return result;
}

static int32_t native_wide_sign(const NclipRecord &r, int32_t value, int32_t *out) {
    if (r.precise_valid && r.horizontal_saturated && value == r.native && r.generation == geom_generation() &&
        gte_quiet()) {
        if (out) *out = r.precise_sign;
        return 1;
    }
    return 0;
}

extern "C" int32_t gte_nclip_native_wide_sign(int32_t value, int32_t *out) {
    return native_wide_sign(s_last, value, out);
}

extern "C" int32_t gte_nclip_native_wide_previous_sign(int32_t value, int32_t *out) {
    return native_wide_sign(s_previous, value, out);
}

extern "C" int32_t gte_nclip_zero_positive(int32_t value, uint32_t site) {
    bool eligible = value == 0 && s_last.native == 0 && s_nclip_exact_enabled &&
                    g_gte_hooks.precise_nclip_enabled && g_gte_hooks.precise_nclip_enabled() &&
                    s_last.precise_valid && g_gte_nclip_last_zero_safe &&
                    s_last.generation == geom_generation();
    const bool quiet = gte_quiet();
    if (eligible && !quiet) return 0;
    if (eligible && g_gte_hooks.overlay_shadow_diff_active && g_gte_hooks.overlay_shadow_diff_active())
        eligible = false;
    const int32_t result = eligible ? (s_last.precise_sign > 0) : 0;
    if (quiet) stat_note(s_nclip_site, s_nclip_site_dropped, site, eligible && result == 1, !eligible);
    return result;
}

extern "C" void gte_nclip_exact_set_enabled(int32_t on) { s_nclip_exact_enabled = on != 0; }
extern "C" int32_t gte_nclip_exact_enabled(void) { return s_nclip_exact_enabled; }

extern "C" void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements) {
    if (hits) *hits = s_nclip_precise_hits;
    if (fallbacks) *fallbacks = s_nclip_fallbacks;
    if (disagreements) *disagreements = s_nclip_disagreements;
}

extern "C" int32_t gte_nclip_site_stats(GteNclipStat *items, int32_t count) {
    return copy_stats(s_nclip_site, items, count);
}

extern "C" int32_t gte_nclip_func_stats(GteNclipStat *items, int32_t count) {
    return copy_stats(s_nclip_func, items, count);
}

extern "C" void gte_nclip_forget_precise(void) {
    s_last.precise_valid = false;
    s_previous.precise_valid = false;
    g_gte_nclip_last_zero_safe = 0;
}

extern "C" void gte_nclip_stats_reset(void) {
    for (auto &e : s_nclip_site) e = {};
    for (auto &e : s_nclip_func) e = {};
    s_nclip_site_dropped = 0;
    s_nclip_func_dropped = 0;
}
