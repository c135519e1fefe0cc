// PGXP's CPU instruction hooks: precise shadows follow screen words through
// loads, stores, register moves, LUI/ORI pairs, bitwise operations and GTE
// transfers; in CPU mode also through additions that keep the two halves
// apart, shifts by 16, HI/LO moves and precise scalars through multiplies,
// divides, shifts and additions. Also the store ring that records every
// tracked store with the shadows on both sides.
//
// Operands handed to psx_pgxp_alu (a, b): ADDI/ADDIU rs and the sign-extended
// immediate; ANDI/ORI/XORI rs and the zero-extended immediate; SLTI, SLTIU,
// LUI, MFC0/CFC0, SLT, SLTU 0 and 0; ADD..NOR rs and rt; SLL/SRL/SRA rt and
// sa; SLLV/SRLV/SRAV rt and rs; MFHI/MFLO the moved value and 0; MTHI/MTLO
// the rs value and 0.

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/pgxp_detail.h"

using namespace pgxp_detail;

namespace {

// Stands in wherever there is no shadow to read, such as register 0 or a dead SWC2 source.
const PGXPValue kNoShadow{};

constexpr uint16_t kXY = PGXP_X_VALID | PGXP_Y_VALID;
// HI and LO sit behind the 32 general registers in the same arrays, so moves to and from them use
// the same helpers.
constexpr uint32_t kHi = 32, kLo = 33;

// Stays null until store_ring_alloc succeeds, and note_store records nothing while it is null.
PgxpStoreRecord *s_store_ring = nullptr;
uint64_t s_store_seq = 0;
// Borrowed pointers, read again at each recorded store, so what they point to must outlive the
// tracing.
const uint32_t *s_trace_pc = nullptr;
const uint64_t *s_trace_frame = nullptr;

inline uint32_t lo16(uint32_t w) { return w & 0xFFFFu; }
inline uint32_t hi16(uint32_t w) { return w >> 16; }
inline int32_t slo(uint32_t w) { return int16_t(w & 0xFFFFu); }
inline int32_t shi(uint32_t w) { return int16_t(w >> 16); }
// True when the word is a sign-extended 16-bit number: 0xFFFF8000 passes, 0x00008000 does not.
inline bool is_s16(uint32_t v) { return int32_t(v) == int32_t(int16_t(v)); }

// Records the plain word under the current generation with no valid half. The proj field is left
// as it was.
inline void set_invalid(PGXPValue &d, uint32_t v) {
    d.x16 = d.y16 = 0;
    d.z = 0;
    d.flags = 0;
    d.value = v;
    d.gen = s_gen;
}

// The word is compared as well as the generation, so a register that changed without its scalar
// being updated loses the scalar.
inline bool scalar_live(const PGXPScalar &s, uint32_t word) { return s.gen == s_gen && s.word == word; }
// Generation 0 marks a dead scalar, which relies on the running generation not being 0.
inline void scalar_clear(PGXPScalar &s) { s.gen = 0; }
inline void scalar_set(PGXPScalar &s, double value, uint32_t word) {
    s.value = value;
    s.word = word;
    s.gen = s_gen;
}

// The shadow of a register for reading; register 0 has none.
inline const PGXPValue &shadow_of(uint32_t r) { return r == 0 ? kNoShadow : s_gpr[r]; }

// Move rule: a live source reconciled with the moved value, else invalid.
inline void move_from(PGXPValue &dst, PGXPValue &src, uint32_t v) {
    if (live(src)) {
        pv_validate(src, v);
        dst = src;
    } else {
        set_invalid(dst, v);
    }
}

// A z of 0 counts as no depth even when the flag is set.
inline bool has_depth(const PGXPValue &v) { return live(v) && (v.flags & PGXP_Z_VALID) && v.z != 0; }

// A depth survives only when exactly one operand carries one.
void keep_depth(PGXPValue &dst, const PGXPValue &first, const PGXPValue *second) {
    // The result needs both halves valid. With a depth on both operands there is no telling which
    // applies, so none is kept.
    if ((dst.flags & kXY) != kXY || !has_depth(first)) return;
    if (second && has_depth(*second)) return;
    dst.z = first.z;
    dst.flags |= PGXP_Z_VALID;
}

// Passes on the derived mark of each half, provided that half of the shadow still matches the
// operand's word.
uint16_t derived_bits(const PGXPValue &v, uint32_t word) {
    if (!live(v) || (v.flags & PGXP_UNCLAMPED)) return 0;
    uint16_t f = 0;
    if ((v.flags & (PGXP_X_VALID | PGXP_X_DERIVED)) == (PGXP_X_VALID | PGXP_X_DERIVED) &&
        lo16(v.value) == lo16(word))
        f |= PGXP_X_DERIVED;
    if ((v.flags & (PGXP_Y_VALID | PGXP_Y_DERIVED)) == (PGXP_Y_VALID | PGXP_Y_DERIVED) &&
        hi16(v.value) == hi16(word))
        f |= PGXP_Y_DERIVED;
    return f;
}

// One operand's precise halves for the offset rule: its shadow where the
// half still matches, the exact integer half otherwise.
struct Halves {
    int32_t x, y;
    bool precise;
};
// Both halves are 16.16 fixed point. For 0x00200010 without a shadow, x is 0x00100000 (16.0) and y
// is 0x00200000 (32.0). The precise flag says that at least one half came from the shadow.
Halves operand_halves(const PGXPValue &s, uint32_t v) {
    Halves h{slo(v) * 65536, int32_t(v & 0xFFFF0000u), false};
    const bool ok = live(s) && !(s.flags & PGXP_UNCLAMPED);
    if (ok && (s.flags & PGXP_X_VALID) && lo16(s.value) == lo16(v)) {
        h.x = s.x16;
        h.precise = true;
    }
    if (ok && (s.flags & PGXP_Y_VALID) && hi16(s.value) == hi16(v)) {
        h.y = s.y16;
        h.precise = true;
    }
    return h;
}

// The result keeps its halves apart: low halves (read signed) add without
// leaving 16 bits and the packed halves equal the 32-bit result.
bool halves_independent(int32_t lo_sum, int32_t hi_sum, uint32_t result) {
    if (lo_sum < -32768 || lo_sum > 32767) return false;
    return ((uint32_t(hi_sum) << 16) | (uint32_t(lo_sum) & 0xFFFFu)) == result;
}

// Depth belongs to the point as a whole, so both halves must be valid and the full word must
// match, not just one half.
inline bool depth_operand(const PGXPValue &s, uint32_t v) {
    return live(s) && (s.flags & kXY) == kXY && !(s.flags & PGXP_UNCLAMPED) && s.value == v;
}

// Offset rule with an immediate (ADDI/ADDIU in CPU mode).
void offset_imm(PGXPValue &dst, const PGXPValue &rs, uint32_t a, int32_t imm, uint32_t result) {
    if (!halves_independent(slo(a) + imm, shi(a), result)) return set_invalid(dst, result);
    const Halves h = operand_halves(rs, a);
    if (!h.precise) return set_invalid(dst, result);
    PGXPValue d{};
    // Added as unsigned, so that an overflow wraps instead of being undefined.
    d.x16 = int32_t(uint32_t(h.x) + uint32_t(imm) * 65536u);
    d.y16 = h.y;
    d.flags = uint16_t(kXY | derived_bits(rs, a));
    d.value = result;
    d.gen = s_gen;
    if (live(rs) && (rs.flags & (kXY | PGXP_Z_VALID)) == (kXY | PGXP_Z_VALID) &&
        !(rs.flags & PGXP_UNCLAMPED) && rs.value == a && rs.z != 0) {
        d.z = rs.z;
        d.flags |= PGXP_Z_VALID;
    }
    // This rule works out no new proj, so the destination keeps the one it had, just as
    // set_invalid leaves it.
    std::memcpy(d.proj, dst.proj, sizeof d.proj);
    dst = d;
}

// Offset rule with two registers (ADD/ADDU/SUB/SUBU in CPU mode).
void offset_regs(PGXPValue &dst, const PGXPValue &rs, uint32_t a, const PGXPValue &rt, uint32_t b, bool sub,
                 uint32_t result) {
    // Subtracting 0x00020001 from 0x00050003 gives halves 2 and 3, matching the real result
    // 0x00030002, so the halves can be treated apart.
    const int32_t lo = sub ? slo(a) - slo(b) : slo(a) + slo(b);
    const int32_t hi = sub ? shi(a) - shi(b) : shi(a) + shi(b);
    if (!halves_independent(lo, hi, result)) return set_invalid(dst, result);
    const Halves p = operand_halves(rs, a), q = operand_halves(rt, b);
    // One precise operand is enough; the other then contributes its integer halves.
    if (!p.precise && !q.precise) return set_invalid(dst, result);
    PGXPValue d{};
    d.x16 = int32_t(sub ? uint32_t(p.x) - uint32_t(q.x) : uint32_t(p.x) + uint32_t(q.x));
    d.y16 = int32_t(sub ? uint32_t(p.y) - uint32_t(q.y) : uint32_t(p.y) + uint32_t(q.y));
    d.flags = uint16_t(kXY | derived_bits(rs, a) | derived_bits(rt, b));
    d.value = result;
    d.gen = s_gen;
    // The first operand's depth is tried first. The second operand's depth is considered for
    // additions but not for subtractions.
    if (depth_operand(rs, a))
        keep_depth(d, rs, &rt);
    else if (!sub && depth_operand(rt, b))
        keep_depth(d, rt, &rs);
    std::memcpy(d.proj, dst.proj, sizeof d.proj);
    dst = d;
}

// Acceptance of one precise half of a bitwise operand against its integer
// half: derived window, the preserve-projection window, or the same pixel.
bool bitwise_accept(int32_t precise, uint32_t half, bool derived) {
    const int32_t integer = int16_t(half);
    const int64_t d = int64_t(precise) - int64_t(integer) * 65536;
    // A derived half may lie less than 1 pixel below or less than 2 above its integer: for 10,
    // anything above 9 and below 12.
    if (derived) return d >= -65535 && d <= 131071;
    // Reads the low 11 bits as a signed coordinate. The wider window, less than 4 below to less
    // than 5 above, needs bits 11 and 12 to repeat the sign and excludes -1024 and 1023, the
    // limits the GTE clamps screen coordinates to.
    const int32_t s11 = int32_t(half << 21) >> 21;
    const uint32_t sign_bits = (half >> 11) & 3u;
    if (s_preserve_projection && s11 >= -1023 && s11 <= 1022 && sign_bits == (s11 < 0 ? 3u : 0u))
        return d >= -262143 && d <= 327679;
    return (precise >> 16) == integer;
}

// Bitwise rule: each half is carried from the first operand whose half
// still matches, is accepted, and differs from the result's half only in
// bits 11-15 (the sign and flag bits games pack above the coordinate).
void alu_bitwise(PGXPValue &dst, const PGXPValue &a, uint32_t av, const PGXPValue *b, uint32_t bv,
                 uint32_t result) {
    PGXPValue d{};
    d.value = result;
    d.gen = s_gen;
    const PGXPValue *ops[2] = {&a, b};
    uint32_t vals[2] = {av, bv};
    // The operand with a depth goes first, so that it supplies the halves when both would do and
    // its depth can survive.
    if (b && !has_depth(a) && has_depth(*b)) {
        ops[0] = b;
        ops[1] = &a;
        vals[0] = bv;
        vals[1] = av;
    }
    int from[2] = {-1, -1};
    for (int half = 0; half < 2; ++half) {
        const uint16_t valid = half ? PGXP_Y_VALID : PGXP_X_VALID;
        const uint16_t derived = half ? PGXP_Y_DERIVED : PGXP_X_DERIVED;
        const int shift = half ? 16 : 0;
        const uint32_t rh = (result >> shift) & 0xFFFFu;
        for (int i = 0; i < 2; ++i) {
            const PGXPValue *o = ops[i];
            if (!o || !live(*o) || (o->flags & PGXP_UNCLAMPED) || !(o->flags & valid)) continue;
            const uint32_t oh = (vals[i] >> shift) & 0xFFFFu;
            // The shadow half must still equal the operand's half, otherwise it describes an older
            // value.
            if (((o->value >> shift) & 0xFFFFu) != oh) continue;
            const int32_t precise = half ? o->y16 : o->x16;
            if (!bitwise_accept(precise, oh, (o->flags & derived) != 0)) continue;
            if (((rh ^ oh) & 0x07FFu) != 0) continue;
            // Applies the change in the upper bits to the integer part and keeps the fraction.
            // With oh 0x0012, rh 0x8012 and a precise 0x00128000, the result is 0x80128000:
            // integer half 0x8012, still with a fraction of one half.
            const int32_t out = int32_t(uint32_t(precise) + (rh - oh) * 65536u);
            (half ? d.y16 : d.x16) = out;
            d.flags |= uint16_t(valid | (o->flags & derived));
            from[half] = i;
            break;
        }
        // A half that came out as zero without a source is an exact 0, so it counts as valid.
        if (from[half] < 0 && rh == 0) d.flags |= valid;
    }
    // Both halves must come from the same operand, otherwise its depth would not belong to the
    // resulting point.
    if (from[0] >= 0 && from[0] == from[1]) keep_depth(d, *ops[from[0]], ops[1 - from[0]]);
    std::memcpy(d.proj, dst.proj, sizeof d.proj);
    dst = d;
}

// Shift rule (CPU mode, amount 16): a precise half moves between X and Y.
void alu_shift16(PGXPValue &dst, const PGXPValue &src, uint32_t rtv, bool left, uint32_t result) {
    set_invalid(dst, result);
    const bool ok = live(src) && !(src.flags & PGXP_UNCLAMPED);
    if (left) {
        if (ok && (src.flags & PGXP_X_VALID) && lo16(src.value) == lo16(rtv)) {
            dst.y16 = src.x16;
            dst.flags |= uint16_t(PGXP_Y_VALID | ((src.flags & PGXP_X_DERIVED) ? PGXP_Y_DERIVED : 0));
        }
        // A left shift fills the low half with zeros, so X is exactly 0.
        dst.x16 = 0;
        dst.flags |= PGXP_X_VALID;
    } else {
        if (ok && (src.flags & PGXP_Y_VALID) && hi16(src.value) == hi16(rtv)) {
            dst.x16 = src.y16;
            dst.flags |= uint16_t(PGXP_X_VALID | ((src.flags & PGXP_Y_DERIVED) ? PGXP_X_DERIVED : 0));
        }
        // The upper half now holds the shift's fill, an exact integer: 0xFFF60000 shifted right
        // arithmetically is 0xFFFFFFF6, so Y becomes 0xFFFF0000, or -1.0.
        dst.y16 = int32_t(result & 0xFFFF0000u);
        dst.flags |= PGXP_Y_VALID;
    }
}

// A register's precise number, when it has one for the value v.
bool readable(uint32_t r, uint32_t v, double *out) {
    if (r == 0) return false;
    if (scalar_live(s_gpr_s[r], v)) {
        *out = s_gpr_s[r].value;
        return true;
    }
    const PGXPValue &s = s_gpr[r];
    if (!live(s) || s.value != v || (s.flags & kXY) != kXY) return false;
    // X stands for the whole word only if the word is a sign- or zero-extended 16-bit number and Y
    // is just its upper half. In the zero-extended case X is read signed, so 65536 is added back:
    // for v 0xFFF6 and an x of -9.5 the number is 65526.5.
    if (!(is_s16(v) || v <= 0xFFFFu) || s.y16 != int32_t(v & 0xFFFF0000u)) return false;
    *out = double(s.x16) / 65536.0 + ((v <= 0xFFFFu && (v & 0x8000u)) ? 65536.0 : 0.0);
    return true;
}

// An operand's number: its scalar, or its integer when it has none.
bool operand_number(uint32_t r, uint32_t v, bool is_signed, double *out) {
    if (r == 0) {
        *out = 0.0;
        return false;
    }
    if (readable(r, v, out)) return true;
    *out = is_signed ? double(int32_t(v)) : double(v);
    return false;
}

// The scalar the destination of an ALU instruction gets in CPU mode.
bool alu_scalar(uint32_t insn, uint32_t result, uint32_t a, uint32_t b, double *out) {
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u, funct = insn & 63u;
    const int64_t r32 = int32_t(result);
    double x = 0.0, y = 0.0;
    if (op == 0x08 || op == 0x09) {
        if (!readable(rs, a, &x)) return false;
        // 0x7FFFFFFF plus 1 is 2147483648 in 64 bits but reads back as -2147483648, so the scalar
        // is dropped.
        if (int64_t(int32_t(a)) + int64_t(int32_t(b)) != r32) return false;
        *out = x + double(int32_t(b));
        return true;
    }
    if (op != 0) return false;
    switch (funct) {
        case 0x00:
        case 0x04: {
            // The immediate form passes the amount itself; the variable form passes a register, of
            // which the CPU uses the low five bits.
            const uint32_t n = funct == 0 ? b : (b & 31u);
            // With no bits lost, the scalar scales along: 3.25 over the word 3, shifted by 4,
            // becomes 52.0 over the word 48.
            if (!readable(rt, a, &x) || (int64_t(int32_t(a)) * (int64_t(1) << n)) != r32) return false;
            *out = std::ldexp(x, int(n));
            return true;
        }
        case 0x03:
        case 0x07: {
            const uint32_t n = funct == 3 ? b : (b & 31u);
            // The scalar keeps what the integer shift drops: 5.0 shifted right by 1 is 2.5, while
            // the word is 2.
            if (!readable(rt, a, &x)) return false;
            *out = std::ldexp(x, -int(n));
            return true;
        }
        case 0x02:
        case 0x06: {
            const uint32_t n = funct == 2 ? b : (b & 31u);
            // A logical shift of a negative word brings zeros into the top and no longer equals a
            // division, so it is refused.
            if (!readable(rt, a, &x) || int32_t(a) < 0) return false;
            *out = std::ldexp(x, -int(n));
            return true;
        }
        case 0x10:
        case 0x12: {
            const PGXPScalar &s = s_gpr_s[funct == 0x10 ? kHi : kLo];
            if (!scalar_live(s, result)) return false;
            *out = s.value;
            return true;
        }
        case 0x11:
        case 0x13:
            return readable(rs, a, out);
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23: {
            const bool sub = funct >= 0x22;
            // Both operands are read before either result is tested, because one precise operand
            // is enough and the other's integer is then needed too.
            const bool ra = operand_number(rs, a, true, &x), rb = operand_number(rt, b, true, &y);
            if (!ra && !rb) return false;
            const int64_t ia = rs ? int32_t(a) : 0, ib = rt ? int32_t(b) : 0;
            if ((sub ? ia - ib : ia + ib) != r32) return false;
            *out = sub ? x - y : x + y;
            return true;
        }
        case 0x25:
            // OR with exactly one zero register is a plain move, so the scalar of the other
            // register carries over.
            if ((rs == 0) != (rt == 0)) return readable(rs ? rs : rt, result, out);
            return false;
        default:
            return false;
    }
}

// Called after the write, so dst shows the new entry, while src is the shadow the store started
// from.
void note_store(uint8_t opcode, uint32_t reg, uint32_t address, uint32_t value, const PGXPValue &src,
                const PGXPValue *dst) {
    if (!s_store_ring) return;
    const uint64_t n = s_store_seq++;
    // The mask works as a modulo only because the ring size is a power of two; the newest store
    // overwrites the oldest.
    PgxpStoreRecord &r = s_store_ring[n & (kPgxpStoreRingSize - 1)];
    r.seq = n;
    r.frame = s_trace_frame ? uint32_t(*s_trace_frame) : 0;
    r.pc = s_trace_pc ? *s_trace_pc : 0;
    r.address = address;
    r.value = value;
    r.opcode = opcode;
    r.reg = uint8_t(reg);
    // The caller hands kNoShadow for $zero; GTE register 0 (VXY0) has a shadow.
    const bool src_live = live(src);
    r.src_live = src_live ? 1 : 0;
    r.src_flags = src_live ? src.flags : 0;
    const bool dst_live = dst && live(*dst);
    r.dst_flags = dst_live ? dst->flags : 0;
    r.x16 = dst ? dst->x16 : 0;
    r.y16 = dst ? dst->y16 : 0;
}

// GTE registers 14 and 15 (SXY2, SXYP) mirror each other after a CPU write.
void mirror_sxy(uint32_t reg) {
    if (reg == 14)
        s_gte[15] = s_gte[14];
    else if (reg == 15)
        s_gte[14] = s_gte[15];
}

}  // namespace

namespace pgxp_detail {

// Can be called again without effect once the ring exists. On failure the pointer stays null and
// recording stays off.
bool store_ring_alloc() {
    if (s_store_ring) return true;
    s_store_ring = static_cast<PgxpStoreRecord *>(std::calloc(kPgxpStoreRingSize, sizeof(PgxpStoreRecord)));
    return s_store_ring != nullptr;
}

}  // namespace pgxp_detail

extern "C" void psx_pgxp_load(CPUState *, uint32_t insn, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    const uint32_t op = insn >> 26, rt = (insn >> 16) & 31u;
    if (rt == 0) return;
    // Whatever is loaded replaces the register, so its old scalar goes before any of the returns
    // below.
    scalar_clear(s_gpr_s[rt]);
    PGXPValue &d = s_gpr[rt];
    // LWL at byte 3 and LWR at byte 0 of a word load all four bytes on this little-endian CPU, so
    // they count as LW.
    const bool whole =
        op == 0x23 || (op == 0x22 && (address & 3u) == 3u) || (op == 0x26 && (address & 3u) == 0);
    if (whole) {
        PGXPValue *e = pgxp_ptr(address);
        // Even a load can change the memory entry, because pv_validate works on it in place, so
        // its pre-image is saved first.
        if (e) ck_note(e);
        if (e && live(*e)) {
            pv_validate(*e, value);
            d = *e;
        } else {
            set_invalid(d, value);
        }
        return;
    }
    if (op == 0x21 || op == 0x25) {
        // A halfword load starts with Y as the exact sign or zero fill and X not valid. X is added
        // below if the shadow half in memory matches the loaded half.
        set_invalid(d, value);
        d.y16 = int32_t(value & 0xFFFF0000u);
        d.flags = PGXP_Y_VALID;
        const PGXPValue *e = pgxp_ptr(address);
        if (!e || !live(*e) || (e->flags & PGXP_UNCLAMPED)) return;
        const bool high = (address & 2u) != 0;
        const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
        const uint32_t half = high ? hi16(e->value) : lo16(e->value);
        if (!(e->flags & valid) || half != lo16(value)) return;
        // The loaded half lands in the register's X whichever half of the word it came from, so a
        // derived Y in memory becomes a derived X.
        d.x16 = high ? e->y16 : e->x16;
        d.flags =
            uint16_t(kXY | ((e->flags & (high ? PGXP_Y_DERIVED : PGXP_X_DERIVED)) ? PGXP_X_DERIVED : 0));
        return;
    }
    // Byte loads and partial LWL or LWR keep no precise half, just the word.
    set_invalid(d, value);
}

extern "C" void psx_pgxp_store(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    const uint32_t op = insn >> 26, rt = (insn >> 16) & 31u;
    PGXPValue *e = pgxp_ptr(address);
    if (!e) return;
    // Saved before any of the branches below changes the entry.
    ck_note(e);
    const bool high = (address & 2u) != 0;
    const uint16_t clear_half = high ? 0xFF91u : 0xFFA2u;
    if (op == 0x28) {  // SB
        if (!live(*e)) return;
        // The byte's place within the word. At offset 2 the lane is 16, so storing 0xAA over
        // 0x11223344 gives 0x11AA3344; the tracked word stays current and the other half can still
        // match.
        const uint32_t lane = (address & 3u) * 8u;
        e->z = 0;
        e->value = (e->value & ~(0xFFu << lane)) | ((value & 0xFFu) << lane);
        e->flags &= clear_half;
        return;
    }
    if (op == 0x29) {  // SH
        const uint32_t lane = high ? 16u : 0u;
        const uint32_t h = value & 0xFFFFu;
        // A dead entry is started afresh. The half not being stored reads as 0 but gets no valid
        // flag.
        if (!live(*e)) {
            e->x16 = e->y16 = 0;
            e->flags = 0;
            e->value = h << lane;
            e->gen = s_gen;
        }
        e->value = (e->value & ~(0xFFFFu << lane)) | (h << lane);
        e->flags &= clear_half;
        e->z = 0;
        const uint16_t valid = high ? PGXP_Y_VALID : PGXP_X_VALID;
        const uint16_t derived = high ? PGXP_Y_DERIVED : PGXP_X_DERIVED;
        int32_t &precise = high ? e->y16 : e->x16;
        bool done = false;
        const PGXPScalar &sc_rt = s_gpr_s[rt];
        // The value argument is compared in its low 16 bits only, so when a CPU state is given the
        // scalar must also match the full register.
        if (s_cpu_mode && rt != 0 && sc_rt.gen == s_gen && (!cpu || sc_rt.word == cpu->gpr[rt]) &&
            lo16(sc_rt.word) == h) {
            const double sc = s_gpr_s[rt].value, diff = sc - double(int16_t(h));
            // Same window as for derived halves. For h 10, a scalar of 9.5 is accepted and stored
            // as 0x00098000; its floor is 9, not 10, so the half is marked derived.
            if (diff > -1.0 && diff < 2.0) {
                const double f = std::floor(sc);
                precise = int32_t(std::floor(sc * 65536.0));
                e->flags |= uint16_t(valid | (f != double(int16_t(h)) ? derived : 0));
                done = true;
            }
        }
        const PGXPValue &s = shadow_of(rt);
        // Without a usable scalar the register's X half is taken, since SH stores the low half
        // wherever in the word it goes.
        if (!done && live(s) && (s.flags & PGXP_X_VALID) && !(s.flags & PGXP_UNCLAMPED) &&
            lo16(s.value) == h) {
            precise = s.x16;
            e->flags |= uint16_t(valid | ((s.flags & PGXP_X_DERIVED) ? derived : 0));
        }
        note_store(0x29, rt, address, value, s, e);
        return;
    }
    // SWL at byte 3 and SWR at byte 0 write the full word, just like SW.
    const bool whole =
        op == 0x2B || (op == 0x2A && (address & 3u) == 3u) || (op == 0x2E && (address & 3u) == 0);
    if (!whole) {
        // A partial SWL or SWR mixes bytes of two words, so the entry is dropped.
        e->gen = 0;
        return;
    }
    // Copied now because pv_validate below may change the register's shadow, and the ring should
    // show it as it was before the store.
    const PGXPValue src = shadow_of(rt);
    if (rt != 0 && live(s_gpr[rt])) {
        pv_validate(s_gpr[rt], value);
        *e = s_gpr[rt];
    } else {
        set_invalid(*e, value);
    }
    // When the word is one signed 16-bit number, the scalar overrides the halves copied above, so
    // this has to come after them. Y becomes the plain sign fill and the depth is dropped.
    if (s_cpu_mode && rt != 0 && scalar_live(s_gpr_s[rt], value) && is_s16(value)) {
        const double sc = s_gpr_s[rt].value, diff = sc - double(int32_t(value));
        if (diff > -1.0 && diff < 2.0) {
            e->x16 = int32_t(std::floor(sc * 65536.0));
            e->y16 = int32_t(value & 0xFFFF0000u);
            e->z = 0;
            e->flags = uint16_t(kXY | (std::floor(sc) != double(int32_t(value)) ? PGXP_X_DERIVED : 0));
        }
    }
    // LWL-style partners SWR and SWL that write a full word are logged under SW's opcode as well.
    note_store(0x2B, rt, address, value, src, e);
}

extern "C" void psx_pgxp_alu(CPUState *, uint32_t insn, uint32_t result, uint32_t a, uint32_t b) {
    if (!g_pgxp_active) return;
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u, rd = (insn >> 11) & 31u;
    const uint32_t funct = insn & 63u;
    const bool cpu = s_cpu_mode != 0;
    uint32_t dst;
    if (op == 0) {
        // MTHI and MTLO write HI or LO rather than rd, and so use the two extra slots.
        if (funct == 0x11 || funct == 0x13)
            dst = funct == 0x11 ? kHi : kLo;
        else
            dst = rd;
    } else {
        dst = rt;
    }
    // Writes to register 0 are discarded by the CPU, so there is no shadow to update.
    if (dst == 0) return;
    PGXPValue &d = s_gpr[dst];
    // A local copy, because move_from takes its source as writable and the shared constant must
    // not be handed to it.
    PGXPValue zero = kNoShadow;
    PGXPValue &srs = rs ? s_gpr[rs] : zero;
    PGXPValue &srt = rt ? s_gpr[rt] : zero;

    switch (op) {
        case 0x08:
        case 0x09:
            // Adding 0 is how registers are often copied, so it counts as a move outside CPU mode
            // too.
            if ((insn & 0xFFFFu) == 0)
                move_from(d, srs, result);
            else if (cpu)
                offset_imm(d, srs, a, int32_t(b), result);
            else
                set_invalid(d, result);
            break;
        case 0x0C:
        case 0x0E:
            alu_bitwise(d, srs, a, nullptr, 0, result);
            break;
        case 0x0D: {
            const PGXPValue src = srs;
            alu_bitwise(d, src, a, nullptr, 0, result);
            // Completes a LUI/ORI pair. After LUI 0x0010, ORI 0x0020 changes low bits of X, so
            // alu_bitwise carries Y (16.0) but not X. With the old low half 0, the new one is just
            // the immediate, and X becomes 0x00200000 (32.0).
            if (!(d.flags & PGXP_X_VALID) && lo16(a) == 0) {
                d.x16 = int32_t((insn & 0xFFFFu) << 16);
                d.flags |= PGXP_X_VALID;
            }
            break;
        }
        case 0x0F:
            // LUI makes both halves known exactly: X is 0 and Y is the immediate.
            set_invalid(d, result);
            d.y16 = int32_t(result & 0xFFFF0000u);
            d.flags = kXY;
            break;
        case 0x00:
            switch (funct) {
                case 0x00:
                case 0x02:
                case 0x03:
                case 0x04:
                case 0x06:
                case 0x07: {
                    // Function codes below 4 carry the amount in the instruction; the others take
                    // the low five bits of a register.
                    const uint32_t n = funct < 4 ? b : (b & 31u);
                    if (cpu && n == 16)
                        alu_shift16(d, PGXPValue(srt), a, funct == 0 || funct == 4, result);
                    else
                        set_invalid(d, result);
                    break;
                }
                case 0x10:
                case 0x12:
                    if (cpu)
                        move_from(d, s_gpr[funct == 0x10 ? kHi : kLo], result);
                    else
                        set_invalid(d, result);
                    break;
                case 0x11:
                case 0x13:
                    if (cpu && rs != 0)
                        move_from(d, s_gpr[rs], result);
                    else
                        set_invalid(d, result);
                    break;
                case 0x20:
                case 0x21:
                    // Adding the zero register is a move in either mode. Only a true sum needs CPU
                    // mode.
                    if (rt == 0)
                        move_from(d, srs, result);
                    else if (rs == 0)
                        move_from(d, srt, result);
                    else if (cpu)
                        offset_regs(d, PGXPValue(srs), a, PGXPValue(srt), b, false, result);
                    else
                        set_invalid(d, result);
                    break;
                case 0x22:
                case 0x23:
                    // Only a zero rt makes this a move; with a zero rs it is a negation and goes
                    // through the offset rule.
                    if (rt == 0)
                        move_from(d, srs, result);
                    else if (cpu)
                        offset_regs(d, PGXPValue(srs), a, PGXPValue(srt), b, true, result);
                    else
                        set_invalid(d, result);
                    break;
                case 0x25:
                    // OR with one zero register is a move and keeps the full shadow; any other OR
                    // falls through to the bitwise rule.
                    if ((rs == 0) != (rt == 0)) {
                        move_from(d, rs ? srs : srt, result);
                        break;
                    }
                    [[fallthrough]];
                case 0x24:
                case 0x26:
                case 0x27: {
                    const PGXPValue x = srs, y = srt;
                    alu_bitwise(d, x, a, &y, b, result);
                    break;
                }
                default:
                    set_invalid(d, result);
                    break;
            }
            break;
        default:
            set_invalid(d, result);
            break;
    }

    // The scalar is computed into a local first, because the destination may also be a source
    // whose scalar alu_scalar still has to read.
    if (cpu) {
        double v = 0.0;
        if (alu_scalar(insn, result, a, b, &v))
            scalar_set(s_gpr_s[dst], v, result);
        else
            scalar_clear(s_gpr_s[dst]);
    }
}

extern "C" void psx_pgxp_muldiv(CPUState *, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value,
                                uint32_t rt_value) {
    if (!g_pgxp_active) return;
    // Both results start out as plain words, so each return below leaves no old shadow behind. LO
    // may then regain a scalar, HI does not.
    set_invalid(s_gpr[kHi], hi);
    set_invalid(s_gpr[kLo], lo);
    scalar_clear(s_gpr_s[kHi]);
    scalar_clear(s_gpr_s[kLo]);
    if (!s_cpu_mode) return;
    const uint32_t funct = insn & 63u, rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u;
    const bool is_unsigned = funct == 0x19 || funct == 0x1B;
    // The operands are read as signed below, which agrees with the unsigned instructions only
    // while both top bits are clear.
    if (is_unsigned && ((rs_value | rt_value) & 0x80000000u)) return;
    double x = 0.0, y = 0.0;
    const bool ra = operand_number(rs, rs_value, true, &x), rb = operand_number(rt, rt_value, true, &y);
    // With two integer operands there is no precision to carry on.
    if (!ra && !rb) return;
    if (funct == 0x18 || funct == 0x19) {
        const int64_t p = int64_t(int32_t(rs_value)) * int64_t(int32_t(rt_value));
        // The scalar is valid only if the product fits LO as a signed word: 70000 times 70000 is
        // 4900000000, so it gets none.
        if (p == int64_t(int32_t(lo))) scalar_set(s_gpr_s[kLo], x * y, lo);
        return;
    }
    // The precise divisor is tested too, since it can be 0.0 while its integer word is not.
    if (rt_value == 0 || y == 0.0) return;
    // The one signed quotient that does not fit 32 bits.
    if (rs_value == 0x80000000u && rt_value == 0xFFFFFFFFu) return;
    // The fraction that the integer division drops is kept: a precise 7.0 divided by 2 gives 3.5
    // over the word 3.
    scalar_set(s_gpr_s[kLo], x / y, lo);
}

extern "C" void psx_pgxp_cop2(CPUState *, uint32_t insn, uint32_t value, uint32_t address) {
    if (!g_pgxp_active) return;
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u, rd = (insn >> 11) & 31u;
    const bool cpu = s_cpu_mode != 0;
    if (op == 0x12) {
        switch (rs) {
            case 0x00:  // MFC2
            case 0x02:  // CFC2
                if (rt == 0) return;
                // Control register shadows are filled in CPU mode only, so elsewhere CFC2 delivers
                // just the word.
                if (rs == 0x02 && !cpu) {
                    set_invalid(s_gpr[rt], value);
                    scalar_clear(s_gpr_s[rt]);
                    return;
                }
                {
                    PGXPValue &src = rs == 0 ? s_gte[rd] : s_gtc[rd];
                    const PGXPScalar &ss = rs == 0 ? s_gte_s[rd] : s_gtc_s[rd];
                    move_from(s_gpr[rt], src, value);
                    if (cpu && scalar_live(ss, value))
                        s_gpr_s[rt] = ss;
                    else
                        scalar_clear(s_gpr_s[rt]);
                }
                return;
            case 0x04: {  // MTC2
                PGXPValue &g = s_gte[rd];
                if (rt != 0 && live(s_gpr[rt]))
                    move_from(g, s_gpr[rt], value);
                else
                    set_invalid(g, value);
                scalar_clear(s_gte_s[rd]);
                // Registers 8 to 11 are IR0 to IR3, the only ones that take a scalar from MTC2,
                // and only for a signed 16-bit word. The early return skips nothing, as mirroring
                // concerns 14 and 15.
                if (cpu && rd >= 8 && rd <= 11) {
                    if (rt != 0 && scalar_live(s_gpr_s[rt], value) && is_s16(value)) {
                        s_gte_s[rd] = s_gpr_s[rt];
                        return;
                    }
                }
                mirror_sxy(rd);
                return;
            }
            case 0x06:  // CTC2
                if (cpu && rt != 0) {
                    move_from(s_gtc[rd], s_gpr[rt], value);
                    if (scalar_live(s_gpr_s[rt], value))
                        s_gtc_s[rd] = s_gpr_s[rt];
                    else
                        scalar_clear(s_gtc_s[rd]);
                } else {
                    // Writes outside CPU mode still replace the shadow, so that nothing from an
                    // earlier write survives.
                    set_invalid(s_gtc[rd], value);
                    scalar_clear(s_gtc_s[rd]);
                }
                return;
            default:
                return;
        }
    }
    if (op == 0x32) {  // LWC2
        PGXPValue *e = pgxp_ptr(address);
        PGXPValue &g = s_gte[rt];
        if (!e) {
            set_invalid(g, value);
        } else {
            // move_from reconciles the memory entry in place, so its pre-image has to be saved
            // first.
            ck_note(e);
            move_from(g, *e, value);
        }
        scalar_clear(s_gte_s[rt]);
        mirror_sxy(rt);
        return;
    }
    if (op == 0x3A) {  // SWC2
        PGXPValue *e = pgxp_ptr(address);
        if (!e) return;
        ck_note(e);
        // Keeps the register's shadow as it was before pv_validate, for the ring record below.
        const PGXPValue src = s_gte[rt];
        if (live(s_gte[rt])) {
            pv_validate(s_gte[rt], value);
            *e = s_gte[rt];
        } else {
            set_invalid(*e, value);
        }
        note_store(0x3A, rt, address, value, live(src) ? src : kNoShadow, e);
    }
}

// Filled by position, so the order must match the fields of PgxpHooksTable.
extern "C" const PgxpHooksTable pgxp_hooks_table = {psx_pgxp_load, psx_pgxp_store, psx_pgxp_alu,
                                                    psx_pgxp_muldiv, psx_pgxp_cop2};

// Returns the number of stores recorded so far and hands out the live ring, not a copy. The newest
// record is at (count - 1) modulo size; with a count of size + 5, the oldest one left has seq 5.
uint64_t pgxp_store_ring(const PgxpStoreRecord **ring, uint32_t *size) {
    if (ring) *ring = s_store_ring;
    if (size) *size = s_store_ring ? kPgxpStoreRingSize : 0;
    return s_store_ring ? s_store_seq : 0;
}

// Either pointer may be null, in which case note_store writes 0 for that field.
void pgxp_set_trace_sources(const uint32_t *pc, const uint64_t *frame) {
    s_trace_pc = pc;
    s_trace_frame = frame;
}
