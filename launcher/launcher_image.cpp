// The launcher's images: files read as regular files within a size limit,
// probed from their header, decoded, uploaded as GL textures.

#include <GL/gl.h>

#include <cstdlib>
#include <string>

#include "base/image_decode.h"
#include "base/regular_file.h"
#include "launcher_platform.h"
#include "launcher_text_helpers.h"

namespace {

// A launcher image (cover art, icon, logo) is a compressed file well below this.
constexpr std::uint64_t kImageFileMax = 64ull * 1024 * 1024;

bool read_image_file(const char* path, std::string* bytes) {
    if (!path || !*path) return false;
    return psx::read_regular_file(path, kImageFileMax, *bytes);
}

// Cover art comes as PNG, JPEG or TGA; icons and logos as PNG.
constexpr unsigned kImageFormats = psx::kImagePng | psx::kImageJpeg | psx::kImageTga;

using launcher_text_helpers::bytes_of;

// The header alone tells the size, so an oversized image costs no decode.
bool probe_within(const std::string& bytes, int* w, int* h) {
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit. The outputs are written only on success.
    std::uint32_t pw = 0, ph = 0;
    if (!psx::image_probe(bytes_of(bytes), bytes.size(), kImageFormats, &pw, &ph)) return false;
    if (std::uint64_t(pw) * ph > std::uint64_t(kLauncherTextureMaxPixels)) return false;
    *w = int(pw);
    *h = int(ph);
    return true;
}

// The caller owns the returned pixels and must release them through psx::image_free; on failure it
// returns null and leaves the sizes alone.
unsigned char* decode_rgba(const std::string& bytes, int* w, int* h) {
    std::uint32_t dw = 0, dh = 0;
    std::uint8_t* px = psx::image_load_rgba(bytes_of(bytes), bytes.size(), kImageFormats, &dw, &dh);
    if (!px) return nullptr;
    *w = int(dw);
    *h = int(dh);
    return px;
}

// Runs read, probe, decode, optional keying and upload in that order. A failure at any step
// returns a zeroed texture, so callers test the id. It needs a current GL context.
LauncherTexture upload(const char* path, bool keyed, int tolerance) {
    LauncherTexture t{};
    std::string bytes;
    if (!read_image_file(path, &bytes)) return t;
    int w = 0, h = 0;
    if (!probe_within(bytes, &w, &h)) return t;
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    // Checked before decoding to spare the work; launcher_texture_from_rgba repeats it for callers
    // that bring their own pixels.
    if (max_side > 0 && (w > max_side || h > max_side)) return t;
    unsigned char* px = decode_rgba(bytes, &w, &h);
    if (!px) return t;
    if (keyed) launcher_image_colour_key(px, w, h, tolerance);
    t = launcher_texture_from_rgba(px, w, h);
    // glTexImage2D has copied the pixels by now, so they are freed whether or not the upload gave
    // a texture.
    psx::image_free(px);
    return t;
}

}  // namespace

// Yields pixels without touching GL, so only the pixel limit applies, not the texture side limit.
// Width and height may be null; the result goes back through launcher_image_free.
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
    std::string bytes;
    if (!read_image_file(path, &bytes)) return nullptr;
    int w = 0, h = 0;
    if (!probe_within(bytes, &w, &h)) return nullptr;
    unsigned char* px = decode_rgba(bytes, &w, &h);
    if (!px) return nullptr;
    if (width) *width = w;
    if (height) *height = h;
    return px;
}

void launcher_image_free(unsigned char* pixels) {
    if (pixels) psx::image_free(pixels);
}

void launcher_image_colour_key(unsigned char* rgba, int width, int height, int tolerance) {
    if (!rgba || width <= 0 || height <= 0) return;
    if (tolerance < 0) tolerance = 0;
    // The first pixel sets the key, and a pixel's distance is its largest channel difference. With
    // key (255, 0, 255) and tolerance 10, (250, 8, 255) has distance 8 and turns transparent,
    // while (240, 0, 255) has 15 and stays. Only alpha is written.
    const int kr = rgba[0], kg = rgba[1], kb = rgba[2];
    const std::int64_t n = static_cast<std::int64_t>(width) * height;
    for (std::int64_t i = 0; i < n; ++i) {
        unsigned char* p = rgba + i * 4;
        int d = std::abs(p[0] - kr);
        if (std::abs(p[1] - kg) > d) d = std::abs(p[1] - kg);
        if (std::abs(p[2] - kb) > d) d = std::abs(p[2] - kb);
        if (d <= tolerance) p[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return upload(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    return upload(path, true, tolerance < 0 ? 0 : tolerance);
}

LauncherTexture launcher_texture_from_rgba(const unsigned char* rgba, int width, int height) {
    LauncherTexture t{};
    if (!rgba || width <= 0 || height <= 0) return t;
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (max_side > 0 && (width > max_side || height > max_side)) return t;
    GLuint id = 0;
    glGenTextures(1, &id);
    if (id == 0) return t;
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // No mipmaps are uploaded, and GL's default minifying filter expects them; without this line
    // the texture would be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.id = id;
    t.width = width;
    t.height = height;
    return t;
}

void launcher_texture_free(LauncherTexture* texture) {
    if (!texture || texture->id == 0) return;
    GLuint id = texture->id;
    glDeleteTextures(1, &id);
    // Zeroing the id makes a second call on the same struct do nothing. Other copies of the struct
    // still carry the deleted id.
    texture->id = 0;
}
