// BIOS settlement: the verdict from every seat's offer, its token, the CRC
// texts and the refusal sentence.

#include "netplay/netplay_bios.h"

#include <stdio.h>

namespace {

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

extern "C" {

// Three passes over the seats: what they can and prefer, the first usable dump as reference, then
// the first seat that departs from it. With no offers the verdict stays kind 0 with both seats -1.
NetplayBiosVerdict *netplay_bios_settle(NetplayBiosVerdict *out, const NetplayBiosOffer *offers, int count) {
    if (!out) return out;
    *out = NetplayBiosVerdict{0, 0, -1, -1};
    if (!offers || count <= 0) return out;
    bool all_open = true, prefer = false, host_holds = false;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosOffer &o = offers[i];
        if (!o.present) continue;
        if (!o.can_openbios) all_open = false;
        if (o.prefers_openbios) prefer = true;
        // A host that has a retail dump and does not prefer OpenBIOS overrides the other seats'
        // preference for it.
        if (o.is_host && !o.prefers_openbios && o.has_retail) host_holds = true;
    }
    int ref_seat = -1;
    uint32_t ref = 0;
    bool disagree = false;
    for (int i = 0; i < count; ++i) {
        const NetplayBiosOffer &o = offers[i];
        const bool usable = o.present && o.has_retail && o.retail_crc != 0;
        if (usable && ref_seat < 0) {
            ref_seat = i;
            ref = uint32_t(o.retail_crc);
        }
    }
    // Stops at the first seat that breaks agreement, so the seats reported are the earliest. CRCs
    // A, A, B give seat_a 0 and seat_b 2. An absent seat or one without a dump is reported alone,
    // with seat_b -1.
    for (int i = 0; i < count && !disagree; ++i) {
        const NetplayBiosOffer &o = offers[i];
        if (!o.present || !o.has_retail || o.retail_crc == 0) {
            disagree = true;
            out->seat_a = i;
            out->seat_b = -1;
        } else if (uint32_t(o.retail_crc) != ref) {
            disagree = true;
            out->seat_a = ref_seat;
            out->seat_b = i;
        }
    }
    if (!disagree) {
        // With a common dump, OpenBIOS still wins if every present seat can run it, one prefers it
        // and the host does not object.
        if (all_open && prefer && !host_holds) return out;
        out->kind = 1;
        out->retail_crc = ref;
        return out;
    }
    // Differing dumps do not matter when all present seats can boot OpenBIOS, so the recorded
    // disagreement is cleared.
    if (all_open) {
        out->seat_a = out->seat_b = -1;
        return out;
    }
    out->kind = 2;
    return out;
}

const char *netplay_bios_token(int kind) { return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : ""; }

// The full text needs nine bytes with its terminator; snprintf cuts it to fit a smaller buffer.
void netplay_bios_format_crc(uint32_t crc, char *buf, size_t size) {
    if (!buf || size == 0) return;
    if (crc == 0) {
        buf[0] = '\0';
        return;
    }
    snprintf(buf, size, "%08x", crc);
}

// Takes exactly eight hex digits with optional blanks around them. Zero means failure, so
// "00000000" reads the same as bad text.
uint32_t netplay_bios_parse_crc(const char *text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const char c = text[i];
        // The terminator is no hex digit, so a short text ends here before anything past it is
        // read.
        if (!hex_digit(c)) return 0;
        // Setting bit 0x20 lowers the letter: 'B' becomes 'b', giving 11.
        const uint32_t d = c <= '9' ? uint32_t(c - '0') : uint32_t((c | 0x20) - 'a' + 10);
        v = (v << 4) | d;
    }
    for (const char *p = text + 8; *p; ++p)
        if (!blank(*p)) return 0;
    return v;
}

void netplay_bios_describe_crc(uint32_t crc, char *buf, size_t size) {
    if (!buf || size == 0) return;
    const char *name = crc == 0x37157331u   ? "SCPH-1001"
                       : crc == 0xFF3EEB8Cu ? "SCPH-5500"
                       : crc == 0x8D8CB7E4u ? "SCPH-5501"
                       : crc == 0xD786F0B9u ? "SCPH-5552"
                                            : nullptr;
    if (name)
        snprintf(buf, size, "%s", name);
    else
        snprintf(buf, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosVerdict *v, const NetplayBiosOffer *offers, int count,
                                   char *buf, size_t size) {
    if (!buf || size == 0) return;
    buf[0] = '\0';
    if (!v || v->kind != 2) return;
    // Both seats are named only for two differing dumps; a seat_b of -1 falls through to the
    // general sentence.
    if (offers && v->seat_a >= 0 && v->seat_a < count && v->seat_b >= 0 && v->seat_b < count) {
        char a[32], b[32];
        netplay_bios_describe_crc(uint32_t(offers[v->seat_a].retail_crc), a, sizeof a);
        netplay_bios_describe_crc(uint32_t(offers[v->seat_b].retail_crc), b, sizeof b);
        snprintf(
            buf, size,
            "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same BIOS "
            "dump.",
            a, b);
        return;
    }
    snprintf(
        buf, size,
        "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
}
}
