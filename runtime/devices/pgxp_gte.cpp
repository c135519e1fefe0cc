// PGXP's GTE side: the precise screen FIFO (SXY0-SXYP shadows) fed by every
// projection, precise re-projection of vertices the hardware clamps, the
// projection record, MVMVA's precise scalars, the precise NCLIP area, SWC2
// carrying FIFO shadows into guest memory, and the GTE hook entries.

#include <cmath>
#include <cstring>

#include "devices/gte_hooks.h"
#include "devices/gte_projection_state.h"
#include "devices/pgxp_detail.h"
#include "psx_gte.h"

using namespace pgxp_detail;

namespace {

// Indices into s_gte. Slots 12 to 14 are the FIFO from oldest to newest, and slot 15 mirrors slot
// 14: the push, the two mark functions and the register write all copy 14 to 15 after changing it.
// Code that changes slot 14 must do the same, or a lookup by index 3 returns the previous vertex.
constexpr int kSxy0 = 12, kSxy2 = 14, kSxyp = 15;

// Both halves are sign-extended, so 0x00F0FFFE reads as x = -2 and y = 240.
inline int32_t half_lo(uint32_t w) { return int16_t(w & 0xFFFFu); }
inline int32_t half_hi(uint32_t w) { return int16_t(w >> 16); }

// Copies oldest first, because slot 13 must be read before it is overwritten. Slot 14 keeps its
// old contents until the caller fills it.
void fifo_shift() {
    s_gte[kSxy0] = s_gte[kSxy0 + 1];
    s_gte[kSxy0 + 1] = s_gte[kSxy2];
}

// The shadow of a register the CPU wrote: the word is known, no precision.
void set_plain(PGXPValue &v, uint32_t word) {
    v.x16 = v.y16 = 0;
    v.z = 0;
    v.flags = 0;
    v.value = word;
    v.gen = s_gen;
}

// Limits a 16.16 coordinate to -4096 up to just under 4096 pixels. The differences and products in
// pgxp_gte_nclip_precise then stay within 64 bits for pushed vertices.
int32_t clamp_screen(int64_t v) {
    if (v < -0x10000000) return -0x10000000;
    if (v > 0x0FFFFFFF) return 0x0FFFFFFF;
    return int32_t(v);
}

int64_t sat16(int64_t v) { return v < -0x8000 ? -0x8000 : (v > 0x7FFF ? 0x7FFF : v); }
bool in_44(int64_t v) { return v >= -(int64_t(1) << 43) && v <= (int64_t(1) << 43) - 1; }

// After a perspective transformation: the precise push and the
// projection record.
void on_vertex(const Tessary::GTE::GteVertexNote &n) {
    if (!g_pgxp_active) return;
    using namespace Tessary::GTE;
    // The fallback position: the full 16.16 screen sum, used when no precise re-projection is made
    // or accepted.
    const int32_t cx = clamp_screen(n.sx), cy = clamp_screen(n.sy);
    const bool sf = n.shift == 12, lm = ((n.command >> 10) & 1u) != 0;
    if (n.pose_projected) {
        pgxp_gte_push_sxy(cx, cy, uint16_t(n.sz3), n.sxy2);
    } else {
        int32_t px = cx, py = cy;
        int r = 0;
        if (s_preserve_projection)
            r = pgxp_project_precise(n.x, n.y, n.z, int(n.shift), n.ir1, n.ir2, int(n.sz3), n.h_scaled, n.ofx,
                                     n.ofy, n.factor_num, n.factor_den, &px, &py);
        // Result 2 means the hardware clamped an input, so the integer word is no guide to the
        // true position and pgxp_ppp_accept is not asked. The push has to come first, since it
        // rewrites the flags that the mark then adds to.
        if (r == 2) {
            pgxp_gte_push_sxy(px, py, uint16_t(n.sz3), n.sxy2);
            pgxp_gte_mark_unclamped(uint32_t(n.z >> 12));
        } else if (r == 1 && pgxp_ppp_accept(px, py, n.sxy2)) {
            pgxp_gte_push_sxy(px, py, uint16_t(n.sz3), n.sxy2);
        } else {
            pgxp_gte_push_sxy(cx, cy, uint16_t(n.sz3), n.sxy2);
        }
        // The record is homogeneous: x and y are screen pixels multiplied by depth, the third
        // element is the depth and the fourth half of h. Dividing the first two by the third gives
        // the pixel position back, so the offsets are scaled by zf as well. It needs the 12-bit
        // shift and a clear lm bit.
        if (s_projection_tracking && sf && !lm) {
            const double k = double(n.h_scaled);
            double mx = double(n.mac1) * k;
            const bool native43 = g_gte_hooks.present_native_43 && g_gte_hooks.present_native_43();
            if (n.x_scaled)
                mx = mx * n.factor_num / n.factor_den;
            else if (s_ws_dome_on && s_ws_dome_num != s_ws_dome_den && !native43 &&
                     int32_t(n.sz3) >= s_ws_far_threshold)
                mx = mx * s_ws_dome_num / s_ws_dome_den;
            const double zf = double(n.z >> 12);
            const float rec[4] = {float(n.ofx * (1.0 / 65536.0) * zf + mx),
                                  float(n.ofy * (1.0 / 65536.0) * zf + double(n.mac2) * k), float(zf),
                                  float(k) * 0.5f};
            pgxp_gte_set_projection(rec);
        }
    }
    const GteRenderPose &pose = s_render_pose;
    // Runs after the record above and replaces it when both apply, since pgxp_gte_set_projection
    // overwrites all four elements. Here the depth keeps its 12 fraction bits and the fourth
    // element is 1.
    if (pose.projective != 0 && g_gte_hooks.projective_enabled && g_gte_hooks.projective_enabled() &&
        s_projection_tracking && sf && !lm) {
        const double e = pose.reference_h != 0 ? double(n.h_scaled) / double(pose.reference_h) : 1.0;
        const double zf = double(n.z) / 4096.0;
        const double x = (double(pose.screen_offset_x) + n.ofx) / 65536.0 * zf +
                         e * pose.focal_x / 65536.0 * (double(n.x) / 4096.0);
        const double y = (double(pose.screen_offset_y) + n.ofy) / 65536.0 * zf +
                         e * pose.focal_y / 65536.0 * (double(n.y) / 4096.0);
        const float rec[4] = {float(x), float(y), float(zf), 1.0f};
        pgxp_gte_set_projection(rec);
    }
}

// One precise MVMVA input: a half of a packed shadow that still matches the
// integer element and passes the acceptance test.
bool precise_half(const PGXPValue &v, bool high, int32_t element, double *out) {
    if (!live(v)) return false;
    const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
    const uint16_t derived = high ? PGXP_Y_DERIVED : PGXP_X_DERIVED;
    if (!(v.flags & valid)) return false;
    const uint16_t half = high ? uint16_t(v.value >> 16) : uint16_t(v.value);
    // The shadow may describe an earlier word in this register. Only a half whose 16 bits equal
    // the element the operation really used may lend its fraction.
    if (half != uint16_t(element)) return false;
    const int32_t p = high ? v.y16 : v.x16;
    if (!accept_half(p, element, (v.flags & derived) != 0, false)) return false;
    *out = double(p) / 65536.0;
    return true;
}

// Gives MAC1-3 (25 to 27) and IR1-3 (9 to 11) plain shadows of the new integer results and drops
// their scalars, so no precision from an earlier operation survives.
void mvmva_reset(const Tessary::GTE::PGXPMvmva &r) {
    for (int j = 0; j < 3; ++j) {
        set_plain(s_gte[25 + j], uint32_t(r.mac[j]));
        set_plain(s_gte[9 + j], uint32_t(r.ir[j]));
        s_gte_s[25 + j] = PGXPScalar{};
        s_gte_s[9 + j] = PGXPScalar{};
    }
}

// Redoes the matrix product in doubles, taking each input from a matching shadow and otherwise
// from the integer. Results are stored as scalars beside the integer words, and only for lanes
// where the integer arithmetic can be reproduced.
void on_mvmva(const Tessary::GTE::PGXPMvmva &r) {
    if (!g_pgxp_active) return;
    if (!s_cpu_mode || r.mx > 2 || r.cv == 2) {
        mvmva_reset(r);
        return;
    }
    static constexpr uint32_t kBase[3] = {0, 8, 16};
    bool any = false;
    double m[9], v[3], t[3];
    for (int i = 0; i < 9; ++i) {
        m[i] = r.matrix[i];
        // Matrix elements are packed two to a control register, the even one in the low half. For
        // matrix 1, element 3 is the high half of register 8 + 1 = 9.
        if (precise_half(s_gtc[kBase[r.mx] + i / 2], (i & 1) != 0, r.matrix[i], &m[i])) any = true;
    }
    for (int k = 0; k < 3; ++k) {
        const int32_t comp = r.vector[k];
        v[k] = comp;
        // Vectors 0 to 2 sit in register pairs: x and y are the halves of register 2v, and z is
        // the low half of register 2v + 1. Any other selector takes the vector from IR1-3 below.
        if (r.v < 3) {
            const PGXPValue &sh = s_gte[2 * r.v + (k == 2 ? 1 : 0)];
            if (precise_half(sh, k == 1, comp, &v[k])) any = true;
            continue;
        }
        const PGXPScalar &sc = s_gte_s[9 + k];
        const PGXPValue &sh = s_gte[9 + k];
        if (sc.gen == s_gen && sc.word == uint32_t(comp)) {
            v[k] = sc.value;
            any = true;
        } else if (live(sh) && sh.value == uint32_t(comp) &&
                   (sh.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
                   sh.y16 == (comp < 0 ? int32_t(0xFFFF0000u) : 0)) {
            v[k] = double(sh.x16) / 65536.0;
            any = true;
        }
    }
    for (int j = 0; j < 3; ++j) {
        t[j] = double(r.translation[j]);
        if (r.cv > 1) continue;
        // The note holds the translation scaled by 4096, so the shift recovers the register word
        // for the comparison, and a precise value is multiplied by 4096 to match.
        const int64_t rv = r.translation[j] >> 12;
        const uint32_t reg = (r.cv == 0 ? 5u : 13u) + uint32_t(j);
        const PGXPScalar &sc = s_gtc_s[reg];
        const PGXPValue &sh = s_gtc[reg];
        if (sc.gen == s_gen && sc.word == uint32_t(rv)) {
            t[j] = sc.value * 4096.0;
            any = true;
        } else if (live(sh) && sh.value == uint32_t(rv) &&
                   (sh.flags & (PGXP_X_VALID | PGXP_Y_VALID)) == (PGXP_X_VALID | PGXP_Y_VALID) &&
                   rv >= -0x8000 && rv <= 0xFFFF && sh.y16 == int32_t(uint32_t(rv) & 0xFFFF0000u)) {
            double p = double(sh.x16) / 65536.0;
            // The low half was stored as a signed number. A register word of 0x9000 (36864) has a
            // half of -28672, and adding 65536 restores 36864.
            if (rv >= 0 && (rv & 0x8000)) p += 65536.0;
            t[j] = p * 4096.0;
            any = true;
        }
    }
    // Has to wait until all inputs are read: with the IR vector, slots 9 to 11 are inputs as well
    // as outputs.
    mvmva_reset(r);
    // Without a precise input the doubles would only repeat the integers, so the plain shadows are
    // enough.
    if (!any) return;
    static constexpr uint32_t kOverflow[3] = {0x48000000u, 0x24000000u, 0x12000000u};
    static constexpr uint32_t kIrSat[3] = {0x01000000u, 0x00800000u, 0x00400000u};
    for (int j = 0; j < 3; ++j) {
        if (r.flag & kOverflow[j]) continue;
        int64_t acc = r.translation[j];
        double p = 0.0;
        for (int k = 0; k < 3; ++k) {
            acc += int64_t(r.matrix[3 * j + k]) * r.vector[k];
            p += m[3 * j + k] * v[k];
        }
        // Replays the sum with the integer inputs. If it does not give the MAC the operation
        // reported, the lane was not this plain sum, and a precise value for it would be wrong.
        if ((acc >> r.shift) != int64_t(r.mac[j])) continue;
        p += t[j];
        if (r.shift == 12) p *= 1.0 / 4096.0;
        s_gte_s[25 + j] = PGXPScalar{p, uint32_t(r.mac[j]), s_gen};
        // IR receives the scalar only when it equals MAC without saturation. A clamped IR no
        // longer stands for the unclamped product.
        if (!(r.flag & kIrSat[j]) && r.ir[j] == r.mac[j])
            s_gte_s[9 + j] = PGXPScalar{p, uint32_t(r.ir[j]), s_gen};
    }
}

int on_sxy_checked(int index, uint32_t word, int checked, int32_t *px, int32_t *py) {
    return index < 0 ? 0 : pgxp_get_gte_sxy_checked(uint32_t(index), word, checked, px, py);
}
int on_projection(int index, uint32_t word, float out[4]) {
    return index < 0 ? 0 : pgxp_get_gte_projection(uint32_t(index), word, out);
}
void on_reg_written(int reg, uint32_t value) { pgxp_gte_reg_written(reg, value); }

}  // namespace

void pgxp_gte_push_sxy(int32_t x16, int32_t y16, uint16_t z, uint32_t sxy2) {
    if (!g_pgxp_active) return;
    fifo_shift();
    PGXPValue &v = s_gte[kSxy2];
    v.x16 = x16;
    v.y16 = y16;
    v.z = z;
    // Assigning the flags outright also clears the projection and unclamped marks of the entry
    // that was here. Both are added after the push. A zero depth is stored but not marked valid.
    v.flags = uint16_t(PGXP_X_VALID | PGXP_Y_VALID | (z ? PGXP_Z_VALID : 0));
    // The integer word is the key: later lookups compare it with the word the guest holds before
    // they trust the fraction.
    v.value = sxy2;
    v.gen = s_gen;
    s_gte[kSxyp] = v;
    ++s_stats.produced;
}

// Projects again from the unrounded inputs, which carry 12 fraction bits. Returns 0 if it cannot,
// 1 if the registers hold the inputs unclamped, 2 if a clamp was undone. With X = 100 * 4096, Z =
// 1000 * 4096, h = 500, num = den and no offset, s is 8 and X * s is 3276800, which is 50 pixels
// in 16.16.
int pgxp_project_precise(int64_t X, int64_t Y, int64_t Z, int shift, int ir1, int ir2, int sz3, uint32_t h,
                         int ofx, int ofy, int64_t num, int64_t den, int32_t *px, int32_t *py) {
    if (shift != 12 || den <= 0 || Z < 4096) return 0;
    const bool exact = ir1 == (X >> 12) && ir2 == (Y >> 12);
    const bool zexact = sz3 == int32_t(Z >> 12);
    int kind;
    // Z below 0x10000000 means a depth below 65536, which fits the 16-bit SZ3.
    if (exact && Z < 0x10000000) {
        if (!zexact) return 0;
        kind = 1;
    } else {
        if (!s_preserve_projection) return 0;
        if (!exact && (!in_44(X) || !in_44(Y))) return 0;
        // A clamped case is taken only if saturating the inputs gives exactly the register values
        // seen, so the inputs surely belong to this vertex. A depth too large for SZ3 must
        // likewise show as 0xFFFF.
        if (ir1 != sat16(X >> 12) || ir2 != sat16(Y >> 12) || !in_44(Z)) return 0;
        if (Z < 0x10000000 ? !zexact : sz3 != 0xFFFF) return 0;
        kind = 2;
    }
    // From this ratio on the hardware divide overflows and saturates, so a true quotient would not
    // match what the game sees.
    if (int64_t(h) >= 2 * (Z >> 12)) return 0;
    const double s = double(h) * 65536.0 / double(Z);
    const double rx = double(X) * s * double(num) / double(den) + ofx;
    const double ry = double(Y) * s + ofy;
    auto fix = [](double v) -> int32_t {
        if (v < -268435456.0) return -0x10000000;
        // Floor rounds negatives downward, in step with the arithmetic shift by 16 in the
        // acceptance tests. The limit is applied before the cast, as an out-of-range conversion is
        // undefined.
        return int32_t(std::floor(v < 268435455.0 ? v : 268435455.0));
    };
    if (px) *px = fix(rx);
    if (py) *py = fix(ry);
    return kind;
}

// Without preserve projection the integer part must equal the hardware coordinate. With it, the
// precise value may lie up to just under 4 pixels below or 5 above: for s = 100, between 96 and
// 105, both ends excluded. Coordinates at -1024 or 1023 may be clamped, so they keep the strict
// test.
int pgxp_ppp_accept(int32_t px, int32_t py, uint32_t sxy2) {
    const int32_t sx = half_lo(sxy2), sy = half_hi(sxy2);
    auto ok = [](int32_t p, int32_t s) {
        if (s_preserve_projection && s >= -1023 && s <= 1022) {
            const int64_t d = int64_t(p) - int64_t(s) * 65536;
            return d >= -262143 && d <= 327679;
        }
        return (p >> 16) == s;
    };
    if (ok(px, sx) && ok(py, sy)) {
        ++s_stats.ppp_produced;
        return 1;
    }
    ++s_stats.ppp_window_fallback;
    return 0;
}

void pgxp_gte_mark_unclamped(uint32_t z) {
    if (!g_pgxp_active) return;
    s_gte[kSxy2].flags |= PGXP_UNCLAMPED;
    // Keeps the depth before SZ3 clamps it. The projection flag stays clear, so
    // pgxp_get_gte_projection does not return this slot unless a full record follows.
    s_gte[kSxy2].proj[2] = float(z);
    s_gte[kSxyp] = s_gte[kSxy2];
}

void pgxp_gte_set_projection(const float *record) {
    if (!g_pgxp_active || !s_projection_tracking || !record) return;
    s_gte[kSxy2].flags |= PGXP_HAS_PROJECTION;
    std::memcpy(s_gte[kSxy2].proj, record, sizeof s_gte[kSxy2].proj);
    s_gte[kSxyp] = s_gte[kSxy2];
}

// A CPU write replaces the word with one of unknown fraction, so the slot becomes plain and
// lookups that need valid halves refuse it.
void pgxp_gte_reg_written(int reg, uint32_t value) {
    if (s_suppress != 0) return;
    switch (reg) {
        case 12:
        case 13:
            set_plain(s_gte[reg], value);
            break;
        case 15:
            // A write to SXYP pushes the FIFO, so the older entries move down before the new word
            // lands in slot 14.
            fifo_shift();
            [[fallthrough]];
        case 14:
            set_plain(s_gte[kSxy2], value);
            s_gte[kSxyp] = s_gte[kSxy2];
            break;
        default:
            break;
    }
}

void pgxp_gte_op_end(uint32_t command) {
    s_gte_s[24] = PGXPScalar{};
    // These commands leave the scalars of registers 8 to 11 and 25 to 27 alone. MVMVA (0x12) is
    // among them because on_mvmva has just stored its results there. Any other command makes them
    // out of date.
    if (command == 0x06 || command == 0x12 || command == 0x2D || command == 0x2E) return;
    for (int i = 8; i <= 11; ++i) s_gte_s[i] = PGXPScalar{};
    for (int i = 25; i <= 27; ++i) s_gte_s[i] = PGXPScalar{};
}

// All three vertices must qualify, otherwise the result is 0 and area is left untouched. Mixing
// precise and integer corners could turn the sign of a thin triangle.
int pgxp_gte_nclip_precise(const uint32_t sxy[3], int64_t *area) {
    if (!g_pgxp_active) return 0;
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        const PGXPValue &v = s_gte[kSxy0 + i];
        if (!live(v) || (v.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID) ||
            v.value != sxy[i])
            return 0;
        const int32_t sx = half_lo(sxy[i]), sy = half_hi(sxy[i]);
        const bool dx = (v.flags & PGXP_X_DERIVED) != 0, dy = (v.flags & PGXP_Y_DERIVED) != 0;
        // An unclamped vertex may lie far from its integer word, so it skips the acceptance
        // window. The tolerance test still applies to it, and a negative tolerance lets every
        // distance through.
        if (!(s_preserve_projection && (v.flags & PGXP_UNCLAMPED)) &&
            (!accept_half(v.x16, sx, dx, true) || !accept_half(v.y16, sy, dy, true)))
            return 0;
        if (!tolerance_axis(v.x16, sx, dx) || !tolerance_axis(v.y16, sy, dy)) return 0;
        x[i] = v.x16;
        y[i] = v.y16;
    }
    ++s_stats.nclip_precise;
    // The factors are 16.16, so the area has 32 fraction bits: the corners (0,0), (1,0), (0,1) in
    // pixels give 1 << 32.
    if (area) *area = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    return 1;
}

int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t word, int check, int32_t *x16, int32_t *y16) {
    if (index > 3) return 0;
    const PGXPValue &v = s_gte[kSxy0 + index];
    if (!live(v) || (v.flags & (PGXP_X_VALID | PGXP_Y_VALID)) != (PGXP_X_VALID | PGXP_Y_VALID)) return 0;
    if (check && v.value != word) return 0;
    if (x16) *x16 = v.x16;
    if (y16) *y16 = v.y16;
    return 1;
}

int pgxp_get_gte_sxy(uint32_t index, int32_t *x16, int32_t *y16) {
    return pgxp_get_gte_sxy_checked(index, 0, 0, x16, y16);
}

int pgxp_get_gte_projection(uint32_t index, uint32_t word, float *out) {
    // Tests the enable switch rather than g_pgxp_active, so records can still be read while PGXP
    // is suppressed.
    if (index > 3 || !s_enabled || !s_projection_tracking) return 0;
    const PGXPValue &v = s_gte[kSxy0 + index];
    constexpr uint16_t kNeed = PGXP_X_VALID | PGXP_Y_VALID | PGXP_HAS_PROJECTION;
    if (!live(v) || v.value != word || (v.flags & kNeed) != kNeed) return 0;
    if (out) std::memcpy(out, v.proj, sizeof v.proj);
    return 1;
}

void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active) return;
    PGXPValue *e = pgxp_ptr(address);
    if (!e) return;
    // The journal needs the old contents, so this must come before the entry changes.
    ck_note(e);
    const PGXPValue &v = s_gte[reg & 31u];
    if (!live(v)) return;
    ++s_stats.swc2_stores;
    *e = v;
}

// Handles a word whose halves were altered only in their top five bits before being stored. Each
// precise coordinate moves by the whole-pixel difference and keeps its fraction: a half going from
// 0x0010 to 0x0810 adds 2048 pixels. Returns 0 without touching memory's shadow if anything fails
// to match.
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t reg_word, uint32_t stored_word) {
    if (!g_pgxp_active || reg < 12 || reg > 15 || (address & 3u) != 0) return 0;
    if (((reg_word ^ stored_word) & 0x07FF07FFu) != 0) return 0;
    const PGXPValue &v = s_gte[reg];
    constexpr uint16_t kNeed = PGXP_X_VALID | PGXP_Y_VALID | PGXP_Z_VALID;
    if (!live(v) || v.value != reg_word || v.z == 0 || (v.flags & kNeed) != kNeed) return 0;
    const int64_t nx = int64_t(v.x16) + int64_t(half_lo(stored_word) - half_lo(reg_word)) * 65536;
    const int64_t ny = int64_t(v.y16) + int64_t(half_hi(stored_word) - half_hi(reg_word)) * 65536;
    if (nx < INT32_MIN || nx > INT32_MAX || ny < INT32_MIN || ny > INT32_MAX) return 0;
    PGXPValue *e = pgxp_ptr(address);
    if (!e) return 0;
    ck_note(e);
    *e = v;
    e->x16 = int32_t(nx);
    e->y16 = int32_t(ny);
    // The entry must be keyed by the word now in memory, or the next validation would see a
    // mismatch.
    e->value = stored_word;
    return 1;
}

void pgxp_test_seed_gte_sxy(uint32_t index, uint32_t word, int32_t x16, int32_t y16, uint16_t z,
                            int live_flag) {
    if (index > 3) return;
    PGXPValue &v = s_gte[kSxy0 + index];
    v.x16 = x16;
    v.y16 = y16;
    v.z = z;
    v.value = word;
    v.flags = uint16_t(PGXP_X_VALID | PGXP_Y_VALID | (z ? PGXP_Z_VALID : 0));
    // Generation 0 marks a stale entry; pgxp_invalidate_all steps over 0 when the counter wraps.
    v.gen = live_flag ? s_gen : 0;
}

void pgxp_test_get_gte_sxy(uint32_t index, uint32_t *word, int32_t *x16, int32_t *y16, uint16_t *z,
                           uint8_t *valid) {
    if (index > 3) return;
    const PGXPValue &v = s_gte[kSxy0 + index];
    if (word) *word = v.value;
    if (x16) *x16 = v.x16;
    if (y16) *y16 = v.y16;
    if (z) *z = v.z;
    // Reports 1 when either half is valid, whereas pgxp_get_gte_sxy_checked requires both.
    if (valid) *valid = (live(v) && (v.flags & (PGXP_X_VALID | PGXP_Y_VALID))) ? 1 : 0;
}

// SWC2 after the store: the FIFO registers carry their shadow into memory.
extern "C" void gte_precision_store_word(uint32_t address, uint32_t reg) {
    if (reg >= 12 && reg <= 15 && !Tessary::GTE::gte_replaying()) pgxp_store_gte_reg(address, reg);
}

void pgxp_attach_gte_hooks() {
    Tessary::GTE::GteHooks &h = Tessary::GTE::g_gte_hooks;
    h.pgxp_op_end = pgxp_gte_op_end;
    h.pgxp_reg_written = on_reg_written;
    h.pgxp_vertex = on_vertex;
    // Passing the address lets later enabling or suppression take effect without attaching the
    // hooks again.
    h.pgxp_vertex_on = &g_pgxp_active;  // on_vertex ignores a vertex while it reads 0
    h.pgxp_mvmva = on_mvmva;
    h.pgxp_nclip_precise = pgxp_gte_nclip_precise;
    h.pgxp_culling = pgxp_culling;
    h.pgxp_note_nclip = pgxp_note_nclip;
    h.pgxp_get_sxy_checked = on_sxy_checked;
    h.pgxp_get_projection = on_projection;
}
