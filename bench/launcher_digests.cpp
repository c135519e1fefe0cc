// The launcher's whole-buffer digests (the disc identity's CRC-32, SHA-1 and
// SHA-256 routines) over a 700 MB image, reported in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "launcher/loomkit_digest.h"

namespace {

const std::vector<std::uint8_t>& digest_image() {
    static const std::vector<std::uint8_t> data = [] {
        std::vector<std::uint8_t> d(std::size_t{700} << 20);
        for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
        return d;
    }();
    return data;
}

void BM_LauncherCrc32(benchmark::State& state) {
    const auto& d = digest_image();
    for (auto _ : state) benchmark::DoNotOptimize(loomkit_crc32_compute(d.data(), d.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_LauncherCrc32)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LauncherSha1(benchmark::State& state) {
    const auto& d = digest_image();
    std::uint8_t out[20];
    for (auto _ : state) {
        loomkit_sha1_compute(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_LauncherSha1)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LauncherSha256(benchmark::State& state) {
    const auto& d = digest_image();
    std::uint8_t out[32];
    for (auto _ : state) {
        loomkit_sha256_compute(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_LauncherSha256)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
