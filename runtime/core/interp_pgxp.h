#pragma once
// The interpreter's calls into precise-vertex tracking, taken only while
// tracking is active (g_pgxp_active): each picks the hook and its operands
// for one executed instruction.

#include <stdint.h>

#include "cpu_state.h"

// A SPECIAL instruction that fell through its switch: rsv and rtv are the
// operand registers' values before it ran.
__attribute__((noinline)) void interp_pgxp_special(CPUState *cpu, uint32_t insn, uint32_t rsv, uint32_t rtv);
// Any other instruction that completed in place: immediates, COP0/COP2
// transfers, loads and stores. address is the effective address of a memory
// access and value the loaded register value or the stored data.
__attribute__((noinline)) void interp_pgxp_primary(CPUState *cpu, uint32_t insn, uint32_t rsv,
                                                   uint32_t address, uint32_t value);
