// The game description's [widescreen] block applied at bring-up: the
// widescreen engine's configuration (the display aspect, HUD anchor and
// squash flag, widescreen off until presentation engages it) and its
// tuning (full 2D, GTE game mode, precise NCLIP, the gameplay gate and the
// cull guards), with the mods' scene predicates cleared for the session.
#pragma once

#include "host/host_config_load.h"

void host_apply_widescreen(const HostConfig& cfg);

// The [widescreen.cull] site lists and tables handed to the widescreen
// engine (run by host_apply_widescreen); the mods' NCLIP branch sites start
// empty for the session.
void host_apply_widescreen_sites(const TessaryV4::GameConfig& gc);
