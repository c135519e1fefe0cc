#pragma once
// Stack captures of the emulation thread for the freeze dumps, taken from
// the watchdog thread: a real-time signal makes the emulation thread record
// its own return addresses into a preallocated buffer; the watchdog waits
// with a time-out and names the frames with the dynamic linker's symbols
// (the program links with -rdynamic).

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FREEZE_STACK_MAX_FRAMES 128

// Makes the calling thread the one captured (installs the handler once).
void freeze_stack_bind_current_thread(void);
void freeze_stack_unbind(void);
int freeze_stack_is_bound(void);
// 1 when called on the bound thread itself.
int freeze_stack_on_bound_thread(void);
// Captures the bound thread's stack into frames; returns the number of
// frames, 0 when unbound, called on that thread, or it did not answer.
int freeze_stack_capture(void **frames, int max);
// Writes the frames as [{"depth","addr","symbol","displacement","module","rva"}].
void freeze_stack_write_json(FILE *f, void *const *frames, int count);

#ifdef __cplusplus
}
#endif
