// config.ini's General section: the SkipLauncher switch the launcher's
// "skip on boot" note tells the player about.
#include "config/config_ini_general.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Each row pairs a file text with the switch read from it. An empty optional means that no usable
// setting was found, which differs from an explicit false.
TEST(ConfigIniGeneral, SkipLauncherIsReadFromTheGeneralSectionOnly) {
    struct skip_launcher_case {
        const char* text;
        std::optional<bool> want;
    };
    // Section and key match in any case and with blanks around them. A repeated section is read on
    // and the last value wins: 1 and then 0 gives false. A header without its closing bracket
    // opens no section.
    const skip_launcher_case cases[] = {
        {"[General]\nSkipLauncher = 0\n", false},
        {"[General]\r\nSkipLauncher=1\r\n", true},
        {"[general]\n  skiplauncher = TRUE ; remark\n", true},
        {"[ General ]\nSkipLauncher = false # remark\n", false},
        {"[KeyMap]\nSkipLauncher = 0\n", std::nullopt},
        {"SkipLauncher = 0\n[General]\n", std::nullopt},
        {"[General]\nSkipLauncher = 2\n", std::nullopt},
        {"[General]\nSkipLauncher = yes\n", std::nullopt},
        {"[General]\n; SkipLauncher = 0\n", std::nullopt},
        {"[General]\nSkipLauncher = 1\n[Graphics]\nWindowScale = 2\n[General]\nSkipLauncher = 0\n", false},
        {"[General\nSkipLauncher = 0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const skip_launcher_case& c : cases) EXPECT_EQ(config_ini_skip_launcher(c.text), c.want) << c.text;
}

}  // namespace
