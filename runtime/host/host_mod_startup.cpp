// Mod runtime start-up and the plan commit before the session starts.

#include "host/host_mod_startup.h"

#include <string>

#include "base/messages.h"
#include "disc/disc_content_digest.h"
#include "host/host_launch_timing.h"
#include "mods/mod_launcher_provider.h"
#include "mods/mod_runtime.h"
#include "gpu/present/present_globals.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "netplay/lobby_client.h"

void host_mods_initialize(const HostConfig& cfg, const std::filesystem::path& folder) {
    std::string error;
    const std::uint32_t entry = cfg.has_game ? cfg.game.entry_pc : 0u;
    const std::filesystem::path exe = cfg.has_game ? cfg.game.exe_path : std::filesystem::path();
    if (!TessaryV4::mod_runtime_initialize(folder / "mods", cfg.expected_serial, entry, exe, &error)) {
        psx_message("mods unavailable: %s", error.c_str());
    }
    TessaryV4::mod_runtime_set_hide_hidden_features(cfg.has_game && cfg.game.runtime.hide_hidden_mod_features);
}

int host_commit_mod_plan(const std::filesystem::path& disc, bool rematch) {
    TessaryV4::HostLaunchTimingScope timing(TessaryV4::HostLaunchStage::runtime_commit, "runtime_commit",
                                            disc.filename().string().c_str());
    std::string error;
    if (!TessaryV4::mod_runtime_commit(disc, &error, true)) {
        // The plan is committed against the disc's digest: a disc that
        // cannot be read whole is the disc's fault, not the mods'.
        if (TessaryV4::disc_content_read_error(error))
            psx_message("cannot launch: %s; the disc image cannot be read whole, so make it again from your disc",
                        error.c_str());
        else if (rematch)
            psx_message("cannot relaunch with selected mods: %s", error.c_str());
        else
            psx_message("cannot launch with selected mods: %s", error.c_str());
        return 1;
    }
    timing.mark_ok();
    return 0;
}

int host_netplay_aspect_of(int num, int den) {
    if (num <= 0 || den <= 0) return 0;
    if (num * 9 == den * 21) return 2;
    if (num * 9 == den * 16) return 1;
    return 0;
}

void host_netplay_fix_display_aspect() {
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile || profile->aspect_mask == 0) return;
    static const int kAspect[3][2] = {{4, 3}, {16, 9}, {21, 9}};
    const int choice = psx_mod_netplay_aspect();
    if (choice < 0 || choice > 2) return;
    g_video_aspect_num = kAspect[choice][0];
    g_video_aspect_den = kAspect[choice][1];
}

int host_commit_netplay_mod_plan(const std::filesystem::path& disc, bool rematch) {
    TessaryV4::HostLaunchTimingScope timing(TessaryV4::HostLaunchStage::runtime_commit, "runtime_commit",
                                            disc.filename().string().c_str());
    std::string error;
    bool ok;
    // Without content negotiation every copy plays without the player's
    // mods: the commit clears them (own-view features stay).
    bool clearing = false;
    const PsxLobbyMatchCaps caps = psx_lobby_match_caps();
    if (psx_mod_netplay_profile()) {
        const int aspect = caps.valid ? host_netplay_aspect_of(caps.aspect_num, caps.aspect_den)
                                      : host_netplay_aspect_of(g_video_aspect_num, g_video_aspect_den);
        if (!psx_mod_netplay_set_aspect(static_cast<std::uint32_t>(aspect))) psx_mod_netplay_set_aspect(0);
        ok = TessaryV4::mod_runtime_commit_netplay(disc, &error);
    } else if (!TessaryV4::mod_runtime_netplay_content_negotiation()) {
        clearing = true;
        ok = TessaryV4::mod_runtime_commit_netplay_view(disc, &error);
    } else if (caps.valid) {
        ok = TessaryV4::mod_runtime_commit_for_netplay(disc, &error);
    } else {
        ok = TessaryV4::mod_runtime_commit_for_direct_netplay(disc, &error);
    }
    if (!ok) {
        if (rematch)
            psx_message("cannot apply netplay mods for rematch: %s", error.c_str());
        else if (clearing)
            psx_message("cannot clear mods for netplay: %s", error.c_str());
        else
            psx_message("cannot apply netplay mods: %s", error.c_str());
        return 1;
    }
    timing.mark_ok();
    return 0;
}
