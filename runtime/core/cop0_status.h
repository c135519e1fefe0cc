#pragma once
// The coprocessor-0 registers the exception, system-call and scheduler code
// touch, and the status register's three-deep stack of interrupt-enable and
// mode bits: an exception entry pushes it two bits up, a return pops it.

#include <stdint.h>

#include "cpu_state.h"

constexpr uint32_t kSR = PSX_COP0_SR, kCause = PSX_COP0_CAUSE, kEPC = PSX_COP0_EPC;

inline uint32_t sr_push(uint32_t sr) { return (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu); }
inline uint32_t sr_pop(uint32_t sr) { return (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu); }
