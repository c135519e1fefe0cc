#pragma once
// Fills the machine's save-state entries (the request poll at the
// interrupt check point, the boot-state capture and the slot scope that
// follows the selected disc) with the save-state service's functions. The
// host calls it once at start-up, before any guest code runs.

#ifdef __cplusplus
extern "C" {
#endif

void savestate_attach_machine_hooks(void);

#ifdef __cplusplus
}
#endif
