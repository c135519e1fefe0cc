// The netplay dialogs drawn over every view: the player-name dialog with
// the optional account sign-in, reporting a chat message, the automatch
// queue choice and its match offer; and the player menu of names.

#include <cstdio>
#include <cstring>

#include "dodero_moderation.h"
#include "launcher_display.h"
#include "launcher_imgui_chat.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_internal.h"
#include "launcher_model_queries.h"
#include "launcher_netplay_table.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

using launcher_model_queries::netplay_of;

// The wrap position is a window x coordinate, not a width, so the cursor's x is added; text
// started after an indent still wraps width pixels further on. Despite the name it takes whatever
// colour it is given: the sign-in error and the name error pass th.warn.
void wrapped_dim(const LauncherRgba& colour, float width, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ui_text(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The account block above the name field; returns the field's label.
const char* account_block(LauncherModel* m, const LauncherTheme& th,
                          const DoderoLauncherCNetplayCallbacks* np, int state) {
    void* u = np->user_data;
    // State 2 is signed in, 1 is waiting for the browser, and everything else offers the sign-in
    // button, with 3 also showing why the last attempt failed. The caller enters here only with a
    // callback table whose account_state and account_available are set; the remaining callbacks
    // are checked one by one.
    if (state == 2) {
        ui_text_colored(th.text_dim, tr("Signed in as"));
        ImGui::SameLine(0.0f, 6.0f);
        const char* handle = np->account_handle != nullptr ? np->account_handle(u) : nullptr;
        char shown[128];
        emoji_display(handle != nullptr && handle[0] != '\0' ? handle : tr("Signed in"), shown, sizeof shown);
        ui_text_colored(th.ok, shown);
        const char* user = np->account_username != nullptr ? np->account_username(u) : nullptr;
        if (user != nullptr && user[0] != '\0') {
            char at[80];
            std::snprintf(at, sizeof at, "@%s", user);
            ImGui::SameLine();
            ui_text_colored(th.text_dim, at);
        }
        if (ui_button(tr("Sign out"), ImVec2(120.0f, 0.0f))) {
            if (np->account_sign_out != nullptr) np->account_sign_out(u);
            // A refusal shown so far concerned the account's name, so it is dropped along with the
            // account and does not linger under the guest's name field.
            m->name_error[0] = '\0';
        }
    } else if (state == 1) {
        ui_text_colored(th.heading, tr("Waiting for Discord\xE2\x80\xA6"));
        wrapped_dim(th.text_dim, 360.0f,
                    tr("Finish signing in on the page that opened in your browser, then come back here."));
    } else {
        wrapped_dim(
            th.text_dim, 360.0f,
            tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you "
               "can play as a guest."));
        if (ui_button(tr("Sign in with Discord"), ImVec2(200.0f, 0.0f))) {
            // A missing callback counts as rc -1, so the button then reports a failed start
            // instead of doing nothing. The error is read after the call, so it can tell of this
            // attempt.
            const int rc = np->account_login_begin != nullptr ? np->account_login_begin(u) : -1;
            const char* error = np->account_error != nullptr ? np->account_error(u) : nullptr;
            // The reason goes into name_error, which the dialog draws below the name field later
            // in this same frame, since this block runs before the field.
            if (rc != 0)
                lm_copy(m->name_error,
                        error != nullptr && error[0] != '\0' ? error : tr("Could not start the sign-in."));
            else
                m->name_error[0] = '\0';
        }
        // This is drawn under the button on each frame for as long as state 3 lasts, separately
        // from name_error, which the player's next edit clears.
        const char* error = np->account_error != nullptr ? np->account_error(u) : nullptr;
        if (state == 3 && error != nullptr && error[0] != '\0') wrapped_dim(th.warn, 360.0f, error);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    // Both labels are returned untranslated, because the dialog passes the result through tr
    // itself; translating here as well would look up an already translated text.
    return state == 2 ? "Display name (other players see this)" : "Player name";
}

// Save: a refused name keeps the dialog open with its reason; an untouched
// default lobby name follows the new name.
bool save_name(LauncherModel* m, const DoderoLauncherCNetplayCallbacks* np, bool signed_in) {
    const char* refused = "That name can't be used. Please pick another one.";
    // The local check comes first on both paths, so a refused name changes neither the account,
    // the settings nor the host. Without callbacks the check is skipped and the name is only
    // stored locally.
    if (np != nullptr && np->name_refused != nullptr && np->name_refused(np->user_data, m->name_edit) != 0) {
        lm_copy(m->name_error, tr(refused));
        return false;
    }
    // signed_in implies that np is not null, because the dialog sets it only when it found the
    // account callbacks; that is why this branch does not test np again. The guest name in the
    // settings is left as it was.
    if (signed_in) {
        // A nonzero result means the account refused the handle. It has to be asked before
        // set_player_name, so that the host is not told a name the account did not take.
        if (np->account_set_handle != nullptr && np->account_set_handle(np->user_data, m->name_edit) != 0) {
            lm_copy(m->name_error, tr(refused));
            return false;
        }
        if (np->set_player_name != nullptr) np->set_player_name(np->user_data, m->name_edit);
    } else {
        // The old default must be built before the settings name is overwritten. With the stored
        // name "Fox" and the room "Fox's Lobby", typed is false and saving "Owl" renames the room
        // to "Owl's Lobby"; a room called "Friday" is kept. An empty room name also counts as
        // untouched.
        char old_default[96];
        std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
        const bool typed = m->lobby_room_name[0] != '\0' && std::strcmp(m->lobby_room_name, old_default) != 0;
        lm_copy(m->settings.netplay_name, m->name_edit);
        // This reads the name after the copy above, so for a guest the default is built from the
        // new name.
        if (!typed)
            std::snprintf(m->lobby_room_name, sizeof m->lobby_room_name, "%s's Lobby", np_effective_name(m));
        if (np != nullptr && np->set_player_name != nullptr)
            np->set_player_name(np->user_data, m->settings.netplay_name);
    }
    return true;
}

// The code is what chat_report receives and must stay as it is in every language; the label is
// only for the player and goes through tr when drawn.
struct Reason {
    const char* code;
    const char* label;
};
// report_reason is an index into this table, and a new report starts at 0, so the first row is the
// preselected reason. Moving rows changes that default but not the codes sent.
constexpr Reason kReasons[] = {{"harassment", "Harassment"},
                               {"hate_speech", "Hate speech"},
                               {"threats", "Threats"},
                               {"sexual_content", "Sexual content"},
                               {"spam", "Spam"},
                               {"cheating_claim", "Cheating claim"},
                               {"other", "Something else"}};
// Taken from the table, so an added row reaches both the combo and the range check without another
// edit.
constexpr int kReasonCount = static_cast<int>(sizeof kReasons / sizeof kReasons[0]);

// Callers pass their open flag on each frame, and OpenPopup leaves a popup that is already open
// alone. Whoever closes the dialog must therefore clear the flag too, or it opens again on the
// next frame. On true the caller owes an EndPopup; on false it must not call it. The position is
// set only on appearing, so a dialog the player has moved stays there.
bool begin_centred(const char* title, bool open, float width) {
    if (open) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (width > 0.0f) ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Appearing);
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// This follows the host's automatch_state and keeps no copy of the offer: 2 is an offer waiting
// for an answer, 3 is one this player accepted while the other has yet to. The caller has already
// checked np and automatch_state.
void draw_match_found(LauncherModel* m, const LauncherTheme& th, const DoderoLauncherCNetplayCallbacks* np) {
    void* u = np->user_data;
    const int state = np->automatch_state(u);
    const char* title = "Match found";
    // An offer can end without a click here, for example when it lapses. CloseCurrentPopup acts on
    // the popup being drawn, so the dialog is begun once more just to close it. Resetting the flag
    // lets the next offer open it again.
    if (state != 2 && state != 3) {
        m->match_found_shown = false;
        if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // Opened once per offer. The flag stays set when the state goes from 2 to 3, so accepting
    // changes the contents of the same dialog rather than opening a second one.
    if (!m->match_found_shown) {
        m->match_found_shown = true;
        ImGui::OpenPopup(title);
    }
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    DoderoLauncherCNetplayFound found;
    // Zeroed first, so that if the getter is missing or fails the text fields are empty strings
    // and the branches below can still test them.
    std::memset(&found, 0, sizeof found);
    const bool have = np->automatch_found_get != nullptr && np->automatch_found_get(u, &found) != 0;
    // The texts are fixed arrays filled by the host. Ending each one here keeps the formatting
    // below inside the array even when the host filled it to the last byte.
    found.name[sizeof found.name - 1] = found.handle[sizeof found.handle - 1] = '\0';
    found.queue[sizeof found.queue - 1] = '\0';
    char line[160];
    if (have) {
        found.country[sizeof found.country - 1] = '\0';
        np_draw_country_flag(th, found.country);
        ui_text(found.name[0] != '\0' ? found.name : tr("Opponent"));
        if (found.handle[0] != '\0') {
            std::snprintf(line, sizeof line, "@%s", found.handle);
            ImGui::SameLine();
            ui_text_colored(th.text_dim, line);
        }
        ImGui::Spacing();
        if (found.queue[0] != '\0') {
            std::snprintf(line, sizeof line, tr("Queue: %s"), found.queue);
            ui_text_colored(th.text_dim, line);
        }
        // A negative latency stands for not measured: -1 prints the unknown text, while 42 prints
        // "~42 ms".
        if (found.latency_ms < 0)
            std::snprintf(line, sizeof line, "%s", tr("Estimated latency: unknown"));
        else
            std::snprintf(line, sizeof line, tr("Estimated latency: ~%d ms"), found.latency_ms);
        ui_text_colored(th.text_dim, line);
        ImGui::Spacing();
    } else {
        ui_text(tr("An opponent is ready."));
        ImGui::Spacing();
    }
    // Having accepted, the player gets no buttons, only the wait. The name falls back when the
    // details could not be read or came without one.
    if (state == 3) {
        std::snprintf(line, sizeof line, tr("Waiting for %s to accept..."),
                      have && found.name[0] != '\0' ? found.name : tr("the other player"));
        ui_text_colored(th.heading, line);
        ImGui::Spacing();
        ui_text_colored(th.text_dim,
                        tr("If they decline you go back to the front of the queue, not the back."));
    } else {
        if (have) {
            // The countdown turns to the warning colour at five seconds: 6 is still drawn plain, 5
            // and below are not. It is left out when no details were read, as seconds_left would
            // then be a meaningless 0.
            std::snprintf(line, sizeof line, tr("Auto-declines in %ds"), found.seconds_left);
            ui_text_colored(found.seconds_left > 5 ? th.text : th.warn, line);
        }
        ImGui::Spacing();
        // Neither answer closes the dialog here. It changes or closes when automatch_state reports
        // something else on a later frame. The button comes first in the condition so that it is
        // drawn even without the callback.
        if (ui_button(tr("Accept"), ImVec2(140.0f, 34.0f)) && np->automatch_accept != nullptr)
            np->automatch_accept(u, 1);
        ImGui::SameLine();
        if (ui_button(tr("Decline"), ImVec2(140.0f, 34.0f)) && np->automatch_accept != nullptr)
            np->automatch_accept(u, 0);
        ui_text_colored(th.text_dim,
                        tr("Declining or letting this lapse puts you on a short queue cooldown."));
    }
    ImGui::EndPopup();
}

}  // namespace

// Zero from the host means queued, and clears any older message in the status line. Otherwise the
// host's own reason is shown, or a general text when it gives none. The outcome goes to
// lobby_status because the queue dialog closes whichever way this ends.
void np_automatch_queue(LauncherModel* m, const char* ruleset_id) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np == nullptr || np->automatch_queue == nullptr) return;
    if (np->automatch_queue(np->user_data, ruleset_id) == 0) {
        m->lobby_status[0] = '\0';
        return;
    }
    const char* error = np->automatch_error != nullptr ? np->automatch_error(np->user_data) : nullptr;
    lm_copy(m->lobby_status,
            error != nullptr && error[0] != '\0' ? error : tr("Could not join the automatch queue."));
}

void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& th) {
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (begin_centred("Automatch", m->automatch_open, 0.0f)) {
        wrapped_dim(
            th.text, 460.0f,
            tr("Pick a queue. The server owns these settings for the whole match -- both players agreed "
               "to them by queueing here, so neither side can change them once a pair is found."));
        ImGui::Spacing();
        // Without callbacks the count is 0, which skips the loop and leads to the "no automatch
        // queues" line. Inside the loop np is therefore known not to be null.
        const int count = np != nullptr && np->automatch_ruleset_count != nullptr
                              ? np->automatch_ruleset_count(np->user_data)
                              : 0;
        for (int i = 0; i < count; ++i) {
            DoderoLauncherCNetplayRuleset rule;
            // Cleared for each row so that nothing of the previous queue shows through; a row the
            // host cannot supply is skipped without ending the list.
            std::memset(&rule, 0, sizeof rule);
            if (np->automatch_ruleset_get == nullptr ||
                np->automatch_ruleset_get(np->user_data, i, &rule) == 0)
                continue;
            rule.id[sizeof rule.id - 1] = rule.name[sizeof rule.name - 1] = '\0';
            rule.description[sizeof rule.description - 1] = rule.release[sizeof rule.release - 1] = '\0';
            // The index keeps two queues with the same name apart, since ImGui otherwise derives a
            // button's identity from its label.
            ImGui::PushID(i);
            const bool pick = ui_button(rule.name[0] != '\0' ? rule.name : rule.id, ImVec2(280.0f, 34.0f));
            ImGui::PopID();
            if (rule.description[0] != '\0') ui_text_colored(th.text_dim, rule.description);
            if (rule.release[0] != '\0') {
                char line[96];
                std::snprintf(line, sizeof line, tr("Release %s"), rule.release);
                ui_text_colored(th.text_dim, line);
            }
            ImGui::Spacing();
            // Acted on after the row's texts are drawn and while rule, which owns the id, is still
            // in scope. The loop then runs on, so the remaining rows are drawn in this last frame
            // too.
            if (pick) {
                np_automatch_queue(m, rule.id);
                m->automatch_open = false;
                ImGui::CloseCurrentPopup();
            }
        }
        if (count <= 0) ui_text_colored(th.warn, tr("This server has no automatch queues."));
        if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
            m->automatch_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Outside the queue dialog on purpose: an offer arrives after that dialog has closed, so this
    // has to run on every call, whether or not the dialog is open.
    if (np != nullptr && np->automatch_state != nullptr) draw_match_found(m, th, np);
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_centred("Report Message", m->report_open, 520.0f)) return;
    ui_text_colored(th.text_dim, tr("Reporting a message from"));
    ImGui::SameLine(0.0f, 5.0f);
    char sender[96];
    emoji_display(m->report_sender, sender, sizeof sender);
    ui_text(sender);
    ImGui::Spacing();
    // The value indexes kReasons a few lines below and again when sending, so anything outside 0
    // to 6 is brought back to the first reason before use.
    if (m->report_reason < 0 || m->report_reason >= kReasonCount) m->report_reason = 0;
    ui_text_colored(th.text_dim, tr("Reason"));
    ImGui::SetNextItemWidth(260.0f);
    if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->report_reason].label))) {
        for (int i = 0; i < kReasonCount; ++i)
            if (ImGui::Selectable(tr(kReasons[i].label), i == m->report_reason)) m->report_reason = i;
        ImGui::EndCombo();
    }
    ui_probe_item(0, "##report_reason", true);
    ImGui::Spacing();
    ui_text_colored(th.text_dim, tr("Anything to add (optional)"));
    ImGui::SetNextItemWidth(460.0f);
    ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->report_note,
                             sizeof m->report_note);
    ImGui::Spacing();
    wrapped_dim(th.text_dim, 460.0f,
                tr("The server already has the message and records its own copy, along with a little of the "
                   "conversation around it. Nothing is sent from here except the reason and your note."));
    // Set by a failed send further down and therefore first seen on the next frame. It stays until
    // a new report is started from the player menu.
    if (m->report_error[0] != '\0') {
        ImGui::Spacing();
        ui_text_colored(th.warn, m->report_error);
    }
    ImGui::Spacing();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        m->report_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    // A report names its message by id alone, so without an id, or without a host that takes
    // reports, the button is passed false.
    const bool can = np != nullptr && np->chat_report != nullptr && m->report_message_id[0] != '\0';
    if (ui_button(tr("Send Report"), ImVec2(150.0f, 0.0f), can)) {
        // The callback takes a list of ids; this dialog reports one message at a time, hence the
        // array of one and the count 1.
        const char* ids[1] = {m->report_message_id};
        // Nonzero means it was not sent. The dialog then stays open with reason and note
        // untouched, so the player can press Send again. On success the confirmation goes to the
        // status line, because this dialog is gone by then.
        if (np->chat_report(np->user_data, ids, 1, kReasons[m->report_reason].code, m->report_note) != 0) {
            lm_copy(m->report_error, tr("Could not send the report. Are you still connected?"));
        } else {
            m->report_open = false;
            lm_copy(m->lobby_status, tr("Report sent to the moderation queue."));
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// The menu belongs to the item drawn just before the call, so call it directly after the name it
// is for. Its id is the same for each player, so rows need an ImGui id scope of their own. Outside
// online play, mode 2, it does nothing.
void np_player_menu(LauncherModel* m, const LauncherTheme& th, const char* account_id, const char* name,
                    const char* message_id) {
    if (m->netplay_mode != 2) return;
    if (!ImGui::BeginPopupContextItem("##player_menu")) return;
    const char* shown = name != nullptr && name[0] != '\0' ? name : tr("Player");
    char title[96];
    emoji_display(shown, title, sizeof title);
    ui_text_colored(th.text_dim, title);
    ImGui::Separator();
    if (account_id != nullptr && account_id[0] != '\0') {
        // Levels are 0 for none, 1 for ignored and 2 for blocked. They are kept by account id,
        // which is why a player without one gets only the explanation at the end.
        const int level = dodero_moderation_level(account_id);
        // The name as received is stored with the entry, not the display form or the "Player"
        // fallback used for the title.
        const char* label = name != nullptr ? name : "";
        // Switches between 0 and 1. At level 2 the item is ticked but disabled, since ignoring is
        // part of blocking and a click would otherwise lift the block.
        if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0, level != 2))
            dodero_moderation_set(account_id, label, level != 0 ? 0 : 1);
        ui_probe_item(0, "Ignore Player", level != 2);
        ui_item_tooltip(level == 2 ? "Already blocked, which includes this"
                                   : "Hide their chat. They can still be in your lobby.");
        // Blocking sets 2 from either lower level, and unblocking goes to 0. A player who was
        // ignored, then blocked, then unblocked is therefore no longer ignored.
        if (ImGui::MenuItem(tr("Block Player"), nullptr, level == 2))
            dodero_moderation_set(account_id, label, level == 2 ? 0 : 2);
        ui_probe_item(0, "Block Player", true);
        ui_item_tooltip("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you.");
        const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
        if (np != nullptr && np->chat_report != nullptr && message_id != nullptr && message_id[0] != '\0') {
            ImGui::Separator();
            if (ImGui::MenuItem(tr("Report Message..."))) {
                // The strings belong to the caller, while the report dialog is drawn later and
                // over several frames, so they are copied. Note, reason and error are reset so
                // that nothing of an earlier report carries over; report_open then makes
                // draw_netplay_report_modal open.
                lm_copy(m->report_message_id, message_id);
                lm_copy(m->report_sender, shown);
                m->report_note[0] = '\0';
                m->report_reason = 0;
                m->report_error[0] = '\0';
                m->report_open = true;
            }
            ui_probe_item(0, "Report Message...", true);
            ui_item_tooltip(
                "Send this line to the server's moderation queue. The server records what IT relayed, not "
                "text "
                "from here.");
        }
        ImGui::Separator();
        if (ImGui::MenuItem(tr("Moderation list..."))) m->moderation_list_open = true;
        ui_probe_item(0, "Moderation list...", true);
    } else {
        ui_text_colored(th.text_dim, tr("Signed-out players cannot be ignored:"));
        ui_text_colored(th.text_dim, tr("there is no account to remember."));
    }
    ImGui::EndPopup();
}

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& th) {
    const char* title = "Player Name";
    // Asked for on each frame while the flag is set, so each way out below clears name_modal_open
    // as well as closing the popup.
    if (m->name_modal_open) ImGui::OpenPopup(title);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    // LAN and Direct IP play needs no account, so it never asks for one.
    const bool accounts = m->netplay_mode != 1 && np != nullptr && np->account_state != nullptr &&
                          np->account_available != nullptr && np->account_available(np->user_data) != 0;
    // 0 stands for "not signed in" and also for "no accounts here", so the account callbacks are
    // not touched in the second case.
    const int state = accounts ? np->account_state(np->user_data) : 0;
    const char* label = accounts ? account_block(m, th, np, state) : "Player name";
    ui_text_colored(th.text_dim, tr(label));
    ImGui::SetNextItemWidth(320.0f);
    const bool enter = ImGui::InputText("##player_name", m->name_edit, sizeof m->name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ui_probe_item(0, "##player_name", true);
    // Typing clears the old refusal at once. An error set by save_name further down is drawn from
    // the next frame on.
    if (ImGui::IsItemEdited())
        m->name_error[0] = '\0';
    else if (m->name_error[0] != '\0')
        wrapped_dim(th.warn, 320.0f, m->name_error);
    ImGui::Spacing();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        // The edit buffer goes back to the name in force, discarding what was typed. If that is
        // empty too, the player is sent to the dashboard.
        lm_copy(m->name_edit, np_effective_name(m));
        m->name_modal_open = false;
        m->name_error[0] = '\0';
        if (m->name_edit[0] == '\0') {
            // No name at all: netplay cannot go on without one.
            m->name_prompted = false;
            launcher_model_set_view(m, kViewDashboard);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Read after the Cancel handling, which may have rewritten the field. It also guards the Enter
    // key, which would otherwise save an empty name past the Save button.
    const bool have = m->name_edit[0] != '\0';
    const bool save = ui_button(tr("Save"), ImVec2(120.0f, 0.0f), have);
    // save_name runs only on a request with a name present, and its false result leaves the dialog
    // open with the reason in name_error.
    if (have && (save || enter) && save_name(m, np, accounts && state == 2)) {
        m->name_modal_open = false;
        m->name_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
