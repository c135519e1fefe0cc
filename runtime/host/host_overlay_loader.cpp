// Starts the native overlay loader over the cache folder beside the program
// ("cache"), when the game description's `overlay_cache` is on.

#include "host/host_overlay_loader.h"

#include "base/messages.h"
#include "config/game_config.h"
#include "native/overlay_loader.h"

void host_start_overlay_loader(const HostConfig& cfg, const std::filesystem::path& exe_dir) {
    if (!cfg.has_game || !cfg.game.runtime.overlay_cache) return;
    const std::string cache = (exe_dir / "cache").string();
    overlay_loader_init(cache.c_str(), cfg.game.id.c_str(), TessaryV4::overlay_codegen_config_hash(cfg.game));
    const std::vector<std::uint32_t>& block = cfg.game.runtime.overlay_native_block;
    for (std::uint32_t address : block) overlay_loader_native_block_add(address & 0x1FFFFFFFu);
    if (!block.empty())
        psx_message_out("overlay native blocklist seeded with %zu entr%s", block.size(),
                        block.size() == 1 ? "y" : "ies");
}
