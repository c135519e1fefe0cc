// Hex words in configuration files: addresses, instruction words and CRCs
// are written as hex strings ("0x80010000" or "80010000").
#pragma once

#include <cstdint>
#include <string_view>

namespace TessaryV4 {

// Converts `text` to a 32-bit word. Accepted: leading white space, an
// optional sign, an optional "0x"/"0X" prefix, then hex digits up to the
// end of the text. A leading minus negates modulo 2^32 ("-1" is
// 0xFFFFFFFF). Text after the digits, no digits at all, or a magnitude
// above 0xFFFFFFFF throws std::runtime_error
// "config field '<field>': expected hex string, got '<text>' (stoul)".
std::uint32_t parse_hex(std::string_view text, std::string_view field);

}  // namespace TessaryV4
