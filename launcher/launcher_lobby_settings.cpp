// The room information and match settings of the "Lobby Settings" dialog:
// the LAN address and port, the public address asked for once, the lobby
// server, and the delay, prediction and relay settings mirrored from the
// host service with their ranges.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_lobby.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"

namespace {

using launcher_model_queries::netplay_of_nullable;

}  // namespace

// Splits at the last colon: "host:9000" gives "host" and "9000". Without a colon the port is 7777,
// and a null address gives an empty host with that port.
void lobby_split_room_address(const char* address, char* host, std::size_t host_size, char* port,
                              std::size_t port_size) {
    std::string text = address != nullptr ? address : "";
    std::string port_text = "7777";
    std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        // The port must be copied out before the text is shortened, because resizing discards it.
        port_text = text.substr(colon + 1);
        text.resize(colon);
    }
    lm_copy(host, host_size, text.c_str());
    lm_copy(port, port_size, port_text.c_str());
}

void lobby_query_public_ip(LauncherModel* model) {
    if (model == nullptr || model->public_ip_queried) return;
    // Set before the lookup, so a failed one is not repeated on later calls; "Unavailable" then
    // stays on display.
    model->public_ip_queried = true;
    const DoderoLauncherCNetplayCallbacks* np = netplay_of_nullable(model);
    model->public_ip[0] = '\0';
    if (np != nullptr && np->external_ip != nullptr &&
        np->external_ip(np->user_data, model->public_ip, sizeof model->public_ip) != 0 &&
        model->public_ip[0] != '\0')
        return;
    lm_copy(model->public_ip, "Unavailable");
}

// Prefers the address reported by the service, then the one in the model, and ends with a plain
// label, so the result has text to show.
std::string lobby_server_text(const LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np) {
    if (np != nullptr && np->default_url != nullptr) {
        const char* url = np->default_url(np->user_data);
        if (url != nullptr && url[0] != '\0') return url;
    }
    if (model != nullptr && model->lobby_url[0] != '\0') return model->lobby_url;
    return "lobby server";
}

void lobby_settings_refresh(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np, bool is_host) {
    if (model == nullptr || np == nullptr) return;
    // Once synced, the host's model holds the values being edited, and reading them again could
    // overwrite a change. Guests carry on and mirror the service at each call.
    if (is_host && model->lobby_settings_synced) return;
    void* u = np->user_data;
    if (np->input_delay_get != nullptr) model->input_delay = np->input_delay_get(u);
    // The limits apply even without a getter, so a value already out of range in the model is
    // corrected too.
    model->input_delay = std::clamp(model->input_delay, kLobbyInputDelayMin, kLobbyInputDelayMax);
    if (np->input_prediction_get != nullptr) model->input_prediction = np->input_prediction_get(u);
    model->input_prediction =
        std::clamp(model->input_prediction, kLobbyInputPredictionMin, kLobbyInputPredictionMax);
    if (np->rollback_get != nullptr) model->rollback_enabled = np->rollback_get(u) != 0;
    // A LAN room forces both relay choices off without asking the service, whatever it has stored.
    if (model->lan_room) {
        model->force_input_relay = false;
        model->force_turn = false;
    } else {
        if (np->force_input_relay_get != nullptr)
            model->force_input_relay = np->force_input_relay_get(u) != 0;
        if (np->force_turn_get != nullptr) model->force_turn = np->force_turn_get(u) != 0;
    }
    model->lobby_settings_synced = true;
}

// Stores the limited value first and sends that same value, so the dialog and the service agree.
// Without a service the choice is still kept in the model.
void lobby_set_input_delay(LauncherModel* model, int frames) {
    if (model == nullptr) return;
    model->input_delay = std::clamp(frames, kLobbyInputDelayMin, kLobbyInputDelayMax);
    const DoderoLauncherCNetplayCallbacks* np = netplay_of_nullable(model);
    if (np != nullptr && np->input_delay_set != nullptr)
        np->input_delay_set(np->user_data, model->input_delay);
}

// Follows the same order as the delay setter, with the prediction's own range; changing the delay
// does not adjust this value.
void lobby_set_input_prediction(LauncherModel* model, int frames) {
    if (model == nullptr) return;
    model->input_prediction = std::clamp(frames, kLobbyInputPredictionMin, kLobbyInputPredictionMax);
    const DoderoLauncherCNetplayCallbacks* np = netplay_of_nullable(model);
    if (np != nullptr && np->input_prediction_set != nullptr)
        np->input_prediction_set(np->user_data, model->input_prediction);
}
