#pragma once
// BIOS calls answered on the host: the B-table event functions served
// directly on the kernel's event control blocks in guest RAM, and the
// one-shot skip of the BIOS shell's intro before the game starts. Both act
// through the dispatcher's BIOS hook; a ring records the kernel calls seen.

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// One observed or served kernel call (72 bytes).
typedef struct HleCallRecord {
    uint64_t seq;
    uint64_t first_cycle;
    uint64_t last_cycle;
    uint32_t id;  // 0xA0, 0xB0, 0xC0, or the shell entry for a boot skip
    uint32_t fn;  // t1
    uint32_t a0, a1, a2, a3;
    uint32_t ra;
    uint32_t result;  // v0 when served, else 0
    uint32_t repeat;
    uint32_t tcb;  // current thread control block
    uint8_t kind;  // 0 left to the BIOS, 1 served, 2 boot skip
    uint8_t in_exception;
} HleCallRecord;

#define PSX_HLE_RING_LEN 16384u

// The plan's inputs, in order, and its outputs.
typedef struct BiosHlePlanInput {
    uint32_t hle_requested;  // bios_hle (PSX_BIOS_HLE)
    uint32_t keep_intro;     // bios_hle_keep_intro (PSX_BIOS_HLE_KEEP_INTRO)
    uint32_t fast_boot;
    uint32_t image_has_hle;    // deliver-event return address known
    uint32_t image_has_shell;  // shell entry known
    uint32_t game_entry_known;
} BiosHlePlanInput;

typedef struct BiosHlePlan {
    uint32_t call_hle;
    uint32_t boot_skip;
    uint32_t call_hle_unavailable;
    uint32_t boot_skip_unavailable;
} BiosHlePlan;

int bios_hle_dispatch(CPUState *cpu, uint32_t target);
void psx_bios_hle_configure(int call_hle, int boot_skip);
void psx_bios_hle_plan(BiosHlePlan *out, const BiosHlePlanInput *in);
// Replaces the two requested flags by PSX_BIOS_HLE / PSX_BIOS_HLE_KEEP_INTRO
// when those are set (non-empty; a leading '0' means off).
void psx_bios_hle_plan_input_apply_env(BiosHlePlanInput *in);
// Prints the "unavailable" lines of a plan for the named image, then
// configures from it.
void psx_bios_hle_apply_plan(const BiosHlePlan *plan, const char *image_name);

int psx_bios_hle_enabled(void);
int psx_bios_hle_boot_skip_enabled(void);
int psx_bios_hle_boot_turbo_active(void);
const char *psx_bios_hle_backend_name(void);

uint64_t psx_hle_ring_seq(void);
const HleCallRecord *psx_hle_ring_entry(uint64_t seq);

#ifdef __cplusplus
}
#endif
