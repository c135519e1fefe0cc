// Resolving a generated catalogue of 100 active packages with 10,000
// guarded writes, as the launcher does after every edit; and the SHA-256
// throughput of loading a donor file, which is read and hashed whole.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/psx_sha256.h"
#include "mods/mod_media.h"
#include "mods/mod_package_manager.h"

namespace {

namespace fs = std::filesystem;

// Fills a manager in memory, with no mods folder or manifests, so that resolving is measured
// without any file access.
TessaryV4::ModPackageManager catalogue(int packages, int writes_per_package) {
    TessaryV4::ModPackageManager store;
    for (int i = 0; i < packages; ++i) {
        TessaryV4::ModPackage p;
        // Counting from 1000 keeps the ids equally long, so pack-1000 to pack-1099 sort as text in
        // the order they were made.
        p.id = "pack-" + std::to_string(1000 + i);
        p.version = "1.0.0";
        p.name = p.id;
        p.target.push_back({"SKYR-00001", "", ""});
        TessaryV4::ModFeature f;
        f.id = "main";
        f.name = "Main";
        f.default_enabled = true;
        p.feature.push_back(f);
        // Each package depends on the one before it, which makes a single chain through the whole
        // catalogue. The first has no dependency.
        if (i > 0) p.dependency.push_back({"pack-" + std::to_string(1000 + i - 1), "*"});
        for (int j = 0; j < writes_per_package; ++j) {
            TessaryV4::ModPatch patch;
            patch.feature = "main";
            // Every write gets its own four-byte word, so no two overlap. With 100 writes a
            // package, i = 2 and j = 5 give word 205, or 0x80010334.
            patch.offset = 0x80010000u + static_cast<std::uint64_t>(i * writes_per_package + j) * 4;
            patch.expected = {0x00, 0x00, 0x00, 0x00};
            patch.replace = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(j), 0x01, 0x02};
            p.patch.push_back(std::move(patch));
        }
        // std::move only casts here; the id and version are read as keys before the assignment
        // empties p.
        store.packages[p.id][p.version] = std::move(p);
    }
    return store;
}

void BM_ModsResolve100Packages10000Writes(benchmark::State& state) {
    const TessaryV4::ModPackageManager store = catalogue(100, 100);
    for (auto _ : state) {
        TessaryV4::ModResolution plan = store.resolve("SKYR-00001", "", "", true);
        // The expected count is the product of the two catalogue arguments, 100 * 100, and has to
        // change with them. It also catches a plan that dropped writes yet reports ok.
        if (!plan.ok || plan.writes.size() != 10000) state.SkipWithError("plan failed");
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_ModsResolve100Packages10000Writes)->Unit(benchmark::kMillisecond);

void BM_ModsDonorFileLoad(benchmark::State& state) {
    const std::size_t size = 64u << 20;
    const fs::path file = fs::temp_directory_path() / ("tessary-bench-donor-" + std::to_string(::getpid()));
    std::string bytes(size, '\0');
    // Fills the file with a repeatable pattern: bits 24 to 31 of the product, so byte 1 is 0x9E.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 2654435761u >> 24);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    std::uint8_t digest[32];
    // Hashed from memory before the loop, so each load is checked against a digest that was not
    // taken from the file.
    psx_sha256_compute(bytes.data(), size, digest);
    const std::string sha = psx_sha256_hex(digest);
    for (auto _ : state) {
        // Declared inside the loop, so each load starts from an empty pointer and not from the
        // last result.
        std::shared_ptr<const std::vector<std::uint8_t>> out;
        if (!TessaryV4::load_mod_media(file, "file", size, sha, out)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
    fs::remove(file);
}
BENCHMARK(BM_ModsDonorFileLoad)->Unit(benchmark::kMillisecond);

// Hashes a buffer already in memory. Set beside the donor load, which also reports bytes per
// second, it shows how much of that time is hashing.
void BM_ModsSha256(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes(16u << 20, 0x5A);
    std::uint8_t digest[32];
    for (auto _ : state) {
        psx_sha256_compute(bytes.data(), bytes.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ModsSha256)->Unit(benchmark::kMillisecond);

}  // namespace
