// Matching a textured draw against a DuckStation-layout pack, as done for
// every textured draw: a scene of 64 tracked 4-bit uploads and a pack of 256
// replacements (64 of them for those uploads), one match call answered from
// the cache and one computed afresh, with a check that the cached answer
// allocates nothing; the cache hit rate over frames in which one texture is
// uploaded again; and the invalidation of a 64 x 64 VRAM write.

#include <benchmark/benchmark.h>
#include <xxhash.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <vector>

#include "textures/duck_texture_internal.h"
#include "textures/duck_texture_pack.h"

#include "alloc_count.h"

namespace {

namespace fs = std::filesystem;

// 64 textures of 16 x 64 words (64 x 64 texels) in the top half of VRAM: four
// per 64-word texture page column, pages 0 to 15.
struct MatchScene {
    std::vector<uint16_t> vram = std::vector<uint16_t>(524288);
    fs::path root;
    DuckTexturePack* pack = nullptr;

    static uint16_t tx(int i) { return uint16_t((i % 16) * 64 + (i / 16) * 16); }

    MatchScene() {
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t(i * 2654435761u >> 7);
        for (int c = 0; c < 16; ++c) vram[256 * 1024 + c] = uint16_t(c * 1111);
        char tmpl[] = "/tmp/bench-duck-match-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "replacements");
        const uint64_t palette = duck_texture_hash_words_le(&vram[256 * 1024], 16);
        for (int i = 0; i < 256; ++i) {
            DuckTextureKey k{};
            k.texture_hash = i < 64 ? words_hash(tx(i), 0, 16, 64) : uint64_t(i) * 0x9E3779B97F4A7C15ull;
            k.palette_hash = palette;
            k.source_width = 16;
            k.source_height = 64;
            k.width = 64;
            k.height = 64;
            k.palette_max = 15;
            char name[192];
            duck_texture_format_name(&k, name, sizeof name);
            std::ofstream(root / "replacements" / (std::string(name) + ".png"));
        }
        char err[256];
        if (duck_texture_pack_create(root.c_str(), &pack, err, sizeof err) != 1) std::abort();
        for (int i = 0; i < 64; ++i)
            duck_texture_pack_track_upload(pack, tx(i), 0, 16, 64, vram.data(), vram.size());
    }
    ~MatchScene() {
        duck_texture_pack_destroy(pack);
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    uint64_t words_hash(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
        std::vector<uint16_t> words;
        for (uint32_t r = 0; r < h; ++r)
            for (uint32_t c = 0; c < w; ++c) words.push_back(vram[(y + r) * 1024 + x + c]);
        return XXH3_64bits(words.data(), words.size() * 2);
    }
    HdTextureDrawQuery draw(int i) const {
        const uint8_t u0 = uint8_t((i / 16) * 64);
        return HdTextureDrawQuery{
            uint16_t((i % 16) * 64), 0, 0, u0, uint8_t(u0 + 63), 0, 63, 0, 256, vram.data(), vram.size()};
    }
};

void BM_MatchCacheHit(benchmark::State& state) {
    MatchScene scene;
    DuckTextureMatch out[64];
    size_t count = 0;
    const HdTextureDrawQuery q = scene.draw(5);
    if (duck_texture_pack_match_parts(scene.pack, &q, 0, out, 64, &count) != 1)
        state.SkipWithError("no match");
    const std::uint64_t before = bench_alloc::calls.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(duck_texture_pack_match_parts(scene.pack, &q, 0, out, 64, &count));
    }
    if (bench_alloc::calls.load() != before) state.SkipWithError("a cached answer allocated memory");
}
BENCHMARK(BM_MatchCacheHit);

void BM_MatchCacheMiss(benchmark::State& state) {
    MatchScene scene;
    DuckTextureMatch out[64];
    size_t count = 0;
    const HdTextureDrawQuery q = scene.draw(5);
    for (auto _ : state) {
        scene.pack->match_cache.clear();  // forget the answer: every call computes it
        benchmark::DoNotOptimize(duck_texture_pack_match_parts(scene.pack, &q, 0, out, 64, &count));
    }
    if (count != 1) state.SkipWithError("no match");
}
BENCHMARK(BM_MatchCacheMiss);

// Frames of 64 draws, one per texture; every state.range(0) frames one
// texture is uploaded again, which forgets every remembered answer. The hit
// rate is the share of draws answered from the cache.
void BM_MatchFrameHitRate(benchmark::State& state) {
    MatchScene scene;
    DuckTextureMatch out[64];
    size_t count = 0;
    int64_t hits = 0, calls = 0, frame = 0;
    for (auto _ : state) {
        if (frame++ % state.range(0) == 0) {
            const int again = int(frame % 64);
            duck_texture_pack_track_upload(scene.pack, MatchScene::tx(again), 0, 16, 64, scene.vram.data(),
                                           scene.vram.size());
        }
        for (int i = 0; i < 64; ++i) {
            const size_t before = scene.pack->match_cache.size();
            const HdTextureDrawQuery q = scene.draw(i);
            benchmark::DoNotOptimize(duck_texture_pack_match_parts(scene.pack, &q, 0, out, 64, &count));
            hits += scene.pack->match_cache.size() == before ? 1 : 0;
            ++calls;
        }
    }
    state.counters["hit_rate"] = calls ? double(hits) / double(calls) : 0.0;
}
BENCHMARK(BM_MatchFrameHitRate)->Arg(1)->Arg(16);

// A 64 x 64 write beside every tracked texture: the quick test over 64
// uploads and 64 remembered answers finds nothing to forget.
void BM_Invalidate64x64Untouched(benchmark::State& state) {
    MatchScene scene;
    DuckTextureMatch out[64];
    size_t count = 0;
    for (int i = 0; i < 64; ++i) {
        const HdTextureDrawQuery q = scene.draw(i);
        duck_texture_pack_match_parts(scene.pack, &q, 0, out, 64, &count);
    }
    for (auto _ : state) duck_texture_pack_invalidate(scene.pack, 0, 300, 64, 64);
}
BENCHMARK(BM_Invalidate64x64Untouched);

// A 64 x 64 write over one tracked texture, which is then uploaded again:
// the invalidation drops the upload, retires its snapshot and forgets the
// page's answers; the upload captures and hashes 16 x 64 words.
void BM_Invalidate64x64AndUploadAgain(benchmark::State& state) {
    MatchScene scene;
    for (auto _ : state) {
        duck_texture_pack_invalidate(scene.pack, 320, 0, 64, 64);
        duck_texture_pack_track_upload(scene.pack, 320, 0, 16, 64, scene.vram.data(), scene.vram.size());
    }
}
BENCHMARK(BM_Invalidate64x64AndUploadAgain);

}  // namespace
