// The checked side of fiber-aware non-local jumps: the owning fiber noted when a buffer is set,
// and a halt on a jump to another fiber's buffer or to a frame that has returned.

#include "platform/nonlocal_jump.h"

#include "base/fatal_halt.h"
#include "platform/fiber.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

extern "C" {
// Second half of plat_jump_set (nonlocal_jump_regs.cpp), entered by a tail jump
// with the caller's return address still on the stack.
int plat_jump_note_owner(PlatJumpBuf *buf);
[[noreturn]] void plat_jump_resume(const PlatJumpBuf *buf, int status);
}

namespace {
constexpr int kSavedSp = 6;
}

extern "C" int plat_jump_note_owner(PlatJumpBuf *buf) {
    buf->owner = plat_fiber_current();
    return 0;
}

extern "C" void plat_jump_to(const PlatJumpBuf *buf, int status) {
    if (!buf || !buf->owner) psx_fatal_halt("nonlocal jump to a buffer that was never set");
    const void *here = plat_fiber_current();
    if (buf->owner != here) {
        psx_fatal_haltf("nonlocal jump refused: buffer was set on fiber %p, running on fiber %p", buf->owner,
                        here);
    }
    // Stacks grow down: a frame that is still live lies above the running one.
    const uintptr_t sp_now = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (buf->regs[kSavedSp] < sp_now) {
        psx_fatal_halt("nonlocal jump refused: the frame that set the buffer has returned");
    }
#if defined(__SANITIZE_ADDRESS__)
    __asan_handle_no_return();
#endif
    plat_jump_resume(buf, status);
}
