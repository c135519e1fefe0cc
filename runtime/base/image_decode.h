// Decoding the PNG, JPEG and TGA files players and packs supply (cover art,
// icons, texture replacements), with the packaged stb_image behind guards:
// the image size comes from the header and can be checked before any pixel
// memory is allocated, and data the decoder would mishandle is refused
// before it sees it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace psx {

// Which formats a caller accepts; data of any other kind is refused.
enum ImageFormat : unsigned {
    kImagePng = 1u,
    kImageJpeg = 2u,
    kImageTga = 4u,
};

// Width and height from the image header, without decoding. False when the
// data is not an image of an accepted format that the decoder takes.
bool image_probe(const std::uint8_t* data, std::size_t size, unsigned formats, std::uint32_t* width,
                 std::uint32_t* height);

// RGBA8 pixels, rows top first, with their size; null on any failure. The
// same guards as image_probe apply. Freed with image_free.
std::uint8_t* image_load_rgba(const std::uint8_t* data, std::size_t size, unsigned formats,
                              std::uint32_t* width, std::uint32_t* height);
void image_free(std::uint8_t* pixels);

}  // namespace psx
