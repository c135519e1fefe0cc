// The helpers the mod archive reader is built on, also used by the
// manifest reader: whole-file reads under a size cap, the canonical Huffman
// tables and symbol decoding of DEFLATE (RFC 1951), and the rule that keeps
// an archive entry name or package-relative path inside its root.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace TessaryV4 {

// Files above this many bytes are refused with "archive is too large".
inline constexpr std::uint64_t kModArchiveMaxBytes = 268435456;

// The input side of a DEFLATE decoder; the decoder's own bit reads and
// decode_symbol share it. Bits are taken from the least significant end of
// bit_buffer; the bits above bit_count are zero.
struct DeflateBits {
    const std::uint8_t* next = nullptr;
    const std::uint8_t* end = nullptr;
    std::uint64_t bit_buffer = 0;
    std::int32_t bit_count = 0;
};

// Codes up to this many bits are decoded with one look-up in `fast`.
inline constexpr int kDeflateFastBits = 9;

// A canonical Huffman decoding table: the number of codes of each length
// and the symbols ordered by code length, then by value; `fast` maps the
// next kDeflateFastBits input bits to (symbol << 4 | length) for every code
// no longer than that, 0 where a longer code (or none) starts.
struct DeflateHuffman {
    std::array<std::uint16_t, 16> code_counts{};
    std::vector<std::uint16_t> symbols;
    std::array<std::uint32_t, 1u << kDeflateFastBits> fast{};
};

// Reads a whole regular file of at most `max_bytes` into `bytes`.
// Messages: "cannot open <path>", "archive is too large", "cannot read
// <path>".
bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes,
               std::string* error = nullptr, std::uint64_t max_bytes = kModArchiveMaxBytes);

// What an extraction takes at most (the archive's size, as it is read
// whole, its entry count and the sum of its entries' expanded sizes), and
// whether files a Unix archiver marked executable stay executable.
struct ZipExtractOptions {
    std::uint64_t archive_bytes = kModArchiveMaxBytes;
    std::uint64_t entries = 4096;
    std::uint64_t expanded_bytes = 268435456;
    bool keep_executable = false;
};

// Extracts every entry of a ZIP archive into the existing folder `folder`
// with the checks of a package install (entry names kept inside the folder,
// stored or deflated entries only, no encryption, sizes within the limits,
// CRC-32 of every entry). On failure the folder may hold part of the archive; the
// caller extracts into a staging folder of its own.
bool extract_zip_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                         const ZipExtractOptions& options, std::string* error);

// One code length (0 for unused) per symbol value. False for a length above
// 15, no used symbol, more than 65536 symbols or an over-subscribed code;
// incomplete codes are accepted.
bool build_huffman(const std::vector<std::uint8_t>& lengths, DeflateHuffman& table);

// Decodes one symbol; false when the input ends inside a code, no code is
// complete within 15 bits, or the code lies outside an incomplete table.
// It may load input bytes ahead into bit_buffer (up to 64 bits), so a
// byte-aligned read (a stored block) must first take the whole bytes still
// held there.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& table, std::uint16_t& symbol);

// A relative name that stays inside its root: at most 512 bytes, no control
// bytes, no leading "/" or "\", no drive prefix, and after lexical
// normalisation (both "/" and "\" separate) no "..", "." or empty element.
bool safe_archive_name(std::string_view name);

}  // namespace TessaryV4
