// Fibers on x86-64: guarded mmap'd stacks, the initial frame the context switch pops, switching,
// deletion and AddressSanitizer's fiber bookkeeping.

#include "platform/fiber.h"

#include "base/fatal_halt.h"
#include "base/messages.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#if !defined(__x86_64__)
#error "the fiber context switch is written for x86-64"
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define PLAT_FIBER_ASAN 1
#else
#define PLAT_FIBER_ASAN 0
#endif

struct PlatFiber {
    void *sp;  // saved stack pointer while suspended
    PlatFiberEntry entry;
    void *arg;
    void *map_base;  // whole mapping (guard + stack); null for a thread's own fiber
    size_t map_size;
    int running;
    int is_thread;
    // AddressSanitizer bookkeeping: the bounds of this fiber's stack and the
    // fake stack it left behind when it was switched out.
    void *asan_fake_stack;
    const void *asan_bottom;
    size_t asan_size;
};

extern "C" {
void plat_fiber_ctx_switch(void **save_sp, void *resume_sp);
void plat_fiber_trampoline(void);
[[noreturn]] void plat_fiber_run_entry(PlatFiber *self);
}

namespace {

// Inaccessible region below every fiber stack. Larger than one page so that
// a function with a big frame cannot step over it into a neighbouring mapping.
constexpr size_t kGuardBytes = 64 * 1024;

// The thread's own stack, described as a fiber. It counts as running until
// the thread switches to another fiber.
thread_local PlatFiber t_thread_fiber = {nullptr, nullptr, nullptr, nullptr, 0, 1, 1, nullptr, nullptr, 0};
// The running fiber once the thread has been converted (explicitly or by a
// first switch); null before, which means the thread's own fiber.
thread_local PlatFiber *t_current = nullptr;
#if PLAT_FIBER_ASAN
thread_local PlatFiber *t_switch_from = nullptr;
#endif

size_t page_size() {
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Called on the destination stack right after a switch completes.
inline void asan_finish_switch(PlatFiber *self) {
#if PLAT_FIBER_ASAN
    PlatFiber *from = t_switch_from;
    const void *from_bottom = nullptr;
    size_t from_size = 0;
    __sanitizer_finish_switch_fiber(self->asan_fake_stack, &from_bottom, &from_size);
    self->asan_fake_stack = nullptr;
    // A thread's own stack bounds are only known once we have left it.
    if (from && from->is_thread) {
        from->asan_bottom = from_bottom;
        from->asan_size = from_size;
    }
#else
    (void)self;
#endif
}

}  // namespace

extern "C" PlatFiber *plat_fiber_current(void) { return t_current ? t_current : &t_thread_fiber; }

// Converting only fixes what plat_fiber_current already reports.
extern "C" PlatFiber *plat_fiber_convert_thread(void) {
    if (!t_current) t_current = &t_thread_fiber;
    return t_current;
}

extern "C" PlatFiber *plat_fiber_create(size_t stack_bytes, PlatFiberEntry entry, void *arg) {
    if (!entry) {
        psx_message("plat_fiber_create: no entry function");
        return nullptr;
    }
    const size_t page = page_size();
    if (stack_bytes == 0) stack_bytes = PLAT_FIBER_DEFAULT_STACK_BYTES;
    if (stack_bytes > SIZE_MAX / 2) {
        psx_message("plat_fiber_create: stack size %zu too large", stack_bytes);
        return nullptr;
    }
    stack_bytes = (stack_bytes + page - 1) / page * page;
    const size_t map_size = kGuardBytes + stack_bytes;

    auto *fiber = new (std::nothrow) PlatFiber{};
    if (!fiber) {
        psx_message("plat_fiber_create: out of memory");
        return nullptr;
    }
    void *base = mmap(nullptr, map_size, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) {
        psx_message("plat_fiber_create: cannot map a %zu-byte stack: %s", stack_bytes, std::strerror(errno));
        delete fiber;
        return nullptr;
    }
    if (mprotect(base, kGuardBytes, PROT_NONE) != 0) {
        psx_message("plat_fiber_create: cannot protect the stack guard: %s", std::strerror(errno));
        munmap(base, map_size);
        delete fiber;
        return nullptr;
    }

    fiber->entry = entry;
    fiber->arg = arg;
    fiber->map_base = base;
    fiber->map_size = map_size;
    fiber->asan_bottom = static_cast<char *>(base) + kGuardBytes;
    fiber->asan_size = stack_bytes;

    // Initial frame, laid out as plat_fiber_ctx_switch pops it (see
    // fiber_switch.cpp). The saved stack pointer is 16-byte aligned so that the
    // trampoline calls into C with the usual alignment.
    auto *top = static_cast<uint64_t *>(static_cast<void *>(static_cast<char *>(base) + map_size));
    uint64_t *sp = top - 10;  // 8 frame slots + 16 bytes of headroom
    uint32_t mxcsr = 0;
    uint16_t fpucw = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(fpucw));
    sp[0] = static_cast<uint64_t>(mxcsr) | (static_cast<uint64_t>(fpucw) << 32);
    sp[1] = 0;                                                    // r15
    sp[2] = 0;                                                    // r14
    sp[3] = 0;                                                    // r13
    sp[4] = reinterpret_cast<uintptr_t>(fiber);                   // r12: the record
    sp[5] = 0;                                                    // rbx
    sp[6] = 0;                                                    // rbp
    sp[7] = reinterpret_cast<uintptr_t>(&plat_fiber_trampoline);  // return address
    sp[8] = 0;
    sp[9] = 0;
    fiber->sp = sp;
    return fiber;
}

extern "C" void plat_fiber_switch(PlatFiber *to) {
    if (!to) psx_fatal_halt("plat_fiber_switch: no target fiber");
    PlatFiber *from = plat_fiber_current();
    if (to == from) return;
    if (to->running) psx_fatal_halt("plat_fiber_switch: target fiber is already running");
    from->running = 0;
    to->running = 1;
    t_current = to;
#if PLAT_FIBER_ASAN
    t_switch_from = from;
    __sanitizer_start_switch_fiber(&from->asan_fake_stack, to->asan_bottom, to->asan_size);
#endif
    plat_fiber_ctx_switch(&from->sp, to->sp);
    // Back on this fiber: some other fiber switched to us.
    asan_finish_switch(from);
}

extern "C" void plat_fiber_run_entry(PlatFiber *self) {
    asan_finish_switch(self);
    self->entry(self->arg);
    psx_fatal_halt("fiber entry function returned; a fiber must switch away instead");
}

extern "C" void plat_fiber_delete(PlatFiber *fiber) {
    if (!fiber || fiber->is_thread) return;
    if (fiber->running) psx_fatal_halt("plat_fiber_delete: cannot delete a running fiber");
#if PLAT_FIBER_ASAN
    // The fiber may have been suspended deep inside instrumented frames; clear
    // their poisoning so a later mapping at the same address starts clean.
    __asan_unpoison_memory_region(fiber->asan_bottom, fiber->asan_size);
#endif
    munmap(fiber->map_base, fiber->map_size);
    delete fiber;
}
