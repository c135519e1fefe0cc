#pragma once
// Fills the machine's debug-services table with the debug server's and the
// crash capture's functions. The host calls it once at start-up, where the
// crash handlers are installed; a test that drives those paths calls it too.

#ifdef __cplusplus
extern "C" {
#endif

void debug_attach_machine_hooks(void);

#ifdef __cplusplus
}
#endif
