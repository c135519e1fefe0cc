// The post-processing shader presets found under the launcher's
// "assets/shaders" folder: their display names and order, the cached list
// (walked again only when the folder changes or the list is opened), and
// how a chosen preset is stored and found again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

struct ShaderPresetEntry {
    std::string name;  // display name
    std::string path;  // full path, '/' separators
};

// The display name of a preset from its path under the shader folder:
// extension dropped, '-', '/' and '_' as spaces, every word capitalised
// ("crt/crt-royale.glslp" reads "Crt Crt Royale").
std::string shader_preset_name(const std::filesystem::path& relative);

// Walks `root` now: regular ".glsl"/".glslp" files (any case), none under
// or named with a leading '.' or '_', sorted byte-wise by name.
void shader_presets_scan(const std::filesystem::path& root);
// Walks `root` again only when it is another folder than the last walk's or
// its modification time moved; true when it walked.
bool shader_presets_refresh(const std::filesystem::path& root);
const std::vector<ShaderPresetEntry>& shader_presets();

// Whether the stored path names the preset's file, taken as it stands or
// relative to `exe_dir`.
bool shader_path_matches(const std::string& preset_path, const char* current,
                         const std::filesystem::path& exe_dir);
// The path stored for a chosen preset: "assets/shaders/<path under the
// shader folder>", so it resolves from the program's folder whatever the
// working folder; the full path when it lies outside the shader folder.
std::string shader_preset_stored_path(const std::string& preset_path,
                                      const std::filesystem::path& shader_root);
