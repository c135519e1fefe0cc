#pragma once
// The host side of the BIOS's guest threads. The kernel keeps thread control
// blocks (TCBs) in guest RAM; a thread change saves the running thread into
// its TCB and continues from another. Deterministic mode (the default) runs
// every guest thread on the emulation thread's stack and unwinds to the
// scheduler loop on each change; host-fiber mode gives each guest thread its
// own host fiber and switches fibers.

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

// Guest kernel words and the TCB layout.
#define PSX_KERNEL_PCB_PTR 0x108u
#define PSX_KERNEL_TCB_TABLE 0x110u
#define PSX_KERNEL_TCB_TABLE_SIZE 0x114u
#define PSX_KERNEL_EVCB_TABLE 0x120u
#define PSX_KERNEL_EVCB_TABLE_SIZE 0x124u
#define PSX_TCB_BYTES 192u
#define PSX_TCB_STATUS 0x00u
#define PSX_TCB_REG(i) (8u + 4u * (i))
#define PSX_TCB_RESUME 0x88u
#define PSX_TCB_HI 0x8Cu
#define PSX_TCB_LO 0x90u
#define PSX_TCB_SR 0x94u
#define PSX_TCB_CAUSE 0x98u
#define PSX_TCB_IN_USE 0x4000u
#define PSX_TCB_FREE 0x1000u

// Why control came back to the scheduler loop.
enum {
    PSX_SCHED_NONE = 0,
    PSX_SCHED_THREAD = 1,
    PSX_SCHED_RESUME = 2,
    PSX_SCHED_STOP = 3,
    PSX_SCHED_LOBBY = 4
};
typedef struct PsxSchedEscape {
    uint32_t kind;
    uint32_t target_tcb;
    uint32_t resume_pc;
} PsxSchedEscape;
extern PsxSchedEscape g_sched_escape;
extern uint32_t g_in_scheduler_run;
extern uint32_t g_sched_return_tcb;
extern uint32_t g_sched_top_level_resume;
extern uint32_t g_sched_restore_edge_check;
extern uint32_t g_return_to_lobby_req;

// The scheduler loop: returns on stop or return to lobby.
void psx_scheduler_run(CPUState *cpu);
// Resumes guest execution at pc after a state restore; does not return.
[[noreturn]] void psx_scheduler_resume_at(uint32_t pc);
int psx_scheduler_top_level_resume_active(void);
void psx_scheduler_top_level_resume_clear(void);
void psx_request_return_to_lobby(void);
int psx_return_to_lobby_requested(void);
void psx_clear_return_to_lobby(void);
// Unwinds to the scheduler loop with the given escape. Called on a guest
// thread's own fiber (host-fiber mode), it hands the escape to the loop's
// fiber, which takes it when it runs again (psx_scheduler_take_parked_escape).
[[noreturn]] void psx_scheduler_escape(uint32_t kind, uint32_t tcb, uint32_t pc);
void psx_scheduler_take_parked_escape(void);

// Mode: deterministic (1) or host fibers (0).
void psx_hle_scheduler_set_default(int on);
int psx_hle_scheduler_enabled(void);
// Forgets the cached mode and every fiber record (tests, between sessions).
void psx_scheduler_reset_for_tests(void);

// TCB access through the CPU's 32-bit callbacks.
uint32_t psx_sched_current_tcb(CPUState *cpu);
void psx_sched_set_current_tcb(CPUState *cpu, uint32_t tcb);
int psx_sched_tcb_valid(CPUState *cpu, uint32_t tcb);
void psx_sched_save_context(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
void psx_save_context_to_tcb(CPUState *cpu, uint32_t tcb, uint32_t resume_pc);
uint32_t psx_restore_context_from_tcb(CPUState *cpu, uint32_t tcb);

// The thread change of kernel call 3 (validated by the caller): returns what
// psx_syscall returns, or does not return (deterministic mode).
int psx_sched_change_thread_deterministic(CPUState *cpu, uint32_t from_tcb, uint32_t to_tcb);
int psx_sched_change_thread_fiber(CPUState *cpu, uint32_t from_tcb, uint32_t to_tcb);

// Host fibers (thin wrappers over the platform layer).
typedef struct PlatFiber PsxFiber;
PsxFiber *psx_fiber_convert_thread(void);
PsxFiber *psx_fiber_current(void);
PsxFiber *psx_fiber_create(size_t stack_bytes, void (*entry)(void *), void *param);
void psx_fiber_switch(PsxFiber *fiber);
void psx_fiber_destroy(PsxFiber *fiber);
size_t psx_fiber_stack_bytes(void);

#define PSX_HOST_THREADS 32u
typedef struct HostThreadRecord {
    uint32_t tcb;
    PsxFiber *fiber;
    PsxFiber *return_fiber;
    uint32_t return_tcb;
    CPUState *cpu;
    uint32_t in_use;
    uint32_t owns_fiber;
    uint32_t finished;
} HostThreadRecord;
void psx_thread_fiber_entry(HostThreadRecord *rec);

// Diagnostic rings (256 records each, indexed by the low byte of the count).
typedef struct PsxSchedEscapeRecord {
    uint32_t seq, frame, kind, from_tcb, to_tcb, zero, pc, ra, sp;
} PsxSchedEscapeRecord;
typedef struct PsxThreadCtxRecord {
    uint32_t seq, frame;
    uint8_t kind;  // 0 save, 1 restore
    uint32_t tcb, resume_pc, sp, ra, sr, epc;
} PsxThreadCtxRecord;
extern PsxSchedEscapeRecord g_sched_escape_ring[256];
extern PsxThreadCtxRecord g_thread_ctx_ring[256];
extern uint32_t g_sched_escape_seq, g_thread_ctx_seq;

#ifdef __cplusplus
}
#endif
