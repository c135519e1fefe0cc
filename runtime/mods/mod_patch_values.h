// Byte-level helpers of guarded patches: hex byte texts, whether an
// option's range fits a value encoding, the linked MIPS LUI/ORI guard, and
// writing an encoded option value over a patch's bytes.
#pragma once

#include "mods/mod_package.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace TessaryV4 {

// Hex digit pairs, high digit first; blanks, line ends and "_" are skipped.
// An odd digit count fails before `out` is touched; a non-hex pair fails
// with the bytes converted so far. The empty text yields no bytes.
bool parse_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out);

// min + addend to max + addend lies within the encoding's range (0 to its
// largest value) with no signed 64-bit overflow.
bool option_range_fits_encoding(std::int64_t min, std::int64_t max, ModValueEncoding encoding,
                                std::int64_t addend);

// Eight bytes holding a LUI into register R (not 0) and an ORI that reads
// and writes R, as little-endian instruction words.
bool is_linked_lui_ori(const std::uint8_t* bytes);

// Writes value + addend in `encoding` at bytes[offset]: little-endian for
// u8, u16le and u32le; for mips_lui_ori_u32 the high half into the LUI's
// immediate (bytes 0-1) and the low half into the ORI's (bytes 4-5),
// leaving the opcode bytes as they are. False, writing nothing, when the
// sum overflows, does not fit the encoding, or the write leaves `bytes`.
bool write_encoded_value(ModValueEncoding encoding, std::int64_t value, std::int64_t addend,
                         std::vector<std::uint8_t>& bytes, std::uint64_t offset);

}  // namespace TessaryV4
