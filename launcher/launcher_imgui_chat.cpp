// The chat panel of the server chat and the room chat (log, input and Send)
// and the country-flag widget of room rows, player lists and seats.

#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "dodero_moderation.h"
#include "launcher_imgui_chat.h"
#include "launcher_imgui_internal.h"
#include "launcher_imgui_netplay.h"
#include "launcher_services.h"

namespace {

// Pixel width shared by the input's width calculation and the Send button, so the two fill one row
// together with the 8 pixel gap.
constexpr float kSendWidth = 72.0f;

void draw_line(LauncherModel* model, const LauncherTheme& theme,
               const DoderoLauncherCNetplayChatMessage& msg) {
    char shown[640];
    if (msg.system) {
        emoji_display(msg.text, shown, sizeof shown);
        ImGui::PushStyleColor(ImGuiCol_Text, th_vec(theme.text_dim));
        ui_text_wrapped(shown);
        ImGui::PopStyleColor();
        return;
    }
    // The ignore test is skipped for the player's own messages, so an account on the ignore list
    // cannot hide what its owner wrote.
    if (!msg.is_mine && dodero_moderation_is_ignored(msg.account)) return;
    char name[128];
    emoji_display(msg.name[0] != '\0' ? msg.name : "?", name, sizeof name);
    ui_text_colored(msg.is_mine ? theme.ok : theme.accent, name);
    if (!msg.is_mine) np_player_menu(model, theme, msg.account, msg.name, msg.message_id);
    ImGui::SameLine(0.0f, 6.0f);
    emoji_display(msg.text, shown, sizeof shown);
    ui_text_wrapped(shown);
}

// Leading and trailing spaces go; false when nothing is left.
bool trimmed(const char* input, char* out, std::size_t size) {
    while (*input == ' ') ++input;
    // Only the space character counts; tabs stay. For "  hi " the pointer moves past two spaces,
    // leaving "hi " with n = 3, then n drops to 2.
    std::size_t n = std::strlen(input);
    while (n > 0 && input[n - 1] == ' ') --n;
    if (n == 0) return false;
    // Longer text is cut to leave room for the terminator. The chat panel passes an equally large
    // buffer, so nothing is lost there.
    if (n >= size) n = size - 1;
    std::memcpy(out, input, n);
    out[n] = '\0';
    return true;
}

}  // namespace

void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* fail_text,
                     char* input, unsigned* seen, bool* refocus) {
    ImGui::PushID(id);
    ui_text_colored(theme.heading, heading);
    ImGui::Spacing();

    // The log takes the height left after one input row and a 10 pixel margin, but never less than
    // 80 pixels.
    const float log_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - (10.0f + ImGui::GetFrameHeight()));
    ImGui::BeginChild("##chat_log", ImVec2(0.0f, log_h), true);
    const int count = io.count(io.user);
    if (count <= 0) {
        ui_text_colored(theme.text_dim, empty_text);
    } else {
        bool any = false;
        unsigned last = 0;
        for (int i = 0; i < count; ++i) {
            DoderoLauncherCNetplayChatMessage msg{};
            // An entry that cannot be fetched is skipped without touching the last sequence
            // number, so it cannot trigger a scroll.
            if (!io.get(io.user, i, &msg)) continue;
            // An ignored sender's line is hidden but still counts as seen.
            any = true;
            last = static_cast<unsigned>(msg.seq);
            ImGui::PushID(i);
            draw_line(model, theme, msg);
            ImGui::PopID();
        }
        // Scrolls only when the newest sequence number changes, so a reader who scrolled up stays
        // there until another message arrives. It has to run before EndChild, while the log is
        // still the current window.
        if (any && last != *seen) {
            ImGui::SetScrollHereY(1.0f);
            *seen = last;
        }
    }
    ImGui::EndChild();

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - kSendWidth - 8.0f);
    if (*refocus) {
        // Focus goes to the next item submitted, so nothing may come between this and the input.
        ImGui::SetKeyboardFocusHere();
        *refocus = false;
    }
    const bool enter =
        ImGui::InputTextWithHint("##chat_edit", hint, input, kChatInputBytes,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit |
                                     ImGuiInputTextFlags_CallbackAlways,
                                 emoji_input_callback);
    // GetItemID names the last item drawn, so this has to stay ahead of the Send button.
    emoji_note_chat_input(ImGui::GetItemID());
    ui_probe_item(0, "##chat_edit", true);
    ImGui::SameLine(0.0f, 8.0f);
    const bool pressed = ui_button(launcher_i18n_text("Send"), ImVec2(kSendWidth, 0.0f));
    // Enter ends editing in ImGui; the request gives the input focus again on the next frame, even
    // if the text was blank.
    if (enter) *refocus = true;
    char text[kChatInputBytes];
    if ((enter || pressed) && trimmed(input, text, sizeof text)) {
        // Sent as the emoji typed, cut on a character and sequence boundary.
        char restored[kChatInputBytes];
        emoji_restore_n(text, restored, sizeof restored);
        // The input is emptied only after the channel accepts the text; on failure it stays for
        // another try.
        if (io.send(io.user, restored) == 0) {
            input[0] = '\0';
        } else {
            std::snprintf(model->lobby_status, sizeof model->lobby_status, "%s", fail_text);
        }
    }
    ImGui::PopID();
}

void np_draw_country_flag(const LauncherTheme& theme, const char* code) {
    // The second letter is read only if the first is one, so an empty code is never read past its
    // terminator. An invalid code draws nothing and leaves the line position alone.
    if (code == nullptr || !std::isalpha(static_cast<unsigned char>(code[0])) ||
        !std::isalpha(static_cast<unsigned char>(code[1])))
        return;
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(code[1])));
    // With neither an emoji backend nor a stored flag for the pair, the code appears as text, such
    // as "[DE]".
    if (!dodero_emoji_backend_available() && !dodero_emoji_flags_has(a, b)) {
        char text[8];
        std::snprintf(text, sizeof text, "[%c%c]", a, b);
        ui_text_colored(theme.text_dim, text);
        ImGui::SameLine(0.0f, 6.0f);
        return;
    }
    // A flag is two regional indicator characters. Only the last UTF-8 byte varies: A gives 0xA6
    // and Z gives 0xBF, so "DE" ends its halves in 0xA9 and 0xAA.
    const unsigned char flag[9] = {0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + (a - 'A')),
                                   0xF0, 0x9F, 0x87, static_cast<unsigned char>(0xA6 + (b - 'A')),
                                   0};
    char shown[32];
    emoji_display(reinterpret_cast<const char*>(flag), shown, sizeof shown);
    ui_text(shown);
    char tip[4] = {a, b, 0, 0};
    ui_item_tooltip(tip);
    ImGui::SameLine(0.0f, 6.0f);
}
