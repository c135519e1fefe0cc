// CRC-32 with slicing-by-8: eight tables let the loop consume eight input
// bytes per step, which matters because callers checksum whole memory images
// (2 MiB of guest RAM, 1 MiB of VRAM) and disc data.
//
// The tables are computed at compile time, so they exist before any thread
// can call in and no first-use guard is needed on the hot path.
#include "base/crc32.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

using Table = std::array<uint32_t, 256>;
using Table8 = std::array<Table, 8>;

// Entry i: the CRC register after processing byte i starting from 0.
constexpr Table make_table() {
    Table t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ kPolynomial : c >> 1;
        t[i] = c;
    }
    return t;
}

// Table k advances a byte through k further zero bytes, so the byte that is
// k positions before the end of an 8-byte group is looked up in table k.
constexpr Table8 make_table8(const Table& base) {
    Table8 t{};
    t[0] = base;
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ base[t[k - 1][i] & 0xFFu];
    return t;
}

constexpr Table s_table = make_table();
constexpr Table8 s_table8 = make_table8(s_table);

}  // namespace

extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t len) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const Table8& t = s_table8;
    while (len >= 8) {
        crc = t[7][p[0] ^ (crc & 0xFFu)] ^ t[6][p[1] ^ ((crc >> 8) & 0xFFu)] ^
              t[5][p[2] ^ ((crc >> 16) & 0xFFu)] ^ t[4][p[3] ^ (crc >> 24)] ^ t[3][p[4]] ^ t[2][p[5]] ^
              t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        len -= 8;
    }
    while (len--) crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFFu];
    return crc;
}

extern "C" uint32_t crc32_compute(const void* data, size_t len) {
    return ~crc32_update(0xFFFFFFFFu, data, len);
}
