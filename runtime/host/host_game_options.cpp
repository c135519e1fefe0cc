// Arming the game-option persistence from the game description's folder.

#include "host/host_game_options.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

#include "base/messages.h"
#include "config/game_options.h"
#include "host/host_config_load.h"
#include "mods/game_options.h"

namespace {

void save_at_exit() { game_options_save_now(); }

std::int32_t clamp32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(v);
}

}  // namespace

int host_arm_game_options(const HostConfig& cfg, const std::filesystem::path& game_description) {
    if (!cfg.has_game || game_description.empty()) return 0;
    std::vector<TessaryV4::GameOption> options;
    try {
        options = TessaryV4::load_game_options(game_description.parent_path() / "game_options.toml");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessary: game_options.toml ignored: %s\n", e.what());
        return 0;
    }
    if (options.empty()) return 0;
    if (options.size() > GAME_OPTIONS_MAX) options.resize(GAME_OPTIONS_MAX);

    const int count = static_cast<int>(options.size());
    std::vector<std::int32_t> addrs, mins, maxs;
    std::vector<std::uint8_t> sizes;
    std::vector<const char*> names;
    for (const TessaryV4::GameOption& o : options) {
        addrs.push_back(static_cast<std::int32_t>(o.addr));
        sizes.push_back(static_cast<std::uint8_t>(o.size));
        names.push_back(o.name.c_str());
        mins.push_back(o.has_range ? clamp32(o.min) : std::numeric_limits<std::int32_t>::min());
        maxs.push_back(o.has_range ? clamp32(o.max) : std::numeric_limits<std::int32_t>::max());
    }
    const std::string stem = cfg.expected_serial.empty() ? "game" : cfg.expected_serial;
    const std::filesystem::path file = cfg.writable_dir / (stem + ".options");
    game_options_configure(file.string().c_str(), addrs.data(), sizes.data(), names.data(), mins.data(),
                           maxs.data(), count);
    static bool registered = false;
    if (!registered) registered = std::atexit(save_at_exit) == 0;
    psx_message_out("game options persistence armed (%d field(s)) -> %s", count, file.string().c_str());
    return count;
}
