// The overlay compiler back end chosen from the game description, the
// PSX_OVERLAY_BACKEND override and the gcc toolchain, with the resolution
// line, and the one code provider.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "native/autocompile.h"
#include "native/overlay_backend.h"

namespace {

// Feeds each combination of environment override, configured name and toolchain flag to the
// resolver, then reads the outcome back through separate getters. The resolver keeps its result in
// process-wide state, so the active id and the message are read after the call that set them and
// describe that call. The second test starts the code provider, which goes through the same
// resolution, and checks which functions the provider exposes. Both tests depend on
// PSX_OVERLAY_BACKEND and so set or clear it before resolving.
TEST(OverlayBackend, ResolutionTable) {
    struct Case {
        const char *env;         // null: unset
        const char *configured;  // null: absent
        int toolchain;
        int result;
        const char *line;
    };
    // A plain gcc or tcc is kept even if the toolchain flag disagrees, while auto follows the
    // flag. An unknown override falls back to the configured name, and an unknown configured name
    // counts as auto: "fast" with "clang" and toolchain 1 ends as want=auto, result 1.
    const Case cases[] = {
        {nullptr, "gcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {"", "tcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {nullptr, "auto-no-gcc", 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {nullptr, nullptr, 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {nullptr, "", 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {"gcc", "tcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {"tcc", "gcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"auto-no-gcc", "gcc", 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {"auto", "gcc", 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
        {"fast", "gcc", 0, 1, "backend resolved: want=gcc effective=gcc (gcc_toolchain=0)"},
        {"fast", "tcc", 1, 3, "backend resolved: want=tcc effective=tcc (gcc_toolchain=1)"},
        {"fast", "auto-no-gcc", 1, 3, "backend resolved: want=auto-no-gcc effective=tcc (gcc_toolchain=1)"},
        {"fast", "clang", 1, 1, "backend resolved: want=auto effective=gcc (gcc_toolchain=1)"},
        {"fast", nullptr, 0, 3, "backend resolved: want=auto effective=tcc (gcc_toolchain=0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " / " +
                     (c.configured ? c.configured : "(none)"));
        // The environment outlives each pass, so a row without an override must remove the value
        // the previous row left.
        if (c.env)
            setenv("PSX_OVERLAY_BACKEND", c.env, 1);
        else
            unsetenv("PSX_OVERLAY_BACKEND");
        EXPECT_EQ(overlay_backend_resolve(c.configured, c.toolchain), c.result);
        EXPECT_EQ(overlay_backend_active(), c.result);
        EXPECT_STREQ(overlay_backend_last_message(), c.line);
    }
    unsetenv("PSX_OVERLAY_BACKEND");
}

TEST(OverlayBackend, NamesAndTheProvider) {
    EXPECT_STREQ(overlay_backend_name(1), "gcc");
    EXPECT_STREQ(overlay_backend_name(3), "tcc");
    EXPECT_STREQ(overlay_backend_name(4), "auto-no-gcc");
    EXPECT_STREQ(overlay_backend_name(2), "auto");
    unsetenv("PSX_OVERLAY_BACKEND");
    code_provider_init("tcc", 0);
    EXPECT_EQ(overlay_backend_active(), 3);
    // The provider is named gcc although the active back end is 3, so its name does not tell which
    // back end was resolved.
    const CodeProviderOps *p = code_provider_active();
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->name, "gcc") << "the background compiler serves the tcc tier too";
    EXPECT_EQ(p->request, &autocompile_request);
    EXPECT_EQ(p->poll, &autocompile_poll_main);
}

}  // namespace
