// Colour emoji in the launcher's ImGui texts and the chat panel: emoji
// sequences become private-use sprite characters for drawing and typed text
// is turned back before it is sent.
#pragma once

#include <imgui.h>

#include <cstddef>

#include "launcher_backend.h"
#include "launcher_model.h"
#include "launcher_netplay_records.h"

// One chat channel; the panel calls all three operations without checking.
struct ChatPanelIo {
    void* user;
    int (*send)(void* user, const char* text);  // 0 accepted
    int (*count)(void* user);
    int (*get)(void* user, int index, DoderoLauncherCNetplayChatMessage* out);  // non-zero filled
};

// Bytes of the chat input and of a restored message: the message record's
// text field.
inline constexpr std::size_t kChatInputBytes = 256;

// Replaces every emoji sequence by its sprite character (rendering new ones
// within the table's limits); out is always NUL-terminated. Returns the end
// of the written text.
char* emoji_display(const char* text, char* out, std::size_t out_size);
// Turns sprite characters back into their sequences; out holds 1024 bytes.
void emoji_restore(const char* text, char* out);
// The same into out_size bytes, never cutting a character or a sequence;
// returns the restored length.
std::size_t emoji_restore_n(const char* text, char* out, std::size_t out_size);
// The chat input's callback (edit and always): typed and pasted emoji
// become sprites,
// the cursor stays behind them, and the text never restores to more than
// kChatInputBytes - 1 bytes.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// The chat log and its input: ImGui id, heading, text without messages,
// input hint, text shown in the status line when sending fails; then the
// kChatInputBytes input buffer, the last sequence number shown and the
// request to focus the input.
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* heading, const char* empty_text, const char* hint, const char* fail_text,
                     char* input, unsigned* seen, bool* refocus);
// The flag of a two-letter country code, then the same line.
void np_draw_country_flag(const LauncherTheme& theme, const char* code);

// Pasted text reaches a chat input through emoji_display (ImGui's 16-bit
// characters cannot hold the emoji planes); installed by the frame loop
// over the platform's clipboard reader.
void emoji_clipboard_install();
// Text typed while a chat input is active: taken (true) and inserted by the
// input's callback on its next frame, emoji as sprites, instead of going
// through ImGui's keyboard queue, which drops private-use characters; false
// for any other input, which then goes to ImGui as usual.
bool emoji_type_into_chat(const char* text);
// Records the ImGui id of the chat input drawn this frame.
void emoji_note_chat_input(ImGuiID id);
