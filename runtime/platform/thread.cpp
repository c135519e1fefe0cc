// Named pthreads with the stack depth in use, and auto- and manual-reset events over a mutex and
// a condition variable.

#include "platform/thread.h"

#include <pthread.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "base/messages.h"

struct PlatThread {
    pthread_t handle;
    PlatThreadEntry entry;
    void *arg;
    char name[16];
};

struct PlatEvent {
    std::mutex mutex;
    std::condition_variable cond;
    bool set = false;
    bool manual = false;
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

extern "C" PlatEvent *plat_event_create(int manual_reset, int initially_set) {
    auto *ev = new (std::nothrow) PlatEvent;
    if (!ev) {
        psx_message("cannot create event: out of memory");
        return nullptr;
    }
    ev->manual = manual_reset != 0;
    ev->set = initially_set != 0;
    return ev;
}

extern "C" void plat_event_destroy(PlatEvent *event) { delete event; }

extern "C" void plat_event_set(PlatEvent *event) {
    {
        std::lock_guard<std::mutex> lock(event->mutex);
        event->set = true;
    }
    if (event->manual)
        event->cond.notify_all();
    else
        event->cond.notify_one();
}

extern "C" void plat_event_reset(PlatEvent *event) {
    std::lock_guard<std::mutex> lock(event->mutex);
    event->set = false;
}

extern "C" int plat_event_wait(PlatEvent *event, int64_t timeout_ms) {
    std::unique_lock<std::mutex> lock(event->mutex);
    const auto is_set = [event] { return event->set; };
    // Limits beyond a few centuries would overflow the clock arithmetic; they
    // are waits without limit in practice.
    constexpr int64_t kForeverMs = int64_t{1} << 42;
    if (timeout_ms < 0 || timeout_ms >= kForeverMs) {
        event->cond.wait(lock, is_set);
    } else if (!event->cond.wait_until(
                   lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms), is_set)) {
        return 0;
    }
    if (!event->manual) event->set = false;
    return 1;
}
