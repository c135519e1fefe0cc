// The emoji sprite table and the conversions between emoji text and sprite
// characters: display, restore, the chat input's edit callback and the
// clipboard reader that hands pasted emoji to a chat input as sprites.

#include <imgui_internal.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher_imgui_chat.h"
#include "launcher_imgui_internal.h"

namespace {

constexpr long kSpriteBudget = 8 * 1024 * 1024 - 1;
constexpr std::size_t kConvertBytes = 1024;

std::vector<EmojiSprite>& sprite_store() {
    static std::vector<EmojiSprite> store = [] {
        std::vector<EmojiSprite> v;
        v.reserve(kEmojiSpriteMax);  // g_emoji_sprites stays valid as it grows
        return v;
    }();
    return store;
}
// Looked up by a view of the text, so drawing known emoji allocates nothing.
struct SequenceHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
std::unordered_map<std::string, int, SequenceHash, std::equal_to<>> g_emoji_lookup;

// Length of the UTF-8 character at s (1 for anything malformed).
std::size_t char_len(const unsigned char* s, std::size_t left) {
    std::size_t n = 1;
    if ((s[0] & 0xE0u) == 0xC0u)
        n = 2;
    else if ((s[0] & 0xF0u) == 0xE0u)
        n = 3;
    else if ((s[0] & 0xF8u) == 0xF0u)
        n = 4;
    if (n > left) return 1;
    for (std::size_t i = 1; i < n; ++i)
        if ((s[i] & 0xC0u) != 0x80u) return 1;
    return n;
}

// The sprite index of a 3-byte private-use character, -1 for anything else.
int sprite_at(const unsigned char* s, std::size_t len) {
    if (len != 3) return -1;
    const unsigned cp = ((s[0] & 0x0Fu) << 12) | ((s[1] & 0x3Fu) << 6) | (s[2] & 0x3Fu);
    if (cp < kEmojiSpriteBase || cp >= kEmojiSpriteBase + static_cast<unsigned>(g_emoji_sprite_count))
        return -1;
    return static_cast<int>(cp - kEmojiSpriteBase);
}

// The code point a sequence is drawn as, 0 when it stays text.
unsigned sprite_for(const char* bytes, std::size_t len) {
    const auto found = g_emoji_lookup.find(std::string_view(bytes, len));
    if (found != g_emoji_lookup.end()) {
        const EmojiSprite& s = g_emoji_sprites[found->second];
        return s.ready ? kEmojiSpriteBase + static_cast<unsigned>(found->second) : 0;
    }
    std::vector<EmojiSprite>& store = sprite_store();
    if (static_cast<int>(store.size()) >= kEmojiSpriteMax || g_emoji_sprite_bytes > kSpriteBudget) return 0;
    const int index = static_cast<int>(store.size());
    store.push_back(EmojiSprite{});
    EmojiSprite& s = store.back();
    s.sequence.assign(bytes, len);
    g_emoji_sprites = store.data();
    g_emoji_sprite_count = static_cast<int>(store.size());
    // Entered whether or not it renders: a failed sequence is not retried
    // at this size.
    g_emoji_lookup.emplace(s.sequence, index);
    DoderoEmojiImage img;
    if (!dodero_emoji_render(bytes, static_cast<int>(len), g_emoji_px, &img)) return 0;
    s.width = img.width;
    s.height = img.height;
    s.rgba.assign(reinterpret_cast<const char*>(img.pixels),
                  static_cast<std::size_t>(img.width) * img.height * 4u);
    dodero_emoji_free(&img);
    s.ready = true;
    g_emoji_atlas_dirty = true;
    g_emoji_sprite_bytes += static_cast<long>(s.rgba.size());
    return kEmojiSpriteBase + static_cast<unsigned>(index);
}

ImGuiID g_chat_edit_id = 0;  // the chat input drawn last
ImGuiContext* g_clipboard_ctx = nullptr;
const char* (*g_platform_clipboard)(void*) = nullptr;
std::string g_pasted;
// Typed text for the active chat input, inserted by its callback: ImGui's
// own keyboard path drops private-use characters, and the sprites are such.
std::string g_chat_typed_pending;

bool chat_input_active() {
    return g_chat_edit_id != 0 && ImGui::GetCurrentContext() != nullptr &&
           ImGui::GetActiveID() == g_chat_edit_id;
}

const char* clipboard_for_chat(void* user) {
    const char* text = g_platform_clipboard != nullptr ? g_platform_clipboard(user) : nullptr;
    if (text == nullptr || !chat_input_active()) return text;
    // Sprites take no more bytes than the sequences they stand for.
    const std::size_t len = std::strlen(text);
    g_pasted.assign(len + 1, '\0');
    emoji_display(text, g_pasted.data(), g_pasted.size());
    return g_pasted.c_str();
}

}  // namespace

char* emoji_display(const char* text, char* out, std::size_t out_size) {
    if (out == nullptr || out_size == 0) return out;
    char* o = out;
    char* const last = out + out_size - 1;
    auto copy = [&](const char* from, std::size_t n) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(last - o));
        std::memcpy(o, from, n);
        o += n;
    };
    const std::size_t len = text != nullptr ? std::strlen(text) : 0;
    std::size_t pos = 0;
    while (pos < len && o < last) {
        std::size_t at = 0, n = 0;
        if (!dodero_emoji_scan(text, len, pos, &at, &n)) {
            copy(text + pos, len - pos);
            break;
        }
        copy(text + pos, at - pos);
        if (o >= last) break;
        pos = at + n;
        const unsigned cp = g_emoji_px > 0 ? sprite_for(text + at, n) : 0;
        if (cp == 0) {
            copy(text + at, n);
            continue;
        }
        if (last - o < 3) break;  // a sprite that does not fit ends the text
        *o++ = static_cast<char>(0xE0u | (cp >> 12));
        *o++ = static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
        *o++ = static_cast<char>(0x80u | (cp & 0x3Fu));
    }
    *o = '\0';
    return o;
}

std::size_t emoji_restore_n(const char* text, char* out, std::size_t out_size) {
    if (out == nullptr || out_size == 0) return 0;
    std::size_t o = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    const std::size_t len = std::strlen(reinterpret_cast<const char*>(s));
    for (std::size_t pos = 0; pos < len;) {
        const std::size_t n = char_len(s + pos, len - pos);
        const int sprite = sprite_at(s + pos, n);
        const char* from = reinterpret_cast<const char*>(s + pos);
        std::size_t take = n;
        if (sprite >= 0) {
            from = g_emoji_sprites[sprite].sequence.data();
            take = g_emoji_sprites[sprite].sequence.size();
        }
        if (o + take > out_size - 1) break;  // whole characters and sequences only
        std::memcpy(out + o, from, take);
        o += take;
        pos += n;
    }
    out[o] = '\0';
    return o;
}

void emoji_restore(const char* text, char* out) { emoji_restore_n(text, out, kConvertBytes); }

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
        // Typed text waiting for the active chat input (see
        // emoji_type_into_chat): inserted here, whole characters that fit.
        if (g_chat_typed_pending.empty()) return 0;
        const std::string typed = std::move(g_chat_typed_pending);
        g_chat_typed_pending.clear();
        if (data->HasSelection()) {
            const int from = std::min(data->SelectionStart, data->SelectionEnd);
            data->DeleteChars(from, std::abs(data->SelectionEnd - data->SelectionStart));
            data->CursorPos = from;
        }
        const auto* t = reinterpret_cast<const unsigned char*>(typed.c_str());
        for (std::size_t pos = 0; pos < typed.size();) {
            const std::size_t n = char_len(t + pos, typed.size() - pos);
            if (data->BufTextLen + static_cast<int>(n) >= data->BufSize) break;
            data->InsertChars(data->CursorPos, typed.c_str() + pos, typed.c_str() + pos + n);
            pos += n;
        }
        data->SelectionStart = data->SelectionEnd = data->CursorPos;
    } else if (data->EventFlag != ImGuiInputTextFlags_CallbackEdit) {
        return 0;
    }
    char restored[kConvertBytes], shown[kConvertBytes];
    // The message is sent restored: the input holds no more than that.
    const std::size_t limit = std::min<std::size_t>(kChatInputBytes, static_cast<std::size_t>(data->BufSize));
    emoji_restore_n(data->Buf, restored, limit);
    emoji_display(restored, shown, sizeof shown);
    if (std::strcmp(shown, data->Buf) == 0) return 0;
    const std::size_t shown_len = std::strlen(shown);
    if (shown_len >= static_cast<std::size_t>(data->BufSize)) return 0;
    // The cursor goes behind the converted text that was before it.
    const int cursor = std::clamp(data->CursorPos, 0, std::min(data->BufTextLen, 1023));
    char before[kConvertBytes], before_restored[kConvertBytes], before_shown[kConvertBytes];
    std::memcpy(before, data->Buf, static_cast<std::size_t>(cursor));
    before[cursor] = '\0';
    emoji_restore_n(before, before_restored, limit);
    emoji_display(before_restored, before_shown, sizeof before_shown);
    const int at = static_cast<int>(std::min(std::strlen(before_shown), shown_len));
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, shown);
    data->CursorPos = data->SelectionStart = data->SelectionEnd = at;
    return 0;
}

void emoji_note_chat_input(ImGuiID id) { g_chat_edit_id = id; }

void emoji_clipboard_install() {
    ImGuiIO& io = ImGui::GetIO();
    if (g_clipboard_ctx == ImGui::GetCurrentContext() && io.GetClipboardTextFn == clipboard_for_chat) return;
    g_clipboard_ctx = ImGui::GetCurrentContext();
    g_platform_clipboard = io.GetClipboardTextFn;
    io.GetClipboardTextFn = clipboard_for_chat;
}

bool emoji_type_into_chat(const char* text) {
    if (!chat_input_active()) {
        g_chat_typed_pending.clear();
        return false;
    }
    char shown[kConvertBytes];
    emoji_display(text != nullptr ? text : "", shown, sizeof shown);
    g_chat_typed_pending += shown;
    return true;
}
