// One replacement lookup of the HD texture session that is answered from
// the composition cache: a 15-bit draw over 128 x 64 texels of which a
// DuckStation-layout texture-page replacement covers the left half, so the
// image is composed once and found by its key on every later draw (the key
// hashes the draw's VRAM texels each time).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../tests/textures/hd_png_fixture.h"
#include "textures/hd_texture_session.h"

namespace {

namespace fs = std::filesystem;

void BM_LookupCompositionHit(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("tessary-bench-hdlookup-" + std::to_string(getpid()));
    fs::remove_all(dir);
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 13 + 1);
    DuckTextureKey k{};
    k.texture_hash = duck_texture_hash_rect(vram.data(), vram.size(), 128, 0, 64, 64);
    k.source_width = 256;
    k.source_height = 256;
    k.width = 64;
    k.height = 64;
    k.kind = 1;
    k.mode = 2;
    char name[192];
    duck_texture_format_name(&k, name, sizeof name);
    hd_png_fixture::write_png(dir / "replacements" / (std::string(name) + ".png"), 64, 64, 3);
    char err[256] = "";
    DuckTexturePack* duck = nullptr;
    if (duck_texture_pack_create(dir.c_str(), &duck, err, sizeof err) != 1 ||
        !gpu_hd_textures_install(dir.c_str(), nullptr, duck, 1, 0)) {
        state.SkipWithError(err);
        return;
    }
    gpu_hd_textures_bind_vram(vram.data());
    const uint16_t texpage = 2 | 2 << 7;
    const int uv[4] = {0, 0, 127, 63};
    GpuHdTextureImage image;
    int ready = 0;
    for (int i = 0; i < 1000 && !ready; ++i) {
        ready = gpu_hd_textures_acquire_draw(texpage, 0, 0, uv, 0, 0, &image);
        gpu_hd_textures_release_image(&image);
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!ready) {
        state.SkipWithError("replacement never decoded");
    } else {
        for (auto _ : state) {
            benchmark::DoNotOptimize(gpu_hd_textures_acquire_draw(texpage, 0, 0, uv, 0, 0, &image));
            gpu_hd_textures_release_image(&image);
        }
        state.SetItemsProcessed(state.iterations());
        state.SetLabel("lookups, composition cache hit");
    }
    gpu_hd_textures_shutdown();
    gpu_hd_textures_bind_vram(nullptr);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_LookupCompositionHit);

}  // namespace
