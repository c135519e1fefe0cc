// The rewind browser's strip: the slide animation (an ease-out over 180 ms)
// and the 640 x 176 image with the status row, the thumbnails centred on
// the selected snapshot and the control hints.

#include <cstdint>
#include <cstdio>

#include "host/host_keymap.h"
#include "host/menu_draw.h"
#include "host/menu_palette.h"
#include "host/rewind.h"

namespace {

constexpr int kRewindW = 640, kRewindH = 176;
constexpr std::uint32_t kRewindBackground = 0xE0101218u, kStatus = 0xFFE8E8E8u;
constexpr std::uint32_t kNone = 0xFF888888u, kRewindCaption = 0xFFAAAAAAu;
constexpr std::uint32_t kFrameOther = 0xFF3A3A3Au;
using menu_palette::kCircle;
using menu_palette::kCross;
using menu_palette::kDpad;
using menu_palette::kGold;
using menu_palette::kWords;

std::uint32_t s_rewind_panel[kRewindW * kRewindH];

void rebuild(const rewind_detail::BrowserView& v) {
    const MenuCanvas c{s_rewind_panel, kRewindW, kRewindH};
    menu_fill(c, 0, 0, kRewindW, kRewindH, kRewindBackground);
    menu_text(c, 12, 8, "REWIND", kGold);
    char text[64];
    if (v.count > 0) {
        std::snprintf(text, sizeof text, "%d / %u   F%u", v.selected + 1, unsigned(v.count),
                      unsigned(v.thumbs[size_t(v.selected) * REWIND_THUMB_WORDS]));
        menu_text(c, 120, 8, text, kStatus);
    } else {
        menu_text(c, 120, 8, "NO SNAPSHOTS YET", kNone);
    }
    menu_icon_dpad(c, 12, 154, kDpad);
    menu_text(c, 36, 159, "SEEK", kWords);
    menu_icon_cross(c, 116, 154, kCross);
    menu_text(c, 140, 159, "LOAD", kWords);
    menu_icon_circle(c, 216, 154, kCircle, kRewindBackground);
    menu_text(c, 240, 159, "CLOSE", kWords);
    char label[32];
    host_keymap_label(kHotkeyRewind, label, sizeof label);
    std::snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F8");
    menu_text(c, 512, 159, text, kRewindCaption);
    for (int i = 0; i < v.count; ++i) {
        const bool sel = i == v.selected;
        const int x = rewind_strip_x(i, v.selected);
        const int w = sel ? 120 : 96, h = sel ? 90 : 72, y = sel ? 20 : 28;
        if (x < -w || x >= kRewindW) continue;
        const int t = sel ? 3 : 1;
        menu_frame(c, x - t, y - t, w + 2 * t, h + 2 * t, t, sel ? kGold : kFrameOther);
        menu_thumb(c, x, y, w, h, v.thumbs + size_t(i) * REWIND_THUMB_WORDS + 1);
    }
    *v.panel_dirty = 0;
}

}  // namespace

int rewind_strip_x(int i, int selected) { return 260 + (i - selected) * 106 + (i > selected ? 24 : 0); }

void psx_rewind_present_tick(std::uint32_t now) {
    const rewind_detail::BrowserView v = rewind_detail::browser_view();
    if (*v.anim_dir == 0) return;
    if (*v.anim_t0 == 0) *v.anim_t0 = now ? now : 1;
    // A first tick at 0 ms starts the clock at 1 ms, one millisecond ahead of
    // now: the difference is signed, so that tick shows the strip hidden
    // rather than wrapping to a finished slide.
    float t = float(std::int32_t(now - *v.anim_t0)) / 180.0f;
    if (t < 0.0f) t = 0.0f;
    if (t > 1.0f) t = 1.0f;
    const float e = 1.0f - (1.0f - t) * (1.0f - t);
    bool done;
    if (*v.anim_dir > 0) {
        *v.slide = e;
        done = e >= 0.999f;
        if (done) *v.slide = 1.0f;
    } else {
        *v.slide = 1.0f - e;
        done = *v.slide <= 0.001f;
        if (done) *v.slide = 0.0f;
    }
    if (done) {
        *v.anim_dir = 0;
        *v.anim_t0 = 0;
    }
}

float psx_rewind_slide() { return *rewind_detail::browser_view().slide; }

int psx_rewind_overlay_image(std::uint32_t** pixels, int* width, int* height) {
    const rewind_detail::BrowserView v = rewind_detail::browser_view();
    if (*v.slide <= 0.01f) {
        if (pixels) *pixels = nullptr;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (*v.panel_dirty) rebuild(v);
    if (pixels) *pixels = s_rewind_panel;
    if (width) *width = kRewindW;
    if (height) *height = kRewindH;
    return 1;
}
