#pragma once
// Reads the field-of-view scale `[video] fov_scale` from a game description
// file. Never fails: any problem gives 1.0 (the faithful field of view) and,
// except for an absent key, one line on standard error.

#include <filesystem>

double psx_projection_scale_load_config(const std::filesystem::path &path);
