// Read-only access to version 5 .chd ("MComprHD") files without a parent:
// the header, the metadata list, the hunk map (plain or Huffman-coded with
// its CRC) and hunk reads through the codecs of chd_codecs.h, each hunk
// checked against the CRC-16 of its map entry.
//
// Everything sized by the file (hunk size, hunk count, map and metadata
// lengths) is bounded before any buffer is allocated for it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace PS1 {

enum class ChdError : int {
    None = 0,
    OutOfMemory = 2,
    InvalidFile = 3,
    InvalidParameter = 4,
    InvalidData = 5,
    FileNotFound = 6,
    RequiresParent = 7,
    ReadError = 9,
    CodecError = 11,
    HunkOutOfRange = 13,
    DecompressionError = 14,
    UnsupportedFormat = 18,
    MetadataNotFound = 19,
    UnsupportedVersion = 21,
};

struct ChdHeader {
    uint32_t version = 0;
    uint32_t compressors[4] = {};
    uint64_t logical_bytes = 0;
    uint64_t map_offset = 0;
    uint64_t meta_offset = 0;
    uint32_t hunk_bytes = 0;
    uint32_t unit_bytes = 0;
    uint32_t hunk_count = 0;
};

// Limits on what a file may declare.
constexpr uint32_t kChdMaxHunkBytes = 1u << 20;
constexpr uint64_t kChdMaxLogicalBytes = uint64_t{2} << 30;  // a 99-minute CD with sub-code is ~1.1 GB
constexpr uint32_t kChdMaxMetadataEntries = 4096;

struct ChdFile;
struct ChdFileCloser {
    void operator()(ChdFile* f) const;
};
using ChdFilePtr = std::unique_ptr<ChdFile, ChdFileCloser>;

// Opens path read-only. On failure returns the error and, when detail is
// given, one sentence saying what is wrong with the file.
ChdError chd_open(const std::string& path, ChdFilePtr& out, std::string* detail);
void chd_close(ChdFile* file);

const ChdHeader& chd_get_header(const ChdFile& file);

// The index-th metadata entry with the tag: copies at most out_size bytes
// and reports the entry's full length. MetadataNotFound past the last one.
ChdError chd_get_metadata(ChdFile& file, uint32_t tag, uint32_t index, void* out, uint32_t out_size,
                          uint32_t* length);

// Decodes one hunk (hunk_bytes bytes) into buffer. A failure leaves a
// sentence in chd_last_error.
ChdError chd_read(ChdFile& file, uint32_t hunk, void* buffer);
const std::string& chd_last_error(const ChdFile& file);

// How many hunks have been decoded from the file so far.
uint64_t chd_hunks_decoded(const ChdFile& file);

const char* chd_error_text(ChdError error);

}  // namespace PS1
