// The launcher's widget kit: asset paths, the backdrop, transparent
// containers, section headings, row labels, check marks, the glowing
// call-to-action button, left elision of paths, combo widths, gamepad
// button names, and the item probe the UI tests read.

#include <SDL.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "launcher_imgui_internal.h"
#include "launcher_services.h"

namespace {

LauncherUiProbe g_probe = nullptr;

// Last content height of each auto-height container, by ImGui id.
std::unordered_map<ImGuiID, float>& auto_heights() {
    // Entries are added or overwritten by end_container and stay for the life of the program, so a
    // container that comes back after being hidden starts at its old height instead of the
    // one-frame guess.
    static std::unordered_map<ImGuiID, float> heights;
    return heights;
}
struct OpenContainer {
    ImGuiID id;
    bool auto_height;
};
// A stack of the containers now open, pushed by begin_container and popped by end_container. The
// count keeps rising past 32 so that calls stay paired, but a container nested deeper than that is
// not recorded and its height is not remembered.
OpenContainer g_open[32];
int g_open_count = 0;

// Gives the kit a usable theme while g_th is null. The fallback is built once, on the first call,
// whether or not it is needed then.
const LauncherTheme& theme_or_default() {
    static LauncherTheme fallback = [] {
        LauncherTheme t{};
        launcher_theme_by_name(&t, nullptr);
        return t;
    }();
    return g_th != nullptr ? *g_th : fallback;
}

// A pair of strings used for two lookups: setting label to tooltip below, and SDL button name to
// short name in settings_pad_button_label.
struct LabelTip {
    const char* label;
    const char* tip;
};
// The label is the untranslated text that callers pass to row_label_right, matched exactly;
// renaming a setting in only one of the two places drops its tooltip. The tip is translated when
// it is shown.
const LabelTip kRowTips[] = {
    {"Volume", "Adjust output volume without changing game speed."},
    {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
    {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
    {"VSync",
     "Synchronize presentation with the display to reduce tearing. This does not increase game simulation "
     "speed."},
    {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
    {"Internal resolution",
     "Choose the resolution used to draw the game; higher settings require more GPU work."},
    {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
    {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
    {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
    {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
    {"Language",
     "Select the launcher interface language. The game's own language may be selected separately."},
};

}  // namespace

void launcher_ui_set_probe(LauncherUiProbe probe) { g_probe = probe; }

// Reads the rectangle of ImGui's last item, so it has to be called right after the control it
// reports, before another item is submitted. A null label is reported as an empty string.
void ui_probe_item(int kind, const char* label, bool enabled) {
    if (g_probe == nullptr) return;
    const ImVec2 a = ImGui::GetItemRectMin();
    const ImVec2 b = ImGui::GetItemRectMax();
    g_probe({kind, label != nullptr ? label : "", a.x, a.y, b.x - a.x, b.y - a.y, enabled});
}

void ui_probe_picture(const LauncherTexture& texture) {
    if (g_probe == nullptr) return;
    const char* path = launcher_picture_path(texture.id);
    if (path != nullptr) ui_probe_item(4, path, true);
}

ImU32 th_u32(const LauncherRgba& c, float alpha_scale) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

ImVec4 th_vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Turns a path relative to the program's folder into a full one with forward slashes. With the
// base "D:\app\", "img\a.tga" becomes "D:/app/img/a.tga". An absolute path keeps its location, and
// null gives the base folder itself.
std::string asset(const char* relative) {
    std::string path = relative != nullptr ? relative : "";
    std::replace(path.begin(), path.end(), '\\', '/');
    // The backslashes are already replaced, so testing for '/' covers both spellings of a drive
    // path. "C:/x" counts as absolute; "C:x" does not and gets the base put in front.
    const bool drive = path.size() > 2 && path[1] == ':' && path[2] == '/' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if ((!path.empty() && path[0] == '/') || drive) return path;
    std::string base;
    // SDL allocates this string and the caller must release it with SDL_free. When SDL returns
    // null the base stays empty and the path is returned relative to the working directory.
    if (char* b = SDL_GetBasePath()) {
        base = b;
        SDL_free(b);
    }
    std::replace(base.begin(), base.end(), '\\', '/');
    if (!base.empty() && !path.empty() && base.back() != '/') base += '/';
    return base + path;
}

void draw_crt_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme& t = theme_or_default();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    // Two vertical gradients meet here, at 42% of the height: bg to bg_mid above, bg_mid back to
    // bg below. With pos.y 0 and a height of 1000 the seam is at 420, and both sides use the same
    // colour there, so it does not show.
    const float split = pos.y + size.y * 0.42f;
    const ImU32 bg = th_u32(t.bg), mid = th_u32(t.bg_mid);
    dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, split), bg, bg, mid, mid);
    dl->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + size.x, pos.y + size.y), mid, mid, bg,
                                bg);
    // Both ends use the accent colour and differ only in alpha, so the glow fades out over its 90
    // units without shifting in hue.
    const ImU32 glow = th_u32(t.accent, 0.10f), clear = th_u32(t.accent, 0.0f);
    dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + 90.0f), glow, glow, clear, clear);
    if (t.scanlines != 0) {
        // The gradients go behind all windows, but the scanlines go to the foreground list so that
        // they also cover the controls. One line every 3 units makes 240 lines for a height of
        // 720.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = th_u32(t.scanline);
        for (float y = pos.y; y < pos.y + size.y; y += 3.0f)
            fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), line, 1.0f);
    }
}

// Every call needs a matching end_container, even when this returns false, because ImGui requires
// EndChild after any BeginChild and the pushed colour must be popped. The height is stored under
// an id that depends on the current ID stack, so equal names under different parents do not share
// one.
bool begin_container(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags, bool auto_height) {
    const ImGuiID key = ImGui::GetID(id);
    if (auto_height) {
        auto& heights = auto_heights();
        const auto it = heights.find(key);
        // One frame with a small guess; the content height is known after it.
        size.y = it != heights.end() ? it->second : 1.0f;
        // The height lags the content by one frame, so scrolling is turned off to keep a scrollbar
        // from flashing up while the content grows.
        flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    }
    if (g_open_count < 32) g_open[g_open_count] = {key, auto_height};
    ++g_open_count;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    return ImGui::BeginChild(id, size, border, flags);
}

void end_container() {
    --g_open_count;
    if (g_open_count >= 0 && g_open_count < 32 && g_open[g_open_count].auto_height) {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Must be read before EndChild, while the child is still the current window. The cursor
        // rests one item spacing below the last item, so that spacing is taken off and the bottom
        // padding added: cursor 108, spacing 8 and padding 10 give 110.
        const float content = ImGui::GetCursorPosY() - style.ItemSpacing.y + style.WindowPadding.y;
        // The floor of 1 matters because BeginChild reads a height of zero or less as relative to
        // the space left in the parent, not as a fixed height.
        auto_heights()[g_open[g_open_count].id] = std::max(content, 1.0f);
    }
    if (g_open_count < 0) g_open_count = 0;
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void eyebrow_tracked(const char* text) {
    const LauncherTheme& t = theme_or_default();
    if (text == nullptr) text = "";
    const char* shown = launcher_i18n_text(text);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 col = th_u32(t.heading);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.9f * h), col, 1.5f);
    float x = p.x + 10.0f;
    for (const char* c = shown; *c != '\0'; ++c) {
        dl->AddText(ImVec2(x, p.y), col, c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    }
    // Drawing through the draw list neither moves the cursor nor creates an item. The dummy
    // reserves the space the heading covered and gives the probe call below a rectangle to read.
    ImGui::Dummy(ImVec2(x - p.x, h));
    ui_probe_item(3, shown, true);
    ImGui::Spacing();
}

void row_label(const char* label, const LauncherTheme& theme) {
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme.text_dim, launcher_i18n_text(label));
    ImGui::SameLine(0.0f, theme.panel_gap);
}

// Draws the label and moves the cursor so that a control of control_width ends at the right edge.
// With 300 units left after the label and a 200-unit control the cursor moves by 100; with only
// 205 left it moves by panel_gap if that is more than 5, and the control then passes the edge.
void row_label_right(const char* label, const LauncherTheme& theme, float control_width) {
    ImGui::AlignTextToFramePadding();
    ui_text_colored(theme.text_dim, launcher_i18n_text(label));
    for (const LabelTip& row : kRowTips) {
        if (label != nullptr && std::strcmp(label, row.label) == 0) {
            // The label text is still the last item here, so the tooltip belongs to the label and
            // not to the control that follows.
            ui_item_tooltip(launcher_i18n_text(row.tip));
            break;
        }
    }
    ImGui::SameLine(0.0f, 0.0f);
    const float room = ImGui::GetContentRegionAvail().x - control_width;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.panel_gap, room));
}

// The strokes are placed in fractions of the text line height, so the check mark or cross grows
// with the font and fills a square one line high.
void state_mark(bool ok, const LauncherTheme& theme) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    if (ok) {
        const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * h, p.y + 0.5f * h),
                               ImVec2(p.x + 0.4f * h, p.y + 0.76f * h),
                               ImVec2(p.x + 0.84f * h, p.y + 0.24f * h)};
        dl->AddPolyline(pts, 3, th_u32(theme.ok), 0, 2.0f);
    } else {
        const ImU32 c = th_u32(theme.warn);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.26f * h), ImVec2(p.x + 0.78f * h, p.y + 0.74f * h), c,
                    2.0f);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.74f * h), ImVec2(p.x + 0.78f * h, p.y + 0.26f * h), c,
                    2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// Needs an open table with at least three columns. The key is translated, while the value is shown
// as it is given.
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool ok) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ui_text_colored(theme.text_dim, launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    ui_text(value != nullptr ? value : "");
    ImGui::TableSetColumnIndex(2);
    if (show_mark) state_mark(ok, theme);
}

bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow) {
    const LauncherTheme& t = theme_or_default();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float r = t.rounding;
    if (!enabled) ImGui::BeginDisabled();
    // The invisible button supplies clicks, focus and layout; everything visible is painted over
    // it by hand. Its position was saved in p first, because submitting the item moves the cursor.
    // ImGui asserts that neither side of the size is zero.
    const bool pressed = ImGui::InvisibleButton(id, size);
    if (!enabled) ImGui::EndDisabled();
    const bool hovered = enabled && ImGui::IsItemHovered();
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // NavDisableHighlight comes from ImGui's internal context and is set while the mouse is in
    // use, so the focus ring shows only during keyboard or gamepad navigation.
    const bool focused = ImGui::IsItemFocused() && !g.NavDisableHighlight;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    const float glow = hovered ? 0.16f : 0.10f;
    // Six stacked rectangles make the halo, from 12 units outside the button down to 2. Their
    // alpha rises inwards from glow / 6 to glow, and since they overlap, the halo is densest at
    // the button's edge.
    for (int n = 6; n >= 1; --n) {
        const float grow = 2.0f * static_cast<float>(n);
        dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(q.x + grow, q.y + grow),
                          th_u32(t.accent, static_cast<float>(7 - n) * glow / 6.0f), grow + r);
    }
    dl->AddRectFilled(p, q, th_u32(t.accent_strong), r);
    dl->PushClipRect(p, q, true);
    dl->AddRectFilledMultiColor(p, q, th_u32(t.accent), th_u32(t.accent), th_u32(t.accent_strong),
                                th_u32(t.accent_strong));
    dl->PopClipRect();
    dl->AddRect(p, q, th_u32(t.accent, hovered ? 0.9f : 0.5f), r, 0, 1.0f);
    if (focused)
        dl->AddRect(ImVec2(p.x - 2, p.y - 2), ImVec2(q.x + 2, q.y + 2), th_u32(t.focus_ring), r + 2.0f, 0,
                    t.focus_width);
    const char* shown = launcher_i18n_text(label);
    const ImVec2 ts = ImGui::CalcTextSize(shown);
    // The arrow takes 11 units plus a gap of 10. In a button 200 wide with text 79 wide the
    // content is 100, so the arrow starts at 50 and the text at 71.
    const float content = ts.x + (arrow ? 21.0f : 0.0f);
    const float cx = p.x + (size.x - content) * 0.5f;
    const float mid = p.y + size.y * 0.5f;
    const ImU32 ink = th_u32(t.text_on_accent);
    if (arrow) {
        const float half = 0.55f * 11.0f;
        dl->AddTriangleFilled(ImVec2(cx, mid - half), ImVec2(cx + 11.0f, mid), ImVec2(cx, mid + half), ink);
    }
    dl->AddText(ImVec2(cx + (arrow ? 21.0f : 0.0f), mid - ts.y * 0.5f), ink, shown);
    // Draw list calls create no items, so the last item is still the invisible button and the
    // probe gets the button's own rectangle, without the halo.
    ui_probe_item(0, shown, enabled);
    return pressed && enabled;
}

// Shortens text from the front so that the end of a path stays readable. Returns what snprintf
// returns, the length before any cut to size, so the result can be size or more. A null or
// zero-sized buffer is left untouched and gives 0.
int elide_left(const char* text, float width, char* out, int size) {
    if (out == nullptr || size <= 0) return 0;
    if (text == nullptr) text = "";
    if (ImGui::CalcTextSize(text).x <= width)
        return std::snprintf(out, static_cast<size_t>(size), "%s", text);
    static const char kEllipsis[] = "\xE2\x80\xA6";
    char scratch[320];
    const std::size_t len = std::strlen(text);
    // Drops one more leading byte per turn, so the first candidate that fits keeps the longest
    // tail. If "abcdef" has room for the ellipsis and three letters, the result is "…def" and the
    // return value 6, as the ellipsis takes three bytes.
    for (std::size_t from = 1; from < len; ++from) {
        std::snprintf(scratch, sizeof scratch, "%s%s", kEllipsis, text + from);
        if (ImGui::CalcTextSize(scratch).x <= width)
            return std::snprintf(out, static_cast<size_t>(size), "%s", scratch);
    }
    // Reached when even the ellipsis with the last byte is too wide, or when the text is a single
    // byte that does not fit.
    return std::snprintf(out, static_cast<size_t>(size), "%s", kEllipsis);
}

void image_fit(const LauncherTexture& texture, float max_w, float max_h) {
    if (texture.id != 0 && texture.width > 0 && texture.height > 0) {
        // The smaller ratio keeps the proportions and stays inside the box; small pictures are
        // enlarged too. A 256 x 128 picture in a 100 x 100 box is drawn at 100 x 50.
        const float s =
            std::min(max_w / static_cast<float>(texture.width), max_h / static_cast<float>(texture.height));
        ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture.id)),
                     ImVec2(static_cast<float>(texture.width) * s, static_cast<float>(texture.height) * s));
        ui_probe_picture(texture);
    } else {
        // Without a loaded picture the whole box is reserved, which can be larger than the scaled
        // picture would be, and nothing goes to the probe.
        ImGui::Dummy(ImVec2(max_w, max_h));
    }
}

// Raises the float behind max_width to this label's width if it is wider. The caller sets the
// starting value, and the label is measured as given, without translation.
void settings_measure_label(const char* label, void* max_width) {
    auto* m = static_cast<float*>(max_width);
    if (m == nullptr) return;
    *m = std::max(*m, ImGui::CalcTextSize(label != nullptr ? label : "").x);
}

// Call it before the row's label is drawn, since it takes the label's width off the space still
// available. Content 180 with padding 8 and an arrow 24 wide wants 220: with room for 200 it
// returns 200, and with room for 120 it returns the minimum of 150.
float settings_fit_w(const char* label, const LauncherTheme& theme, float content_w, bool arrow) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float want = content_w + 2.0f * style.FramePadding.x + (arrow ? ImGui::GetFrameHeight() : 0.0f);
    want = std::max(want, 150.0f);
    const float room =
        ImGui::GetContentRegionAvail().x - ImGui::CalcTextSize(launcher_i18n_text(label)).x - theme.panel_gap;
    return std::max(want <= room ? want : room, 150.0f);
}

// The returned string is a literal or belongs to SDL, so callers must not free it. A button SDL
// cannot name gives "button", and a name without a short form, such as "a", is returned unchanged.
const char* settings_pad_button_label(int button) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (name == nullptr || *name == '\0') return "button";
    static const LabelTip kShort[] = {{"back", "select"},
                                      {"leftstick", "l3"},
                                      {"rightstick", "r3"},
                                      {"leftshoulder", "l1"},
                                      {"rightshoulder", "r1"}};
    for (const LabelTip& s : kShort)
        if (std::strcmp(name, s.label) == 0) return s.tip;
    return name;
}

// The label is drawn and reported as given, so callers translate it first. It also serves as the
// ImGui id, so equal labels in one window need their own PushID.
bool ui_button(const char* label, ImVec2 size, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, size);
    if (!enabled) ImGui::EndDisabled();
    ui_probe_item(0, label, enabled);
    return pressed && enabled;
}

bool ui_checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    ui_probe_item(0, label, true);
    return changed;
}

void ui_text(const char* text) {
    ImGui::TextUnformatted(text != nullptr ? text : "");
    ui_probe_item(3, text, true);
}

void ui_text_colored(const LauncherRgba& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, th_vec(colour));
    ui_text(text);
    ImGui::PopStyleColor();
}

void ui_text_wrapped(const char* text) {
    // Zero means wrapping at the right edge of the window's content region.
    ImGui::PushTextWrapPos(0.0f);
    ui_text(text);
    ImGui::PopTextWrapPos();
}

// Tests the last item, so it has to follow its control directly. Hovering counts on disabled
// controls too, so a greyed-out button can still explain itself.
bool ui_item_tooltip(const char* text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text != nullptr ? text : "");
    ImGui::EndTooltip();
    // Sent directly and not through ui_probe_item, because the tooltip is tied to the control
    // reported before it and carries no rectangle of its own.
    if (g_probe != nullptr) g_probe({1, text != nullptr ? text : "", 0, 0, 0, 0, true});
    return true;
}

void ui_progress_bar(float fraction, ImVec2 size) {
    if (fraction >= 0.0f) {
        // The empty overlay string replaces the percentage that ImGui would otherwise print on the
        // bar.
        ImGui::ProgressBar(fraction, size, "");
        return;
    }
    // ImGui 1.86 has no indeterminate bar: an empty frame with a band that
    // sweeps across it once a second and a half.
    ImGui::ProgressBar(0.0f, size, "");
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float w = b.x - a.x;
    const float band = w * 0.25f;
    const float t = static_cast<float>(std::fmod(ImGui::GetTime(), 1.5) / 1.5);
    // The band starts just outside the left edge and ends just past the right one, so the jump
    // back is not seen. In a frame 200 wide the band is 50 and runs from -50 to 200; halfway, at
    // 0.75 seconds, it is at 75. The clip rectangle below hides the parts outside the frame.
    const float x0 = a.x - band + (w + band) * t;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(a, b, true);
    dl->AddRectFilled(ImVec2(x0, a.y), ImVec2(x0 + band, b.y), ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                      ImGui::GetStyle().FrameRounding);
    dl->PopClipRect();
}
