// The dispatcher over the hand-written translated set: the order in which
// functions, resume points, alias bodies, stubs and BIOS vector stubs are
// entered; nested calls that are abandoned; the BIOS table search and the
// kernel blessing; the game lookups.

#include <vector>

#include "core/direct_gate.h"
#include "core/fntrace.h"
#include "debug/parity_trace.h"
#include "exec_harness.h"
#include "psx_inline.h"

namespace {

using namespace exec_test;
using namespace guest_set;
using Trace = std::vector<std::string>;

// Unknown targets end the chain instead of the run in these tests (the
// fatal default is tested on its own in a fresh process).
const int kSurviveUnknown = (setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1), 0);

TEST_F(ExecTest, GoldenTraceOfCallsResumePointsAliasesStubAndVectors) {
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, kFnA);
    const Trace want = {
        "func_80010B90",
        "func_80010C00",
        "func_80010C40",
        "psx_alias_body_80010C40 @80010C40",
        "psx_alias_body_80010C40 @80010C48",
        "func_80010C00 @80010C10",
        "func_80010C80",  // untranslated: its code is J 0x80010C48
        "func_80010C48",
        "psx_alias_body_80010C40 @80010C48",
        "func_80010C00 @80010C18",
        "OpenBIOS_func_00000540",  // through the long stub at 0xA0
        "func_80010C00 @80010C20",
        "OpenBIOS_func_00000540",  // through the short stub at 0xB0
        "func_80010C00 @80010C28",
        "OpenBIOS_func_1FC00100",  // through the stub at 0xC0
        "OpenBIOS_func_00000540",
        "OpenBIOS_func_1FC00100 @BFC00110",  // the _cont_ entry
        "func_80010C00 @80010C30",
        "func_80010B90 @80010BA0",
    };
    EXPECT_EQ(trace(), want);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(cpu.gpr[29], kStackTop);
    EXPECT_EQ(cpu.gpr[8], 0xBFC00100u) << "t0 holds the last vector stub's target";
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00100u) << "BIOS code stores its physical address on resume too";
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(ExecTest, ResumeAddressEntersItsBodyAndOtherSegmentsDoNotMatch) {
    g_psx_last_fn_entry = 0x11111111u;
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, kBlock_R1);
    EXPECT_EQ(trace(), Trace{"func_80010E00 @80010E08"});
    EXPECT_EQ(g_psx_last_fn_entry, 0x11111111u) << "a resume entry is not a function entry";

    // The same physical word through KUSEG is not a table address: no
    // translated function runs for it.
    trace_clear();
    OpenBIOS_psx_dispatch(&cpu, kBlock & 0x1FFFFFFFu);
    EXPECT_EQ(trace(), Trace{});

    struct Case {
        uint32_t address;
        int entry;
    } cases[] = {
        {kFnB_R3, 1},  {kFnB, 1},       {kFnB + 4, 0},  {kFnB & 0x1FFFFFFFu, 0}, {kFnB | 0x20000000u, 0},
        {kFnB + 2, 0}, {0x80010B8C, 0}, {0x80040000, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(psx_game_is_function_entry(c.address), c.entry) << std::hex << c.address;
    EXPECT_EQ(psx_game_text_native_ok(kAlias2), 1);
    EXPECT_EQ(psx_game_text_native_ok(kAlias2 + 4), 0);
    EXPECT_EQ(psx_game_address_in_text(0x8003DFFCu), 1);
    EXPECT_EQ(psx_game_address_in_text(0x8003E000u), 0);
    EXPECT_EQ(psx_game_address_in_text(0xA000FFFCu), 0);
    EXPECT_EQ(psx_game_address_in_text(0x00010000u), 1);
}

TEST_F(ExecTest, AbandonedNestedCallsUnwindFrameByFrame) {
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, kNest0);
    const Trace want = {
        "func_80010D00",
        "func_80010D40",
        "func_80010D60",  // returns with pc 0 and ra = 0x80010D80, not its stop
        "func_80010D40 bail @80010D80",
        "func_80010D00 bail @80010D80",
        "func_80010D80",  // the outermost frame continues where the guest went
    };
    EXPECT_EQ(trace(), want);
    EXPECT_EQ(g_psx_bail_first, 1u);
    EXPECT_EQ(g_psx_bail_flattened, 1u);
    EXPECT_EQ(g_psx_bail_resolved, 0u);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(ExecTest, NestedCallReturnsAtItsStopAddress) {
    const uint32_t stop = 0x80012340u;
    cpu.gpr[31] = stop;
    psx_dispatch_call(&cpu, kAlias2, stop);
    EXPECT_EQ(trace(), (Trace{"func_80010C48", "psx_alias_body_80010C40 @80010C48"}));
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(g_psx_bail_first, 0u);
}

TEST_F(ExecTest, VectorHoldingOtherCodeIsDispatchedLikeAnyAddress) {
    cpu.write32(0x800000B4u, 0x03E00008u);  // ADDIU t0, zero, 0x540 / JR ra: not a stub
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, 0xB0);
    EXPECT_EQ(trace(), Trace{}) << "the stub's target is not entered";
    EXPECT_EQ(cpu.pc, 0u);
}

uint32_t s_bless_asked;
int s_bless_answer;
int bless_probe(uint32_t phys) {
    s_bless_asked = phys;
    return s_bless_answer;
}

TEST_F(ExecTest, KernelKeysRunOnlyWhenBlessed) {
    PsxKernelBlessFn saved = g_psx_kernel_bless_check;
    g_psx_kernel_bless_check = bless_probe;
    cpu.gpr[31] = 0;

    s_bless_answer = 0;
    OpenBIOS_psx_dispatch(&cpu, 0xBFC1E514u);  // the kernel's ROM image: key 0x540
    EXPECT_EQ(s_bless_asked, 0x540u);
    EXPECT_EQ(trace(), Trace{});

    s_bless_answer = 1;
    s_bless_asked = 0;
    OpenBIOS_psx_dispatch(&cpu, 0x80000540u);
    EXPECT_EQ(s_bless_asked, 0x540u);
    EXPECT_EQ(trace(), Trace{"OpenBIOS_func_00000540"});

    // ROM keys are not blessed.
    trace_clear();
    s_bless_asked = 0;
    OpenBIOS_psx_dispatch(&cpu, kBios100_R);
    EXPECT_EQ(s_bless_asked, 0u);
    g_psx_kernel_bless_check = saved;
}

std::vector<uint32_t> s_watch_seen;
void watch_text_probe(CPUState *, uint32_t target) { s_watch_seen.push_back(target); }
void watch_call_log_probe(CPUState *, uint32_t target) { s_watch_seen.push_back(target); }
void watch_mod_probe(uint32_t target) { s_watch_seen.push_back(target); }

// Every dispatch reaches whatever watches the hook point: each watcher
// alone, switched on, sees the first call of a run through the dispatcher;
// with none on, the dispatch tail still records every call.
TEST_F(ExecTest, EveryWatcherOfTheHookPointSeesDispatchesThroughTheDispatcher) {
    const CoreTextHooks text_saved = g_core_text_hooks;
    const CoreDebugHooks debug_saved = g_core_debug_hooks;
    const CoreModHooks mod_saved = g_core_mod_hooks;
    g_insn_log_frozen = 0;
    struct Case {
        const char *name;
        void (*on)();
        void (*off)();
        bool (*saw)();  // whether the watcher saw kFnA
    } cases[] = {
        {"text translation",
         [] {
             g_core_text_dispatch_watch = 1;
             g_core_text_hooks.text_xlate_on_dispatch = watch_text_probe;
         },
         [] { g_core_text_dispatch_watch = 0; },
         [] { return !s_watch_seen.empty() && s_watch_seen[0] == kFnA; }},
        {"call log", [] { g_core_debug_hooks.debug_server_log_call_entry_cpu = watch_call_log_probe; },
         [] {
             g_core_debug_hooks.debug_server_log_call_entry_cpu =
                 kCoreDebugHookDefaults.debug_server_log_call_entry_cpu;
         },
         [] { return !s_watch_seen.empty() && s_watch_seen[0] == kFnA; }},
        {"mod runtime",
         [] {
             g_psx_mod_dispatch_watch = 1;
             g_psx_mod_dispatch_watch_phys = kFnA & 0x1FFFFFFFu;
             g_core_mod_hooks.mod_runtime_on_dispatch = watch_mod_probe;
         },
         [] { g_psx_mod_dispatch_watch = 0; }, [] { return s_watch_seen == std::vector<uint32_t>{kFnA}; }},
        {"parity trace",
         [] {
             parity_trace_reset();
             parity_trace_arm(1);
         },
         [] { parity_trace_arm(0); },
         [] {
             ParityEvent e[64] = {};
             const uint32_t n = parity_trace_get(e, 64);
             for (uint32_t i = 0; i < n; ++i)
                 if (e[i].kind == 0 && e[i].value == kFnA) return true;
             return false;
         }},
        {"armed target",
         [] {
             fntrace_clear();
             fntrace_arm(kFnA);
         },
         [] { fntrace_arm(0); }, [] { return g_fntrace_seq == 1 && g_fntrace_ring[0].target == kFnA; }},
        {"stack domain", [] { g_spdom_prev_sp = kStackTop ^ 0x00100000u; }, [] {},
         [] {
             const SpDomainRecord &d = g_spdom_ring[(g_spdom_seq - 1) & (PSX_SPDOM_RING_LEN - 1)];
             return d.new_sp == kStackTop && d.target == kFnA;
         }},
        {"game start", [] { fntrace_set_game_range(kFnA); }, [] { fntrace_set_game_range(0); },
         [] { return fntrace_is_game_started() != 0; }},
    };
    // Nothing else in the way: no arming, no start to come, the stack in its
    // domain, no bail to note (a first dispatch reads the switches).
    fntrace_arm(0);
    fntrace_set_game_range(0);
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, kFnA);
    trace_clear();
    ASSERT_EQ(g_fntrace_own_watch, 0u);
    for (const Case &c : cases) {
        s_watch_seen.clear();
        g_spdom_prev_sp = kStackTop;
        g_fntrace_last_flat = g_psx_bail_flattened;
        c.on();
        psx_direct_gate_refresh();
        const uint64_t tail = g_disp_tail_seq;
        cpu.gpr[29] = kStackTop;
        cpu.gpr[31] = 0;
        OpenBIOS_psx_dispatch(&cpu, kFnA);
        EXPECT_TRUE(c.saw()) << c.name;
        EXPECT_EQ(g_disp_tail[tail & (PSX_DISP_TAIL_LEN - 1)].target, kFnA) << c.name;
        c.off();
        g_core_text_hooks = text_saved;
        g_core_debug_hooks = debug_saved;
        g_core_mod_hooks = mod_saved;
        psx_direct_gate_refresh();
        trace_clear();
    }

    // Nothing watching: the tail alone records the run.
    s_watch_seen.clear();
    g_core_text_hooks.text_xlate_on_dispatch = watch_text_probe;
    const uint64_t tail = g_disp_tail_seq, traced = g_fntrace_seq;
    cpu.gpr[31] = 0;
    OpenBIOS_psx_dispatch(&cpu, kFnA);
    g_core_text_hooks = text_saved;
    EXPECT_GT(g_disp_tail_seq - tail, 1u);
    EXPECT_EQ(g_disp_tail[tail & (PSX_DISP_TAIL_LEN - 1)].target, kFnA);
    EXPECT_TRUE(s_watch_seen.empty()) << "text translation off is not called";
    EXPECT_EQ(g_fntrace_seq, traced);
}

TEST_F(ExecTest, BiosTableKeysFoldTheWindows) {
    struct Case {
        uint32_t target, key;
    } cases[] = {
        {0x80000540u, 0x540u},      {0xBFC1E514u, 0x540u},      {0x9FC1E4D4u, 0x500u},
        {0x80040000u, 0x1FC1A500u}, {0x00030000u, 0x1FC0A500u}, {0x80043D44u, 0x43D44u},
        {0xBFC00180u, 0x1FC00180u}, {0xBFC22B74u, 0x1FC22B74u}, {0x80200540u, 0x540u},
    };
    for (const Case &c : cases) EXPECT_EQ(psx_bios_table_key(c.target), c.key) << std::hex << c.target;
}

TEST(BiosTable, SearchOfTheFullSizeTableProbesItsMiddleFirst) {
    std::vector<BiosDispatchEntry> t(PSX_BIOS_DISPATCH_COUNT);
    for (uint32_t i = 0; i < t.size(); ++i) t[i] = BiosDispatchEntry{0x1FC00000u + 8 * i, 0, nullptr};
    const uint32_t n = uint32_t(t.size());
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t first = 0xFFFFFFFFu;
        ASSERT_EQ(psx_bios_table_search(t.data(), n, t[i].key, &first), int32_t(i));
        ASSERT_EQ(first, 1994u);
        ASSERT_EQ(psx_bios_table_search(t.data(), n, t[i].key + 4, nullptr), -1);
    }
    EXPECT_EQ(psx_bios_table_search(t.data(), n, 0x1FBFFFFCu, nullptr), -1);
    EXPECT_EQ(psx_bios_table_search(t.data(), n, 0, nullptr), -1);
    EXPECT_EQ(psx_bios_table_search(t.data(), 1, t[0].key, nullptr), 0);
    EXPECT_EQ(psx_bios_table_search(t.data(), 0, t[0].key, nullptr), -1);
}

}  // namespace
