// The executable's path and folder, and the per-user data folder from XDG_DATA_HOME, HOME or the
// user database.

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/env_guard.h"

namespace {

using test_common::EnvGuard;

// The executable's path is compared with what the kernel link resolves to, and the folder
// functions are driven through environment variables alone. Table cases pin exact results where
// the variables decide the outcome; where the account decides it, just the shape of the path is
// checked.
TEST(Paths, ExecutablePathAndFolder) {
    const std::string exe = plat_executable_path();
    EXPECT_EQ(exe, std::filesystem::canonical("/proc/self/exe").string());
    // The invocation name may be relative, depending on how the program was started, so only the
    // last path component is compared.
    EXPECT_EQ(std::filesystem::path(exe).filename(),
              std::filesystem::path(program_invocation_name).filename());
    EXPECT_EQ(plat_executable_dir(), std::filesystem::path(exe).parent_path().string());
}

TEST(Paths, LocalAppDataFollowsXdgThenHome) {
    struct Case {
        const char *xdg;
        const char *home;
        const char *expect;
    };
    // Trailing slashes are dropped before the suffix is joined: "/home/u/" gives
    // "/home/u/.local/share", and a home of "/" gives "/.local/share" rather than a doubled slash.
    // An empty XDG value counts as unset.
    const Case cases[] = {
        {"/data/xdg", "/home/u", "/data/xdg"},
        {"/data/xdg//", "/home/u", "/data/xdg"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u/", "/home/u/.local/share"},
        {"relative/xdg", "/home/u", "/home/u/.local/share"},  // relative values are ignored
        {nullptr, "/", "/.local/share"},
    };
    EnvGuard env;
    for (const Case &c : cases) {
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(plat_local_appdata_dir(), c.expect)
            << "XDG_DATA_HOME=" << (c.xdg ? c.xdg : "(unset)") << " HOME=" << c.home;
    }
}

TEST(Paths, LocalAppDataWithoutHomeUsesTheUserDatabase) {
    EnvGuard env;
    env.set("XDG_DATA_HOME", nullptr);
    env.set("HOME", nullptr);
    const std::string dir = plat_local_appdata_dir();
    // This must stop the test, because front() on an empty string is undefined.
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.front(), '/');
    EXPECT_TRUE(dir.ends_with("/.local/share")) << dir;
}

TEST(Paths, UserCacheFollowsXdgThenHome) {
    struct Case {
        const char *xdg;
        const char *home;
        const char *expect;
    };
    // The cache folder follows the same slash and relative-path rules, but its fallback suffix is
    // "/.cache".
    const Case cases[] = {
        {"/cache/xdg//", "/home/u", "/cache/xdg"},
        {nullptr, "/home/u/", "/home/u/.cache"},
        {"relative/xdg", "/home/u", "/home/u/.cache"},
        {nullptr, "/", "/.cache"},
    };
    EnvGuard env;
    for (const Case &c : cases) {
        env.set("XDG_CACHE_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(plat_user_cache_dir(), c.expect) << (c.xdg ? c.xdg : "(unset)") << " " << c.home;
    }
}

}  // namespace
