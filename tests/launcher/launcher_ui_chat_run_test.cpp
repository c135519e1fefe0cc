// The chat panel in a real window on a private X server: a line with a
// toned thumb and a flag shows coloured sprites, and an emoji pasted from
// the X clipboard with a real Ctrl+V (xdotool) turns into its sprite and is
// sent as the emoji typed.

#include <GL/gl.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/precondition.h"
#include "common/xvfb.h"
#include "launcher/launcher_imgui_chat.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_platform.h"
#include "ui_harness.h"

namespace {

using ui_test::kThumb;
// The fixture's message and the label the test looks for are both built from this constant, so
// they stay the same text.
const std::string kLine = "hi \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";

// The one object behind the panel's callbacks. They get its address as their user pointer, append
// what the panel sends to `texts` and serve the chat log from `lines`.
struct Sent {
    std::vector<std::string> texts;
    std::vector<DoderoLauncherCNetplayChatMessage> lines;
};

class ChatWindow : public ::testing::Test {
protected:
    // The order matters: the X server must be up before a window can open, the window and its GL
    // context must exist before the ImGui backends start, and the ImGui context must exist before
    // either backend.
    void SetUp() override {
        x = test_common::shared_x_server();
        ASSERT_TRUE(x != nullptr && x->ok());
        ASSERT_EQ(launcher_platform_open(&platform, "Chat test", 700, 400), 1);
        launcher_theme_by_name(&theme, "psx");
        g_th = &theme;
        ImGui::CreateContext();
        // With no ini file ImGui neither loads nor saves window layout, so one run cannot change
        // the next.
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplSDL2_InitForOpenGL(platform.window, platform.gl_context);
        ImGui_ImplOpenGL3_Init("#version 330");
        // Comes after the SDL2 backend, whose init sets ImGui's clipboard functions and would
        // overwrite a reader installed earlier.
        emoji_clipboard_install();
        launcher_ui_set_probe(ui_test::record);
        DoderoLauncherCNetplayChatMessage m{};
        std::snprintf(m.name, sizeof m.name, "%s", "Rook");
        std::snprintf(m.text, sizeof m.text, "%s", kLine.c_str());
        m.seq = 1;
        sent.lines.push_back(m);
    }
    // Undoes SetUp backwards: the backends release their resources while the ImGui context and the
    // GL context still exist, and `g_th` is cleared because it points into this fixture.
    void TearDown() override {
        launcher_ui_set_probe(nullptr);
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        g_th = nullptr;
        launcher_platform_close(&platform);
    }

    // One frame of the panel; the picture is read back before it is shown.
    void frame() {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        launcher_platform_refresh_metrics(&platform);
        // Builds the fonts on the first frame and again when new emoji sprites have marked the
        // atlas dirty. This must stay ahead of NewFrame, since ImGui locks the font atlas during a
        // frame. A sprite first met while drawing therefore needs a later frame to show.
        if (!built || g_emoji_atlas_dirty) apply_scale(theme, 1.0f, "", "", "", "");
        built = true;
        {
            // Empties the probe list under its lock, so the snapshot at the end of the frame holds
            // this frame's items and no older ones.
            std::lock_guard<std::mutex> lock(ui_test::g_lock);
            ui_test::g_items.clear();
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("chat", nullptr, ImGuiWindowFlags_NoDecoration);
        // The lambdas capture nothing so that they convert to plain function pointers; their state
        // travels through `&sent`. Returning 0 from the send callback accepts the text, and
        // returning 1 from the last one says the record was filled.
        const ChatPanelIo io{&sent,
                             [](void* u, const char* t) {
                                 static_cast<Sent*>(u)->texts.emplace_back(t);
                                 return 0;
                             },
                             [](void* u) { return static_cast<int>(static_cast<Sent*>(u)->lines.size()); },
                             [](void* u, int i, DoderoLauncherCNetplayChatMessage* out) {
                                 *out = static_cast<Sent*>(u)->lines[i];
                                 return 1;
                             }};
        draw_chat_panel(model.model.get(), theme, io, "chat", "CHAT", "No messages.", "Say something",
                        "Not sent.", input, &seen, &refocus);
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, platform.pixel_width, platform.pixel_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Four bytes per RGBA pixel: a 700 x 400 picture takes 1,120,000 bytes. Rows are multiples
        // of four bytes, so GL's default pack alignment adds no padding.
        pixels.assign(static_cast<std::size_t>(platform.pixel_width) * platform.pixel_height * 4, 0);
        glReadPixels(0, 0, platform.pixel_width, platform.pixel_height, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        launcher_platform_present(&platform);
        items = ui_test::snapshot();
    }
    // The pointer leads into `items`, which the next frame() replaces; use it or copy it before
    // drawing again.
    const ui_test::Probed* find(int kind, const std::string& label) const {
        return ui_test::find_in(items, kind, label);
    }
    // Pixels in a rectangle (UI units, top left origin) whose channels
    // differ by at least 100: colour, not the grey or white of text.
    int saturated_in(float x0, float y0, float w, float h) const {
        // Turns UI units into pixels, taking 1 when no ratio is known. With a ratio of 2, x0 = 10
        // and w = 20 cover pixel columns 20 to 59.
        const float r = platform.pixel_ratio > 0.0f ? platform.pixel_ratio : 1.0f;
        int n = 0;
        for (int y = static_cast<int>(y0 * r); y < static_cast<int>((y0 + h) * r); ++y)
            for (int x = static_cast<int>(x0 * r); x < static_cast<int>((x0 + w) * r); ++x) {
                if (x < 0 || y < 0 || x >= platform.pixel_width || y >= platform.pixel_height) continue;
                // glReadPixels stores the bottom row first, so y is flipped: in a picture 400
                // high, y = 0 reads row 399.
                const unsigned char* p =
                    pixels.data() +
                    (static_cast<std::size_t>(platform.pixel_height - 1 - y) * platform.pixel_width + x) * 4;
                // The spread between the strongest and weakest channel measures colour: (200, 200,
                // 200) gives 0 and is skipped, (250, 200, 60) gives 190 and counts.
                const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
                n += hi - lo >= 100 ? 1 : 0;
            }
        return n;
    }
    // The arguments pass through the shell, so patterns with spaces or `$` need quotes. The call
    // returns after xdotool has ended.
    void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

    test_common::Xvfb* x = nullptr;
    LauncherPlatform platform{};
    LauncherTheme theme{};
    ui_test::PsxModel model;
    Sent sent;
    // Holds the text in its display form, with sprite characters in place of emoji; the panel
    // restores the emoji when it sends.
    char input[kChatInputBytes] = {};
    unsigned seen = 0;
    bool refocus = false;
    bool built = false;  // the fonts of this window's context
    std::vector<unsigned char> pixels;
    std::vector<ui_test::Probed> items;
};

TEST_F(ChatWindow, EmojiLineShowsColourSpritesAndPastedEmojiSendsAsTyped) {
    // Several frames, because the sprites made during the first drawing reach the font atlas on a
    // later one.
    for (int i = 0; i < 4; ++i) frame();
    char shown[640];
    // The log draws the converted text, so the label to look for is the display form and not kLine
    // itself.
    emoji_display(kLine.c_str(), shown, sizeof shown);
    const ui_test::Probed* line = find(3, shown);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(find(3, "[DE]"), nullptr);
    const ui_test::Probed* name = find(3, "Rook");
    ASSERT_NE(name, nullptr);
    // The thumb and the flag are drawn in colour within the line.
    EXPECT_GT(saturated_in(line->x, line->y, line->w, line->h), 60);

    // Asked for only here, so the colour checks above run without xdotool.
    if (::access("/usr/bin/xdotool", X_OK) != 0) TESSARY_MISSING("xdotool missing");
    ASSERT_EQ(SDL_SetClipboardText(kThumb.c_str()), 0);
    const ui_test::Probed* edit = find(0, "##chat_edit");
    ASSERT_NE(edit, nullptr);
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(platform.window, &wx, &wy);
    const float r = platform.pixel_ratio > 0.0f ? platform.pixel_ratio : 1.0f;
    // Window position plus the scaled UI offset: with the window at 100, the field at x = 20 and a
    // ratio of 2, the click lands at 100 + (20 + 10) * 2 = 160.
    xdotool("mousemove " + std::to_string(wx + static_cast<int>((edit->x + 10) * r)) + " " +
            std::to_string(wy + static_cast<int>((edit->y + edit->h * 0.5f) * r)) + " click 1");
    // Without a window manager the keyboard follows an explicit focus.
    xdotool("search --name '^Chat test$' windowfocus --sync");
    for (int i = 0; i < 6; ++i) frame();
    // ImGui reads keys as held at each frame: hold them across frames.
    xdotool("keydown ctrl+v");
    for (int i = 0; i < 4; ++i) frame();
    xdotool("keyup ctrl+v");
    char thumb[32];
    emoji_display(kThumb.c_str(), thumb, sizeof thumb);
    // X delivers input asynchronously, so this keeps drawing until the paste arrives, for at most
    // 60 frames with 10 ms between them. The check after the loop reports a timeout.
    for (int i = 0; i < 60 && std::string(input) != thumb; ++i) {
        frame();
        SDL_Delay(10);
    }
    EXPECT_EQ(std::string(input), thumb);
    // ImGui returns this state only for the active text field, so a null here means the field lost
    // its focus.
    ImGuiInputTextState* st = ImGui::GetInputTextState(ImGui::GetActiveID());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->GetCursorPos(), 1);  // behind the sprite

    xdotool("keydown Return");
    for (int i = 0; i < 4; ++i) frame();
    xdotool("keyup Return");
    for (int i = 0; i < 60 && sent.texts.empty(); ++i) {
        frame();
        SDL_Delay(10);
    }
    // Exactly one message: Return stays down over several frames and must not send again.
    ASSERT_EQ(sent.texts.size(), 1u);
    EXPECT_EQ(sent.texts[0], kThumb);
}

}  // namespace
