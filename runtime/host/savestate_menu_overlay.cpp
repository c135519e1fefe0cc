// The save-state menu image: header, the window of three slot cards with
// thumbnails and dates, the footer with button hints, and the key line or
// the reason saving and loading are unavailable.

#include "host/savestate_menu_overlay.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/host_keymap.h"
#include "host/menu_draw.h"
#include "host/menu_palette.h"
#include "host/savestate_slots.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr std::uint32_t kBackground = 0xFF0F1118u, kBand = 0xFF171B25u;
constexpr std::uint32_t kCaption = 0xFFB8BDC8u, kIndicator = 0xFF7F8796u;
constexpr std::uint32_t kCardSel = 0xFF2B2830u, kCardOther = 0xFF191D27u;
constexpr std::uint32_t kBorderSel = 0xFFFFD24Du, kBorderOther = 0xFF303746u;
constexpr std::uint32_t kDateSel = 0xFFFFFFFFu, kDateOther = 0xFFB2B8C2u;
constexpr std::uint32_t kEmptyFill = 0xFF242A35u, kEmptyBorder = 0xFF3A4352u, kDim = 0xFF707887u;
constexpr std::uint32_t kSquare = 0xFFFF7EB6u;
using menu_palette::kCircle;
using menu_palette::kCross;
using menu_palette::kDpad;
using menu_palette::kGold;
using menu_palette::kWords;

int s_menu_open, s_selected;
char s_unavailable[96];
int s_dirty = 1;
std::uint32_t s_rebuilds;
std::uint32_t s_panel[kW * kH];
std::uint32_t s_slot_thumbs[SAVESTATE_SLOT_COUNT][SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
int s_have_thumb[SAVESTATE_SLOT_COUNT];

void card(const MenuCanvas& c, int n, int top, bool sel) {
    menu_fill(c, 28, top, 584, 108, sel ? kCardSel : kCardOther);
    menu_frame(c, 28, top, 584, 108, 1, sel ? kBorderSel : kBorderOther);
    char text[32];
    std::snprintf(text, sizeof text, "SLOT %02d", n + 1);
    menu_text(c, 46, top + 18, text, sel ? kGold : kWords);
    if (s_have_thumb[n]) {
        menu_thumb(c, 146, top + 3, 136, 102, s_slot_thumbs[n]);
    } else {
        menu_fill(c, 146, top + 3, 136, 102, kEmptyFill);
        menu_frame(c, 146, top + 3, 136, 102, 1, kEmptyBorder);
        menu_text(c, 197, top + 46, "NEW", kDim);
    }
    std::time_t mtime = 0;
    const char* date = "NEW SLOT";
    if (savestate_slot_mtime(n, &mtime)) {
        std::tm tm{};
        localtime_r(&mtime, &tm);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
        date = text;
    }
    menu_text(c, 306, top + 42, date, sel ? kDateSel : kDateOther);
    if (sel) menu_text(c, 524, top + 82, "SELECT", kGold);
}

void rebuild() {
    const MenuCanvas c{s_panel, kW, kH};
    menu_fill(c, 0, 0, kW, kH, kBackground);
    menu_fill(c, 0, 0, kW, 46, kBand);
    menu_fill(c, 0, 410, kW, 70, kBand);
    menu_text(c, 24, 14, "SAVE STATES", kGold, 2);
    char label[32], text[64];
    host_keymap_label(kHotkeySaveStateMenu, label, sizeof label);
    std::snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F7");
    menu_text(c, 432, 18, text, kCaption);
    for (int n = 0; n < SAVESTATE_SLOT_COUNT; ++n)
        s_have_thumb[n] = savestate_read_thumb(n, s_slot_thumbs[n], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    int first = s_selected - 1;
    first = first < 0 ? 0 : first > 9 ? 9 : first;
    std::snprintf(text, sizeof text, "%02d-%02d / %02d", first + 1, first + 3, SAVESTATE_SLOT_COUNT);
    menu_text(c, 24, 42, text, kIndicator);
    for (int k = 0; k < 3; ++k) card(c, first + k, 58 + 114 * k, first + k == s_selected);
    const bool off = s_unavailable[0] != '\0';
    menu_icon_dpad(c, 32, 424, kDpad);
    menu_text(c, 56, 428, "SLOT", kWords);
    menu_icon_cross(c, 132, 424, kCross);
    menu_text(c, 156, 428, "LOAD", off ? kDim : kWords);
    menu_icon_square(c, 230, 424, kSquare);
    menu_text(c, 254, 428, "SAVE", off ? kDim : kWords);
    menu_icon_circle(c, 328, 424, kCircle, kBand);
    menu_text(c, 352, 428, "BACK", kWords);
    if (off)
        menu_text(c, 32, 454, s_unavailable, kGold);
    else
        menu_text(c, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", kCaption);
    s_dirty = 0;
    ++s_rebuilds;
}

}  // namespace

void psx_savestate_menu_set_state(int open, int selected) {
    open = open ? 1 : 0;
    selected = selected < 0 ? 0 : selected > SAVESTATE_SLOT_COUNT - 1 ? SAVESTATE_SLOT_COUNT - 1 : selected;
    if (open != s_menu_open || selected != s_selected) s_dirty = 1;
    s_menu_open = open;
    s_selected = selected;
}

void psx_savestate_menu_set_unavailable(const char* text) {
    char next[sizeof s_unavailable];
    std::snprintf(next, sizeof next, "%s", text ? text : "");
    if (std::strcmp(next, s_unavailable) == 0) return;
    std::memcpy(s_unavailable, next, sizeof next);
    s_dirty = 1;
}

void psx_savestate_menu_get_state(int* open, int* selected, int* has_unavailable) {
    if (open) *open = s_menu_open;
    if (selected) *selected = s_selected;
    if (has_unavailable) *has_unavailable = s_unavailable[0] ? 1 : 0;
}

void psx_savestate_menu_note_slots_changed() { s_dirty = 1; }
int psx_savestate_menu_needs_present() { return s_menu_open; }

int psx_savestate_menu_overlay_image(std::uint32_t** pixels, int* width, int* height) {
    if (!s_menu_open) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (s_dirty) rebuild();
    if (pixels) *pixels = s_panel;
    if (width) *width = kW;
    if (height) *height = kH;
    return 1;
}

std::uint32_t psx_savestate_menu_rebuilds() { return s_rebuilds; }
