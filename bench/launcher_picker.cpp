// One frame of the launcher's built-in file browser over a folder of 5,000
// disc images (listed, filtered, sorted and drawn headless each frame, as
// the browser does), so a large downloads folder shows no stall.

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/launcher_imgui_pick.h"

namespace {

namespace fs = std::filesystem;

void BM_BuiltinPickerFrame5000(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("tessary-bench-picker-" + std::to_string(getpid()));
    fs::create_directories(dir);
    for (int i = 0; i < 5000; ++i)
        std::ofstream(dir / ("Disc " + std::to_string(i) + (i % 2 ? ".cue" : ".bin"))) << "x";
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 800.0f);
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "psx");
    g_th = &theme;
    apply_scale(theme, 1.0f, "", "", "", "");
    PickRequest r;
    r.filters = {"*.cue"};
    r.default_path = dir.string();
    open_builtin_picker(nullptr, std::move(r));
    for (auto _ : state) {
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_builtin_picker_modal(nullptr, theme);
        ImGui::Render();
    }
    ImGui::DestroyContext(ctx);
    g_th = nullptr;
    g_picker = BuiltinPickerState{};
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_BuiltinPickerFrame5000)->Unit(benchmark::kMillisecond);

}  // namespace
