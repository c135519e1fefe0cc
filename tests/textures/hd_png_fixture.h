// PNG files for texture pack tests and benchmarks, written with libpng (an
// encoder independent of the decoder under test), and small helpers that
// lay out pack folders.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace hd_png_fixture {

// CRC-32 of VRAM words taken low byte first, as uploads are keyed.
inline uint32_t crc_words(const std::vector<uint16_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(uint8_t(w));
        bytes.push_back(uint8_t(w >> 8));
    }
    return uint32_t(crc32(0, bytes.data(), uInt(bytes.size())));
}

// RGBA8 pixels where pixel (x, y) is (x, y, seed, 255), so a decoded image
// shows which file and which place it came from.
inline std::vector<uint8_t> pattern(uint32_t width, uint32_t height, uint8_t seed) {
    std::vector<uint8_t> px(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &px[(size_t(y) * width + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = seed;
            p[3] = 255;
        }
    return px;
}

// The PNG file bytes of RGBA8 pixels (rows top first); empty when libpng
// fails.
inline std::string png_from_rgba(uint32_t width, uint32_t height, const std::vector<uint8_t>& px) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, px.data(), 0, nullptr)) return {};
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, px.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// The PNG file bytes of pattern(width, height, seed).
inline std::string png_bytes(uint32_t width, uint32_t height, uint8_t seed) {
    return png_from_rgba(width, height, pattern(width, height, seed));
}

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline void write_png(const std::filesystem::path& path, uint32_t width, uint32_t height, uint8_t seed = 0) {
    write_file(path, png_bytes(width, height, seed));
}

}  // namespace hd_png_fixture
