// The launcher's game and setup pages: the dashboard's game panel with its
// verdict block and cover art, the settings' system panel with the BIOS
// request, and the first-run setup wizard with its progress modal. Main
// thread only, except the cover-art decoder's own thread.
#pragma once

#include <cstdint>
#include <string>

#include "launcher_imgui_internal.h"

// ---- game panel --------------------------------------------------------------
void draw_game_panel(LauncherModel* model, const LauncherTheme& theme, bool fill);
void draw_verdict_block(LauncherModel* model, const LauncherTheme& theme, float width);
void hero_boxart_centered(const LauncherTexture& texture, float height, float width);
// The picker patterns of the game media: the host's, else the profile's,
// else none (count 0).
const char* const* game_media_patterns(const LauncherModel* model, int* count, const char** description);

// ---- cover art ---------------------------------------------------------------
// The cover-art area of box height `height` (96..368) and width `width`.
// A new serial starts a decoder thread; its pictures become textures in
// later frames, front cover first.
void draw_cover_art(LauncherModel* model, const LauncherTheme& theme, float height, float width);
// Frees every cover texture and forgets the serial (end of a frame loop).
void cover_art_reset();
// The pixel budget of one serial's pictures, and whether an image of w x h
// still fits after `kept` pixels.
inline constexpr std::uint64_t kCoverPixelBudget = 0x2000000;
bool cover_art_fits(std::uint64_t kept, int width, int height);
// How decoded pictures become textures and are released; tests without an
// OpenGL context replace them (null restores the OpenGL pair).
struct CoverTextureOps {
    LauncherTexture (*upload)(const unsigned char* rgba, int width, int height);
    void (*release)(LauncherTexture* texture);
};
void cover_art_set_texture_ops(const CoverTextureOps* ops);
// The cache as the panel sees it: whether the decoder still runs, the
// textures kept so far and the one shown.
bool cover_art_loading();
int cover_art_count();
int cover_art_index();
const LauncherTexture* cover_art_texture(int i);

// ---- system panel --------------------------------------------------------------
void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);
void request_bios_picker(LauncherModel* model, const char* title, bool in_wizard);

// ---- first-run setup -----------------------------------------------------------
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme& theme);
bool setup_plat_contains_ci(const char* text, const char* part);
bool lps_streq_ci(const char* a, const char* b);
// The longest prefix of `text`, cut at a UTF-8 character start, that with
// "…" appended still fits `fits`; the result ends in "…" (at most 259
// bytes). `fits` is asked about whole candidate texts.
std::string setup_shorten_status(const std::string& text,
                                 bool (*fits)(const std::string& candidate, void* user), void* user);
