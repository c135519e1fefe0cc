#pragma once
// Function overrides: a native handler stands in for a guest function. When
// the dispatcher is about to run an overridden physical address, the hook
// calls the handler; when it reports that it handled the call, the guest
// function does not run and execution continues at RA. Up to four expected
// instruction words guard an override so that it only applies to the code it
// was written for.

#include <stddef.h>
#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*FuncOverrideHandler)(CPUState *cpu);
typedef int (*FuncOverrideScopeWrapper)(CPUState *cpu, FuncOverrideHandler handler, void *context);

#define FUNC_OVERRIDE_MAX 128
enum { FUNC_OVERRIDE_OK = 0, FUNC_OVERRIDE_FULL = 1, FUNC_OVERRIDE_INVALID = 2, FUNC_OVERRIDE_DUPLICATE = 3 };

int func_override_add(const char *owner, uint32_t addr, FuncOverrideHandler handler, int cycles);
int func_override_add_guarded(const char *owner, uint32_t addr, FuncOverrideHandler handler,
                              const uint32_t *guard, uint32_t kind, int cycles);
int func_override_add_package(const char *owner, uint32_t addr, FuncOverrideHandler handler,
                              const uint32_t *guard, uint32_t kind, int cycles);
int func_override_add_package_scoped(const char *owner, uint32_t addr, FuncOverrideHandler handler,
                                     const uint32_t *guard, uint32_t kind, int cycles,
                                     FuncOverrideScopeWrapper wrapper, void *context);
void func_override_install(void);
int func_override_reset_package_armed(void);
int func_override_active(void);
void func_override_call_original(CPUState *cpu);
void func_override_guest_call(CPUState *cpu, uint32_t addr, uint32_t return_ra);
// The dispatcher's hook: 1 when a handler handled the call at phys.
int func_override_hook(CPUState *cpu, uint32_t phys);

int func_override_count(void);
int func_override_get(int i, char *owner, size_t len, uint32_t *addr, uint64_t *calls);
int func_override_get_ex(int i, char *owner, size_t len, uint32_t *addr, uint64_t *calls,
                         uint64_t *mismatches, uint32_t *kind, int32_t *cycles);

#ifdef __cplusplus
}
#endif
