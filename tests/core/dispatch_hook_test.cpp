// The per-dispatch hook point (game start, function-trace arming), the
// dispatch-miss log and function overrides run through the dispatcher.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/dirty_ram.h"
#include "core/fntrace.h"
#include "core/func_override.h"
#include "guest_runner.h"

namespace {

using core_test::put_ram_word;
using core_test::ram_word;

TEST(DispatchHook, GameStartsOnceAtItsEntryThroughAnySegment) {
    core_test::GuestMachine m;
    m.boot();
    fntrace_set_game_range(0x80010000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_record(&m.cpu, 0x80020000u);
    EXPECT_EQ(fntrace_is_game_started(), 0);

    // Boot left scratch in the low 16 bytes and marked the game text dirty.
    put_ram_word(0x80000000u, 0x11111111u);
    put_ram_word(0x8000000Cu, 0x22222222u);
    dirty_ram_mark_executable_range(0x10000u, 0x20000u);
    fntrace_record(&m.cpu, 0xA0010000u);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(ram_word(0x80000000u), 0u) << "low boot scratch cleared";
    EXPECT_EQ(ram_word(0x8000000Cu), 0u);
    EXPECT_EQ(dirty_ram_is_dirty(0x80010000u), 0) << "the loaded text counts as clean";

    put_ram_word(0x80000000u, 0x33333333u);
    fntrace_record(&m.cpu, 0x80010000u);
    EXPECT_EQ(ram_word(0x80000000u), 0x33333333u) << "the start happens once";
    fntrace_restore_game_started(0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_set_game_range(0);  // entry unknown again: no later dispatch starts the game
}

TEST(DispatchHook, FunctionTraceArming) {
    core_test::GuestMachine m;
    m.boot();
    fntrace_arm(0);
    fntrace_clear();
    g_insn_log_frozen = 0;  // a dispatch below 0x40 elsewhere freezes recording
    for (uint32_t i = 0; i < 33; ++i) fntrace_arm(0x80010000u + 4 * i);
    fntrace_arm(0x80010000u);
    EXPECT_EQ(fntrace_arm_count(), 32u) << "a 33rd address and a repeat are ignored";
    EXPECT_EQ(fntrace_arm_get(31), 0x8001007Cu);
    EXPECT_EQ(fntrace_arm_get(32), 0u);

    m.cpu.gpr[4] = 0xA0A0A0A0u;
    fntrace_record(&m.cpu, 0x80010004u);
    fntrace_record(&m.cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace_seq, 1u) << "only armed targets are recorded";
    EXPECT_EQ(g_fntrace_ring[0].target, 0x80010004u);
    EXPECT_EQ(g_fntrace_ring[0].a0, 0xA0A0A0A0u);

    fntrace_arm(0xFFFFFFFFu);
    fntrace_record(&m.cpu, 0x80020000u);
    EXPECT_EQ(g_fntrace_seq, 2u) << "arm-all records every dispatch";
    fntrace_arm(0);
    EXPECT_EQ(fntrace_arm_count(), 0u);
    fntrace_record(&m.cpu, 0x80010004u);
    EXPECT_EQ(g_fntrace_seq, 2u);

    setenv("TESSARY_TEST_ARM", "0x80010000, all;0x80020000\t017 bogus 0x", 1);
    fntrace_arm_from_env("TESSARY_TEST_ARM");
    unsetenv("TESSARY_TEST_ARM");
    EXPECT_EQ(fntrace_arm_all(), 1);
    ASSERT_EQ(fntrace_arm_count(), 3u);
    EXPECT_EQ(fntrace_arm_get(0), 0x80010000u);
    EXPECT_EQ(fntrace_arm_get(1), 0x80020000u);
    EXPECT_EQ(fntrace_arm_get(2), 15u) << "a leading 0 means octal";
    fntrace_arm(0);
    fntrace_clear();
}

int body_only_at_kseg0(uint32_t address) { return address == 0x80012340u || address == 0x80020000u; }

TEST(DispatchMissLog, HomesCountsAndSummary) {
    psx_segment_miss_reset();
    EXPECT_EQ(psx_segment_miss_note(0x00012340u, body_only_at_kseg0, 1, 2, 3), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_note(0x00012340u, body_only_at_kseg0, 1, 2, 3), 0x80012340u);
    EXPECT_EQ(psx_segment_miss_note(0x80012340u, body_only_at_kseg0, 1, 2, 3), 0u) << "has its own body";
    EXPECT_EQ(psx_segment_miss_note(0x00055550u, body_only_at_kseg0, 1, 2, 3), 0u) << "no alias has one";
    EXPECT_EQ(psx_segment_miss_total(), 2u);
    EXPECT_EQ(psx_segment_miss_unique(), 1u);
    SegmentMissEvent e{};
    psx_segment_miss_get(&e, 1);
    EXPECT_EQ(e.seq, 1u);
    EXPECT_EQ(e.home, 0x80012340u);
    EXPECT_EQ(e.kind, 0u);

    // Equal counts are listed by increasing target.
    for (int i = 0; i < 5; ++i) psx_segment_miss_record_kind(0xA0020000u, 0x80020000u, 0, 0, 0, 1);
    for (int i = 0; i < 5; ++i) psx_segment_miss_record(0x00020000u, 0x80020000u, 0, 0, 0);
    uint32_t targets[4] = {}, kinds[4] = {};
    uint64_t counts[4] = {};
    ASSERT_EQ(psx_segment_miss_summary(targets, nullptr, counts, kinds, 4), 3u);
    EXPECT_EQ(targets[0], 0x00020000u);
    EXPECT_EQ(targets[1], 0xA0020000u);
    EXPECT_EQ(kinds[1], 1u);
    EXPECT_EQ(counts[0], 5u);
    EXPECT_EQ(targets[2], 0x00012340u);
    EXPECT_EQ(counts[2], 2u);
    EXPECT_STREQ(psx_segment_miss_kind_name(1), "bios");
    EXPECT_STREQ(psx_segment_miss_kind_name(0), "game");
    psx_segment_miss_reset();
    EXPECT_EQ(psx_segment_miss_total(), 0u);
}

// Guest function at 0x80100000: counts its runs in the word at 0x80180000
// and returns 7: LUI t0,0x8018; LW t1,0(t0); NOP; ADDIU t1,t1,1; SW t1,0(t0);
// JR ra; ORI v0,zero,7.
constexpr uint32_t kGuestFn = 0x80100000u;
constexpr uint32_t kCounter = 0x80180000u;
const uint32_t kGuestCode[] = {0x3C088018u, 0x8D090000u, 0u,         0x25290001u,
                               0xAD090000u, 0x03E00008u, 0x34020007u};

int g_handler_calls;
int g_handler_result;
bool g_handler_calls_original;

int handler(CPUState *cpu) {
    ++g_handler_calls;
    if (g_handler_calls_original)
        func_override_call_original(cpu);
    else
        cpu->gpr[2] = 99;
    return g_handler_result;
}

struct OverrideTest : testing::Test {
    core_test::GuestMachine m;
    void SetUp() override {
        m.boot();
        for (uint32_t i = 0; i < 7; ++i) put_ram_word(kGuestFn + 4 * i, kGuestCode[i]);
        dirty_ram_mark_executable_range(0x100000u, sizeof kGuestCode);
        g_handler_calls = 0;
        g_handler_result = 1;
        g_handler_calls_original = false;
        func_override_reset_package_armed();
    }
    void TearDown() override { func_override_reset_package_armed(); }
    uint32_t call() {
        m.cpu.gpr[2] = 0;
        m.cpu.gpr[31] = 0;
        m.run_dispatched(kGuestFn);
        return m.cpu.gpr[2];
    }
};

TEST_F(OverrideTest, RegistrationLimitsAndCodes) {
    EXPECT_EQ(func_override_add_package("a", 0x80012340u, handler, nullptr, 0, 0), 0);
    EXPECT_EQ(func_override_add_package("b", 0xA0012340u, handler, nullptr, 0, 0), 3)
        << "same physical address";
    EXPECT_EQ(func_override_add_package("c", 0x80000000u, handler, nullptr, 0, 0), 2) << "physical address 0";
    EXPECT_EQ(func_override_add_package("c", 0x80012344u, nullptr, nullptr, 0, 0), 2) << "no handler";
    EXPECT_EQ(func_override_add_package("c", 0x80012344u, handler, nullptr, 0, -2), 2) << "cycles below -1";
    uint32_t guard = 0;
    EXPECT_EQ(func_override_add_guarded("c", 0x80012344u, handler, &guard, 5, 0), 2) << "kind above 4";
    for (int i = 1; i < 128; ++i)
        ASSERT_EQ(func_override_add_package("many", 0x80200000u + 4u * uint32_t(i), handler, nullptr, 0, 0),
                  0)
            << i;
    EXPECT_EQ(func_override_count(), 128);
    EXPECT_EQ(func_override_add_package("x", 0x80300000u, handler, nullptr, 0, 0), 1) << "the 129th";

    std::string long_owner(100, 'o');
    func_override_reset_package_armed();
    EXPECT_EQ(func_override_add("plain", 0x80000000u, handler, 0), 2);
    EXPECT_EQ(func_override_add("plain", 0x80012340u, handler, -2), 2);
    ASSERT_EQ(func_override_add_package(long_owner.c_str(), 0x80012340u, handler, nullptr, 0, 5), 0);
    char owner[80];
    uint32_t addr = 0;
    uint64_t calls = 1;
    int32_t cycles = 0;
    ASSERT_EQ(func_override_get_ex(0, owner, sizeof owner, &addr, &calls, nullptr, nullptr, &cycles), 1);
    EXPECT_EQ(std::strlen(owner), 63u);
    EXPECT_EQ(addr, 0x00012340u);
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(cycles, 5);
    char tiny[4];
    func_override_get(0, tiny, sizeof tiny, nullptr, nullptr);
    EXPECT_STREQ(tiny, "ooo");
    EXPECT_EQ(func_override_get(1, owner, sizeof owner, &addr, &calls), 0);
}

TEST_F(OverrideTest, HandlerReplacesTheGuestFunctionAndChargesItsCycles) {
    ASSERT_EQ(func_override_add_package("mod", kGuestFn, handler, nullptr, 0, 1000), 0);
    func_override_install();
    psx_cyc_batch_flush();
    uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(call(), 99u);
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_EQ(ram_word(kCounter), 0u) << "the guest function did not run";
    EXPECT_GE(psx_get_cycle_count() - before, 1000u);

    // Declined: the guest function runs after all, and the call is counted.
    g_handler_result = 0;
    EXPECT_EQ(call(), 7u);
    EXPECT_EQ(ram_word(kCounter), 1u);
    uint64_t calls = 0;
    func_override_get(0, nullptr, 0, nullptr, &calls);
    EXPECT_EQ(calls, 2u);

    EXPECT_EQ(func_override_reset_package_armed(), 1);
    EXPECT_EQ(func_override_count(), 0);
    EXPECT_EQ(g_psx_func_override_hook, nullptr) << "no entries, no hook";
}

TEST_F(OverrideTest, GuardWordsMustMatchTheGuestCode) {
    const uint32_t wrong[2] = {kGuestCode[0], 0x12345678u};
    ASSERT_EQ(func_override_add_package("mod", kGuestFn, handler, wrong, 2, 0), 0);
    func_override_install();
    EXPECT_EQ(call(), 7u);
    EXPECT_EQ(g_handler_calls, 0);
    uint64_t calls = 9, mismatches = 0;
    uint32_t kind = 0;
    func_override_get_ex(0, nullptr, 0, nullptr, &calls, &mismatches, &kind, nullptr);
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(mismatches, 1u);
    EXPECT_EQ(kind, 2u);

    func_override_reset_package_armed();
    ASSERT_EQ(func_override_add_package("mod", kGuestFn, handler, kGuestCode, 4, 0), 0);
    func_override_install();
    EXPECT_EQ(call(), 99u);
    EXPECT_EQ(g_handler_calls, 1);
}

TEST_F(OverrideTest, CallThroughRunsTheOriginalOnce) {
    ASSERT_EQ(func_override_add_package("mod", kGuestFn, handler, nullptr, 0, 0), 0);
    func_override_install();
    g_handler_calls_original = true;
    EXPECT_EQ(call(), 7u);
    EXPECT_EQ(g_handler_calls, 1);
    EXPECT_EQ(ram_word(kCounter), 1u) << "the original ran exactly once";
    EXPECT_EQ(func_override_active(), 0);
    g_handler_calls_original = false;
    EXPECT_EQ(call(), 99u) << "the next dispatch is overridden again";
    EXPECT_EQ(ram_word(kCounter), 1u);
}

}  // namespace
