// The present path's diagnostics table with its defaults: nothing stamped,
// marked or measured until the debug subsystem attaches.

#include "gpu/present/present_diag_hooks.h"

namespace {

// Do-nothing functions fill a constant table, and a writable global table starts as its copy, so
// the present path can call through the hooks before anything is attached.
int no_stamp(std::uint32_t, std::uint32_t, std::uint32_t) { return 0; }
std::uint64_t no_frame() { return 0; }
void no_mark(std::uint32_t) {}
void no_restamp() {}
void no_backend(const char*) {}
void no_mode(int) {}
void no_present(std::uint32_t) {}
void no_compose(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, std::int32_t) {}
void no_readout(PresentCadenceReadout* out) {
    // Resets the caller's record so it doesn't keep stale values; null is accepted.
    if (out) *out = PresentCadenceReadout{};
}
void no_note() {}
void no_end(int) {}
int no_trace() { return 0; }
void no_add(std::uint32_t, std::uint64_t) {}
void no_draw(std::uint32_t, std::uint32_t, std::uint32_t) {}
void no_cycles(std::uint32_t, std::uint32_t) {}
void no_gpu(std::uint64_t, std::uint32_t) {}
void no_attempt(std::uint64_t, std::uint32_t, std::uint32_t) {}
void no_result(int, std::uint64_t, int, const char*) {}
void no_text(const char*) {}
void no_session(std::uint64_t (*)()) {}

}  // namespace

// Entries are matched to the struct's members by position. Several slots share a stub, such as
// no_note and no_trace, so two members with the same signature could be swapped without a compile
// error.
constexpr PresentDiagHooks kPresentDiagHookDefaults = {
    no_stamp,   no_frame,   no_mark,    no_restamp, no_backend, no_mode,    no_present, no_compose,
    no_readout, no_note,    no_note,    no_end,     no_trace,   no_add,     no_draw,    no_cycles,
    no_gpu,     no_mark,    no_session, no_trace,   no_attempt, no_result,  no_note,    no_text,
};

PresentDiagHooks g_present_diag_hooks = kPresentDiagHookDefaults;
