// An image the BIOS registry takes for the built-in BIOS's own: its size,
// and a CRC-32 made equal to the built-in record's by the last four bytes,
// whatever record this test program links (the translated boot ROM's or the
// placeholder).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/crc32.h"
#include "native/bios_backend.h"

namespace builtin_bios_copy {

// Writes the image to `path`; false when this build has no built-in BIOS.
inline bool write(const std::filesystem::path& path) {
    const PsxBiosBackend* builtin = psx_bios_bundled();
    if (builtin == nullptr || builtin->image == nullptr || builtin->image->size < 4) return false;
    std::string image(builtin->image->size, '\0');
    const std::size_t body = image.size() - 4;
    // The register after the body, and the register the whole image must
    // end with; the last word is what carries one to the other: 32 register
    // steps undone from the end, then the body's register taken out.
    const std::uint32_t reached = crc32_update(0xFFFFFFFFu, image.data(), body);
    std::uint32_t wanted = ~builtin->image->crc32;
    for (int bit = 0; bit < 32; ++bit)
        wanted = (wanted & 0x80000000u) ? ((wanted ^ 0xEDB88320u) << 1) | 1u : wanted << 1;
    const std::uint32_t word = wanted ^ reached;
    for (int b = 0; b < 4; ++b) image[body + b] = static_cast<char>(word >> (8 * b));
    if (crc32_compute(image.data(), image.size()) != builtin->image->crc32) return false;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

}  // namespace builtin_bios_copy
