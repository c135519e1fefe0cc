// Recognition of the game's backdrop parallax step in a window of guest
// code: a quotient formed as the high word of camera * 0x66666667 shifted
// right by 5, then two instructions that add offsets to it. Those two
// instructions are tagged with a kind (1 or 2) and the distance between
// their offsets; the interpreter hands both to the widescreen engine.
#include "core/interp_ws_sites.h"

#include "core/insn_fields.h"
#include "psx_memory.h"

#include <cstdlib>

extern "C" const uint32_t *ws_backdrop_window_words(void);

namespace {

constexpr int kRange = 48;  // instructions searched above a MULT
constexpr int kMaxRecords = 32;
constexpr int kCameraChainSteps = 7;
constexpr uint32_t kMagic = 0x66666667u;
constexpr uint32_t kCameraHalf = 0x1F800176u;

// The window under analysis; set by psx_ws_backdrop_kind_at.
const uint32_t *s_words = nullptr;
int s_n = 0;

inline uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t sa_of(uint32_t w) { return (w >> 6) & 31u; }
inline uint32_t fn_of(uint32_t w) { return w & 63u; }

bool is_special(uint32_t w, uint32_t fn) { return op_of(w) == 0 && fn_of(w) == fn; }
bool is_jalr(uint32_t w) { return is_special(w, 0x09); }
bool is_cond_branch(uint32_t w) {
    const uint32_t op = op_of(w);
    return op == 1 || (op >= 4 && op <= 7);
}
bool is_jump(uint32_t w) { return op_of(w) == 2 || op_of(w) == 3 || is_special(w, 0x08) || is_jalr(w); }

// ADDU/OR with exactly one non-zero operand: the register copied, else -1.
int copy_source(uint32_t w) {
    if (!(is_special(w, 0x21) || is_special(w, 0x25))) return -1;
    const uint32_t a = rs_of(w), b = rt_of(w);
    if ((a == 0) == (b == 0)) return -1;
    return int(a != 0 ? a : b);
}

// The register an instruction writes, or -1.
int written_reg(uint32_t w) {
    const uint32_t op = op_of(w);
    if (op == 0) {
        const uint32_t fn = fn_of(w);
        const bool writes = fn == 0 || fn == 2 || fn == 3 || fn == 4 || fn == 6 || fn == 7 || fn == 9 ||
                            fn == 0x10 || fn == 0x12 || (fn >= 32 && fn <= 43);
        return writes ? int(rd_of(w)) : -1;
    }
    if ((op == 0x10 || op == 0x12) && (rs_of(w) == 0 || rs_of(w) == 2)) return int(rt_of(w));
    if ((op >= 8 && op <= 15) || (op >= 32 && op <= 38)) return int(rt_of(w));
    return -1;
}

// The index of the instruction that defines reg, walking upward from the
// instruction above `index` to `lower`; -1 when the walk fails. A call on
// the way clobbers everything but r16-r23; a point reached only by a
// branch (the instruction two above is a J) continues above the delay
// slot of its unique branch.
int find_definer(int index, int lower, uint32_t reg) {
    const bool saved = reg >= 16 && reg <= 23;
    int point = index;
    for (int guard = 0; guard < 4 * s_n + 8; ++guard) {
        if (point - 2 >= lower && point - 2 < s_n && op_of(s_words[point - 2]) == 2) {
            int found = -1, count = 0;
            for (int b = 0; b < s_n; ++b) {
                if (is_cond_branch(s_words[b]) && b + 1 + simm_of(s_words[b]) == point) {
                    found = b;
                    ++count;
                }
            }
            if (count != 1) return -1;
            point = found + 2;  // next examined: the branch's delay slot
            continue;
        }
        const int i = point - 1;
        if (i < lower || i < 0 || i >= s_n) return -1;
        const uint32_t w = s_words[i];
        if ((op_of(w) == 3 || is_jalr(w)) && !saved) return -1;
        if (written_reg(w) == int(reg)) return i;
        point = i;
    }
    return -1;
}

// The constant operand of a MULT: LUI, ADDIU/ORI over a proven constant
// (budget 2), or a one-register copy (budget 3).
bool mult_constant(int index, int lower, uint32_t reg, uint32_t *value) {
    if (reg == 0) return false;
    const int d = find_definer(index, lower, reg);
    if (d < 0) return false;
    const uint32_t w = s_words[d];
    int v = 0;
    switch (op_of(w)) {
        case 0x0F:
            *value = (w & 0xFFFFu) << 16;
            return true;
        case 0x09:
        case 0x0D: {
            if (rs_of(w) != 0 && !psx_ws_bd_constant(d, lower, rs_of(w), 2, &v)) return false;
            const uint32_t base = rs_of(w) != 0 ? uint32_t(v) : 0u;
            *value = op_of(w) == 0x09 ? base + uint32_t(simm_of(w)) : base | (w & 0xFFFFu);
            return true;
        }
        default: {
            const int src = copy_source(w);
            if (src < 0 || !psx_ws_bd_constant(d, lower, uint32_t(src), 3, &v)) return false;
            *value = uint32_t(v);
            return true;
        }
    }
}

struct Use {
    int index;
    int32_t offset;
    uint32_t dest;
};

// A use of the quotient register q: ADDI/ADDIU from q, or a copy of q.
bool use_of(uint32_t w, uint32_t q, Use *u, int index) {
    if ((op_of(w) == 0x08 || op_of(w) == 0x09) && rs_of(w) == q && rt_of(w) != 0) {
        *u = Use{index, simm_of(w), rt_of(w)};
        return true;
    }
    if (copy_source(w) == int(q) && rd_of(w) != q && rd_of(w) != 0) {
        *u = Use{index, 0, rd_of(w)};
        return true;
    }
    return false;
}

struct Record {
    uint32_t addr;
    int kind;
    int value;
};

Record s_records[kMaxRecords];
int s_record_count = 0;

void record(uint32_t addr, int kind, int value) {
    if (s_record_count < kMaxRecords) s_records[s_record_count++] = Record{addr, kind, value};
}

// For the MULT at m: the quotient and its two uses.
void tag_uses(int m, uint32_t base) {
    int sra = -1;
    uint32_t q = 0;
    for (int i = m + 1; i < s_n && i <= m + 16 && sra < 0; ++i) {
        const uint32_t w = s_words[i];
        if (is_cond_branch(w) || is_jump(w)) return;
        if (!is_special(w, 0x10)) continue;
        const uint32_t h = rd_of(w);
        for (int j = i + 1; j < s_n && j <= m + 16; ++j) {
            const uint32_t x = s_words[j];
            if (is_cond_branch(x) || is_jump(x)) return;
            if (is_special(x, 0x03) && sa_of(x) == 5 && rt_of(x) == h) {
                sra = j;
                q = rd_of(x);
                break;
            }
        }
        if (sra < 0) return;
    }
    if (sra < 0 || q == 0) return;

    Use first{}, second{};
    bool have_first = false, have_second = false;
    int end = sra + 9;
    int stop_after = -1;  // the delay slot of a J is the last instruction scanned
    for (int i = sra + 1; i < s_n && i <= end && !have_second; ++i) {
        const uint32_t w = s_words[i];
        if (stop_after >= 0 && i > stop_after) break;
        const uint32_t op = op_of(w);
        if (op == 1 || op == 3 || (op >= 4 && op <= 7)) break;
        if (op == 2 || is_special(w, 0x08) || is_jalr(w)) {
            stop_after = i + 1;
            continue;
        }
        Use u{};
        if (!have_first) {
            // A copy of q followed by the game's sign-fold sequence is stepped over.
            if (use_of(w, q, &u, i) && u.offset == 0 && i + 5 < s_n) {
                const uint32_t d = u.dest;
                const uint32_t sll = (q << 16) | (q << 11) | (16u << 6);
                const uint32_t bgez = (1u << 26) | (q << 21) | (1u << 16) | 3u;
                const uint32_t addiu = s_words[i + 3];
                const bool addiu_ok = op_of(addiu) == 0x09 && rs_of(addiu) == d && rt_of(addiu) == q;
                const uint32_t clear = (d << 11) | 0x21u;
                if (s_words[i + 1] == sll && s_words[i + 2] == bgez && addiu_ok && s_words[i + 4] == clear &&
                    s_words[i + 5] == addiu) {
                    end = i + 14;
                    i += 5;
                    continue;
                }
            }
            if (use_of(w, q, &u, i)) {
                first = u;
                have_first = true;
                continue;
            }
            const bool addu2 = is_special(w, 0x21) && rs_of(w) != 0 && rt_of(w) != 0;
            if ((addu2 || is_special(w, 0x23)) && (rs_of(w) == q || rt_of(w) == q)) {
                q = rd_of(w);
                continue;
            }
            if (written_reg(w) == int(q)) break;
            continue;
        }
        if (use_of(w, q, &u, i)) {
            if (u.dest == first.dest) continue;  // a second copy into the same register
            second = u;
            have_second = true;
            break;
        }
        const bool addu2 = is_special(w, 0x21) && rs_of(w) != 0 && rt_of(w) != 0;
        if ((addu2 || is_special(w, 0x23)) && (rs_of(w) == q || rt_of(w) == q)) break;
        const int wr = written_reg(w);
        if (wr == int(q) || wr == int(first.dest)) break;
    }
    if (!have_second) return;
    const int32_t diff = second.offset - first.offset;
    if (diff == 0) return;
    const int value = std::abs(diff);
    const int first_kind = diff < 1 ? 2 : 1;
    record(base + 4u * uint32_t(first.index), first_kind, value);
    record(base + 4u * uint32_t(second.index), 3 - first_kind, value);
}

}  // namespace

extern "C" {

int psx_ws_bd_constant(int index, int lower, uint32_t reg, int budget, int *value) {
    if (reg == 0) {
        *value = 0;
        return 1;
    }
    if (budget < 0) return 0;
    const int d = find_definer(index, lower, reg);
    if (d < 0) return 0;
    const uint32_t w = s_words[d];
    int v = 0;
    switch (op_of(w)) {
        case 0x0F:
            *value = int((w & 0xFFFFu) << 16);
            return 1;
        case 0x09:
        case 0x0D:
            if (rs_of(w) != 0 && (budget == 0 || !psx_ws_bd_constant(d, lower, rs_of(w), budget - 1, &v)))
                return 0;
            *value =
                op_of(w) == 0x09 ? int(uint32_t(v) + uint32_t(simm_of(w))) : int(uint32_t(v) | (w & 0xFFFFu));
            return 1;
        default: {
            const int src = copy_source(w);
            if (src < 0 || budget == 0) return 0;
            return psx_ws_bd_constant(d, lower, uint32_t(src), budget - 1, value);
        }
    }
}

int psx_ws_bd_camera(int index, int lower, uint32_t reg, int budget) {
    if (reg == 0 || budget <= 0) return 0;
    const int d = find_definer(index, lower, reg);
    if (d < 0) return 0;
    const uint32_t w = s_words[d];
    const uint32_t op = op_of(w);
    if (op == 0x21 || op == 0x25) {  // LH, LHU
        int b = 0;
        return psx_ws_bd_constant(d, lower, rs_of(w), 3, &b) &&
               uint32_t(b) + uint32_t(simm_of(w)) == kCameraHalf;
    }
    if (op == 0x08 || op == 0x09) return psx_ws_bd_camera(d, lower, rs_of(w), budget - 1);
    if (is_special(w, 0x21)) {
        return (rs_of(w) != 0 && psx_ws_bd_camera(d, lower, rs_of(w), budget - 1)) ||
               (rt_of(w) != 0 && psx_ws_bd_camera(d, lower, rt_of(w), budget - 1));
    }
    if (is_special(w, 0x23)) return psx_ws_bd_camera(d, lower, rs_of(w), budget - 1);
    if (is_special(w, 0x25)) {
        const int src = copy_source(w);
        return src > 0 && psx_ws_bd_camera(d, lower, uint32_t(src), budget - 1);
    }
    return 0;
}

int psx_ws_backdrop_kind_at(int n, uint32_t base, uint32_t pc, int *value) {
    s_words = ws_backdrop_window_words();
    s_n = n;
    s_record_count = 0;
    for (int m = 0; m < n; ++m) {
        const uint32_t w = s_words[m];
        if (!is_special(w, 0x18) || rs_of(w) == rt_of(w)) continue;
        const int lower = m > kRange ? m - kRange : 0;
        bool proven = false;
        for (int swap = 0; swap < 2 && !proven; ++swap) {
            const uint32_t c = swap ? rt_of(w) : rs_of(w);
            const uint32_t cam = swap ? rs_of(w) : rt_of(w);
            uint32_t v = 0;
            proven = mult_constant(m, lower, c, &v) && v == kMagic &&
                     psx_ws_bd_camera(m, lower, cam, kCameraChainSteps);
        }
        if (proven) tag_uses(m, base);
    }
    const uint32_t p = pc & 0x1FFFFFFFu & g_psx_ram_mask & ~3u;
    for (int i = 0; i < s_record_count; ++i) {
        if (s_records[i].addr == p) {
            if (value) *value = s_records[i].value;
            return s_records[i].kind;
        }
    }
    if (value) *value = 0;
    return 0;
}

}  // extern "C"
