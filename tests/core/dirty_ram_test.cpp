// Dirty-RAM text tracking against a hand-written translated set: stores that
// change game text are noticed and a stale translated body never runs;
// kernel blessing against the ROM with its limits; PSX_FORCE_INTERP.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/exec_neighbours.h"
#include "core/neighbour_services.h"
#include "guest_runner.h"

namespace {

using core_test::put_ram_word;

// The translated set: one function at 0x80010B90 whose guest code is
// "JR ra; ORI v0, zero, 111". Its translated body does the same and counts
// its runs.
constexpr uint32_t kFn = 0x80010B90u;
constexpr uint32_t kJrRa = 0x03E00008u;
constexpr uint32_t kOriV0_111 = 0x3402006Fu;
constexpr uint32_t kOriV0_222 = 0x340200DEu;
int g_native_runs;

void translated_fn(CPUState *cpu) {
    ++g_native_runs;
    cpu->gpr[2] = 111;
    cpu->pc = cpu->gpr[31];
}

// A second translated set for the same text, whose body answers 333.
int g_other_runs;
void other_translated_fn(CPUState *cpu) {
    ++g_other_runs;
    cpu->gpr[2] = 333;
    cpu->pc = cpu->gpr[31];
}

uint16_t s_index[16] = {1};
const GameDispatchEntry s_entries[] = {{kFn, 0, 0, 1, translated_fn}};
const GameCodeRange s_ranges[] = {{kFn, 8}};
const PsxGameDispatchTables s_tables = {s_index, 0x10B90u, 16, s_entries, 1, s_ranges, 1, 0x10000u, 0x3DFFFu};
const GameDispatchEntry s_other_entries[] = {{kFn, 0, 0, 1, other_translated_fn}};
const PsxGameDispatchTables s_other_tables = {s_index,          0x10B90u, 16,      s_other_entries, 1,
                                              s_ranges,         1,        0x10000u, 0x3DFFFu};

struct DirtyRamTest : testing::Test {
    core_test::GuestMachine m;
    std::vector<uint8_t> image;

    void SetUp() override {
        unsetenv("PSX_FORCE_INTERP");
        dirty_ram_switches_forget();
        m.boot();
        put_ram_word(kFn, kJrRa);
        put_ram_word(kFn + 4, kOriV0_111);
        // The reference image: the text as translated (0x10000..0x20000).
        image.assign(memory_get_ram_ptr() + 0x10000, memory_get_ram_ptr() + 0x20000);
        dirty_ram_register_text_image(0x10000u, image.data(), uint32_t(image.size()));
        psx_dispatch_register_game_tables(&s_tables);
        g_native_runs = 0;
    }
    void TearDown() override {
        psx_dispatch_register_game_tables(nullptr);
        unsetenv("PSX_FORCE_INTERP");
        dirty_ram_switches_forget();
        text_ref_image = nullptr;
    }

    uint32_t call(uint32_t target) {
        m.cpu.gpr[2] = 0;
        m.cpu.gpr[31] = 0;
        m.run_dispatched(target);
        return m.cpu.gpr[2];
    }
    static bool modified(uint32_t phys) {
        return (dirty_ram_text_modified_bitmap_word(phys >> 17) >> ((phys >> 12) & 31)) & 1u;
    }
};

TEST_F(DirtyRamTest, ChangedCodeNeverRunsItsStaleTranslatedBody) {
    EXPECT_EQ(call(kFn), 111u);
    EXPECT_EQ(g_native_runs, 1) << "intact text runs translated";

    psx_write_word(kFn + 4, kOriV0_111);
    EXPECT_FALSE(modified(0x10B94u)) << "storing the same value marks nothing";
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0u);

    psx_write_word(kFn + 4, kOriV0_222);
    EXPECT_TRUE(modified(0x10B94u));
    EXPECT_EQ(call(kFn), 222u) << "the new code is interpreted";
    EXPECT_EQ(g_native_runs, 1) << "the stale body did not run";
    EXPECT_EQ(psx_game_text_native_ok(kFn), 0);
    uint64_t count = 0;
    DirtyRamExactMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&count, &last);
    EXPECT_GE(count, 1u);
    EXPECT_EQ(last.mismatch, 0x10B94u);
    EXPECT_EQ(last.live, 0xDEu);
    EXPECT_EQ(last.ref, 0x6Fu);

    // Restoring the bytes: the page stays a candidate, the comparison finds
    // it equal again, and the body runs.
    psx_write_word(kFn + 4, kOriV0_111);
    EXPECT_TRUE(modified(0x10B94u));
    EXPECT_EQ(call(kFn), 111u);
    EXPECT_EQ(g_native_runs, 2);
}

TEST_F(DirtyRamTest, DataBesideTheCodeChangesWithoutStoppingTheTranslatedBody) {
    EXPECT_EQ(call(kFn), 111u);
    // The word after the function's range, on the same page: game data.
    psx_write_word(kFn + 8, 0x12345678u);
    EXPECT_TRUE(modified(0x10B98u));
    EXPECT_EQ(psx_game_text_native_ok(kFn), 1);
    EXPECT_EQ(call(kFn), 111u);
    EXPECT_EQ(g_native_runs, 2) << "data stores leave the code translated";
    // A byte store into the range after the data store still counts.
    psx_write_byte(kFn + 4, 0xDEu);
    EXPECT_EQ(psx_game_text_native_ok(kFn), 0);
    EXPECT_EQ(call(kFn), 222u);
    EXPECT_EQ(g_native_runs, 2);
}

TEST_F(DirtyRamTest, NewlyRegisteredTablesAnswerWithTheirOwnBodies) {
    EXPECT_EQ(call(kFn), 111u);
    EXPECT_EQ(call(kFn), 111u);
    EXPECT_EQ(g_native_runs, 2);
    g_other_runs = 0;
    psx_dispatch_register_game_tables(&s_other_tables);
    EXPECT_EQ(call(kFn), 333u) << "the body of the tables now registered runs";
    EXPECT_EQ(g_other_runs, 1);
    EXPECT_EQ(g_native_runs, 2);
    psx_dispatch_register_game_tables(nullptr);
    EXPECT_EQ(psx_game_text_native_ok(kFn), 0) << "no tables, no translated body";
}

TEST_F(DirtyRamTest, SingleAddressCheckMarksADivergedPage) {
    EXPECT_EQ(dirty_ram_text_native_ok(0x10B90u), 1);
    psx_write_byte(0x80010C00u, 0x5Au);
    uint32_t diverged = dirty_ram_text_diverged_pages();
    EXPECT_EQ(dirty_ram_text_native_ok(0x10B90u), 0) << "the change lies within 256 bytes";
    EXPECT_EQ(dirty_ram_text_diverged_pages(), diverged + 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000u), 0) << "the page is diverged now";
    // Accepting the change into the reference clears the verdict.
    const uint8_t b = 0x5A;
    dirty_ram_text_bless(0x10C00u, &b, 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10B90u), 1);
}

TEST_F(DirtyRamTest, ForcedInterpretationKeepsEveryGameFunctionInterpreted) {
    setenv("PSX_FORCE_INTERP", "1", 1);
    dirty_ram_switches_forget();
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000u), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x00010000u), 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000u), 0) << "the kernel area follows its bitmap";
    psx_write_word(0x80001000u, 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x80001000u), 1);
    EXPECT_EQ(call(kFn), 111u);
    EXPECT_EQ(g_native_runs, 0);
}

TEST_F(DirtyRamTest, BitmapRangesAndRestore) {
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x1FF000u, 0x10000u);  // clamped to the 2 MiB end
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    dirty_ram_mark_executable_range(0x200000u, 4);  // outside RAM: nothing
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);

    std::vector<uint32_t> words(64, 0xFFFFFFFFu);
    dirty_ram_set_bitmap_words(words.data(), 64);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u) << "only 16 words for 2 MiB";
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);

    // Stores into the kernel area mark its page and advance the generation once.
    dirty_ram_reset_for_boot();
    gen = g_dirty_ram_code_gen;
    psx_write_half(0x80003002u, 7);
    psx_write_byte(0x80003003u, 7);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 1u << 3);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);

    // Overlay watch: stores into a watched page advance its generation.
    overlay_watch_set_range(0x120000u, 0x2000u);
    uint32_t sum = overlay_watch_pagegen_sum(0x120000u, 0x2000u);
    psx_write_word(0x80121000u, 1);
    psx_write_word(0x80121004u, 2);
    psx_write_word(0x80130000u, 3);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x120000u, 0x2000u), sum + 2);
    overlay_watch_clear_range(0x120000u, 0x2000u);
    psx_write_word(0x80121000u, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x120000u, 0x2000u), sum + 2);
}

// Kernel blessing over a made-up BIOS descriptor: window [0x500, 0x600) from
// ROM offset 0x10000, two bodies that overlap at 0x540..0x55F.
const PsxBiosKernelBody kBodies[] = {{0x500u, 0x500u, 0x560u}, {0x540u, 0x540u, 0x600u}};

struct KernelBlessTest : testing::Test {
    core_test::GuestMachine m;
    PsxBiosImage image{.kbless_ram_lo = 0x500u, .kbless_ram_hi = 0x600u, .kbless_rom_off = 0x10000u};

    void SetUp() override {
        unsetenv("PSX_KERNEL_BLESS");
        m.boot();
        psx_bios_image = &image;
        psx_bios_kernel_bodies = kBodies;
        psx_bios_kernel_body_count = 2;
        psx_kernel_bless_reset_for_boot();
        // The kernel copied from ROM into RAM, as the BIOS does.
        std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + 0x10000, 0x100);
    }
    void TearDown() override {
        psx_bios_image = nullptr;
        psx_bios_kernel_bodies = nullptr;
        psx_bios_kernel_body_count = 0;
        psx_kernel_bless_reset_for_boot();
    }
};

TEST_F(KernelBlessTest, BodiesRunNativelyUntilAStoreChangesThem) {
    KernelBlessStats st0{};
    psx_kernel_bless_stats(&st0);  // the counters live for the process
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x544u), 0) << "not a body entry";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700u), 0) << "outside the window";
    KernelBlessStats st{};
    psx_kernel_bless_stats(&st);
    EXPECT_EQ(st.verified, 2u);
    EXPECT_EQ(st.verifies - st0.verifies, 2u);

    // A store that both bodies contain invalidates both; the next question
    // compares again and finds the change.
    psx_write_word(0x80000550u, 0xDEADBEEFu);
    psx_kernel_bless_stats(&st);
    EXPECT_EQ(st.invalidations - st0.invalidations, 2u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 0);
    psx_kernel_bless_stats(&st);
    EXPECT_EQ(st.mismatched, 2u);
    EXPECT_EQ(st.verifies - st0.verifies, 4u);
}

TEST_F(KernelBlessTest, InterpretedKernelCodeHandsOverWhereAPatchRangeEndsInBlessedCode) {
    // The runtime patched [0x520, 0x540) with its own code (eight NOPs);
    // comparisons skip it, so both bodies stay blessed.
    const PsxKernelPatchRange patch[] = {{0x520u, 0x540u}};
    psx_bios_kernel_patch_ranges = patch;
    psx_bios_kernel_patch_range_count = 1;
    psx_kernel_bless_reset_for_boot();
    for (uint32_t a = 0x520u; a < 0x540u; a += 4) psx_write_word(0x80000000u | a, 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540u), 1);
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x80000520u, 0), 1);
    EXPECT_EQ(m.cpu.pc, 0x80000540u) << "the run ends where the blessed code resumes";
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
}

TEST_F(KernelBlessTest, TooManyBodiesTurnBlessingOff) {
    std::vector<PsxBiosKernelBody> many(4097);
    for (uint32_t i = 0; i < many.size(); ++i) many[i] = {0x500u + i * 4, 0x500u + i * 4, 0x504u + i * 4};
    psx_bios_kernel_bodies = many.data();
    psx_bios_kernel_body_count = 4097;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 0);
    psx_bios_kernel_body_count = 4096;
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 1);
    psx_bios_kernel_bodies = kBodies;
}

TEST_F(KernelBlessTest, SwitchedOffByTheEnvironment) {
    setenv("PSX_KERNEL_BLESS", "0", 1);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500u), 0);
    unsetenv("PSX_KERNEL_BLESS");
}

TEST_F(KernelBlessTest, WindowBeyondTheRomStopsTheProgram) {
    image =
        PsxBiosImage{.kbless_ram_lo = 0x500u, .kbless_ram_hi = 0x600u, .kbless_rom_off = 524289u - 0x100u};
    psx_kernel_bless_reset_for_boot();
    EXPECT_EXIT(psx_kernel_bless_dispatchable(0x500u), testing::ExitedWithCode(1),
                "FATAL: psx_bios_image kbless window \\[0x7FF01,\\+0x100\\) exceeds the 524288-byte ROM");
}

}  // namespace
