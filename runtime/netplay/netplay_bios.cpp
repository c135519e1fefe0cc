// The netplay BIOS settlement between seats and its texts.
#include "netplay/netplay_bios.h"

#include <cctype>
#include <cstdio>

NetplayBiosVerdict* netplay_bios_settle(NetplayBiosVerdict* verdict, const NetplayBiosOffer* offers,
                                        int count) {
    if (!verdict) return verdict;
    *verdict = NetplayBiosVerdict{kBiosVerdictOpenBios, 0, -1, -1};
    if (!offers || count <= 0) return verdict;
    bool all_openbios = true, preference = false, host_holds = false, disagree = false;
    int ref_seat = -1;
    std::uint32_t ref_crc = 0;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosOffer& o = offers[i];
        if (o.present) {
            if (!o.can_openbios) all_openbios = false;
            if (o.prefers_openbios) preference = true;
            if (o.is_host && !o.prefers_openbios && o.has_retail) host_holds = true;
        }
        const bool offers_crc = o.present && o.has_retail && o.retail_crc != 0;
        if (offers_crc && ref_seat < 0) {
            ref_seat = i;
            ref_crc = o.retail_crc;
        }
        if (disagree) continue;
        if (!offers_crc) {
            disagree = true;
            verdict->seat_a = i;
        } else if (o.retail_crc != ref_crc) {
            disagree = true;
            verdict->seat_a = ref_seat;
            verdict->seat_b = i;
        }
    }
    if (!disagree) {
        if (all_openbios && preference && !host_holds) return verdict;
        verdict->kind = kBiosVerdictRetail;
        verdict->retail_crc = ref_crc;
        return verdict;
    }
    if (all_openbios) {
        verdict->seat_a = verdict->seat_b = -1;
        return verdict;
    }
    verdict->kind = kBiosVerdictRefused;
    return verdict;
}

const char* netplay_bios_token(int kind) {
    return kind == kBiosVerdictOpenBios ? "openbios" : kind == kBiosVerdictRetail ? "scph1001" : "";
}

void netplay_bios_format_crc(std::uint32_t crc, char* text, size_t cap) {
    if (!text || cap == 0) return;
    if (crc == 0)
        text[0] = '\0';
    else
        std::snprintf(text, cap, "%08x", crc);
}

std::uint32_t netplay_bios_parse_crc(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    std::uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
        v = v << 4 | static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    for (const char* p = text + 8; *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return 0;
    return v;
}

void netplay_bios_describe_crc(std::uint32_t crc, char* text, size_t cap) {
    if (!text || cap == 0) return;
    const char* name = crc == 0x37157331u   ? "SCPH-1001"
                       : crc == 0xFF3EEB8Cu ? "SCPH-5500"
                       : crc == 0x8D8CB7E4u ? "SCPH-5501"
                       : crc == 0xD786F0B9u ? "SCPH-5552"
                                            : nullptr;
    if (name)
        std::snprintf(text, cap, "%s", name);
    else
        std::snprintf(text, cap, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosVerdict* verdict, const NetplayBiosOffer* offers,
                                   int count, char* text, size_t cap) {
    if (!text || cap == 0) return;
    text[0] = '\0';
    if (!verdict || verdict->kind != kBiosVerdictRefused) return;
    const int a = verdict->seat_a, b = verdict->seat_b;
    if (offers && a >= 0 && b >= 0 && a < count && b < count) {
        char na[32], nb[32];
        netplay_bios_describe_crc(offers[a].retail_crc, na, sizeof na);
        netplay_bios_describe_crc(offers[b].retail_crc, nb, sizeof nb);
        std::snprintf(
            text, cap,
            "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same "
            "BIOS dump.",
            na, nb);
    } else {
        std::snprintf(
            text, cap,
            "A player has no usable BIOS dump for this game (or an older build), and not everyone has "
            "OpenBIOS.");
    }
}
