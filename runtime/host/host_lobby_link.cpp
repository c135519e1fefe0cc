// Hands the lobbies the run's argv[0], the executable-folder rule of the
// runtime files (the LAN room file lies there) and the game description's
// content negotiation, the forced digital pads, and the settings file the
// netplay pages remember the player's name and lobby URL in, with the
// address-echo service they ask for the public address.

#include "host/host_lobby_link.h"

#include "base/messages.h"
#include "config/user_settings.h"
#include "host/host_globals.h"
#include "host/host_launcher_link.h"
#include "host/host_runtime_files.h"
#include "mods/mod_netplay.h"
#include "mods/mod_netplay_commit.h"
#include "netplay/lan_lobby.h"
#include "netplay/lobby_automatch.h"
#include "netplay/lobby_client.h"
#include "netplay/lobby_identity.h"
#include "netplay/lobby_options.h"
#include "netplay/lobby_requests.h"

namespace {

std::string exe_dir_text(const char* argv0) { return exe_dir_from_argv(argv0).string(); }

}  // namespace

void host_lobby_record_run(const char* argv0, const HostConfig& cfg) {
    g_lnch_argv0 = argv0;
    g_lnch_exe_dir_fn = exe_dir_text;
    // Peers negotiate a shared mod plan when the description asks for it,
    // or when a title netplay profile names the package of its settings.
    const PSXModNetplayProfile* profile = psx_mod_netplay_profile();
    const bool profile_plan = profile && profile->settings_package && profile->settings_package[0];
    g_netplay_content_negotiation = (cfg.has_game && cfg.game.netplay_content_negotiation) || profile_plan ? 1 : 0;
    TessaryV4::mod_runtime_set_netplay_content_negotiation(g_netplay_content_negotiation != 0);
    g_force_digital_pads = cfg.force_digital_pads ? 1 : 0;
    // The launcher's netplay pages remember the player's name and lobby URL
    // in settings.toml beside the executable.
    host_lobby_use_settings(host_player_files_folder(argv0) / "settings.toml");
}

void host_lobby_use_settings(const std::filesystem::path& settings) {
    g_lnch_settings_path = settings.string();
    const TessaryV4::UserSettings user = TessaryV4::load_user_settings(settings);
    // The remembered name and URL are the starting choices.
    if (user.has_player_name && !user.player_name.empty()) psx_lobby_set_display_name(user.player_name.c_str());
    if (user.has_lobby_url) g_lnch_lobby_url = user.lobby_url;
    // The service that tells the netplay page this machine's public address.
    np_set_address_echo(user.address_echo_host.c_str(), user.address_echo_port);
}

void host_lobby_back_from_game() {
    if (g_netplay_from_lobby) {
        if (!g_ovl_launch_to_start) {
            if (g_host_launcher_link.lobby_rematch) g_host_launcher_link.lobby_rematch();
            psx_lobby_resume_waiting_room_rtt();
        }
        if (!g_netplay_exit_reason_text.empty()) psx_lobby_set_last_error(g_netplay_exit_reason_text.c_str());
        // A room the automatch made has no host to play again with.
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan && psx_lobby_automatch_room()) {
            psx_message("leaving the automatch room (no host to rematch with)");
            psx_lobby_leave();
        }
    }
    g_ovl_launch_to_start = 0;
    g_netplay_exit_reason_text.clear();
    g_netplay_from_lobby = 0;
}
