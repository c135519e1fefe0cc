// Arms the vertical-blank query shortcut from the game description's
// [load_accel.vsync_query] table; without the routine's address it stays
// off, but the two event-horizon site lists are taken in either case.
#pragma once

#include "config/game_config.h"

void host_arm_vsync_query(const TessaryV4::GameConfig& gc);
