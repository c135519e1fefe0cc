// The translator stand-in (tools/translate) against the runtime: guest
// programs translated at build time run through their translated bodies and
// leave the same results as the interpreter; modified text falls back to the
// interpreter; the generated tables hold resume points, alias entries and
// untranslated stubs in the dispatcher's shapes; blocks charge their cost;
// code that cannot be translated exactly is refused by address.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/core_mod_hooks.h"
#include "core/device_bus.h"
#include "core/direct_gate.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/fntrace.h"
#include "core/guest_runner.h"
#include "core/memory_timing.h"
#include "core/precise_slices.h"
#include "fixture_run.h"
#include "interp_ops_tables.h"
#include "native/vsync_query_hle.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_inline.h"
#include "psx_interrupts.h"
#include "vblank_count_tables.h"
#include "xlate_fixture_tables.h"
#include "xlate_rom_tables.h"

namespace {

using core_test::GuestMachine;
using core_test::GuestProgram;
using core_test::ram_word;
using tools_test::FixtureRun;

// Interpreter evidence over a guest range: the interpreter marks every
// instruction word it runs.
bool interpreted_any(uint32_t lo, uint32_t hi) {
    for (uint32_t a = lo & ~3u; a < hi; a += 4) {
        uint32_t off = a & 0x1FFFFFFFu & g_psx_ram_mask;
        if (g_dirty_ram_exec_pc_bitmap[off >> 7] & (1u << ((a >> 2) & 31u))) return true;
    }
    return false;
}

std::vector<uint32_t> words_at(uint32_t address, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(ram_word(address + 4u * uint32_t(i)));
    return out;
}

const GameDispatchEntry *find_entry(const PsxGameDispatchTables &t, uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if (phys < t.index_base || ((phys - t.index_base) >> 2) >= t.index_words) return nullptr;
    uint16_t i = t.index[(phys - t.index_base) >> 2];
    return i ? &t.entries[i - 1] : nullptr;
}

TEST(TranslatedFixtures, InstructionFixtureLeavesTheInterpretersResults) {
    std::vector<uint32_t> interpreted, translated;
    {
        FixtureRun r;
        ASSERT_TRUE(r.start("interp_ops", nullptr));
        r.m.run_dispatched(r.p.entry);
        interpreted = words_at(r.p.symbol("ops_out"), 128);
        ASSERT_EQ(interpreted[127], 0x600DC0DEu) << "the interpreted run reached its end";
    }
    {
        FixtureRun r;
        ASSERT_TRUE(r.start("interp_ops", xl_interp_ops::psx_generated_register));
        g_unsupported_seen = 0;
        const uint64_t interpreted = g_dirty_ram_insns_run;
        r.m.run_dispatched(r.p.entry);
        // Only code outside the translated text runs interpreted: the 12
        // instructions of the kernel-area copy (11 and the delay slot of its
        // return) and, for each of the four exceptions, the 4 words of the
        // vector stub the program installed at 0x80000080.
        EXPECT_EQ(g_dirty_ram_insns_run - interpreted, 12u + 4u * 4u);
        EXPECT_EQ(g_unsupported_seen, 0);
        translated = words_at(r.p.symbol("ops_out"), 128);
        EXPECT_TRUE(interpreted_any(0x8000E000u, 0x8000E004u))
            << "the kernel-area copy is not translated text";
    }
    for (int i = 0; i < 128; ++i) EXPECT_EQ(translated[i], interpreted[i]) << "ops_out[" << i << "]";
}

TEST(TranslatedFixtures, VblankFixtureRunsThroughTranslatedBodies) {
    FixtureRun r;
    ASSERT_TRUE(r.start("vblank_count", xl_vblank_count::psx_generated_register));
    const uint64_t interpreted = g_dirty_ram_insns_run;
    r.m.run_dispatched(r.p.entry);
    EXPECT_EQ(g_dirty_ram_insns_run - interpreted, 0u) << "not one instruction was interpreted";
    const uint32_t st = r.p.symbol("vb_state");
    EXPECT_EQ(ram_word(st + 0), 10u) << "vblanks seen by the handler";
    EXPECT_EQ(ram_word(st + 4), 10u) << "acknowledges written";
    EXPECT_EQ(ram_word(st + 8), 0u) << "every exception was an interrupt";
    EXPECT_EQ(ram_word(st + 12), 0x600DC0DEu) << "ran to its end";
}

TEST(TranslatedFixtures, ModifiedTextIsInterpretedAndStaysRight) {
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    const uint32_t out = r.p.symbol("xl_out");
    r.m.run_dispatched(r.p.entry);
    EXPECT_EQ(words_at(out, 6), (std::vector<uint32_t>{0x16, 6, 106, 500500, 1, 0x600DC0DEu}));

    // The guest rewrites value_fn's delay slot (ori v0, zero, 1 -> 2).
    const uint32_t value_fn = r.p.symbol("value_fn");
    ASSERT_EQ(ram_word(value_fn + 4), 0x34020001u);
    r.m.cpu.write32(value_fn + 4, 0x34020002u);
    ASSERT_TRUE(dirty_ram_is_dirty(value_fn & 0x1FFFFFFFu));
    EXPECT_EQ(psx_game_text_native_ok(value_fn), 0);
    const uint32_t sum_loop = r.p.symbol("sum_loop");
    r.m.start(r.p);
    const uint64_t interpreted = g_dirty_ram_insns_run;
    r.m.run_dispatched(r.p.entry);
    EXPECT_EQ(ram_word(out + 16), 2u) << "the modified code ran, not its stale translation";
    EXPECT_EQ(ram_word(out + 12), 500500u);
    EXPECT_EQ(g_dirty_ram_insns_run - interpreted, 2u)
        << "only value_fn (jr and its delay slot) was interpreted";
    EXPECT_NE(psx_game_text_native_ok(sum_loop), 0) << "intact functions stay translated";
}

// A software interrupt raised by an MTC0 to Cause is taken right after that
// instruction, translated (at the block end the write closes) as interpreted.
TEST(TranslatedFixtures, SoftwareInterruptIsTakenWhereTheInterpreterTakesIt) {
    for (bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "translated" : "interpreted");
        FixtureRun r;
        ASSERT_TRUE(r.start("xlate_fixture", translated ? xl_fixture::psx_generated_register : nullptr));
        // Vector at 0x80000080: lui k0 / addiu k0 / jr k0 / nop to swi_handler.
        const uint32_t h = r.p.symbol("swi_handler");
        core_test::put_ram_word(0x80000080u, 0x3C1A0000u | ((h + 0x8000u) >> 16));
        core_test::put_ram_word(0x80000084u, 0x275A0000u | (h & 0xFFFFu));
        core_test::put_ram_word(0x80000088u, 0x03400008u);
        core_test::put_ram_word(0x8000008Cu, 0);
        r.m.cpu.gpr[31] = 0;
        r.m.run_dispatched(r.p.symbol("swi_probe"));
        const uint32_t seen = r.p.symbol("swi_seen");
        EXPECT_EQ(ram_word(seen), r.p.symbol("swi_after")) << "EPC";
        EXPECT_EQ(ram_word(seen + 4), 1u) << "taken once";
        EXPECT_EQ(r.m.cpu.gpr[2], 5u);
        EXPECT_EQ(r.m.cpu.cop0[PSX_COP0_SR] & 0x3Fu, 1u) << "RFE restored interrupts on";
    }
}

// What a run leaves that the dispatcher's route shapes: results in RAM, the
// guest time, the interrupt checks made, the dispatch tail (every target in
// order, with its cycle, return address and stack pointer).
struct RouteRecord {
    std::vector<uint32_t> words;
    uint64_t cycles = 0, quiet_checks = 0, dispatches = 0, direct = 0;
    std::vector<uint64_t> tail;
    bool operator==(const RouteRecord &o) const {
        return words == o.words && cycles == o.cycles && quiet_checks == o.quiet_checks &&
               dispatches == o.dispatches && tail == o.tail;
    }
};

RouteRecord run_route(const char *name, void (*register_tables)(), const char *out_symbol, int words,
                      bool direct) {
    RouteRecord rec;
    FixtureRun r;
    if (!r.start(name, register_tables)) return rec;
    g_psx_direct_transfers = direct ? 1 : 0;
    psx_direct_gate_refresh();
    const uint64_t cycles = psx_get_cycle_count(), checks = g_psx_irq_quiet_checks;
    const uint64_t tail = g_disp_tail_seq, taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    g_psx_direct_transfers = 1;
    psx_direct_gate_refresh();
    rec.words = words_at(r.p.symbol(out_symbol), words);
    rec.cycles = psx_get_cycle_count() - cycles;
    rec.quiet_checks = g_psx_irq_quiet_checks - checks;
    rec.dispatches = g_disp_tail_seq - tail;
    rec.direct = g_psx_direct_transfer_count - taken;
    // The run's own records (the ring keeps the last ones).
    for (uint64_t i = g_disp_tail_seq - tail > PSX_DISP_TAIL_LEN ? g_disp_tail_seq - PSX_DISP_TAIL_LEN : tail;
         i < g_disp_tail_seq; ++i) {
        const DispatchTailRecord &t = g_disp_tail[i & (PSX_DISP_TAIL_LEN - 1)];
        rec.tail.insert(rec.tail.end(), {t.cycle, t.target, t.ra, t.sp});
    }
    return rec;
}

// Calls and jumps between translated game functions that the translated
// bodies make themselves leave everything the dispatcher's own route
// leaves: the same results, guest time, interrupt checks (interrupts and
// exceptions taken at the same points) and dispatch tail.
TEST(TranslatedFixtures, DirectCallsLeaveWhatTheDispatchersRouteLeaves) {
    struct Case {
        const char *name;
        void (*register_tables)();
        const char *out;
        int words;
    } cases[] = {
        {"xlate_fixture", xl_fixture::psx_generated_register, "xl_out", 6},
        {"interp_ops", xl_interp_ops::psx_generated_register, "ops_out", 128},
        {"vblank_count", xl_vblank_count::psx_generated_register, "vb_state", 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RouteRecord through = run_route(c.name, c.register_tables, c.out, c.words, false);
        const RouteRecord direct = run_route(c.name, c.register_tables, c.out, c.words, true);
        ASSERT_FALSE(through.words.empty());
        EXPECT_EQ(through.direct, 0u);
        EXPECT_GT(direct.direct, 0u) << "the bodies made some transfers themselves";
        EXPECT_EQ(direct.words, through.words);
        EXPECT_EQ(direct.cycles, through.cycles);
        EXPECT_EQ(direct.quiet_checks, through.quiet_checks);
        EXPECT_EQ(direct.dispatches, through.dispatches);
        EXPECT_EQ(direct.tail, through.tail);
    }
}

std::vector<uint32_t> s_route_watch_seen;

// A call the mod runtime watches goes through the dispatcher, where the
// watch sees it.
TEST(TranslatedFixtures, WatchedCallTargetGoesThroughTheDispatcher) {
    const CoreModHooks saved = g_core_mod_hooks;
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    const uint32_t sum_loop = r.p.symbol("sum_loop");
    s_route_watch_seen.clear();
    g_core_mod_hooks.mod_runtime_on_dispatch = [](uint32_t target) { s_route_watch_seen.push_back(target); };
    g_psx_mod_dispatch_watch = 1;
    g_psx_mod_dispatch_watch_phys = sum_loop & 0x1FFFFFFFu;
    psx_direct_gate_refresh();
    const uint64_t taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    g_psx_mod_dispatch_watch = 0;
    psx_direct_gate_refresh();
    g_core_mod_hooks = saved;
    EXPECT_EQ(s_route_watch_seen, std::vector<uint32_t>{sum_loop});
    EXPECT_GT(g_psx_direct_transfer_count, taken) << "the other calls still ran direct";
    EXPECT_EQ(ram_word(r.p.symbol("xl_out") + 12), 500500u);
}

std::vector<uint32_t> s_route_hle_seen;

// A BIOS HLE hook armed for every address after the bodies have called each
// other directly is offered the next run's calls: what the transfers learnt
// of their targets does not outlast it.
TEST(TranslatedFixtures, HleHookArmedAfterDirectCallsIsOfferedTheNextCalls) {
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    const uint32_t out = r.p.symbol("xl_out");
    uint64_t taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    ASSERT_GT(g_psx_direct_transfer_count, taken) << "the first run made direct calls";

    const PsxDispatchHookFn saved = g_psx_bios_hle_hook;
    const int32_t saved_vectors_only = g_psx_bios_hle_vectors_only;
    s_route_hle_seen.clear();
    g_psx_bios_hle_hook = [](CPUState *, uint32_t phys) {
        s_route_hle_seen.push_back(phys);
        return 0;
    };
    g_psx_bios_hle_vectors_only = 0;
    psx_direct_gate_refresh();
    for (int i = 0; i < 6; ++i) r.m.cpu.write32(out + 4 * i, 0);
    r.m.start(r.p);
    taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    g_psx_bios_hle_hook = saved;
    g_psx_bios_hle_vectors_only = saved_vectors_only;
    psx_direct_gate_refresh();

    EXPECT_EQ(g_psx_direct_transfer_count, taken) << "no call went past the hook";
    for (const char *fn : {"alias_fn", "sum_loop", "value_fn"}) {
        const uint32_t phys = r.p.symbol(fn) & 0x1FFFFFFFu;
        EXPECT_NE(std::find(s_route_hle_seen.begin(), s_route_hle_seen.end(), phys), s_route_hle_seen.end())
            << fn;
    }
    EXPECT_EQ(words_at(out, 6), (std::vector<uint32_t>{0x16, 6, 106, 500500, 1, 0x600DC0DEu}));
}

// The vertical-blank query shortcut configured for a function after the
// bodies have called each other directly is offered the next run's call to
// it. Here the call's a0 is not the query's -1, so the shortcut declines and
// the body runs.
TEST(TranslatedFixtures, VsyncQueryShortcutConfiguredAfterDirectCallsIsOfferedTheNextCall) {
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    const uint32_t out = r.p.symbol("xl_out");
    const uint64_t taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    ASSERT_GT(g_psx_direct_transfer_count, taken) << "the first run made direct calls";

    psx_vsync_query_hle_reset_for_tests();
    psx_vsync_query_hle_configure(r.p.symbol("value_fn"), out, out, out, out);
    for (int i = 0; i < 6; ++i) r.m.cpu.write32(out + 4 * i, 0);
    r.m.start(r.p);
    r.m.run_dispatched(r.p.entry);
    char json[1024];
    psx_vsync_query_hle_stats_json(json, sizeof json);
    psx_vsync_query_hle_reset_for_tests();

    EXPECT_NE(std::string(json).find("\"calls\":1,"), std::string::npos) << json;
    EXPECT_NE(std::string(json).find("\"fallback_mode\":1,"), std::string::npos) << json;
    EXPECT_EQ(words_at(out, 6), (std::vector<uint32_t>{0x16, 6, 106, 500500, 1, 0x600DC0DEu}));
}

// A callee returning into a caller whose resume point lies in the
// interpreted span goes back through the dispatcher, which runs the span's
// code interpreted, though the bodies called each other directly before.
TEST(TranslatedFixtures, ReturnIntoTheInterpretedSpanGoesThroughTheDispatcher) {
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    const uint32_t out = r.p.symbol("xl_out"), main_fn = r.p.symbol("main");
    // main runs straight into alias_fn; its call of value_fn returns to its
    // last eight instructions.
    const uint32_t main_end = r.p.symbol("alias_fn");
    const uint32_t jal_value_fn = 0x0C000000u | ((r.p.symbol("value_fn") >> 2) & 0x03FFFFFFu);
    uint32_t ret = 0;
    for (uint32_t a = main_fn; a < main_end; a += 4)
        if (ram_word(a) == jal_value_fn) ret = a + 8;
    ASSERT_EQ(main_end - ret, 8u * 4u);

    uint64_t interpreted = g_dirty_ram_insns_run;
    const uint64_t taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    ASSERT_GT(g_psx_direct_transfer_count, taken) << "the first run made direct calls";
    ASSERT_EQ(g_dirty_ram_insns_run, interpreted);

    dirty_ram_span_set(ret & 0x1FFFFFFFu, main_end & 0x1FFFFFFFu);
    for (int i = 0; i < 6; ++i) r.m.cpu.write32(out + 4 * i, 0);
    r.m.start(r.p);
    interpreted = g_dirty_ram_insns_run;
    r.m.run_dispatched(r.p.entry);
    dirty_ram_span_set(0, 0);

    EXPECT_EQ(g_dirty_ram_insns_run - interpreted, 8u) << "main from the return point on";
    EXPECT_EQ(words_at(out, 6), (std::vector<uint32_t>{0x16, 6, 106, 500500, 1, 0x600DC0DEu}));
}

uint32_t s_route_bios_target;
uint32_t s_route_bios_calls;

// A BIOS table registered after the bodies have called each other directly,
// with an entry at a game function's address, takes the next run's call to
// it: what the transfers learnt of their targets does not outlast the
// tables it was learnt from.
TEST(TranslatedFixtures, BiosTableRegisteredAfterDirectCallsTakesTheNextCallIntoTheText) {
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    const uint32_t out = r.p.symbol("xl_out");
    s_route_bios_target = r.p.symbol("sum_loop");
    // The loaded text counts as the game's own, as after the game's start,
    // so that the dispatcher looks in the BIOS table for it.
    dirty_ram_clear_image_baseline();
    ASSERT_FALSE(dirty_ram_is_dirty(s_route_bios_target));
    uint64_t taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    ASSERT_GT(g_psx_direct_transfer_count, taken) << "the first run made direct calls";

    // The entry stands in for the function: it counts itself and runs the
    // translated body.
    const BiosDispatchEntry entry{s_route_bios_target & 0x1FFFFFFFu, 0, [](CPUState *cpu) {
                                      ++s_route_bios_calls;
                                      psx_dispatch_game_compiled(cpu, s_route_bios_target);
                                  }};
    PsxBiosDispatchTable table = kPsxDefaultBiosTable;
    table.entries = &entry;
    table.count = 1;
    psx_dispatch_register_bios_table(&table);
    s_route_bios_calls = 0;
    for (int i = 0; i < 6; ++i) r.m.cpu.write32(out + 4 * i, 0);
    r.m.start(r.p);
    taken = g_psx_direct_transfer_count;
    r.m.run_dispatched(r.p.entry);
    psx_dispatch_register_bios_table(nullptr);

    EXPECT_EQ(s_route_bios_calls, 1u);
    EXPECT_EQ(g_psx_direct_transfer_count, taken)
        << "a BIOS key in the text keeps every call with the dispatcher";
    EXPECT_EQ(words_at(out, 6), (std::vector<uint32_t>{0x16, 6, 106, 500500, 1, 0x600DC0DEu}));
}

std::vector<uint32_t> s_route_call_log;

// A watcher of the hook point switched on after the bodies have called each
// other directly sees the next run's calls: an armed function trace records
// its target, the debug server's call log is told of every call, and no
// call goes past either. Switched off again, the bodies call directly once
// more.
TEST(TranslatedFixtures, WatcherSwitchedOnAfterDirectCallsSeesTheNextCalls) {
    struct Case {
        const char *name;
        void (*on)(uint32_t sum_loop);
        void (*off)();
        bool (*saw)(uint32_t sum_loop);
    } cases[] = {
        {"function trace armed", [](uint32_t sum_loop) { fntrace_arm(sum_loop); }, [] { fntrace_arm(0); },
         [](uint32_t sum_loop) {
             for (uint64_t i = 0; i < g_fntrace_seq && i < PSX_FNTRACE_RING_LEN; ++i)
                 if (g_fntrace_ring[i].target == sum_loop) return true;
             return false;
         }},
        {"call log",
         [](uint32_t) {
             g_core_debug_hooks.debug_server_log_call_entry_cpu = [](CPUState *, uint32_t target) {
                 s_route_call_log.push_back(target);
             };
             core_debug_hooks_changed();
         },
         [] {
             g_core_debug_hooks.debug_server_log_call_entry_cpu =
                 kCoreDebugHookDefaults.debug_server_log_call_entry_cpu;
             core_debug_hooks_changed();
         },
         [](uint32_t sum_loop) {
             return std::find(s_route_call_log.begin(), s_route_call_log.end(), sum_loop) !=
                    s_route_call_log.end();
         }},
    };
    const std::vector<uint32_t> expected{0x16, 6, 106, 500500, 1, 0x600DC0DEu};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRun r;
        ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
        const uint32_t out = r.p.symbol("xl_out"), sum_loop = r.p.symbol("sum_loop");
        auto run = [&] {
            for (int i = 0; i < 6; ++i) r.m.cpu.write32(out + 4 * i, 0);
            r.m.start(r.p);
            const uint64_t taken = g_psx_direct_transfer_count;
            r.m.run_dispatched(r.p.entry);
            EXPECT_EQ(words_at(out, 6), expected);
            return g_psx_direct_transfer_count - taken;
        };
        fntrace_clear();
        g_insn_log_frozen = 0;
        s_route_call_log.clear();
        ASSERT_GT(run(), 0u) << "the first run made direct calls";

        c.on(sum_loop);
        EXPECT_EQ(run(), 0u) << "no call went past the watcher";
        EXPECT_TRUE(c.saw(sum_loop));
        c.off();
        EXPECT_GT(run(), 0u) << "off again, the bodies call directly";
    }
}

TEST(TranslatedTables, GameTablesDescribeEntriesResumePointsAliasesAndStubs) {
    const PsxGameDispatchTables &t = xl_fixture::kPsxGameTables;
    std::string error;
    auto elf = tessary_test::read_guest_elf(std::string(TESSARY_GUEST_DIR) + "/xlate_fixture.elf", error);
    ASSERT_TRUE(elf) << error;
    auto sym = [&](const char *n) { return elf->symbol(n).value(); };

    // Every entry is named by exactly one index word; entries ascend.
    uint32_t named = 0;
    for (uint32_t w = 0; w < t.index_words; ++w) {
        if (!t.index[w]) continue;
        ++named;
        ASSERT_LE(t.index[w], t.entry_count);
        EXPECT_EQ(t.entries[t.index[w] - 1].address & 0x1FFFFFFFu, t.index_base + 4 * w);
    }
    EXPECT_EQ(named, t.entry_count);
    for (uint32_t i = 1; i < t.entry_count; ++i) EXPECT_LT(t.entries[i - 1].address, t.entries[i].address);
    for (uint32_t i = 0; i < t.entry_count; ++i) {
        EXPECT_EQ(t.entries[i].range_count, 1u);
        EXPECT_LT(t.entries[i].range_first, t.range_count);
        EXPECT_TRUE(t.entries[i].resume_pc == 0 || t.entries[i].resume_pc == t.entries[i].address);
    }

    // main's calls return to resume points inside main's body and range.
    const GameDispatchEntry *main_e = find_entry(t, sym("main"));
    ASSERT_TRUE(main_e);
    EXPECT_EQ(main_e->resume_pc, 0u);
    const GameCodeRange main_range = t.ranges[main_e->range_first];
    EXPECT_EQ(main_range.address, sym("main"));
    const uint32_t first_return = sym("main") + 24;  // jal alias_fn at +16 returns to +24
    const GameDispatchEntry *resume = find_entry(t, first_return);
    ASSERT_TRUE(resume);
    EXPECT_EQ(resume->resume_pc, first_return);
    EXPECT_EQ(resume->fn, main_e->fn);
    EXPECT_EQ(resume->range_first, main_e->range_first);

    // The alias stretch: two function entries, two thin entry functions,
    // two range entries holding the same value (the whole stretch).
    const GameDispatchEntry *a = find_entry(t, sym("alias_fn"));
    const GameDispatchEntry *b = find_entry(t, sym("alias_fn_tail"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->resume_pc, 0u);
    EXPECT_EQ(b->resume_pc, 0u);
    EXPECT_NE(a->fn, b->fn);
    EXPECT_NE(a->range_first, b->range_first);
    EXPECT_EQ(t.ranges[a->range_first].address, sym("alias_fn"));
    EXPECT_EQ(t.ranges[a->range_first].length, 12u);
    EXPECT_EQ(t.ranges[b->range_first].address, t.ranges[a->range_first].address);
    EXPECT_EQ(t.ranges[b->range_first].length, t.ranges[a->range_first].length);

    // The untranslated stub: one function entry, no resume points.
    const uint32_t stub = sym("stub_fn");
    const GameDispatchEntry *s = find_entry(t, stub);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->resume_pc, 0u);
    EXPECT_EQ(t.ranges[s->range_first].address, stub);
    EXPECT_EQ(t.ranges[s->range_first].length, 8u);
    EXPECT_FALSE(find_entry(t, stub + 4));

    // Window and counts.
    EXPECT_EQ(t.index_base, sym("_start") & 0x1FFFFFFFu);
    EXPECT_EQ(t.text_lo, sym("_start") & 0x1FFFFFFFu);
    EXPECT_EQ(t.entry_count, xl_fixture::kGameDispatchCount);
    EXPECT_EQ(t.range_count, xl_fixture::kGameCodeRangeCount);
}

TEST(TranslatedTablesDeathTest, UntranslatedStubHandsOverToTheUnknownTargetFallback) {
    std::string error;
    auto elf = tessary_test::read_guest_elf(std::string(TESSARY_GUEST_DIR) + "/xlate_fixture.elf", error);
    ASSERT_TRUE(elf) << error;
    const uint32_t stub = elf->symbol("stub_fn").value();
    const GameDispatchEntry *s = find_entry(xl_fixture::kPsxGameTables, stub);
    ASSERT_TRUE(s);
    char expect[64];
    std::snprintf(expect, sizeof expect, "unknown dispatch: addr=0x%08X", stub);
    EXPECT_DEATH(
        {
            GuestMachine m;
            m.boot();
            s->fn(&m.cpu);
        },
        expect);
}

TEST(TranslatedBlocks, BlocksChargeTheirInstructionsAndTwoPerLoad) {
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    const auto &t = xl_fixture::kPsxGameTables;
    // sum_loop(10): entry block 1, ten rounds of the 4-instruction loop
    // block, the 2-instruction return block.
    r.m.cpu.gpr[4] = 10;
    r.m.cpu.pc = 0;
    uint64_t before = psx_get_cycle_count();
    find_entry(t, r.p.symbol("sum_loop"))->fn(&r.m.cpu);
    EXPECT_EQ(psx_get_cycle_count() - before, 1u + 4u * 10u + 2u);
    EXPECT_EQ(r.m.cpu.gpr[2], 55u);
    // load_block: one block of 5 instructions with 2 loads.
    const uint32_t data = 0x80100000u;
    core_test::put_ram_word(data, 0x1000);
    core_test::put_ram_word(data + 4, 0x80);
    r.m.cpu.gpr[4] = data;
    r.m.cpu.gpr[31] = 0x1234;
    before = psx_get_cycle_count();
    find_entry(t, r.p.symbol("load_block"))->fn(&r.m.cpu);
    EXPECT_EQ(psx_get_cycle_count() - before, 5u + 2u * 2u);
    EXPECT_EQ(r.m.cpu.gpr[2], 0x1080u);
    EXPECT_EQ(r.m.cpu.pc, 0x1234u) << "the return leaves with the target in pc";
    // Entered at its start, a game function names itself; a resume does not.
    g_psx_last_fn_entry = 0;
    r.m.cpu.pc = 0;
    find_entry(t, r.p.symbol("value_fn"))->fn(&r.m.cpu);
    EXPECT_EQ(g_psx_last_fn_entry, r.p.symbol("value_fn"));
}

// Without loads, stores or instruction-cache misses both charge one cycle an
// instruction: 1 + 4 * 10 + 2 for sum_loop(10).
TEST(TranslatedBlocks, LoopWithoutMemoryAccessesCostsWhatTheInterpreterCharges) {
    const int icache = g_psx_icache_active;
    for (bool translated : {false, true}) {
        SCOPED_TRACE(translated ? "translated" : "interpreted");
        FixtureRun r;
        ASSERT_TRUE(r.start("xlate_fixture", translated ? xl_fixture::psx_generated_register : nullptr));
        g_psx_icache_active = 0;  // the boot put the cache back on
        r.m.cpu.gpr[4] = 10;
        r.m.cpu.gpr[31] = 0;
        const uint64_t before = psx_get_cycle_count();
        r.m.run_dispatched(r.p.symbol("sum_loop"));
        EXPECT_EQ(psx_get_cycle_count() - before, 43u);
        EXPECT_EQ(r.m.cpu.gpr[2], 55u);
    }
    g_psx_icache_active = icache;
}

// sum_loop's loop block computes on registers alone, so its translated body
// keeps them in locals between passes. A long run still does at every pass
// what the block end does: the check counted (n + 2 checks for sum_loop(n):
// the entry block, n passes, the return), the charge on the count, the
// devices serviced whenever the count reaches their deadline (never more
// than 0x4000 cycles apart, so never left behind), at the pass that reaches
// it: a vertical blank that the status register masks is found pending by
// every check from its cycle on.
TEST(TranslatedBlocks, RegisterLoopMakesEveryBlockEndStep) {
    const int icache = g_psx_icache_active;
    FixtureRun r;
    ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
    g_psx_icache_active = 0;
    const auto &t = xl_fixture::kPsxGameTables;
    const GameDispatchEntry *sum = find_entry(t, r.p.symbol("sum_loop"));
    ASSERT_TRUE(sum);
    // The first full check decides idle skipping (off here), which clears
    // the check's gate for the runs below.
    r.m.cpu.gpr[4] = 1;
    r.m.cpu.pc = 0;
    sum->fn(&r.m.cpu);

    constexpr uint32_t n = 20000;
    uint64_t paths[6], paths_after[6];
    psx_interrupt_check_path_diag(paths);
    const uint64_t cycles = psx_get_cycle_count(), checks = psx_interrupt_total_checks();
    const uint64_t services = g_psx_device_services;
    r.m.cpu.gpr[4] = n;
    r.m.cpu.pc = 0;
    sum->fn(&r.m.cpu);
    psx_interrupt_check_path_diag(paths_after);
    EXPECT_EQ(r.m.cpu.gpr[2], n * (n + 1) / 2);
    EXPECT_EQ(r.m.cpu.gpr[4], 0u);
    EXPECT_EQ(psx_get_cycle_count() - cycles, 1u + 4u * n + 2u);
    EXPECT_EQ(psx_interrupt_total_checks() - checks, n + 2u);
    EXPECT_GE(g_psx_device_services - services, (4u * n) / 0x4000u);
    EXPECT_GT(psx_next_service_cycle, psx_cycle_count) << "the deadline is never left behind";
    EXPECT_EQ(paths_after[0] - paths[0], n + 2u);
    EXPECT_EQ(paths_after[2] - paths[2], n + 2u) << "each found nothing pending";

    // The vertical blank enabled in I_MASK, interrupts off in SR: it is
    // raised by the service at the charge that reaches its cycle, and every
    // check from then on finds it pending and masked. Check j of the run is
    // made at cycle start + 1 + 4(j - 1) (+ 2 for the last).
    r.m.cpu.cop0[PSX_COP0_SR] &= ~1u;
    psx_write_word(0x1F801070u, 0u);
    psx_write_word(0x1F801074u, 1u);
    const uint64_t start = psx_get_cycle_count(), vblank = start + interrupts_cycles_to_vblank();
    const uint32_t rounds = uint32_t((vblank - start) / 4 + 5000);
    uint64_t masked_checks = 0;
    for (uint32_t j = 1; j <= rounds + 2; ++j)
        masked_checks += start + 1 + 4u * (j - 1) + (j == rounds + 2 ? 2 : 0) >= vblank;
    psx_interrupt_check_path_diag(paths);
    r.m.cpu.gpr[4] = rounds;
    r.m.cpu.pc = 0;
    sum->fn(&r.m.cpu);
    psx_interrupt_check_path_diag(paths_after);
    EXPECT_EQ(paths_after[1] - paths[1], masked_checks);
    EXPECT_EQ(r.m.cpu.gpr[2], uint32_t(uint64_t(rounds) * (rounds + 1) / 2));
    psx_write_word(0x1F801070u, 0u);
    psx_write_word(0x1F801074u, 0u);
    g_psx_icache_active = icache;
}

// PSX_PRECISE_SLICE with PSX_PRECISE_ALWAYS or PSX_PRECISE_MARGIN for one
// test, read as the start-up reads them.
struct PreciseSlicing {
    PreciseSlicing(bool always, uint32_t margin) {
        setenv("PSX_PRECISE_SLICE", "1", 1);
        if (always) setenv("PSX_PRECISE_ALWAYS", "1", 1);
        setenv("PSX_PRECISE_MARGIN", std::to_string(margin).c_str(), 1);
        psx_precise_slice_init_from_env();
        psx_precise_slice_settings_forget();
    }
    ~PreciseSlicing() {
        unsetenv("PSX_PRECISE_SLICE");
        unsetenv("PSX_PRECISE_ALWAYS");
        unsetenv("PSX_PRECISE_MARGIN");
        psx_precise_slice_init_from_env();
        psx_precise_slice_settings_forget();
    }
};

// With precise slicing on, every translated game block asks about its
// slice (with its instruction count) before it charges; a sliced block is
// interpreted from its first instruction until a control transfer reaches
// a table entry (every block start of the fixture is one), then the body
// leaves for the dispatcher. The time is charged once: one cycle an
// instruction here, 1 + 4n + 2 for sum_loop(n) (entry block 1, loop block
// 4, return block 2).
// The one event is the vertical blank, D = 100000 cycles from the devices
// (interrupts off in SR), so a block is sliced when its size plus the
// margin reaches D:
// - always: the entry block (its slice runs on into the first pass), the
//   passes 2..10 and the return block, 11 slices;
// - margin D - 4: only the loop block, at each of its 10 passes;
// - margin D - 16389: no block until the devices are serviced at the
//   charge that reaches 0x4000 cycles (pass 4096, 16385 cycles in), which
//   brings the vertical blank 16385 cycles closer; from then on each pass
//   of the loop block (4 of 4100) takes one, though the loop's passes keep
//   its registers in locals.
// BIOS code has no such question.
TEST(TranslatedBlocks, PreciseSlicingInterpretsABlockFromItsStart) {
    constexpr uint32_t kVblank = 100000;
    struct Case {
        const char *what;
        bool always;
        uint32_t margin;
        uint32_t rounds;
        uint64_t slices;
        uint32_t last_block;  // offset in sum_loop of the last block sliced
        bool entry_sliced, return_sliced;
    } cases[] = {
        {"always", true, 0, 10, 11, 20, true, true},
        {"the loop block alone", false, kVblank - 4, 10, 10, 4, false, false},
        {"the loop block once the blank came closer", false, kVblank - 16389, 4100, 4, 4, false, false},
    };
    const int icache = g_psx_icache_active;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FixtureRun r;
        ASSERT_TRUE(r.start("xlate_fixture", xl_fixture::psx_generated_register));
        g_psx_icache_active = 0;
        const uint32_t sum = r.p.symbol("sum_loop");
        r.m.cpu.cop0[PSX_COP0_SR] &= ~1u;
        psx_write_word(0x1F801070u, 0u);
        psx_write_word(0x1F801074u, 1u);
        psx_devices_mmio_sync();
        interrupts_set_cycles_since_vblank(0);
        interrupts_set_cycles_since_vblank(interrupts_cycles_to_vblank() - kVblank);
        psx_devices_reschedule();
        ASSERT_EQ(cycles_to_next_event(), kVblank);
        PreciseSlicing on(c.always, c.margin);
        const uint64_t fired = g_psx_slice_diag.fired, cycles = psx_get_cycle_count();
        r.m.cpu.gpr[4] = c.rounds;
        r.m.cpu.gpr[31] = 0;
        r.m.run_dispatched(sum);
        EXPECT_EQ(r.m.cpu.gpr[2], c.rounds * (c.rounds + 1) / 2);
        EXPECT_EQ(psx_get_cycle_count() - cycles, 1u + 4u * c.rounds + 2u);
        EXPECT_EQ(g_psx_slice_diag.fired - fired, c.slices);
        EXPECT_EQ(g_psx_slice_diag.first_pc, sum + c.last_block);
        EXPECT_EQ(interpreted_any(sum, sum + 4), c.entry_sliced);
        EXPECT_TRUE(interpreted_any(sum + 4, sum + 20)) << "the loop block";
        EXPECT_EQ(interpreted_any(sum + 20, sum + 28), c.return_sliced);
        psx_write_word(0x1F801070u, 0u);
        psx_write_word(0x1F801074u, 0u);
    }
    g_psx_icache_active = icache;

    GuestMachine m;
    m.boot();
    xl_rom::psx_generated_register();
    PreciseSlicing on(true, 0);
    const uint64_t fired = g_psx_slice_diag.fired;
    m.cpu.gpr[4] = 21;
    m.cpu.gpr[29] = 0x801FFF00u;
    m.cpu.gpr[31] = 0;
    psx_dispatch_impl(&m.cpu, 0xBFC00000u, 0);
    EXPECT_EQ(m.cpu.gpr[2], 43u);
    EXPECT_EQ(g_psx_slice_diag.fired, fired) << "BIOS blocks are never sliced";
    psx_dispatch_register_bios_table(nullptr);
}

TEST(TranslatedBios, RomImageUsesTheBiosTableForm) {
    const BiosDispatchEntry *tab = xl_rom::dispatch_table;
    const uint32_t n = xl_rom::kBiosDispatchCount;
    ASSERT_EQ(n, 3u) << "rom_main, its resume entry after the call, rom_twice";
    for (uint32_t i = 1; i < n; ++i) EXPECT_LT(tab[i - 1].key, tab[i].key);
    EXPECT_EQ(tab[0].key, 0x1FC00000u);
    EXPECT_EQ(tab[1].key, 0x1FC00010u);
    EXPECT_EQ(tab[2].key, 0x1FC00030u);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(tab[i].zero, 0u);
    EXPECT_NE(tab[1].fn, tab[0].fn) << "a BIOS resume point is its own host function";

    GuestMachine m;
    m.boot();
    xl_rom::psx_generated_register();
    m.cpu.gpr[4] = 21;
    m.cpu.gpr[29] = 0x801FFF00u;
    m.cpu.gpr[31] = 0;
    const uint64_t before = psx_get_cycle_count();
    psx_dispatch_impl(&m.cpu, 0xBFC00000u, 0);
    EXPECT_EQ(m.cpu.gpr[2], 43u);
    EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u) << "set in physical form on the resume entry too";
    // Five cycles per instruction: 4 before the call, 2 in rom_twice, 5 after.
    EXPECT_EQ(psx_get_cycle_count() - before, 5u * (4u + 2u + 5u));
    psx_dispatch_register_bios_table(nullptr);
}

TEST(TranslatorTool, RefusesWhatItCannotTranslateByAddress) {
    std::string error;
    const std::string elf_path = std::string(TESSARY_GUEST_DIR) + "/xlate_refuse.elf";
    auto elf = tessary_test::read_guest_elf(elf_path, error);
    ASSERT_TRUE(elf) << error;
    const std::string out_dir = std::string(TESSARY_BINARY_DIR) + "/xlate_refuse_out";
    const std::string cmd = std::string(TESSARY_BINARY_DIR) + "/tools/translate/psx-translate " + elf_path +
                            " " + out_dir + " --name refused 2>&1";
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buf[256];
    while (size_t got = fread(buf, 1, sizeof buf, pipe)) text.append(buf, got);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    auto named = [&](uint32_t address, const char *why) {
        char line[160];
        std::snprintf(line, sizeof line, "cannot translate 0x%08X: %s", address, why);
        EXPECT_NE(text.find(line), std::string::npos) << "missing: " << line << "\n" << text;
    };
    named(elf->symbol("branch_in_slot").value() + 4, "control transfer in a branch delay slot");
    named(elf->symbol("cop1_use").value(), "instruction the R3000A translation does not cover (opcode 17)");
    named(elf->symbol("cut_slot").value(), "branch whose delay slot lies outside the function");
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/refused_full_00.cpp", ec)) << "nothing is written";
}

TEST(TranslatorTool, InstrumentingAFunctionTheProgramLacksIsRefused) {
    const std::string elf_path = std::string(TESSARY_GUEST_DIR) + "/xlate_fixture.elf";
    const std::string out_dir = std::string(TESSARY_BINARY_DIR) + "/xlate_instrument_out";
    const std::string cmd = std::string(TESSARY_BINARY_DIR) + "/tools/translate/psx-translate " + elf_path +
                            " " + out_dir +
                            " --name instrumented --instrument value_fn --instrument no_such_fn 2>&1";
    FILE *pipe = popen(cmd.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string text;
    char buf[256];
    while (size_t got = fread(buf, 1, sizeof buf, pipe)) text.append(buf, got);
    const int status = pclose(pipe);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(text.find("--instrument no_such_fn: no such code symbol"), std::string::npos) << text;
    std::error_code ec;
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/instrumented_full_00.cpp", ec)) << "nothing is written";
}

// --parts spreads the game form's functions over that many files in address
// order: every function of the one-file form is defined exactly once, the
// files follow each other in address order, and each file declares all of
// them (a call or fall-through into another file compiles). A count the
// form cannot take is a usage error, with nothing written.
TEST(TranslatorTool, PartsSpreadTheFunctionsOverFilesInAddressOrder) {
    const std::string tool = std::string(TESSARY_BINARY_DIR) + "/tools/translate/psx-translate ";
    const std::string elf_path = std::string(TESSARY_GUEST_DIR) + "/xlate_fixture.elf";
    const std::string out_dir = std::string(TESSARY_BINARY_DIR) + "/xlate_parts_out";
    auto run = [&](const std::string &args) {
        FILE *pipe = popen((tool + elf_path + " " + out_dir + args + " 2>&1").c_str(), "r");
        EXPECT_TRUE(pipe);
        if (!pipe) return -1;
        char buf[256];
        while (fread(buf, 1, sizeof buf, pipe)) {
        }
        return WEXITSTATUS(pclose(pipe));
    };
    auto read = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Definitions ("void func_XXXXXXXX(CPUState *cpu) {") in file order.
    auto defined = [](const std::string &text) {
        std::vector<std::string> names;
        for (size_t at = text.find("\nvoid "); at != std::string::npos; at = text.find("\nvoid ", at + 1)) {
            const size_t end = text.find('\n', at + 1);
            const std::string line = text.substr(at + 1, end - at - 1);
            if (line.back() == '{') names.push_back(line.substr(5, line.find('(') - 5));
        }
        return names;
    };
    std::error_code ec;
    std::filesystem::remove_all(out_dir, ec);
    ASSERT_EQ(run(" --name whole"), 0);
    const std::string whole = read(out_dir + "/whole_full_00.cpp");
    const std::vector<std::string> all = defined(whole);
    ASSERT_GE(all.size(), 6u);
    ASSERT_EQ(run(" --name split --parts 3"), 0);
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/split_full_03.cpp", ec));
    std::vector<std::string> joined;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string text = read(out_dir + "/split_full_0" + std::to_string(i) + ".cpp");
        ASSERT_FALSE(text.empty());
        for (const std::string &name : all)
            EXPECT_NE(text.find("void " + name + "(CPUState *cpu"), std::string::npos) << name << " declared";
        const std::vector<std::string> here = defined(text);
        EXPECT_FALSE(here.empty()) << "a fixture of this size fills every file";
        joined.insert(joined.end(), here.begin(), here.end());
    }
    EXPECT_EQ(joined, all) << "each defined once, in address order across the files";

    struct Refused {
        const char *args;
    };
    for (const Refused &r :
         {Refused{" --name p0 --parts 0"}, Refused{" --name p100 --parts 100"},
          Refused{" --name pbios --bios --parts 2"}, Refused{" --name pover --overlay --parts 2"}}) {
        SCOPED_TRACE(r.args);
        EXPECT_EQ(run(r.args), 2);
    }
    EXPECT_FALSE(std::filesystem::exists(out_dir + "/p0_full_00.cpp", ec));
}

// A native version is only for a routine of a ROM image that exists.
TEST(TranslatorTool, NativeFormNeedsARomImageAndAKnownRoutine) {
    struct Case {
        const char *args;
        int status;
        const char *message;
    };
    const Case cases[] = {
        {" --bios --native no_such_fn", 1, "--native no_such_fn: no such function symbol"},
        {" --native rom_main", 2, "usage:"},
    };
    const std::string elf_path = std::string(TESSARY_GUEST_DIR) + "/xlate_rom.elf";
    const std::string out_dir = std::string(TESSARY_BINARY_DIR) + "/xlate_native_out";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string tool = std::string(TESSARY_BINARY_DIR) + "/tools/translate/psx-translate ";
        const std::string cmd = tool + elf_path + " " + out_dir + " --name native_rom" + c.args + " 2>&1";
        FILE *pipe = popen(cmd.c_str(), "r");
        ASSERT_TRUE(pipe);
        std::string text;
        char buf[256];
        while (size_t got = fread(buf, 1, sizeof buf, pipe)) text.append(buf, got);
        const int status = pclose(pipe);
        EXPECT_EQ(WEXITSTATUS(status), c.status);
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        std::error_code ec;
        EXPECT_FALSE(std::filesystem::exists(out_dir + "/native_rom_dispatch.cpp", ec)) << "nothing written";
    }
}

}  // namespace
