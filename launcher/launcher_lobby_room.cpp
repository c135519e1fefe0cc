// The lobby room snapshot taken once per frame, the blockers of the host's
// PLAY, the match start with its automatic input delay and prediction, and
// leaving the room.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_cards.h"
#include "launcher_display.h"
#include "launcher_lobby.h"
#include "launcher_model_internal.h"

namespace {

// Appends "<sep><text>" to a fixed buffer, cutting at its end.
template <std::size_t N>
void append_entry(char (&buffer)[N], bool first, const std::string& text) {
    // The buffer must already be terminated, which the memset in np_lobby_snapshot ensures. Once
    // it is full, N - used is 1 and snprintf writes just the terminator, so further names are
    // dropped without harm.
    std::size_t used = std::strlen(buffer);
    std::snprintf(buffer + used, N - used, "%s%s", first ? "" : ", ", text.c_str());
}

// A count above 1 from the service wins and is remembered in room_max_players. Without one, the
// remembered value is used, and only then the room default. The result is held between 2 and
// kLobbyMaxSeats so it can index the seat arrays; the stored value itself is not limited.
int seat_count_of(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np) {
    int seats = 0;
    int reported = np->lobby_max_slots != nullptr ? np->lobby_max_slots(np->user_data) : 0;
    if (reported > 1) {
        model->room_max_players = reported;
        seats = reported;
    } else {
        seats = model->room_max_players >= 1
                    ? model->room_max_players
                    : launcher_model_netplay_room_max_players(model, model->lan_room);
    }
    return seats > 1 ? std::min(seats, kLobbyMaxSeats) : 2;
}

// Automatic delay bands with rollback: below each latency (ms) the delay.
struct DelayBand {
    // Exclusive upper bound. The bands must stay in ascending order: the lookup takes the first
    // match, and the help text uses each bound as the start of the next range.
    int below_ms;
    int frames;
};
constexpr DelayBand kRollbackBands[] = {{50, 4}, {80, 5}, {120, 7}, {160, 8}, {200, 9}};
constexpr int kRollbackSlowDelay = 10;
constexpr int kSyncFrameMs = 33;
constexpr int kSyncJitterFrames = 3;
constexpr int kSyncIdleDelay = 4;
constexpr int kPredictionLead = 4;

}  // namespace

// Fills one consistent picture from the optional callbacks, so the page and lobby_play_blocker
// judge the same state. The members are placed first, because the counts and name lists below are
// built from the placed seats.
void np_lobby_snapshot(LauncherModel* model, const DoderoLauncherCNetplayCallbacks* np, LobbySnapshot* out) {
    if (out == nullptr) return;
    // Zeroing first means an early return still leaves an empty room, and the text buffers start
    // out terminated for append_entry.
    std::memset(out, 0, sizeof *out);
    if (model == nullptr || np == nullptr) return;
    void* u = np->user_data;
    out->is_host = np->is_host != nullptr && np->is_host(u) != 0;
    int n = np->member_count != nullptr ? np->member_count(u) : 0;
    out->seat_count = seat_count_of(model, np);

    if (np->lobby_allow_spectators != nullptr && np->lobby_allow_spectators(u) != 0) {
        int cap = np->lobby_max_spectators != nullptr ? np->lobby_max_spectators(u) : 0;
        out->spectator_capacity = std::clamp(cap, 0, kLobbyMaxSpectators);
        out->spectator_base = np->spectator_slot != nullptr ? np->spectator_slot(u, 0) : 0;
        // Ordinary seats start at 0, so a spectator base of 0 or less would overlap them; the
        // spectator table is then switched off.
        if (out->spectator_base <= 0) out->spectator_capacity = 0;
    }

    for (int i = 0; i < n && np->member_get != nullptr; ++i) {
        DoderoLauncherCNetplayMember m{};
        if (np->member_get(u, i, &m) == 0) continue;
        // A record without a name is still stored, but its place counts as empty.
        bool present = m.name[0] != '\0';
        if (m.spectator != 0) {
            // Spectators are stored by their offset in the table: with base 8, seat 10 goes to
            // place 2. A place outside the capacity is dropped rather than written past the array.
            int place = m.seat - out->spectator_base;
            if (out->spectator_capacity > 0 && place >= 0 && place < out->spectator_capacity) {
                out->spectators[place] = m;
                out->spectator_present[place] = present;
            }
        } else if (m.seat >= 0 && m.seat < kLobbyMaxSeats) {
            out->seats[m.seat] = m;
            out->seat_present[m.seat] = present;
        }
    }

    // Seats from seat_count up to kLobbyMaxSeats may have been filled above, but they are not
    // counted here.
    for (int s = 0; s < out->seat_count; ++s) {
        if (!out->seat_present[s]) continue;
        ++out->seated_count;
        const DoderoLauncherCNetplayMember& m = out->seats[s];
        if (m.is_host != 0) continue;
        // The host is skipped before this point, since it does not wait for itself. The mods count
        // is trusted only when the member has reported its needs.
        if (m.ready == 0 || (m.needs_reported != 0 && m.mods_missing > 0)) {
            append_entry(out->waiting_names, out->waiting_count == 0, m.name);
            ++out->waiting_count;
        }
        // The local player is left out because its own missing files are gathered separately
        // below. A member who is not ready can appear in this list as well as in the waiting list.
        if (m.needs_reported != 0 && m.is_local == 0 && m.mods_missing == 0 && m.files_needed > 0) {
            std::string entry = std::string(m.name) + " (" + lobby_files_labels(model, m.files_list) + ")";
            append_entry(out->files_text, out->files_count == 0, entry);
            ++out->files_count;
        }
    }

    std::vector<LobbyMissingFile> missing = lobby_local_missing_files(model, np);
    out->local_missing_count = static_cast<int>(missing.size());
    for (std::size_t i = 0; i < missing.size(); ++i)
        append_entry(out->local_missing_text, i == 0, missing[i].resource.label);

    out->cannot_launch = !launcher_model_can_launch(model);
    // Linked consoles are considered only for rooms of more than three seats. A lobby kind of 1
    // settles it; any other answer, or no kind callback, falls back to whether a link lobby is
    // available.
    if (out->seat_count > 3) {
        if (np->lobby_kind_get != nullptr && np->lobby_kind_get(u) == 1)
            out->linked_consoles = true;
        else if (np->link_lobby_available != nullptr)
            out->linked_consoles = np->link_lobby_available(u) != 0;
    }
}

// Returns the first reason that applies, or nullptr when the host may start. The order matters for
// the text: the player count comes first, then what the host can fix locally, then what the others
// still owe. An all-zero snapshot stops at the first test.
const char* lobby_play_blocker(const LobbySnapshot& snap) {
    if (snap.seated_count < 2) return "Waiting for another player to join";
    if (snap.cannot_launch) return "Select your copy of the game first";
    if (snap.local_missing_count >= 1) return "Select the files this lobby's mods need first";
    if (snap.waiting_count > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (snap.files_count >= 1) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

int lobby_auto_input_delay(bool rollback, int latency_ms) {
    if (rollback) {
        // The first bound above the latency decides: 49 ms gives 4 frames, 50 ms gives 5, and 200
        // ms runs past the table to 10. Zero or negative latency lands in the first band.
        for (const DelayBand& band : kRollbackBands)
            if (latency_ms < band.below_ms) return band.frames;
        return kRollbackSlowDelay;
    }
    if (latency_ms <= 0) return kSyncIdleDelay;
    // Integer division rounded up, plus the jitter reserve: 33 ms gives 1 + 3 = 4 frames and 34 ms
    // gives 2 + 3 = 5, before the upper limit is applied.
    int frames = (latency_ms + kSyncFrameMs - 1) / kSyncFrameMs + kSyncJitterFrames;
    return std::min(frames, kLobbyInputDelayMax);
}

// Raises a small delay to the prediction minimum, adds the lead of 4 and caps the sum. A delay of
// 6 therefore asks for 10 frames if the minimum and maximum allow it.
int lobby_auto_input_prediction(int input_delay) {
    return std::min(std::max(input_delay, kLobbyInputPredictionMin) + kPredictionLead,
                    kLobbyInputPredictionMax);
}

// Settles everything the match depends on before asking for the start: the mode, then the delay
// for that mode, then the prediction built on that delay, then readiness. Moving a step earlier
// would make it work from stale values.
void lobby_start_match(LauncherModel* model) {
    if (model == nullptr || !model->netplay_available || model->netplay == nullptr) return;
    const DoderoLauncherCNetplayCallbacks* np = model->netplay;
    void* u = np->user_data;
    bool rollback = model->rollback_enabled;
    if (np->rollback_set != nullptr) np->rollback_set(u, rollback ? 1 : 0);
    // A game that cannot roll back keeps delay-sync whatever was asked: the
    // automatic values follow the mode the match will really run in.
    if (np->rollback_get != nullptr) {
        rollback = np->rollback_get(u) != 0;
        model->rollback_enabled = rollback;
    }

    // Takes the worst latency among the other members, spectators included. With nobody else
    // listed it stays 0, which both modes accept.
    int latency = 0;
    if (np->member_count != nullptr && np->member_get != nullptr) {
        int n = np->member_count(u);
        for (int i = 0; i < n; ++i) {
            DoderoLauncherCNetplayMember m{};
            if (np->member_get(u, i, &m) == 0 || m.is_local != 0) continue;
            latency = std::max(latency, m.latency_ms);  // unknown (negative) never raises it
        }
    }
    // A manual delay is left as it is and not sent again here.
    if (!model->manual_input_delay && np->input_delay_set != nullptr) {
        model->input_delay = lobby_auto_input_delay(rollback, latency);
        np->input_delay_set(u, model->input_delay);
    }
    // Uses whichever delay the model now holds, so a manual delay also shapes the automatic
    // prediction. This has to follow the delay step.
    if (rollback && !model->manual_input_prediction && np->input_prediction_set != nullptr) {
        model->input_prediction = lobby_auto_input_prediction(model->input_delay);
        np->input_prediction_set(u, model->input_prediction);
    }
    // Readiness is sent before the start request, and it is 0 while the local player still lacks
    // mods of this lobby.
    if (np->set_ready != nullptr) {
        bool missing = np->lobby_mods_missing != nullptr && np->lobby_mods_missing(u) != 0;
        np->set_ready(u, missing ? 0 : 1);
    }
    // Zero means the request was accepted. If a launch is already pending, lobby_launch_ready is
    // raised and the status stays empty; otherwise the status tells the player that the match is
    // starting. A refusal or an absent callback ends at the failure text.
    if (np->request_start != nullptr && np->request_start(u, &model->settings) == 0) {
        model->lobby_status[0] = '\0';
        if (np->launch_pending != nullptr && np->launch_pending(u) != 0) {
            model->lobby_launch_ready = true;
            return;
        }
        lm_copy(model->lobby_status, kLobbyStarting);
        return;
    }
    lm_copy(model->lobby_status, kLobbyStartFailed);
}

// Builds the text from the same constants the automatic choice uses, so changing a band or limit
// changes the help with it.
std::string lobby_input_delay_help() {
    std::string text =
        "Input delay: how many frames each player's input is sent ahead of the frame that uses it.\n\n"
        "Automatic (Manual Input Delay off): at match start the host picks it from the highest "
        "latency among the other players.\n\nWith rollback:\n";
    // Turns the bounds into closed ranges: the first line covers 0 to 49, the next 50 to 79. After
    // the loop the variable holds 200, the start of the open-ended last line.
    int from = 0;
    for (const DelayBand& band : kRollbackBands) {
        text += "  " + std::to_string(from) + "\xE2\x80\x93" + std::to_string(band.below_ms - 1) +
                " ms \xE2\x86\x92 " + std::to_string(band.frames) + "\n";
        from = band.below_ms;
    }
    text += "  " + std::to_string(from) + " ms or more \xE2\x86\x92 " + std::to_string(kRollbackSlowDelay) +
            "\n\n";
    text += "With delay-sync (rollback off): ceil(latency / " + std::to_string(kSyncFrameMs) + " ms) + " +
            std::to_string(kSyncJitterFrames) + " frames, " + std::to_string(kSyncIdleDelay) +
            " with no latency, at most " + std::to_string(kLobbyInputDelayMax) + ".\n\n";
    text += "Manual values range from " + std::to_string(kLobbyInputDelayMin) + " to " +
            std::to_string(kLobbyInputDelayMax) +
            ". Too low stalls when packets arrive late; too high adds input lag for everyone.";
    return text;
}

std::string lobby_input_prediction_help() {
    return "Input prediction: how many frames ahead of the other players' last input a player may run, "
           "repeating their last input, before it waits.\n\nAutomatic (Manual Input Prediction off): input "
           "delay + " +
           std::to_string(kPredictionLead) + ", at most " + std::to_string(kLobbyInputPredictionMax) +
           ".\nManual values range from " + std::to_string(kLobbyInputPredictionMin) + " to " +
           std::to_string(kLobbyInputPredictionMax) +
           ".\n\nOnly used with rollback; locked when rollback is off.";
}

// Resets the room's local state even when netplay is unavailable, tells the service if it can be
// told, and then switches the view.
void lobby_leave(LauncherModel* model) {
    if (model == nullptr) return;
    model->lan_room = false;
    model->lobby_settings_open = false;
    model->lobby_mods_open = false;
    // Zero makes seat_count_of ask for the room default next time instead of reusing this room's
    // size.
    model->room_max_players = 0;
    const DoderoLauncherCNetplayCallbacks* np = model->netplay_available ? model->netplay : nullptr;
    if (np != nullptr && np->leave != nullptr) np->leave(np->user_data);
    launcher_model_set_view(model, 3);
    model->lobby_list_requested = false;
}
