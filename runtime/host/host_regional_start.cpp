// Start-up's use of the regional catalog after the argument loop: the
// selected disc and the release's own game description.

#include "host/host_regional_start.h"

#include <filesystem>
#include <system_error>

#include "base/messages.h"
#include "host/host_regional.h"

void host_regional_take_selected_disc(LaunchOptions& opts) {
    if (!opts.disc_path && !TessaryV4::regional::selected_disc.empty())
        opts.disc_path = TessaryV4::regional::selected_disc;
}

bool host_regional_locate_game_description(const LaunchOptions& opts, std::string& path) {
    if (opts.game_path || TessaryV4::regional::profiles.empty()) return true;
    const std::filesystem::path description = TessaryV4::regional::self.parent_path() / "game.toml";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(description, ec)) {
        psx_line_err("Missing regional backend game.toml");
        return false;
    }
    path = description.string();
    return true;
}
