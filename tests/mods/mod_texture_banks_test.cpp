// Texture banks: ids, the 256 MiB budget, forgetting, the resolver, the
// packet arenas and the decoding of bank ids and precision blocks.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/guest_runner.h"
#include "core/mod_arenas.h"
#include "mods/mod_interface.h"
#include "mods/mod_texture_banks.h"

namespace {

// The banks are global, so each test begins and ends with a reset. The renderer callback is a
// plain function pointer with no context argument, which is why the ranges it receives go into a
// static list.
struct TextureBankTest : ::testing::Test {
    static std::vector<std::pair<uint32_t, uint32_t>> &forgotten() {
        static std::vector<std::pair<uint32_t, uint32_t>> f;
        return f;
    }
    static void note_forget(uint32_t first, uint32_t count) { forgotten().push_back({first, count}); }

    void SetUp() override {
        core_test::boot();
        forgotten().clear();
        mod_texture_banks_set_renderer_forget(note_forget);
        // A full reset itself tells the renderer to forget banks, hence the second clear: a test
        // then sees just the ranges it causes. A result of 0 would mean the reset was refused.
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        forgotten().clear();
    }
    void TearDown() override {
        mod_texture_banks_reset_session();
        mod_texture_banks_set_renderer_forget(nullptr);
    }

    // Pixels count up from seed: image(4, 2, 7) holds 7 to 14 and image(4, 2, 8) holds 8 to 15,
    // the same size with different content.
    static std::vector<uint16_t> image(uint32_t w, uint32_t h, uint16_t seed) {
        std::vector<uint16_t> px(size_t(w) * h);
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint16_t(seed + i);
        return px;
    }
};

TEST_F(TextureBankTest, OnlyTheLowSixteenBitsPickABank) {
    const auto px = image(4, 2, 7);
    // The low half of 0x10000 is 0, which is no bank; 0x10001 comes down to bank 1.
    EXPECT_EQ(psx_mod_define_texture_bank(0x10000u, 4, 2, px.data()), 0);
    ASSERT_EQ(psx_mod_define_texture_bank(0x10001u, 4, 2, px.data()), 1);
    int w = -1, h = -1;
    const auto *got = static_cast<const uint16_t *>(mod_texture_bank_pixels(1, &w, &h));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(0, std::memcmp(got, px.data(), 16));
    EXPECT_NE(got, static_cast<const void *>(px.data())) << "the pixels are copied";

    // A defined bank is never replaced: the same image answers 1, any other 0.
    EXPECT_EQ(psx_mod_define_texture_bank(1, 4, 2, px.data()), 1);
    const auto other = image(4, 2, 8);
    EXPECT_EQ(psx_mod_define_texture_bank(1, 4, 2, other.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(1, 2, 4, px.data()), 0);
    EXPECT_EQ(0, std::memcmp(mod_texture_bank_pixels(1, &w, &h), px.data(), 16));

    // Bank 0, an empty side, or one step past 1024 by 512. px holds eight pixels, so an oversized
    // image has to be refused before its pixels are read.
    struct Bad {
        uint32_t bank, w, h;
    } bad[] = {{0, 1, 1}, {2, 0, 1}, {2, 1025, 1}, {2, 1, 0}, {2, 1, 513}};
    for (const Bad &b : bad) EXPECT_EQ(psx_mod_define_texture_bank(b.bank, b.w, b.h, px.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(2, 1, 1, nullptr), 0);
    EXPECT_EQ(mod_texture_bank_pixels(0x10000u, &w, &h), nullptr);
    EXPECT_EQ(mod_texture_bank_bytes(), 16u);
}

TEST_F(TextureBankTest, TheBudgetHoldsUntilBanksAreForgotten) {
    // Each full-size bank is 1 MiB: 256 fill the budget exactly.
    static const std::vector<uint16_t> full(1024 * 512, 0x1234);
    // 1024 x 512 pixels of 2 bytes are 1048576 bytes, and 256 such banks are 268435456.
    for (uint32_t id = 1; id <= 256; ++id)
        ASSERT_EQ(psx_mod_define_texture_bank(id, 1024, 512, full.data()), 1);
    EXPECT_EQ(mod_texture_bank_bytes(), 268435456u);
    const uint16_t one = 1;
    EXPECT_EQ(psx_mod_define_texture_bank(300, 1, 1, &one), 0) << "two bytes over the budget";
    ASSERT_EQ(psx_mod_forget_texture_bank_range(0x10005u, 2), 1) << "banks 5 and 6";
    EXPECT_EQ(forgotten().back(), (std::pair<uint32_t, uint32_t>{5, 2})) << "told to the renderer first";
    EXPECT_EQ(mod_texture_bank_bytes(), 268435456u - 2 * 1048576u);
    int w = -1, h = -1;
    EXPECT_EQ(mod_texture_bank_pixels(5, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(psx_mod_define_texture_bank(300, 1, 1, &one), 1);
}

TEST_F(TextureBankTest, ForgettingStaysInsideTheTable) {
    const uint16_t px = 5;
    ASSERT_EQ(psx_mod_define_texture_bank(65535, 1, 1, &px), 1);
    // 65535 is the last id, so a count of 2 would reach 65536. The range is refused as a whole,
    // not cut to fit, and the renderer hears nothing.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65535, 2), 0);
    // The id's high bits do not widen the range past the table.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0x1FFFFu, 2), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(0x10000u, 1), 0);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 0), 0);
    EXPECT_TRUE(forgotten().empty());
    EXPECT_EQ(psx_mod_forget_texture_bank_range(65535, 1), 1);
    EXPECT_EQ(mod_texture_bank_bytes(), 0u);
    EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 65535), 1);
}

struct Resolver {
    static int &calls() {
        static int n;
        return n;
    }
    static bool &define() {
        static bool d;
        return d;
    }
    // height comes before width here, the reverse of the lookup's arguments. Nothing is written
    // through the two pointers: the size the lookup reports, 3 by 2, comes from the bank defined
    // below.
    static void resolve(uint32_t bank, uint32_t bank_again, int *height, int *width) {
        ++calls();
        EXPECT_EQ(bank, bank_again);
        EXPECT_NE(height, nullptr);
        EXPECT_NE(width, nullptr);
        // While resolving, other lookups, forgetting and resets are refused.
        int w, h;
        // A nested lookup must not call the resolver again, or it would recurse without end; the
        // call counts in the test would show it.
        EXPECT_EQ(mod_texture_bank_pixels(bank + 1, &w, &h), nullptr);
        EXPECT_EQ(psx_mod_forget_texture_bank_range(1, 1), 0);
        EXPECT_EQ(mod_texture_banks_reset_session(), 0);
        EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
        static const uint16_t px[6] = {1, 2, 3, 4, 5, 6};
        if (define()) psx_mod_define_texture_bank(bank, 3, 2, px);
    }
};

TEST_F(TextureBankTest, TheResolverDefinesMissingBanksOnFirstUse) {
    Resolver::calls() = 0;
    Resolver::define() = false;
    psx_mod_set_texture_bank_resolver(Resolver::resolve);
    int w = -1, h = -1;
    EXPECT_EQ(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(Resolver::calls(), 2) << "asked again while the bank stays undefined";
    Resolver::define() = true;
    ASSERT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr);
    EXPECT_EQ(Resolver::calls(), 3);
    EXPECT_EQ(mod_texture_bank_pixels(9, nullptr, &h), nullptr);
}

TEST_F(TextureBankTest, ResetsDropEverythingButNotWhileARenderPassRuns) {
    const uint16_t px = 5;
    ASSERT_EQ(psx_mod_define_texture_bank(3, 1, 1, &px), 1);
    ASSERT_NE(psx_mod_alloc_texture_packet_memory(64, 4), 0u);
    psx_mod_set_texture_bank_batching(1);
    EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
    int w, h;
    EXPECT_NE(mod_texture_bank_pixels(3, &w, &h), nullptr) << "a plain session start keeps the banks";
    g_psx_render_pass_active = 1;
    // The argument picks the kind of start: 1 drops the banks and is refused during a render pass,
    // while 0 keeps them and goes through even then.
    EXPECT_EQ(mod_texture_banks_begin_session(1), 0);
    EXPECT_EQ(mod_texture_banks_begin_session(0), 1);
    // Has to go back to 0 before the test ends, or the reset in TearDown would be refused and the
    // bank would stay defined.
    g_psx_render_pass_active = 0;
    EXPECT_NE(mod_texture_bank_pixels(3, &w, &h), nullptr);
    ASSERT_EQ(mod_texture_banks_begin_session(1), 1);
    EXPECT_EQ(forgotten().back(), (std::pair<uint32_t, uint32_t>{1, 0xFFFF}));
    EXPECT_EQ(mod_texture_bank_pixels(3, &w, &h), nullptr);
    EXPECT_EQ(mod_texture_bank_bytes(), 0u);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "batching is off again";
}

TEST_F(TextureBankTest, BatchingNeedsABankNoMaskCheckAndAnAllowedBlend) {
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    psx_mod_set_texture_bank_batching(7);
    // Blend values 0, 1 and 3 pass; 2 is refused, and so are -1 and 4 just outside that range. The
    // setting of 7 above shows that batching is switched on by values other than 1.
    struct Case {
        int selected, mask, semi, want;
    } cases[] = {{1, 0, 0, 1},  {1, 0, 1, 1}, {1, 0, 3, 1}, {1, 0, 2, 0},
                 {1, 0, -1, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, {1, 0, 4, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(mod_texture_bank_batchable(c.selected, c.mask, c.semi), c.want)
            << c.selected << c.mask << c.semi;
}

// A shaded textured triangle carrying bank 0x1234 in words 3 and 6.
std::vector<uint32_t> packet(uint32_t command = 0x34u) {
    // The bank is split over the top bytes of two words: 0x34 in word 3 is the low half and 0x12
    // in word 6 the high half.
    return {command << 24, 0, 0, 0x34000000u, 0, 0, 0x12000000u, 0, 0};
}

TEST_F(TextureBankTest, PacketsNameBanksOnlyInsideTheirArenas) {
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u);
    // Nine words take 36 bytes. In an arena of 40, a packet at a ends at a + 36 and one at a + 4
    // ends exactly at a + 40; one at a + 8 would end at a + 44 and names no bank.
    const uint32_t a = psx_mod_alloc_texture_packet_memory(40, 4);
    ASSERT_NE(a, 0u);
    const auto words = packet();
    EXPECT_EQ(mod_texture_packet_bank(a, words.data(), 9), 0x1234u);
    EXPECT_EQ(mod_texture_packet_bank(a & 0x1FFFFFFFu, words.data(), 9), 0x1234u) << "addresses are physical";
    EXPECT_EQ(mod_texture_packet_bank(a + 4, words.data(), 9), 0x1234u) << "ends at the arena's end";
    EXPECT_EQ(mod_texture_packet_bank(a + 8, words.data(), 9), 0u) << "the packet ends past the arena";
    EXPECT_EQ(mod_texture_packet_bank(a - 4, words.data(), 9), 0u);
    EXPECT_EQ(mod_texture_packet_bank(a, words.data(), 8), 0u);
    EXPECT_EQ(mod_texture_packet_bank(a, nullptr, 9), 0u);
    for (uint32_t command : {0x37u, 0x30u, 0x38u}) {
        const auto other = packet(command);
        EXPECT_EQ(mod_texture_packet_bank(a, other.data(), 9),
                  command <= 0x37u && command >= 0x34u ? 0x1234u : 0u)
            << std::hex << command;
    }
    // Together with a these make 16. The refused request for 39 bytes must not have used up a
    // slot, or the last of them would fail.
    for (int i = 1; i < 16; ++i) ASSERT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << i;
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(40, 4), 0u) << "a 17th arena";
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    EXPECT_EQ(mod_texture_packet_bank(a, words.data(), 9), 0u) << "the reset dropped the arenas";
    EXPECT_NE(psx_mod_alloc_texture_packet_memory(40, 4), 0u);
}

TEST_F(TextureBankTest, PrecisionBlocksAreCheckedValueByValue) {
    // The arena lies in the mod GPU-DMA memory, where guest stores land.
    const uint32_t a = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(a, 0u);
    // GPU-DMA memory after the arena, which is no packet memory.
    ASSERT_EQ(psx_mod_alloc_gpu_dma_memory(64, 4), a + 80);
    // Three w values, which must be above 0 and at most 1, then six coordinates from -2048 to
    // 2048. The values include both ends of the second range and the upper end of the first.
    const float good[9] = {1.0f, 0.5f, 0.25f, -2048.0f, 2048.0f, 0.5f, 1.5f, 10.0f, -3.0f};
    // The marker word follows the 36 bytes of the packet, and nine floats fill bytes 40 to 76, so
    // in 80 bytes the block fits at offsets 0 and 4. Blocks at these offsets overlap, so each is
    // written right before it is checked.
    auto write_block = [&](const float *values, uint32_t at) {
        psx_write_word(at + 36, 0x48545031u);
        for (int i = 0; i < 9; ++i) {
            uint32_t w;
            std::memcpy(&w, &values[i], 4);
            psx_write_word(at + 40 + 4 * i, w);
        }
    };
    float w[3] = {}, xy[6] = {};
    write_block(good, a + 4);
    EXPECT_EQ(mod_texture_packet_precision(a + 4, w, xy), 1) << "ends at the arena's end";
    write_block(good, a + 8);
    EXPECT_EQ(mod_texture_packet_precision(a + 8, w, xy), 0) << "the block ends past the arena";
    write_block(good, a);
    ASSERT_EQ(mod_texture_packet_precision(a, w, xy), 1);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[2], 0.25f);
    EXPECT_EQ(xy[0], -2048.0f);
    EXPECT_EQ(xy[5], -3.0f);

    // One value at a time is spoilt in a fresh copy of good. NaN needs its own case: it fails
    // every ordering test, so a check that looks for values outside the range would let it
    // through.
    struct Bad {
        int index;
        float value;
    } bad[] = {{0, 0.0f},
               {1, 1.5f},
               {2, -0.5f},
               {3, 2048.5f},
               {8, -2049.0f},
               {4, __builtin_inff()},
               {1, __builtin_nanf("")}};
    for (const Bad &b : bad) {
        float values[9];
        std::memcpy(values, good, sizeof values);
        values[b.index] = b.value;
        write_block(values, a);
        EXPECT_EQ(mod_texture_packet_precision(a, w, xy), 0) << b.index << " " << b.value;
    }
    write_block(good, a);
    psx_write_word(a + 36, 0x48545032u);
    EXPECT_EQ(mod_texture_packet_precision(a, w, xy), 0) << "wrong magic";
}

TEST_F(TextureBankTest, PrecisionBlocksNeedAnArenaOfEightyBytes) {
    // A block ending at byte 76 would fit exactly, and 1.0 is valid in all nine places, so the
    // refusal can come from the arena's size alone.
    const uint32_t a = psx_mod_alloc_texture_packet_memory(76, 4);
    ASSERT_NE(a, 0u);
    psx_write_word(a + 36, 0x48545031u);
    for (int i = 0; i < 9; ++i) psx_write_word(a + 40 + 4 * i, 0x3F800000u);  // 1.0
    float w[3], xy[6];
    EXPECT_EQ(mod_texture_packet_precision(a, w, xy), 0);
}

}  // namespace
