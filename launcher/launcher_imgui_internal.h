// Shared state and helpers of the launcher's Dear ImGui interface: the
// frame loop's pictures and gamepads, the widget kit, fonts and scaling, the
// view dispatcher, the dashboard's panel registry and the footer. Everything
// here runs on the main thread.
#pragma once

#include <imgui.h>

#include <string>

#include "dodero_emoji.h"
#include "launcher_backend.h"
#include "launcher_gamepads.h"
#include "launcher_model.h"
#include "launcher_platform.h"

struct LauncherModPreparation;

// Frame-loop state shared with the views.
extern const LauncherTheme* g_th;
extern LauncherGamepadInfo g_pads[kLauncherMaxPads];
extern int g_pad_count;
extern bool s_pad_nav_armed;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_tpak, g_memcard;
extern LauncherTexture g_cart[5];
extern LauncherTexture g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none;
// The preparation job of the running frame loop; null outside it.
extern LauncherModPreparation* s_launch_commit;

// Dashboard layout flags read by the panels.
extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;

// Emoji sprites drawn as custom glyphs. This ImGui build keeps 16-bit
// characters, so sprite i is the code point kEmojiSpriteBase + i of the
// Basic Multilingual Plane's private use area (at most kEmojiSpriteMax).
inline constexpr unsigned kEmojiSpriteBase = 0xE000;
inline constexpr int kEmojiSpriteMax = 1024;
struct EmojiSprite {
    std::string sequence;  // UTF-8 emoji sequence
    bool ready = false;
    int width = 0, height = 0;
    std::string rgba;  // width x height RGBA pixels while ready
    int glyph = -1;    // custom rectangle id in the font atlas, -1 none
};
extern EmojiSprite* g_emoji_sprites;  // table of g_emoji_sprite_count entries (owned by the chat code)
extern int g_emoji_sprite_count;
extern int g_emoji_px;
extern long g_emoji_sprite_bytes;
extern bool g_emoji_atlas_dirty;

// ---- item probe -----------------------------------------------------------
// Every labelled control drawn by the kit reports its label, rectangle (UI
// units), enabled state and, while hovered, its tooltip to the probe. Only
// the test build installs one; the program leaves it null and pays one
// pointer test per control.
struct LauncherUiProbeItem {
    int kind;  // 0 control, 1 tooltip of the control before it, 2 window, 3 text, 4 picture (its file)
    const char* label;
    float x, y, w, h;
    bool enabled;
};
using LauncherUiProbe = void (*)(const LauncherUiProbeItem& item);
void launcher_ui_set_probe(LauncherUiProbe probe);
void ui_probe_item(int kind, const char* label, bool enabled);
// Reports the picture just drawn by its file under the program's folder.
void ui_probe_picture(const LauncherTexture& texture);
// The file a loaded picture came from ("assets/img/memcard.tga"); null for
// a texture the frame loop did not load.
const char* launcher_picture_path(unsigned id);

// ---- widget kit ------------------------------------------------------------
ImU32 th_u32(const LauncherRgba& c, float alpha_scale = 1.0f);
ImVec4 th_vec(const LauncherRgba& c);

std::string asset(const char* relative);
void apply_scale(const LauncherTheme& theme, float scale, const char* main_font, const char* jp_font,
                 const char* symbol_font, const char* emoji_font);
// The scale the font atlas was last built for (0 before the first build).
float launcher_fonts_built_scale();
// Starts a launcher run: the next build prints the emoji backend line again.
void launcher_fonts_new_run();
void draw_crt_background(ImVec2 pos, ImVec2 size);
// A transparent child; auto_height sizes it to the content it held in the
// previous frame (ImGui 1.86 has no auto-resizing children).
bool begin_container(const char* id, ImVec2 size, bool border, ImGuiWindowFlags flags,
                     bool auto_height = false);
void end_container();
void eyebrow_tracked(const char* text);
void row_label(const char* label, const LauncherTheme& theme);
void row_label_right(const char* label, const LauncherTheme& theme, float control_width);
void state_mark(bool ok, const LauncherTheme& theme);
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool ok);
bool neon_cta(const char* id, const char* label, ImVec2 size, bool enabled, bool arrow);
int elide_left(const char* text, float width, char* out, int size);
void image_fit(const LauncherTexture& texture, float max_w, float max_h);
void settings_measure_label(const char* label, void* max_width);
float settings_fit_w(const char* label, const LauncherTheme& theme, float content_w, bool arrow);
const char* settings_pad_button_label(int button);

// Probe-reported controls: a button drawn disabled when not enabled, a
// checkbox, plain text (never a format string), and a tooltip for the item
// just drawn, shown while it is hovered (also while disabled).
bool ui_button(const char* label, ImVec2 size, bool enabled = true);
bool ui_checkbox(const char* label, bool* value);
void ui_text(const char* text);
void ui_text_colored(const LauncherRgba& colour, const char* text);
void ui_text_wrapped(const char* text);
bool ui_item_tooltip(const char* text);
// A bar of a known fraction, or a sweeping bar when fraction is negative.
void ui_progress_bar(float fraction, ImVec2 size);

// True when the pad picture must be colour-keyed: its TGA header is short
// or its pixel depth (byte 16) is not 32 bits, so it has no alpha of its own.
bool pad_picture_keyed(const char* path);

// ---- views -----------------------------------------------------------------
void draw_ui(LauncherModel* model, const LauncherTheme& theme, float width);
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
// The confirmation dialogs over every view, in their fixed order; only the
// setup wizard is drawn while a preparation job runs.
void draw_launcher_modals(LauncherModel* model, const LauncherTheme& theme);
bool mod_commit_launch(LauncherModel* model);
// The first requirement that keeps PLAY disabled, as its tooltip says it;
// empty when the headline-and-detail form applies (then `detail` is set).
std::string play_blocker_text(const LauncherModel* model, bool* detail);
// The preparation object's report: the request error, else the job error,
// into mod_status, and the Mods view.
void launch_commit_report(LauncherModel* model, LauncherModPreparation* prep);
// Empties the Mods status line when it still holds the preparation's own
// report: a line another Mods action wrote (a failed install) stays.
void launch_commit_report_clear(LauncherModel* model, LauncherModPreparation* prep);

// ---- panel registry and dashboard ------------------------------------------
struct LauncherPanel {
    const char* id;
    unsigned surface;  // 0 dashboard, 1 settings, 2 controller configuration
    unsigned column;
    bool (*available)(const LauncherModel* model);
    void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};
const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* id);
bool launcher_panel_available(const LauncherPanel* row, const LauncherModel* model);
const LauncherPanel* find_composed(const char* const* list, int count, const char* id,
                                   const LauncherModel* model);
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, float width);

// Panel bodies owned by the panel pages.
void panel_game_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
