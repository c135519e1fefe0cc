// Movie decoder state section and start-up self-check: a section restores
// exactly what was saved, malformed sections and failed restores leave the
// decoder untouched, and a self-check mismatch names what differed.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/mdec.h"
#include "devices/mdec_internal.h"
#include "mdec_test_util.h"
#include "psx_cycles.h"

using namespace mdec_test;

namespace {

inline void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// A decoder mid-way through a movie: its own tables, signed 24-bit output
// of one macroblock partly read, DMA-in enabled.
void busy_decoder() {
    mdec_init();
    uint8_t luma[64], chroma[64];
    for (int i = 0; i < 64; ++i) luma[i] = uint8_t(i * 3 + 1), chroma[i] = uint8_t(i + 5);
    set_quant(luma, chroma);
    std::vector<uint16_t> s;
    for (int b = 0; b < 6; ++b) dc_block(s, 17 * b);
    send(decode_cmd(2, true, false, s.size()), s);
    for (int i = 0; i < 7; ++i) mdec_read(kData);
    mdec_read(kCtrl);
    mdec_write(kCtrl, 0x40000000u);
}

std::vector<uint8_t> save() {
    std::vector<uint8_t> b(mdec_snapshot_bytes());
    mdec_snapshot_write(b.data());
    return b;
}

TEST(MdecState, RoundTripRestoresEverything) {
    psx_cycle_count = 9000000;
    busy_decoder();
    psx_cycle_count = 9001000;
    std::vector<uint8_t> a = save();
    ASSERT_EQ(a.size(), 340u + 2 * mdec.input_count + mdec.output_size);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[332], 0xE8);  // colour age 1000 cycles
    EXPECT_EQ(a[333], 0x03);

    mdec_init();
    psx_cycle_count = 20000000;
    ASSERT_EQ(mdec_snapshot_validate(a.data(), uint32_t(a.size())), 1);
    ASSERT_EQ(mdec_snapshot_read(a.data(), uint32_t(a.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 1000);
    std::vector<uint8_t> b = save();
    EXPECT_EQ(a, b);
    // The restored output continues where it was read to.
    EXPECT_EQ(mdec.output_pos, 28u);
    EXPECT_EQ(drain().size(), 768u - 28u);
    psx_cycle_count = 0;
}

TEST(MdecState, PendingParametersSurviveARestore) {
    mdec_init();
    mdec_write(kData, 0x30000010u);  // 32 halfwords expected
    mdec_write(kData, 0x00020001u);
    std::vector<uint8_t> a = save();
    mdec_init();
    ASSERT_EQ(mdec_snapshot_read(a.data(), uint32_t(a.size())), 1);
    const uint32_t decodes = mdec_get_decode_count();
    EXPECT_EQ(mdec.busy, 1);
    EXPECT_EQ(mdec.input_count, 2u);
    EXPECT_EQ(mdec.input[1], 2);
    // The rest of the command's parameters still fit.
    for (int i = 0; i < 15; ++i) mdec_write(kData, 0xFE00FE00u);
    EXPECT_EQ(mdec.busy, 0);
    EXPECT_EQ(mdec_get_decode_count(), decodes + 1);
}

TEST(MdecState, MalformedSectionsAreRefusedWithoutChange) {
    busy_decoder();
    const std::vector<uint8_t> good = save();
    struct {
        const char *name;
        void (*spoil)(std::vector<uint8_t> &);
    } const cases[] = {
        {"short header", [](std::vector<uint8_t> &b) { b.resize(339); }},
        {"version 3", [](std::vector<uint8_t> &b) { put32(b, 0, 3); }},
        {"output smaller than its read position", [](std::vector<uint8_t> &b) { put32(b, 48, 800); }},
        {"too many parameters", [](std::vector<uint8_t> &b) { put32(b, 324, 0x400001); }},
        {"too much output", [](std::vector<uint8_t> &b) { put32(b, 328, 0x800001); }},
        {"truncated data", [](std::vector<uint8_t> &b) { b.pop_back(); }},
        {"busy command expecting more than any command can",
         [](std::vector<uint8_t> &b) { b[64] = 1, put32(b, 8, 0x20000); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        c.spoil(bad);
        busy_decoder();
        mdec.luma_quant[0] = 77;
        std::vector<uint8_t> before = save();
        EXPECT_EQ(mdec_snapshot_validate(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(mdec_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(save(), before);
    }
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 400), 0);
}

TEST(MdecState, FailedAllocationLeavesTheDecoderAsItWas) {
    busy_decoder();
    std::vector<uint8_t> big = save();
    // A section with more output than the decoder's buffer holds needs a
    // larger buffer.
    const uint32_t m = 64 * 1024;
    big.resize(340 + m);
    put32(big, 324, 0);
    put32(big, 328, m);
    put32(big, 48, 0);
    busy_decoder();
    std::vector<uint8_t> before = save();
    const uint8_t *out_before = mdec.output;
    g_mdec_realloc = [](void *, size_t) -> void * { return nullptr; };
    EXPECT_EQ(mdec_snapshot_read(big.data(), uint32_t(big.size())), 0);
    g_mdec_realloc = realloc;
    EXPECT_EQ(save(), before);
    EXPECT_EQ(mdec.output, out_before);
    EXPECT_EQ(mdec_snapshot_read(big.data(), uint32_t(big.size())), 1);
    EXPECT_EQ(mdec.output_size, m);
}

TEST(MdecState, ColourAgeOnLoad) {
    busy_decoder();
    std::vector<uint8_t> s = save();
    struct {
        uint32_t version;
        int64_t age;
        uint64_t now;
        bool never;
    } const cases[] = {
        {2, -1, 5000, true},   {2, 6000, 5000, true}, {2, 1000, 5000, false},
        {1, 1000, 5000, true}, {1, 999, 5000, false},
    };
    for (const auto &c : cases) {
        put32(s, 0, c.version);
        put32(s, 332, uint32_t(uint64_t(c.age)));
        put32(s, 336, uint32_t(uint64_t(c.age) >> 32));
        psx_cycle_count = c.now;
        ASSERT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 1);
        if (c.never)
            EXPECT_EQ(mdec_last_color_decode_cycle, MDEC_NEVER_DECODED) << c.version << " " << c.age;
        else
            EXPECT_EQ(mdec_color_age_cycles(), c.age);
    }
    psx_cycle_count = 0;
}

// Fast paths that differ from the definitions in one value each.
void broken_idct(int16_t block[64], const MdecIdctTable *t) {
    mdec_idct_fast(block, t);
    block[5] ^= 1;
}
// Wrong only for a block with an empty row and a coefficient besides DC,
// which the sparse quantisation-scale-0 blocks of the check provide.
void broken_sparse(int16_t block[64], const MdecIdctTable *t) {
    bool empty_row = false, ac = false;
    for (int r = 0; r < 8; ++r) {
        bool zero = true;
        for (int c = 0; c < 8; ++c) zero = zero && block[8 * r + c] == 0;
        empty_row = empty_row || zero;
    }
    for (int i = 1; i < 64; ++i) ac = ac || block[i] != 0;
    mdec_idct_fast(block, t);
    if (empty_row && ac) block[5] ^= 1;
}
void broken_row(uint8_t out[24], const int16_t y[8], const int16_t cr[4], const int16_t cb[4], int sgn) {
    mdec_color_row_fast(out, y, cr, cb, sgn);
    if (sgn) out[7] ^= 1;
}

TEST(MdecSelfCheck, TheRealPathsAgreeAndMismatchesAreNamed) {
    char why[200];
    EXPECT_EQ(mdec_selfcheck(&kMdecFastPaths, why, sizeof why), 1);
    EXPECT_STREQ(why, "");

    const MdecFastPaths bad_idct = {broken_idct, mdec_color_row_fast};
    EXPECT_EQ(mdec_selfcheck(&bad_idct, why, sizeof why), 0);
    EXPECT_NE(std::strstr(why, "IDCT differs at iteration 0, value 5"), nullptr) << why;

    const MdecFastPaths bad_sparse = {broken_sparse, mdec_color_row_fast};
    EXPECT_EQ(mdec_selfcheck(&bad_sparse, why, sizeof why), 0);
    EXPECT_NE(std::strstr(why, "IDCT differs on quantisation-scale-0 block"), nullptr) << why;

    const MdecFastPaths bad_row = {mdec_idct_fast, broken_row};
    EXPECT_EQ(mdec_selfcheck(&bad_row, why, sizeof why), 0);
    EXPECT_NE(std::strstr(why, "iteration 256 (signed), byte 7"), nullptr) << why;
}

TEST(MdecSelfCheckDeathTest, MismatchStopsTheRunWithTheReason) {
    const MdecFastPaths bad_idct = {broken_idct, mdec_color_row_fast};
    EXPECT_EXIT(mdec_selfcheck_or_halt(&bad_idct), ::testing::ExitedWithCode(1),
                "tessary: FATAL: MDEC self-check failed: IDCT differs at iteration 0");
}

}  // namespace
