// The launcher's mod features page with 500 features from a fixture
// catalogue: one headless ImGui frame (build only, no GPU) while the
// catalogue is unchanged, and one where its revision changes every frame so
// the list is read and sorted again.

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_imgui_internal.h"
#include "launcher/launcher_imgui_mods.h"
#include "launcher/launcher_model.h"

namespace {

std::vector<DoderoLauncherCModFeature> g_features;
std::uint64_t g_revision = 1;

int count(void*) { return static_cast<int>(g_features.size()); }
int get(void*, int i, DoderoLauncherCModFeature* out) {
    if (i < 0 || i >= static_cast<int>(g_features.size())) return 0;
    *out = g_features[static_cast<std::size_t>(i)];
    return 1;
}
int no_option(void*, const char*, const char*, int, DoderoLauncherCModOption*) { return 0; }
int set_option(void*, const char*, const char*, const char*, const char*) { return 1; }
int enable(void*, const char*, const char*, int) { return 1; }
std::uint64_t revision(void*) { return g_revision; }

void run_feature_frames(benchmark::State& state, bool changing) {
    g_features.assign(500, DoderoLauncherCModFeature{});
    for (int i = 0; i < 500; ++i) {
        DoderoLauncherCModFeature& f = g_features[static_cast<std::size_t>(i)];
        std::snprintf(f.id, sizeof f.id, "feature-%03d", i);
        std::snprintf(f.package_id, sizeof f.package_id, "pack-%d", i % 7);
        std::snprintf(f.name, sizeof f.name, "Feature %03d", (i * 37) % 500);
        std::snprintf(f.group, sizeof f.group, "group %d", i % 12);
    }
    DoderoLauncherCModProvider provider{};
    provider.feature_count = count;
    provider.feature_get = get;
    provider.feature_option_get = no_option;
    provider.feature_set_option = set_option;
    provider.feature_enable = enable;
    provider.revision = revision;
    auto model = std::make_unique<LauncherModel>();
    model->mod_provider = &provider;
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    LauncherTheme theme{};
    launcher_theme_by_name(&theme, "psx");
    g_th = &theme;
    apply_scale(theme, 1.0f, "", "", "", "");
    for (auto _ : state) {
        if (changing) ++g_revision;
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("mods");
        draw_mod_features(model.get(), theme);
        ImGui::End();
        ImGui::Render();
    }
    g_th = nullptr;
    ImGui::DestroyContext(ctx);
}

void BM_ModFeaturesFrameUnchanged(benchmark::State& state) { run_feature_frames(state, false); }
void BM_ModFeaturesFrameEveryFrameChanged(benchmark::State& state) { run_feature_frames(state, true); }
BENCHMARK(BM_ModFeaturesFrameUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ModFeaturesFrameEveryFrameChanged)->Unit(benchmark::kMillisecond);

}  // namespace
