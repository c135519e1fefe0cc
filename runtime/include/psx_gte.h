#pragma once
// The geometry coprocessor (COP2) as translated code and the interpreter
// reach it: command words and the register transfers of MTC2/MFC2/CTC2/CFC2/
// LWC2/SWC2. The 64 GTE registers live in CPUState (gte_data, gte_ctrl) in
// canonical form; the timing side (psx_gte_stall, psx_gte_read) is in
// psx_cycles.h.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs one command word and charges its latency (waiting for the previous
// command first); returns 0.
uint32_t gte_execute(CPUState *cpu, uint32_t command);

uint32_t gte_read_data(CPUState *cpu, uint32_t index);
uint32_t gte_read_ctrl(CPUState *cpu, uint32_t index);
void gte_write_data(CPUState *cpu, uint32_t index, uint32_t value);
void gte_write_ctrl(CPUState *cpu, uint32_t index, uint32_t value);

// SWC2 after the word is in memory: carries a precise value for the stored
// data register (reg) along with the guest address, where one is kept.
void gte_precision_store_word(uint32_t address, uint32_t reg);

#ifdef __cplusplus
}
#endif
