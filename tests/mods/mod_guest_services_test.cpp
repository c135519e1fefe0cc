// Guest services: guest calls and their cycle accounting, host writes into
// RAM, SPU uploads and VRAM image loads.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/core_native_hooks.h"
#include "core/cycle_scale.h"
#include "core/guest_runner.h"
#include "devices/spu.h"
#include "gpu/core/gpu.h"
#include "mods/mod_guest_services.h"
#include "psx_cycles.h"

namespace {

// Checks every service by its answer and by the state it leaves in the emulated machine:
// registers, the cycle counter, RAM, SPU RAM, GPU counters and VRAM. The guest-call tests share a
// fixture that boots a machine and loads a guest program, then find their callees by symbol. The
// other suites boot the core themselves, and the two upload suites first place source words in
// guest RAM. A refused request answers 0, and the RAM and image tests also prove that it stored or
// sent nothing.
struct GuestCallTest : ::testing::Test {
    core_test::GuestMachine m;
    core_test::GuestProgram prog;
    static constexpr uint32_t kReturn = 0x80001000u;

    void SetUp() override {
        m.boot();
        // A fatal failure here leaves SetUp before the start, and gtest then skips the test body,
        // so no test looks up symbols in a program that failed to load.
        ASSERT_TRUE(core_test::load_guest_program("mod_calls", prog));
        m.start(prog);
    }
};

TEST_F(GuestCallTest, AnswersTheCalleesResultAndKeepsEveryRegister) {
    // A guest call has to use r2, r4 and r31 for its result, first argument and return address, so
    // finding these values afterwards means they were put back.
    m.cpu.gpr[2] = 0xDEAD0002u;
    m.cpu.gpr[4] = 0x44u;
    m.cpu.gpr[8] = 0x88u;
    m.cpu.gpr[31] = 0x80050000u;
    m.cpu.hi = 0x1234u;
    m.cpu.lo = 0x5678u;
    m.cpu.pc = 0x80060000u;
    const CPUState before = m.cpu;
    // Each argument fills its own decimal digit, 1 + 20 + 300 + 4000 = 4321, so a dropped or
    // doubled argument changes the sum visibly.
    EXPECT_EQ(psx_mod_call_guest(&m.cpu, prog.symbol("sum_pair"), kReturn, 1, 20, 300, 4000), 4321u);
    EXPECT_EQ(0, std::memcmp(before.gpr, m.cpu.gpr, sizeof before.gpr))
        << "r2 and the rest keep their values";
    EXPECT_EQ(m.cpu.hi, 0x1234u);
    EXPECT_EQ(m.cpu.lo, 0x5678u);
    EXPECT_EQ(m.cpu.pc, 0x80060000u);
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
    EXPECT_EQ(psx_mod_call_guest(nullptr, prog.symbol("sum_pair"), kReturn, 1, 2, 3, 4), 0u);
}

TEST_F(GuestCallTest, UnchargedCallsTakeNoGuestTimeWithinTheirBudget) {
    // 250,000 rounds of four instructions: at least a million cycles.
    const uint32_t spin = prog.symbol("spin");
    const uint64_t start = psx_get_cycle_count();
    // Starts at a value the call does not answer with, so the 0 expected below proves that the
    // output was written.
    int32_t overran = -1;
    uint64_t used = 0;
    EXPECT_EQ(
        psx_mod_call_guest_uncharged_counted(&m.cpu, spin, kReturn, 250000, 0, 0, 0, 0, &overran, &used),
        250000u);
    EXPECT_EQ(overran, 0);
    EXPECT_GE(used, 1000000u);
    EXPECT_EQ(psx_get_cycle_count(), start) << "no limit: the call took no guest time";

    overran = -1;
    // The budget of 1000 is far below the million cycles needed, yet the result is still 250000:
    // overrunning changes the accounting and does not cut the call short.
    EXPECT_EQ(psx_mod_call_guest_uncharged(&m.cpu, spin, kReturn, 250000, 0, 0, 0, 1000, &overran), 250000u);
    EXPECT_EQ(overran, 1);
    EXPECT_GT(psx_get_cycle_count(), start + 1000) << "past the budget the cycles stay charged";
}

TEST_F(GuestCallTest, AnUnchargedCallInsideAnOpenSpanRunsCharged) {
    CycleSpanState outer{};
    ASSERT_EQ(psx_cycle_uncharged_begin(&outer, 0), 1);
    int32_t overran = -1;
    // The 99 has to be overwritten: a call that runs charged reports 0 used cycles instead of
    // leaving the variable alone.
    uint64_t used = 99;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&m.cpu, prog.symbol("spin"), kReturn, 100, 0, 0, 0, 0,
                                                   &overran, &used),
              100u);
    EXPECT_EQ(overran, 0);
    EXPECT_EQ(used, 0u) << "the call could not open a span of its own";
    EXPECT_EQ(psx_cycle_uncharged_active(), 1) << "the outer span is still open";
    // 100 rounds of four instructions give the lower bound of 400.
    EXPECT_GE(psx_cycle_uncharged_counted(), 400u) << "the call's cycles went to the outer span";
    psx_cycle_uncharged_end(&outer);
}

// Host stores seen through the data-shard write notes, which every store
// reports with its width while recording runs.
struct StoreLog {
    // The write hook is a plain function pointer and carries no state, so the log is static and
    // shared by all StoreLog objects.
    static std::vector<std::pair<uint32_t, int>> &log() {
        static std::vector<std::pair<uint32_t, int>> l;
        return l;
    }
    static void note(uint32_t address, int width) { log().push_back({address, width}); }

    // Member initialisers run before the constructor body, so the old hook and flag are captured
    // before they are replaced.
    void (*saved)(uint32_t, int) = g_core_native_hooks.ds_note_write;
    int32_t saved_recording = g_ds_recording;
    StoreLog() {
        log().clear();
        g_core_native_hooks.ds_note_write = note;
        g_ds_recording = 1;
    }
    // Restoring in the destructor also covers an ASSERT that leaves the test early.
    ~StoreLog() {
        g_core_native_hooks.ds_note_write = saved;
        g_ds_recording = saved_recording;
    }
};

TEST(ModHostWriteRam, LeadingBytesThenWordsThenTrailingBytes) {
    core_test::boot();
    const uint8_t data[7] = {1, 2, 3, 4, 5, 6, 7};
    using Log = std::vector<std::pair<uint32_t, int>>;
    {
        StoreLog stores;
        ASSERT_EQ(psx_mod_host_write_ram(0x80010001u, data, 7), 1);
        EXPECT_EQ(StoreLog::log(),
                  (Log{{0x80010001u, 1}, {0x80010002u, 1}, {0x80010003u, 1}, {0x80010004u, 4}}));
    }
    // The shift drops the byte at 0x80010000, which lies before the write. The bytes 1, 2, 3 above
    // it read as 0x030201 in little-endian order.
    EXPECT_EQ(core_test::ram_word(0x80010000u) >> 8, 0x030201u);
    EXPECT_EQ(core_test::ram_word(0x80010004u), 0x07060504u);
    {
        StoreLog stores;
        ASSERT_EQ(psx_mod_host_write_ram(0x80020000u, data, 3), 1);
        EXPECT_EQ(StoreLog::log(), (Log{{0x80020000u, 1}, {0x80020001u, 1}, {0x80020002u, 1}}));
    }
    EXPECT_EQ(psx_mod_host_write_ram(0x80020000u, nullptr, 0), 1);
    StoreLog stores;
    EXPECT_EQ(psx_mod_host_write_ram(0x80020000u, nullptr, 4), 0);
    // 0x801FFFFE + 3 = 0x80200001, one byte past the end, so the whole write is refused and not
    // shortened.
    EXPECT_EQ(psx_mod_host_write_ram(0x801FFFFEu, data, 3), 0) << "runs past the end of 2 MiB";
    EXPECT_EQ(psx_mod_host_write_ram(0xC0000000u, data, 1), 0);
    EXPECT_EQ(psx_mod_host_write_ram(0x80200000u, data, 1), 0);
    EXPECT_TRUE(StoreLog::log().empty()) << "a refusal stores nothing";
    EXPECT_EQ(psx_mod_host_write_ram(0xA01FFFFCu, data, 4), 1) << "the last word of RAM, uncached";
}

TEST(ModSpuUpload, CopiesGuestWordsAndWrapsAtTheEndOfSpuRam) {
    core_test::boot();
    spu_init();
    for (uint32_t i = 0; i < 4; ++i) core_test::put_ram_word(0x80030000u + 4 * i, 0xA0B0C0D0u + i);
    // 0x7FFF0 + 16 = 0x80000, so this upload ends exactly at the end of SPU RAM without wrapping.
    ASSERT_EQ(psx_mod_spu_upload(0x7FFF0u, 0x80030000u, 16, 1), 1);
    uint32_t got[4] = {};
    ASSERT_EQ(spu_ram_peek(0x7FFF0u, got, 16), 16u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], 0xA0B0C0D0u + i);
    EXPECT_EQ(spu_ctrl_read() & 0x30u, 0u) << "stop leaves the transfer mode off";

    // The start and the count are checked apart; the transfer address wraps
    // from the last word of SPU RAM to its first.
    ASSERT_EQ(psx_mod_spu_upload(0x7FFF8u, 0x80030000u, 16, 1), 1);
    // Eight bytes remain from 0x7FFF8, so two words land there and the other two at address 0.
    uint32_t tail[2] = {}, head[2] = {};
    ASSERT_EQ(spu_ram_peek(0x7FFF8u, tail, 8), 8u);
    ASSERT_EQ(spu_ram_peek(0, head, 8), 8u);
    EXPECT_EQ(tail[0], 0xA0B0C0D0u);
    EXPECT_EQ(tail[1], 0xA0B0C0D1u);
    EXPECT_EQ(head[0], 0xA0B0C0D2u);
    EXPECT_EQ(head[1], 0xA0B0C0D3u);

    // Refused in turn: a start past SPU RAM even with nothing to copy, a start that is not a
    // multiple of 8, a misaligned guest address, a count that is not whole words, a count above
    // 512 KiB, and a source running past the end of guest RAM.
    struct Case {
        uint32_t spu, guest, count;
    } refused[] = {
        {0x80000u, 0x80030000u, 0},  {0x7FFF4u, 0x80030000u, 4}, {0, 0x80030002u, 4},
        {0, 0x80030000u, 6},         {0, 0x80030000u, 0x80004u}, {0, 0x801FFFF8u, 16},
    };
    for (const Case &c : refused)
        EXPECT_EQ(psx_mod_spu_upload(c.spu, c.guest, c.count, 1), 0) << std::hex << c.spu;
    EXPECT_EQ(psx_mod_spu_upload(0, 0x80030000u, 0, 0), 1);
}

TEST(ModPsyqLoadImage, SendsWholeWordsAndLeavesDmaAsAnUploadWould) {
    core_test::boot();
    gpu_init();
    // Both halves of each word differ: the fifth is 0x0005000A, so a pixel taken from the wrong
    // half is noticed.
    for (uint32_t i = 0; i < 32; ++i) core_test::put_ram_word(0x80040000u + 4 * i, 0x00010002u * (i + 1));
    // Two pixels share a word and odd counts round up: 3x3 is 9 pixels in 5 words. The 16-word
    // image is the one that leaves DMA direction 2.
    struct Case {
        uint32_t w, h, words, direction;
    } cases[] = {{3, 3, 5, 0}, {6, 5, 15, 0}, {32, 1, 16, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        // Presets DMA direction 1, which no case expects, so a load that leaves the direction
        // alone fails.
        gpu_write_gp1(0x04000001u);
        const uint64_t before = g_gpu.gp0_write_count;
        ASSERT_EQ(psx_mod_psyq_load_image(100, 200, c.w, c.h, 0x80040000u), 1);
        EXPECT_EQ(g_gpu.gp0_write_count - before, 4 + c.words)
            << "cache clear, copy command, two words, data";
        EXPECT_EQ(g_gpu.vram_write_remaining, 0u) << "the copy took exactly its pixels";
        EXPECT_EQ((gpu_peek_gpustat() >> 29) & 3u, c.direction);
        // The last pixel is the low half of the last word (odd counts) or
        // its high half.
        const uint32_t n = c.w * c.h;
        const uint32_t last_word = 0x00010002u * c.words;
        const uint16_t want = (n & 1u) ? uint16_t(last_word) : uint16_t(last_word >> 16);
        EXPECT_EQ(vram[(200 + c.h - 1) * GPU_VRAM_WIDTH + 100 + c.w - 1], want);
    }
    // The last row needs two words from 0x801FFFFC, where one is left before the end of RAM.
    struct Bad {
        uint32_t x, y, w, h, src;
    } bad[] = {{0, 0, 0, 1, 0x80040000u},    {0, 0, 1025, 1, 0x80040000u}, {0, 0, 1, 513, 0x80040000u},
               {1024, 0, 1, 1, 0x80040000u}, {0, 512, 1, 1, 0x80040000u},  {0, 0, 1, 1, 0x80040002u},
               {0, 0, 4, 1, 0x801FFFFCu}};
    const uint64_t writes = g_gpu.gp0_write_count;
    for (const Bad &b : bad) EXPECT_EQ(psx_mod_psyq_load_image(b.x, b.y, b.w, b.h, b.src), 0);
    EXPECT_EQ(g_gpu.gp0_write_count, writes) << "a refusal sends nothing";
}

}  // namespace
