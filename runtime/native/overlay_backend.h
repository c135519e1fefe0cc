#pragma once
// Which compiler back end builds native overlay modules (gcc or tcc), and
// the code provider: the operations through which autocapture, the debug
// server and the dynamic-resolution controller reach the background
// compiler without knowing it.

#ifdef __cplusplus
extern "C" {
#endif

enum { OVERLAY_BACKEND_GCC = 1, OVERLAY_BACKEND_TCC = 3, OVERLAY_BACKEND_AUTO_NO_GCC = 4 };

typedef struct CodeProviderOps {
    const char *name;
    int (*configured)(void);  // a compile command is configured
    int (*request)(void);     // starts a compile run; non-zero when started
    int (*busy)(void);        // non-zero while a run is active
    void (*poll)(void);       // per-frame progress on the emulation thread
} CodeProviderOps;

// 1 (gcc) or 3 (tcc) from the configured `overlay_backend` text (null or
// empty when absent), PSX_OVERLAY_BACKEND and whether a gcc toolchain was
// found.
int overlay_backend_resolve(const char *configured, int gcc_toolchain);
const char *overlay_backend_name(int backend);
int overlay_backend_active(void);
// The resolution line of the last resolve (diagnostics and tests).
const char *overlay_backend_last_message(void);

void code_provider_init(const char *configured, int gcc_toolchain);
const CodeProviderOps *code_provider_active(void);

#ifdef __cplusplus
}
#endif

// Tests: a stand-in provider in place of the background compiler (null
// puts the "gcc" provider back).
void code_provider_set_for_tests(const CodeProviderOps *ops);
