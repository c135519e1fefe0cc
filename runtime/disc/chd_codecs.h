// Hunk codecs of .chd images: raw deflate ("zlib"), LZMA ("lzma"),
// Zstandard ("zstd"), FLAC ("flac") and the byte Huffman code ("huff"),
// and the CD-ROM wrappers that code a hunk of 2448-byte frames as sector
// data and sub-code apart ("cdzl", "cdlz", "cdzs", "cdfl"), with the sync
// and parity of data sectors left out and regenerated on decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace PS1 {

constexpr uint32_t chd_tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
           uint32_t(uint8_t(d));
}

constexpr uint32_t kChdCodecZlib = chd_tag('z', 'l', 'i', 'b');
constexpr uint32_t kChdCodecLzma = chd_tag('l', 'z', 'm', 'a');
constexpr uint32_t kChdCodecZstd = chd_tag('z', 's', 't', 'd');
constexpr uint32_t kChdCodecFlac = chd_tag('f', 'l', 'a', 'c');
constexpr uint32_t kChdCodecHuff = chd_tag('h', 'u', 'f', 'f');
constexpr uint32_t kChdCodecCdZlib = chd_tag('c', 'd', 'z', 'l');
constexpr uint32_t kChdCodecCdLzma = chd_tag('c', 'd', 'l', 'z');
constexpr uint32_t kChdCodecCdZstd = chd_tag('c', 'd', 'z', 's');
constexpr uint32_t kChdCodecCdFlac = chd_tag('c', 'd', 'f', 'l');

constexpr uint32_t kChdFrameBytes = 2448;  // 2352 sector bytes + 96 sub-code bytes
constexpr uint32_t kChdSectorBytes = 2352;
constexpr uint32_t kChdSubcodeBytes = 96;

bool chd_codec_known(uint32_t tag);
// The codec's name for messages ("cdlz"), or "none" for 0.
std::string chd_codec_name(uint32_t tag);

// Decoder state shared by all hunks of one image (zlib, LZMA, zstd and
// FLAC contexts and scratch buffers), created on first use.
struct ChdCodecState;
struct ChdCodecStateDeleter {
    void operator()(ChdCodecState* s) const;
};
using ChdCodecStatePtr = std::unique_ptr<ChdCodecState, ChdCodecStateDeleter>;
ChdCodecStatePtr chd_codec_state_create();

// Decodes src (size bytes) with the codec into exactly hunk_bytes bytes at
// dst. False with a reason in error when the data does not decode to a
// whole hunk.
bool chd_codec_decode(ChdCodecState& state, uint32_t tag, const uint8_t* src, std::size_t size, uint8_t* dst,
                      uint32_t hunk_bytes, std::string& error);

}  // namespace PS1
