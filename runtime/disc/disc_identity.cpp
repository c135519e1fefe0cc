// Disc identification: the track table and its fingerprint, the ISO 9660 header, boot serial and
// region, the optional CRC-32 (.chd or plain image), and netplay's disc requirements.

#include "disc/disc_identity.h"

#include "base/crc32.h"
#include "base/psx_sha256.h"
#include "base/regular_file.h"
#include "disc/cue_sheet.h"
#include "disc/disc_path_resolution.h"
#include "disc/disc_text.h"
#include "disc/iso_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace TessaryV4 {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSystemCnfMax = 4096;
constexpr uint64_t kFileScanMax = 16u << 20;
constexpr uint32_t kChdScanSectors = 8192;
constexpr std::size_t kCrcBlock = 1u << 20;
// What a player with an unreadable .chd does next.
constexpr const char* kRemakeTheChd =
    ". Make the image again from your disc, or give the disc's .cue sheet and track files.";
// Sector 16 of a raw image (Mode 2 Form 1 user data) and of a cooked one.
constexpr uint64_t kRawDescriptorOffset = 16 * 2352 + 24;
constexpr uint64_t kCookedDescriptorOffset = 16 * 2048;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string volume_id_of(const uint8_t* sector) {
    std::string id(reinterpret_cast<const char*>(sector + 40), 32);
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t')) id.pop_back();
    return id;
}

bool contains(const std::vector<uint8_t>& hay, const std::string& needle) {
    if (needle.empty() || needle.size() > hay.size()) return false;
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

void check_serial(DiscIdentity& id, const std::string& expected, const std::vector<uint8_t>& bytes) {
    std::string e = expected;
    for (char& c : e) c = uppercase_ascii_char(c);
    std::string f;
    if (e.size() == 10 && e[4] == '-') f = e.substr(0, 4) + "_" + e.substr(5, 3) + "." + e.substr(8, 2);
    id.serial_matches =
        contains(bytes, e) || (!f.empty() && contains(bytes, f)) || (!id.serial.empty() && id.serial == e);
}

bool read_at(const psx::RegularFile& in, uint64_t offset, uint8_t* out, std::size_t len) {
    return in.read_at(offset, out, len);
}

// Most folders and nesting levels the walk below follows: a hostile
// volume's folder loops end here.
constexpr int kMaxWalkFolders = 4096;
constexpr int kMaxWalkDepth = 16;
constexpr uint32_t kMaxWalkSectors = 16384;

uint32_t sectors_of(uint32_t lba, uint32_t bytes) { return lba + (bytes + 2047u) / 2048u; }

// One past the last sector a file or folder of the volume uses, from a walk
// of its folders in the data track file (`held` sectors of `sector_bytes`,
// user data at `data_offset`): a copy cut before it has lost part of a file,
// a copy cut after it only sectors no file uses (a postgap). Sets `beyond`
// when a folder itself lies past the file's end or cannot be read.
uint32_t volume_used_end(const psx::RegularFile& in, uint64_t sector_bytes, uint64_t data_offset, uint64_t held,
                         const uint8_t* descriptor, bool& beyond) {
    struct Folder {
        uint32_t lba, bytes;
        int depth;
    };
    const uint8_t* root = descriptor + 156;
    std::vector<Folder> todo = {{PS1::ISOReader::Read733(root + 2), PS1::ISOReader::Read733(root + 10), 0}};
    uint32_t end = 0;
    int folders = 0;
    uint32_t read = 0;
    uint8_t sector[2048];
    while (!todo.empty() && folders < kMaxWalkFolders && read < kMaxWalkSectors) {
        const Folder f = todo.back();
        todo.pop_back();
        ++folders;
        const uint32_t f_end = sectors_of(f.lba, f.bytes);
        end = std::max(end, f_end);
        if (f_end > held || f.bytes > PS1::ISOReader::kMaxDirectoryBytes) {
            beyond = true;
            continue;
        }
        for (uint32_t lba = f.lba; lba < f_end && read < kMaxWalkSectors; ++lba, ++read) {
            if (!read_at(in, lba * sector_bytes + data_offset, sector, sizeof sector)) {
                beyond = true;
                break;
            }
            for (uint32_t at = 0; at + 34 <= sizeof sector;) {
                const uint8_t len = sector[at];
                if (len == 0) break;  // the rest of the sector is padding
                if (len < 34 || at + len > sizeof sector) break;
                const uint8_t* rec = sector + at;
                at += len;
                const uint8_t name_len = rec[32];
                if (name_len == 1 && (rec[33] == 0 || rec[33] == 1)) continue;  // "." and ".."
                const uint32_t r_lba = PS1::ISOReader::Read733(rec + 2);
                const uint32_t r_bytes = PS1::ISOReader::Read733(rec + 10);
                if (rec[25] & 0x02) {
                    if (f.depth + 1 < kMaxWalkDepth) todo.push_back({r_lba, r_bytes, f.depth + 1});
                } else if (r_bytes != 0) {
                    end = std::max(end, sectors_of(r_lba, r_bytes));
                }
            }
        }
    }
    return end;
}

void finish_region(DiscIdentity& id, const std::string& expected_serial) {
    id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
}

void identify_chd(DiscIdentity& id, const DiscPathResolution& r, const std::string& expected_serial,
                  uint32_t expected_crc32, bool compute_crc) {
    PS1::ISOReader reader;
    if (!reader.Open(path_utf8(r.resolved))) {
        // The reader's reason names what is wrong with the file.
        const std::string& why = PS1::disc_reader_last_refusal();
        id.error = "Could not open or decode the CHD disc image.";
        if (!why.empty())
            id.error += " " + path_utf8(r.resolved) + ": " + why + kRemakeTheChd;
        return;
    }
    id.opened = true;
    uint8_t sector[2048];
    if (!reader.ReadSector(16, sector) || !is_primary_volume_descriptor(sector)) {
        id.error = "No ISO9660 CD001 header was found in the CHD data track.";
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso_header = true;
    id.volume_id = volume_id_of(sector);
    const uint32_t n = std::min(reader.GetSectorCount(), kChdScanSectors);
    std::vector<uint8_t> buf(static_cast<std::size_t>(n) * 2048);
    bool scanned = true;
    for (uint32_t i = 0; i < n; ++i) {
        if (!reader.ReadSector(i, buf.data() + static_cast<std::size_t>(i) * 2048)) {
            scanned = false;
            break;
        }
    }
    if (scanned) {
        if (id.serial.empty()) id.serial = scan_boot_serial(buf);
        if (id.has_expected_serial) check_serial(id, expected_serial, buf);
    } else {
        // A damaged hunk: the image cannot be played, and the reader's
        // reason says which hunk.
        id.error = "The CHD header is present, but its data track could not be scanned. The CHD image " +
                   path_utf8(r.resolved) + " is damaged: " + PS1::disc_reader_last_refusal() + kRemakeTheChd;
        id.unreadable = true;
    }
    finish_region(id, expected_serial);
    if (!compute_crc) return;
    uint32_t crc = 0xFFFFFFFFu;
    uint8_t raw[2352];
    const uint32_t total = reader.GetSectorCount();
    for (uint32_t lba = 0; lba < total; ++lba) {
        if (!reader.ReadRawSector(lba, raw)) {
            id.crc_computed = false;
            id.error = "The CHD opened, but a raw sector could not be decoded.";
            return;
        }
        crc = crc32_update(crc, raw, sizeof raw);
    }
    id.crc32 = ~crc;
    id.crc_computed = true;
    if (id.verify_crc) id.crc_matches = id.crc32 == expected_crc32;
}

void identify_file(DiscIdentity& id, const DiscPathResolution& r, const std::string& expected_serial,
                   uint32_t expected_crc32, bool compute_crc, const NetplayDiscExpect* netplay_expect) {
    psx::RegularFile in;
    // A cue sheet that mounts nothing (its track files are missing, or it
    // names none) is not itself the image: reading its text would only say
    // that no disc header is there, never which file is missing.
    const bool sheet_alone = path_has_extension_ci(r.requested, ".cue") && !r.uses_cue && !r.fell_back;
    if (sheet_alone || !in.open(r.data_file)) {
        id.error = !r.note.empty() ? r.note : "Could not open the disc image or its CUE-referenced BIN file.";
        // A file that is there but is no regular file is named as such.
        if (r.note.empty() && in.refusal() == psx::FileRefusal::kNotRegular)
            id.error += " " + path_utf8(r.data_file) + ": " + in.reason() + ".";
        if (netplay_expect) apply_netplay_disc_expect(id, *netplay_expect);
        return;
    }
    id.opened = true;
    const uint64_t size = in.size();

    uint8_t sector[2048];
    bool found = false;
    bool raw = false;
    if (size >= kRawDescriptorOffset + 2048 && read_at(in, kRawDescriptorOffset, sector, 2048)) {
        found = raw = is_primary_volume_descriptor(sector);
    }
    if (!found && size >= kCookedDescriptorOffset + 2048 &&
        read_at(in, kCookedDescriptorOffset, sector, 2048)) {
        found = is_primary_volume_descriptor(sector);
    }
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        if (netplay_expect) apply_netplay_disc_expect(id, *netplay_expect);
        return;
    }
    id.iso_header = true;
    id.volume_id = volume_id_of(sector);
    // The volume's size in sectors (both-endian, little-endian half first)
    // against the sectors the data track file holds: a file cut short (a
    // copy that stopped half way) boots, if at all, into files that are not
    // there. Sectors past the last one a file of the volume uses may be
    // missing (a copy without its postgap); a cut into a file never.
    {
        const uint32_t volume = PS1::ISOReader::Read733(sector + 80);
        const uint64_t sector_bytes = raw ? 2352 : 2048;
        const uint64_t held = size / sector_bytes;
        bool beyond = false;
        const uint32_t used = volume_used_end(in, sector_bytes, raw ? 24 : 0, held, sector, beyond);
        if (beyond || held < used) {
            id.error = "The disc's data track file " + path_utf8(r.data_file) + " is cut short: it holds " +
                       std::to_string(held) + " sectors, but its volume has " + std::to_string(volume) +
                       ". Copy the file again, or make the image again from your disc.";
            id.unreadable = true;
        }
    }

    std::vector<uint8_t> buf(static_cast<std::size_t>(std::min(size, kFileScanMax)));
    if (read_at(in, 0, buf.data(), buf.size())) {
        if (id.serial.empty()) id.serial = scan_boot_serial(buf);
        if (id.has_expected_serial) check_serial(id, expected_serial, buf);
    } else {
        id.error = "The ISO header is present, but the image could not be scanned.";
    }
    buf = {};
    finish_region(id, expected_serial);

    if (compute_crc) {
        std::vector<char> block(kCrcBlock);
        uint32_t crc = 0xFFFFFFFFu;
        uint64_t offset = 0;
        for (;;) {
            const long long got = in.read_some_at(offset, block.data(), block.size());
            if (got <= 0) break;
            crc = crc32_update(crc, block.data(), static_cast<std::size_t>(got));
            offset += static_cast<uint64_t>(got);
        }
        id.crc32 = ~crc;
        id.crc_computed = true;
        if (id.verify_crc) id.crc_matches = id.crc32 == expected_crc32;
    }
    if (netplay_expect) apply_netplay_disc_expect(id, *netplay_expect);
}

}  // namespace

bool is_primary_volume_descriptor(const uint8_t* sector) {
    return sector && sector[0] == 0x01 && std::memcmp(sector + 1, "CD001", 5) == 0 && sector[6] == 0x01;
}

std::string scan_boot_serial(const std::vector<uint8_t>& bytes) {
    static const char kPrefix[] = "CDROM:";
    for (std::size_t p = 0; p + 6 < bytes.size(); ++p) {
        bool match = true;
        for (std::size_t i = 0; i < 6; ++i) {
            if (uppercase_ascii_char(static_cast<char>(bytes[p + i])) != kPrefix[i]) {
                match = false;
                break;
            }
        }
        if (!match) continue;
        std::size_t q = p + 6;
        while (q < bytes.size() && (bytes[q] == '\\' || bytes[q] == '/')) ++q;
        std::string collected;
        while (q < bytes.size() && collected.size() < 33) {
            const char c = static_cast<char>(bytes[q]);
            if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            collected.push_back(c);
            ++q;
        }
        const std::size_t last = collected.find_last_of("\\/");
        if (last != std::string::npos) collected.erase(0, last + 1);
        std::string kept;
        for (char c : collected) {
            if (is_letter(c) || is_digit(c)) kept.push_back(uppercase_ascii_char(c));
        }
        if (kept.size() >= 9 && is_letter(kept[0]) && is_letter(kept[1]) && is_letter(kept[2]) &&
            is_letter(kept[3]) && is_digit(kept[4]) && is_digit(kept[5]) && is_digit(kept[6]) &&
            is_digit(kept[7]) && is_digit(kept[8])) {
            return kept.substr(0, 4) + "-" + kept.substr(4, 5);
        }
    }
    return {};
}

std::string region_from_serial(const std::string& serial) {
    if (serial.size() < 4) return {};
    std::string p = serial.substr(0, 4);
    for (char& c : p) c = uppercase_ascii_char(c);
    if (p == "SCUS" || p == "SLUS" || p == "LSP9") return "NTSC-U";
    if (p == "SCES" || p == "SLES" || p == "SCED" || p == "SLED") return "PAL";
    if (p == "SCPS" || p == "SLPS" || p == "SLPM" || p == "SCPM" || p == "ESPM") return "NTSC-J";
    return {};
}

std::string disc_toc_text(PS1::ISOReader& reader) {
    const int t = std::max(reader.TrackCount(), 1);
    std::string text = "tessary-toc-v1\n";
    text += "tracks=" + std::to_string(t) + "\n";
    text += "leadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= t; ++i) {
        text += "t=" + std::to_string(i) + ",a=" + (reader.TrackIsAudio(i) ? "1" : "0") +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    }
    return text;
}

std::string disc_toc_fingerprint(PS1::ISOReader& reader) {
    const std::string text = disc_toc_text(reader);
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    return psx_sha256_hex(digest);
}

void disc_state_identity(PS1::ISOReader& reader, uint8_t out[32]) {
    const std::string text = disc_toc_text(reader);
    uint8_t sector[PS1::ISOReader::kUserDataSize] = {};
    if (!reader.ReadSector(16, sector)) std::memset(sector, 0, sizeof sector);
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, text.data(), text.size());
    psx_sha256_update(&ctx, sector, sizeof sector);
    psx_sha256_final(&ctx, out);
}

void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& expect) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    char buf[160];
    if (!id.toc_mounted) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC could not be opened for netplay.";
        return;
    }
    if (expect.require_full_cue && (id.fell_back || !id.from_cue)) {
        id.netplay_ok = false;
        id.netplay_message =
            "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.";
        return;
    }
    if (expect.track_count >= 1 && expect.track_count != id.track_count) {
        id.netplay_ok = false;
        std::snprintf(buf, sizeof buf,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      static_cast<int>(id.track_count), static_cast<int>(expect.track_count));
        id.netplay_message = buf;
        return;
    }
    if (expect.check_leadout && id.leadout_lba != expect.leadout_lba) {
        id.netplay_ok = false;
        std::snprintf(buf, sizeof buf, "Disc lead-out LBA %u != required %u.",
                      static_cast<unsigned>(id.leadout_lba), static_cast<unsigned>(expect.leadout_lba));
        id.netplay_message = buf;
        return;
    }
    if (!expect.toc_fingerprint.empty() && expect.toc_fingerprint != id.toc_fingerprint) {
        id.netplay_ok = false;
        id.netplay_message = "Disc TOC fingerprint does not match this build's required dump.";
    }
}

DiscIdentity identify_disc(const fs::path& disc, const std::string& expected_serial, uint32_t expected_crc32,
                           bool verify_crc, bool compute_crc, const NetplayDiscExpect* netplay_expect) {
    DiscIdentity id;
    id.has_expected_serial = !expected_serial.empty();
    id.verify_crc = verify_crc;

    // The identity says why a disc cannot be used in its own words (the
    // caller shows them once): the readers it opens stay quiet.
    PS1::QuietDiscReaders quiet;
    const DiscPathResolution r = resolve_disc_path(disc);
    id.from_cue = r.uses_cue;
    id.fell_back = r.fell_back;
    id.promoted_to_cue = r.promoted_to_cue;

    {
        PS1::ISOReader reader;
        if (!reader.Open(path_utf8(r.resolved))) {
            id.toc_mounted = false;
            id.error =
                "Could not mount the disc image for TOC inspection (missing track FILE or "
                "unreadable cue).";
        } else {
            id.toc_mounted = true;
            uint8_t sector[2048];
            if (reader.ReadSector(16, sector) && is_primary_volume_descriptor(sector)) {
                std::vector<uint8_t> cnf(kSystemCnfMax);
                const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
                cnf.resize(static_cast<std::size_t>(got));
                id.serial = scan_boot_serial(cnf);
            }
            id.track_count = std::max(reader.TrackCount(), 1);
            id.leadout_lba = reader.GetSectorCount();
            id.toc_fingerprint = disc_toc_fingerprint(reader);
        }
    }

    std::string ext = path_utf8(r.resolved.extension());
    for (char& c : ext) c = uppercase_ascii_char(c);
    if (ext == ".CHD") {
        // A .chd holds every track of the disc: netplay's requirements, made
        // for cue sheets and their track files, are not applied to it.
        identify_chd(id, r, expected_serial, expected_crc32, compute_crc);
    } else {
        identify_file(id, r, expected_serial, expected_crc32, compute_crc, netplay_expect);
    }
    return id;
}

}  // namespace TessaryV4
