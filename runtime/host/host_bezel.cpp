// A mod's bezel artwork: the choice (a path inside the mod's package
// folder) and loading it into the OpenGL present.

#include "host/host_bezel.h"

#include <cstdint>
#include <cstdio>

#include "gpu/present/gl_present.h"
#include "gpu/present/present_globals.h"
#include "host/host_window_icon.h"
#include "mods/mod_interface.h"

std::string g_bezel_path;
std::string g_bezel_root;

namespace {

// Artwork is a window-sized picture: larger files or sides are refused
// before decoding.
constexpr std::uint64_t kBezelMaxBytes = 64u * 1024 * 1024;
constexpr int kBezelMaxSide = 8192;

// Whether `file`, with its links followed, lies inside `root`.
bool inside_folder(const std::filesystem::path& file, const std::filesystem::path& root) {
    std::error_code ec;
    const std::filesystem::path f = std::filesystem::weakly_canonical(file, ec);
    if (ec) return false;
    const std::filesystem::path r = std::filesystem::weakly_canonical(root, ec);
    if (ec) return false;
    const std::filesystem::path rel = f.lexically_relative(r);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

}  // namespace

extern "C" int psx_mod_set_bezel_artwork(const char* path) {
    if (!path || !*path) {
        std::fprintf(stderr, "tessary: mod rejected empty bezel artwork path\n");
        return 0;
    }
    // The artwork lies inside the mod's own folder: nothing that names a
    // place elsewhere is taken.
    const std::filesystem::path p(path);
    bool outside = p.has_root_name() || p.has_root_directory();
    for (const std::filesystem::path& part : p) outside = outside || part == "..";
    if (outside) {
        std::fprintf(stderr,
                     "tessary: mod rejected bezel artwork path %s (absolute or outside the mod's folder)\n",
                     path);
        return 0;
    }
    char dir[1024];
    g_bezel_root = psx_mod_current_package_dir(dir, sizeof dir) ? dir : "";
    g_bezel_path = path;
    g_video_renderer = 1;
    std::printf("tessary: mod selected bezel artwork %s\n", path);
    std::fflush(stdout);
    return 1;
}

bool host_bezel_apply(const std::filesystem::path& exe_dir) {
    if (g_bezel_path.empty() || !g_gl_active) return false;
    std::filesystem::path file(g_bezel_path);
    const std::filesystem::path root = g_bezel_root.empty() ? exe_dir : std::filesystem::path(g_bezel_root);
    if (file.is_relative()) file = root / file;
    HostIconImage image;
    std::string why;
    bool ok = g_bezel_root.empty() || inside_folder(file, root);
    if (!ok) why = file.string() + ": outside the mod's folder";
    ok = ok && host_image_decode(file, kBezelMaxBytes, kBezelMaxSide, &image, &why);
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
