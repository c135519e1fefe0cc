// Plugin activation, the hook tables and their guest-side dispatch, function
// overrides and replacements, driven through the mod runtime's entry points
// with the test plugins. Expected values follow the hook rules: physical
// addresses, plan order, the finish request ending the function at r31,
// host-output hooks on a throw-away CPU state in the own-view mode.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/func_override.h"
#include "devices/spu_state.h"
#include "mod_hooks_fixture.h"
#include "mods/mod_commands.h"
#include "mods/mod_runtime.h"

namespace mod_hook_test {
namespace {

using Log = std::vector<std::string>;

// Commits plans of the test plugins, calls the runtime on a fresh CPU state and compares its
// answer, the registers and the callbacks' log. That state starts with v0 = 1, a0 = 20, r31 =
// 0x80012340 and pc = 0, so a pc equal to r31 shows that a hook ended or replaced the function.
// Activation can write to the log itself, so most tests clear it after activating, while the
// override tests keep those lines and check them. The fixture drops the plan, overrides and
// replacements around each test, but plugin registrations stay for the whole process.
CPUState entry_cpu() {
    CPUState cpu{};
    cpu.gpr[2] = 1;
    cpu.gpr[4] = 20;
    cpu.gpr[31] = 0x80012340u;
    return cpu;
}

struct ModHooks : ModHooksFixture {};

TEST_F(ModHooks, FunctionEntryHooksRunInPlanOrderUntilOneEndsTheFunction) {
    // The first two rows hold the same plugins in opposite order, and the log follows the plan,
    // not the order of registration. In the third row the accepted finish keeps hk-second from
    // running, and in the last the filter's non-zero answer does the same to hk-first.
    struct Case {
        std::vector<const char*> plan;
        bool first_finishes;
        int filter_result;
        Log log;
        int result;
        uint32_t v0;
    } cases[] = {
        // hk-second registered through the KSEG1 alias: same physical entry.
        {{"hk-first", "hk-second"}, false, 0, {"first", "second 4"}, 0, 1},
        {{"hk-second", "hk-first"}, false, 0, {"second 4", "first"}, 0, 1},
        {{"hk-first", "hk-second"}, true, 0, {"first", "first finish accepted"}, 1, 0x77},
        {{"hk-filter", "hk-first"}, false, 0, {"filter", "first"}, 0, 1},
        {{"hk-filter", "hk-first"}, false, 1, {"filter"}, 1, 0x99},
    };
    for (const Case& c : cases) {
        std::vector<ModResolution::Plugin> plan;
        for (const char* id : c.plan) plan.push_back(plan_plugin(id));
        activate(plan);
        // Comes after activation and before the knobs are set, because it clears both the log and
        // the knobs.
        reset();
        knobs().first_finishes = c.first_finishes;
        knobs().filter_result = c.filter_result;
        CPUState cpu = entry_cpu();
        EXPECT_EQ(psx_mod_function_entry(&cpu, kHookedFn), c.result) << c.plan[0];
        EXPECT_EQ(log(), c.log) << c.plan[0];
        EXPECT_EQ(cpu.pc, c.result ? 0x80012340u : 0u) << "an ended function continues at r31";
        EXPECT_EQ(cpu.gpr[2], c.v0);
        // The knob stays at -1 when hk-first did not run, as in the last row, where the filter
        // ends the function first.
        if (knobs().active_in_entry >= 0)
            EXPECT_EQ(knobs().active_in_entry, 1) << "save states and thread switches wait while a hook runs";
        EXPECT_EQ(psx_mod_function_entry_active(), 0) << "the depth is back to 0";
    }
    // A finish request outside a function-entry callback is refused.
    CPUState cpu = entry_cpu();
    // No callback is running at this point, so the request has no function to end even though the
    // CPU state is valid.
    EXPECT_EQ(psx_mod_finish_function(&cpu), 0);
}

TEST_F(ModHooks, GateCountersEqualTheTableSizes) {
    // The game's own netplay filter (one, registered at start-up) always
    // counts as a function-entry hook.
    activate({plan_plugin("hk-first"), plan_plugin("hk-second"), plan_plugin("hk-filter"),
              plan_plugin("hk-guestfn"), plan_plugin("hk-insn"), plan_plugin("hk-mem"),
              plan_plugin("hk-pcm")});
    // hk-first, hk-second and hk-filter make three, and the game's filter is the fourth.
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 4);
    EXPECT_EQ(g_psx_mod_guest_functions, 1);
    // Instruction and memory-address hooks share this counter, so hk-insn and hk-mem give 2.
    EXPECT_EQ(g_psx_mod_instruction_hooks, 2);
    ASSERT_EQ(g_spu.pcm_overlay, &mix_plugin_pcm);
    int16_t samples[4] = {1, 2, -3, 4};
    // Two frames are four samples, and the plugin adds 1 to each, so checking the first and the
    // last covers the whole buffer.
    g_spu.pcm_overlay(samples, 2);
    EXPECT_EQ(samples[0], 2);
    EXPECT_EQ(samples[3], 5);

    // Activating another plan has to bring the counters down again, since they are gates: a stale
    // count would keep dispatch running for hooks that are gone.
    activate({plan_plugin("hk-without-registrations")});
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 1);
    EXPECT_EQ(g_psx_mod_guest_functions, 0);
    EXPECT_EQ(g_psx_mod_instruction_hooks, 0);
    EXPECT_EQ(g_spu.pcm_overlay, nullptr) << "no PCM overlay without a PCM plugin";
}

TEST_F(ModHooks, GuestFunctionRunsWithPcClearedAndReturnsToRa) {
    activate({plan_plugin("hk-guestfn")});
    log().clear();
    CPUState cpu = entry_cpu();
    // The result is a0 + 1 = 21. The callback sees pc as 0, and pc becomes r31 after it returns.
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, kGuestFn), 1);
    EXPECT_EQ(log(), Log{"guest fn pc 0"});
    EXPECT_EQ(cpu.gpr[2], 21u);
    EXPECT_EQ(cpu.pc, 0x80012340u);
    // Cleared so that the miss below can be seen to leave pc alone. The lookup takes the exact
    // entry address, not a range, so four bytes further on nothing matches.
    cpu.pc = 0;
    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, kGuestFn + 4), 0);
    EXPECT_EQ(cpu.pc, 0u);
}

TEST_F(ModHooks, OwnViewRunsOnlyHostOutputHooksOnAThrowAwayCopy) {
    constexpr uint32_t kWatched = 0x80001000u;
    core_test::put_ram_word(kWatched, 0x11223344u);
    // The memory hook is skipped when RAM does not hold its instruction. With the word in place,
    // the own-view mode is the remaining reason for it not to run.
    core_test::put_ram_word(kInsnPc, kStoreWord);
    activate({plan_plugin("hk-first"), plan_plugin("hk-host", true), plan_plugin("hk-guestfn"),
              plan_plugin("hk-mem")},
             true);
    reset();
    // If hk-first ran by mistake it would end the function and the answer would be 1, so this knob
    // makes the 0 below meaningful.
    knobs().first_finishes = true;
    knobs().host_write_at = kWatched;
    knobs().mem_delta = 4;
    CPUState cpu = entry_cpu();
    EXPECT_EQ(psx_mod_function_entry(&cpu, kHookedFn), 0);
    EXPECT_EQ(log(), Log{"host"});
    EXPECT_EQ(cpu.gpr[2], 1u) << "registers of the copy stay in the copy";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(core_test::ram_word(kWatched), 0x11223344u) << "stores through the copy are dropped";
    EXPECT_EQ(knobs().host_ram_read, 0x1122u) << "RAM is peeked";
    // The knob starts at 0xFFFFFFFF, so this 0 came from the read itself.
    EXPECT_EQ(knobs().host_io_read, 0u) << "an I/O register reads as 0";
    EXPECT_EQ(knobs().host_finish_answer, 0) << "a host-output hook cannot end the function";
    EXPECT_EQ(knobs().host_output_scope, 1) << "guest-visible services refuse inside the hook";
    EXPECT_EQ(psx_mod_host_output_scope(), 0);

    EXPECT_EQ(psx_mod_dispatch_guest_function(&cpu, kGuestFn), 0);
    // An offset of 4 keeps the low address bits and would be accepted in normal play, so an
    // unchanged address means that the hook was not asked.
    EXPECT_EQ(psx_mod_memory_address(&cpu, kInsnPc, kStoreWord, 0x80002000u), 0x80002000u);
    mod_runtime_on_vblank();
    EXPECT_EQ(log(), Log{"host"}) << "no guest function, memory hook or vblank callback ran";

    // Inside a local-view render pass the hooks act as outside netplay.
    mod_hook_services().local_view_scope = [] { return 1; };
    reset();
    knobs().first_finishes = true;
    // The same plan is used without activating again, so the scope is consulted at dispatch time.
    // hk-first ends the function here, which is why hk-host, later in the plan, leaves no line.
    EXPECT_EQ(psx_mod_function_entry(&cpu, kHookedFn), 1);
    EXPECT_EQ(log(), (Log{"first", "first finish accepted"}));
    mod_runtime_on_vblank();
    EXPECT_EQ(log().size(), 2u) << "vblank callbacks still do not run";
}

TEST_F(ModHooks, VblankCallbacksRunForPlanPluginsOnly) {
    // The count is never reset, so the test compares against its starting value. It grows with
    // each vblank whether or not a callback runs, hence the difference of 2 at the end.
    const uint64_t before = mod_runtime_vblank_count();
    activate({plan_plugin("hk-second")});
    log().clear();
    mod_runtime_on_vblank();
    EXPECT_TRUE(log().empty()) << "hk-first's vblank callback is not in the plan";
    activate({plan_plugin("hk-first")});
    log().clear();
    mod_runtime_on_vblank();
    EXPECT_EQ(log(), Log{"vblank"});
    EXPECT_EQ(mod_runtime_vblank_count(), before + 2);
}

// A plugin counter as the debug server's snapshot reports it.
static uint64_t plugin_counter(const char* name) {
    const char* names[PSX_MOD_COUNTERS_MAX];
    uint64_t counts[PSX_MOD_COUNTERS_MAX], lasts[PSX_MOD_COUNTERS_MAX];
    const uint64_t used = psx_mod_counters_snapshot(names, counts, lasts, PSX_MOD_COUNTERS_MAX, nullptr);
    // Bounded by the array size as well as the reported number, so a larger number cannot lead
    // past the arrays.
    for (uint64_t i = 0; i < used && i < PSX_MOD_COUNTERS_MAX; ++i)
        if (std::string(names[i]) == name) return counts[i];
    return 0;
}

TEST_F(ModHooks, MemoryAddressHookMayNotChangeTheLowAddressBits) {
    core_test::put_ram_word(kInsnPc, kStoreWord);
    activate({plan_plugin("hk-mem")});
    // The hooked instruction stores a word. Offsets 4 and 0x10 keep the low two bits and are
    // applied; 2 and 1 change them, so the original address is used and the counter rises by one.
    struct Case {
        uint32_t delta, result;
        uint64_t counted;
    } cases[] = {{4, 0x80002004u, 0}, {2, 0x80002000u, 1}, {0x10, 0x80002010u, 0}, {1, 0x80002000u, 1}};
    for (const Case& c : cases) {
        knobs().mem_delta = c.delta;
        const uint64_t before = plugin_counter("mod.memory_address.bad_alignment");
        CPUState cpu = entry_cpu();
        EXPECT_EQ(psx_mod_memory_address(&cpu, kInsnPc, kStoreWord, 0x80002000u), c.result) << c.delta;
        EXPECT_EQ(plugin_counter("mod.memory_address.bad_alignment") - before, c.counted);
    }
    // The game overwrote the instruction: the hook is skipped.
    core_test::put_ram_word(kInsnPc, 0);
    reset();
    knobs().mem_delta = 4;
    CPUState cpu = entry_cpu();
    EXPECT_EQ(psx_mod_memory_address(&cpu, kInsnPc, kStoreWord, 0x80002000u), 0x80002000u);
    EXPECT_TRUE(log().empty());
}

TEST_F(ModHooks, InstructionHookKeepsR0AndMayNotMovePc) {
    core_test::put_ram_word(kInsnPc, kStoreWord);
    activate({plan_plugin("hk-insn")});
    log().clear();
    CPUState cpu = entry_cpu();
    psx_mod_instruction(&cpu, kInsnPc | 0x20000000u, kStoreWord);
    EXPECT_EQ(log(), Log{"insn"}) << "the KSEG1 pc reaches the same physical entry";
    // The callback wrote 5 here. On MIPS r0 always reads as zero, so leaving the 5 would corrupt
    // later instructions.
    EXPECT_EQ(cpu.gpr[0], 0u);
    psx_mod_instruction(&cpu, kInsnPc, kStoreWord + 1);
    EXPECT_EQ(log().size(), 1u) << "another word at that pc";
    knobs().insn_moves_pc = true;
    // The call runs in a child process, so the abort does not end the test run. The knob has to be
    // set before this line for the child to see it.
    EXPECT_DEATH(psx_mod_instruction(&cpu, kInsnPc, kStoreWord), "changed pc");
}

TEST_F(ModHooks, GameNetplayHooksRunOfflineOnlyWhenTheProbeVariableIsExactlyOne) {
    // With an empty plan the game's own filter is the one hook left that could answer.
    activate({});
    struct Case {
        // Null stands for an unset variable. "1 " and "10" begin with the right character, so they
        // catch a comparison that looks at no more than the first one.
        const char* value;
        int result;
    } cases[] = {{nullptr, 0}, {"1", 1}, {"1 ", 0}, {"10", 0}, {"0", 0}};
    for (const Case& c : cases) {
        if (c.value)
            setenv("PSX_GAME_FILTER_OFFLINE_PROBE", c.value, 1);
        else
            unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        // Makes the runtime read the variable again; otherwise a row could be judged by the value
        // of an earlier one.
        detail::forget_offline_probe();
        reset();
        CPUState cpu = entry_cpu();
        EXPECT_EQ(psx_mod_function_entry(&cpu, kGameHooked | 0x20000000u), c.result)
            << (c.value ? c.value : "unset");
        EXPECT_EQ(log().size(), size_t(c.result));
        EXPECT_EQ(cpu.pc, c.result ? 0x80012340u : 0u);
    }
    // The environment belongs to the whole process, so the variable must not stay set for later
    // tests.
    unsetenv("PSX_GAME_FILTER_OFFLINE_PROBE");
    detail::forget_offline_probe();
    // Registering the same hook again adds nothing.
    const int before = g_psx_mod_function_entry_hooks;
    // The address becomes 0xA0010200, the KSEG1 alias of the same entry. The filter pointer is
    // taken from the table because the function is local to another source file. The repeat is
    // accepted with 1 although the count stays the same.
    EXPECT_EQ(psx_game_register_netplay_function_filter(kGameHooked | 0xA0000000u,
                                                        detail::tables().game_netplay.front().filter),
              1);
    EXPECT_EQ(g_psx_mod_function_entry_hooks, before);
}

TEST_F(ModHooks, OverridesArmForPlanPluginsAndAFailureStopsTheSessionStart) {
    activate({plan_plugin("hk-ovr-a"), plan_plugin("hk-activate")});
    EXPECT_EQ(mod_runtime_activation_error(), nullptr);
    EXPECT_EQ(func_override_count(), 1) << "hk-ovr-b is not in the plan";
    // These lines come from activation itself, so the log is not cleared first. The session reset
    // has to come before the activation callback.
    EXPECT_EQ(log(), (Log{"session reset", "activate"}));
    EXPECT_EQ(knobs().activation_finish_answer, 0) << "no CPU state is current during activation";

    // Error 3 arises because both overrides claim one physical address, and error 2 because the
    // plan is activated in the own-view mode. Each message gives the full registered name,
    // including the part after the colon.
    struct Case {
        std::vector<ModResolution::Plugin> plan;
        bool own_view;
        const char* error;
    } cases[] = {
        {{plan_plugin("hk-ovr-a"), plan_plugin("hk-ovr-b"), plan_plugin("hk-activate")},
         false,
         "Cannot arm function override hk-ovr-b:dup (registration error 3)"},
        {{plan_plugin("hk-ovr-a"), plan_plugin("hk-activate")},
         true,
         "Cannot arm function override hk-ovr-a (registration error 2)"},
    };
    for (const Case& c : cases) {
        // Placed before activation, unlike in the hook tests, because the lines that activation
        // logs are checked below.
        reset();
        activate(c.plan, c.own_view);
        ASSERT_NE(mod_runtime_activation_error(), nullptr);
        EXPECT_STREQ(mod_runtime_activation_error(), c.error);
        EXPECT_EQ(TessaryV4::mod_runtime_detail::state().last_error, c.error);
        EXPECT_FALSE(TessaryV4::mod_runtime_detail::state().plan.ok);
        // In the first row hk-ovr-a comes before the conflict, so a count of 1 would mean that a
        // failed start left it armed.
        EXPECT_EQ(func_override_count(), 0) << "overrides armed before the failure are dropped";
        EXPECT_EQ(log(), Log{"session reset"}) << "no activation callback runs";
    }
}

// The core's table holds 128 overrides; the 129th cannot be armed. Run in
// a child because the filler overrides stay for the life of the process.
TEST_F(ModHooks, AFullOverrideTableGivesRegistrationErrorOne) {
    // The pattern is matched against the child's stderr, so the child prints the error there. It
    // then exits with 0 itself; without an error it would print "none" and fail the match.
    EXPECT_EXIT(
        {
            for (uint32_t i = 0; i < FUNC_OVERRIDE_MAX; ++i)
                func_override_add(
                    "filler", 0x80100000u + 4 * i, [](CPUState*) { return 0; }, 0);
            activate({plan_plugin("hk-ovr-a")});
            const char* error = mod_runtime_activation_error();
            std::fprintf(stderr, "%s\n", error ? error : "none");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "Cannot arm function override hk-ovr-a \\(registration error 1\\)");
}

TEST_F(ModHooks, OverrideRegistrationRefusesBadArguments) {
    const auto handler = [](CPUState*) { return 1; };
    const uint32_t guard[1] = {0};
    // A name needs text on both sides of its first colon, if it has one. Five guard words must be
    // refused on the count alone, as the array holds one. For cycles, -1 is accepted and -2 is
    // not. Repeating hk-reg:a:b at the same address is refused, while its KSEG1 address is
    // accepted.
    struct Case {
        const char* name;
        uint32_t address;
        const uint32_t* guard;
        uint32_t count;
        int32_t cycles;
        int result;
    } cases[] = {
        {"", 0x80030000u, nullptr, 0, 0, 0},           {":x", 0x80030000u, nullptr, 0, 0, 0},
        {"x:", 0x80030000u, nullptr, 0, 0, 0},         {"x", 0x80000000u, nullptr, 0, 0, 0},
        {"x", 0x80030002u, nullptr, 0, 0, 0},          {"x", 0x80030000u, guard, 5, 0, 0},
        {"x", 0x80030000u, nullptr, 1, 0, 0},          {"x", 0x80030000u, nullptr, 0, -2, 0},
        {"hk-reg:a:b", 0x80030000u, guard, 1, -1, 1},  {"hk-reg:a:b", 0x80030000u, nullptr, 0, 0, 0},
        {"hk-reg:a:b", 0xA0030000u, nullptr, 0, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_register_function_override(c.name, c.address, handler, c.guard, c.count, c.cycles),
                  c.result)
            << c.name << " " << std::hex << c.address;
    EXPECT_TRUE(TessaryV4::mod_plugin_registered("hk-reg"))
        << "the text before the first ':' names the plugin";
}

int s_active_in_replacement = -1;

// Returning 1 reports the call as handled, so the runtime sets pc. The result is the address,
// which differs for every entry.
int replaced(CPUState* cpu, uint32_t address) {
    s_active_in_replacement = psx_mod_function_entry_active();
    cpu->gpr[2] = address;
    cpu->gpr[31] = 0;  // the call still returns to r31 as it was at entry
    return 1;
}
// Answering 0 hands the call back, and pc must then stay as it was.
int declined(CPUState* cpu, uint32_t) {
    cpu->gpr[3] = 0x33;
    return 0;
}

TEST_F(ModHooks, ReplacementTableHoldsSixtyFourAndRemovalKeepsTheRestFindable) {
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(psx_mod_set_function_replacement(0x80040000u + 4 * i, replaced), 1);
    // The loop filled 0x80040000 to 0x800400FC, so this is the next free address, refused for lack
    // of room alone.
    EXPECT_EQ(psx_mod_set_function_replacement(0x80040100u, replaced), 0) << "the 65th";
    EXPECT_EQ(psx_mod_set_function_replacement(0x80040000u + 4 * 10, nullptr), 1);
    EXPECT_EQ(psx_mod_set_function_replacement(0x80040000u + 4 * 10, nullptr), 1) << "nothing left to remove";
    // The removal above freed a slot, so this refusal comes from the misaligned address and not
    // from a full table.
    EXPECT_EQ(psx_mod_set_function_replacement(0x80040002u, replaced), 0);
    // Looks up every entry again after one was removed from the middle. Entry 10 must miss and
    // leave pc at 0, and the other 63 must still be found.
    for (uint32_t i = 0; i < 64; ++i) {
        CPUState cpu = entry_cpu();
        EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80040000u + 4 * i), i == 10 ? 0 : 1) << i;
        EXPECT_EQ(cpu.pc, i == 10 ? 0u : 0x80012340u) << i;
    }
    // Through the KSEG1 address the callback of the same physical entry changes.
    EXPECT_EQ(psx_mod_set_function_replacement(0xA0040000u, declined), 1);
    CPUState cpu = entry_cpu();
    EXPECT_EQ(psx_mod_try_function_replacement(&cpu, 0x80040000u), 0);
    EXPECT_EQ(cpu.gpr[3], 0x33u) << "a declining callback's changes stay";
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_mod_function_replacement_depth(), 0);
    EXPECT_EQ(s_active_in_replacement, 1) << "a running replacement counts as an active hook";
}

}  // namespace
}  // namespace mod_hook_test
