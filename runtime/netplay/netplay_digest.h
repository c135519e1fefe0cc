#pragma once
// 32-bit CRC-32 digests of the machine's state, split by part so that a
// disagreement between peers also names the device that diverged: the core
// digest (CPU registers, clock, root counters, RAM, dirty-page map and the
// title's own digest) for every tick, and the device digests over the
// bytes each device's save-state writer produces. Emulation thread only;
// the snapshot scratch buffers only grow, so a steady-state digest does not
// allocate.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetplayCoreDigestParts {
    uint32_t cpu;     // registers
    uint32_t clock;   // cycle count, interrupt registers, vblank phase, I-cache tags
    uint32_t timers;  // root counters
    uint32_t ram;     // main RAM (0 without RAM)
    uint32_t dirty;   // dirty-page bitmap (0 without words)
    uint32_t mod;     // the title profile's digest (0 when it offers none)
    uint32_t core;    // the combination
} NetplayCoreDigestParts;

// The SIO section's five subsections: pads, memory-card protocol, pacing,
// metadata, rumble.
typedef struct NetplaySioDigestParts {
    uint32_t pads;
    uint32_t memcard;
    uint32_t pacing;
    uint32_t meta;
    uint32_t rumble;
} NetplaySioDigestParts;

// Zeroed, then filled; a null CPU record leaves it zero.
void netplay_core_digest_parts(const CPUState *cpu, NetplayCoreDigestParts *out);
uint32_t netplay_core_digest(const CPUState *cpu);
// The core and CD-ROM digests combined; 0 for a null record.
uint32_t netplay_master_digest(const CPUState *cpu);

uint32_t netplay_cdrom_digest(void);
// GPU registers (their last 12 bytes, presentation bookkeeping, left out)
// and all of VRAM.
uint32_t netplay_av_digest(void);
// SPU registers, SPU RAM (left out with PSX_RB_SPU_DIG_REGS_ONLY=1) and the
// CD audio waiting in its input ring.
uint32_t netplay_spu_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_mdec_digest(void);
// The SPU and MDEC digests combined.
uint32_t netplay_aux_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
// The SIO section without its rumble subsection.
uint32_t netplay_sio_digest(void);
void netplay_sio_digest_parts(NetplaySioDigestParts *out);
// The aux, CD-ROM, scratchpad, DMA and SIO digests combined.
uint32_t netplay_baseline_ext_digest(void);

#ifdef __cplusplus
}
#endif
