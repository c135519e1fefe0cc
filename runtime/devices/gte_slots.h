#pragma once
// Moving the register file between the CPUState slots and a GTEState by
// groups of registers, so that dispatch unpacks only what a command reads
// and packs back only what it writes. The slots a command does not write are
// put in their canonical form in place, so that after any command every
// slot is canonical.

#include <stdint.h>

#include <cstring>

#include "devices/gte_state.h"

namespace Tessary::GTE {

// Register groups of the file.
enum GteGroup : uint32_t {
    kGroupV = 1u << 0,       // V0..V2
    kGroupColour = 1u << 1,  // RGBC, RGB0..RGB2, RES1
    kGroupOtz = 1u << 2,
    kGroupIr = 1u << 3,  // IR0..IR3 (and so IRGB/ORGB)
    kGroupSxy = 1u << 4,
    kGroupSz = 1u << 5,
    kGroupMac = 1u << 6,
    kGroupLzcs = 1u << 7,
    kGroupRt = 1u << 8,     // rotation matrix and translation
    kGroupLight = 1u << 9,  // light and light colour matrices, background and far colour
    kGroupProj = 1u << 10,  // OFX, OFY, H, DQA, DQB
    kGroupZsf = 1u << 11,   // ZSF3, ZSF4
    kGroupFlag = 1u << 12,
    kGroupsAll = (1u << 13) - 1,
    // What any command may change.
    kGroupsResults = kGroupOtz | kGroupIr | kGroupSxy | kGroupSz | kGroupColour | kGroupMac | kGroupFlag,
};

inline uint32_t gte_sext16(uint32_t v) { return uint32_t(int32_t(int16_t(uint16_t(v)))); }

inline uint32_t gte_orgb_component(int32_t ir) {
    if (ir <= 0) return 0;
    const int32_t c = ir >> 7;
    return uint32_t(c > 31 ? 31 : c);
}

inline uint32_t gte_orgb_of(int32_t ir1, int32_t ir2, int32_t ir3) {
    return gte_orgb_component(ir1) | (gte_orgb_component(ir2) << 5) | (gte_orgb_component(ir3) << 10);
}

// Control registers holding a single 16-bit quantity (RT33, L33, LB3, H,
// DQA, ZSF3, ZSF4).
constexpr uint32_t kGteCtrlHalves[] = {4, 12, 20, 26, 27, 29, 30};

// The groups kIn of the slots into s (the other fields of s are left as
// they are).
template <uint32_t kIn>
inline __attribute__((always_inline)) void gte_unpack_groups(const CPUState *cpu, GTEState &s) {
    const uint32_t *d = cpu->gte_data;
    const uint32_t *c = cpu->gte_ctrl;
    if (kIn & kGroupV) {
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            s.v[3 * i] = int16_t(uint16_t(d[2 * i]));
            s.v[3 * i + 1] = int16_t(uint16_t(d[2 * i] >> 16));
            s.v[3 * i + 2] = int16_t(uint16_t(d[2 * i + 1]));
        }
    }
    if (kIn & kGroupColour) {
        s.rgbc = d[6];
        std::memcpy(s.rgb, d + 20, sizeof s.rgb);
        s.res1 = d[23];
    }
    if (kIn & kGroupOtz) s.otz = uint16_t(d[7]);
    if (kIn & kGroupIr) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) s.ir[i] = int16_t(uint16_t(d[8 + i]));
    }
    if (kIn & kGroupSxy) {
        s.sxy[0] = d[12];
        s.sxy[1] = d[13];
        s.sxy[2] = d[14];
        s.sxy[3] = d[14];
    }
    if (kIn & kGroupSz) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) s.sz[i] = uint16_t(d[16 + i]);
    }
    if (kIn & kGroupMac) std::memcpy(s.mac, d + 24, sizeof s.mac);
    if (kIn & kGroupLzcs) s.lzcs = d[30];
    // The matrices and vectors hold the words of their slots as they are.
    if (kIn & kGroupRt) {
        std::memcpy(s.rt, c, sizeof s.rt);
        std::memcpy(s.tr, c + 5, sizeof s.tr);
    }
    if (kIn & kGroupLight) {
        std::memcpy(s.llm, c + 8, sizeof s.llm);
        std::memcpy(s.bk, c + 13, sizeof s.bk);
        std::memcpy(s.lcm, c + 16, sizeof s.lcm);
        std::memcpy(s.fc, c + 21, sizeof s.fc);
    }
    if (kIn & kGroupProj) {
        s.ofx = int32_t(c[24]);
        s.ofy = int32_t(c[25]);
        s.h = uint16_t(c[26]);
        s.dqa = int16_t(uint16_t(c[27]));
        s.dqb = int32_t(c[28]);
    }
    if (kIn & kGroupZsf) {
        s.zsf3 = int16_t(uint16_t(c[29]));
        s.zsf4 = int16_t(uint16_t(c[30]));
    }
    if (kIn & kGroupFlag) s.flag = c[31] & GTE_FLAG_WRITE_MASK;
}

// After a command that changed only the groups kOut: writes those back and
// puts every other slot in its canonical form in place.
template <uint32_t kOut>
inline __attribute__((always_inline)) void gte_pack_groups(CPUState *cpu, const GTEState &s) {
    uint32_t *d = cpu->gte_data;
    uint32_t *c = cpu->gte_ctrl;
    // The inputs no command changes.
    d[1] = gte_sext16(d[1]);
    d[3] = gte_sext16(d[3]);
    d[5] = gte_sext16(d[5]);
    d[31] = gte_count_leading(d[30]);
#pragma GCC unroll 7
    for (uint32_t i : kGteCtrlHalves) c[i] = gte_sext16(c[i]);
    // What the command writes, or the slot's canonical form of itself.
    d[7] = (kOut & kGroupOtz) ? uint32_t(s.otz) : d[7] & 0xFFFFu;
    if (kOut & kGroupIr) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) d[8 + i] = uint32_t(int32_t(s.ir[i]));
    } else {
#pragma GCC unroll 4
        for (int i = 8; i < 12; ++i) d[i] = gte_sext16(d[i]);
    }
    if (kOut & kGroupSxy)
        std::memcpy(d + 12, s.sxy, sizeof s.sxy);
    else
        d[15] = d[14];
    if (kOut & kGroupSz) {
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) d[16 + i] = s.sz[i];
    } else {
#pragma GCC unroll 4
        for (int i = 16; i < 20; ++i) d[i] &= 0xFFFFu;
    }
    if (kOut & kGroupColour) std::memcpy(d + 20, s.rgb, sizeof s.rgb);
    if (kOut & kGroupMac) std::memcpy(d + 24, s.mac, sizeof s.mac);
    const uint32_t orgb =
        gte_orgb_of(int32_t(int16_t(d[9])), int32_t(int16_t(d[10])), int32_t(int16_t(d[11])));
    d[28] = orgb;
    d[29] = orgb;
    if (kOut & kGroupFlag) c[31] = s.flag;
}

}  // namespace Tessary::GTE
