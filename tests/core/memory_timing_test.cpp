// Memory-access timing and the instruction cache: the access cost of timed
// loads by region and width (with and without device wait states), the
// overlap bookkeeping between loads, instruction-cache misses and refills,
// isolated-cache stores and the shadow copy.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/memory_timing.h"
#include "core_harness.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace {

struct TimingTest : testing::Test {
    CPUState cpu{};
    core_test::RecordingDevices devices;

    void SetUp() override {
        core_test::boot();
        psx_cpu_state_reset(&cpu);
        cpu.cop0[12] = 0;
        memory_set_sr_ptr(&cpu.cop0[12]);
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_ICACHE");
        unsetenv("PSX_LOAD_DELAY");
        unsetenv("PSX_POLL_PROOF");
        psx_memory_timing_switches_forget();
        psx_icache_reset();
    }
    void TearDown() override {
        unsetenv("PSX_MMIO_WAIT");
        unsetenv("PSX_ICACHE");
        psx_memory_timing_switches_forget();
        memory_set_sr_ptr(nullptr);
    }

    // Cycles one timed load charges on a fresh pipeline: the load's own
    // instruction step (1), the access cost, and 2 because no load was pending.
    uint64_t fresh_load_cycles(uint32_t address, uint32_t width) {
        psx_cpu_state_reset(&cpu);
        uint64_t before = psx_get_cycle_count();
        if (width == 4)
            psx_cyc_load_word_slow(&cpu, address, 8, 0);
        else if (width == 2)
            psx_cyc_load_half_slow(&cpu, address, 8, 0);
        else
            psx_cyc_load_byte(&cpu, address, 8, 0);
        return psx_get_cycle_count() - before;
    }
};

struct CostCase {
    uint32_t address;
    uint32_t word, half, byte;  // access cost with wait states on
    const char *what;
};

const CostCase kCosts[] = {
    {0x80001000u, 5, 5, 5, "main RAM"},
    {0xBFC00100u, 2, 2, 2, "BIOS ROM"},
    {0x1F000000u, 2, 2, 2, "mod RAM arena window"},
    {0x1F801C00u, 38, 18, 18, "SPU"},
    {0x1F801DFEu, 38, 18, 18, "SPU, last register"},
    {0x1F801800u, 26, 14, 8, "CD-ROM"},
    {0x1F801810u, 3, 3, 3, "GPU"},
    {0x1F801824u, 3, 3, 3, "MDEC"},
    {0x1F801010u, 3, 3, 3, "memory control"},
    {0x1F801040u, 3, 3, 3, "serial port"},
    {0x1F801070u, 3, 3, 3, "interrupt controller"},
    {0x1F8010F0u, 3, 3, 3, "DMA"},
    {0x1F801100u, 3, 3, 3, "timers"},
    {0x1F801060u, 2, 2, 2, "other I/O register (RAM size)"},
    {0x1F802020u, 2, 2, 2, "expansion 2"},
};

TEST_F(TimingTest, LoadCostByRegionAndWidth) {
    for (const CostCase &c : kCosts) {
        EXPECT_EQ(fresh_load_cycles(c.address, 4), 1u + c.word + 2) << c.what << " word";
        EXPECT_EQ(fresh_load_cycles(c.address, 2), 1u + c.half + 2) << c.what << " half";
        EXPECT_EQ(fresh_load_cycles(c.address, 1), 1u + c.byte + 2) << c.what << " byte";
    }
    // The scratchpad costs nothing beyond the instruction step and leaves no credit.
    EXPECT_EQ(fresh_load_cycles(0x1F800010u, 4), 1u);
    EXPECT_EQ(cpu.ld_pending_reg, 8u);
    EXPECT_EQ(cpu.ld_pending_value, 0);
}

TEST_F(TimingTest, WithoutWaitStatesDevicesCostLikeOtherUncachedMemory) {
    setenv("PSX_MMIO_WAIT", "0", 1);
    psx_memory_timing_switches_forget();
    for (const CostCase &c : kCosts) {
        bool device = (c.address & 0x1FFFFFFFu) >= 0x1F801000u && (c.address & 0x1FFFFFFFu) <= 0x1F802FFFu;
        uint32_t word = device ? 2 : c.word, narrow = device ? 2 : c.byte;
        EXPECT_EQ(fresh_load_cycles(c.address, 4), 1u + word + 2) << c.what;
        EXPECT_EQ(fresh_load_cycles(c.address, 1), 1u + narrow + 2) << c.what;
    }
}

TEST_F(TimingTest, OverlappingLoadsAndTheSameRegisterTwice) {
    // Two independent loads: the second is charged its cost without the +2,
    // its instruction step is covered by nothing (slot 0 credit is 0).
    uint64_t t0 = psx_get_cycle_count();
    psx_cyc_load_word_slow(&cpu, 0x80001000u, 8, 1u << 4);
    uint64_t t1 = psx_get_cycle_count();
    psx_cyc_load_word_slow(&cpu, 0x80001004u, 9, 1u << 4);
    uint64_t t2 = psx_get_cycle_count();
    EXPECT_EQ(t1 - t0, 8u);
    EXPECT_EQ(t2 - t1, 1u + 5u);
    EXPECT_EQ(cpu.ld_last_reg, 8u) << "the first load retired";
    EXPECT_EQ(cpu.ld_pending_reg, 9u);
    EXPECT_EQ(cpu.ld_pending_value, 5);

    // A load into the register still pending: the older credit moves to
    // entry 0 and the retired register reads as 0.
    psx_cyc_load_word_slow(&cpu, 0x80001008u, 9, 0);
    EXPECT_EQ(cpu.ld_last_reg, 0u);
    EXPECT_EQ(cpu.ld_pending_reg, 9u);
    EXPECT_EQ(cpu.ld_slot, 0u);

    // LWC2 costs one cycle less than a word into a general register and
    // takes no instruction step of its own; after a reset no load has
    // retired into the sink, so there is no +2.
    psx_cpu_state_reset(&cpu);
    uint64_t before = psx_get_cycle_count();
    psx_cyc_lwc2_read(&cpu, 0x80001000u);
    EXPECT_EQ(psx_get_cycle_count() - before, 4u);
    cpu.ld_last_reg = 32;
    before = psx_get_cycle_count();
    psx_cyc_lwc2_read(&cpu, 0x1F801C00u);
    EXPECT_EQ(psx_get_cycle_count() - before, 37u + 2u);
    EXPECT_EQ(cpu.ld_pending_reg, 32u);
}

TEST_F(TimingTest, InstructionCacheMissRefillsFromTheMissedWord) {
    uint64_t t = psx_get_cycle_count();
    auto cost = [&](uint32_t address) {
        psx_icache_fetch(&cpu, address);
        uint64_t now = psx_get_cycle_count();
        uint64_t c = now - t;
        t = now;
        return c;
    };
    EXPECT_EQ(cost(0x80010008u), 5u) << "miss at word 2 of its line";
    EXPECT_EQ(cost(0x8001000Cu), 0u) << "word 3 was filled";
    EXPECT_EQ(cost(0x80010008u), 0u);
    EXPECT_EQ(cost(0x80010000u), 7u) << "words before the miss stay invalid";
    EXPECT_EQ(cost(0x80010004u), 0u);
    EXPECT_EQ(cost(0x00010010u), 7u) << "KUSEG is cached";
    EXPECT_EQ(cost(0x00010014u), 0u);
    EXPECT_EQ(cost(0x80010010u), 7u) << "a different tag misses";
    EXPECT_EQ(cost(0xBFC00000u), 4u) << "KSEG1 is uncached";
    EXPECT_EQ(cost(0xBFC00000u), 4u) << "and never fills a line";
    psx_icache_reset();
    EXPECT_EQ(cost(0x8001000Cu), 4u) << "a reset invalidates every line";
}

TEST_F(TimingTest, InstructionCacheSwitchedOffCostsNothing) {
    setenv("PSX_ICACHE", "0", 1);
    psx_icache_reset();
    uint64_t t = psx_get_cycle_count();
    psx_icache_fetch(&cpu, 0x80010000u);
    psx_icache_fetch(&cpu, 0xBFC00000u);
    EXPECT_EQ(psx_get_cycle_count(), t);
    EXPECT_EQ(psx_icache_enabled(), 0);
}

TEST_F(TimingTest, IsolatedStoresRewriteCacheLinesNotMemory) {
    // Through the memory map: IsC set, cache control 0x804 (tag test), word 5
    // stored at 0x10 makes words 0 and 2 of line 1 valid, 1 and 3 invalid.
    psx_write_word(PSX_CACHE_CTRL_ADDR, 0x804u);
    cpu.cop0[12] = 1u << 16;
    psx_write_word(0x00000010u, 5u);
    cpu.cop0[12] = 0;
    EXPECT_EQ(g_psx_icache_tv[4], 0x10u);
    EXPECT_EQ(g_psx_icache_tv[5], 0x14u | 2u);
    EXPECT_EQ(g_psx_icache_tv[6], 0x18u);
    EXPECT_EQ(g_psx_icache_tv[7], 0x1Cu | 2u);
    uint32_t v = 1;
    ASSERT_TRUE(psx_peek_word(0x10u, &v));
    EXPECT_EQ(v, 0u) << "the store never reached RAM";

    // Without the tag test every isolated store invalidates its line.
    psx_icache_isc_store(0x800u | 1u, 0x80010008u, 0xFu);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(g_psx_icache_tv[((0x80010000u >> 2) & 0x3FCu) + i], (0x80010000u + 4 * i) | 2u);
    // Bit 11 clear, or bits 0-2 all clear: nothing happens.
    uint32_t before = g_psx_icache_tv[4];
    psx_icache_isc_store(0x004u, 0x10u, 0);
    psx_icache_isc_store(0x800u, 0x10u, 0);
    EXPECT_EQ(g_psx_icache_tv[4], before);
}

TEST_F(TimingTest, ShadowReplayStartsFromTheRecordedCacheAndRestoresTheLiveOne) {
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "no recording yet";
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    EXPECT_EQ(psx_icache_shadow_record_begin(), 0);
    psx_icache_fetch(&cpu, 0x80010000u);  // recorded run fills a line
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(g_psx_icache_tv[(0x80010000u >> 2) & 0x3FFu], 1u) << "replay starts from the recorded entry";
    psx_icache_fetch(&cpu, 0x80020040u);
    psx_icache_shadow_replay_end();
    EXPECT_EQ(g_psx_icache_tv[(0x80010000u >> 2) & 0x3FFu], 0x80010000u) << "live contents back";
    EXPECT_EQ(g_psx_icache_tv[(0x80020040u >> 2) & 0x3FFu], 1u);
    psx_icache_shadow_abort();
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_shadow_abort();
}

}  // namespace
