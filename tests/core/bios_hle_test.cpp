// Kernel event calls answered on the host, the one-shot shell skip, the call
// ring and the plan that turns settings and image abilities into switches.

#include <cstring>

#include "core/bios_hle.h"
#include "core/neighbour_services.h"
#include "exec_harness.h"

namespace {

using namespace exec_test;

constexpr uint32_t kTable = 0x80008000u;  // event control blocks
// Serves as the image's deliver_event_ret. Its being non-zero is what lets kernel-call HLE switch
// on.
constexpr uint32_t kDeliverRa = 0x80001230u;

// The mask keeps the low 21 bits, turning a guest address into an offset in 2 MiB of RAM:
// 0x80008000 becomes 0x8000.
void poke(uint32_t addr, uint32_t v) { std::memcpy(g_psx_ram + (addr & 0x1FFFFFu), &v, 4); }
uint32_t peek(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), 4);
    return v;
}
// Blocks are 28 bytes long with the status word at offset 4, so block 1 has its status at
// 0x80008020. The values seen below are 0 for free, 0x1000 for disabled, 0x2000 for enabled and
// 0x4000 for delivered.
uint32_t status(uint32_t i) { return peek(kTable + 28 * i + 4); }

// Installs an image that has both abilities, an empty table of four blocks and both switches on.
// Each test may alter the image, the table or the switches, as they are set up anew for the next
// one.
struct BiosHleTest : ExecTest {
    PsxBiosImage image{.kbless_ram_lo = 0x500u,
                       .kbless_ram_hi = 0x600u,
                       .kbless_rom_off = 0x10000u,
                       .shell_entry_phys = guest_set::kBlock & 0x1FFFFFFFu,
                       .deliver_event_ret = kDeliverRa};
    const PsxBiosImage *saved = nullptr;

    void SetUp() override {
        ExecTest::SetUp();
        saved = psx_bios_image;
        // Must come before the configure call, which reads the image to decide what can be
        // switched on.
        psx_bios_image = &image;
        fntrace_restore_game_started(0);
        set_table(kTable, 4);
        psx_bios_hle_configure(1, 1);
        psx_dispatch_set_backend(OpenBIOS_psx_dispatch, OpenBIOS_psx_dispatch_call);
    }
    void TearDown() override {
        // Switches everything off before the old image returns, because the image in use until
        // here is a member of this fixture and goes away with it.
        psx_bios_hle_configure(0, 0);
        psx_bios_image = saved;
        ExecTest::TearDown();
    }
    // The kernel finds its table through two words: the address at 0x120 and the size in bytes,
    // not blocks, at 0x124. Clearing 7 words per block marks each one free.
    void set_table(uint32_t addr, uint32_t blocks) {
        poke(0x120, addr);
        poke(0x124, blocks * 28);
        for (uint32_t i = 0; i < blocks * 7; ++i) poke(addr + 4 * i, 0);
    }
    // One B-table call; returns whether it was served and its cost.
    int call(uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
             uint64_t *cost = nullptr) {
        // Register 9 carries the function number and registers 4 to 7 the arguments, as in a real
        // BIOS call.
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        // A marker in the result register, so a test can tell a call that was passed on untouched
        // from one that returned a value.
        cpu.gpr[2] = 0xDEADBEEFu;
        uint64_t before = psx_get_cycle_count();
        int served = bios_hle_dispatch(&cpu, 0xB0u);
        if (cost) *cost = psx_get_cycle_count() - before;
        return served;
    }
};

TEST_F(BiosHleTest, EventLifecycleReturnValuesAndCosts) {
    uint64_t cost = 0;
    ASSERT_EQ(call(8, 0xF0000003u, 0x20, 0x2000, 0, &cost), 1);
    // The handle is 0xF1000000 plus the block index.
    EXPECT_EQ(cpu.gpr[2], 0xF1000000u);
    EXPECT_EQ(cost, 46u);
    EXPECT_EQ(status(0), 0x1000u);
    EXPECT_EQ(peek(kTable + 0), 0xF0000003u);
    EXPECT_EQ(peek(kTable + 8), 0x20u);
    EXPECT_EQ(peek(kTable + 12), 0x2000u);

    // A second open takes the next block and costs 6 more.
    ASSERT_EQ(call(8, 0xF0000009u, 0x1, 0x2000, 0, &cost), 1);
    EXPECT_EQ(cpu.gpr[2], 0xF1000001u);
    EXPECT_EQ(cost, 52u);

    ASSERT_EQ(call(12, 0xF1000000u, 0, 0, 0, &cost), 1);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cost, 40u);
    EXPECT_EQ(status(0), 0x2000u);

    // Delivery matches class and spec; the disabled second block is left.
    ASSERT_EQ(call(7, 0xF0000003u, 0x20, 0, 0, &cost), 1);
    EXPECT_EQ(cpu.gpr[2], 0u);
    // Delivery is charged for the whole table, 12 cycles for each of 4 blocks plus 36, or 84,
    // though only one block matches.
    EXPECT_EQ(cost, 12u * 4 + 36);
    EXPECT_EQ(status(0), 0x4000u);
    EXPECT_EQ(status(1), 0x1000u);

    // Function 11 reports a delivered event and consumes it: the status drops from 0x4000 to
    // 0x2000, so asking again returns 0.
    ASSERT_EQ(call(11, 0xF1000000u, 0, 0, 0, &cost), 1);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cost, 40u);
    EXPECT_EQ(status(0), 0x2000u);
    ASSERT_EQ(call(11, 0xF1000000u), 1);
    EXPECT_EQ(cpu.gpr[2], 0u);

    ASSERT_EQ(call(13, 0xF1000000u), 1);
    EXPECT_EQ(status(0), 0x1000u);
    ASSERT_EQ(call(9, 0xF1000000u, 0, 0, 0, &cost), 1);
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cost, 36u);
    EXPECT_EQ(status(0), 0u);
    // Enabling a free block leaves it free.
    ASSERT_EQ(call(12, 0xF1000000u), 1);
    EXPECT_EQ(status(0), 0u);
}

TEST_F(BiosHleTest, FullTableReturnsErrorAndScannedCost) {
    // Identical arguments still take a new block each time, so four opens fill the table.
    for (uint32_t i = 0; i < 4; ++i) ASSERT_EQ(call(8, 1, 2, 0x2000, 0), 1);
    uint64_t cost = 0;
    ASSERT_EQ(call(8, 1, 2, 0x2000, 0, &cost), 1);
    EXPECT_EQ(cpu.gpr[2], 0xFFFFFFFFu);
    // Opening costs 40 plus 6 for each block looked at: 46 when the first is free, 52 for the
    // second, and 64 here after all four.
    EXPECT_EQ(cost, 6u * 4 + 40);
}

TEST_F(BiosHleTest, DeliverToHandlerBlocks) {
    // Mode 0x1000 with handler 0 changes nothing.
    ASSERT_EQ(call(8, 7, 8, 0x1000, 0), 1);
    ASSERT_EQ(call(12, 0xF1000000u), 1);
    ASSERT_EQ(call(7, 7, 8), 1);
    // A block of mode 0x1000 does not move to 0x4000 the way one of mode 0x2000 does.
    EXPECT_EQ(status(0), 0x2000u);
    guest_set::trace_clear();
    EXPECT_EQ(guest_set::trace(), std::vector<std::string>{});

    // With a handler it runs as a guest call; RA and the phase come back.
    psx_bios_hle_configure(1, 0);  // the handler is the shell entry of this image
    // Block 0 is still taken, so this handler gets block 1 and handle 0xF1000001. With the boot
    // skip armed, its address would be taken for the shell and never run.
    ASSERT_EQ(call(8, 9, 9, 0x1000, guest_set::kBlock), 1);
    ASSERT_EQ(call(12, 0xF1000001u), 1);
    // Return address and phase get distinctive values here, since running the handler uses both
    // and delivery has to restore them.
    cpu.gpr[31] = 0x80012344u;
    g_exec_phase = 1;
    ASSERT_EQ(call(7, 9, 9), 1);
    ASSERT_FALSE(guest_set::trace().empty());
    EXPECT_EQ(guest_set::trace().front(), "func_80010E00");
    EXPECT_EQ(cpu.gpr[31], 0x80012344u);
    EXPECT_EQ(g_exec_phase, 1);
    EXPECT_EQ(status(1), 0x2000u);
    // The phase is global state, so it is put back for the tests that follow.
    g_exec_phase = 0;
}

TEST_F(BiosHleTest, CallsLeftToTheBios) {
    struct Case {
        uint32_t table, blocks, fn;
        const char *why;
    } cases[] = {
        {kTable, 4, 10, "function without a host answer"},
        {0, 4, 8, "no event table"},
        {kTable, 0, 8, "empty table"},
        {kTable, 4097, 8, "implausible table"},
    };
    // Goes up with each case, because a repeated identical call would only raise the repeat count
    // of its ring entry and the sequence check below would fail.
    uint32_t a0 = 1;
    for (const Case &c : cases) {
        poke(0x120, c.table);
        poke(0x124, c.blocks * 28);
        uint64_t seq = psx_hle_ring_seq();
        EXPECT_EQ(call(c.fn, a0++, 2, 0x2000, 0), 0) << c.why;
        EXPECT_EQ(cpu.gpr[2], 0xDEADBEEFu) << c.why;
        ASSERT_EQ(psx_hle_ring_seq(), seq + 1) << c.why;
        // Kind 0 marks a call left to the BIOS, 1 one served on the host and 2 a skipped shell.
        EXPECT_EQ(psx_hle_ring_entry(seq)->kind, 0) << c.why;
    }
    // A- and C-table calls are recorded and passed on.
    cpu.gpr[9] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0u), 0);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->id, 0xA0u);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xC0u), 0);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->id, 0xC0u);
    // Kernel-call HLE off: an event call is observed only.
    psx_bios_hle_configure(0, 1);
    // The last case left an implausible size behind. With a valid table again, the refusal can
    // only come from the switch.
    set_table(kTable, 4);
    EXPECT_EQ(call(8, 1, 2, 0x2000, 0), 0);
    EXPECT_EQ(status(0), 0u);
}

TEST_F(BiosHleTest, RingCountsRepeatsWithinTheNewestEight) {
    uint64_t seq = psx_hle_ring_seq();
    call(10, 5);
    call(10, 5);
    // Two identical calls share one record, so the sequence number advances once.
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const HleCallRecord *r = psx_hle_ring_entry(seq);
    EXPECT_EQ(r->repeat, 2u);
    EXPECT_EQ(r->seq, seq);
    EXPECT_EQ(r->id, 0xB0u);
    EXPECT_EQ(r->fn, 10u);
    EXPECT_EQ(r->a0, 5u);
    // Eight other calls push it out of the search window.
    for (uint32_t i = 0; i < 8; ++i) call(10, 100 + i);
    call(10, 5);
    // One record for the first pair, eight for the others and one for the late repeat make ten;
    // the last starts its own count at 1.
    EXPECT_EQ(psx_hle_ring_seq(), seq + 10);
    EXPECT_EQ(psx_hle_ring_entry(seq + 9)->repeat, 1u);
    // A served call records its result.
    call(8, 1, 2, 0x2000, 0);
    EXPECT_EQ(psx_hle_ring_entry(seq + 10)->kind, 1);
    EXPECT_EQ(psx_hle_ring_entry(seq + 10)->result, 0xF1000000u);
    // This number has not been handed out yet, so there is no record for it.
    EXPECT_EQ(psx_hle_ring_entry(seq + 11), nullptr);
    EXPECT_EQ(sizeof(HleCallRecord), 72u);
}

TEST_F(BiosHleTest, ShellSkippedOncePerConfiguration) {
    cpu.gpr[31] = 0;
    guest_set::trace_clear();
    OpenBIOS_psx_dispatch(&cpu, guest_set::kBlock);
    // The dispatcher asks the hook first, so the skipped shell leaves no trace and returns 0. The
    // second dispatch of the same address runs it.
    EXPECT_EQ(guest_set::trace(), std::vector<std::string>{});
    EXPECT_EQ(cpu.gpr[2], 0u);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->kind, 2);
    OpenBIOS_psx_dispatch(&cpu, guest_set::kBlock);
    EXPECT_FALSE(guest_set::trace().empty());

    // Configuring again re-arms it; after the game started it never fires.
    psx_bios_hle_configure(1, 1);
    fntrace_restore_game_started(1);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
    cpu.gpr[2] = 7;
    EXPECT_EQ(bios_hle_dispatch(&cpu, guest_set::kBlock & 0x1FFFFFFFu), 0);
    fntrace_restore_game_started(0);
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    // The attempt made while the game counted as started did not use up the skip, so it fires now,
    // once.
    EXPECT_EQ(bios_hle_dispatch(&cpu, guest_set::kBlock & 0x1FFFFFFFu), 1);
    EXPECT_EQ(bios_hle_dispatch(&cpu, guest_set::kBlock & 0x1FFFFFFFu), 0);
}

TEST_F(BiosHleTest, ConfigureFollowsImageAbilities) {
    EXPECT_EQ(g_psx_bios_hle_hook, &bios_hle_dispatch);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "HLE (LLE fallback)");
    // Without the return address kernel-call HLE stays off even when requested. As the skip is not
    // requested either, no hook is installed.
    image.deliver_event_ret = 0;
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    // Now both abilities are missing, so asking for both still leaves the hook empty.
    image.shell_entry_phys = 0;
    psx_bios_hle_configure(1, 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
}

TEST(BiosHlePlan, TruthTableAndUnavailableMessages) {
    struct Case {
        BiosHlePlanInput in;
        BiosHlePlan want;
    } cases[] = {
        // requested, keep intro, fast boot, image HLE, image shell, entry known
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // intro kept
        {{1, 1, 1, 1, 1, 1}, {1, 1, 0, 0}},  // fast boot skips anyway
        {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
        {{1, 0, 0, 0, 0, 1}, {0, 0, 1, 1}},
        {{1, 0, 0, 0, 1, 0}, {0, 0, 1, 0}},  // entry unknown: no skip, nothing missing
        {{0, 0, 1, 1, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        // Starts from values no plan contains, so a field that is left unwritten fails the
        // comparison.
        BiosHlePlan out{9, 9, 9, 9};
        psx_bios_hle_plan(&out, &c.in);
        EXPECT_EQ(out.call_hle, c.want.call_hle);
        EXPECT_EQ(out.boot_skip, c.want.boot_skip);
        EXPECT_EQ(out.call_hle_unavailable, c.want.call_hle_unavailable);
        EXPECT_EQ(out.boot_skip_unavailable, c.want.boot_skip_unavailable);
    }
    BiosHlePlan both{0, 0, 1, 1};
    // Capture has to start before the plan is applied, since the messages go to stderr during that
    // call.
    testing::internal::CaptureStderr();
    psx_bios_hle_apply_plan(&both, "SCPH-TEST");
    EXPECT_EQ(
        testing::internal::GetCapturedStderr(),
        "tessary: bios_hle kernel-call tier unavailable on SCPH-TEST (no DeliverEvent anchor); kernel calls "
        "stay LLE\n"
        "tessary: BIOS boot-skip unavailable on SCPH-TEST (no shell entry anchor); playing the real intro\n");

    BiosHlePlanInput in{1, 0, 0, 1, 1, 1};
    // The environment overrides both ways: "0" withdraws a request that was set, and "1" turns on
    // an option that was off.
    setenv("PSX_BIOS_HLE", "0", 1);
    setenv("PSX_BIOS_HLE_KEEP_INTRO", "1", 1);
    psx_bios_hle_plan_input_apply_env(&in);
    EXPECT_EQ(in.hle_requested, 0u);
    EXPECT_EQ(in.keep_intro, 1u);
    setenv("PSX_BIOS_HLE", "", 1);
    in.hle_requested = 1;
    psx_bios_hle_plan_input_apply_env(&in);
    EXPECT_EQ(in.hle_requested, 1u);
    // Environment variables outlive the test, so they are removed to keep them from steering later
    // tests in the same process.
    unsetenv("PSX_BIOS_HLE");
    unsetenv("PSX_BIOS_HLE_KEEP_INTRO");
}

}  // namespace
