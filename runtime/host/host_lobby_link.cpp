// Hands the lobbies the run's argv[0], the executable-folder rule of the
// runtime files (the LAN room file lies there) and the game description's
// content negotiation.

#include "host/host_lobby_link.h"

#include "host/host_runtime_files.h"
#include "netplay/lan_lobby.h"
#include "mods/mod_netplay_commit.h"

namespace {

std::string exe_dir_text(const char* argv0) { return exe_dir_from_argv(argv0).string(); }

}  // namespace

void host_lobby_record_run(const char* argv0, const HostConfig& cfg) {
    g_lnch_argv0 = argv0;
    g_lnch_exe_dir_fn = exe_dir_text;
    g_netplay_content_negotiation = cfg.has_game && cfg.game.netplay_content_negotiation ? 1 : 0;
    TessaryV4::mod_runtime_set_netplay_content_negotiation(g_netplay_content_negotiation != 0);
}
