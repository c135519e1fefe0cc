// The displayed picture as a PNG: read pixel by pixel from VRAM (brought up
// to date with the OpenGL or Vulkan renderer's drawing first), written to a
// temporary file and renamed into place.

#include "host/host_display_shot.h"

#include <fcntl.h>

#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/messages.h"
#include "debug/debug_png.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_display.h"
#include "gpu/gl/gl_renderer_sync.h"
#include "gpu/vulkan/vk_renderer_sync.h"

bool host_write_display_png(const char* path) {
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.width <= 0 || d.height <= 0) {
        psx_message("no picture for %s (the display is off)", path);
        return false;
    }
    const uint32_t w = uint32_t(d.width > 640 ? 640 : d.width);
    const uint32_t h = uint32_t(d.height > 512 ? 512 : d.height);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            gpu_display_pixel_rgb(&d, int(x), int(y), &p[0], &p[1], &p[2]);
        }
    const std::string tmp = std::string(path) + "." + std::to_string(::getpid()) + ".tmp";
    // A fresh file of our own: never written through a link left at the name.
    ::unlink(tmp.c_str());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !f) ::close(fd);
    bool ok = f && png_write_channels(f, rgb.data(), w, h);
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path) != 0) ok = false;
    if (!ok) {
        std::remove(tmp.c_str());
        psx_message("cannot write %s", path);
    }
    return ok;
}
