// Mod arenas: bump allocation, the snapshot section and its layout cookie,
// the render-pass page journal with its rollback, the store path handed to
// the render-pass transaction, and the arenas' hash.

#include <cstring>
#include <vector>

#include "core/arena_journal.h"
#include "core/core_render_pass_hooks.h"
#include "core/mod_arenas.h"
#include "core_harness.h"

namespace {

// Holds what the fake transaction last received, plus the answer it gives. The default result of
// -1 stays in force until a test scripts another one, and SetUp puts a fresh Seen here for each
// test.
struct Seen {
    int calls = 0;
    RenderPassStoreContext ctx{};
    uint32_t address = 0, value = 0, width = 0;
    int result = -1;
};
Seen g_seen;

}  // namespace

// The render-pass transaction as these tests see it: records what it is
// given and answers with a scripted result.
extern "C" int render_pass_store_to(const RenderPassStoreContext *ctx, uint32_t address, uint32_t value,
                                    uint32_t width) {
    ++g_seen.calls;
    // Copies the context by value, so a test can still read its fields once the store has
    // returned.
    g_seen.ctx = *ctx;
    g_seen.address = address;
    g_seen.value = value;
    g_seen.width = width;
    return g_seen.result;
}

namespace {

// Swaps the transaction hook for the recording fake and starts each test with empty arenas and no
// active pass. A test that sets the pass flag relies on TearDown to clear it if an assertion ends
// the test early.
struct ArenaTest : ::testing::Test {
    void SetUp() override {
        core_test::boot();
        g_psx_render_pass_active = 0;
        // The pass flag has to be clear by now, because a reset during an active pass is refused
        // and returns 0.
        ASSERT_EQ(psx_mod_memory_reset_session(), 1);
        g_seen = Seen{};
        saved_store_to = g_core_render_pass_hooks.render_pass_store_to;
        g_core_render_pass_hooks.render_pass_store_to = render_pass_store_to;
    }
    void TearDown() override {
        g_core_render_pass_hooks.render_pass_store_to = saved_store_to;
        // Cleared before the reset for the same reason as in SetUp; otherwise allocations would
        // carry over into the next test.
        g_psx_render_pass_active = 0;
        psx_mod_memory_reset_session();
    }
    int (*saved_store_to)(const RenderPassStoreContext *, uint32_t, uint32_t, uint32_t) = nullptr;
};

TEST_F(ArenaTest, BumpAllocation) {
    // Zero is the failure answer. Refused here are an alignment that is no power of two, an
    // alignment of 8192 and an empty request.
    EXPECT_EQ(psx_mod_memory_alloc(16, 3), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 8192), 0u);
    EXPECT_EQ(psx_mod_memory_alloc(0, 4), 0u);
    // Alignment 0 is accepted and adds no padding. Getting the base address also shows that the
    // three refused requests used up nothing, and the next block starts right behind the 5 bytes.
    ASSERT_EQ(psx_mod_memory_alloc(5, 0), 0x9F000000u);
    EXPECT_EQ(psx_mod_memory_alloc(16, 0), 0x9F000005u);
    psx_mod_memory_reset_session();
    psx_mod_memory_alloc(5, 1);
    // The used count of 5 is rounded up to 8 for the alignment, so the block covers offsets 8 to
    // 23 and the count ends at 24, padding included.
    EXPECT_EQ(psx_mod_memory_alloc(16, 8), 0x9F000008u);
    EXPECT_EQ(mod_memory_used, 24u);

    // Exactly the rest fits; one byte more fails and changes nothing.
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(0x100, 0), 0x80800000u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(PSX_MOD_GPU_DMA_BYTES - 0x100 + 1, 0), 0u);
    EXPECT_EQ(mod_gpu_dma_memory_used, 0x100u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(PSX_MOD_GPU_DMA_BYTES - 0x100, 0), 0x80800100u);
    EXPECT_EQ(psx_mod_gpu_dma_memory_alloc(1, 0), 0u);
}

TEST_F(ArenaTest, SnapshotSectionAndCookie) {
    // With nothing allocated there is no section at all: size and cookie are 0, writing leaves the
    // buffer alone and validation refuses whatever it is given.
    EXPECT_EQ(psx_mod_memory_snapshot_bytes(), 0u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0u);
    uint8_t untouched[4] = {7, 7, 7, 7};
    psx_mod_memory_snapshot_write(untouched);
    EXPECT_EQ(untouched[0], 7);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(untouched, 16), 0);

    uint32_t a = psx_mod_memory_alloc(64, 4);
    ASSERT_EQ(a, 0x9F000000u);
    for (int i = 0; i < 64; ++i) mod_memory[i] = uint8_t(i + 1);
    // A 16-byte header plus the 64 used bytes.
    ASSERT_EQ(psx_mod_memory_snapshot_bytes(), 80u);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0x0D4F20C2u);
    std::vector<uint8_t> snap(80);
    psx_mod_memory_snapshot_write(snap.data());
    // Read as little-endian 32-bit words, the header is 1, 0x00800000, 64 and 0; the third word
    // equals the used count. Any change to this layout breaks snapshots that were already written.
    const uint8_t header[16] = {1, 0, 0, 0, 0, 0, 0x80, 0, 64, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(snap.data(), header, 16), 0);
    // Arena bytes follow the header directly, so arena offset 0 lands at 16 and offset 63 at 79.
    EXPECT_EQ(snap[16], 1);
    EXPECT_EQ(snap[79], 64);

    // Another layout refuses the section and keeps its bytes.
    psx_mod_memory_reset_session();
    // 128 used bytes against the 64 in the snapshot. The 0xEE marker then shows whether a refused
    // read wrote anything.
    psx_mod_memory_alloc(128, 4);
    mod_memory[0] = 0xEE;
    EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), 80), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_read(snap.data(), 80), 0);
    EXPECT_EQ(mod_memory[0], 0xEE);

    // Rebuilds the layout the snapshot was taken with, so the refusals that follow come from the
    // short length and the altered header alone.
    psx_mod_memory_reset_session();
    psx_mod_memory_alloc(64, 4);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), 79), 0);
    std::vector<uint8_t> bad = snap;
    bad[0] = 2;
    EXPECT_EQ(psx_mod_memory_snapshot_validate(bad.data(), 80), 0);
    EXPECT_EQ(psx_mod_memory_snapshot_validate(snap.data(), 80), 1);
    ASSERT_EQ(psx_mod_memory_snapshot_read(snap.data(), 80), 1);
    EXPECT_EQ(mod_memory[0], 1);
    EXPECT_EQ(mod_memory[63], 64);
    EXPECT_EQ(mod_memory[64], 0) << "bytes past the used count are not touched";
}

TEST_F(ArenaTest, RenderPassJournalsEachPageOnceAndRollsBack) {
    // Two whole 4096-byte pages, starting on a page boundary, so offsets 0 to 0xFFF share one page
    // and 0x1000 opens the second.
    uint32_t buf = psx_mod_gpu_dma_memory_alloc(0x2000, 4096);
    ASSERT_EQ(buf, 0x80800000u);
    // Written before the pass starts, so this is the value the rollback has to bring back.
    psx_write_word(buf + 0x10, 0x11111111u);
    const uint64_t pages = g_render_pass_mod_pages;

    g_psx_render_pass_active = 1;
    EXPECT_EQ(psx_mod_memory_reset_session(), 0);
    EXPECT_EQ(mod_gpu_dma_memory_used, 0x2000u) << "a refused reset changes nothing";
    // Three widths, one page: offset 0xFFF is its last byte. The first store journals the page and
    // the other two find it already saved, so the count stays at 1.
    psx_write_word(buf + 0x10, 0xAAAAAAAAu);
    psx_write_half(buf + 0x20, 0xBBBBu);
    psx_write_byte(buf + 0xFFF, 0xCCu);
    EXPECT_EQ(render_pass_mod_journal_count(), 1u);
    EXPECT_EQ(g_render_pass_mod_pages, pages + 1);
    // Stores land in the arena at once and reads see them during the pass; the journal is what
    // makes them reversible.
    EXPECT_EQ(psx_read_word(buf + 0x10), 0xAAAAAAAAu);
    EXPECT_EQ(mod_gpu_dma_memory[0xFFF], 0xCC);
    // A store in the next page journals that page too.
    psx_write_half(buf + 0x1000, 0xDDDDu);
    EXPECT_EQ(render_pass_mod_journal_count(), 2u);
    // Stores past the used part of an arena are not arena stores.
    psx_write_word(buf + 0x2000, 0x12345678u);
    // One call in total, so none of the earlier arena stores reached the transaction.
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.address, buf + 0x2000);

    render_pass_mod_arenas_rollback();
    g_psx_render_pass_active = 0;
    EXPECT_EQ(render_pass_mod_journal_count(), 0u);
    EXPECT_EQ(psx_read_word(buf + 0x10), 0x11111111u);
    EXPECT_EQ(mod_gpu_dma_memory[0xFFF], 0);
    EXPECT_EQ(mod_gpu_dma_memory[0x1000], 0);

    // A new pass journals the page again.
    g_psx_render_pass_active = 1;
    psx_write_word(buf + 0x10, 0x22222222u);
    EXPECT_EQ(render_pass_mod_journal_count(), 1u);
    g_psx_render_pass_active = 0;
    // This pass ended without a rollback. The reset is accepted again and also discards the
    // journal entry it left behind, along with the page counter.
    EXPECT_EQ(psx_mod_memory_reset_session(), 1);
    EXPECT_EQ(render_pass_mod_journal_count(), 0u);
    EXPECT_EQ(g_render_pass_mod_pages, 0u);
}

TEST_F(ArenaTest, OtherStoresGoToTheTransactionAndDropsAreCounted) {
    g_psx_render_pass_active = 1;
    struct Case {
        uint32_t address, value, width;
        int result;
    } cases[] = {
        {0x80001000u, 0xCAFEF00Du, 4, -1},
        {0x1F800010u, 0x1234u, 2, 3},
        {0x1F801070u, 0x5u, 1, 5},
    };
    uint64_t drops[6];
    // The counters are compared as differences from this copy, so the test does not depend on what
    // they held before.
    std::memcpy(drops, g_render_pass_dropped_writes, sizeof drops);
    for (const Case &c : cases) {
        // The answer has to be scripted before the store, since the fake returns it from inside
        // the call.
        g_seen.result = c.result;
        if (c.width == 4)
            psx_write_word(c.address, c.value);
        else if (c.width == 2)
            psx_write_half(c.address, c.value);
        else
            psx_write_byte(c.address, c.value);
        EXPECT_EQ(g_seen.address, c.address);
        EXPECT_EQ(g_seen.value, c.value);
        EXPECT_EQ(g_seen.width, c.width);
        EXPECT_EQ(g_seen.ctx.ram, memory_get_ram_ptr());
        EXPECT_EQ(g_seen.ctx.ram_size, g_psx_ram_size);
        EXPECT_EQ(g_seen.ctx.scratchpad, memory_get_scratchpad_ptr());
        EXPECT_EQ(g_seen.ctx.scratchpad_size, 1024u);
        EXPECT_EQ(g_seen.ctx.isolated_cache, 0u);
        EXPECT_EQ(g_seen.ctx.mmio_write, &render_pass_mmio_write);
    }
    g_psx_render_pass_active = 0;
    EXPECT_EQ(g_seen.calls, 3);
    // A result of 3 or 5 raises the counter at that index by one. The word store answered -1, and
    // slot 0 stays as it was.
    EXPECT_EQ(g_render_pass_dropped_writes[3], drops[3] + 1);
    EXPECT_EQ(g_render_pass_dropped_writes[5], drops[5] + 1);
    EXPECT_EQ(g_render_pass_dropped_writes[0], drops[0]);
    uint32_t ram;
    // 0x80001000 is offset 0x1000 in RAM. The fake stores nothing, so the word must not have
    // become 0xCAFEF00D.
    std::memcpy(&ram, memory_get_ram_ptr() + 0x1000, 4);
    EXPECT_EQ(ram, 0u) << "the transaction, not the path, performs the store";
}

TEST_F(ArenaTest, HashIsFnv1a64OverUsedBytes) {
    // The hash of two empty arenas is a fixed value, not zero.
    EXPECT_EQ(render_pass_mod_arenas_hash(), 0x14650FB0739D0383ull);
    psx_mod_memory_alloc(8, 4);
    psx_mod_gpu_dma_memory_alloc(4, 4);
    // Fills 4 of the 8 used bytes in the first arena and all 4 in the second, so the hash and the
    // cookie cover both arenas in use.
    psx_write_word(0x9F000000u, 0x44332211u);
    psx_write_word(0x80800000u, 0xABABABABu);
    EXPECT_EQ(render_pass_mod_arenas_hash(), 0x7B25BBD6BA24A71Full);
    EXPECT_EQ(psx_mod_memory_layout_cookie(), 0x454F489Eu);
}

}  // namespace
