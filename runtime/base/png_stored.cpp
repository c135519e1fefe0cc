// The stored-deflate PNG encoder: CRC-32 and Adler-32, and RGB or RGBA
// images as one IDAT chunk of stored deflate blocks.

#include "base/png_stored.h"

#include <new>
#include <stdexcept>

namespace {

// Fills the 256 entries on the first call and returns the same table from then on. The initialiser
// of a function-local static runs once even when threads arrive together, so no caller sees a
// half-filled table.
const std::uint32_t* crc_table() {
    static std::uint32_t table[256];
    static bool built = [] {
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            // One step for each bit, lowest first: a 1 shifted out folds the polynomial in. For n
            // = 128, seven shifts leave 1 and the eighth makes the entry 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return true;
    }();
    (void)built;
    return table;
}

void put_be32(std::string& s, std::uint32_t v) {
    s.push_back(char(v >> 24));
    s.push_back(char(v >> 16));
    s.push_back(char(v >> 8));
    s.push_back(char(v));
}

void put_chunk(std::string& s, const char type[4], const std::string& data) {
    put_be32(s, std::uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so the start is noted after the
    // length is written. It is an index because the appends can move the string's storage.
    const std::size_t at = s.size();
    s.append(type, 4);
    s.append(data);
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data()) + at;
    put_be32(s, png_crc32(0, p, 4 + data.size()));
}

}  // namespace

std::uint32_t png_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t len) {
    const std::uint32_t* t = crc_table();
    // This undoes the inversion made on return, so passing an earlier result continues it. A new
    // CRC starts from 0.
    crc = ~crc;
    for (std::size_t i = 0; i < len; ++i) crc = t[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t png_adler32(const std::uint8_t* data, std::size_t len) {
    std::uint32_t a = 1, b = 0;
    while (len > 0) {
        // 5552 bytes keep the sums below 2^32 between reductions.
        std::size_t n = len < 5552 ? len : 5552;
        len -= n;
        while (n--) {
            a += *data++;
            b += a;
        }
        a %= 65521;
        b %= 65521;
    }
    return (b << 16) | a;
}

bool png_encode_stored(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h, int channels,
                       std::string* out) {
    if (!pixels || !out || w == 0 || h == 0 || (channels != 3 && channels != 4)) return false;
    // All work is done in local strings, so when memory runs out *out still holds what it held
    // before.
    try {
        const std::size_t row = std::size_t(w) * std::size_t(channels);
        std::string raw;
        raw.reserve((row + 1) * std::size_t(h));
        for (std::uint32_t y = 0; y < h; ++y) {
            raw.push_back('\0');  // filter: none
            raw.append(reinterpret_cast<const char*>(pixels) + row * std::size_t(y), row);
        }
        std::string z;
        // Each block costs five bytes: one flag byte, two for the length and two for its
        // complement. The 16 covers the stream header, the checksum and the block that the
        // division rounds away.
        z.reserve(raw.size() + raw.size() / 65535 * 5 + 16);
        z.push_back(char(0x78));
        z.push_back(char(0x01));
        std::size_t pos = 0;
        do {
            // For example, 100000 bytes become a block of 65535 and a last one of 34465; 65535 is
            // the most a 16-bit length can state.
            const std::size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
            const bool last = pos + n == raw.size();
            z.push_back(char(last ? 1 : 0));
            // The length goes low byte first, then its complement: n = 65535 gives FF FF 00 00.
            z.push_back(char(n & 0xFF));
            z.push_back(char(n >> 8));
            z.push_back(char(~n & 0xFF));
            z.push_back(char((~n >> 8) & 0xFF));
            z.append(raw, pos, n);
            pos += n;
        } while (pos < raw.size());
        // Taken over the raw rows with their filter bytes, not over the block headers, and stored
        // high byte first, unlike the block lengths.
        put_be32(z, png_adler32(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));

        std::string ihdr;
        put_be32(ihdr, w);
        put_be32(ihdr, h);
        ihdr.push_back('\x08');                           // bit depth
        ihdr.push_back(channels == 4 ? '\x06' : '\x02');  // RGBA or RGB
        // The explicit count is needed: read as a C string, these zero bytes would append nothing.
        ihdr.append("\x00\x00\x00", 3);                   // compression, filter, interlace

        std::string png("\x89PNG\r\n\x1a\n", 8);
        put_chunk(png, "IHDR", ihdr);
        put_chunk(png, "IDAT", z);
        put_chunk(png, "IEND", std::string());
        *out = std::move(png);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}
