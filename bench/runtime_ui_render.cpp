// The software menu renderer: one frame of an open menu of 20 rows (a page
// of toggles, ranges and choices with the status line and a toast) drawn
// into 640 x 480 and 1920 x 1080 buffers, with the allocations per frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_count.h"
#include "launcher/dodero_runtime_ui.h"

namespace {

// Answers without any stored settings. 42 lies inside the 0 to 100 of a range row, and 1 is a
// valid index into the three choice labels.
int get_value(void*, const DoderoRuntimeUiItem* item, int* out) {
    *out = item->kind == DODERO_RUNTIME_UI_RANGE ? 42 : 1;
    return 1;
}

// The two arguments are the width and height in pixels. The menu is built once before the loop, so
// only drawing is timed.
void BM_MenuFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    static const char* const labels[] = {"Off", "On", "Auto"};
    std::vector<std::string> ids;
    // All strings are in place before any c_str() is taken below; growing the vector later could
    // leave the items with dangling pointers.
    for (int i = 0; i < 20; ++i) ids.push_back("display.row" + std::to_string(i));
    std::vector<DoderoRuntimeUiItem> items(20);
    for (int i = 0; i < 20; ++i) {
        DoderoRuntimeUiItem& it = items[i];
        it.id = ids[i].c_str();
        it.section = i < 16 ? "Display" : "Display/Advanced";
        it.label = ids[i].c_str();
        it.help = "Change this setting.";
        // Kinds repeat every three rows: 0 is a range, 1 a toggle, 2 a choice, 3 a range again.
        it.kind = i % 3 == 0 ? DODERO_RUNTIME_UI_RANGE : i % 3 == 1 ? DODERO_RUNTIME_UI_TOGGLE : DODERO_RUNTIME_UI_CHOICE;
        // For a choice, 2 is the index of the last of its three labels.
        it.max = i % 3 == 0 ? 100 : 2;
        it.step = 1;
        if (it.kind == DODERO_RUNTIME_UI_CHOICE) {
            it.choice_labels = labels;
            it.choice_count = 3;
        }
    }
    DoderoRuntimeUiDesc d{};
    d.title = "Settings";
    d.subtitle = "Mounted: Disc 1";
    d.items = items.data();
    d.item_count = items.size();
    d.get_value = get_value;
    d.system = "psx";
    DoderoRuntimeUi* ui = dodero_runtime_ui_create(&d);
    dodero_runtime_ui_open_section(ui, "Display");
    ui->cursor = 12;
    dodero_runtime_ui_set_toast(ui, "Disc", "Swap disc?");
    std::vector<uint32_t> px(size_t(w) * h, 0xFF203040u);
    // Read after the setup, so allocations made while building the menu are not counted per frame.
    const auto a0 = bench_alloc::calls.load();
    for (auto _ : state) {
        // Set again before each frame so that every iteration starts from the same status count.
        ui->status_frames = 100;
        // The last argument is the row pitch in bytes: 640 pixels of 4 bytes give 2560.
        dodero_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
        benchmark::DoNotOptimize(px.data());
    }
    state.counters["allocs_per_frame"] = double(bench_alloc::calls.load() - a0) / double(state.iterations());
    dodero_runtime_ui_destroy(ui);
}
BENCHMARK(BM_MenuFrame)->Args({640, 480})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace
