// The launcher's font build after a display-scale change with 200 emoji
// sprites in the table: every sprite is rendered again at the new height
// through FreeType and HarfBuzz and packed into the ImGui font atlas; and
// the per-frame conversion of a chat line whose emoji are all known, which
// must allocate nothing.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "alloc_count.h"
#include "launcher/launcher_imgui_chat.h"
#include "launcher/launcher_imgui_internal.h"

namespace {

std::string utf8(unsigned cp) {
    return {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
            static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
}

void BM_LauncherEmojiAtlasRebuild(benchmark::State& state) {
    ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    LauncherTheme theme{};
    theme.font_size = 18.0f;
    apply_scale(theme, 1.0f, "", "", "", "");
    // 200 distinct emoji: faces, animals, food and objects.
    char out[64];
    for (unsigned i = 0; i < 200; ++i) emoji_display(utf8(0x1F400 + i).c_str(), out, sizeof out);
    apply_scale(theme, 1.0f, "", "", "", "");
    int ready = 0;
    for (int i = 0; i < g_emoji_sprite_count; ++i) ready += g_emoji_sprites[i].ready ? 1 : 0;
    float scale = 1.0f;
    for (auto _ : state) {
        scale = scale == 1.0f ? 1.5f : 1.0f;
        apply_scale(theme, scale, "", "", "", "");
    }
    state.counters["sprites"] = ready;
    ImGui::DestroyContext();
}
BENCHMARK(BM_LauncherEmojiAtlasRebuild)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_LauncherEmojiDisplayKnownLine(benchmark::State& state) {
    ImGui::CreateContext();
    ImGui::GetIO().DisplaySize = ImVec2(1280, 800);
    LauncherTheme theme{};
    theme.font_size = 18.0f;
    apply_scale(theme, 1.0f, "", "", "", "");
    // A toned thumb, a flag and a joined family (longer than a short string).
    const char* line =
        "gg \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD well played \xF0\x9F\x87\xA9\xF0\x9F\x87\xAA "
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7 see you";
    char out[640];
    emoji_display(line, out, sizeof out);
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) {
        emoji_display(line, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["allocs_per_iter"] =
        static_cast<double>(bench_alloc::calls.load() - before) / static_cast<double>(state.iterations());
    ImGui::DestroyContext();
}
BENCHMARK(BM_LauncherEmojiDisplayKnownLine);

}  // namespace
