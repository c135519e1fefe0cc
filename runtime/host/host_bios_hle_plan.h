#pragma once
// The run's choice of BIOS call emulation and boot skip (before the guest
// starts): requests from the game description, the settings and the
// environment, the active image's capabilities, and whether the game's
// entry is known (from the game description or the disc's boot EXE). A
// netplay match of a title whose netplay profile overrides the BIOS choice
// boots every peer alike: no kernel-call emulation, the intro skipped.

#include "core/bios_hle.h"
#include "host/host_config_load.h"

BiosHlePlanInput host_bios_hle_plan_input(const HostConfig& cfg, bool game_entry_known, bool netplay);
void host_apply_bios_hle_plan(const HostConfig& cfg, bool game_entry_known, bool netplay);
