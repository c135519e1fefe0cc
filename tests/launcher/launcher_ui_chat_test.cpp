// Emoji text in the launcher (sprite characters for display and back for
// sending, the edit callback, typed and pasted emoji) and the chat panel
// (what it sends, refuses and hides) with the country-flag widget.

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/dodero_moderation.h"
#include "launcher/launcher_imgui_chat.h"
#include "ui_harness.h"

namespace {

using ui_test::Headless;
using ui_test::PsxModel;

const std::string kThumbTone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                  kFlagDe = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
using ui_test::kThumb;
const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 18 bytes

std::string shown(const std::string& text, std::size_t size = 640) {
    std::vector<char> out(size);
    emoji_display(text.c_str(), out.data(), out.size());
    return out.data();
}
std::string restored(const std::string& text) {
    char out[1024];
    emoji_restore(text.c_str(), out);
    return out;
}
std::string pua(unsigned cp) {
    return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<char>(0x80 | (cp & 0x3F))};
}
// True when the text holds a 4-byte UTF-8 character (one ImGui cannot draw).
bool has_four_byte(const std::string& s) {
    for (unsigned char c : s)
        if ((c & 0xF8) == 0xF0) return true;
    return false;
}

TEST(EmojiText, DisplayRestoreRoundTripAndLimits) {
    Headless h;  // builds the fonts: sprites are made at the font height
    ASSERT_GT(g_emoji_px, 0);
    const std::string line = "hi " + kThumbTone + " " + kFlagDe + " and " + kThumbTone;
    const int before = g_emoji_sprite_count;
    const std::string d = shown(line);
    EXPECT_FALSE(has_four_byte(d)) << d;
    EXPECT_EQ(d.size(), 3 + 3 + 1 + 3 + 5 + 3);
    EXPECT_EQ(restored(d), line);
    // Two distinct sequences: at most two new sprites, and the repeated one
    // shares its sprite; converting again makes none.
    EXPECT_LE(g_emoji_sprite_count, before + 2);
    EXPECT_EQ(d.substr(3, 3), d.substr(d.size() - 3));
    EXPECT_NE(d.substr(3, 3), d.substr(7, 3));
    const int after = g_emoji_sprite_count;
    EXPECT_EQ(shown(line), d);
    EXPECT_EQ(g_emoji_sprite_count, after);
    for (const auto& [at, sequence] : {std::pair<int, std::string>{3, kThumbTone}, {7, kFlagDe}}) {
        const auto* b = reinterpret_cast<const unsigned char*>(d.data() + at);
        const unsigned cp = ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
        ASSERT_GE(cp, kEmojiSpriteBase);
        ASSERT_LT(cp, kEmojiSpriteBase + static_cast<unsigned>(g_emoji_sprite_count));
        const EmojiSprite& s = g_emoji_sprites[cp - kEmojiSpriteBase];
        EXPECT_EQ(s.sequence, sequence);
        EXPECT_TRUE(s.ready);
        EXPECT_EQ(s.height, g_emoji_px);
    }

    // Plain text is copied and cut to out_size - 1; a sprite that would
    // straddle the end is dropped with everything after it.
    EXPECT_EQ(shown("plain words", 6), "plain");
    EXPECT_EQ(shown("ab" + kThumb + "cd", 5), "ab");
    EXPECT_EQ(shown("ab" + kThumb + "cd", 6).size(), 5u);

    // A private-use character past the table is not a sprite; stray bytes pass.
    const std::string beyond =
        "x" + pua(kEmojiSpriteBase + static_cast<unsigned>(g_emoji_sprite_count)) + "\xE0";
    EXPECT_EQ(restored(beyond), beyond);

    // A sequence the colour font cannot draw stays text and is not retried.
    const std::string unknown = "\xF0\x9F\xAB\xBF";  // U+1FAFF, unassigned
    EXPECT_EQ(shown("?" + unknown), "?" + unknown);
    const int tried = g_emoji_sprite_count;
    EXPECT_EQ(shown(unknown + "!"), unknown + "!");
    EXPECT_EQ(g_emoji_sprite_count, tried);

    // Past the pixel budget a new emoji stays text; at the budget it is made.
    const long bytes = g_emoji_sprite_bytes;
    g_emoji_sprite_bytes = 8388608;
    EXPECT_EQ(shown("\xF0\x9F\xA6\x8A"), "\xF0\x9F\xA6\x8A");  // fox
    g_emoji_sprite_bytes = 8388607;
    EXPECT_FALSE(has_four_byte(shown("\xF0\x9F\xA6\x89")));  // owl
    g_emoji_sprite_bytes = bytes + (g_emoji_sprite_bytes - 8388607);

    // Without a font height conversion is off.
    const int px = g_emoji_px;
    g_emoji_px = 0;
    EXPECT_EQ(shown("new " + kFamily), "new " + kFamily);
    g_emoji_px = px;
}

TEST(EmojiText, RestoreCutsOnlyBetweenCharactersAndSequences) {
    Headless h;
    const std::string family = shown(kFamily);
    ASSERT_EQ(family.size(), 3u);
    char out[256];
    // 250 letters and a family of 18 bytes do not fit in 255: the family goes whole.
    EXPECT_EQ(emoji_restore_n((std::string(250, 'a') + family).c_str(), out, sizeof out), 250u);
    EXPECT_EQ(std::string(out), std::string(250, 'a'));
    // A two-byte letter that would end at byte 256 is left out, not split.
    EXPECT_EQ(emoji_restore_n((std::string(254, 'a') + "\xC3\xA9").c_str(), out, sizeof out), 254u);
    EXPECT_EQ(emoji_restore_n((std::string(253, 'a') + "\xC3\xA9").c_str(), out, sizeof out), 255u);
}

// Drives the edit callback as ImGui would after an edit.
struct EditBuffer {
    char buf[kChatInputBytes] = {};
    ImGuiInputTextCallbackData data{};
    explicit EditBuffer(const std::string& text, int cursor) {
        std::snprintf(buf, sizeof buf, "%s", text.c_str());
        data.EventFlag = ImGuiInputTextFlags_CallbackEdit;
        data.Buf = buf;
        data.BufSize = sizeof buf;
        data.BufTextLen = static_cast<int>(std::strlen(buf));
        data.CursorPos = data.SelectionStart = data.SelectionEnd = cursor;
    }
    void edit() { emoji_input_callback(&data); }
};

TEST(EmojiText, EditCallbackConvertsKeepsTheCursorAndLimitsTheRestoredLength) {
    Headless h;
    const std::string thumb = shown(kThumb);
    EditBuffer e("a" + kThumb + "b", 5);  // cursor behind the emoji
    e.edit();
    EXPECT_EQ(std::string(e.buf), "a" + thumb + "b");
    EXPECT_EQ(e.data.CursorPos, 4);
    EXPECT_EQ(e.data.SelectionStart, 4);
    EXPECT_EQ(e.data.SelectionEnd, 4);

    EditBuffer plain("hello", 2);
    plain.edit();
    EXPECT_EQ(std::string(plain.buf), "hello");
    EXPECT_EQ(plain.data.CursorPos, 2);

    // Seventy families show as 210 bytes but would send as 1,260: the input
    // keeps only what restores within the message's 255 bytes.
    std::string many;
    for (int i = 0; i < 70; ++i) many += shown(kFamily);
    EditBuffer full(many, static_cast<int>(many.size()));
    full.edit();
    char back[1024];
    emoji_restore(full.buf, back);
    EXPECT_EQ(std::strlen(back), 14u * kFamily.size());
    EXPECT_EQ(std::strlen(full.buf), 14u * 3u);
    EXPECT_EQ(full.data.CursorPos, 14 * 3);
}

// A chat channel over a list of messages.
struct Channel {
    std::vector<DoderoLauncherCNetplayChatMessage> lines;
    std::vector<std::string> sent;
    int refuse = 0;
    ChatPanelIo io() {
        return {this,
                [](void* u, const char* t) {
                    auto* c = static_cast<Channel*>(u);
                    c->sent.emplace_back(t);
                    return c->refuse;
                },
                [](void* u) { return static_cast<int>(static_cast<Channel*>(u)->lines.size()); },
                [](void* u, int i, DoderoLauncherCNetplayChatMessage* out) {
                    auto* c = static_cast<Channel*>(u);
                    if (c->lines[i].seq < 0) return 0;  // a record the host cannot fill
                    *out = c->lines[i];
                    return 1;
                }};
    }
    void add(const char* name, const char* account, const char* text, int seq, bool mine = false,
             bool system = false) {
        DoderoLauncherCNetplayChatMessage m{};
        std::snprintf(m.name, sizeof m.name, "%s", name);
        std::snprintf(m.account, sizeof m.account, "%s", account);
        std::snprintf(m.text, sizeof m.text, "%s", text);
        m.seq = seq;
        m.is_mine = mine;
        m.system = system;
        lines.push_back(m);
    }
};

struct ChatPage {
    PsxModel pm;
    Headless h;
    Channel ch;
    char input[kChatInputBytes] = {};
    unsigned seen = 0;
    bool refocus = false;
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("page");
        const ChatPanelIo io = ch.io();
        draw_chat_panel(pm.model.get(), h.theme, io, "server_chat", "SERVER CHAT", "No messages yet.",
                        "Say something", "Message not sent.", input, &seen, &refocus);
        ImGui::End();
    }
    bool send() {
        return h.click(0, "Send", [&] { draw(); });
    }
    bool drew(const std::string& text) const { return h.find(3, text) != nullptr; }
};

TEST(ChatPanel, LogShowsLinesHidesIgnoredSendersAndFollowsNewMessages) {
    ChatPage p;
    p.h.frame([&] { p.draw(); });
    EXPECT_TRUE(p.drew("No messages yet."));

    dodero_moderation_load(p.pm.dir_.path().c_str());
    dodero_moderation_set("acct-mute", "Pest", 1);
    p.ch.add("Rook", "acct-rook", ("gg " + kThumb).c_str(), 4);
    p.ch.add("", "acct-anon", "hello", 5);
    p.ch.add("Server", "", "Maintenance at noon.", 6, false, true);
    p.ch.add("Me", "acct-me", "mine", 7, true);
    p.ch.add("Pest", "acct-mute", "spam", 9);
    p.ch.add("Lost", "acct-x", "unfilled", -1);
    p.h.frame([&] { p.draw(); });
    EXPECT_TRUE(p.drew("Rook"));
    EXPECT_TRUE(p.drew(shown("gg " + kThumb)));
    EXPECT_TRUE(p.drew("?"));
    EXPECT_TRUE(p.drew("Maintenance at noon."));
    EXPECT_TRUE(p.drew("mine"));
    EXPECT_FALSE(p.drew("Pest"));
    EXPECT_FALSE(p.drew("spam"));
    EXPECT_FALSE(p.drew("unfilled"));
    EXPECT_FALSE(p.drew("No messages yet."));
    // The hidden line still counts as the newest one seen.
    EXPECT_EQ(p.seen, 9u);
    dodero_moderation_set("acct-mute", "Pest", 0);
}

TEST(ChatPanel, SendTrimsRefusesBlankTextAndKeepsFailedText) {
    ChatPage p;
    std::snprintf(p.input, sizeof p.input, "%s", "   ");
    ASSERT_TRUE(p.send());
    EXPECT_TRUE(p.ch.sent.empty());

    std::snprintf(p.input, sizeof p.input, "%s", ("  hi " + shown(kThumb) + " ").c_str());
    ASSERT_TRUE(p.send());
    ASSERT_EQ(p.ch.sent.size(), 1u);
    EXPECT_EQ(p.ch.sent[0], "hi " + kThumb);  // the emoji as typed, spaces trimmed
    EXPECT_EQ(p.input[0], '\0');

    p.ch.refuse = 3;
    std::snprintf(p.input, sizeof p.input, "%s", "again");
    ASSERT_TRUE(p.send());
    ASSERT_EQ(p.ch.sent.size(), 2u);
    EXPECT_STREQ(p.input, "again");
    EXPECT_STREQ(p.pm.model->lobby_status, "Message not sent.");
}

TEST(ChatPanel, TypedAndPastedEmojiBecomeSpritesAndSendAsTyped) {
    ChatPage p;
    // A clipboard holding an emoji, read through the chat's reader.
    ImGuiIO& io = ImGui::GetIO();
    io.GetClipboardTextFn = [](void*) -> const char* { return "\xF0\x9F\x91\x8D"; };
    emoji_clipboard_install();
    ASSERT_TRUE(p.h.click(0, "##chat_edit", [&] { p.draw(); }));

    char typed[32] = "ok ";
    EXPECT_TRUE(emoji_typed_text(typed, sizeof typed));
    io.AddInputCharactersUTF8(typed);
    p.h.frame([&] { p.draw(); });
    io.KeyMap[ImGuiKey_V] = 'V';  // the headless frame has no platform key map
    io.KeyCtrl = true;
    io.KeysDown[io.KeyMap[ImGuiKey_V]] = true;
    p.h.frame([&] { p.draw(); });
    io.KeysDown[io.KeyMap[ImGuiKey_V]] = false;
    io.KeyCtrl = false;
    p.h.frame([&] { p.draw(); });
    EXPECT_EQ(std::string(p.input), "ok " + shown(kThumb));
    ImGuiInputTextState* st = ImGui::GetInputTextState(ImGui::GetActiveID());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->GetCursorPos(), 4);  // behind the sprite (in characters)

    ASSERT_TRUE(p.send());
    ASSERT_EQ(p.ch.sent.size(), 1u);
    EXPECT_EQ(p.ch.sent[0], "ok " + kThumb);
}

TEST(ChatPanel, CountryFlagDrawsTheEmojiOrNothing) {
    PsxModel pm;
    Headless h;
    auto draw = [&](const char* code) {
        return [&h, code] {
            ImGui::Begin("flags");
            np_draw_country_flag(h.theme, code);
            ImGui::End();
        };
    };
    h.frame(draw("de"));
    EXPECT_NE(h.find(3, shown(kFlagDe, 32)), nullptr);
    EXPECT_EQ(h.find(3, "[DE]"), nullptr);
    for (const char* code : {"d1", "", "1e"}) {
        h.frame(draw(code));
        EXPECT_TRUE(h.items.empty() || h.find(3, shown(kFlagDe, 32)) == nullptr) << code;
        for (const auto& item : h.items) EXPECT_NE(item.kind, 3) << code << " drew " << item.label;
    }
}

}  // namespace
