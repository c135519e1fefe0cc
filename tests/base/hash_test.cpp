// Hashes against known answers: CRC-32, SHA-256 (in pieces and of whole files), SHA-1 and
// FNV-1a.

#include "base/crc32.h"
#include "base/fnv1a.h"
#include "base/psx_sha256.h"
#include "base/sha1.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Deterministic filler used by several vectors: byte i = (7 i + 3) mod 256.
std::vector<uint8_t> pattern(size_t n, uint32_t mul = 7, uint32_t add = 3) {
    // The cast keeps the low byte: with the defaults, i = 36 gives 255 and i = 37 gives 262,
    // stored as 6.
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * mul + add);
    return v;
}

std::string sha256_hex(const void* data, size_t len) {
    uint8_t d[32];
    psx_sha256_compute(data, len, d);
    return psx_sha256_hex(d);
}

std::string sha256_hex(const std::string& s) { return sha256_hex(s.data(), s.size()); }

// Two digits per byte, so 0x0a becomes "0a" and a 20-byte digest gives 40 characters. The third
// element of b holds the terminating zero.
std::string hex(const uint8_t* d, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(b, sizeof b, "%02x", d[i]);
        s += b;
    }
    return s;
}

// 56 characters, one too many for the padding and length to share a 64-byte block, so this short
// message already takes two blocks.
constexpr const char* kFips448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
// Shared by the in-memory and whole-file tests, which must agree on empty input.
constexpr const char* kSha256Empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

using test_common::TempDir;

// ASSERT_TRUE returns from the enclosing function without a value, so this helper has to be void.
void write_file(const fs::path& p, const void* data, size_t len) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(len));
    ASSERT_TRUE(out.good());
}

}  // namespace

// ---------------------------------------------------------------- CRC-32

TEST(Crc32, KnownAnswers) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    // Zero length is valid even with a null pointer and gives 0, the inverse of the untouched
    // 0xFFFFFFFF start value.
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    // 1000 bytes of (31 i + 7): long enough to run the eight-byte path many times.
    const auto buf = pattern(1000, 31, 7);
    EXPECT_EQ(crc32_compute(buf.data(), buf.size()), 0x8902161Eu);
}

TEST(Crc32, SameResultAtEveryAlignment) {
    const auto buf = pattern(1000, 31, 7);
    // The eight spare bytes make room for the largest shift: 7 + 1000 = 1007 of 1008 bytes.
    std::vector<uint8_t> shifted(buf.size() + 8);
    // Eight consecutive offsets cover every address remainder modulo 8, whatever the vector's own
    // alignment.
    for (size_t offset = 0; offset < 8; ++offset) {
        std::memcpy(shifted.data() + offset, buf.data(), buf.size());
        EXPECT_EQ(crc32_compute(shifted.data() + offset, buf.size()), 0x8902161Eu) << offset;
    }
}

TEST(Crc32, UpdateChainsOverAnySplit) {
    // An empty update must return the running value unchanged, without an inversion of its own.
    EXPECT_EQ(crc32_update(0x12345678u, "x", 0), 0x12345678u);
    const auto buf = pattern(300, 31, 7);
    const uint32_t whole = crc32_compute(buf.data(), buf.size());
    // Splits the buffer into three pieces at a and b. a = 7, b = 20 feeds 7, 13 and 280 bytes; a
    // == b makes the middle piece empty, and a = 14, b = 300 the last.
    for (size_t a = 0; a <= buf.size(); a += 7) {
        for (size_t b = a; b <= buf.size(); b += 13) {
            // crc32_update works on the raw register, so the caller supplies the all-ones start
            // and inverts the result after the last piece. Inverting between pieces would break
            // the chain.
            uint32_t c = crc32_update(0xFFFFFFFFu, buf.data(), a);
            c = crc32_update(c, buf.data() + a, b - a);
            c = crc32_update(c, buf.data() + b, buf.size() - b);
            ASSERT_EQ(~c, whole) << a << " " << b;
        }
    }
}

// Every length up to a few hundred bytes (the table path, the 64-byte
// folding path with each remainder) against the bit-at-a-time definition.
TEST(Crc32, EveryLengthMatchesTheBitwiseDefinition) {
    const auto buf = pattern(700, 131, 29);
    for (size_t len = 0; len <= buf.size(); ++len) {
        // The reference is restarted for each length, so a mismatch names the exact length at
        // which the fast code goes wrong.
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < len; ++i) {
            c ^= buf[i];
            // Reflected form: the lowest bit leaves first, and the polynomial is applied only when
            // that bit was set.
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        ASSERT_EQ(crc32_compute(buf.data(), len), ~c) << len;
    }
}

// ---------------------------------------------------------------- SHA-256

TEST(Sha256, KnownAnswers) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const Case cases[] = {
        {"", kSha256Empty},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {kFips448, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.message), c.digest) << "length " << c.message.size();
}

TEST(Sha256, PaddingAroundTheBlockEdge) {
    // 55 bytes leave room for the length in one block; 56 and up need two.
    struct Case {
        size_t length;
        const char* digest;
    };
    // Padding adds one marker byte and an 8-byte length: 55 + 9 = 64 fills one block, 56 + 9 = 65
    // spills into a second. At 64 the data fills its block exactly, so the padding takes a block
    // of its own.
    const Case cases[] = {
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
    };
    for (const Case& c : cases) {
        const auto m = pattern(c.length);
        EXPECT_EQ(sha256_hex(m.data(), m.size()), c.digest) << "length " << c.length;
    }
}

TEST(Sha256, PiecewiseFeedingMatchesOneShot) {
    const auto m = pattern(2500000);
    const char* expected = "b9f1a35fe955c2125b4d1547b00e06cbc8af6d8f6b11232ff053d17115c39449";
    // Size 1 fills the context's buffer byte by byte; 63 and 65 fall just short of and just past a
    // block, so the leftover shifts on each call. The 1 MiB pieces pass many whole blocks at once.
    for (size_t piece : {size_t(1), size_t(63), size_t(65), size_t(1) << 20}) {
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        // The last piece is usually shorter: with 63-byte pieces, 34 bytes remain at the end of
        // 2500000.
        for (size_t at = 0; at < m.size(); at += piece)
            psx_sha256_update(&ctx, m.data() + at, std::min(piece, m.size() - at));
        uint8_t d[32];
        psx_sha256_final(&ctx, d);
        EXPECT_EQ(psx_sha256_hex(d), expected) << "piece " << piece;
    }
}

TEST(Sha256File, DigestsAndResults) {
    TempDir dir("tessary-hash");
    const fs::path empty = dir.path() / "empty.bin";
    const fs::path big = dir.path() / "big.bin";
    write_file(empty, "", 0);
    const auto m = pattern(2500000);  // spans three 1 MiB reads
    write_file(big, m.data(), m.size());

    uint8_t d[32];
    // ASSERT rather than EXPECT, because d holds no digest to compare if hashing failed.
    ASSERT_EQ(psx_sha256_file(empty, d), PSX_FILE_HASH_OK);
    EXPECT_EQ(psx_sha256_hex(d), kSha256Empty);
    ASSERT_EQ(psx_sha256_file(big, d), PSX_FILE_HASH_OK);
    // The same digest as in the piecewise test, whose message has identical bytes, so reading from
    // disk must not alter the result.
    EXPECT_EQ(psx_sha256_hex(d), "b9f1a35fe955c2125b4d1547b00e06cbc8af6d8f6b11232ff053d17115c39449");

    // Failures leave the output alone.
    uint8_t untouched[32];
    // A recognisable fill makes any write to the output visible. Both failing calls share the
    // buffer, and the loop at the end checks it for the two together.
    std::memset(untouched, 0xAB, sizeof untouched);
    EXPECT_EQ(psx_sha256_file(dir.path() / "missing.bin", untouched), PSX_FILE_HASH_OPEN_FAILED);
    // A folder opens but cannot be read.
    EXPECT_EQ(psx_sha256_file(dir.path(), untouched), PSX_FILE_HASH_READ_ERROR);
    for (uint8_t b : untouched) ASSERT_EQ(b, 0xAB);
}

// ---------------------------------------------------------------- SHA-1

TEST(Sha1, KnownAnswers) {
    uint8_t d[20];
    psx_sha1_compute("abc", 3, d);
    EXPECT_EQ(hex(d, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    psx_sha1_compute(kFips448, std::strlen(kFips448), d);
    EXPECT_EQ(hex(d, 20), "84983e441c3bd26ebaae4aa1f95129e5e54670f1");

    // A million 'a's fed in uneven pieces.
    const std::string m(1000000, 'a');
    psx_sha1_ctx ctx;
    psx_sha1_init(&ctx);
    // 15873 pieces of 63 bytes cover 999999, so the final update carries a single byte.
    for (size_t at = 0; at < m.size(); at += 63)
        psx_sha1_update(&ctx, m.data() + at, std::min<size_t>(63, m.size() - at));
    psx_sha1_final(&ctx, d);
    EXPECT_EQ(hex(d, 20), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// ---------------------------------------------------------------- FNV-1a

static_assert(fnv1a32("") == 0x811C9DC5u);
// Checked while compiling, which also requires the hash functions to remain usable in constant
// expressions.
static_assert(fnv1a32("a") == 0xE40C292Cu);
static_assert(fnv1a64("") == 0xCBF29CE484222325ull);
static_assert(fnv1a64("a") == 0xAF63DC4C8601EC8Cull);

TEST(Fnv1a, KnownAnswersAndRunningHash) {
    EXPECT_EQ(fnv1a32("foobar"), 0xBF9CF968u);
    EXPECT_EQ(fnv1a64("foobar"), 0x85944171F73967E8ull);
    EXPECT_EQ(fnv1a32("foobar", 6), 0xBF9CF968u);
    EXPECT_EQ(fnv1a64("foobar", 6), 0x85944171F73967E8ull);
    // FNV-1a has no closing step, so a finished hash is also the running state: hashing "bar" onto
    // the hash of "foo" must equal hashing "foobar" at once.
    EXPECT_EQ(fnv1a32_update(fnv1a32("foo"), "bar"), 0xBF9CF968u);
    EXPECT_EQ(fnv1a64_update(fnv1a64("foo", 3), "bar", 3), 0x85944171F73967E8ull);
    // Bytes above 0x7F hash as unsigned values.
    EXPECT_EQ(fnv1a32("\xff"), 0x7A0B824Eu);
    // A sign-extended byte would also flip the upper 24 bits of the state. Taken as unsigned, the
    // XOR changes only the low byte, 0x811C9DC5 to 0x811C9D3A, before the multiplication.
    EXPECT_EQ(fnv1a32("\xff", 1), 0x7A0B824Eu);
}
