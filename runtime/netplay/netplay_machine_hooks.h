#pragma once
// Fills the machine's netplay entries with the session's answers: whether a
// session runs (the core), the rollback driver's sticky pc (the GPU's present
// hold) and whether frames are being re-simulated (the host audio path). The
// host calls it once at start-up, before any guest code runs.

#include "netplay/netplay_session.h"

#ifdef __cplusplus
extern "C" {
#endif

void netplay_attach_machine_hooks(void);

#ifdef __cplusplus
}
#endif
