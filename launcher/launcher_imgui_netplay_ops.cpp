// The netplay operations shared by the launcher's dialogs and netplay
// pages: the player-name request, connecting and listing, the network
// settings file ("lobby_url", "preferred_ip" and "preferred_port" lines),
// the host's error intake, the launch of a started match, the block list
// pushed to the server and joining a listed room.

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/host_paths.h"
#include "base/regular_file.h"
#include "dodero_moderation.h"
#include "launcher_cards.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"
#include "launcher_netplay_table.h"
#include "launcher_players.h"
#include "launcher_services.h"
#include "mods/mod_launcher_records.h"

namespace {

// 65536 bytes, the limit handed to the file reader; when the read fails, the settings count as not
// stored.
constexpr std::uint64_t kMaxSettingsBytes = 64u << 10;
// Counts the whole line, key and equals sign included. Of a 400-character line the first 319 are
// parsed and the rest is dropped; it does not become a line of its own.
constexpr std::size_t kMaxValueLine = 319;

using launcher_model_queries::netplay_of;

// A value as one line: carriage returns, line feeds and other control
// characters are left out so that no value can add a key of its own.
std::string line_value(const char* text) {
    std::string out;
    // The cast matters: where char is signed, the bytes of UTF-8 letters are negative and would be
    // dropped as if they were control characters. "a", line feed, "b" comes out as "ab".
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) out += *p;
    return out;
}

}  // namespace

// The account's handle wins when signed in and not empty; otherwise it is the local name, which
// may be empty. The pointer belongs to the host or to the settings, so the callers here copy or
// format it straight away.
const char* np_effective_name(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np != nullptr && np->account_state != nullptr && np->account_handle != nullptr &&
        np->account_state(np->user_data) == 2) {
        const char* handle = np->account_handle(np->user_data);
        if (handle != nullptr && handle[0] != '\0') return handle;
    }
    return m->settings.netplay_name;
}

// Fills the field with the name in force and raises the flag; the popup itself is opened when
// draw_netplay_player_modal next runs.
void np_open_name_modal(LauncherModel* m) {
    lm_copy(m->name_edit, np_effective_name(m));
    m->name_error[0] = '\0';
    m->name_modal_open = true;
}

void np_connect_and_list(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np == nullptr) return;
    // The name is passed on before connecting, so the host has it when the connection is made. An
    // empty one is not sent.
    if (m->settings.netplay_name[0] != '\0' && np->set_player_name != nullptr)
        np->set_player_name(np->user_data, m->settings.netplay_name);
    auto request = [&] {
        if (np->request_list != nullptr) np->request_list(np->user_data);
    };
    // Already connected: only the list is refreshed, and the status line keeps what it says.
    if (np->connected != nullptr && np->connected(np->user_data) != 0) {
        request();
        m->lobby_list_requested = true;
        return;
    }
    // A connection attempt that is under way is left to run, so repeated calls do not start a
    // second one.
    const bool under_way = np->connecting != nullptr && np->connecting(np->user_data) != 0;
    if (!under_way && np->connect != nullptr) np->connect(np->user_data);
    // The list is asked for without waiting for the connection to be up, and lobby_list_requested
    // is set either way.
    request();
    m->lobby_list_requested = true;
    lm_copy(m->lobby_status, launcher_i18n_text("Connecting to lobby server\xE2\x80\xA6"));
}

// Writes the three keys that np_load_network_settings reads. An empty value is written as a bare
// "key=", which the loader skips, leaving the field as it was. Returns 0, or -1 with the reason in
// the status line.
int np_save_network_settings(LauncherModel* m) {
    std::string text = "lobby_url=" + line_value(m->lobby_url) + "\n";
    // Without a preferred address the current host address is stored in its place, and the next
    // load makes it the preferred one.
    text += "preferred_ip=" + line_value(m->preferred_ip[0] != '\0' ? m->preferred_ip : m->host_ip) + "\n";
    text += "preferred_port=" + line_value(m->lan_port_text) + "\n";
    const std::filesystem::path path(kNpNetworkSettingsPath);
    std::error_code ec;
    // The result is not looked at here: if the folder could not be made, the write below fails and
    // reports it.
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
    // The flag is set before any work, so this happens once per model even when reading or saving
    // fails.
    if (m->network_settings_loaded) return;
    m->network_settings_loaded = true;
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    const bool stored = np_load_network_settings(m);
    // The host is given the address only if it came with stored settings and is not empty;
    // otherwise it keeps the one it has.
    if (stored && np != nullptr && np->set_lobby_url != nullptr && m->lobby_url[0] != '\0')
        np->set_lobby_url(np->user_data, m->lobby_url);
    // The relays are turned on only on the very first visit (no settings
    // file yet); later runs keep whatever the player chose since. The file
    // is written now so that the next run knows the defaults were applied.
    if (!stored && np != nullptr) {
        if (np->relay_via_ice_set != nullptr) np->relay_via_ice_set(np->user_data, 1);
        if (np->relay_host_set != nullptr) np->relay_host_set(np->user_data, 1);
        np_save_network_settings(m);
    }
    // Comes after the load, which may have put the stored address into host_ip.
    np_refresh_host_ip(m);
}

// False means the file could not be read, and the model is then unchanged. True says only that it
// was read, even if no line in it was usable.
bool np_load_network_settings(LauncherModel* m) {
    std::string text, error;
    if (!psx::read_regular_file(kNpNetworkSettingsPath, kMaxSettingsBytes, text, &error)) return false;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a line feed ends at the end of the text; at then becomes size + 1
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, std::min(end - at, kMaxValueLine));
        at = end + 1;
        // Drops the carriage return of a file saved with Windows line ends, and whatever follows
        // it on that line.
        const std::size_t cr = line.find('\r');
        if (cr != std::string::npos) line.resize(cr);
        // Split at the first equals sign, so a value may contain more of them: "lobby_url=a=b"
        // gives "a=b". Nothing is trimmed, so a key with a space before the sign matches none
        // below.
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (value.empty()) continue;
        // Unknown keys are passed over. When a key occurs twice, the later line wins.
        if (key == "lobby_url") {
            lm_copy(m->lobby_url, value.c_str());
        } else if (key == "preferred_ip") {
            // One stored address fills both fields: the address to host on and the player's
            // preference, which saving prefers.
            lm_copy(m->host_ip, value.c_str());
            lm_copy(m->preferred_ip, value.c_str());
        } else if (key == "preferred_port") {
            lm_copy(m->lan_port_text, value.c_str());
        }
    }
    return true;
}

namespace {

using launcher_model_queries::set_lobby_status;

// Codes are compared whole and case by case. The texts are the English originals, handed to
// set_lobby_status as they are.
struct ErrorText {
    const char* code;
    const char* text;
};

// Codes the host reports while listing, joining or starting, and what the
// player reads for each in the status line.
// These are read before the relay texts get their turn.
constexpr ErrorText kFirstTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};
// Searched only after the relay lookup found nothing, so a row for a code that the lookup already
// answers would have no effect.
constexpr ErrorText kErrorTexts[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready",
     "Lobby server is outdated (ready gate). Retry Play, or ask the server's operator to update it."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch",
     "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod "
     "off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods",
     "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"bad_joined", "Could not join: the lobby server's answer named no room or no players. Try again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// True once the list has been sent on the present connection.
bool s_was_connected = false;
// The list last sent. np_push_blocks sizes its own buffer from this one and copies it whole, so
// the two must stay equal in size.
char s_last_blocks[10496];

}  // namespace

// Takes one code from the host and clears it, so each error is handled once. A refused name
// reopens the dialog where it can be changed; the rest end in the status line, tried from the most
// specific text to the raw code.
void np_ingest_last_error(LauncherModel* m, const DoderoLauncherCNetplayCallbacks* np) {
    if (m == nullptr || np == nullptr || np->last_error == nullptr) return;
    void* u = np->user_data;
    const char* got = np->last_error(u);
    if (got == nullptr || got[0] == '\0') return;
    // The host may reuse its buffer once cleared; keep a copy.
    char code[96];
    std::snprintf(code, sizeof code, "%s", got);
    if (np->clear_last_error != nullptr) np->clear_last_error(u);
    // The stored name is emptied so that np_connect_and_list does not send the refused one again,
    // and the name dialog opens with the reason.
    if (std::strcmp(code, "name_rejected") == 0) {
        lm_copy(m->name_error, launcher_i18n_text("That name can't be used. Please pick another one."));
        m->settings.netplay_name[0] = '\0';
        m->name_modal_open = m->name_prompted = true;
        return;
    }
    // Goes to the host dialog, where the lobby's name can be changed, and not to the status line.
    if (std::strcmp(code, "lobby_name_rejected") == 0) {
        lm_copy(m->host_name_error,
                launcher_i18n_text("That lobby name can't be used. Please rename the lobby."));
        m->host_modal_open = true;
        return;
    }
    for (const ErrorText& e : kFirstTexts)
        if (std::strcmp(code, e.code) == 0) {
            set_lobby_status(m, e.text);
            return;
        }
    // The relay texts are chosen with this setting in view; a host that has no getter counts as 0.
    const int via_ice = np->relay_via_ice_get != nullptr ? np->relay_via_ice_get(u) : 0;
    if (const char* relay = launcher_model_relay_error_text(code, via_ice)) {
        set_lobby_status(m, relay);
        return;
    }
    for (const ErrorText& e : kErrorTexts)
        if (std::strcmp(code, e.code) == 0) {
            set_lobby_status(m, e.text);
            return;
        }
    // The code alone does not say why, so the matchmaker's own message is preferred and the fixed
    // text stands in when there is none.
    if (std::strcmp(code, "cooldown") == 0) {
        const char* why = np->automatch_error != nullptr ? np->automatch_error(u) : nullptr;
        std::snprintf(m->lobby_status, sizeof m->lobby_status, launcher_i18n_text("Matchmaking: %s"),
                      why != nullptr && why[0] != '\0' ? why : launcher_i18n_text("Cooldown For Declining"));
        return;
    }
    // A code no table knows is shown as it came, so that a new one from the host is still visible
    // to the player.
    std::snprintf(m->lobby_status, sizeof m->lobby_status, launcher_i18n_text("Lobby error: %s"), code);
}

// Meant to be called again on each frame: it does nothing until the host has a valid launch. Then
// it either refuses it for good, leaves it pending, or stores it and asks the launcher to exit.
void np_try_launch(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np == nullptr || np->fill_launch == nullptr) return;
    void* u = np->user_data;
    DoderoLauncherCNetplayLaunch launch;
    std::memset(&launch, 0, sizeof launch);
    if (np->fill_launch(u, &launch) == 0 || launch.valid == 0) return;
    // With no game selected the pending launch is dropped, as otherwise the same refusal would be
    // printed again on each frame.
    if (!launcher_model_can_launch(m)) {
        const char* noun = m->media_noun != nullptr && m->media_noun[0] != '\0' ? m->media_noun : "ROM";
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(m->lobby_status, sizeof m->lobby_status,
                      launcher_i18n_text("Cannot start: select your %s first."), noun);
        if (np->clear_launch_pending != nullptr) np->clear_launch_pending(u);
        m->lobby_launch_ready = false;
        return;
    }
    const DoderoLauncherCModProvider* p = m->mod_provider;
    if (p != nullptr && p->commit_netplay != nullptr) {
        const char* rom = launcher_model_rom_path(m);
        // Here 0 means failure. The mods are applied before the launch is stored, so no match
        // starts without the ones its lobby uses.
        if (p->commit_netplay(p->user_data, rom != nullptr ? rom : "") == 0) {
            const char* why = p->error != nullptr ? p->error(p->user_data) : nullptr;
            lm_copy(m->mod_status, why != nullptr && why[0] != '\0' ? why : "The mod operation failed.");
            std::snprintf(m->lobby_status, sizeof m->lobby_status, launcher_i18n_text("Cannot start: %s"),
                          m->mod_status[0] != '\0'
                              ? m->mod_status
                              : "this lobby's mods could not be applied on this machine.");
            return;  // still pending: tried again next frame
        }
    }
    // The launch is kept in the settings before the host's pending one is cleared, so it outlives
    // the clearing, and the cleared one is not taken a second time.
    m->settings.netplay_launch = launch;
    if (np->clear_launch_pending != nullptr) np->clear_launch_pending(u);
    m->lobby_launch_ready = false;
    m->exit_request = 1;
}

// Sends the block list when a connection is new or the list has changed, and is otherwise cheap
// enough to call often.
void np_push_blocks(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np == nullptr || np->set_blocks == nullptr) return;
    void* u = np->user_data;
    // Forgetting the connection makes the next one receive the list even if it has not changed
    // since.
    if (np->connected == nullptr || np->connected(u) == 0) {
        s_was_connected = false;
        return;
    }
    // Zeroed because the comparison needs an ended string and the copy below takes the whole
    // buffer.
    char list[sizeof s_last_blocks] = {};
    dodero_moderation_blocked_list(list, sizeof list);
    // Equal text is skipped only on the same connection. The first call after connecting always
    // sends, an empty list included.
    if (s_was_connected && std::strcmp(list, s_last_blocks) == 0) return;
    std::memcpy(s_last_blocks, list, sizeof list);
    s_was_connected = true;
    np->set_blocks(u, list);
}

void np_join_selected(LauncherModel* m) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    // While an earlier join is still waiting for its answer, another request is ignored without a
    // message.
    if (np == nullptr || np_join_waiting(m)) return;
    void* u = np->user_data;
    if (m->room_selected < 0) {
        set_lobby_status(m, "Select a lobby from the server list.");
        return;
    }
    DoderoLauncherCNetplayLobby room;
    std::memset(&room, 0, sizeof room);
    // The selection is only an index into a list that may have changed since the click, so the
    // room is read again now and from here on named by its id.
    if (np->list_get == nullptr || np->list_get(u, m->room_selected, &room) == 0) {
        set_lobby_status(m, "Selected lobby is no longer available.");
        return;
    }
    room.id[sizeof room.id - 1] = '\0';
    // A locked room is not joined here. The password dialog is opened with the previous entry
    // cleared, and the join is left to it.
    if (room.locked != 0) {
        m->join_password[0] = '\0';
        m->join_lobby_open = true;
        return;
    }
    np_join_begin(m, kNpJoinList, room.id, "", room.max_players);
}

// Several parts of the interface may ask for a pump in one frame. The first call in frame 120
// pumps and later ones in that frame return at once. The frame is remembered for all callers
// together, not per table.
void np_pump_once(const DoderoLauncherCNetplayCallbacks* np) {
    static int s_pumped_frame = -1;
    if (np == nullptr || np->pump == nullptr) return;
    // Without an ImGui context there is no frame to count; -2 fails the test below, so such calls
    // always pump.
    const int frame = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFrameCount() : -2;
    if (frame >= 0 && frame == s_pumped_frame) return;
    // Noted before pumping, so a callback that comes back here during the pump returns instead of
    // pumping again.
    s_pumped_frame = frame;
    np->pump(np->user_data);
}
