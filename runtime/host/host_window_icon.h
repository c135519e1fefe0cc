// The window icon: "tessary.png" shipped beside the program, found once per
// process and set on the SDL window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SDL_Window;

// The icon's path (empty text when none was found). The search runs on the
// first call only: the executable's folder (else APPIMAGE's, argv0's, SDL's
// base path, "."), trying base/assets, base, then base/../assets.
const char* psx_window_icon_path(const char* argv0);
// Sets the icon on the window; nothing for a null window or no usable icon.
void psx_apply_window_icon(SDL_Window* window, const char* argv0);

// The first candidate under base that is a regular file; empty when none.
std::filesystem::path host_window_icon_find(const std::filesystem::path& base);

// Decoded RGBA pixels (bytes R, G, B, A) of an icon file.
struct HostIconImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// Reads and decodes the icon; false for a missing, empty, oversized (above
// 4 MiB, or above 1024 x 1024 pixels) or undecodable file.
bool host_window_icon_decode(const std::filesystem::path& path, HostIconImage* out);
// Reads a PNG or JPEG file as a regular file of at most max_bytes and decodes
// it to RGBA of at most max_side pixels a side; false with the reason in
// *why (when given) otherwise.
bool host_image_decode(const std::filesystem::path& path, std::uint64_t max_bytes, int max_side,
                       HostIconImage* out, std::string* why);
