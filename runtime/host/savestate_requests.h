#pragma once
// Save-state requests and the safe-point poll: requests only queue a slot;
// the interrupt check calls savestate_poll, which serves them when the guest
// stands where it can be captured and resumed. Emulation thread only.

#include <stddef.h>
#include <stdint.h>

#include "core/core_savestate_hooks.h"
#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SAVESTATE_DEFER_TIMEOUT_MS 2000u

typedef struct SavestateStatus {
    uint32_t generation;
    uint32_t pending;
    uint32_t last_ok;
    uint32_t last_op;  // 1 load, 0 save
    uint32_t last_slot;
} SavestateStatus;

// g_psx_savestate_pending (core_savestate_hooks.h) is 1 while a request is
// queued; the interrupt check reads it.

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t *data, size_t len);

void savestate_set_title_blocked(int blocked);
int savestate_title_blocked(void);
int savestate_pending(void);
void savestate_get_status(SavestateStatus *status);
void savestate_status_json(char *buf, size_t size);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
uint32_t savestate_last_save_pc(void);
// Why the last served load was refused, for the player ("saved from another
// disc"); "" when it loaded or failed for no reason of its own.
const char *savestate_last_load_refusal(void);

void savestate_poll(CPUState *cpu, uint32_t hint);
uint32_t savestate_resolve_resume_pc(const CPUState *cpu, uint32_t hint);
int savestate_resume_pc_ok(uint32_t pc);

// Cancels everything queued (title blocking, a content scope change).
void savestate_cancel_all_requests(void);

// Tests only: the millisecond clock of the deferral, the restart after a
// successful load (default: the scheduler, which does not return), and the
// start state (the load-trace switch is read again at the next load).
void savestate_set_clock_for_tests(uint64_t (*now_ms)(void));
void savestate_set_resume_for_tests(void (*resume)(uint32_t pc));
void savestate_requests_reset_for_tests(void);

#ifdef __cplusplus
}
#endif
