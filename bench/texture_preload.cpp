// Preloading a texture pack: 512 replacement PNG files of 256 x 256 decoded
// and pinned on 4 threads within the 512 MiB cap, timed per whole preload
// of a freshly opened pack, with the bytes pinned as a counter.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "../tests/textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path dir;
    Folder() {
        dir = fs::temp_directory_path() / ("tessary-bench-preload-" + std::to_string(getpid()));
        fs::remove_all(dir);
        for (int i = 0; i < 512; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%x-1.png", i + 1);
            hd_png_fixture::write_png(dir / name, 256, 256, uint8_t(i));
        }
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_Preload512Png256On4Threads(benchmark::State& state) {
    Folder folder;
    uint64_t pinned = 0;
    for (auto _ : state) {
        state.PauseTiming();
        HdTexturePack* pack = nullptr;
        char err[256];
        if (!hd_texture_pack_create(folder.dir.c_str(), &pack, err, sizeof err)) {
            state.SkipWithError(err);
            return;
        }
        hd_texture_pack_set_decode_budget(pack, 64ull << 20);
        state.ResumeTiming();
        HdTexturePreloadStats st;
        hd_texture_pack_preload(pack, 512ull << 20, 4, &st);
        state.PauseTiming();
        pinned = st.pinned_bytes;
        if (st.preloaded != 512) state.SkipWithError("not every image was pinned");
        hd_texture_pack_destroy(pack);
        state.ResumeTiming();
    }
    state.counters["pinned_bytes"] = double(pinned);
    state.counters["images"] = 512;
}
BENCHMARK(BM_Preload512Png256On4Threads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
