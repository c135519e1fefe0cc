// The dub's voice-pack builder: checks the player's game and donor disc
// images against the supported releases, extracts the game audio files a
// recipe names, and replaces each cue's clip with an edited donor clip
// re-encoded in the game's own format. Nothing is written to disk here.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ironveil::lumicast {

struct BuildResult {
    std::vector<std::uint8_t> pack;
    std::string recipe_sha256;  // 64 lowercase hex digits of the recipe as read
};

// Fraction 0..1 and a text; false asks the builder to stop.
using Progress = std::function<bool(float, const std::string&)>;

struct DonorArchive {
    std::uint32_t first_sector;  // 2048-byte sectors
    std::uint32_t entries;
    std::uint64_t bytes;
    std::string table_sha256;  // of the first 16 + 8 x entries bytes
};

// What identifies the supported discs. The shipped table leaves the donor
// digests empty until the supported release's values are known, so no
// donor image is accepted before then; tests put their own table here.
struct DiscIdentities {
    std::uint64_t game_image_bytes;
    std::uint64_t donor_image_bytes;
    std::string volume_descriptor_sha256;  // of the donor's sector 16
    DonorArchive archives[2];
    // The builder keeps donor entries it has read up to this many bytes in
    // all, dropping the least recently used first.
    std::uint64_t donor_cache_bytes;
};
DiscIdentities disc_identities_defaults();
const DiscIdentities& disc_identities();
// Replaces the table (null restores the shipped one).
void set_disc_identities(const DiscIdentities* identities);

BuildResult build(const std::filesystem::path& game_image, const std::filesystem::path& donor_image,
                  const std::filesystem::path& recipe, const Progress& progress);
// Every check and decode of build without encoding; the recipe's digest.
std::string validate_sources(const std::filesystem::path& game_image,
                             const std::filesystem::path& donor_image, const std::filesystem::path& recipe,
                             const Progress& progress);

}  // namespace ironveil::lumicast
