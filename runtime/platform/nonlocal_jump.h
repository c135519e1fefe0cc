#pragma once
// setjmp/longjmp-style non-local jumps that know about fibers.
//
// plat_jump_set records where it was called and on which fiber (stack);
// plat_jump_to makes that call return a second time with a status. A jump
// is only ever performed on the stack the buffer was set on: a jump to a
// buffer set on another fiber or thread, to a buffer never set, or from a
// frame above the one that set the buffer (so that frame has returned)
// stops the run through psx_fatal_halt instead of switching stacks behind
// the fiber layer's back or resuming a dead frame.
//
// Cheap: no signal mask is saved or restored and no system call is made.
// As with setjmp, locals of the setting function that change between the
// set and the jump must be volatile to have a defined value after the jump,
// and the frames jumped over must not need destructors to run.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Plain data: may be a global, copied and restored by assignment.
typedef struct PlatJumpBuf {
    uint64_t regs[8];   // callee-saved registers, stack pointer, resume address
    const void *owner;  // the fiber the buffer was set on; null when never set
} PlatJumpBuf;

// Returns 0 when called directly, and the status given to plat_jump_to
// (never 0) when resumed by a jump.
int plat_jump_set(PlatJumpBuf *buf) __attribute__((returns_twice, nothrow));

// Resumes the plat_jump_set call that filled buf, making it return status
// (1 when status is 0). Does not return.
[[noreturn]] void plat_jump_to(const PlatJumpBuf *buf, int status);

#ifdef __cplusplus
}
#endif
