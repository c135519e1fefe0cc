// GTE register file: canonical slot forms, unpack/pack between CPUState and
// GTEState, and the register transfer rules of MTC2/MFC2/CTC2/CFC2.

#include <cstring>

#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/gte_nclip.h"
#include "devices/gte_slots.h"
#include "devices/gte_state.h"

namespace Tessary::GTE {

// Applies the GTE's register transfer rules to two forms of the register file: the 32-bit slots in
// CPUState, which guest transfers read and write directly, and the typed GTEState that commands
// work on. The mtc2/mfc2/ctc2/cfc2 functions serve GTEState, and the extern read and write
// functions serve the slots. Because the slots store derived registers as well (SXYP, IRGB/ORGB,
// LZCR), a slot write has to bring those up to date, while GTEState works out colour and count on
// reading. The hook table defined here starts out all null, so callers test an entry before using
// it.
GteHooks g_gte_hooks = {};

namespace {

inline uint32_t sext16(uint32_t v) { return gte_sext16(v); }
inline uint32_t zext16(uint32_t v) { return v & 0xFFFFu; }
inline uint32_t orgb_of(int32_t ir1, int32_t ir2, int32_t ir3) { return gte_orgb_of(ir1, ir2, ir3); }

// The error bit is worked out from the error bits of the written value, so it agrees with them
// afterwards.
inline uint32_t flag_from_write(uint32_t v) {
    uint32_t f = v & GTE_FLAG_WRITE_MASK;
    if (v & GTE_FLAG_ERROR_MASK) f |= GTE_FLAG_ERROR;
    return f;
}

// Folds the list of half-word control registers into one bit mask at compile time, so a lookup is
// a single shift.
constexpr uint32_t kCtrlHalfMask = [] {
    uint32_t m = 0;
    for (uint32_t i : kGteCtrlHalves) m |= 1u << i;
    return m;
}();

// The range test comes first because shifting a 32-bit value by 32 or more is undefined.
inline bool ctrl_is_half(uint32_t index) { return index < 32 && ((kCtrlHalfMask >> index) & 1u) != 0; }

// Each 5-bit colour field becomes an IR value in steps of 128: 0x1F gives 0xF80, so 0x7FFF sets
// all three to 0xF80.
inline void irgb_to_ir(uint32_t v, int16_t &ir1, int16_t &ir2, int16_t &ir3) {
    ir1 = int16_t((v & 0x1F) << 7);
    ir2 = int16_t(((v >> 5) & 0x1F) << 7);
    ir3 = int16_t(((v >> 10) & 0x1F) << 7);
}

}  // namespace

uint32_t gte_orgb(const GTEState &s) { return orgb_of(s.ir[1], s.ir[2], s.ir[3]); }

void gte_unpack(const CPUState *cpu, GTEState &s) { gte_unpack_groups<kGroupsAll>(cpu, s); }

void gte_mtc2(GTEState &s, uint32_t index, uint32_t value) {
    // Only the low eight bits select a register; values from 32 to 255 reach the default case and
    // change nothing.
    index &= 0xFF;
    switch (index) {
        case 0:
        case 2:
        case 4: {
            const int n = int(index / 2);
            // The even registers carry X in the low half and Y in the high half: index 2 gives n =
            // 1 and fills v[3] and v[4].
            s.v[3 * n] = int16_t(uint16_t(value));
            s.v[3 * n + 1] = int16_t(uint16_t(value >> 16));
            break;
        }
        case 1:
        case 3:
        case 5:
            s.v[3 * (index / 2) + 2] = int16_t(uint16_t(value));
            // The division drops the odd bit: index 3 gives 3 * 1 + 2, the Z entry v[5].
            break;
        case 6:
            s.rgbc = value;
            break;
        case 7:
            s.otz = uint16_t(value);
            break;
        case 8:
        case 9:
        case 10:
        case 11:
            s.ir[index - 8] = int16_t(uint16_t(value));
            break;
        case 12:
        case 13:
            s.sxy[index - 12] = value;
            break;
        case 14:
            // Entry 3 mirrors entry 2, so both change together.
            s.sxy[2] = s.sxy[3] = value;
            break;
        case 15:
            // Writing SXYP pushes the screen FIFO. The moves run from the oldest entry up, as the
            // reverse order would copy the new value through all of them.
            s.sxy[0] = s.sxy[1];
            s.sxy[1] = s.sxy[2];
            s.sxy[2] = s.sxy[3] = value;
            break;
        case 16:
        case 17:
        case 18:
        case 19:
            s.sz[index - 16] = uint16_t(value);
            break;
        case 20:
        case 21:
        case 22:
            s.rgb[index - 20] = value;
            break;
        case 23:
            s.res1 = value;
            break;
        case 24:
        case 25:
        case 26:
        case 27:
            s.mac[index - 24] = int32_t(value);
            break;
        case 28:
            // Nothing is stored for IRGB itself; a later read rebuilds the colour from the three
            // IR values.
            irgb_to_ir(value, s.ir[1], s.ir[2], s.ir[3]);
            break;
        case 30:
            s.lzcs = value;
            break;
        default:
            break;  // ORGB, LZCR and out-of-range indices
    }
}

uint32_t gte_mfc2(const GTEState &s, uint32_t index) {
    index &= 0xFF;
    switch (index) {
        case 0:
        case 2:
        case 4: {
            const int n = int(index / 2);
            // X passes through uint16_t first, or a negative X would fill the upper half with ones
            // and destroy Y.
            return uint32_t(uint16_t(s.v[3 * n])) | (uint32_t(uint16_t(s.v[3 * n + 1])) << 16);
        }
        case 1:
        case 3:
        case 5:
            // Z entries and IR values read back sign-extended, whereas OTZ and the SZ entries read
            // back zero-extended.
            return uint32_t(int32_t(s.v[3 * (index / 2) + 2]));
        case 6:
            return s.rgbc;
        case 7:
            return s.otz;
        case 8:
        case 9:
        case 10:
        case 11:
            return uint32_t(int32_t(s.ir[index - 8]));
        case 12:
        case 13:
        case 14:
            return s.sxy[index - 12];
        case 15:
            // Reading SXYP returns the newest point and does not move the FIFO.
            return s.sxy[2];
        case 16:
        case 17:
        case 18:
        case 19:
            return s.sz[index - 16];
        case 20:
        case 21:
        case 22:
            return s.rgb[index - 20];
        case 23:
            return s.res1;
        case 24:
        case 25:
        case 26:
        case 27:
            return uint32_t(s.mac[index - 24]);
        case 28:
        case 29:
            return gte_orgb(s);
        case 30:
            return s.lzcs;
        case 31:
            return gte_count_leading(s.lzcs);
        default:
            return 0;
    }
}

void gte_ctc2(GTEState &s, uint32_t index, uint32_t value) {
    index &= 0xFF;
    // Each test relies on the earlier ones having failed, so only the upper bound is checked and
    // the group's first index is subtracted: index 14 lands in bk[1].
    if (index < 5)
        s.rt[index] = value;
    else if (index < 8)
        s.tr[index - 5] = int32_t(value);
    else if (index < 13)
        s.llm[index - 8] = value;
    else if (index < 16)
        s.bk[index - 13] = int32_t(value);
    else if (index < 21)
        s.lcm[index - 16] = value;
    else if (index < 24)
        s.fc[index - 21] = int32_t(value);
    else if (index == 24)
        s.ofx = int32_t(value);
    else if (index == 25)
        s.ofy = int32_t(value);
    else if (index == 26)
        s.h = uint16_t(value);
    else if (index == 27)
        s.dqa = int16_t(uint16_t(value));
    else if (index == 28)
        s.dqb = int32_t(value);
    else if (index == 29)
        s.zsf3 = int16_t(uint16_t(value));
    else if (index == 30)
        s.zsf4 = int16_t(uint16_t(value));
    else if (index == 31)
        s.flag = flag_from_write(value);
    // Sign-extend the single-entry matrix words so reads match the slots.
    if (index == 4) s.rt[4] = sext16(value);
    if (index == 12) s.llm[4] = sext16(value);
    if (index == 20) s.lcm[4] = sext16(value);
}

uint32_t gte_cfc2(const GTEState &s, uint32_t index) {
    index &= 0xFF;
    if (index < 5) return index == 4 ? sext16(s.rt[4]) : s.rt[index];
    if (index < 8) return uint32_t(s.tr[index - 5]);
    if (index < 13) return index == 12 ? sext16(s.llm[4]) : s.llm[index - 8];
    if (index < 16) return uint32_t(s.bk[index - 13]);
    if (index < 21) return index == 20 ? sext16(s.lcm[4]) : s.lcm[index - 16];
    if (index < 24) return uint32_t(s.fc[index - 21]);
    switch (index) {
        case 24:
            return uint32_t(s.ofx);
        case 25:
            return uint32_t(s.ofy);
        case 26:
            // H is held unsigned for the division but reads back sign-extended: 0x8000 returns
            // 0xFFFF8000.
            return sext16(s.h);
        case 27:
            return uint32_t(int32_t(s.dqa));
        case 28:
            return uint32_t(s.dqb);
        case 29:
            return uint32_t(int32_t(s.zsf3));
        case 30:
            return uint32_t(int32_t(s.zsf4));
        case 31:
            return s.flag;
        default:
            return 0;
    }
}

// Rewrites every slot into its canonical form in place: what a command that
// changes nothing leaves, with the flag register's error bit worked out.
static void gte_cpu_canonicalize_backing(CPUState *cpu) {
    gte_pack_groups<0>(cpu, GTEState{});
    // Runs after the pack and works on the slot itself, so the error bit matches the flag bits
    // that are there.
    cpu->gte_ctrl[31] = flag_from_write(cpu->gte_ctrl[31]);
}

}  // namespace Tessary::GTE

using namespace Tessary::GTE;

// Normalises again on reading and takes derived registers from their sources, so the result does
// not depend on the derived slots: LZCR of a zeroed file reads 32 although its slot holds 0.
extern "C" uint32_t gte_read_data(CPUState *cpu, uint32_t index) {
    if (index > 31) return 0;
    const uint32_t *d = cpu->gte_data;
    switch (index) {
        case 1:
        case 3:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
            return sext16(d[index]);
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            return zext16(d[index]);
        case 15:
            return d[14];
        case 28:
        case 29:
            return orgb_of(int16_t(d[9]), int16_t(d[10]), int16_t(d[11]));
        case 31:
            return gte_count_leading(d[30]);
        default:
            return d[index];
    }
}

extern "C" uint32_t gte_read_ctrl(CPUState *cpu, uint32_t index) {
    if (index > 31) return 0;
    // No conversion is needed, since gte_write_ctrl has already put the value into its readable
    // form.
    return cpu->gte_ctrl[index];
}

// The slots stay canonical between transfers: a transfer stores its one
// register in canonical form, a command packs the whole file, and code that
// writes slots raw (save-state load) canonicalises them afterwards, so a
// transfer has nothing else to rewrite. The one slot outside that form is
// LZCR of the zeroed power-on file (0, where LZCS = 0 counts 32); every
// transfer refreshes it.
static inline void gte_refresh_lzcr(uint32_t *d) { d[31] = gte_count_leading(d[30]); }

extern "C" void gte_write_data(CPUState *cpu, uint32_t index, uint32_t value) {
    if (index > 31) return;
    gte_nclip_clear_zero_safe();
    uint32_t *d = cpu->gte_data;
    switch (index) {
        case 1:
        case 3:
        case 5:
        case 8:
            d[index] = sext16(value);
            break;
        case 9:
        case 10:
        case 11: {
            d[index] = sext16(value);
            // IR1..IR3 feed the packed colour, so both colour slots follow each write to one of
            // them; IR0 has no part in it and is handled above.
            const uint32_t orgb = orgb_of(int32_t(d[9]), int32_t(d[10]), int32_t(d[11]));
            d[28] = d[29] = orgb;
            break;
        }
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            d[index] = zext16(value);
            break;
        case 14:
            d[14] = d[15] = value;
            break;
        case 15:
            // The FIFO moves oldest first, before slots 14 and 15 take the new point.
            d[12] = d[13];
            d[13] = d[14];
            d[14] = d[15] = value;
            break;
        case 28: {
            int16_t ir1, ir2, ir3;
            irgb_to_ir(value, ir1, ir2, ir3);
            d[9] = sext16(uint16_t(ir1));
            d[10] = sext16(uint16_t(ir2));
            d[11] = sext16(uint16_t(ir3));
            // The 15 colour bits can be stored as they came, because expanding to IR and packing
            // again gives the same fields.
            d[28] = d[29] = value & 0x7FFFu;
            break;
        }
        case 29:
        case 31:
            break;  // ORGB and LZCR follow IR1..IR3 and LZCS
        default:
            d[index] = value;
            break;
    }
    gte_refresh_lzcr(d);
    // The hook runs after the slots have changed and gets the index as written, so a FIFO push
    // arrives as 15 and not 14. During a replay it is skipped, which keeps side runs out of
    // precise-vertex tracking.
    if (index >= GTE_D_SXY0 && index <= GTE_D_SXYP && g_gte_hooks.pgxp_reg_written && !gte_replaying())
        g_gte_hooks.pgxp_reg_written(int(index), value);
}

extern "C" void gte_write_ctrl(CPUState *cpu, uint32_t index, uint32_t value) {
    if (index > 31) return;
    gte_nclip_clear_zero_safe();
    // A control transfer refreshes LZCR too, so the first transfer of either kind brings the
    // power-on slot into line.
    gte_refresh_lzcr(cpu->gte_data);
    if (index == GTE_C_FLAG)
        cpu->gte_ctrl[31] = flag_from_write(value);
    else if (ctrl_is_half(index))
        cpu->gte_ctrl[index] = sext16(value);
    else
        cpu->gte_ctrl[index] = value;
}

extern "C" void gte_canonicalize_cpu_state(CPUState *cpu) {
    gte_cpu_canonicalize_backing(cpu);
    // Raw slot writes may bring in screen points unrelated to the positions remembered so far, so
    // the precision timeline is told to drop those.
    if (g_gte_hooks.precision_timeline_invalidate) g_gte_hooks.precision_timeline_invalidate();
}
