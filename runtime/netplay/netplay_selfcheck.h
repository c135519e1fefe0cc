#pragma once
// The rollback determinism self-check (PSX_RB_SELFCHECK): on one machine and
// without netplay it saves a snapshot at a safe point, records a window of
// frames (the pads applied and the per-part state digests), then reloads
// the snapshot and replays the recorded pads several times, comparing the
// digests frame by frame; each window reports PASS or FAIL. Emulation
// thread only; the records are fixed arrays, the blob is made once per
// window.

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"
#include "netplay/netplay_digest.h"
#include "netplay/netplay_pad.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kSelfcheckMaxSpan = 120, kSelfcheckFirstWindow = 900, kSelfcheckArmFrames = 10 };

typedef struct SelfcheckSettings {
    int enabled;
    uint32_t interval, span, prime;
    int fault, mash;
    uint32_t mash_rate, mash_seed;
} SelfcheckSettings;

// One frame: the pads applied and the state digests after it.
typedef struct SelfcheckRecord {
    PsxNetPad pads[8];
    NetplayCoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    NetplaySioDigestParts sio;
} SelfcheckRecord;

// The machine's counters logged before each load and at each replay's
// start (diagnostic only: they show what a load leaves behind).
typedef struct SelfcheckAmbient {
    uint32_t dirty_resume, irq_resume, irq_chk_pc;
    uint64_t irq_chk_cyc, tot_chk, fast_m;
    uint32_t code_gen;
    uint64_t stores, irqctx;
    int32_t ls_sup, ls_mode, idle_skip;
    int32_t ovl, freeze;  // overlay modules registered; their loading frozen
    uint32_t txt_div;
    uint64_t kb_clean, kb_mism;
} SelfcheckAmbient;

// What the check needs of the machine. The defaults are the real machine;
// tests put a small model in their place.
typedef struct SelfcheckMachine {
    int (*netplay_active)(void);
    int (*hle_scheduler)(void);
    int (*game_started)(void);
    int (*display_24bit)(void);
    int (*user_save_pending)(void);
    // Snapshot of the whole machine into the check's blob (its size in
    // bytes, 0 when it failed); restore from it.
    size_t (*save)(const CPUState *cpu, uint32_t bios_word, uint32_t entry_word);
    int (*load)(CPUState *cpu, uint32_t bios_word, uint32_t entry_word);
    void (*discard)(void);
    // The machine after a restore: clocks, interrupts, CD-ROM deadlines,
    // cycles since vblank, the host's frame count, the overlay loader's
    // misses, the SPU's CD-audio path, the front end, the GPU's present and
    // the input the pad ports held when the blob was taken.
    void (*after_load)(CPUState *cpu, uint32_t cycles_since_vblank, uint64_t host_frame);
    uint32_t (*cycles_since_vblank)(void);
    uint64_t (*host_frame)(void);
    uint64_t (*cycle_count)(void);
    void (*ambient)(SelfcheckAmbient *out);
    // Prints the newest interrupt context that had vblank pending.
    void (*log_vblank_irqctx)(const char *tag);
    // Holds (1) or lets go (0) the loading of native overlay modules, which
    // would change the machine between the recording and its replays.
    void (*overlay_freeze)(int on);
    int (*safe_pc)(uint32_t pc);
    // Candidates after the hint: last interrupt check, compiled resume.
    uint32_t (*last_check_pc)(void);
    uint32_t (*compiled_resume_pc)(void);
    void (*digests)(const CPUState *cpu, SelfcheckRecord *out);
    void (*apply_pad)(unsigned port, const PsxNetPad *pad);
    // Resumes the guest at pc (does not return on the real machine).
    void (*resume_at)(uint32_t pc);
    void (*clear_resume_latch)(void);
} SelfcheckMachine;

extern const SelfcheckMachine g_selfcheck_real_machine;

void selfcheck_read_settings(SelfcheckSettings *out);
// Null puts the real machine back.
void selfcheck_set_machine(const SelfcheckMachine *machine);
// Forgets every window and turns the check off (tests).
void selfcheck_reset(void);

// Window counts and the last report's cold and warm mismatch counts.
typedef struct SelfcheckStatus {
    int phase;
    uint32_t windows, passed, failed, aborted;
    uint32_t cold_mismatches, cold_first_idx, warm_mismatches, drift;
    uint32_t span, interval;
} SelfcheckStatus;
void selfcheck_status(SelfcheckStatus *out);

// The digest parts that differ (names separated by ","), their count.
int selfcheck_diff_parts(const SelfcheckRecord *a, const SelfcheckRecord *b, char *names, size_t n);

// The pseudo-random pad word generator of the mash mode.
uint32_t selfcheck_mash_step(uint32_t *state);

void psx_selfcheck_init(CPUState *cpu, uint32_t bios_checksum, uint32_t entry_pc);
void psx_selfcheck_poll(CPUState *cpu, uint32_t hint_pc);
void psx_selfcheck_finish_frame(int hold);
void psx_selfcheck_flush_load(void);
int psx_selfcheck_enabled(void);
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_replay_input(void);

#ifdef __cplusplus
}
#endif
