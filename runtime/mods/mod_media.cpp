// Loading and checking donor media, and the ISO 9660 reader over a loaded
// Mode 2 image. Every check throws its message; load_mod_media turns the
// first one into its answer.
#include "mods/mod_media.h"

#include "base/psx_sha256.h"
#include "base/regular_file.h"
#include "mods/mod_little_endian.h"
#include "mods/mod_package.h"

#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace TessaryV4 {
namespace {

// Loads donor media whole into memory and looks up files inside a loaded Mode 2 image.
// load_mod_media picks a loader by format; the loader checks structure and exact size, fills a
// private buffer and throws on the first mismatch. The digest is taken over that finished buffer,
// and only a match hands it to the caller. ModMode2Disc then works on such bytes without the disc
// reader: `find` walks the ISO 9660 directories to an extent and `read` copies it out sector by
// sector.
constexpr std::uint32_t kRawSector = PS1::ISOReader::kRawSectorSize;
constexpr std::uint32_t kUser = PS1::ISOReader::kUserDataSize;
constexpr std::uint32_t kVolumeLba = 16;
// The volume descriptor is in sector 16, so sectors 0 to 16 must exist before it can be read.
constexpr std::uint32_t kMinSectors = 17;
constexpr std::uint64_t kMaxDirectoryBytes = 16777216;
constexpr std::uint64_t kMaxMediaFileBytes = 16777216;
// ROMs have this narrower range, 64 bytes to 64 MiB, on top of the general media limit.
constexpr std::uint64_t kRomMin = 64;
constexpr std::uint64_t kRomMax = 67108864;

[[noreturn]] void raise(const char* message) { throw std::runtime_error(message); }

using mod_little_endian::le32;

// ISO 9660 stores many numbers in both byte orders; this reads the big-endian copy to compare with
// le32. The bytes 00 00 08 00 give 2048.
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[3]) | static_cast<std::uint32_t>(p[2]) << 8 |
           static_cast<std::uint32_t>(p[1]) << 16 | static_cast<std::uint32_t>(p[0]) << 24;
}

// Type 1, "CD001", version 1.
bool primary_descriptor(const std::uint8_t* d) {
    return d[0] == 1 && std::memcmp(d + 1, "CD001", 5) == 0 && d[6] == 1;
}

// Logical block size 2048 in both byte orders.
bool block_size_2048(const std::uint8_t* d) {
    return d[128] == 0x00 && d[129] == 0x08 && d[130] == 0x08 && d[131] == 0x00;
}

// Sectors of the data track: the whole image with one track, else up to
// track 2's pregap.
std::uint32_t data_track_sectors(const PS1::ISOReader& reader) {
    return reader.TrackCount() <= 1 ? reader.GetSectorCount() : reader.TrackPregapLBA(2);
}

// The loaders use the LBA directly as the index into their buffer, which holds only when track 1
// is a data track starting at 0.
bool data_track_at_zero(const PS1::ISOReader& reader) {
    return reader.TrackCount() >= 1 && !reader.TrackIsAudio(1) && reader.TrackStartLBA(1) == 0;
}

using Bytes = std::vector<std::uint8_t>;

// Keeps 2336 bytes of each 2352-byte raw sector, dropping the 12 sync and 4 header bytes. The
// subheaders stay, because `find` and `read` need them to tell Form 1 from Form 2.
void load_mode2(const fs::path& file, std::uint64_t size, Bytes& bytes) {
    PS1::ISOReader reader;
    if (!reader.Open(file.string())) raise("cannot open Mode-2 donor disc");
    const std::uint64_t n = data_track_sectors(reader);
    // The exact size match comes before the resize and bounds every copy below. The smallest
    // image, 17 sectors, has 17 * 2336 = 39712 bytes.
    if (!data_track_at_zero(reader) || n < kMinSectors || size != n * kModMode2SectorBytes)
        raise("Mode-2 donor data-track size does not match");
    bytes.resize(size);
    std::uint8_t raw[kRawSector];
    for (std::uint32_t lba = 0; lba < n; ++lba) {
        // Byte 15 is the sector's mode, and the 4-byte subheader is stored twice, at 16 and 20. A
        // sector whose copies differ is refused.
        if (!reader.ReadRawSector(lba, raw) || raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0)
            raise("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
        std::memcpy(bytes.data() + static_cast<std::uint64_t>(lba) * kModMode2SectorBytes, raw + 16,
                    kModMode2SectorBytes);
    }
    // User data starts after the 8 subheader bytes, so the descriptor is at 16 * 2336 + 8 = 37384.
    const std::uint8_t* d = bytes.data() + kVolumeLba * kModMode2SectorBytes + 8;
    const std::uint32_t volume = le32(d + 80);
    // The volume may be larger than the data track but not smaller, and its two byte-order copies
    // have to agree.
    if (!primary_descriptor(d) || volume < n || volume != be32(d + 84) || !block_size_2048(d))
        raise("Mode-2 donor has an invalid ISO9660 volume");
}

// Stores only the 2048 user bytes of each sector, so raw and cooked images of the same disc give
// the same buffer and digest. The smallest size is 17 * 2048 = 34816 bytes.
void load_disc(const fs::path& file, std::uint64_t size, Bytes& bytes) {
    PS1::ISOReader reader;
    if (!reader.Open(file.string())) raise("cannot open donor disc");
    std::uint8_t d[kUser];
    read_disc_sector(reader, kVolumeLba, d);
    if (!primary_descriptor(d) || !block_size_2048(d)) raise("donor disc is not a 2048-byte ISO9660 volume");
    const std::uint64_t n = data_track_sectors(reader);
    const std::uint32_t volume = le32(d + 80);
    if (!data_track_at_zero(reader) || volume != be32(d + 84) || volume < n || n < kMinSectors ||
        size != n * kUser)
        raise("donor data-track size does not match");
    bytes.resize(size);
    for (std::uint32_t lba = 0; lba < n; ++lba)
        read_disc_sector(reader, lba, bytes.data() + static_cast<std::uint64_t>(lba) * kUser);
}

void load_file(const fs::path& file, std::uint64_t size, bool rom, Bytes& bytes) {
    if (fs::file_size(file) != size) raise("donor file size does not match");
    // The multiple of 4 keeps the swap loops below inside the buffer.
    if (rom && (size < kRomMin || size > kRomMax || size % 4 != 0)) raise("invalid N64 ROM size");
    psx::RegularFile in;
    // A file that grew since the size check reads as incomplete.
    if (!in.open(file)) throw std::runtime_error("cannot open " + file.string() + ": " + in.reason());
    bytes.resize(size);
    if (in.size() != size || !in.read_at(0, bytes.data(), size)) raise("cannot read complete donor file");
    // Probes one byte past the declared end; anything but a zero-byte read is refused.
    std::uint8_t extra = 0;
    if (in.read_some_at(size, &extra, 1) != 0) raise("cannot read complete donor file");
    if (!rom) return;
    const std::uint8_t* b = bytes.data();
    // The first four bytes tell the ROM's byte order. 80 37 12 40 is already big-endian, 37 80 40
    // 12 has each pair swapped, and 40 12 37 80 has each 4-byte word reversed. The swaps happen
    // before the digest is taken, so the declared SHA-256 must be that of the big-endian form.
    if (b[0] == 0x80 && b[1] == 0x37 && b[2] == 0x12 && b[3] == 0x40) return;
    if (b[0] == 0x37 && b[1] == 0x80 && b[2] == 0x40 && b[3] == 0x12) {
        for (std::uint64_t i = 0; i < size; i += 2) std::swap(bytes[i], bytes[i + 1]);
        return;
    }
    if (b[0] == 0x40 && b[1] == 0x12 && b[2] == 0x37 && b[3] == 0x80) {
        for (std::uint64_t i = 0; i < size; i += 4) {
            std::swap(bytes[i], bytes[i + 3]);
            std::swap(bytes[i + 1], bytes[i + 2]);
        }
        return;
    }
    raise("unrecognized N64 ROM byte order");
}

}  // namespace

// `out` must have room for 2048 bytes. User data starts at 16 in a Mode 1 sector and at 24 in Mode
// 2, after the subheaders. Images that give no raw sector fall through to ReadSector.
void read_disc_sector(PS1::ISOReader& reader, std::uint32_t lba, std::uint8_t* out) {
    std::uint8_t raw[kRawSector];
    if (reader.ReadRawSector(lba, raw)) {
        if (raw[15] == 1) {
            std::memcpy(out, raw + 16, kUser);
        } else if (raw[15] == 2) {
            std::memcpy(out, raw + 24, kUser);
        } else {
            raise("donor volume contains a non-data sector");
        }
        return;
    }
    if (!reader.ReadSector(lba, out)) raise("cannot read donor volume sector");
}

bool load_mod_media(const fs::path& file, const std::string& format, std::uint64_t size,
                    const std::string& sha256, std::shared_ptr<const std::vector<std::uint8_t>>& out,
                    std::string* error) {
    out.reset();
    if (error != nullptr) error->clear();
    try {
        const std::uint64_t limit = format == "psx-mode2" ? kModMode2MaxBytes : kModMediaMaxBytes;
        if (size < 1 || size > limit || !is_lowercase_sha256(sha256)) raise("invalid donor size or SHA-256");
        // The buffer stays local until the digest matches, so a failure at any step leaves `out`
        // empty.
        auto bytes = std::make_shared<Bytes>();
        if (format == "psx-mode2") {
            load_mode2(file, size, *bytes);
        } else if (format == "psx-disc") {
            load_disc(file, size, *bytes);
        } else if (format == "n64-rom" || format == "file") {
            load_file(file, size, format == "n64-rom", *bytes);
        } else {
            raise("unsupported donor media format");
        }
        std::uint8_t digest[32];
        psx_sha256_compute(bytes->data(), bytes->size(), digest);
        if (psx_sha256_hex(digest) != sha256) raise("donor SHA-256 does not match");
        out = std::move(bytes);
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

bool ModMode2Disc::find(const std::string& path, std::uint32_t& lba, std::uint32_t& file_size) const {
    lba = 0;
    file_size = 0;
    if (data == nullptr || size % kModMode2SectorBytes != 0 || size < kMinSectors * kModMode2SectorBytes)
        return false;
    const std::uint64_t sectors = size / kModMode2SectorBytes;
    const std::uint8_t* d = data + kVolumeLba * kModMode2SectorBytes + 8;
    if (!primary_descriptor(d)) return false;

    struct Entry {
        std::uint32_t lba;
        std::uint32_t size;
        bool directory;
    };
    // Rounds the byte size up to sectors: 2049 bytes need (2049 + 2047) / 2048 = 2. Testing the
    // LBA first keeps the subtraction from wrapping, and no sum of LBA and count can overflow.
    const auto fits = [&](const Entry& e) {
        const std::uint64_t count = (static_cast<std::uint64_t>(e.size) + kUser - 1) / kUser;
        return e.lba < sectors && count <= sectors - e.lba;
    };
    // The root directory record is embedded in the descriptor at 156, with its extent at +2 and
    // its size at +10.
    Entry current{le32(d + 158), le32(d + 166), true};

    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t end = path.find_first_of("/\\", pos);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(pos, end - pos);
        pos = end + 1;
        // Leading, doubled and trailing separators give empty components, which are skipped. An
        // empty path thus stays at the root directory and fails the final test.
        if (component.empty()) continue;
        if (component == "." || component == "..") return false;
        if (!current.directory) return false;
        for (char& c : component) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        // Has to precede the sector loop, which indexes `data` from these values without further
        // bounds checks.
        if (!fits(current) || current.size > kMaxDirectoryBytes) return false;

        bool found = false;
        std::uint64_t remaining = current.size;
        for (std::uint32_t s = 0; !found && remaining > 0; ++s) {
            const std::uint8_t* record =
                data + (static_cast<std::uint64_t>(current.lba) + s) * kModMode2SectorBytes;
            // Bit 0x20 of the submode byte marks a Form 2 sector, which does not have the
            // 2048-byte user layout read here.
            if ((record[2] & 0x20) != 0) return false;
            const std::uint8_t* user = record + 8;
            const std::uint64_t limit = remaining < kUser ? remaining : kUser;
            remaining -= limit;
            std::uint64_t at = 0;
            while (at < limit) {
                const std::uint8_t* r = user + at;
                const std::uint32_t length = r[0];
                // Records do not cross sectors. A zero length means the rest of this sector is
                // padding, so the search goes on in the next one.
                if (length == 0) break;
                // A record has 33 fixed bytes and at least one name byte. The remaining tests keep
                // the record inside the sector and the name inside the record.
                if (length < 34 || at + length > limit || length < static_cast<std::uint32_t>(r[32]) + 33u)
                    return false;
                std::string name;
                // Stops at the version suffix, so "GAME.BIN;1" on disc matches "GAME.BIN". A
                // requested name that itself contains ";" cannot match.
                for (std::uint32_t i = 0; i < r[32] && r[33 + i] != ';'; ++i) {
                    char c = static_cast<char>(r[33 + i]);
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
                    name.push_back(c);
                }
                if (name == component) {
                    if (le32(r + 2) != be32(r + 6) || le32(r + 10) != be32(r + 14)) return false;
                    current = {le32(r + 2), le32(r + 10), (r[25] & 0x02) != 0};
                    found = true;
                    break;
                }
                at += length;
            }
        }
        if (!found) return false;
    }
    // An empty file counts as not found. Both outputs are set only after this, so they stay 0 on
    // failure.
    if (current.directory || current.size == 0 || !fits(current)) return false;
    lba = current.lba;
    file_size = current.size;
    return true;
}

bool ModMode2Disc::read(const std::string& path, std::vector<std::uint8_t>& out) const {
    out.clear();
    std::uint32_t lba = 0;
    std::uint32_t file_size = 0;
    if (!find(path, lba, file_size) || file_size > kMaxMediaFileBytes) return false;
    std::vector<std::uint8_t> bytes(file_size);
    std::uint64_t copied = 0;
    // `find` has already checked that the whole extent is inside the view. A 5000-byte file copies
    // 2048, 2048 and 904 bytes.
    for (std::uint64_t s = lba; copied < file_size; ++s) {
        const std::uint8_t* record = data + s * kModMode2SectorBytes;
        if ((record[2] & 0x20) != 0) return false;
        const std::uint64_t n = file_size - copied < kUser ? file_size - copied : kUser;
        std::memcpy(bytes.data() + copied, record + 8, n);
        copied += n;
    }
    out = std::move(bytes);
    return true;
}

}  // namespace TessaryV4
