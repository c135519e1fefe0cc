// The netplay operations shared by the launcher's dialogs and netplay
// pages: the player-name request, connecting and listing, and the network
// settings file ("lobby_url", "preferred_ip" and "preferred_port" lines).

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_internal.h"
#include "launcher_netplay_table.h"
#include "launcher_services.h"

namespace {

constexpr std::uint64_t kMaxSettingsBytes = 64u << 10;
constexpr std::size_t kMaxLine = 319;

const DoderoLauncherCNetplayCallbacks* netplay_of(const LauncherModel* m) {
    return m->netplay_available ? m->netplay : nullptr;
}

// A value as one line: carriage returns, line feeds and other control
// characters are left out so that no value can add a key of its own.
std::string line_value(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) out += *p;
    return out;
}

}  // namespace

const char* np_effective_name(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np != nullptr && np->account_state != nullptr && np->account_handle != nullptr &&
        np->account_state(np->user_data) == 2) {
        const char* handle = np->account_handle(np->user_data);
        if (handle != nullptr && handle[0] != '\0') return handle;
    }
    return m->settings.netplay_name;
}

void np_open_name_modal(LauncherModel* m) {
    lm_copy(m->name_edit, np_effective_name(m));
    m->name_error[0] = '\0';
    m->name_modal_open = true;
}

void np_connect_and_list(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np == nullptr) return;
    if (m->settings.netplay_name[0] != '\0' && np->set_player_name != nullptr)
        np->set_player_name(np->user_data, m->settings.netplay_name);
    auto request = [&] {
        if (np->request_list != nullptr) np->request_list(np->user_data);
    };
    if (np->connected != nullptr && np->connected(np->user_data) != 0) {
        request();
        m->lobby_list_requested = true;
        return;
    }
    const bool under_way = np->connecting != nullptr && np->connecting(np->user_data) != 0;
    if (!under_way && np->connect != nullptr) np->connect(np->user_data);
    request();
    m->lobby_list_requested = true;
    lm_copy(m->lobby_status, launcher_i18n_text("Connecting to lobby server\xE2\x80\xA6"));
}

int np_save_network_settings(LauncherModel* m) {
    std::string text = "lobby_url=" + line_value(m->lobby_url) + "\n";
    text += "preferred_ip=" + line_value(m->preferred_ip[0] != '\0' ? m->preferred_ip : m->host_ip) + "\n";
    text += "preferred_port=" + line_value(m->lan_port_text) + "\n";
    const std::filesystem::path path(kNpNetworkSettingsPath);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::string error;
    if (!psx::atomic_write_file(path, text, &error)) {
        std::snprintf(m->lobby_status, sizeof m->lobby_status, "%s %s",
                      launcher_i18n_text("Could not save the network settings:"), error.c_str());
        return -1;
    }
    return 0;
}

void np_network_settings_first_use(LauncherModel* m) {
    if (m->network_settings_loaded) return;
    m->network_settings_loaded = true;
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np_load_network_settings(m) && np != nullptr && np->set_lobby_url != nullptr &&
        m->lobby_url[0] != '\0')
        np->set_lobby_url(np->user_data, m->lobby_url);
    if (np != nullptr && np->relay_via_ice_set != nullptr) np->relay_via_ice_set(np->user_data, 1);
    if (np != nullptr && np->relay_host_set != nullptr) np->relay_host_set(np->user_data, 1);
    np_refresh_host_ip(m);
}

bool np_load_network_settings(LauncherModel* m) {
    std::string text, error;
    if (!psx::read_regular_file(kNpNetworkSettingsPath, kMaxSettingsBytes, text, &error)) return false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, std::min(end - at, kMaxLine));
        at = end + 1;
        const std::size_t cr = line.find('\r');
        if (cr != std::string::npos) line.resize(cr);
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.empty()) continue;
        if (key == "lobby_url") {
            lm_copy(m->lobby_url, value.c_str());
        } else if (key == "preferred_ip") {
            lm_copy(m->host_ip, value.c_str());
            lm_copy(m->preferred_ip, value.c_str());
        } else if (key == "preferred_port") {
            lm_copy(m->lan_port_text, value.c_str());
        }
    }
    return true;
}
