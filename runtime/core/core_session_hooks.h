#pragma once
// Where guest execution meets the session services built above the
// machine: the netplay session, rewind and the self-check (polled at the
// interrupt check point) and text translation (told of each dispatch). The
// defaults answer "no session, nothing to do"; the owners replace their
// entries when they attach (netplay_attach_machine_hooks).

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CoreNetplayHooks {
    int (*psx_netplay_active)(void);
    void (*psx_netplay_pump)(void);
    void (*psx_netplay_poll_snap)(CPUState *cpu, uint32_t resume_pc);
    int (*psx_netplay_rb_recover_null_pc)(CPUState *cpu, uint32_t *pc_out);
    void (*psx_rewind_poll)(CPUState *cpu, uint32_t resume_pc);
    int (*psx_selfcheck_enabled)(void);
    void (*psx_selfcheck_poll)(CPUState *cpu, uint32_t resume_pc);
} CoreNetplayHooks;

typedef struct CoreTextHooks {
    void (*text_xlate_on_dispatch)(CPUState *cpu, uint32_t target);
} CoreTextHooks;

// Never hold a null entry.
extern CoreNetplayHooks g_core_netplay_hooks;
extern CoreTextHooks g_core_text_hooks;

#ifdef __cplusplus
}

#include <atomic>

// Whether text translation looks at dispatches at all (it captures or
// applies): the dispatcher calls text_xlate_on_dispatch only while it is
// set. Its owner sets it whenever its tables or capture switch change,
// possibly from another thread.
extern std::atomic<int32_t> g_core_text_dispatch_watch;
#endif
