// The fatal halt routine: reason, one line, the installed report and hold
// services, exit status 1.

#include "base/fatal_halt.h"

#include "base/messages.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {
char s_reason[1024];
std::atomic<int> s_halted{0};
std::atomic<int> s_exiting{0};
std::atomic<PsxFatalHaltHook> s_hook{nullptr};
std::atomic<void (*)(const char *)> s_report{nullptr};
std::atomic<void (*)(const char *)> s_hold{nullptr};
}  // namespace

extern "C" void psx_fatal_halt_set_hook(PsxFatalHaltHook hook) { s_hook.store(hook); }

extern "C" void psx_fatal_halt_set_services(const PsxFatalHaltServices *services) {
    s_report.store(services ? services->report : nullptr);
    s_hold.store(services ? services->hold : nullptr);
}

extern "C" void psx_fatal_halt(const char *msg) {
    // A fatal stop raised while the process is already on its way out
    // (from an at-exit handler, say) cannot run exit a second time.
    if (s_exiting.load()) _exit(1);
    if (s_halted.exchange(1) == 0) {
        std::snprintf(s_reason, sizeof s_reason, "%s", msg ? msg : "(fatal)");
        psx_message("FATAL: %s", s_reason);
        if (auto report = s_report.load()) report(s_reason);
        if (PsxFatalHaltHook hook = s_hook.load()) hook(s_reason);
    }
    if (auto hold = s_hold.load()) hold(s_reason);
    s_exiting.store(1);
    std::fflush(nullptr);
    std::exit(1);
}

extern "C" void psx_fatal_haltf(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    psx_fatal_halt(buf);
}
