// The launcher's colour sets and layout metrics, one per console family
// (PlayStation, Game Boy Advance, Game Boy Color, Game Boy, Genesis, DS,
// N64, NES) and a default set, shared by the launcher screens and the
// in-game menu.

#include <cstdio>
#include <cstring>

#include "launcher_backend.h"

namespace {

// Turns a system name into a filled LauncherTheme. The leading letters of the name choose a
// ThemeId, which indexes both the colour table and the table of short names, so the order of the
// enum and of both tables must stay in step. launcher_theme_by_name then copies the chosen
// colours, adds the status colours and metrics shared by the themes, and derives the older role
// fields from those just set. Nothing is kept between calls.
enum ThemeId {
    kThemePs,
    kThemeGba,
    kThemeGbc,
    kThemeGb,
    kThemeGe,
    kThemeNds,
    kThemeN64,
    kThemeNes,
    kThemeDefault,
    kThemeCount
};

// The colours that differ between the themes, as r g b.
struct ThemeColours {
    // The rows of kColours are filled by position, so this member order is part of the table:
    // swapping two members here still compiles but exchanges their colours in every theme.
    float bg[3], surface[3], panel[3], hover[3], button[3], header[3], border[3], accent_alt[3],
        accent_active[3], contrast[3], accent[3], text[3], text_dim[3];
};

// clang-format off
constexpr ThemeColours kColours[kThemeCount] = {
    // PS
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.110f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.000f},
     {0.102f, 0.353f, 0.839f}, {1.000f, 1.000f, 1.000f}, {0.180f, 0.490f, 1.000f}, {0.910f, 0.925f, 0.961f},
     {0.494f, 0.541f, 0.639f}},
    // GBA
    {{0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.110f, 0.200f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.290f, 0.741f}, {1.000f, 1.000f, 1.000f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.510f, 0.647f}},
    // GBC
    {{0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.090f, 0.145f}, {0.180f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.620f}},
    // GB
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.180f, 0.220f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.510f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.000f}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}},
    // GE
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.090f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1.000f, 1.000f, 1.000f}, {0.090f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}},
    // NDS
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.110f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.020f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}},
    // N64
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1.000f, 1.000f, 1.000f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}},
    // NES
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.180f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.200f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.090f}, {1.000f, 1.000f, 1.000f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}},
    // default
    {{0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.000f},
     {0.431f, 0.247f, 0.812f}, {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f}},
};
// clang-format on

constexpr const char* kThemeNames[kThemeCount] = {"ps",  "gba", "gbc", "gb",     "ge",
                                                  "nds", "n64", "nes", "default"};

// Folds ASCII letters only and ignores the locale, so matching gives the same result on every
// machine.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Only the name is folded, so the prefix must be given in capitals. A name shorter than the prefix
// fails at its terminating NUL, and nothing beyond that is read.
bool starts_with_upper(const char* name, const char* prefix) {
    for (; *prefix; ++prefix, ++name)
        if (upper(*name) != *prefix) return false;
    return true;
}

ThemeId theme_id_for(const char* name) {
    if (!name) return kThemeDefault;
    if (starts_with_upper(name, "PS")) return kThemePs;
    if (starts_with_upper(name, "GB")) {
        // The "GB" match proves that name[2] exists, if only as the NUL. "gba" gives GBA and "GBC"
        // gives GBC, while "GB" alone or with another third character gives GB.
        if (upper(name[2]) == 'A') return kThemeGba;
        if (upper(name[2]) == 'C') return kThemeGbc;
        return kThemeGb;
    }
    if (starts_with_upper(name, "GE")) return kThemeGe;
    if (starts_with_upper(name, "NDS")) return kThemeNds;
    if (starts_with_upper(name, "N64")) return kThemeN64;
    if (starts_with_upper(name, "NES")) return kThemeNes;
    return kThemeDefault;
}

constexpr LauncherRgba rgba(const float (&c)[3], float a = 1.0f) { return {c[0], c[1], c[2], a}; }

std::uint32_t packed(const LauncherRgba& c) {
    // Adding 0.5 rounds to the nearest step where a plain cast would cut down: 0.039 * 255 is
    // 9.945 and becomes 10, not 9. The PlayStation background packs to 0x0a0c14ff, red in the top
    // byte and alpha in the lowest. Components are expected in 0 to 1; the mask only stops a
    // larger one from spilling into its neighbour.
    auto ch = [](float v) { return static_cast<std::uint32_t>(v * 255.0f + 0.5f) & 0xffu; };
    return ch(c.r) << 24 | ch(c.g) << 16 | ch(c.b) << 8 | ch(c.a);
}

}  // namespace

void launcher_theme_by_name(LauncherTheme* theme, const char* name) {
    if (!theme) return;
    // Clears what an earlier theme left behind, so a record can be refilled in place when the
    // system changes.
    std::memset(theme, 0, sizeof *theme);
    const ThemeId id = theme_id_for(name);
    const ThemeColours& c = kColours[id];
    // Stores the table's short name, not the caller's text: "PSX" is recorded as "ps", and a null
    // or unknown name as "default".
    std::snprintf(theme->name, sizeof theme->name, "%s", kThemeNames[id]);
    theme->bg = rgba(c.bg);
    theme->surface = rgba(c.surface);
    theme->panel = rgba(c.panel);
    theme->hover = rgba(c.hover);
    theme->button = rgba(c.button);
    theme->header = rgba(c.header);
    theme->border = rgba(c.border);
    theme->accent_alt = rgba(c.accent_alt);
    theme->accent_active = rgba(c.accent_active);
    theme->contrast = rgba(c.contrast);
    theme->accent = rgba(c.accent);
    theme->text = rgba(c.text);
    theme->text_dim = rgba(c.text_dim);
    theme->green = {0.275f, 0.890f, 0.608f, 1.0f};
    theme->amber = {0.961f, 0.698f, 0.235f, 1.0f};
    theme->cyan = {0.220f, 0.882f, 0.902f, 1.0f};
    theme->shade = {0.0f, 0.0f, 0.0f, 0.18f};
    // The GE, NES and default themes take variant 1, the other six variant 0.
    theme->style_variant = id == kThemeGe || id == kThemeNes || id == kThemeDefault ? 1 : 0;

    // Layout metrics, the same for every theme.
    theme->row_gap = 4.0f;
    theme->item_gap = 8.0f;
    theme->panel_gap = 16.0f;
    theme->window_padding = 24.0f;
    theme->rounding = 6.0f;
    theme->window_rounding = 14.0f;
    theme->menu_row_height = 44.0f;
    theme->font_size = 18.0f;
    theme->reserved_a = 34.0f;
    theme->reserved_b = 13.0f;
    theme->focus_width = 2.5f;

    // The launcher screens' older roles.
    theme->bg_mid = theme->surface;
    // These roles are copies taken now, so they must follow the assignments above. Changing panel
    // or accent afterwards does not reach card or heading.
    theme->card = theme->panel;
    // The hovered button takes the header colour, not the hover one; for the PlayStation that is
    // 0.129, 0.176, 0.271 instead of 0.110, 0.153, 0.251.
    theme->button_hovered = theme->header;
    theme->accent_strong = theme->accent_active;
    theme->text_on_accent = theme->contrast;
    // Accent and accent_alt are equal in five themes but differ for GBC, GB, NDS and N64, so
    // swapping them here would change the headings of those four.
    theme->heading = theme->accent;
    theme->ok = theme->green;
    theme->warn = theme->amber;
    // Contrast is white except in the GB and NDS themes, where it is nearly black, and the focus
    // ring follows it.
    theme->focus_ring = theme->contrast;
    theme->scanline = theme->shade;
    theme->scanlines = id == kThemePs ? 1 : 0;
    theme->clear_rgba = packed(theme->bg);
}
