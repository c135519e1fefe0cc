// Loading a mod's bezel artwork into the OpenGL present.

#include "host/host_bezel.h"

#include <cstdint>
#include <cstdio>

#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "host/host_window_icon.h"

std::string g_bezel_path;

namespace {

// Artwork is a window-sized picture: larger files or sides are refused
// before decoding.
constexpr std::uint64_t kBezelMaxBytes = 64u * 1024 * 1024;
constexpr int kBezelMaxSide = 8192;

}  // namespace

extern "C" int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "tessary: mod rejected empty bezel artwork path\n");
        return 0;
    }
    g_bezel_path = path;
    g_video_renderer = 1;
    std::printf("tessary: mod selected bezel artwork %s\n", path);
    std::fflush(stdout);
    return 1;
}

bool host_bezel_apply(const std::filesystem::path& exe_dir) {
    if (g_bezel_path.empty() || !g_gl_active) return false;
    std::filesystem::path file(g_bezel_path);
    if (file.is_relative()) file = exe_dir / file;
    HostIconImage image;
    std::string why;
    bool ok = host_image_decode(file, kBezelMaxBytes, kBezelMaxSide, &image, &why);
    if (ok && !gl_renderer_set_bezel(image.rgba.data(), image.width, image.height)) {
        ok = false;
        why = "the renderer could not take the image";
    }
    if (ok) {
        std::printf("tessary: bezel artwork %dx%d from %s\n", image.width, image.height, file.string().c_str());
    } else {
        std::printf("tessary: bezel artwork not loaded: %s\n", why.c_str());
    }
    std::fflush(stdout);
    return ok;
}
