// Arms the vertical-blank query shortcut from the game description's
// [load_accel.vsync_query] table; without the table it stays off.
#pragma once

#include "config/game_config.h"

void host_arm_vsync_query(const TessaryV4::GameConfig& gc);
