// Resolving the overlay compiler back end from the game description, the
// PSX_OVERLAY_BACKEND override and the gcc toolchain's presence, and the one
// code provider ("gcc": the background compiler's operations).

#include "native/overlay_backend.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "native/autocompile.h"

namespace {

// Control runs one way: code_provider_init calls overlay_backend_resolve, which reduces both texts
// to known names, picks gcc or tcc, and leaves the number here and a readable line in the message
// buffer. code_provider_active does not consult that choice: it returns the gcc operations table
// unless a test table is set. Until the first resolve this reads gcc.
std::atomic<int> s_backend_active{OVERLAY_BACKEND_GCC};
char s_backend_last_message[256];
std::atomic<const CodeProviderOps *> s_test_provider{nullptr};

const CodeProviderOps kGccProvider = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                      autocompile_poll_main};

// "gcc", "tcc", "auto-no-gcc" or "auto" for anything else.
const char *want_of(const char *value) {
    if (!value) return "auto";
    // The match is exact and case-sensitive, so "GCC" and an empty string both come back as
    // "auto". The result is a literal and does not depend on the argument's lifetime.
    for (const char *known : {"gcc", "tcc", "auto-no-gcc"})
        if (strcmp(value, known) == 0) return known;
    return "auto";
}

}  // namespace

extern "C" {

int overlay_backend_resolve(const char *configured, int gcc_toolchain) {
    const char *env = getenv("PSX_OVERLAY_BACKEND");
    const char *want = want_of(configured);
    if (env && *env) {
        // want_of folds unknown text into "auto", so the raw text is compared as well: "auto"
        // spelled out replaces a configured "tcc", while "clang" leaves it.
        const char *override_want = want_of(env);
        // Any other override text leaves the configured choice in force.
        if (strcmp(override_want, "auto") != 0 || strcmp(env, "auto") == 0) want = override_want;
    }
    // An explicit "gcc" gives 1 even when gcc_toolchain is 0; only "auto" looks at it.
    // "auto-no-gcc" takes the last branch, so 4 is never a result.
    int result;
    if (strcmp(want, "gcc") == 0)
        result = OVERLAY_BACKEND_GCC;
    else if (strcmp(want, "auto") == 0)
        result = gcc_toolchain ? OVERLAY_BACKEND_GCC : OVERLAY_BACKEND_TCC;
    else
        result = OVERLAY_BACKEND_TCC;
    s_backend_active.store(result);
    snprintf(s_backend_last_message, sizeof s_backend_last_message,
             "backend resolved: want=%s effective=%s (gcc_toolchain=%d)", want, overlay_backend_name(result),
             gcc_toolchain);
    return result;
}

const char *overlay_backend_name(int backend) {
    switch (backend) {
        case OVERLAY_BACKEND_GCC:
            return "gcc";
        case OVERLAY_BACKEND_TCC:
            return "tcc";
        case OVERLAY_BACKEND_AUTO_NO_GCC:
            return "auto-no-gcc";
        default:
            return "auto";
    }
}

int overlay_backend_active(void) { return s_backend_active.load(); }

const char *overlay_backend_last_message(void) { return s_backend_last_message; }

void code_provider_init(const char *configured, int gcc_toolchain) {
    overlay_backend_resolve(configured, gcc_toolchain);
}

const CodeProviderOps *code_provider_active(void) {
    const CodeProviderOps *ops = s_test_provider.load(std::memory_order_relaxed);
    return ops ? ops : &kGccProvider;
}

}  // extern "C"

void code_provider_set_for_tests(const CodeProviderOps *ops) { s_test_provider.store(ops); }
