// ISO 9660 file access on an open image: the primary volume descriptor,
// directory listings, and lookup and reading of files in the root
// directory or one directory below it.
#include "disc/iso_reader.h"

#include <algorithm>
#include <cstring>

namespace PS1 {

namespace {

// Listing, lookup and reading all start from root_directory, which ParseVolumeDescriptor takes
// from the volume descriptor, so it must have succeeded before names can be resolved. ReadFile and
// GetFileSize go through FindFile, which picks a listing from ListFiles. ListFilesByLBA then reads
// that directory's sectors and has ParseDirectoryRecord decode each record. Failures come back as
// false, zero or an empty list.
constexpr uint32_t kDescriptorLba = 16;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equal_upper(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    }
    return true;
}

}  // namespace

// Both members are set only after the signature matches, so a failed call leaves their earlier
// values in place.
bool ISOReader::ParseVolumeDescriptor() {
    uint8_t sector[kUserDataSize];
    if (!ReadSector(kDescriptorLba, sector)) return false;
    if (sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0) return false;
    volume_id.clear();
    // Spaces and zero bytes are dropped wherever they occur, not just as end padding: "MY DISC"
    // becomes "MYDISC".
    for (int i = 40; i < 72; ++i) {
        if (sector[i] != 0x00 && sector[i] != 0x20) volume_id.push_back(static_cast<char>(sector[i]));
    }
    // The root's directory record is embedded at byte 156, so 158 and 166 are the same +2 and +10
    // fields that ParseDirectoryRecord reads.
    root_directory = {le32(sector + 158), le32(sector + 166)};
    return true;
}

// Such a field holds the number twice, little-endian first, so the first four bytes are enough.
uint32_t ISOReader::Read733(const uint8_t* field) { return field ? le32(field) : 0; }

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out) const {
    if (!record) return false;
    const uint8_t length = record[0];
    // Byte 32, the identifier length, must belong to the record before it is read.
    if (length <= 32) return false;
    out.lba = Read733(record + 2);
    out.size = Read733(record + 10);
    out.is_directory = (record[25] & 0x02) != 0;
    // The identifier must lie inside the record.
    const uint32_t id_len = record[32];
    if (id_len == 0 || 33u + id_len > length) return false;
    const uint8_t* id = record + 33;
    if (id_len == 1 && id[0] == 0) {
        out.name = ".";
    } else if (id_len == 1 && id[0] == 1) {
        out.name = "..";
    } else {
        out.name.clear();
        // The version suffix is cut off, so "SYSTEM.CNF;1" is stored, and must be looked up, as
        // "SYSTEM.CNF".
        for (uint32_t i = 0; i < id_len && id[i] != ';'; ++i) out.name.push_back(static_cast<char>(id[i]));
    }
    return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> entries;
    if (!opened || lba == 0 || size == 0) return entries;
    // Sizes come from the disc: refuse an extent that cannot be on the
    // disc, or is far larger than any directory, before allocating for it.
    if (size > kMaxDirectoryBytes) return entries;
    const uint32_t sectors = (size + kUserDataSize - 1) / kUserDataSize;
    const uint32_t total = GetSectorCount();
    // Subtracting after the lba check cannot wrap, whereas lba + sectors could.
    if (lba >= total || sectors > total - lba) return entries;

    std::vector<uint8_t> buf(static_cast<std::size_t>(sectors) * kUserDataSize, 0);
    for (uint32_t i = 0; i < sectors; ++i) {
        // One unreadable sector discards the whole listing, unlike ReadFile, which keeps what it
        // has.
        if (!ReadSector(lba + i, buf.data() + static_cast<std::size_t>(i) * kUserDataSize)) return {};
    }
    std::size_t off = 0;
    while (off < buf.size()) {
        const uint8_t length = buf[off];
        if (length == 0) {
            if (off % kUserDataSize == 0) break;
            // Records do not cross sectors, so a zero length mid-sector is padding: with 2048-byte
            // sectors, offset 2000 moves on to 2048.
            off = (off / kUserDataSize + 1) * kUserDataSize;
        } else {
            if (off + length > buf.size()) break;
            ISOFileEntry e;
            if (ParseDirectoryRecord(buf.data() + off, e) && e.name != "." && e.name != "..") {
                entries.push_back(std::move(e));
            }
            off += length;
        }
        // The buffer is rounded up to whole sectors; bytes past the stated size are not directory
        // data.
        if (off >= size) break;
    }
    return entries;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
    if (!opened) return {};
    if (directory.empty()) return ListFilesByLBA(root_directory.first, root_directory.second);
    for (const auto& e : ListFilesByLBA(root_directory.first, root_directory.second)) {
        if (e.is_directory && equal_upper(e.name, directory)) {
            // ListFilesByLBA refuses size 0, so a directory recorded without a size is read as one
            // sector.
            return ListFilesByLBA(e.lba, e.size == 0 ? kUserDataSize : e.size);
        }
    }
    return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& out) {
    if (!opened) return false;
    std::size_t sep = path.find('/');
    // A backslash counts only when there is no slash. The split is at the first separator, and a
    // leading one gives an empty directory name, meaning the root.
    if (sep == std::string::npos) sep = path.find('\\');
    std::vector<ISOFileEntry> listing;
    std::string leaf;
    if (sep == std::string::npos) {
        listing = ListFiles(std::string());
        leaf = path;
    } else {
        listing = ListFiles(path.substr(0, sep));
        leaf = path.substr(sep + 1);
    }
    for (const auto& e : listing) {
        if (equal_upper(e.name, leaf)) {
            out = e;
            return true;
        }
    }
    return false;
}

// Returns the bytes copied, which is short when a sector fails. A 3000-byte file with room for
// 5000 takes two sectors, 2048 bytes and then 952.
uint64_t ISOReader::ReadFile(const std::string& path, uint8_t* buf, uint64_t max_bytes) {
    if (!buf) return 0;
    ISOFileEntry entry;
    if (!FindFile(path, entry)) return 0;
    const uint64_t n = std::min<uint64_t>(max_bytes, entry.size);
    const uint64_t sectors = (n + kUserDataSize - 1) / kUserDataSize;
    uint64_t copied = 0;
    uint8_t sector[kUserDataSize];
    for (uint64_t i = 0; i < sectors && opened; ++i) {
        // The sum is made in 64 bits so that a large lba from the disc cannot wrap round to a low
        // sector.
        const uint64_t lba = uint64_t{entry.lba} + i;
        if (lba > 0xFFFFFFFFu || !ReadSector(static_cast<uint32_t>(lba), sector)) break;
        const uint64_t take = std::min<uint64_t>(kUserDataSize, n - copied);
        std::memcpy(buf + copied, sector, static_cast<std::size_t>(take));
        copied += take;
    }
    return copied;
}

// Zero means either an empty file or none found; FindFile tells them apart.
uint32_t ISOReader::GetFileSize(const std::string& path) {
    ISOFileEntry entry;
    return FindFile(path, entry) ? entry.size : 0;
}

}  // namespace PS1
