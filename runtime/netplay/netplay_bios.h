// BIOS settlement between the seats of a match: which BIOS every machine
// boots (OpenBIOS or one common retail dump) from the seats' offers, the
// token naming the decision, the CRC text of the lobby's messages and the
// refusal sentence shown when no common BIOS exists.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetplayBiosOffer {
    int32_t present;
    int32_t can_openbios;
    int32_t has_retail;
    int32_t prefers_openbios;
    int32_t retail_crc;  // CRC-32 of the retail dump, 0 none (bit pattern)
    int32_t is_host;
} NetplayBiosOffer;

typedef struct NetplayBiosVerdict {
    int32_t kind;  // 0 OpenBIOS, 1 the common retail dump, 2 refused
    uint32_t retail_crc;
    int32_t seat_a, seat_b;  // the first disagreement, -1 when not needed
} NetplayBiosVerdict;

NetplayBiosVerdict *netplay_bios_settle(NetplayBiosVerdict *out, const NetplayBiosOffer *offers, int count);
const char *netplay_bios_token(int kind);
void netplay_bios_format_crc(uint32_t crc, char *buf, size_t size);
uint32_t netplay_bios_parse_crc(const char *text);
void netplay_bios_describe_crc(uint32_t crc, char *buf, size_t size);
void netplay_bios_describe_refusal(const NetplayBiosVerdict *verdict, const NetplayBiosOffer *offers,
                                   int count, char *buf, size_t size);

#ifdef __cplusplus
}
#endif
