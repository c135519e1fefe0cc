// Agreeing on one BIOS for every seat of a netplay match: each seat offers
// what it can run (OpenBIOS, a retail dump with its CRC-32, a preference),
// the settlement picks the common retail dump or OpenBIOS or refuses, and
// the texts that carry the result (token, CRC text, refusal message).
#pragma once

#include <cstddef>
#include <cstdint>

struct NetplayBiosOffer {
    std::int32_t present;
    std::int32_t can_openbios;
    std::int32_t has_retail;
    std::int32_t prefers_openbios;
    std::uint32_t retail_crc;
    std::int32_t is_host;
};

enum { kBiosVerdictOpenBios = 0, kBiosVerdictRetail = 1, kBiosVerdictRefused = 2 };

struct NetplayBiosVerdict {
    int kind;
    std::uint32_t retail_crc;  // kind 1, else 0
    int seat_a;                // the first disagreement, -1 when not needed
    int seat_b;
};

NetplayBiosVerdict* netplay_bios_settle(NetplayBiosVerdict* verdict, const NetplayBiosOffer* offers,
                                        int count);
// "openbios" for 0, "scph1001" for 1, "" otherwise.
const char* netplay_bios_token(int kind);
// Eight lower-case hex digits, empty for 0; nothing without a buffer.
void netplay_bios_format_crc(std::uint32_t crc, char* text, size_t cap);
// Exactly eight hex digits after optional spaces and tabs, then only blanks;
// 0 for anything else.
std::uint32_t netplay_bios_parse_crc(const char* text);
void netplay_bios_describe_crc(std::uint32_t crc, char* text, size_t cap);
// The refusal message; empty unless the verdict refuses.
void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict, const NetplayBiosOffer* offers,
                                   int count, char* text, size_t cap);
