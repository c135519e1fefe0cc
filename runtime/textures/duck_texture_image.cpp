// Replacement images of untrusted origin: the header probe and the decoder
// to RGBA8 for PNG, JPEG (through the pack's guarded stb_image reader) and
// WebP (libwebp), with the same size limits and messages in both, so a
// caller can plan memory from the probe and decode with the same outcome.

#include <webp/decode.h>

#include <cstring>
#include <new>

#include "textures/duck_texture_internal.h"
#include "textures/hd_texture_pack_internal.h"

namespace duck_texture {
namespace {

bool fail(std::string& error, const char* message) {
    error = message;
    return false;
}

uint32_t be16_at(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
// The bytes are widened before shifting, since a first byte of 0x80 or more would not fit a signed
// int. 00 00 20 00 reads as 8192. The caller checks that four bytes exist.
uint32_t be32_at(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The size a PNG (IHDR) or baseline or progressive JPEG (its frame header)
// declares, read without the decoder, which refuses very large images as if
// they were malformed; false when the header cannot be found.
bool declared_image_size(const uint8_t* data, size_t size, uint32_t kind, int64_t& w, int64_t& h) {
    if (kind == 0) {
        // The 8-byte signature and a 4-byte chunk length precede the tag at 12; width and height
        // follow at 16 and 20, hence the minimum of 24 bytes.
        if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
        w = be32_at(data + 16);
        h = be32_at(data + 20);
        return true;
    }
    // Starts past the two-byte start marker and walks from segment to segment.
    size_t at = 2;
    while (at + 4 <= size) {
        if (data[at] != 0xFF) return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {
            ++at;  // fill byte
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2;  // no length of its own
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return false;  // end of image, start of scan
        const uint32_t length = be16_at(data + at + 2);
        // C4, C8 and CC lie in the frame marker range but do not start a frame, so they are
        // stepped over like other segments.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // The length counts itself (2), the precision byte (1), height (2) and width (2), so 7
            // is the least that holds both sides. Height comes first, at offset 5, and the width
            // ends at offset 9.
            if (length < 7 || at + 9 > size) return false;
            h = be16_at(data + at + 5);
            w = be16_at(data + at + 7);
            return true;
        }
        // The length includes its own two bytes but not the marker's, so 2 is added. Even a length
        // of 0 moves the walk forward, and the loop ends.
        at += 2 + length;
    }
    return false;
}

// The shared header checks; fills probe on success.
bool check_header(const uint8_t* data, size_t size, uint64_t rgba_budget, TextureImageProbe& probe,
                  std::string& error) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size == 0) return fail(error, "texture image is empty");
    if (size > kMaxImageBytes) return fail(error, "texture image exceeds 64 MiB encoded limit");
    int64_t w = 0, h = 0;
    uint32_t kind;
    if (size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        kind = 0;
        uint32_t pw = 0, ph = 0;
        // When the reader refuses the header, the declared size only decides which message is
        // given: too large or malformed. The image is rejected either way.
        if (!hd_texture::probe_image(data, size, &pw, &ph)) {
            if (declared_image_size(data, size, kind, w, h) && (w > kMaxImageSide || h > kMaxImageSide))
                return fail(error, "texture image dimensions exceed 8192 pixels per side");
            return fail(error, "malformed PNG texture image header");
        }
        w = pw;
        h = ph;
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        kind = 1;
        uint32_t pw = 0, ph = 0;
        if (!hd_texture::probe_image(data, size, &pw, &ph)) {
            if (declared_image_size(data, size, kind, w, h) && (w > kMaxImageSide || h > kMaxImageSide))
                return fail(error, "texture image dimensions exceed 8192 pixels per side");
            return fail(error, "malformed JPEG texture image header");
        }
        w = pw;
        h = ph;
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        kind = 2;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK)
            return fail(error, "malformed WebP texture image header");
        if (features.has_animation) return fail(error, "animated WebP texture images are unsupported");
        w = features.width;
        h = features.height;
    } else {
        return fail(error, "texture image must be PNG, JPEG, or WebP");
    }
    // A side of zero is refused here too, with the same message.
    if (w < 1 || w > kMaxImageSide || h < 1 || h > kMaxImageSide)
        return fail(error, "texture image dimensions exceed 8192 pixels per side");
    const uint64_t limit = rgba_budget < kMaxImageBytes ? rgba_budget : kMaxImageBytes;
    // With both sides at most 8192 the product is at most 268435456, so it cannot overflow. An
    // image of 4096 x 4096 takes exactly 64 MiB and passes if the budget allows it; 8192 x 8192
    // passes the side check but fails here.
    if (uint64_t(w) * uint64_t(h) * 4 > limit)
        return fail(error, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
    probe.width = int32_t(w);
    probe.height = int32_t(h);
    probe.kind = kind;
    return true;
}

}  // namespace

bool texture_image_probe(const uint8_t* data, size_t size, uint64_t rgba_budget, TextureImageProbe& probe,
                         std::string& error) {
    // Cleared first, so a failed probe leaves zeros and not the result of an earlier call.
    probe = TextureImageProbe{};
    error.clear();
    TextureImageProbe found;
    if (!check_header(data, size, rgba_budget, found, error)) return false;
    probe = found;
    return true;
}

bool texture_image_decode(const uint8_t* data, size_t size, uint64_t rgba_budget, DecodedTextureImage& image,
                          std::string& error) {
    // This releases the old pixels before data is read, so data must not point into image.pixels.
    image = DecodedTextureImage{};
    error.clear();
    TextureImageProbe probe;
    if (!check_header(data, size, rgba_budget, probe, error)) return false;
    const uint32_t w = uint32_t(probe.width), h = uint32_t(probe.height);
    const size_t bytes = size_t(w) * h * 4;
    std::vector<uint8_t> pixels;
    try {
        if (probe.kind == 2) {
            // The buffer is sized from the checked header, and the decoder is given that size and
            // a row stride of w * 4 bytes.
            pixels.assign(bytes, 0);
            if (!WebPDecodeRGBAInto(data, size, pixels.data(), bytes, int(w * 4)))
                return fail(error, "malformed WebP texture image payload");
        } else {
            uint32_t dw = 0, dh = 0;
            uint8_t* px = hd_texture::load_rgba(data, size, &dw, &dh);
            if (!px) return fail(error, "malformed PNG/JPEG texture image payload");
            // bytes comes from the header, so a decoder result of another size must be refused
            // before the copy below reads that many bytes from px.
            if (dw != w || dh != h) {
                hd_texture::free_rgba(px);
                return fail(error, "texture dimensions changed during decode");
            }
            // px is a raw pointer that must go back through free_rgba. If the copy cannot
            // allocate, it is freed here and the exception goes on to the outer handlers, which
            // turn it into an error text.
            try {
                pixels.assign(px, px + bytes);
            } catch (...) {
                hd_texture::free_rgba(px);
                throw;
            }
            hd_texture::free_rgba(px);
        }
    } catch (const std::bad_alloc&) {
        return fail(error, "texture image allocation failed");
    } catch (const std::length_error&) {
        return fail(error, "texture image allocation failed");
    }
    // The result is filled in only after everything has succeeded, so the failure returns above
    // leave image empty.
    image.width = w;
    image.height = h;
    image.pixels = std::move(pixels);
    return true;
}

}  // namespace duck_texture
