#pragma once
// Named threads and Win32-style events.
//
// Locks and condition variables need no wrapper: std::mutex stands in for a
// critical section, std::shared_mutex for a slim reader/writer lock and
// std::condition_variable for a condition variable (its timed waits use the
// monotonic clock).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlatThread PlatThread;
typedef void (*PlatThreadEntry)(void *arg);

// Starts a thread running entry(arg). The name (cut to 15 bytes, the
// kernel's limit) is shown by debuggers and `top -H`. Returns null, with a
// "tessary: " line on stderr, when the thread cannot be created.
PlatThread *plat_thread_start(const char *name, PlatThreadEntry entry, void *arg);

// Names the calling thread (cut to 15 bytes, as plat_thread_start does), for
// threads started some other way.
void plat_thread_name_self(const char *name);

// Waits for the thread to end and frees its record. Null is ignored.
void plat_thread_join(PlatThread *thread);

// Bytes of the calling thread's own stack in use: the distance from the
// stack's base (its highest address) down to the caller. The base is looked
// up once per thread; when the system cannot say, the first caller's frame
// stands for it.
size_t plat_thread_stack_in_use(void);

#ifdef __cplusplus
}
#endif
