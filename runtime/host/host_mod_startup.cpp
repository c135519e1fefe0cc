// Mod runtime start-up and the plan commit before the session starts.

#include "host/host_mod_startup.h"

#include <string>

#include "base/messages.h"
#include "host/host_launch_timing.h"
#include "mods/mod_runtime.h"

void host_mods_initialize(const HostConfig& cfg, const std::filesystem::path& exe_dir) {
    std::string error;
    const std::uint32_t entry = cfg.has_game ? cfg.game.entry_pc : 0u;
    const std::filesystem::path exe = cfg.has_game ? cfg.game.exe_path : std::filesystem::path();
    if (!TessaryV4::mod_runtime_initialize(exe_dir / "mods", cfg.expected_serial, entry, exe, &error)) {
        psx_message("mods unavailable: %s", error.c_str());
    }
}

int host_commit_mod_plan(const std::filesystem::path& disc) {
    TessaryV4::HostLaunchTimingScope timing(TessaryV4::HostLaunchStage::runtime_commit, "runtime_commit",
                                            disc.filename().string().c_str());
    std::string error;
    if (!TessaryV4::mod_runtime_commit(disc, &error, true)) {
        psx_message("cannot launch with selected mods: %s", error.c_str());
        return 1;
    }
    timing.mark_ok();
    return 0;
}
