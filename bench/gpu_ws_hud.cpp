// The widescreen HUD work of every frame: the ordering-table pre-pass over
// a list holding 2048 HUD items, and the role-tag lookups the executors
// make for a command (a content-matched screen tag and an explicit HUD
// anchor tag).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/core_debug_hooks.h"
#include "devices/dma_neighbours.h"
#include "gp0_vertex.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_ws.h"
#include "gpu/core/gpu_ws_ui.h"
#include "psx_memory.h"

namespace {

using bench_gp0::vertex;

void widescreen_16_9() {
    s_frame_count = 1000;
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
}

// 256 ordering-table slots, then 64 packets of 32 small rectangles each at
// the top rank: 2048 items in 320 nodes. Returns the list's start.
uint32_t write_list() {
    uint32_t a = 0x100000;
    const uint32_t start = a;
    auto link = [&](uint32_t words) {
        const uint32_t next = a + 4 * (words + 1);
        psx_write_word(a, (words << 24) | next);
        return next;
    };
    for (int s = 0; s < 256; ++s) a = link(0);
    for (int p = 0; p < 64; ++p) {
        const uint32_t node = a;
        const uint32_t next = link(64);
        for (int i = 0; i < 32; ++i) {
            const int k = p * 32 + i;
            psx_write_word(node + 4 + 8 * uint32_t(i), 0x70FFFFFFu);
            psx_write_word(node + 8 + 8 * uint32_t(i), vertex((k % 24) * 13, (k / 24) * 2));
        }
        a = next;
    }
    // The last packet ends the list.
    const uint32_t last = a - 4 * 65;
    psx_write_word(last, (64u << 24) | 0xFFFFFF);
    return start;
}

void BM_OrderingTablePrepass2048(benchmark::State &state) {
    widescreen_16_9();
    const uint32_t start = write_list();
    for (auto _ : state) {
        gpu_ws_prepass_linked_list(start);
        benchmark::DoNotOptimize(ws_ui_prepass_count);
    }
    state.counters["items"] = double(ws_ui_prepass_count);
    state.counters["nodes"] = double(ws_ui_prepass_node_count);
    state.counters["dense"] = ws_auto_ui_dense;
}
BENCHMARK(BM_OrderingTablePrepass2048)->Unit(benchmark::kMicrosecond);

// The same list with GTE game mode configured: no dense shortcut, so every
// pair of the 2048 items is compared by the grouping.
void BM_OrderingTablePrepass2048Grouped(benchmark::State &state) {
    widescreen_16_9();
    gpu_ws_set_gte_game_mode(1);
    const uint32_t start = write_list();
    for (auto _ : state) {
        gpu_ws_prepass_linked_list(start);
        benchmark::DoNotOptimize(ws_ui_prepass_count);
    }
    state.counters["items"] = double(ws_ui_prepass_count);
    state.counters["dense"] = ws_auto_ui_dense;
    gpu_ws_set_gte_game_mode(0);
}
BENCHMARK(BM_OrderingTablePrepass2048Grouped)->Unit(benchmark::kMicrosecond);

void execute_packet(uint32_t header) {
    for (int i = 0; i < 5; ++i) g_gpu.gp0_cmd_buf[i] = psx_read_word(header + 4 + 4 * uint32_t(i));
    g_gpu.gp0_words_needed = 5;
    g_gpu.gp0_cmd_source_addr = header + 4;
}

void write_quad(uint32_t header) {
    psx_write_word(header, (5u << 24) | 0xFFFFFF);
    psx_write_word(header + 4, 0x28404040u);
    for (uint32_t i = 0; i < 4; ++i)
        psx_write_word(header + 8 + 4 * i, vertex(int(i & 1) * 10, int(i >> 1) * 10));
}

void BM_ScreenTagLookup(benchmark::State &state) {
    widescreen_16_9();
    const uint32_t header = 0x80140000u;
    write_quad(header);
    gpu_ws_tag_screen_prim(header, 160);
    execute_packet(header);
    for (auto _ : state) benchmark::DoNotOptimize(psx_ws_prim_is_tagged());
    state.counters["tagged"] = psx_ws_prim_is_tagged();
}
BENCHMARK(BM_ScreenTagLookup);

void BM_HudAnchorLookup(benchmark::State &state) {
    widescreen_16_9();
    const uint32_t header = 0x80141000u;
    write_quad(header);
    gpu_ws_tag_hud_prim(header, -1);
    execute_packet(header);
    int anchor = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ws_explicit_hud_anchor_ex(&anchor, nullptr));
    state.counters["found"] = ws_explicit_hud_anchor_ex(&anchor, nullptr);
}
BENCHMARK(BM_HudAnchorLookup);

}  // namespace
