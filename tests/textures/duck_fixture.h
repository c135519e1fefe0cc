// Fixtures for the DuckStation-layout pack tests: replacement names, image
// files made by independent encoders (libpng, cwebp, img2webp, cjpeg), a
// minimal PNG header of any size, and running outside tools.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "textures/duck_texture_pack.h"
#include "textures/hd_png_fixture.h"

namespace duck_fixture {

// A valid texupload name of a 4-bit texture with the given texture hash text
// (16 hex digits) and extension.
inline std::string p4_name(const std::string& hash = "0123456789abcdef", const std::string& ext = ".png") {
    return "texupload-P4-" + hash + "-00000000000000AA-64x256-0-0-256x256-P0-15" + ext;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a shell command; its exit status.
inline int run(const std::string& command) { return std::system(command.c_str()); }

// A pack opened on a folder for one test, closed at the end.
struct Pack {
    DuckTexturePack* pack = nullptr;
    explicit Pack(const std::filesystem::path& root) {
        char err[256];
        EXPECT_EQ(duck_texture_pack_create(root.c_str(), &pack, err, sizeof err), 1) << err;
    }
    ~Pack() { duck_texture_pack_destroy(pack); }
    DuckTexturePack* operator->() const { return pack; }
};

// Whether the independent PNG reader finds exactly these RGBA8 pixels in
// png (dir holds its scratch file).
inline bool python_accepts(const std::filesystem::path& png, const std::vector<uint8_t>& rgba,
                           const std::filesystem::path& dir) {
    hd_png_fixture::write_file(dir / "expected.rgba", std::string(rgba.begin(), rgba.end()));
    return run("python3 '" TESSARY_SOURCE_DIR "/tests/textures/check_png.py' '" + png.string() + "' '" +
               (dir / "expected.rgba").string() + "'") == 0;
}

// The first line a command prints.
inline std::string first_line(const std::string& command) {
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        if (std::fgets(buf, sizeof buf, p)) out = buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline void put_be32(std::string& s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char(v >> shift));
}

// A PNG signature and IHDR chunk (RGBA, 8 bits) with a correct CRC and no
// image data: enough for any header reader.
inline std::string png_header(uint32_t width, uint32_t height) {
    std::string body = "IHDR";
    put_be32(body, width);
    put_be32(body, height);
    body += std::string("\x08\x06\x00\x00\x00", 5);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_be32(out, 13);
    out += body;
    put_be32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    return out;
}

// A lossless WebP of hd_png_fixture::pattern(width, height, seed), made by
// cwebp from a libpng file; empty when the tool fails.
inline std::string webp_bytes(const std::filesystem::path& dir, uint32_t width, uint32_t height,
                              uint8_t seed) {
    const auto png = dir / "webp-src.png", out = dir / "out.webp";
    hd_png_fixture::write_png(png, width, height, seed);
    if (run("cwebp -quiet -lossless -exact '" + png.string() + "' -o '" + out.string() + "'") != 0) return {};
    return read_file(out);
}

// A two-frame animated WebP made by img2webp.
inline std::string animated_webp_bytes(const std::filesystem::path& dir) {
    const auto a = dir / "frame-a.png", b = dir / "frame-b.png", out = dir / "anim.webp";
    hd_png_fixture::write_png(a, 8, 8, 1);
    hd_png_fixture::write_png(b, 8, 8, 2);
    if (run("img2webp -lossless '" + a.string() + "' '" + b.string() + "' -o '" + out.string() +
            "' >/dev/null 2>&1") != 0)
        return {};
    return read_file(out);
}

// A baseline JPEG of a width x height image of one grey level, made by cjpeg
// from a PPM file.
inline std::string jpeg_bytes(const std::filesystem::path& dir, uint32_t width, uint32_t height,
                              uint8_t grey) {
    const auto ppm = dir / "src.ppm", out = dir / "out.jpg";
    std::string text = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    text.append(size_t(width) * height * 3, char(grey));
    hd_png_fixture::write_file(ppm, text);
    if (run("cjpeg -quality 100 '" + ppm.string() + "' > '" + out.string() + "'") != 0) return {};
    return read_file(out);
}

}  // namespace duck_fixture
