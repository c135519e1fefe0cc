// Dispatch and exception costs of the guest execution core: lookups through
// the game index (constant time) and the BIOS table (binary search over a
// table of the OpenBIOS build's size), whole dispatcher steps along chains of
// translated functions (also with text translation's hook attached but
// off), and one interrupt delivery with its RFE return.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/core_session_hooks.h"
#include "core/dispatch_neighbours.h"
#include "core/io_registers.h"
#include "cpu_state.h"
#include "debug_traces_on.h"
#include "mods/mod_hooks.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "text/text_xlate.h"

namespace {

CPUState g_dispatch_cpu;

// Full-size synthetic tables: every function entry of the game is 4 words
// long; every BIOS entry is 8 bytes apart in ROM.
constexpr uint32_t kGameEntries = PSX_GAME_DISPATCH_COUNT;
constexpr uint32_t kBiosEntries = PSX_BIOS_DISPATCH_COUNT;
std::vector<uint16_t> g_index(PSX_GAME_INDEX_WORDS);
std::vector<GameDispatchEntry> g_entries(kGameEntries);
std::vector<GameCodeRange> g_ranges(kGameEntries);
std::vector<BiosDispatchEntry> g_bios(kBiosEntries);
PsxGameDispatchTables g_game_tables;
PsxBiosDispatchTable g_bios_table;

uint32_t game_address(uint32_t i) { return 0x80010B90u + 16 * i; }
uint32_t bios_key(uint32_t i) { return 0x1FC00100u + 8 * i; }

// Bodies: leave the next target in pc (a chain) or nothing.
uint32_t g_chain_left;
void body_next_game(CPUState *c) {
    c->pc = g_chain_left-- ? game_address((g_chain_left * 2654435761u) % kGameEntries) : 0;
}
constexpr uint32_t kHandlerIndex = (0x1FC00180u - 0x1FC00100u) / 8;
void body_next_bios(CPUState *c) {
    if (!g_chain_left--) {
        c->pc = 0;
        return;
    }
    uint32_t j = (g_chain_left * 2654435761u) % kBiosEntries;
    if (j == kHandlerIndex) ++j;  // the chain never enters the exception handler
    c->pc = 0xA0000000u | bios_key(j);
}
void body_nop(CPUState *c) { c->pc = 0; }

// The handler at 0xBFC00180: acknowledges, RFE, back to EPC.
void body_handler(CPUState *c) {
    c->write32(0x1F801070u, 0);
    uint32_t sr = c->cop0[PSX_COP0_SR];
    c->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0x0Fu);
    psx_rfe_mark_escape();
    psx_cyc_batch_flush();
    psx_check_interrupts_at(c, c->cop0[PSX_COP0_EPC]);
    c->pc = c->cop0[PSX_COP0_EPC];
}

void setup_once() {
    static bool done = false;
    if (done) return;
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    auto path = std::filesystem::temp_directory_path() / "tessary_bench_dispatch_bios.bin";
    std::vector<char> image(PSX_BIOS_BYTES, 0);
    std::ofstream(path, std::ios::binary).write(image.data(), image.size());
    if (memory_init(path.c_str()) != 0) {
        std::fputs(memory_init_error(), stderr);
        std::abort();
    }
    psx_cpu_state_reset(&g_dispatch_cpu);
    g_dispatch_cpu.cop0[PSX_COP0_SR] = 0;
    memory_set_sr_ptr(&g_dispatch_cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&g_dispatch_cpu.cop0[PSX_COP0_CAUSE]);
    psx_cycles_reset_for_boot();
    interrupts_init();

    for (uint32_t i = 0; i < kGameEntries; ++i) {
        uint32_t a = game_address(i);
        g_entries[i] = GameDispatchEntry{a, 0, i, 1, body_next_game};
        g_ranges[i] = GameCodeRange{a, 16};
        g_index[((a & 0x1FFFFFFFu) - PSX_GAME_INDEX_BASE) >> 2] = uint16_t(i + 1);
    }
    g_game_tables = PsxGameDispatchTables{g_index.data(),   PSX_GAME_INDEX_BASE, PSX_GAME_INDEX_WORDS,
                                          g_entries.data(), kGameEntries,        g_ranges.data(),
                                          kGameEntries,     PSX_GAME_TEXT_LO,    PSX_GAME_TEXT_HI};
    for (uint32_t i = 0; i < kBiosEntries; ++i) g_bios[i] = BiosDispatchEntry{bios_key(i), 0, body_next_bios};
    // The exception handler replaces one ROM entry (keys stay ascending).
    g_bios[kHandlerIndex].fn = body_handler;
    g_bios_table = kPsxDefaultBiosTable;
    g_bios_table.entries = g_bios.data();
    g_bios_table.count = kBiosEntries;
    psx_dispatch_register_game_tables(&g_game_tables);
    psx_dispatch_register_bios_table(&g_bios_table);
    // The game text as loaded, so translated game code counts as intact.
    static std::vector<uint8_t> text(g_psx_ram + PSX_GAME_TEXT_LO, g_psx_ram + PSX_GAME_TEXT_HI + 1);
    dirty_ram_register_text_image(PSX_GAME_TEXT_LO, text.data(), uint32_t(text.size()));
    done = true;
}

// One game lookup and entry (the nop body keeps the chain from running).
void BM_GameIndexLookupAndEnter(benchmark::State &state) {
    setup_once();
    for (GameDispatchEntry &e : g_entries) e.fn = body_nop;
    uint32_t i = 0;
    uint64_t entered = 0;
    for (auto _ : state) {
        entered += uint64_t(psx_dispatch_game_compiled(&g_dispatch_cpu, game_address(i)));
        i = (i + 1237) % kGameEntries;
    }
    for (GameDispatchEntry &e : g_entries) e.fn = body_next_game;
    if (entered != uint64_t(state.iterations())) state.SkipWithError("a lookup did not enter its function");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameIndexLookupAndEnter);

void BM_BiosTableSearch(benchmark::State &state) {
    setup_once();
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_bios_table_find(bios_key(i)));
        i = (i + 1237) % kBiosEntries;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BiosTableSearch);

// Whole dispatcher steps: a chain of 4096 game functions in a scattered
// order, each entered by its guest address (hooks, BIOS-table miss, game
// index, interrupt check at entry).
void run_game_chain(benchmark::State &state) {
    setup_once();
    constexpr uint32_t kChain = 4096;
    for (auto _ : state) {
        g_chain_left = kChain;
        psx_dispatch(&g_dispatch_cpu, game_address(1));
    }
    if (g_chain_left != 0xFFFFFFFFu) state.SkipWithError("the chain did not run as translated code");
    state.SetItemsProcessed(state.iterations() * (kChain + 1));
}

void BM_DispatchLoopGameChain(benchmark::State &state) { run_game_chain(state); }
BENCHMARK(BM_DispatchLoopGameChain);

// The game chain with every debug server trace on: each entry goes into
// the function ring, the dispatch table and the frame fingerprint.
void BM_DispatchLoopGameChainTraced(benchmark::State &state) {
    setup_once();
    bench_debug_traces::on();
    run_game_chain(state);
    bench_debug_traces::off();
}
BENCHMARK(BM_DispatchLoopGameChainTraced);

// The game chain with text translation's dispatch hook attached while
// translation and capture are off: the hook's cost over the default.
void BM_DispatchLoopGameChainTextHookOff(benchmark::State &state) {
    setup_once();
    const CoreTextHooks saved = g_core_text_hooks;
    text_attach_machine_hooks();
    constexpr uint32_t kChain = 4096;
    for (auto _ : state) {
        g_chain_left = kChain;
        psx_dispatch(&g_dispatch_cpu, game_address(1));
    }
    g_core_text_hooks = saved;
    if (g_chain_left != 0xFFFFFFFFu) state.SkipWithError("the chain did not run as translated code");
    state.SetItemsProcessed(state.iterations() * (kChain + 1));
}
BENCHMARK(BM_DispatchLoopGameChainTextHookOff);

// The game chain with the mod runtime attached and no mod hook of any kind
// (every gate counter 0), as a run without mods has it.
void BM_DispatchLoopGameChainModsAttached(benchmark::State &state) {
    setup_once();
    const CoreModHooks saved = g_core_mod_hooks;
    mod_attach_machine_hooks();
    constexpr uint32_t kChain = 4096;
    for (auto _ : state) {
        g_chain_left = kChain;
        psx_dispatch(&g_dispatch_cpu, game_address(1));
    }
    g_core_mod_hooks = saved;
    if (g_chain_left != 0xFFFFFFFFu) state.SkipWithError("the chain did not run as translated code");
    state.SetItemsProcessed(state.iterations() * (kChain + 1));
}
BENCHMARK(BM_DispatchLoopGameChainModsAttached);

// The same through the BIOS table (ROM keys in KSEG1).
void BM_DispatchLoopBiosChain(benchmark::State &state) {
    setup_once();
    constexpr uint32_t kChain = 4096;
    for (auto _ : state) {
        g_chain_left = kChain;
        psx_dispatch(&g_dispatch_cpu, 0xA0000000u | bios_key(1));
    }
    state.SetItemsProcessed(state.iterations() * (kChain + 1));
}
BENCHMARK(BM_DispatchLoopBiosChain);

// One interrupt raised, delivered through the BEV vector to a handler that
// acknowledges and returns with RFE; 128 cycles pass between deliveries
// (the spacing after an acknowledged interrupt). The clock step is measured
// alone below.
void BM_InterruptDeliveryAndReturn(benchmark::State &state) {
    setup_once();
    g_dispatch_cpu.cop0[PSX_COP0_SR] = PSX_SR_BEV | 0x401u;
    i_mask = 4;
    for (auto _ : state) {
        psx_advance_cycles(128);
        psx_irq_raise(2, 0);
        psx_check_interrupts_at(&g_dispatch_cpu, 0x80012340u);
    }
    uint64_t diag[6];
    psx_interrupt_delivery_diag(diag);
    if (diag[0] < uint64_t(state.iterations())) state.SkipWithError("not every iteration delivered");
    g_dispatch_cpu.cop0[PSX_COP0_SR] = 0;
    i_mask = 0;
    i_stat = 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InterruptDeliveryAndReturn);

void BM_ClockStepAndQuietCheck(benchmark::State &state) {
    setup_once();
    for (auto _ : state) {
        psx_advance_cycles(128);
        psx_check_interrupts_at(&g_dispatch_cpu, 0x80012340u);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClockStepAndQuietCheck);

}  // namespace
