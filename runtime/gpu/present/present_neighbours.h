// Services of other subsystems that the present path calls and whose
// owners have no header of their own yet. Each is defined by its owner.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Netplay session: non-zero while a session runs.
int psx_netplay_active(void);
// Closes the frame the match admitted (its digest commit, the next tick).
void psx_netplay_finish_frame(void);
// Resumes the guest at the safe PC of a rollback load (does not return
// when it resumes; the last call of the present routine).
void psx_netplay_rb_flush_resume(void);

#ifdef __cplusplus
}
#endif
