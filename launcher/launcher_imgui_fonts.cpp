// Fonts, colour-emoji glyphs and the ImGui style of the launcher, rebuilt
// for a display scale. The fonts are rasterised at the theme's size times
// the scale and drawn at 1 / scale, so text stays sharp while every layout
// size stays in UI units.

#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_imgui_internal.h"

// Shared sprite table: sprite_for in launcher_imgui_emoji_text.cpp appends an entry for a new
// sequence and updates this pointer and the count, while apply_scale renders and packs the
// entries. An entry's index is also its code point offset from kEmojiSpriteBase, so entries must
// keep their order: text already converted refers to them by that number.
EmojiSprite* g_emoji_sprites = nullptr;
int g_emoji_sprite_count = 0;
// Zero until the first apply_scale; emoji_display leaves emoji as plain text until then, having no
// size to render at.
int g_emoji_px = 0;
long g_emoji_sprite_bytes = 0;
// Raised when sprite_for renders a new sprite. Its character has no glyph until apply_scale
// rebuilds the atlas and lowers the flag.
bool g_emoji_atlas_dirty = false;

namespace {

// Inclusive first/last pairs ended by 0. ImGui keeps the pointer until the atlas is built, so
// range tables need static storage.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
// The emoji blocks lie above U+FFFF, out of reach of this ImGui build's
// 16-bit characters; the emoji font still lends the BMP pictographs it has.
const ImWchar kEmojiRanges[] = {0x2300, 0x23FF, 0x2600, 0x27BF, 0};
// Tested before a sprite is rendered, so the total may end past it by part of one sprite: at
// 8388607 bytes one more is rendered, at 8388608 none.
constexpr long kEmojiSpriteBudget = 8 * 1024 * 1024 - 1;

float g_built_scale = 0.0f;
bool g_backend_line_printed = false;

bool readable(const char* path) {
    if (path == nullptr || *path == '\0') return false;
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Renders the known sequences again when the pixel size changes, in table order, so the earliest
// seen keep their picture when the budget runs out. Those that fail or come too late stay not
// ready, and sprite_for then leaves them as text. At an unchanged size the stored pixels are
// reused.
void refresh_sprites(int px) {
    if (px == g_emoji_px) return;
    g_emoji_px = px;
    g_emoji_sprite_bytes = 0;
    const int count = std::min(g_emoji_sprite_count, kEmojiSpriteMax);
    for (int i = 0; i < count; ++i) {
        EmojiSprite& s = g_emoji_sprites[i];
        s.ready = false;
        s.rgba.clear();
        if (g_emoji_sprite_bytes > kEmojiSpriteBudget) continue;
        DoderoEmojiImage img;
        if (!dodero_emoji_render(s.sequence.data(), static_cast<int>(s.sequence.size()), px, &img)) continue;
        s.width = img.width;
        s.height = img.height;
        s.rgba.assign(reinterpret_cast<const char*>(img.pixels),
                      static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * 4u);
        dodero_emoji_free(&img);
        s.ready = true;
        g_emoji_sprite_bytes += static_cast<long>(s.rgba.size());
    }
}

void apply_style(const LauncherTheme& t) {
    // A fresh style makes repeated calls give the same result; style values set elsewhere are lost
    // when it is assigned below.
    ImGuiStyle st;
    ImGui::StyleColorsDark(&st);
    st.WindowPadding = ImVec2(t.window_padding, t.window_padding);
    st.WindowRounding = t.window_rounding;
    st.ChildRounding = t.window_rounding;
    st.ChildBorderSize = 1.0f;
    st.FramePadding = ImVec2(t.panel_gap, t.item_gap);
    st.FrameRounding = t.rounding;
    st.FrameBorderSize = 1.0f;
    st.ItemSpacing = ImVec2(t.panel_gap, t.item_gap);
    st.GrabRounding = t.rounding;
    ImVec4* c = st.Colors;
    c[ImGuiCol_WindowBg] = th_vec(t.bg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = th_vec(t.surface);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = th_vec(t.button);
    c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ScrollbarGrabHovered] =
        c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] = c[ImGuiCol_HeaderHovered] = th_vec(t.button_hovered);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = th_vec(t.border);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = th_vec(t.accent);
    c[ImGuiCol_Text] = th_vec(t.text);
    c[ImGuiCol_TextDisabled] = th_vec(t.text_dim);
    c[ImGuiCol_NavHighlight] = th_vec(t.focus_ring);
    ImGui::GetStyle() = st;
}

}  // namespace

float launcher_fonts_built_scale() { return g_built_scale; }

// Zero marks the fonts as unbuilt, since a built scale is above zero. The atlas itself is not
// touched.
void launcher_fonts_new_run() {
    g_built_scale = 0.0f;
    g_backend_line_printed = false;
}

// Call it outside an ImGui frame: the atlas is locked between NewFrame and Render.
void apply_scale(const LauncherTheme& theme, float scale, const char* main_font, const char* jp_font,
                 const char* symbol_font, const char* emoji_font) {
    // The negated test also catches NaN.
    if (!(scale > 0.0f)) scale = 1.0f;
    ImGuiIO& io = ImGui::GetIO();
    ImFontAtlas* atlas = io.Fonts;
    atlas->Clear();
    const float logical = theme.font_size > 0.0f ? theme.font_size : 18.0f;
    const float size = logical * scale;

    ImFontConfig cfg;
    cfg.OversampleH = 2;
    cfg.OversampleV = 2;
    ImFont* main = nullptr;
    if (readable(main_font)) main = atlas->AddFontFromFileTTF(main_font, size, &cfg, kRanges);
    if (main == nullptr) {
        ImFontConfig fallback;
        fallback.SizePixels = size;
        main = atlas->AddFontDefault(&fallback);
    }
    struct Merged {
        const char* path;
        const ImWchar* ranges;
        bool snap;
    };
    // Merge order is priority: ImGui keeps the first glyph found for a code point, so from 0x2600
    // to 0x26FF the symbol font wins over the emoji font.
    const Merged merged[] = {{jp_font, atlas->GetGlyphRangesJapanese(), false},
                             {symbol_font, kSymbolRanges, true},
                             {emoji_font, kEmojiRanges, true}};
    for (const Merged& m : merged) {
        if (!readable(m.path)) continue;
        ImFontConfig mc;
        mc.OversampleH = 2;
        mc.OversampleV = 2;
        mc.MergeMode = true;
        mc.PixelSnapH = m.snap;
        atlas->AddFontFromFileTTF(m.path, size, &mc, m.ranges);
    }

    // Rounds to whole pixels: a theme size of 18 at scale 1.25 is 22.5 and gives 23.
    refresh_sprites(static_cast<int>(size + 0.5f));
    const int count = std::min(g_emoji_sprite_count, kEmojiSpriteMax);
    for (int i = 0; i < count; ++i) {
        EmojiSprite& s = g_emoji_sprites[i];
        // Clear dropped the old rectangles, so an id from an earlier build means nothing now.
        s.glyph = -1;
        if (main == nullptr || !s.ready) continue;
        // Rectangles are reserved before Build, which places them; the pixels can only be copied
        // afterwards. The offset centres the sprite in the line: size 27 and height 23 give 2.
        s.glyph = atlas->AddCustomRectFontGlyph(main, static_cast<ImWchar>(kEmojiSpriteBase + i), s.width,
                                                s.height, static_cast<float>(s.width + 1),
                                                ImVec2(0.0f, (size - static_cast<float>(s.height)) * 0.5f));
    }
    atlas->Build();
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    // ImGui caches this buffer and the OpenGL backend uploads the same one, so the sprites must be
    // painted in before the texture is recreated below.
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    for (int i = 0; i < count && tex != nullptr; ++i) {
        const EmojiSprite& s = g_emoji_sprites[i];
        if (s.glyph < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.glyph);
        const int w = std::min<int>(s.width, r->Width), h = std::min<int>(s.height, r->Height);
        for (int y = 0; y < h; ++y)
            std::memcpy(tex + (static_cast<std::size_t>(r->Y + y) * tw + r->X) * 4u,
                        s.rgba.data() + static_cast<std::size_t>(y) * s.width * 4u,
                        static_cast<std::size_t>(w) * 4u);
    }
    g_emoji_atlas_dirty = false;
    if (!g_backend_line_printed) {
        g_backend_line_printed = true;
        std::fprintf(stderr, "[lmk] color emoji backend: %s; flags: %s\n", dodero_emoji_backend_name(),
                     dodero_emoji_flags_available() ? "bundled sheet" : "provider");
    }
    // A size of 18 at scale 1.5 is rasterised at 27 and drawn at 1 / 1.5, which is 18 UI units
    // again.
    io.FontGlobalScale = 1.0f / scale;
    if (io.BackendRendererUserData != nullptr) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    g_built_scale = scale;
    apply_style(theme);
}
