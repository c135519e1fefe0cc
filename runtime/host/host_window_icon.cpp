// Finding the window icon beside the program once per process, decoding it
// within size limits, and setting it on the SDL window.

#include "host/host_window_icon.h"

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "base/image_decode.h"
#include "base/regular_file.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// An icon is small: a larger file or picture is refused before decoding.
constexpr std::uint64_t kIconMaxBytes = 4u * 1024 * 1024;
// At this limit the decoded RGBA pixels take at most 1024 * 1024 * 4 bytes, which is 4 MiB.
constexpr int kIconMaxSide = 1024;

// The path is made absolute first because a bare program name has no parent, while its absolute
// form has the working directory. An error gives an empty path, which the caller takes as a sign
// to try the next source.
fs::path parent_of_absolute(const char* p) {
    std::error_code ec;
    const fs::path abs = fs::absolute(fs::path(p), ec);
    return ec ? fs::path() : abs.parent_path();
}

// The sources are tried in order and the first non-empty directory wins, so APPIMAGE and argv0
// count only when the platform gives no usable executable path.
fs::path icon_base_dir(const char* argv0) {
    const std::string exe = plat_executable_path();
    if (!exe.empty()) {
        const fs::path dir = fs::path(exe).parent_path();
        if (!dir.empty()) return dir;
    }
    if (const char* app = std::getenv("APPIMAGE"); app && *app) {
        const fs::path dir = parent_of_absolute(app);
        if (!dir.empty()) return dir;
    }
    if (argv0 && *argv0) {
        const fs::path dir = parent_of_absolute(argv0);
        if (!dir.empty()) return dir;
    }
    // SDL allocates this string; it is copied into dir before being freed.
    if (char* base = SDL_GetBasePath()) {
        const fs::path dir(base);
        SDL_free(base);
        if (!dir.empty()) return dir;
    }
    return ".";
}

}  // namespace

// Returns the first candidate that is a regular file, or an empty path. The error code overload
// keeps a missing or unreadable candidate from throwing.
fs::path host_window_icon_find(const fs::path& base) {
    for (const fs::path& c :
         {base / "assets" / "tessary.png", base / "tessary.png", base / ".." / "assets" / "tessary.png"}) {
        std::error_code ec;
        if (fs::is_regular_file(fs::status(c, ec))) return c;
    }
    return {};
}

// The first call settles the result for the process: a later argv0 is ignored, and a failed search
// is remembered as an empty string. The returned pointer stays valid because cached is not changed
// again.
const char* psx_window_icon_path(const char* argv0) {
    static std::string cached;
    static bool resolved = false;
    if (!resolved) {
        cached = host_window_icon_find(icon_base_dir(argv0)).string();
        resolved = true;
    }
    return cached.c_str();
}

// out is written only on success; why may be null.
bool host_image_decode(const fs::path& path, std::uint64_t max_bytes, int max_side, HostIconImage* out,
                       std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    std::string bytes, reason;
    if (!psx::read_regular_file(path, max_bytes, bytes, &reason)) return fail(path.string() + ": " + reason);
    if (bytes.empty()) return fail(path.string() + ": empty file");
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    constexpr unsigned kFormats = psx::kImagePng | psx::kImageJpeg;
    std::uint32_t w = 0, h = 0;
    // The probe supplies the dimensions, so an oversized picture is refused before its pixels are
    // decoded.
    if (!psx::image_probe(data, bytes.size(), kFormats, &w, &h))
        return fail(path.string() + ": not a PNG or JPEG image");
    if (w > std::uint32_t(max_side) || h > std::uint32_t(max_side))
        return fail(path.string() + ": image larger than " + std::to_string(max_side) + " pixels a side");
    std::uint8_t* px = psx::image_load_rgba(data, bytes.size(), kFormats, &w, &h);
    if (!px) return fail(path.string() + ": image could not be decoded");
    // Decoding writes w and h again, so the limits are checked once more before the copy. A
    // failure is held in ok so that px is freed on both paths.
    const bool ok = w <= std::uint32_t(max_side) && h <= std::uint32_t(max_side);
    if (ok) {
        out->width = int(w);
        out->height = int(h);
        out->rgba.assign(px, px + std::size_t(w) * std::size_t(h) * 4);
    }
    psx::image_free(px);
    return ok ? true : fail(path.string() + ": image could not be decoded");
}

bool host_window_icon_decode(const fs::path& path, HostIconImage* out) {
    return host_image_decode(path, kIconMaxBytes, kIconMaxSide, out, nullptr);
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const char* path = psx_window_icon_path(argv0);
    if (!*path) return;
    HostIconImage img;
    if (!host_window_icon_decode(path, &img)) return;
    // The surface borrows the pixels of img, which must outlive it. The pitch is four bytes per
    // pixel, 256 for a 64 pixel wide icon.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(img.rgba.data(), img.width, img.height, 32,
                                                              img.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    // SDL keeps its own copy of the icon, so the surface can be freed straight away.
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}
