// The launcher's confirmation dialogs, drawn over any view after the footer
// in one fixed order while no preparation job runs: BIOS switch and BIOS
// play prompts, the two FMV rebuild confirmations, skipping the launcher,
// the player name, the lobby server address, joining a server room or a
// LAN or direct IP room, the ignored and blocked players, and restoring
// the default settings.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dodero_moderation.h"
#include "launcher_cards.h"
#include "launcher_display.h"
#include "launcher_imgui_game.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_netplay.h"
#include "launcher_imgui_pick.h"
#include "launcher_jobs.h"
#include "launcher_model_queries.h"
#include "launcher_netplay_table.h"
#include "launcher_players.h"
#include "launcher_services.h"
#include "launcher_view_helpers.h"

namespace {

using launcher_view_helpers::tr;

// Button height of the BIOS and rebuild dialogs; the other dialogs here pass 0 and let the height
// follow the text.
constexpr float kButtonH = 32.0f;

// Opens the popup while its request stands, centred when it appears.
bool begin_modal(const char* title, bool requested, float open_width = 0.0f) {
    // The request flag stands over many frames, so this runs on each of them. It follows that a
    // dialog needs both steps to go away: its flag cleared, or this line opens it again on the
    // next frame, and CloseCurrentPopup called, since clearing the flag does not close a popup
    // that is already open.
    if (requested) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Without a width the dialog fits its content. The zero height leaves that direction
    // automatic.
    if (open_width > 0.0f) ImGui::SetNextWindowSize(ImVec2(open_width, 0.0f), ImGuiCond_Appearing);
    // On false the caller must return without calling EndPopup; on true it must call it. Each
    // dialog below follows that pattern.
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Wraps text into a column of the given width. The wrap position is measured from the window's
// left edge, so the cursor's offset is added. A fixed width is needed because these windows size
// themselves to their content and so offer no edge to wrap at. A null colour keeps the current
// text colour, and the pop is tied to the same test as the push.
void wrapped_at(float width, const LauncherRgba* colour, const char* text) {
    if (colour != nullptr) ImGui::PushStyleColor(ImGuiCol_Text, th_vec(*colour));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ui_text(text);
    ImGui::PopTextWrapPos();
    if (colour != nullptr) ImGui::PopStyleColor();
}

using launcher_view_helpers::spacer;

// The BIOS dialogs' first button: the host's preparation when it offers
// one, else a generate-and-rebuild that needs a disc and a generation hook.
bool bios_first_button(LauncherModel* m) {
    // A host that offers its own preparation supplies the caption too, and the disc and hook
    // checks below do not apply to it.
    if (launcher_model_bios_prepare_available(m))
        return ui_button(launcher_model_bios_prepare_button(m), ImVec2(200.0f, kButtonH));
    // Either hook is enough to enable the button.
    const bool hooks = m->prepare_generate != nullptr || m->prepare_media != nullptr;
    const bool media = m->rom_loaded && m->rom_path[0] != '\0';
    const bool enabled = media && hooks;
    const bool pressed = ui_button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200.0f, kButtonH), enabled);
    if (!enabled) {
        // Explains a disabled button. Missing hooks are named first, even when no disc is selected
        // either, because choosing a disc would not help then. With a hook present, the disc is
        // what is missing.
        if (hooks)
            ui_item_tooltip(tr(media ? "Generate is unavailable." : "Select a disc image first"));
        else
            ui_item_tooltip(
                tr("Generate is unavailable (project/SDK not found).\nLaunch from Tidemark, or run "
                   "the game from its source tree (src/current)."));
    }
    return pressed;
}

// The chosen BIOS under its caption, or the built-in one's line when no
// file is chosen.
void bios_selection(const LauncherModel* m, const LauncherTheme& th, const char* caption, const char* builtin,
                    const char* path) {
    spacer(8.0f);
    if (path[0] == '\0') {
        ui_text_colored(th.text_dim, tr(builtin));
    } else {
        ui_text_colored(th.text_dim, tr(caption));
        ImGui::SameLine();
        // Zero wraps at the window's right edge, so a long path continues on further lines.
        ImGui::PushTextWrapPos(0.0f);
        ui_text(path);
        ImGui::PopTextWrapPos();
    }
    // The model's message, if there is one, appears in both BIOS dialogs through this helper.
    if (m->bios_message[0] != '\0') {
        spacer(6.0f);
        ui_text_colored(th.warn, m->bios_message);
    }
    spacer(12.0f);
}

// The host's note is shown as it comes, while the fallback is translated here; callers pass the
// plain English text and must not translate it first.
const char* bios_text(LauncherModel* m, const char* fallback) {
    return launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_note(m) : tr(fallback);
}

// Asks before switching to a BIOS that is still pending, which is why it shows bios_pending_path
// and not the path in the settings. The buttons only call the model; whether the dialog then
// closes depends on the flag the model leaves behind.
void draw_bios_confirm(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Switch BIOS?", m->bios_confirm_open)) return;
    wrapped_at(420.0f, nullptr,
               bios_text(m,
                         "This retail BIOS is not compiled into the current build yet. Generate & rebuild "
                         "will emit its BIOS C and rebuild the game binary with your current disc and "
                         "toolchain. OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS "
                         "instead."));
    bios_selection(m, th, "Selected:", "Selected: OpenBIOS", m->bios_pending_path);
    if (bios_first_button(m)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (ui_button(tr("Use OpenBIOS"), ImVec2(130.0f, kButtonH))) {
        // The pending switch is cancelled before OpenBIOS is requested, so the cancel cannot act
        // on the new request.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    if (ui_button(tr("Cancel"), ImVec2(100.0f, kButtonH))) launcher_model_bios_confirm_cancel(m);
    // Read again after the buttons, since any of them may have changed it. If the model leaves the
    // request standing, the dialog stays up and can show bios_message on the next frame.
    if (!m->bios_confirm_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The counterpart for a press of Play: here the BIOS is already the selected one, so the path
// comes from the settings. It uses the same first button as the switch dialog, but each answer
// goes to its own bios_play function in the model.
void draw_bios_play_prompt(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    wrapped_at(440.0f, nullptr,
               bios_text(m,
                         "The selected retail BIOS is not compiled into this build. Generate & rebuild with "
                         "it (same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or "
                         "cancel and keep the current selection."));
    bios_selection(m, th, "Current selection:", "Current selection: OpenBIOS", m->settings.bios_path);
    if (bios_first_button(m)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (ui_button(tr("Use OpenBIOS"), ImVec2(130.0f, kButtonH))) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (ui_button(tr("Cancel"), ImVec2(100.0f, kButtonH))) launcher_model_bios_play_cancel(m);
    if (!m->bios_play_prompt_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The wording of one rebuild dialog. The texts are untranslated, as draw_rebuild_confirm
// translates all but the title, which also serves as the popup's id and so must differ between
// dialogs. The pointers are borrowed; the callers below pass string literals.
struct RebuildConfirm {
    const char* title;
    const char* body;
    const char* warning;
    const char* note;
    const char* accept;
    float accept_w;
};

// One layout for both rebuild confirmations, with the model's accept and cancel functions passed
// in. The open argument is the request as it stood at the call, while flag points at the same
// field in the model, so that the change made by accept or cancel can be seen before the frame
// ends.
void draw_rebuild_confirm(LauncherModel* m, const LauncherTheme& th, bool open, const RebuildConfirm& c,
                          void (*accept)(LauncherModel*), void (*cancel)(LauncherModel*), const bool* flag) {
    if (!begin_modal(c.title, open)) return;
    wrapped_at(460.0f, nullptr, tr(c.body));
    spacer(8.0f);
    wrapped_at(460.0f, &th.warn, tr(c.warning));
    spacer(6.0f);
    wrapped_at(460.0f, &th.text_dim, tr(c.note));
    spacer(12.0f);
    if (ui_button(tr(c.accept), ImVec2(c.accept_w, kButtonH))) accept(m);
    ImGui::SameLine();
    if (ui_button(tr("Cancel"), ImVec2(100.0f, kButtonH))) cancel(m);
    // Testing open here would miss a button pressed in this very frame, because it is a copy taken
    // before the buttons ran.
    if (!*flag) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Unlike the BIOS dialogs, this one closes itself on either button without looking at the flag. It
// therefore relies on both model functions clearing skip_confirm_open; otherwise begin_modal would
// bring it back on the next frame.
void draw_skip_confirm(LauncherModel* m) {
    if (!begin_modal("Skip the launcher on boot?", m->skip_confirm_open)) return;
    wrapped_at(
        420.0f, nullptr,
        tr("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or "
           "set \"SkipLauncher = 0\" in config.ini to bring it back."));
    ImGui::Spacing();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        launcher_model_skip_cancel(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ui_button(tr("Skip on Boot"), ImVec2(140.0f, 0.0f))) {
        launcher_model_skip_confirm(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

using launcher_model_queries::netplay_of;

// The input field edits the model's lobby_url directly, without a scratch copy, so each keystroke
// is already in the model before Save is pressed.
void draw_network_settings(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Network Settings", m->network_settings_open, 520.0f)) return;
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    ui_text_colored(th.text_dim, tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440.0f);
    // With this flag the call returns true when Enter is pressed, not on each edit, which lets
    // Enter act as Save.
    const bool enter = ImGui::InputText("##lobby_server_url", m->lobby_url, sizeof m->lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        // Replaces whatever was typed with the URL the callback returns. Without netplay, without
        // the callback or with a null result, the field ends up empty.
        const char* url =
            np != nullptr && np->default_url != nullptr ? np->default_url(np->user_data) : nullptr;
        std::snprintf(m->lobby_url, sizeof m->lobby_url, "%s", url != nullptr ? url : "");
        m->network_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool have = m->lobby_url[0] != '\0';
    const bool save = ui_button(tr("Save"), ImVec2(120.0f, 0.0f), have);
    // The disabled button already blocks an empty URL, but Enter does not pass through the button,
    // so the test is repeated for both.
    if (have && (save || enter)) {
        // The new URL goes to the netplay side before the reconnect below.
        if (np != nullptr && np->set_lobby_url != nullptr) np->set_lobby_url(np->user_data, m->lobby_url);
        // Reconnect first, so that a failed save is the status line left.
        np_connect_and_list(m);
        np_save_network_settings(m);
        m->network_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Joins the selected server or LAN room with the typed password.
void join_selected_room(LauncherModel* m) {
    // Returns without starting a join when netplay, or either callback it needs, is absent.
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (np == nullptr || np->list_get == nullptr || np->join == nullptr) return;
    DoderoLauncherCNetplayLobby room;
    std::memset(&room, 0, sizeof room);
    // The room is read again by its index at the moment of joining. If the list no longer has that
    // entry, no join starts.
    if (np->list_get(np->user_data, m->room_selected, &room) == 0) return;
    room.id[sizeof room.id - 1] = '\0';
    // The room's player limit is known from the list here; the direct join has no list entry and
    // passes 0.
    np_join_begin(m, kNpJoinPassword, room.id, m->join_password, room.max_players);
}

// While a join waits its dialog says so in place of the status line, and
// neither button can be pressed; a dialog whose request was cleared (the
// join went through) closes.
void join_status_line(const LauncherModel* m, const LauncherTheme& th) {
    // Waiting hides lobby_status, so an earlier failure is not shown beside a new attempt.
    if (np_join_waiting(m))
        ui_text_colored(th.text_dim, tr("Joining\xE2\x80\xA6"));
    else if (m->lobby_status[0] != '\0')
        ui_text_colored(th.warn, m->lobby_status);
}

// Pressing Join leaves the request flag set, so the dialog stays up to show the waiting text or an
// error. Cancel clears the flag itself, and the check at the end closes the popup in the same
// frame. The typed password is held in join_password, the same field the direct dialog uses.
void draw_join_lobby(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Join Lobby", m->join_lobby_open)) return;
    ImGui::SetNextItemWidth(320.0f);
    ImGui::InputText(tr("Password"), m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    join_status_line(m, th);
    ImGui::Spacing();
    // Taken once before the buttons, so that both are enabled or disabled together within a frame.
    const bool idle = !np_join_waiting(m);
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f), idle)) m->join_lobby_open = false;
    ImGui::SameLine();
    if (ui_button(tr("Join"), ImVec2(120.0f, 0.0f), idle) && netplay_of(m) != nullptr) join_selected_room(m);
    if (!m->join_lobby_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// A port typed as text: decimal digits only, 1..65535.
bool port_text_valid(const char* text) {
    // The five-character limit keeps the value at 99999 or less, so the sum below cannot overflow
    // whatever the size of long.
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5) return false;
    long value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // Needed although the field filters its input: ImGui's decimal filter also lets through
        // signs, points, * and /.
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
    }
    // "70000" has five digits but fails here, as does "0"; "00080" passes as 80.
    return value >= 1 && value <= 65535;
}

// Joins by typed host and port instead of by a row in the list. Waiting, cancelling and closing
// work as in the room dialog above.
void draw_join_direct(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Join Direct", m->join_direct_open)) return;
    wrapped_at(
        460.0f, nullptr,
        tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
           "\xE2\x80\x94 "
           "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and "
           "keep the waiting room open. Use their LAN IP on the same network, or their Public IP with UDP "
           "port-forwarded to the host PC. Online (Vesk) lobbies: join from the server list instead."));
    ImGui::Spacing();
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(tr("Host IP"), m->direct_host, sizeof m->direct_host);
    ui_probe_item(0, tr("Host IP"), true);
    ImGui::SetNextItemWidth(160.0f);
    ImGui::InputText(tr("Port"), m->direct_port, sizeof m->direct_port, ImGuiInputTextFlags_CharsDecimal);
    ui_probe_item(0, tr("Port"), true);
    ImGui::SetNextItemWidth(280.0f);
    ImGui::InputText(tr("Password (optional)"), m->join_password, sizeof m->join_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    join_status_line(m, th);
    const bool idle = !np_join_waiting(m);
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f), idle)) m->join_direct_open = false;
    ImGui::SameLine();
    // The host is merely required to be non-empty, while the port is fully checked. Host "myhost"
    // with port "7777" enables the button; port "77.7" or an empty port does not.
    const bool can = idle && m->direct_host[0] != '\0' && port_text_valid(m->direct_port);
    const DoderoLauncherCNetplayCallbacks* np = netplay_of(m);
    if (ui_button(tr("Join Direct"), ImVec2(140.0f, 0.0f), can) && np != nullptr && np->join != nullptr) {
        // The host and port become one room id, for example "lan:myhost:7777". The buffer holds 95
        // characters; the fixed parts and a five-digit port take 10, which leaves 85 for the host.
        // The port comes last, so it is what snprintf would cut first if the sizes changed.
        char room[96];
        std::snprintf(room, sizeof room, "lan:%s:%s", m->direct_host, m->direct_port);
        // No room entry was read, so there is no player limit to pass and 0 stands in its place.
        np_join_begin(m, kNpJoinDirect, room, m->join_password, 0);
    }
    if (!m->join_direct_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// Lists the moderated players with one Remove button each. The entries are read from the
// moderation module on every frame and not cached, so a removal shows on the next one.
void draw_moderation_list(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Ignored & Blocked", m->moderation_list_open, 520.0f)) return;
    if (dodero_moderation_count() < 1) {
        ui_text_colored(th.text_dim, tr("Nobody is ignored or blocked."));
        ui_text_colored(th.text_dim, tr("Right-click a player's name to add one."));
    } else {
        ui_text_colored(th.text_dim,
                        tr("Names are only labels -- the list follows the account, so renaming does "
                           "not escape it."));
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90.0f);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90.0f);
            const int count = dodero_moderation_count();
            for (int i = 0; i < count; ++i) {
                char id[kModerationIdSize], name[kModerationLabelSize];
                int level = 0;
                // An entry that cannot be read is skipped before its row is started, which leaves
                // no half-filled row in the table.
                if (dodero_moderation_get(i, id, sizeof id, name, sizeof name, &level) == 0) continue;
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                ui_text(name[0] != '\0' ? name : "(unknown)");
                ImGui::TableNextColumn();
                // Level 2 is shown as blocked and every other level as ignored.
                if (level == 2)
                    ui_text_colored(th.warn, tr("Blocked"));
                else
                    ui_text_colored(th.text_dim, tr("Ignored"));
                ImGui::TableNextColumn();
                // The Remove buttons share one caption, so the row index keeps their ImGui ids
                // apart. The pop comes before the removal is handled, so the break below cannot
                // leave the id stack unbalanced.
                ImGui::PushID(i);
                const bool remove = ui_button(tr("Remove"), ImVec2(84.0f, 0.0f));
                ImGui::PopID();
                if (remove) {
                    // Level 0 takes the entry off the list. The loop stops at once because count
                    // and the later indices were taken before the change; the remaining rows
                    // return on the next frame. EndTable still runs after the break.
                    dodero_moderation_set(id, name, 0);
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    // Outside the list branch, so the module's status also shows when the list is empty, for
    // instance after the last entry was removed.
    if (dodero_moderation_status()[0] != '\0') ui_text_colored(th.warn, dodero_moderation_status());
    ImGui::Spacing();
    if (ui_button(tr("Close"), ImVec2(120.0f, 0.0f))) {
        m->moderation_list_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Follows the skip dialog's pattern: the model function runs first, then the popup closes without
// a look at the flag, so both functions must clear restore_confirm_open.
void draw_restore_confirm(LauncherModel* m) {
    if (!begin_modal("Restore default settings?", m->restore_confirm_open)) return;
    wrapped_at(
        420.0f, nullptr,
        tr("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and "
           "save states are not changed."));
    ImGui::Spacing();
    if (ui_button(tr("Cancel"), ImVec2(120.0f, 0.0f))) {
        launcher_model_cancel_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ui_button(tr("Restore Defaults"), ImVec2(150.0f, 0.0f))) {
        launcher_model_restore_defaults(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

// Call once per frame. Each dialog tests its own request flag and draws nothing without it, so
// this function needs no conditions of its own beyond the job check.
void draw_launcher_modals(LauncherModel* m, const LauncherTheme& th) {
    // Polled before any dialog is drawn, so the join dialogs below work with the current state of
    // a waiting join in the same frame.
    np_join_poll(m);
    draw_setup_wizard_modal(m, th);
    // The setup wizard is drawn before this test and so can appear while a job runs; everything
    // after it is held back. The request flags are not touched here, so a request that still
    // stands gets its dialog once the job is over.
    if (m->prep_busy) return;
    draw_bios_confirm(m, th);
    draw_bios_play_prompt(m, th);
    // The flag goes in twice, by value to open the dialog and by address to notice that a button
    // cleared it. Both must name the same field as the accept and cancel functions act on.
    draw_rebuild_confirm(
        m, th, m->pgo_confirm_open,
        {"Optimize FMV Playback?",
         "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window "
         "open "
         "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. "
         "Existing "
         "generated C is reused; the setup wizard is not run.",
         "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
         "relaunches.",
         "Each peer may run this independently for rollback netplay. Digests must still match.",
         "Start training", 160.0f},
        launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel, &m->pgo_confirm_open);
    // The same layout with its own title, and so its own popup. The accept button is wider, 180
    // instead of 160, for its longer caption.
    draw_rebuild_confirm(
        m, th, m->fmv_timing_confirm_open,
        {"Apply FMV Timing Opt?",
         "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then "
         "rebuilds. It "
         "does not disable load-delay and does not run PGO training.",
         "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
         "Both peers need the same load_charge_batch setting for matching rollback digests.",
         "Generate & rebuild", 180.0f},
        launcher_model_fmv_timing_confirm_accept, launcher_model_fmv_timing_confirm_cancel,
        &m->fmv_timing_confirm_open);
    draw_builtin_picker_modal(m, th);
    draw_skip_confirm(m);
    draw_netplay_player_modal(m, th);
    draw_network_settings(m, th);
    draw_netplay_host_modal(m, th);
    draw_join_lobby(m, th);
    draw_join_direct(m, th);
    draw_netplay_automatch_modal(m, th);
    draw_moderation_list(m, th);
    draw_netplay_report_modal(m, th);
    draw_restore_confirm(m);
}
