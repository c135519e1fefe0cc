// GP0 words per second through the port, the decoder and the primitive
// executors into a backend whose operations do nothing and into the
// software rasteriser, each with widescreen off, on, and on with the draw
// census recording; and the no-op scene again with an HD texture session
// following every VRAM change.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "debug_traces_on.h"
#include "gp0_vertex.h"
#include "gpu/core/gpu.h"
#include "gpu/core/gpu_hooks.h"
#include "gpu/core/gpu_render.h"
#include "gpu/core/gpu_ws.h"
#include "textures/hd_texture_session.h"

namespace {

uint16_t *s_vram;

const GpuBackendOps kNoop = {
    "noop",
    [](uint16_t *v) { s_vram = v; },
    [](int) {},
    []() { return 1; },
    [](int) {},
    []() { return 0; },
    [](int, int) {},
    [](int, int) {},
    [](uint32_t) {},
    [](int, int, int, int) {},
    [](int, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {},
    [](int, float, float, float) {},
    [](int) {},
    [](int, int, int, int, uint16_t) {},
    [](int, int, int, int, int, int) {},
    [](int, int, int, int, int, int, uint16_t) {},
    [](int, int, uint16_t, int, int, uint16_t, int, int, uint16_t) {},
    [](int, int, int, int, int, int, int, int, int, int, int, int, int, int, int) {},
    [](int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int, int, int, uint32_t, int, int,
       int, int) {},
    [](int, int, int, int, uint16_t) {},
    [](int, int, int, int, int, int, int, int, int) {},
    [](int, int, int, int, int, int, int, int, int, int, int) {},
    [](int, int, int, int, uint16_t) {},
    [](int, int, uint16_t, int, int, uint16_t) {},
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](uint32_t *, int, int, int, int, int) { return 0; },
    [](int, int, uint16_t) {},
    [](int x, int y) -> uint16_t { return s_vram[(y & 511) * 1024 + (x & 1023)]; },
    [](int, int, int, int, const uint16_t *) {},
    [](int, int, int, int, uint16_t *) {},
    [](int, int, int, int) {},
    [](int *l, int *t, int *r, int *b) { *l = *t = 0, *r = 1023, *b = 511; },
    [](int, int) {},
    [](int, int) {},
    [](int, int, int, int) {},
    [](int) {},
    []() {},
    [](int, int, int, uint16_t) {},
    [](int, int, int, uint16_t, int) {},
    [](uint32_t *, int, int, int, int) { return 0; },
    [](uint32_t *, int, int *, int *, int) { return 0; },
    [](int, float, float, float) {},
    [](int, int, int, int, int, int, int) {},
    [](int) {},
    [](int, int, int, int, int, int, int, int, int, int, int, int) {},
};

using bench_gp0::vertex;

// A frame-like mix of packets: environment, flat and Gouraud polygons,
// textured quads and sprites, lines.
std::vector<uint32_t> scene_stream() {
    std::vector<uint32_t> s = {0xE1000205u, 0xE3000000u, 0xE403BD3Fu, 0xE5002008u, 0xE6000000u};
    for (int i = 0; i < 64; ++i) {
        const int x = (i * 5) % 300, y = (i * 3) % 200;
        const uint32_t a[] = {
            0x20804020u,           vertex(x, y),          vertex(x + 20, y), vertex(x, y + 20),
            0x38FF0000u,           vertex(x, y),          0x0000FF00u,       vertex(x + 16, y),
            0x000000FFu,           vertex(x, y + 16),     0x00FFFFFFu,       vertex(x + 16, y + 16),
            0x2C808080u,           vertex(x, y),          0x78000000u,       vertex(x + 16, y),
            0x00051000u,           vertex(x, y + 16),     0x00001000u,       vertex(x + 16, y + 16),
            0x00001010u,           0x3C808080u,           vertex(x, y),      0x78000000u,
            0x00808080u,           vertex(x + 30, y + 2), 0x00050020u,       0x00808080u,
            vertex(x + 3, y + 30), 0x00002000u,           0x00808080u,       vertex(x + 28, y + 33),
            0x00002020u,           0x64808080u,           vertex(x, y),      0x78000000u,
            0x00100010u,           0x40FFFFFFu,           vertex(x, y),      vertex(x + 40, y + 7),
        };
        s.insert(s.end(), std::begin(a), std::end(a));
    }
    return s;
}

void setup_gp0() {
    gr_install_backend(&kNoop, GR_SOFTWARE);
    gpu_init();
}

// Widescreen for a run: 0 off; 1 projection widescreen at 16:9 with every
// frame widened; 2 the same with the census recording every draw.
void set_widescreen(int64_t variant) {
    gpu_ws_configure(16, 9, 0, 0, variant == 0 ? 0 : 1);
    gpu_ws_set_full_2d(variant == 0 ? 0 : 1);
    gpu_ws_census_set(variant == 2 ? 1 : 0);
}

const char *variant_label(int64_t variant) {
    return variant == 0   ? "GP0 words, widescreen off"
           : variant == 1 ? "GP0 words, widescreen on"
                          : "GP0 words, widescreen and census on";
}

void BM_Gp0SceneDecode(benchmark::State &state) {
    setup_gp0();
    set_widescreen(state.range(0));
    const std::vector<uint32_t> s = scene_stream();
    for (auto _ : state) {
        for (uint32_t w : s) gpu_write_gp0(w);
    }
    set_widescreen(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.SetLabel(variant_label(state.range(0)));
}
BENCHMARK(BM_Gp0SceneDecode)->Arg(0)->Arg(1)->Arg(2);

// The scene with every debug server trace on (widescreen off): each
// command goes into the GP0 ring with its words.
void BM_Gp0SceneDecodeTraced(benchmark::State &state) {
    setup_gp0();
    bench_debug_traces::on();
    const std::vector<uint32_t> s = scene_stream();
    for (auto _ : state) {
        for (uint32_t w : s) gpu_write_gp0(w);
    }
    bench_debug_traces::off();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.SetLabel("GP0 words, debug traces on");
}
BENCHMARK(BM_Gp0SceneDecodeTraced);

// The mixed scene drawn by the software rasteriser, with the widescreen
// variants above.
void BM_Gp0SceneSoftware(benchmark::State &state) {
    gr_set_backend(GR_SOFTWARE);
    gpu_init();
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x08000001u);
    set_widescreen(state.range(0));
    const std::vector<uint32_t> s = scene_stream();
    for (auto _ : state) {
        for (uint32_t w : s) gpu_write_gp0(w);
    }
    set_widescreen(0);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.SetLabel(variant_label(state.range(0)));
}
BENCHMARK(BM_Gp0SceneSoftware)->Arg(0)->Arg(1)->Arg(2);

// CPU-to-VRAM data words: a 256 x 256 upload (32768 data words) per
// iteration.
void BM_Gp0UploadWords(benchmark::State &state) {
    setup_gp0();
    for (auto _ : state) {
        gpu_write_gp0(0xA0000000u);
        gpu_write_gp0(0x00000100u);
        gpu_write_gp0(0x01000100u);
        for (uint32_t i = 0; i < 32768; ++i) gpu_write_gp0(i * 0x00010001u);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (32768 + 3));
    state.SetLabel("GP0 words");
}
BENCHMARK(BM_Gp0UploadWords);

// The no-op scene with the HD texture session's notes attached: 0 without a
// session (each note asks whether one is active), 1 with a session whose
// Hashes.ini pack holds 256 replacements, one for each of 256 resident
// 16 x 16 uploads beside the drawing area (replacements on), so every draw
// invalidates its box in both packs. BM_Gp0SceneDecode/0 has the neutral
// defaults.
void BM_Gp0SceneHdSession(benchmark::State &state) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("tessary-bench-hdsession-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const GpuHdTextureHooks saved = g_gpu_hd_texture_hooks;
    hd_textures_attach_machine_hooks();
    setup_gp0();
    gpu_hd_textures_bind_vram(s_vram);
    std::vector<uint16_t> words(16 * 16);
    for (uint32_t i = 0; i < 256; ++i) {
        for (uint32_t k = 0; k < words.size(); ++k) words[k] = uint16_t(i * 251 + k);
        char name[32];
        std::snprintf(name, sizeof name, "%08x-00000000.png",
                      hd_texture_crc32_words_le(words.data(), words.size()));
        std::FILE *f = std::fopen((dir / name).c_str(), "wb");
        if (f) std::fclose(f);
        const uint32_t x = 512 + (i % 16) * 16, y = (i / 16) * 16;
        for (uint32_t r = 0; r < 16; ++r)
            for (uint32_t c = 0; c < 16; ++c) s_vram[(y + r) * 1024 + x + c] = words[r * 16 + c];
    }
    HdTexturePack *pack = nullptr;
    if (state.range(0) == 1) {
        char err[256] = "";
        DuckTexturePack *duck = nullptr;
        if (!hd_texture_pack_create(dir.c_str(), &pack, err, sizeof err) ||
            duck_texture_pack_create(dir.c_str(), &duck, err, sizeof err) != 1 ||
            !gpu_hd_textures_install(dir.c_str(), pack, duck, 1, 0)) {
            state.SkipWithError(err);
            g_gpu_hd_texture_hooks = saved;
            fs::remove_all(dir);
            return;
        }
        for (uint32_t i = 0; i < 256; ++i)
            gpu_hd_textures_track_upload(int(512 + (i % 16) * 16), int((i / 16) * 16), 16, 16);
    }
    const std::vector<uint32_t> s = scene_stream();
    for (auto _ : state) {
        for (uint32_t w : s) gpu_write_gp0(w);
    }
    state.counters["tracked"] = double(hd_texture_pack_tracking_upload_count(pack));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.size()));
    state.SetLabel(state.range(0) ? "GP0 words, HD texture session with 256 replacements"
                                  : "GP0 words, HD texture notes without a session");
    gpu_hd_textures_shutdown();
    gpu_hd_textures_bind_vram(nullptr);
    g_gpu_hd_texture_hooks = saved;
    fs::remove_all(dir);
}
BENCHMARK(BM_Gp0SceneHdSession)->Arg(0)->Arg(1);

}  // namespace
