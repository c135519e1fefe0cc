// The game as the launcher is told about it: the game-information record
// with its choices and callbacks, the two binding files beside the
// program, and two readers of the mod catalogue for the lobby's
// capability text.
#pragma once

#include <string>

#include "launcher/launcher_netplay_table.h"
#include "launcher/launcher_records.h"

extern std::string g_lmk_keybinds_path;    // keybinds.ini beside the program
extern std::string g_lmk_config_ini_path;  // config.ini beside the program
extern bool g_launcher_quick_controls;     // the launcher offers its quick-controls panel
extern bool g_offer_render_pipeline;       // the render-pipeline choices are offered [true]
extern int g_lnch_game_players;            // players of the last fill [2]
// The host's netplay services, handed to the launcher for two-player games.
extern DoderoLauncherCNetplayCallbacks g_lnch_netplay_callbacks;
// The mod runtime's catalogue provider; null while mods are not offered.
extern const DoderoLauncherCModProvider* g_lnch_mod_provider;

// The default gamepad chords of the four host shortcuts as the last fill
// left them (1000 plus a mask of SDL gamepad buttons; 0 unbound).
const std::int32_t* launcher_shortcut_pad_defaults();

// Fills `info` for the launcher (the caller zeroed it). `region_label`
// and `title` may be empty; `discs` may be null.
void ae_fill_psx_launcher_game_info(DoderoLauncherCGameInfo* info, const char* title,
                                    const char* region_label, int players, bool vulkan_offered,
                                    bool pad_mode_fixed, int fixed_pad_mode, const DoderoLauncherCDisc* discs,
                                    int disc_count, bool lan_launch);

// The launcher's id of renderer `index` (0 software, 1 OpenGL, 2 Vulkan),
// an empty text outside; and the index of an id, -1 when none has it.
const char* launcher_renderer_id_of(int index);
int launcher_renderer_index_of(const char* id);

// Sets g_lmk_keybinds_path and g_lmk_config_ini_path from the program's
// folder (argv0 may be null).
void ae_lmk_set_sidecar_paths(const char* argv0);

// 1 with the package copied when the mod catalogue has one with exactly
// this id, else 0.
int ae_mod_package_get_by_id(const char* id, DoderoLauncherCModPackage* out);

// Appends "=id~value" for the feature's first option and "+id~value" for
// each later one to `text` (384 bytes, NUL-terminated); when they do not
// all fit the text is left exactly as it was.
void ae_append_feature_options(char* text, const DoderoLauncherCModProvider* provider,
                               const DoderoLauncherCModFeature& feature);
