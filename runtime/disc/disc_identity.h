// What a disc image is: whether it opens, whether it carries an ISO 9660
// file system, its boot serial and region, optionally its CRC-32, and a
// fingerprint of its track table that netplay peers compare. Problems
// become flags and one sentence in `error`; nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PS1 {
class ISOReader;
}

namespace TessaryV4 {

struct DiscIdentity {
    bool opened = false;
    bool iso_header = false;
    std::string volume_id;
    std::string serial;  // ABCD-12345 form; empty when none was found
    std::string region;  // "NTSC-U", "PAL", "NTSC-J" or empty
    bool has_expected_serial = false;
    bool serial_matches = false;
    bool crc_computed = false;
    uint32_t crc32 = 0;
    bool verify_crc = false;
    bool crc_matches = false;
    bool from_cue = false;
    bool fell_back = false;
    bool promoted_to_cue = false;
    bool toc_mounted = false;
    int32_t track_count = 0;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;
    bool netplay_ok = true;
    std::string netplay_message;
    std::string error;
    // The image opened with a disc header, but the data it needs cannot all
    // be read (a damaged hunk of a .chd, whose reader has said which, or a
    // data track cut shorter than its volume): `error` says so, and the
    // disc cannot be played.
    bool unreadable = false;
};

// What netplay requires of a disc.
struct NetplayDiscExpect {
    bool require_full_cue = false;
    int32_t track_count = 0;  // below 1: any
    bool check_leadout = false;
    uint32_t leadout_lba = 0;
    std::string toc_fingerprint;  // empty: not compared
};

DiscIdentity identify_disc(const std::filesystem::path& disc, const std::string& expected_serial,
                           uint32_t expected_crc32, bool verify_crc, bool compute_crc,
                           const NetplayDiscExpect* netplay_expect);

void apply_netplay_disc_expect(DiscIdentity& identity, const NetplayDiscExpect& expect);

// SHA-256 of the track table text, as 64 lowercase hexadecimal digits.
std::string disc_toc_fingerprint(PS1::ISOReader& reader);
// The disc a save state names: SHA-256 of the track table text (what the
// fingerprint hashes) followed by the 2048 bytes of sector 16, the primary
// volume descriptor (zeros when it cannot be read). The discs of one set
// may share a track table; their volume descriptors differ.
void disc_state_identity(PS1::ISOReader& reader, uint8_t out[32]);
// The exact text that disc_toc_fingerprint hashes.
std::string disc_toc_text(PS1::ISOReader& reader);

// True when a 2048-byte sector starts with the ISO 9660 primary volume
// descriptor signature (type 1, "CD001", version 1).
bool is_primary_volume_descriptor(const uint8_t* sector);

// The first valid boot serial after a "cdrom:" in the bytes, as ABCD-12345.
std::string scan_boot_serial(const std::vector<uint8_t>& bytes);
std::string region_from_serial(const std::string& serial);

}  // namespace TessaryV4
