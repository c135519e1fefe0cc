#pragma once
// Precise-vertex tracking as the interpreter and compiled overlay code reach
// it: the five CPU instruction hooks, called after an instruction's
// architectural effect, and the switch they test first. Each hook returns at
// once while tracking is off, so an interpreter with tracking off pays one
// branch per instruction kind.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while precise tracking is on and not suppressed.
extern uint32_t g_pgxp_active;

// LB, LBU, LH, LHU, LW, LWL, LWR: the effective address and the register's
// new value.
void psx_pgxp_load(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
// SB, SH, SW, SWL, SWR after memory was written: the effective address and
// the byte, the halfword or the full source register.
void psx_pgxp_store(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
// Register moves, arithmetic and logic after the destination was written;
// a and b are the operands the instruction used (see the table in
// pgxp_cpu.cpp).
void psx_pgxp_alu(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
// MULT, MULTU, DIV, DIVU with HI and LO already set.
void psx_pgxp_muldiv(CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value,
                     uint32_t rt_value);
// MFC2, CFC2, MTC2, CTC2, LWC2 and SWC2: the word moved and, for LWC2 and
// SWC2, the effective address.
void psx_pgxp_cop2(CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address);

// The table compiled overlays receive, in this order.
typedef struct PgxpHooksTable {
    void (*load)(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
    void (*store)(CPUState *cpu, uint32_t insn, uint32_t address, uint32_t value);
    void (*alu)(CPUState *cpu, uint32_t insn, uint32_t result, uint32_t a, uint32_t b);
    void (*muldiv)(CPUState *cpu, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs_value,
                   uint32_t rt_value);
    void (*cop2)(CPUState *cpu, uint32_t insn, uint32_t value, uint32_t address);
} PgxpHooksTable;
extern const PgxpHooksTable pgxp_hooks_table;

#ifdef __cplusplus
}
#endif
