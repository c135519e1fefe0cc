// The launcher's colour sets and layout metrics: the PlayStation set and
// the default set for any other system.

#include <cstdio>
#include <cstring>

#include "launcher_backend.h"

namespace {

constexpr LauncherRgba rgb(unsigned hex, float a = 1.0f) {
    return {static_cast<float>((hex >> 16) & 0xff) / 255.0f, static_cast<float>((hex >> 8) & 0xff) / 255.0f,
            static_cast<float>(hex & 0xff) / 255.0f, a};
}

void metrics(LauncherTheme* t) {
    t->row_gap = 4.0f;
    t->item_gap = 8.0f;
    t->panel_gap = 16.0f;
    t->window_padding = 24.0f;
    t->rounding = 6.0f;
    t->window_rounding = 14.0f;
    t->menu_row_height = 44.0f;
    t->font_size = 18.0f;
    t->reserved_a = 34.0f;
    t->reserved_b = 13.0f;
    t->focus_width = 2.5f;
    t->scanlines = 1;
}

std::uint32_t packed(const LauncherRgba& c) {
    auto ch = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f) & 0xffu; };
    return ch(c.r) << 24 | ch(c.g) << 16 | ch(c.b) << 8 | ch(c.a);
}

}  // namespace

void launcher_theme_by_name(LauncherTheme* theme, const char* system_id) {
    if (!theme) return;
    std::memset(theme, 0, sizeof *theme);
    metrics(theme);
    const bool psx = system_id && std::strcmp(system_id, "psx") == 0;
    std::snprintf(theme->name, sizeof theme->name, "%s", psx ? "psx" : "default");
    if (psx) {
        theme->bg = rgb(0x1c2233);
        theme->bg_mid = rgb(0x26304a);
        theme->surface = rgb(0x222a3f, 0.92f);
        theme->card = rgb(0x28324a);
        theme->button = rgb(0x2f3a56);
        theme->button_hovered = rgb(0x3d4b70);
        theme->border = rgb(0x4a5a82);
        theme->accent = rgb(0x5aa0ff);
        theme->accent_strong = rgb(0x2f6fd6);
        theme->text_on_accent = rgb(0xffffff);
        theme->heading = rgb(0x9cc4ff);
        theme->text = rgb(0xe8ecf4);
        theme->text_dim = rgb(0x9aa4ba);
        theme->ok = rgb(0x5fd68a);
        theme->warn = rgb(0xffb35c);
        theme->focus_ring = rgb(0xffffff);
        theme->scanline = rgb(0x000000, 0.06f);
    } else {
        theme->bg = rgb(0x202020);
        theme->bg_mid = rgb(0x2c2c2c);
        theme->surface = rgb(0x262626, 0.92f);
        theme->card = rgb(0x2e2e2e);
        theme->button = rgb(0x383838);
        theme->button_hovered = rgb(0x4a4a4a);
        theme->border = rgb(0x5a5a5a);
        theme->accent = rgb(0xe0a040);
        theme->accent_strong = rgb(0xb07020);
        theme->text_on_accent = rgb(0x101010);
        theme->heading = rgb(0xf0c880);
        theme->text = rgb(0xececec);
        theme->text_dim = rgb(0xa0a0a0);
        theme->ok = rgb(0x60d080);
        theme->warn = rgb(0xff9060);
        theme->focus_ring = rgb(0xffffff);
        theme->scanline = rgb(0x000000, 0.05f);
        theme->scanlines = 0;
    }
    theme->clear_rgba = packed(theme->bg);
}
