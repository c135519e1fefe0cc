// The interpreter's side of precise-vertex tracking: the operands each
// instruction kind hands to the ALU, load, store, multiply/divide and COP2
// hooks, called after the instruction's architectural effect.

#include "core/interp_pgxp.h"

#include "psx_pgxp.h"

void interp_pgxp_special(CPUState *cpu, uint32_t insn, uint32_t rsv, uint32_t rtv) {
    const uint32_t funct = insn & 63u, rd = (insn >> 11) & 31u, sa = (insn >> 6) & 31u;
    const uint32_t result = cpu->gpr[rd];
    switch (funct) {
        case 0x00:
        case 0x02:
        case 0x03:
            psx_pgxp_alu(cpu, insn, result, rtv, sa);
            break;
        case 0x04:
        case 0x06:
        case 0x07:
            psx_pgxp_alu(cpu, insn, result, rtv, rsv);
            break;
        case 0x10:
        case 0x12:
            psx_pgxp_alu(cpu, insn, result, result, 0);
            break;
        case 0x11:
        case 0x13:
            psx_pgxp_alu(cpu, insn, rsv, rsv, 0);
            break;
        case 0x18:
        case 0x19:
        case 0x1A:
        case 0x1B:
            psx_pgxp_muldiv(cpu, insn, cpu->hi, cpu->lo, rsv, rtv);
            break;
        case 0x2A:
        case 0x2B:
            psx_pgxp_alu(cpu, insn, result, 0, 0);
            break;
        default:
            if (funct >= 0x20 && funct <= 0x27) psx_pgxp_alu(cpu, insn, result, rsv, rtv);
            break;
    }
}

void interp_pgxp_primary(CPUState *cpu, uint32_t insn, uint32_t rsv, uint32_t address, uint32_t value) {
    const uint32_t op = insn >> 26, rs = (insn >> 21) & 31u, rt = (insn >> 16) & 31u;
    const uint32_t simm = uint32_t(int32_t(int16_t(insn & 0xFFFFu))), uimm = insn & 0xFFFFu;
    switch (op) {
        case 0x08:
        case 0x09:
            psx_pgxp_alu(cpu, insn, cpu->gpr[rt], rsv, simm);
            break;
        case 0x0A:
        case 0x0B:
        case 0x0F:
            psx_pgxp_alu(cpu, insn, cpu->gpr[rt], 0, 0);
            break;
        case 0x0C:
        case 0x0D:
        case 0x0E:
            psx_pgxp_alu(cpu, insn, cpu->gpr[rt], rsv, uimm);
            break;
        case 0x10:  // MFC0/CFC0 write a register the shadow no longer describes
            if (rs == 0x00 || rs == 0x02) psx_pgxp_alu(cpu, insn, cpu->gpr[rt], 0, 0);
            break;
        case 0x12:
            if (rs == 0x00 || rs == 0x02 || rs == 0x04 || rs == 0x06)
                psx_pgxp_cop2(cpu, insn, cpu->gpr[rt], 0);
            break;
        case 0x20:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x24:
        case 0x25:
        case 0x26:
            psx_pgxp_load(cpu, insn, address, value);
            break;
        case 0x28:
        case 0x29:
        case 0x2A:
        case 0x2B:
        case 0x2E:
            psx_pgxp_store(cpu, insn, address, value);
            break;
        case 0x32:
        case 0x3A:
            psx_pgxp_cop2(cpu, insn, value, address);
            break;
        default:
            break;
    }
}
