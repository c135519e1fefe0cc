// Emulation-thread stack capture by signal: the handler on the captured
// thread runs backtrace() into a static buffer and posts a semaphore; the
// requesting thread waits up to 250 ms, and a request the handler has not
// taken by then is withdrawn, so a late signal finds nothing to do.

#include "debug/freeze_stack_capture.h"

#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cstring>

#include "debug/starvation_hooks.h"

namespace {

enum : int { kIdle = 0, kRequested = 1, kCapturing = 2, kDone = 3 };

std::atomic<int> s_state{kIdle};
std::atomic<bool> s_bound{false};
pthread_t s_thread;
sem_t s_done;
void *s_capture_frames[FREEZE_STACK_MAX_FRAMES];
int s_capture_count;
bool s_installed;

int capture_signal() { return SIGRTMIN + 2; }

void capture_handler(int) {
    int expected = kRequested;
    if (!s_state.compare_exchange_strong(expected, kCapturing)) return;
    const int saved = errno;
    s_capture_count = backtrace(s_capture_frames, FREEZE_STACK_MAX_FRAMES);
    s_state.store(kDone);
    sem_post(&s_done);
    errno = saved;
}

void install_once() {
    if (s_installed) return;
    s_installed = true;
    sem_init(&s_done, 0, 0);
    // The unwinder loads its library on first use; do that here, not in
    // the handler.
    void *warm[2];
    backtrace(warm, 2);
    struct sigaction sa {};
    sa.sa_handler = capture_handler;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(capture_signal(), &sa, nullptr);
}

void sanitise(char *out, size_t cap, const char *text) {
    size_t o = 0;
    for (const char *s = text; s && *s && o + 1 < cap && o < 510; ++s) {
        const unsigned char c = static_cast<unsigned char>(*s);
        out[o++] = (c < 32 || c == '"' || c == '\\') ? '_' : char(c);
    }
    out[o] = '\0';
}

}  // namespace

extern "C" {

void freeze_stack_bind_current_thread(void) {
    install_once();
    s_thread = pthread_self();
    s_bound.store(true);
}

void freeze_stack_unbind(void) { s_bound.store(false); }

int freeze_stack_is_bound(void) { return s_bound.load() ? 1 : 0; }

int freeze_stack_on_bound_thread(void) {
    return s_bound.load() && pthread_equal(s_thread, pthread_self()) ? 1 : 0;
}

int freeze_stack_capture(void **frames, int max) {
    if (!frames || max <= 0 || !s_bound.load() || freeze_stack_on_bound_thread()) return 0;
    while (sem_trywait(&s_done) == 0) {
    }
    s_state.store(kRequested);
    if (pthread_kill(s_thread, capture_signal()) != 0) {
        s_state.store(kIdle);
        return 0;
    }
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 250 * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    while (sem_timedwait(&s_done, &deadline) != 0) {
        if (errno == EINTR) continue;
        int expected = kRequested;
        if (s_state.compare_exchange_strong(expected, kIdle)) return 0;  // never answered
        // The handler is writing the frames now; it posts in a moment.
        while (sem_wait(&s_done) != 0 && errno == EINTR) {
        }
        break;
    }
    // Frame 0 is the handler itself.
    int n = s_capture_count > 1 ? s_capture_count - 1 : 0;
    if (n > max) n = max;
    std::memcpy(frames, s_capture_frames + 1, sizeof(void *) * size_t(n));
    s_state.store(kIdle);
    starvation_watchdog_heartbeat();
    return n;
}

void freeze_stack_write_json(FILE *f, void *const *frames, int count) {
    if (!f) return;
    std::fputc('[', f);
    char name[512];
    for (int i = 0; i < count; ++i) {
        const uintptr_t addr = reinterpret_cast<uintptr_t>(frames[i]);
        std::fprintf(f, "%s{\"depth\":%u,\"addr\":\"0x%016llX\"", i ? "," : "", unsigned(i),
                     (unsigned long long)addr);
        Dl_info di{};
        if (dladdr(frames[i], &di) != 0) {
            if (di.dli_sname && di.dli_saddr) {
                sanitise(name, sizeof name, di.dli_sname);
                std::fprintf(f, ",\"symbol\":\"%s\",\"displacement\":%llu", name,
                             (unsigned long long)(addr - reinterpret_cast<uintptr_t>(di.dli_saddr)));
            }
            if (di.dli_fname && *di.dli_fname) {
                const char *base = std::strrchr(di.dli_fname, '/');
                sanitise(name, sizeof name, base ? base + 1 : di.dli_fname);
                std::fprintf(f, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", name,
                             (unsigned long long)(addr - reinterpret_cast<uintptr_t>(di.dli_fbase)));
            }
        }
        std::fputc('}', f);
    }
    std::fputc(']', f);
}

}  // extern "C"
