#pragma once
// The guest R3000A state record shared by translated code, the interpreter
// and every runtime subsystem. One record exists per session; the start-up
// frame owns it and everything else holds a plain pointer. Kept free of heavy
// includes: every generated file and most runtime files include it.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

// Field order and widths are fixed: translated code, save states and the
// rollback digests address this layout directly.
typedef struct CPUState {
    uint32_t gpr[32];       // r0..r31 (r29 stack pointer, r31 return address)
    uint32_t pc;            // pending guest address, 0 = none
    uint32_t hi;            // multiply/divide HI
    uint32_t lo;            // multiply/divide LO
    uint32_t cop0[32];      // coprocessor-0 registers; 12 SR, 13 Cause, 14 EPC
    uint32_t gte_data[32];  // GTE data registers 0..31
    uint32_t gte_ctrl[32];  // GTE control registers 0..31

    // Guest memory callbacks, always in this order. Loads return the value
    // zero-extended; stores use the low half / low byte for narrow widths.
    PsxReadFn read32;
    PsxWriteFn write32;
    PsxReadFn read16;
    PsxWriteFn write16;
    PsxReadFn read8;
    PsxWriteFn write8;

    uint64_t hilo_ready_cycle;  // guest cycle at which HI/LO become readable
    uint64_t gte_busy_until;    // guest cycle at which the GTE command ends

    // Load-timing pipeline; keeps its reset values while load timing is off.
    uint8_t ld_credit[33];     // per-register overlap credit; [32] is a sink
    uint8_t ld_slot;           // credit consumed by the next instruction step
    uint8_t ld_last_reg;       // register of the load that retired last
    uint8_t ld_pending_reg;    // destination of the load in flight, 32 = none
    int32_t ld_pending_value;  // credit the pending load leaves when it retires
} CPUState;

enum {
    PSX_COP0_SR = 12,
    PSX_COP0_CAUSE = 13,
    PSX_COP0_EPC = 14,
};

#define PSX_RESET_VECTOR 0xBFC00000u
#define PSX_RESET_SR 0x00400000u /* BEV set */
#define PSX_LD_NO_REG 32u

// Fills the record with its start-up contents: every byte zero, no pending
// load, pc at the reset vector, SR with BEV set and the six callbacks bound
// to the guest memory accessors.
void psx_cpu_state_reset(CPUState *cpu);

#ifdef __cplusplus
}
#endif
