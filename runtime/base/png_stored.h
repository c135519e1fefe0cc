// The one PNG encoder of the tree: 8-bit RGB or RGBA, one IDAT chunk whose
// zlib stream (header 78 01) holds the image data in stored (uncompressed)
// deflate blocks of 65535 bytes, the last one holding the rest, with the
// CRC-32 of every chunk and the Adler-32 of the image data. The output
// depends on the pixels alone. Screenshots and texture dumps use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// CRC-32 of the PNG specification (reflected 0xEDB88320), continuing crc.
std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t len);
// Adler-32 of RFC 1950.
std::uint32_t png_adler32(const std::uint8_t* data, std::size_t len);

// Encodes w x h pixels of tightly packed channels (3: R, G, B; 4: R, G, B,
// A), rows top first, into *out. False for an empty image, another channel
// count, or when memory runs out.
bool png_encode_stored(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, int channels,
                       std::string* out);
