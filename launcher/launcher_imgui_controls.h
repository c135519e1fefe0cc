// The launcher's controller, shortcut and save pages: player cards with
// their input-source lists, accessory paks, the per-player binding editor,
// the assist tools view with the shortcut tables, and the memory-card and
// battery-save panel. Main thread only.
#pragma once

#include "launcher_imgui_internal.h"

// ---- player cards ------------------------------------------------------------
// One entry of an input-source list.
struct LauncherSourceEntry {
    char guid[40];
    char label[64];
    std::uint32_t device;
    bool connected;
};
inline constexpr int kLauncherMaxSourceEntries = 32;
// The gamepad entries offered to `player`: remembered profiles ("psx"), the
// player's own pad, then every attached pad; no GUID twice, none without
// one, at most `capacity` (and 32). Returns the count.
int launcher_source_entries(const LauncherModel* model, int player, LauncherSourceEntry* out, int capacity);
// True when another visible player uses the gamepad with this GUID.
bool launcher_source_taken(const LauncherModel* model, int player, const char* guid);
void draw_player_panel(LauncherModel* model, const LauncherTheme& theme, int player, float width);
void draw_source_selectables(LauncherModel* model, int player);
// The selected player tab (0-based).
extern int s_player_tab;

// ---- accessory paks ----------------------------------------------------------
struct LauncherPakKind {
    int id;
    const char* label;
    void (*body)(LauncherModel* model, const LauncherTheme& theme, int port);
};
extern const LauncherPakKind kPakKinds[2];
void pak_kind_picker(LauncherModel* model, int port, float width);
void draw_pak_card(LauncherModel* model, const LauncherTheme& theme, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme& theme, int port);

// ---- binding editor and shortcuts ------------------------------------------
// Text of a gamepad binding code: a button (1..99), an axis direction
// (100..999), a chord (1000 and above) or "(unbound)".
void settings_pad_label(int code, char* buffer, int size);
bool assist_pad_column_available(const LauncherModel* model);
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme);
// The shortcut table: variant 0 in the assist view, 1 in the binding editor.
void draw_assist_shortcut_table(LauncherModel* model, const LauncherTheme& theme, int variant);
void draw_assist_tools(LauncherModel* model, const LauncherTheme& theme);
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
// Whether the binding editor is mapping one control after another (Auto Map
// All of the other consoles): gamepad navigation stays off meanwhile.
bool controller_config_automap_running();
// The 3D camera keys of the binding editor: for the first player while an
// enabled mod feature takes camera input; otherwise nothing.
void draw_camera_bind_section(LauncherModel* model, const LauncherTheme& theme, int player);

// ---- saves -------------------------------------------------------------------
void draw_memcard_slot(LauncherModel* model, const LauncherTheme& theme, int slot);
void draw_save_row(LauncherModel* model, const LauncherTheme& theme);
