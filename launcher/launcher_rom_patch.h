// The ROM patch row and the MSU-1 offer of cartridge systems: the patch
// file choice, the patched copy prepared in the host's cache folder when
// Play is pressed, and the MSU-1 copy written beside the player's ROM. The
// PlayStation host offers neither, so every operation but clearing returns
// at once there. The launcher's main thread only.
#pragma once

#include "launcher_model.h"

void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// 1 when the launch may go ahead with launcher_model_effective_rom_path;
// 0 with rom_patch_message set when it must stop.
int launcher_model_prepare_rom_patch(LauncherModel* model);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
