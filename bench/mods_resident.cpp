// Resident packs: verification when a 256 MiB pack file is loaded back
// (every table and blob digest; reported as bytes per second), and the
// sector query over the LBA index of a pack of 4096 files (reported per
// query, with the allocations made inside the timed loop, none expected).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>

#include "alloc_count.h"
#include "mods/mod_resident_detail.h"

namespace {

namespace fs = std::filesystem;
namespace rd = TessaryV4::mod_resident_detail;

// 128 distinct files of 2 MiB each.
std::unique_ptr<PSXResidentPack> big_pack() {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->blobs_separate = true;
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = 128;
    std::vector<std::uint8_t> bytes(2u << 20);
    std::uint32_t x = 12345;
    for (std::uint32_t f = 0; f < 128; ++f) {
        for (auto &b : bytes) b = std::uint8_t((x = x * 1103515245u + 12345u) >> 24);
        const std::uint32_t blob = rd::add_blob(sink, bytes.data(), std::uint32_t(bytes.size()));
        pack->files.push_back({f * 1024u, std::uint32_t(bytes.size()), std::uint32_t(bytes.size()), 1, blob});
    }
    rd::index_lba(*pack);
    return pack;
}

void BM_ResidentLoad256MiB(benchmark::State &state) {
    const fs::path file = fs::temp_directory_path() / ("tessary-bench-resident-" + std::to_string(getpid())) /
                          "bench-00000000000000000000000000000000.pack";
    rd::Key key{};
    key[0] = 1;
    {
        auto pack = big_pack();
        rd::publish(file, *pack, key);
    }
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto loaded = rd::load(file, key, 128);
        if (!loaded) {
            state.SkipWithError("the pack did not load");
            break;
        }
        bytes += loaded->data.size();
        benchmark::DoNotOptimize(loaded.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    std::error_code ec;
    fs::remove_all(file.parent_path(), ec);
}

void BM_ResidentFindLba(benchmark::State &state) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->blobs_separate = true;
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = 4096;
    std::vector<std::uint8_t> sector(2048);
    for (std::uint32_t f = 0; f < 4096; ++f) {
        sector[0] = std::uint8_t(f);
        sector[1] = std::uint8_t(f >> 8);
        const std::uint32_t blob = rd::add_blob(sink, sector.data(), 2048);
        // Files in reverse order on the disc, two sectors apart.
        pack->files.push_back({(4095 - f) * 2u + 100, 2048, 2048, 1, blob});
    }
    rd::index_lba(*pack);
    const std::uint64_t before = bench_alloc::calls.load();
    std::uint32_t lba = 100;
    for (auto _ : state) {
        benchmark::DoNotOptimize(psx_resident_find_lba(pack.get(), lba, 2048, nullptr));
        lba = lba >= 8290 ? 100 : lba + 7;
    }
    state.counters["allocs"] = double(bench_alloc::calls.load() - before);
}

}  // namespace

BENCHMARK(BM_ResidentLoad256MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResidentFindLba);
