// config.ini's "General" section as the program reads it: the player's
// SkipLauncher switch, which brings the launcher back (0) or skips it (1).
#pragma once

#include <optional>
#include <string_view>

// The SkipLauncher value of the text's "General" section (section and key
// in any case; "true", "false" or a decimal 0 or 1, cut at a ';' or '#'
// remark), or nothing when the section has no such key or its value is
// none of these. The last valid line counts.
std::optional<bool> config_ini_skip_launcher(std::string_view text);
