// ".ranges" manifests: the line and record rules, the validation of every
// entry, provenance headers, the delay-slot rule and the code match against
// bytes placed in guest RAM.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/core_harness.h"
#include "native/overlay_manifest.h"
#include "psx_memory.h"

namespace {

// Checks the manifest parser on literal text, then the delay-slot rule and the CRC comparison on
// words written into guest RAM. Parser tests go through one helper that returns the verdict and
// hands out the filled structure. RAM tests boot the core first, because their words are copied
// straight into its memory. The last test joins both halves: it builds a manifest around a zlib
// CRC, parses it and matches the entry against RAM.
bool parse(const std::string &text, OverlayManifest *out = nullptr) {
    OverlayManifest m;
    bool ok = overlay_manifest_parse(text.data(), text.size(), &m);
    if (out) *out = m;
    return ok;
}

// The text ends with its function still open, so an R line appended to it becomes another range of
// 80010000, and an S line put before it makes two segment lines.
const std::string kValid = "S 80000000\nF 80010000 1234ABCD\nR 80010000 40\n";

std::string ranges(int n) {
    // Ranges start 8 bytes apart and are 4 long, so they never overlap and their number alone
    // decides the verdict; with n = 17 the last one starts at 80010080.
    std::string s = "F 80010000 0\n";
    for (int i = 0; i < n; ++i) {
        char line[64];
        snprintf(line, sizeof line, "R %08X 4\n", 0x80010000u + 8u * unsigned(i));
        s += line;
    }
    return s;
}

TEST(OverlayManifest, AcceptsAWellFormedManifest) {
    OverlayManifest m;
    // The R line ahead of the first F and the line of plain words are passed over, not refused, so
    // two entries come out. P may follow the functions, unlike S.
    ASSERT_TRUE(parse("# comment\nR 80000000 4\nhello world\r\n" + kValid +
                          "F 80010040 FFFFFFFF\r\n"
                          "\tR\t80010040 8 \r\nR 80020000 10\nP 0123456789abcdef\n",
                      &m));
    ASSERT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.segment, 0x80000000u);
    EXPECT_EQ(m.has_pair, 1);
    EXPECT_EQ(m.pair_id, 0x0123456789ABCDEFull);
    EXPECT_EQ(m.provenance, 0);
    EXPECT_EQ(m.entries[0].address, 0x80010000u);
    EXPECT_EQ(m.entries[0].crc, 0x1234ABCDu);
    EXPECT_EQ(m.entries[0].range_count, 1);
    EXPECT_EQ(m.entries[1].range_count, 2);
    EXPECT_EQ(m.entries[1].range_len[1], 0x10u);
    EXPECT_TRUE(parse(ranges(16)));
}

TEST(OverlayManifest, RefusesEachMalformedForm) {
    struct Case {
        const char *why;
        std::string text;
    };
    // Some cases hinge on address arithmetic: 807FFFF0 plus 20 ends at physical 0x800010, 16 bytes
    // over 8 MiB, and 00010000 and 80010000 are both physical 0x10000. The NUL case passes its
    // length, 6, because a string built from the bare literal would stop at the NUL.
    const std::vector<Case> cases = {
        {"129-character line", "#" + std::string(128, 'x') + "\n" + kValid},
        {"160-byte line", "#" + std::string(120, 'x') + std::string(39, '\r') + "\n" + kValid},
        {"byte 0xE9", "# caf\xE9\n" + kValid},
        {"NUL byte", std::string("# a\0b\n", 6) + kValid},
        {"nine-digit CRC", "F 80010000 123456789\nR 80010000 40\n"},
        {"no digits", "F 80010000\nR 80010000 40\n"},
        {"text after the last field", "F 80010000 12345678 x\nR 80010000 40\n"},
        {"letter glued to digits", "F 80010000 1234567z\nR 80010000 40\n"},
        {"seventeenth range", ranges(17)},
        {"range of length 0", kValid + "R 80010100 0\n"},
        {"segment mismatch", "S A0000000\nF 80010000 0\nR 80010000 40\n"},
        {"segment with low bits", "S 80001000\nF 80010000 0\nR 80010000 40\n"},
        {"segment after a function", kValid + "S 80000000\n"},
        {"second segment", "S 80000000\n" + kValid},
        {"second pair id", "P 1\nP 2\n" + kValid},
        {"seventeen-digit pair id", "P 10000000000000000\n" + kValid},
        {"no function", "S 80000000\n# nothing\n"},
        {"address outside its ranges", "F 80010080 0\nR 80010000 40\n"},
        {"same physical address twice", kValid + "F 00010000 0\nR 80010000 40\n"},
        {"overlapping ranges", "F 80010000 0\nR 80010000 40\nR 80010020 40\n"},
        {"first entry malformed, last fine",
         "F 80010000 0\nR 80010002 40\n"
         "F 80020000 0\nR 80020000 40\n"},
        {"range beyond 8 MiB", "F 807FFFF0 0\nR 807FFFF0 20\n"},
        {"range outside KSEG0", "F 80010000 0\nR 00010000 40\n"},
    };
    for (const Case &c : cases) EXPECT_FALSE(parse(c.text)) << c.why;
}

TEST(OverlayManifest, ProvenanceHeader) {
    struct Case {
        std::string header;
        int provenance;
    };
    // An unknown version or a repeated header does not refuse the manifest. It shows only as
    // provenance -1, so a caller has to look at the field besides the result.
    const std::vector<Case> cases = {
        {"", 0},
        {"# tessary overlay provenance hosted-v1\n", 1},
        {"# tessary overlay provenance orphan-v1\r\n", 2},
        {"# tessary overlay provenance hosted-v2\n", -1},
        {"# tessary overlay provenance hosted-v1\n# tessary overlay provenance hosted-v1\n", -1},
    };
    for (const Case &c : cases) {
        OverlayManifest m;
        ASSERT_TRUE(parse(c.header + kValid, &m)) << c.header;
        EXPECT_EQ(m.provenance, c.provenance) << c.header;
    }
}

struct RamTest : ::testing::Test {
    void SetUp() override { core_test::boot(); }
    void put(uint32_t phys, std::vector<uint32_t> words) {
        std::memcpy(memory_get_ram_ptr() + phys, words.data(), words.size() * 4);
    }
};

constexpr uint32_t kNop = 0, kJrRa = 0x03E00008u, kBeq = 0x10000003u, kJ = 0x08004000u;
constexpr uint32_t kBc0f = 0x41000002u, kRegimmBad = 0x04020002u, kBeql = 0x50000002u, kAddiu = 0x24420001u;

TEST_F(RamTest, DelaySlotRule) {
    struct Case {
        const char *why;
        std::vector<uint32_t> words;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;  // physical start, length
        int ok;
    };
    // A jump needs the word after it covered as well. The jr sits at 0x10004, so its slot is
    // 0x10008: one range of 8 bytes ends just before it and gives 0, while a second range of 4
    // bytes from there gives 1.
    const std::vector<Case> cases = {
        {"plain code", {kAddiu, kAddiu}, {{0x10000, 8}}, 1},
        {"jump register with its slot inside", {kAddiu, kJrRa, kNop}, {{0x10000, 12}}, 1},
        {"jump register with its slot one word past the end", {kAddiu, kJrRa, kNop}, {{0x10000, 8}}, 0},
        {"slot in a second range", {kAddiu, kJrRa, kNop}, {{0x10000, 8}, {0x10008, 4}}, 1},
        {"branch with a jump in its slot", {kBeq, kJ, kNop}, {{0x10000, 12}}, 0},
        {"coprocessor branch", {kBc0f, kNop}, {{0x10000, 8}}, 0},
        {"unknown REGIMM branch", {kRegimmBad, kNop}, {{0x10000, 8}}, 0},
        {"branch-likely form", {kBeql, kNop}, {{0x10000, 8}}, 0},
        {"unaligned start", {kAddiu, kAddiu}, {{0x10002, 4}}, 0},
        {"short range", {kAddiu}, {{0x10000, 0}}, 0},
    };
    for (const Case &c : cases) {
        put(0x10000, c.words);
        std::vector<uint32_t> starts, lens;
        for (auto [s, l] : c.ranges) {
            starts.push_back(0x80000000u | s);
            lens.push_back(l);
        }
        EXPECT_EQ(ranges_delay_slots_hashed(starts.data(), lens.data(), int(starts.size())), c.ok) << c.why;
    }
    uint32_t s = 0x80010000u, l = 8;
    EXPECT_EQ(ranges_delay_slots_hashed(&s, &l, 0), 0);
    // Only one element stands behind each pointer, so the count must be refused before the arrays
    // are read to that length.
    EXPECT_EQ(ranges_delay_slots_hashed(&s, &l, 17), 0);
}

TEST_F(RamTest, CodeMatchesOnlyTheBytesItWasMadeFrom) {
    const std::vector<uint32_t> code = {kAddiu, kAddiu, kJrRa, kNop};
    const std::vector<uint32_t> more = {kAddiu, kJrRa, kNop};
    put(0x10000, code);
    put(0x10100, more);
    uLong crc = crc32(0L, Z_NULL, 0);
    // The CRC is carried on from the first range into the second, in the order of the R lines.
    crc = crc32(crc, reinterpret_cast<const Bytef *>(code.data()), 16);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(more.data()), 12);
    char text[256];
    snprintf(text, sizeof text, "F 80010000 %08lX\nR 80010000 10\nR 80010100 C\n", crc);
    OverlayManifest m;
    ASSERT_TRUE(parse(text, &m));
    const OverlayManifestEntry &e = m.entries[0];
    EXPECT_EQ(overlay_entry_code_matches(&e), 1);
    EXPECT_EQ(overlay_last_crc(), uint32_t(crc));

    memory_get_ram_ptr()[0x10104] ^= 1;  // a byte of the second range
    EXPECT_EQ(overlay_entry_code_matches(&e), 0);
    memory_get_ram_ptr()[0x10104] ^= 1;
    EXPECT_EQ(overlay_entry_code_matches(&e), 1);

    // The same bytes with the CRC right but a branch in the last word.
    OverlayManifestEntry cut = e;
    // With 8 bytes the jr at 0x10104 stays inside and its slot at 0x10108 falls outside. The CRC
    // is recomputed for the shorter range, so it is the delay-slot rule that refuses this entry.
    cut.range_len[1] = 8;
    uLong cut_crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(code.data()), 16);
    cut.crc = uint32_t(crc32(cut_crc, reinterpret_cast<const Bytef *>(more.data()), 8));
    EXPECT_EQ(overlay_entry_code_matches(&cut), 0);
    EXPECT_EQ(overlay_last_crc(), cut.crc);

    // A range running past the end of the 2 MiB of RAM does not fit (its
    // start is taken through the RAM mask, so 0x80200000 would be 0).
    OverlayManifestEntry far = e;
    far.range_start[1] = 0x801FFFFCu;
    // 0x1FFFFC + 8 is 0x200004, past the end, while + 4 ends exactly at 0x200000 and fits.
    // 0x1F800000 is the scratchpad, refused although its low 21 bits are zero.
    EXPECT_EQ(overlay_range_fits(0x801FFFFCu, 8), 0);
    EXPECT_EQ(overlay_range_fits(0x801FFFFCu, 4), 1);
    EXPECT_EQ(overlay_range_fits(0x80200000u, 4), 1);
    EXPECT_EQ(overlay_range_fits(0x1F800000u, 4), 0);
    EXPECT_EQ(overlay_entry_code_matches(&far), 0);
    // The CRC recorded for the cut entry is replaced by 0, so a range that does not fit leaves no
    // earlier value behind.
    EXPECT_EQ(overlay_last_crc(), 0u);
}

}  // namespace
