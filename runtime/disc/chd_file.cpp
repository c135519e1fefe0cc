// .chd file access: the header and metadata reads, the plain and Huffman-coded hunk maps, and
// hunk reads checked against their CRC-16.

#include "disc/chd_file.h"

#include "disc/chd_codecs.h"
#include "disc/chd_huffman.h"

#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace PS1 {

namespace {

constexpr uint32_t kHeaderBytes = 124;
constexpr uint32_t kMapHeaderBytes = 16;
constexpr int kMaxSelfHops = 16;

// Hunk kinds of the map. 0..3 name the header's codec slots.
enum : uint8_t {
    kTypeUncompressed = 4,
    kTypeSelf = 5,
    kTypeParent = 6,
    kTypeRleSmall = 7,
    kTypeRleLarge = 8,
    kTypeSelf0 = 9,
    kTypeSelf1 = 10,
    kTypeParentSelf = 11,
    kTypeParent0 = 12,
    kTypeParent1 = 13,
    kTypeZero = 0xFF,  // plain map entry 0: a hunk never written, all zeros
};

uint64_t be(const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

// CRC-16 with polynomial 0x1021, preset 0xFFFF, no final inversion.
struct Crc16Table {
    uint16_t t[256];
    Crc16Table() {
        for (unsigned i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
    }
};

uint16_t crc16(uint16_t crc, const uint8_t* p, std::size_t n) {
    static const Crc16Table table;
    for (std::size_t i = 0; i < n; ++i) crc = static_cast<uint16_t>((crc << 8) ^ table.t[(crc >> 8) ^ p[i]]);
    return crc;
}

}  // namespace

struct ChdMapEntry {
    uint64_t offset = 0;  // file offset, or the hunk index of a self reference
    uint32_t length = 0;
    uint16_t crc = 0;
    uint8_t type = 0;
    bool has_crc = false;
};

struct ChdFile {
    int fd = -1;
    uint64_t file_size = 0;
    ChdHeader header;
    std::vector<ChdMapEntry> map;
    ChdCodecStatePtr codecs;
    std::vector<uint8_t> compressed;
    uint64_t hunks_decoded = 0;
    std::string error;

    ~ChdFile() {
        if (fd >= 0) ::close(fd);
    }

    bool read_at(uint64_t offset, void* out, std::size_t n) const {
        if (offset > file_size || n > file_size - offset) return false;
        auto* p = static_cast<uint8_t*>(out);
        while (n > 0) {
            const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<uint64_t>(got);
        }
        return true;
    }
};

void ChdFileCloser::operator()(ChdFile* f) const { chd_close(f); }

void chd_close(ChdFile* file) { delete file; }

const ChdHeader& chd_get_header(const ChdFile& file) { return file.header; }
const std::string& chd_last_error(const ChdFile& file) { return file.error; }
uint64_t chd_hunks_decoded(const ChdFile& file) { return file.hunks_decoded; }

const char* chd_error_text(ChdError error) {
    switch (error) {
        case ChdError::None:
            return "no error";
        case ChdError::OutOfMemory:
            return "out of memory";
        case ChdError::InvalidFile:
            return "invalid file";
        case ChdError::InvalidParameter:
            return "invalid parameter";
        case ChdError::InvalidData:
            return "invalid data";
        case ChdError::FileNotFound:
            return "file not found";
        case ChdError::RequiresParent:
            return "requires a parent";
        case ChdError::ReadError:
            return "read error";
        case ChdError::CodecError:
            return "codec error";
        case ChdError::HunkOutOfRange:
            return "hunk out of range";
        case ChdError::DecompressionError:
            return "decompression error";
        case ChdError::UnsupportedFormat:
            return "unsupported format";
        case ChdError::MetadataNotFound:
            return "metadata not found";
        case ChdError::UnsupportedVersion:
            return "unsupported version";
    }
    return "unknown error";
}

namespace {

ChdError fail(std::string* detail, ChdError e, std::string text) {
    if (detail) *detail = std::move(text);
    return e;
}

ChdError read_plain_map(ChdFile& f, std::string* detail) {
    const ChdHeader& h = f.header;
    const uint64_t bytes = uint64_t{h.hunk_count} * 4;
    if (h.map_offset > f.file_size || bytes > f.file_size - h.map_offset)
        return fail(detail, ChdError::InvalidFile, "its hunk map runs past the end of the file");
    std::vector<uint8_t> raw(static_cast<std::size_t>(bytes));
    if (!f.read_at(h.map_offset, raw.data(), raw.size()))
        return fail(detail, ChdError::ReadError, "its hunk map could not be read");
    f.map.resize(h.hunk_count);
    for (uint32_t i = 0; i < h.hunk_count; ++i) {
        const uint64_t index = be(&raw[std::size_t{i} * 4], 4);
        ChdMapEntry& e = f.map[i];
        if (index == 0) {
            e.type = kTypeZero;
            continue;
        }
        e.type = kTypeUncompressed;
        e.offset = index * h.hunk_bytes;
        e.length = h.hunk_bytes;
        if (e.offset > f.file_size || e.length > f.file_size - e.offset)
            return fail(detail, ChdError::InvalidFile,
                        "hunk " + std::to_string(i) + " lies past the end of the file");
    }
    return ChdError::None;
}

ChdError read_coded_map(ChdFile& f, std::string* detail) {
    const ChdHeader& h = f.header;
    if (h.map_offset > f.file_size || f.file_size - h.map_offset < kMapHeaderBytes)
        return fail(detail, ChdError::InvalidFile, "its hunk map header lies past the end of the file");
    uint8_t mh[kMapHeaderBytes];
    if (!f.read_at(h.map_offset, mh, sizeof mh))
        return fail(detail, ChdError::ReadError, "its hunk map header could not be read");
    const uint64_t coded_bytes = be(mh, 4);
    uint64_t offset = be(mh + 4, 6);
    const uint16_t map_crc = static_cast<uint16_t>(be(mh + 10, 2));
    const int length_bits = mh[12];
    const int self_bits = mh[13];
    if (coded_bytes > f.file_size - h.map_offset - kMapHeaderBytes)
        return fail(detail, ChdError::InvalidFile, "its hunk map is truncated");
    if (length_bits > 24 || self_bits > 32)
        return fail(detail, ChdError::InvalidFile, "its hunk map header is damaged");
    std::vector<uint8_t> coded(static_cast<std::size_t>(coded_bytes));
    if (!f.read_at(h.map_offset + kMapHeaderBytes, coded.data(), coded.size()))
        return fail(detail, ChdError::ReadError, "its hunk map could not be read");

    ChdBitReader in(coded.data(), coded.size());
    ChdHuffman codes;
    codes.reset(16, 8);
    if (!chd_huffman_import_rle(in, codes))
        return fail(detail, ChdError::InvalidFile, "its hunk map code table is damaged");

    // Hunk kinds, with runs of the previous kind coded as 7 (3..18 more)
    // and 8 (19..274 more, two 4-bit digits).
    f.map.resize(h.hunk_count);
    uint8_t last = 0;
    uint32_t repeat = 0;
    for (uint32_t i = 0; i < h.hunk_count; ++i) {
        if (repeat == 0) {
            const int v = codes.decode(in);
            if (v < 0) return fail(detail, ChdError::InvalidFile, "its hunk map is damaged");
            if (v == kTypeRleSmall) {
                const int n = codes.decode(in);
                if (n < 0) return fail(detail, ChdError::InvalidFile, "its hunk map is damaged");
                repeat = static_cast<uint32_t>(n) + 3;
            } else if (v == kTypeRleLarge) {
                const int hi = codes.decode(in);
                const int lo = codes.decode(in);
                if (hi < 0 || lo < 0) return fail(detail, ChdError::InvalidFile, "its hunk map is damaged");
                repeat = static_cast<uint32_t>(hi) * 16 + static_cast<uint32_t>(lo) + 3 + 16;
            } else {
                last = static_cast<uint8_t>(v);
                repeat = 1;
            }
        }
        f.map[i].type = last;
        --repeat;
        if (in.overrun()) return fail(detail, ChdError::InvalidFile, "its hunk map is truncated");
    }

    uint64_t self = 0;
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i < h.hunk_count; ++i) {
        ChdMapEntry& e = f.map[i];
        switch (e.type) {
            case 0:
            case 1:
            case 2:
            case 3:
                if (!h.compressors[e.type])
                    return fail(detail, ChdError::InvalidFile,
                                "hunk " + std::to_string(i) + " names an empty codec slot");
                e.length = in.read(length_bits);
                e.crc = static_cast<uint16_t>(in.read(16));
                e.has_crc = true;
                e.offset = offset;
                break;
            case kTypeUncompressed:
                e.length = h.hunk_bytes;
                e.crc = static_cast<uint16_t>(in.read(16));
                e.has_crc = true;
                e.offset = offset;
                break;
            case kTypeSelf:
                self = in.read(self_bits);
                e.offset = self;
                break;
            case kTypeSelf0:
                e.type = kTypeSelf;
                e.offset = self;
                break;
            case kTypeSelf1:
                e.type = kTypeSelf;
                e.offset = ++self;
                break;
            case kTypeParent:
            case kTypeParentSelf:
            case kTypeParent0:
            case kTypeParent1:
                return fail(detail, ChdError::RequiresParent,
                            "its hunks come from a parent image, which is not supported");
            default:
                return fail(detail, ChdError::InvalidFile, "its hunk map holds an unknown hunk kind");
        }
        if (e.type == kTypeSelf && e.offset >= h.hunk_count)
            return fail(detail, ChdError::InvalidFile,
                        "hunk " + std::to_string(i) + " refers to a hunk past the end");
        if (e.type != kTypeSelf) {
            if (offset > f.file_size || e.length > f.file_size - offset)
                return fail(detail, ChdError::InvalidFile,
                            "hunk " + std::to_string(i) + " lies past the end of the file");
            offset += e.length;
        }
        // The check value covers each entry in its 12-byte written form.
        uint8_t entry[12];
        entry[0] = e.type;
        for (int k = 0; k < 3; ++k) entry[1 + k] = static_cast<uint8_t>(e.length >> (16 - 8 * k));
        for (int k = 0; k < 6; ++k) entry[4 + k] = static_cast<uint8_t>(e.offset >> (40 - 8 * k));
        entry[10] = static_cast<uint8_t>(e.crc >> 8);
        entry[11] = static_cast<uint8_t>(e.crc);
        crc = crc16(crc, entry, sizeof entry);
        if (in.overrun()) return fail(detail, ChdError::InvalidFile, "its hunk map is truncated");
    }
    if (in.overrun()) return fail(detail, ChdError::InvalidFile, "its hunk map is truncated");
    if (crc != map_crc) return fail(detail, ChdError::InvalidFile, "its hunk map fails its CRC check");
    return ChdError::None;
}

}  // namespace

ChdError chd_open(const std::string& path, ChdFilePtr& out, std::string* detail) {
    out.reset();
    ChdFilePtr f;
    try {
        f.reset(new ChdFile);
        // Opened without waiting, so a FIFO or a device is refused at once.
        psx::RegularFile file;
        if (!file.open(path)) {
            if (file.refusal() == psx::FileRefusal::kNotRegular)
                return fail(detail, ChdError::FileNotFound, "it is not a readable file: " + file.reason());
            return fail(detail, ChdError::FileNotFound, "it cannot be opened");
        }
        f->file_size = file.size();
        f->fd = file.release();

        uint8_t raw[kHeaderBytes];
        if (f->file_size < kHeaderBytes || !f->read_at(0, raw, sizeof raw))
            return fail(detail, ChdError::InvalidFile, "it is shorter than a CHD header");
        if (std::memcmp(raw, "MComprHD", 8) != 0)
            return fail(detail, ChdError::InvalidFile, "it does not start with the CHD tag");
        ChdHeader& h = f->header;
        h.version = static_cast<uint32_t>(be(raw + 12, 4));
        if (h.version != 5)
            return fail(detail, ChdError::UnsupportedVersion,
                        "it is CHD version " + std::to_string(h.version) + "; only version 5 is read");
        if (be(raw + 8, 4) != kHeaderBytes)
            return fail(detail, ChdError::InvalidFile, "its header length is wrong");
        for (int i = 0; i < 4; ++i) h.compressors[i] = static_cast<uint32_t>(be(raw + 16 + 4 * i, 4));
        h.logical_bytes = be(raw + 32, 8);
        h.map_offset = be(raw + 40, 8);
        h.meta_offset = be(raw + 48, 8);
        h.hunk_bytes = static_cast<uint32_t>(be(raw + 56, 4));
        h.unit_bytes = static_cast<uint32_t>(be(raw + 60, 4));
        if (std::any_of(raw + 104, raw + 124, [](uint8_t b) { return b != 0; }))
            return fail(detail, ChdError::RequiresParent, "it needs a parent image, which is not supported");
        if (h.hunk_bytes == 0 || h.hunk_bytes > kChdMaxHunkBytes)
            return fail(detail, ChdError::InvalidFile,
                        "its hunk size " + std::to_string(h.hunk_bytes) + " is out of range");
        if (h.unit_bytes == 0 || h.hunk_bytes % h.unit_bytes != 0)
            return fail(detail, ChdError::InvalidFile, "its unit size does not divide the hunk size");
        if (h.logical_bytes == 0 || h.logical_bytes > kChdMaxLogicalBytes)
            return fail(detail, ChdError::InvalidFile, "its data size is out of range");
        h.hunk_count = static_cast<uint32_t>((h.logical_bytes + h.hunk_bytes - 1) / h.hunk_bytes);
        for (uint32_t c : h.compressors) {
            if (c && !chd_codec_known(c))
                return fail(detail, ChdError::UnsupportedFormat,
                            "its codec " + chd_codec_name(c) + " is not supported");
        }
        const ChdError map_result =
            h.compressors[0] ? read_coded_map(*f, detail) : read_plain_map(*f, detail);
        if (map_result != ChdError::None) return map_result;
        f->codecs = chd_codec_state_create();
    } catch (const std::bad_alloc&) {
        return fail(detail, ChdError::OutOfMemory, "there is not enough memory to read it");
    }
    out = std::move(f);
    return ChdError::None;
}

ChdError chd_get_metadata(ChdFile& file, uint32_t tag, uint32_t index, void* out, uint32_t out_size,
                          uint32_t* length) {
    uint64_t at = file.header.meta_offset;
    for (uint32_t walked = 0; at != 0; ++walked) {
        if (walked >= kChdMaxMetadataEntries) {
            file.error = "the metadata list is too long or loops";
            return ChdError::InvalidData;
        }
        uint8_t mh[16];
        if (!file.read_at(at, mh, sizeof mh)) {
            file.error = "a metadata entry lies past the end of the file";
            return ChdError::InvalidData;
        }
        const uint32_t entry_tag = static_cast<uint32_t>(be(mh, 4));
        const uint32_t entry_len = static_cast<uint32_t>(be(mh + 5, 3));
        if (entry_len > file.file_size - at - sizeof mh) {
            file.error = "a metadata entry runs past the end of the file";
            return ChdError::InvalidData;
        }
        if (entry_tag == tag && index-- == 0) {
            const uint32_t n = std::min(entry_len, out_size);
            if (n && !file.read_at(at + sizeof mh, out, n)) {
                file.error = "a metadata entry could not be read";
                return ChdError::ReadError;
            }
            if (length) *length = entry_len;
            return ChdError::None;
        }
        at = be(mh + 8, 8);
    }
    return ChdError::MetadataNotFound;
}

ChdError chd_read(ChdFile& file, uint32_t hunk, void* buffer) {
    const ChdHeader& h = file.header;
    if (!buffer) return ChdError::InvalidParameter;
    if (hunk >= h.hunk_count) {
        file.error = "hunk " + std::to_string(hunk) + " is past the end of the image";
        return ChdError::HunkOutOfRange;
    }
    const ChdMapEntry* e = &file.map[hunk];
    for (int hops = 0; e->type == kTypeSelf; ++hops) {
        if (hops == kMaxSelfHops) {
            file.error = "hunk " + std::to_string(hunk) + " refers to itself in a loop";
            return ChdError::InvalidData;
        }
        e = &file.map[static_cast<std::size_t>(e->offset)];
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // Reads allocate nothing once the buffers have grown; messages only on failure.
    const auto where = [hunk] { return "hunk " + std::to_string(hunk); };
    try {
        if (e->type == kTypeZero) {
            std::memset(out, 0, h.hunk_bytes);
        } else if (e->type == kTypeUncompressed) {
            if (!file.read_at(e->offset, out, h.hunk_bytes)) {
                file.error = where() + " could not be read";
                return ChdError::ReadError;
            }
        } else {
            // A coded hunk larger than twice the hunk is not something an
            // encoder writes; refuse it rather than allocate for it.
            if (e->length > 2 * uint64_t{h.hunk_bytes} + 4096) {
                file.error = where() + " has an implausible coded length";
                return ChdError::InvalidData;
            }
            file.compressed.resize(e->length);
            if (!file.read_at(e->offset, file.compressed.data(), e->length)) {
                file.error = where() + " could not be read";
                return ChdError::ReadError;
            }
            std::string why;
            const uint32_t codec = h.compressors[e->type];
            if (!chd_codec_decode(*file.codecs, codec, file.compressed.data(), e->length, out, h.hunk_bytes,
                                  why)) {
                file.error = where() + " (" + chd_codec_name(codec) + "): " + why;
                return ChdError::DecompressionError;
            }
        }
    } catch (const std::bad_alloc&) {
        file.error = "not enough memory to decode " + where();
        return ChdError::OutOfMemory;
    }
    ++file.hunks_decoded;
    if (e->has_crc && crc16(0xFFFF, out, h.hunk_bytes) != e->crc) {
        file.error = where() + " fails its CRC check";
        return ChdError::DecompressionError;
    }
    return ChdError::None;
}

}  // namespace PS1
