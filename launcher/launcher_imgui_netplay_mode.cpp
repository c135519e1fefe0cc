// The netplay mode page: two cards choose LAN / Direct IP or online play
// (online goes through the sign-in page when the server offers accounts and
// the player is not signed in), with the sign-in line under them.

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "launcher_display.h"
#include "launcher_imgui_chat.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_netplay.h"
#include "launcher_model_internal.h"
#include "launcher_netplay_table.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

constexpr float kCardHeight = 150.0f;
constexpr double kQuietSigninSeconds = 5.0;
// When the current sign-in check was first seen, in ImGui time; 0 means that no check is running.
double s_quiet_signin_since = 0.0;

const char* const kSigninBody =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
const char* const kCheckingSignin = "Checking your saved sign-in\xE2\x80\xA6";

// Clearing lobby_list_requested marks the room list as not yet asked for; np_connect_and_list sets
// it again once it has asked. Mode 2 is online play, 1 is LAN or Direct IP.
void go_online(LauncherModel* m) {
    m->netplay_mode = 2;
    m->lobby_list_requested = false;
    lm_copy(m->lobby_status, tr("Connecting to lobby server\xE2\x80\xA6"));
    launcher_model_set_view(m, kViewNetplay);
}

}  // namespace

bool np_mode_card(const LauncherTheme& th, const char* id, const char* title, const char* body, float width,
                  bool online, bool enabled) {
    ImGui::PushID(id);
    // The draw list works in screen coordinates and SetCursorPos in window coordinates, so both
    // are taken here. Using one for the other would misplace the card by the window's position and
    // scroll.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImVec2 local = ImGui::GetCursorPos();
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton("##card", ImVec2(width, kCardHeight));
    if (!enabled) ImGui::EndDisabled();
    ui_probe_item(0, id, enabled);
    // Hover and focus refer to the last item, so they must be read before the texts below become
    // that item. Focus counts as well, so keyboard or gamepad navigation shows where it is.
    const bool lit = enabled && (ImGui::IsItemHovered() || ImGui::IsItemFocused());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 bottom(top.x + width, top.y + kCardHeight);
    // The card is filled before its texts are drawn, because the draw list paints in order and a
    // later fill would cover them.
    dl->AddRectFilled(top, bottom, th_u32(lit ? th.card : th.surface), 10.0f);
    dl->AddRect(top, bottom, th_u32(lit ? (online ? th.accent : th.focus_ring) : th.border), 10.0f, 0,
                lit ? 2.0f : 1.0f);
    ImGui::SetCursorPos(ImVec2(local.x + 20.0f, local.y + 18.0f));
    ui_text_colored(online ? th.heading : th.text, title);
    ImGui::SetCursorPos(ImVec2(local.x + 20.0f, local.y + 50.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(th.text_dim));
    // With a card 420 wide the body runs from 20 to 392, which leaves 28 free at the right edge.
    ImGui::PushTextWrapPos(local.x + width - 28.0f);
    ui_text(body);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    // The texts moved the cursor about, so it is set to 14 below the card, whatever the length of
    // the body.
    ImGui::SetCursorPos(ImVec2(local.x, local.y + kCardHeight + 14.0f));
    ImGui::PopID();
    return clicked && enabled;
}

void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& th) {
    if (m == nullptr) return;
    // When netplay is not available the table is ignored even if it is set, and the page then
    // offers guest play only.
    const DoderoLauncherCNetplayCallbacks* np = m->netplay_available ? m->netplay : nullptr;
    void* u = np != nullptr ? np->user_data : nullptr;
    np_display_combo(m);
    // Pumped before the account state is read, so the page draws what the host knows in this
    // frame.
    np_pump_once(np);

    const float w = ImGui::GetContentRegionAvail().x;
    ui_text_colored(th.heading, tr("NETPLAY"));
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(th.text_dim));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, w));
    ui_text(tr("How do you want to play? You can change this any time by coming back here."));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0.0f, 18.0f));

    // Two cards and the 24 gap have to fit: at w 1000 they take 2 * 420 + 24 = 864, at w 800 they
    // take 2 * 385 + 24 = 794.
    const float card_w = w > 900.0f ? 420.0f : (w - 30.0f) / 2.0f;
    const ImVec2 cards = ImGui::GetCursorPos();
    if (np_mode_card(th, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give "
                        "you. No account, no lobby server."),
                     card_w, false, true)) {
        m->lobby_list_requested = false;
        m->netplay_mode = 1;
        m->lobby_status[0] = '\0';
        launcher_model_set_view(m, kViewNetplay);
    }

    // These callbacks are used below without further checks; account_handle and account_error are
    // optional and tested where they are used.
    const bool has_accounts = np != nullptr && np->account_available != nullptr &&
                              np->account_login_begin != nullptr && np->account_state != nullptr &&
                              np->account_available(u) != 0;
    const int state = has_accounts ? np->account_state(u) : 0;
    const double now = ImGui::GetTime();
    bool enabled = true, still_checking = false;
    const char* body = has_accounts
                           ? kSigninBody
                           : "Find players on the lobby server. This server does not offer sign-in, so you "
                             "will play as a guest.";
    if (has_accounts && state == 1) {
        // The time may itself be 0, which would read as "no check running", so the start is at
        // least 1e-6. A check first seen at 12.0 keeps the card disabled up to 17.0; after that
        // the player may go on.
        if (s_quiet_signin_since == 0.0) s_quiet_signin_since = std::max(now, 1e-6);
        still_checking = now - s_quiet_signin_since > kQuietSigninSeconds;
        if (!still_checking) {
            enabled = false;
            body = kCheckingSignin;
        }
    } else {
        // Leaving state 1 resets the clock, so a later check gets its full five seconds again.
        s_quiet_signin_since = 0.0;
    }
    ImGui::SetCursorPos(ImVec2(cards.x + card_w + 24.0f, cards.y));
    // Without accounts, or when already signed in, the player goes straight online. Any other
    // state, a check that drags on included, leads to the sign-in view first.
    if (np_mode_card(th, "online", tr("Online Netplay"), tr(body), card_w, true, enabled)) {
        if (!has_accounts || np->account_state(u) == 2)
            go_online(m);
        else
            launcher_model_set_view(m, 9);
    }

    ImGui::SetCursorPos(ImVec2(cards.x, cards.y + 190.0f));
    if (!has_accounts) return;
    if (state == 2) {
        ui_text_colored(th.text_dim, tr("Signed in as"));
        ImGui::SameLine(0.0f, 6.0f);
        const char* handle = np->account_handle != nullptr ? np->account_handle(u) : nullptr;
        char shown[128];
        emoji_display(handle != nullptr ? handle : "", shown, sizeof shown);
        ui_text_colored(th.ok, shown);
    } else if (state == 1) {
        ui_text_colored(
            th.text_dim,
            tr(still_checking ? "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."
                              : kCheckingSignin));
    } else if (state == 3) {
        const char* why = np->account_error != nullptr ? np->account_error(u) : nullptr;
        const bool have = why != nullptr && why[0] != '\0';
        char line[320];
        // Both placeholders are filled in each case: with a reason they hold the dash and the
        // reason, without one they are empty and the line is just "Not signed in". A translation
        // has to keep both.
        std::snprintf(line, sizeof line, tr("Not signed in%s%s"), have ? " \xE2\x80\x94 " : "",
                      have ? why : "");
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(th.warn));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760.0f);
        ui_text(line);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
}
