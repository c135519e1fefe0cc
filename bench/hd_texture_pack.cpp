// The Hashes.ini texture pack's work per VRAM upload and per replacement
// image: tracking one 64x64 upload with 256 uploads resident (each tracked
// upload rebuilds the cell index), and the decode worker's throughput on a
// 256x256 PNG, timed from the request to the ready image.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../tests/textures/hd_png_fixture.h"
#include "textures/hd_texture_pack.h"

namespace {

namespace fs = std::filesystem;

// A pack folder holding one 256x256 replacement, removed at exit.
struct BenchPack {
    fs::path dir;
    HdTexturePack* pack = nullptr;
    BenchPack() {
        dir = fs::temp_directory_path() / ("tessary-bench-hdpack-" + std::to_string(getpid()));
        fs::remove_all(dir);
        hd_png_fixture::write_png(dir / "1-2.png", 256, 256, 7);
        char err[256];
        if (!hd_texture_pack_create(dir.c_str(), &pack, err, sizeof err)) pack = nullptr;
    }
    ~BenchPack() {
        hd_texture_pack_destroy(pack);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_TrackUploadWith256Resident(benchmark::State& state) {
    BenchPack p;
    if (!p.pack) {
        state.SkipWithError("pack not created");
        return;
    }
    std::vector<uint16_t> words(64 * 64, 0x1234);
    // 256 resident 32x32 uploads fill the left half of VRAM.
    for (uint32_t i = 0; i < 256; ++i)
        hd_texture_pack_track_upload(p.pack, (i % 16) * 32, (i / 16) * 32, 32, 32, words.data(), 32 * 32,
                                     nullptr);
    uint32_t hash = 0;
    for (auto _ : state) {
        // The same place in the right half each time: the new upload
        // replaces the last one, so 256 others stay resident.
        hd_texture_pack_track_upload(p.pack, 640, 128, 64, 64, words.data(), words.size(), &hash);
        benchmark::DoNotOptimize(hash);
    }
    state.counters["resident"] = double(hd_texture_pack_tracking_upload_count(p.pack));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackUploadWith256Resident);

void BM_DecodeOnWorker256(benchmark::State& state) {
    BenchPack p;
    if (!p.pack) {
        state.SkipWithError("pack not created");
        return;
    }
    for (auto _ : state) {
        while (hd_texture_pack_request_decode(p.pack, 1, 2) == 0) std::this_thread::yield();
        state.PauseTiming();
        // Evict the image so the next round decodes it again.
        hd_texture_pack_set_decode_budget(p.pack, 0);
        hd_texture_pack_set_decode_budget(p.pack, 64u << 20);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
}
BENCHMARK(BM_DecodeOnWorker256)->UseRealTime();

}  // namespace
