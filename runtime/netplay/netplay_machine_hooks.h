#pragma once
// The netplay session as the rest of the program sees it, and the function
// that fills the machine's netplay entries with it (the host calls it once
// at start-up, before any guest code runs).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Non-zero while a netplay session runs.
int psx_netplay_active(void);
// The rollback driver's sticky basic-block pc (0 = none).
uint32_t psx_netplay_rb_sticky_bb_pc(void);
// Non-zero while rollback re-simulates frames (their audio is not played).
int psx_netplay_is_resimulating(void);

void netplay_attach_machine_hooks(void);

#ifdef __cplusplus
}
#endif
