// CD-ROM sector regeneration: the sync pattern and the P and Q parity, computed in GF(2^8).

#include "disc/cd_ecc.h"

#include <cstring>

namespace PS1 {

namespace {

// GF(2^8) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1; alpha = 2.
// The parity needs only multiplication by alpha and division by alpha + 1,
// so both are tables.
struct Field {
    uint8_t times_alpha[256];
    uint8_t over_alpha_plus_1[256];
    Field() {
        for (unsigned v = 0; v < 256; ++v) {
            const unsigned t = v << 1;
            times_alpha[v] = static_cast<uint8_t>(t & 0x100 ? t ^ 0x11D : t);
        }
        // x * (alpha + 1) = (x * alpha) ^ x is a bijection; invert it.
        for (unsigned v = 0; v < 256; ++v) over_alpha_plus_1[times_alpha[v] ^ v] = static_cast<uint8_t>(v);
    }
};

const Field& field() {
    static const Field f;
    return f;
}

// The two parity symbols of a code word of n symbols whose last two are
// the parity: the word must satisfy sum(c_i) = 0 and sum(c_i * a^(n-1-i))
// = 0. With S0 and S1 the two sums over the data symbols, p0 + p1 = S0 and
// a*p0 + p1 = S1, so p0 = (S0 + S1) / (a + 1) and p1 = S0 + p0.
template <typename Symbol>
void parity(int data_count, Symbol symbol, uint8_t& p0, uint8_t& p1) {
    const Field& f = field();
    uint8_t s0 = 0;
    uint8_t horner = 0;
    for (int i = 0; i < data_count; ++i) {
        const uint8_t c = symbol(i);
        s0 ^= c;
        horner = static_cast<uint8_t>(f.times_alpha[horner] ^ c);
    }
    const uint8_t s1 = f.times_alpha[f.times_alpha[horner]];  // shift past the two parity places
    p0 = f.over_alpha_plus_1[s0 ^ s1];
    p1 = static_cast<uint8_t>(s0 ^ p0);
}

}  // namespace

void cd_ecc_regenerate(uint8_t* sector) {
    sector[0] = 0;
    std::memset(sector + 1, 0xFF, 10);
    sector[11] = 0;
    uint8_t address[4];
    const bool mode2 = sector[15] == 2;
    std::memcpy(address, sector + 12, 4);
    if (mode2) std::memset(sector + 12, 0, 4);
    // The 2340 bytes from 12 are 1170 16-bit words; each byte plane (even
    // and odd bytes) is coded on its own.
    uint8_t* words = sector + 12;
    for (int plane = 0; plane < 2; ++plane) {
        auto at = [words, plane](int word) -> uint8_t& { return words[2 * word + plane]; };
        // P: 43 columns of 24 words, parity in rows 24 and 25.
        for (int col = 0; col < 43; ++col) {
            uint8_t p0, p1;
            parity(
                24, [&](int row) { return at(43 * row + col); }, p0, p1);
            at(43 * 24 + col) = p0;
            at(43 * 25 + col) = p1;
        }
        // Q: 26 diagonals of 43 words over the data and P, parity after P.
        for (int diag = 0; diag < 26; ++diag) {
            uint8_t p0, p1;
            parity(
                43, [&](int k) { return at((44 * k + 43 * diag) % 1118); }, p0, p1);
            at(1118 + diag) = p0;
            at(1144 + diag) = p1;
        }
    }
    if (mode2) std::memcpy(sector + 12, address, 4);
}

}  // namespace PS1
