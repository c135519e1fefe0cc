// Donor media: discs and files the player owns that a feature resource
// names by format, exact size and SHA-256. They are loaded whole in their
// declared form (2048-byte data-track sectors, 2336-byte Mode 2 sectors,
// a big-endian ROM or plain bytes), checked, and shared read-only; a small
// ISO 9660 reader works over a loaded Mode 2 image.
#pragma once

#include "disc/iso_reader.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace TessaryV4 {

// Sizes a declaration may give: Mode 2 images up to 450,000 sectors of
// 2336 bytes, everything else up to 512 MiB.
inline constexpr std::uint64_t kModMode2MaxBytes = 1051200000;
inline constexpr std::uint64_t kModMediaMaxBytes = 536870912;
inline constexpr std::uint32_t kModMode2SectorBytes = 2336;

// Loads `file` as `format` ("psx-disc", "psx-mode2", "n64-rom", "file")
// and accepts it only at exactly `size` bytes with the lowercase SHA-256
// `sha256`. `out` and *error are emptied first; on failure `out` stays
// empty and *error holds one reason.
bool load_mod_media(const std::filesystem::path& file, const std::string& format, std::uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<std::uint8_t>>& out,
                    std::string* error = nullptr);

// The 2048 user bytes of a data sector of a raw (Mode 1 or Mode 2) or
// cooked image; throws std::runtime_error otherwise.
void read_disc_sector(PS1::ISOReader& reader, std::uint32_t lba, std::uint8_t* out);

// A view of bytes loaded as "psx-mode2": per sector the subheader (twice),
// the user data and the rest of the sector.
struct ModMode2Disc {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    // Finds a file by a "/"- or "\"-separated path, case-insensitively;
    // false for "." or ".." components, Form 2 directory sectors, damaged
    // records or anything outside the view.
    bool find(const std::string& path, std::uint32_t& lba, std::uint32_t& file_size) const;
    // The whole file, at most 16 MiB, from Form 1 sectors only.
    bool read(const std::string& path, std::vector<std::uint8_t>& out) const;
};

}  // namespace TessaryV4
