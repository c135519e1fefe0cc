// Named pthreads with the stack depth in use.

#include "platform/thread.h"

#include <pthread.h>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/messages.h"

struct PlatThread {
    pthread_t handle;
    PlatThreadEntry entry;
    void *arg;
    char name[16];
};

namespace {

void *thread_main(void *p) {
    auto *t = static_cast<PlatThread *>(p);
    if (t->name[0]) pthread_setname_np(pthread_self(), t->name);
    t->entry(t->arg);
    return nullptr;
}

}  // namespace

extern "C" PlatThread *plat_thread_start(const char *name, PlatThreadEntry entry, void *arg) {
    auto *t = new (std::nothrow) PlatThread{};
    if (!t) {
        psx_message("cannot start thread %s: out of memory", name ? name : "");
        return nullptr;
    }
    t->entry = entry;
    t->arg = arg;
    if (name) std::snprintf(t->name, sizeof t->name, "%s", name);
    const int err = pthread_create(&t->handle, nullptr, thread_main, t);
    if (err != 0) {
        psx_message("cannot start thread %s: %s", t->name, std::strerror(err));
        delete t;
        return nullptr;
    }
    return t;
}

extern "C" void plat_thread_name_self(const char *name) {
    char cut[16];
    std::snprintf(cut, sizeof cut, "%s", name ? name : "");
    if (cut[0]) pthread_setname_np(pthread_self(), cut);
}

extern "C" void plat_thread_join(PlatThread *thread) {
    if (!thread) return;
    pthread_join(thread->handle, nullptr);
    delete thread;
}

extern "C" size_t plat_thread_stack_in_use(void) {
    static thread_local uintptr_t base = 0;
    if (base == 0) {
        pthread_attr_t attr;
        void *addr = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstack(&attr, &addr, &size);
            pthread_attr_destroy(&attr);
        }
        base = reinterpret_cast<uintptr_t>(addr) + size;
        if (base == 0) base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    }
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return here < base ? size_t(base - here) : 0;
}
