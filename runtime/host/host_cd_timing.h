// The game description's CD-ROM read timing applied at bring-up: the warm
// CD routes registered with the drive, and the disc speed and instant
// budget that take effect once the game (not the BIOS) runs.
#pragma once

#include <string>

#include "host/host_config_load.h"

// The divisor a `disc_speed` text names: "instant" 0, "4x" 4, "2x" 2,
// anything else (normal speed) 1.
int host_disc_speed_divisor(const std::string& text);

// Registers every [[runtime.warm_cd_routes]] entry with the drive (after
// cdrom_init), each announced with its arming LBA, length and rate.
void host_arm_warm_routes(const HostConfig& cfg);

// Sets the drive's game speed and instant budget from the description and
// announces a divisor other than 1.
void host_apply_disc_speed(const HostConfig& cfg);
