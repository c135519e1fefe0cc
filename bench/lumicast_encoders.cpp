// The dub encoders' candidate search on a fixed tone: SPU ADPCM (65
// candidates per 28 samples) and CD-XA ADPCM (52 per sound unit); samples
// encoded per second is the figure that matters for building a voice pack.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "mods/lumicast_codecs.h"

namespace {

namespace lc = ironveil::lumicast;

std::vector<std::int16_t> tone(std::size_t n) {
    std::vector<std::int16_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = std::int16_t(
            std::lround(12000.0 * std::sin(double(i) * 0.0712) + 3000.0 * std::sin(double(i) * 0.91)));
    return out;
}

void BM_LumicastEncodeSpu(benchmark::State& state) {
    const lc::Sound clip{22050, tone(28 * 1024)};
    const std::vector<std::uint8_t> target(16 * 1024, 0);
    for (auto _ : state) benchmark::DoNotOptimize(lc::encode_spu(clip, target));
    state.counters["samples/s"] = benchmark::Counter(double(clip.samples.size()) * double(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LumicastEncodeSpu)->Unit(benchmark::kMillisecond);

void BM_LumicastEncodeXa(benchmark::State& state) {
    const std::vector<std::int16_t> samples = tone(4032);
    lc::XaSector target{};
    target[15] = 2;
    target[18] = target[22] = 0x24;
    for (auto _ : state) {
        lc::History h;
        benchmark::DoNotOptimize(lc::encode_xa_mono(target, samples.data(), samples.size(), h));
    }
    state.counters["samples/s"] =
        benchmark::Counter(4032.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LumicastEncodeXa)->Unit(benchmark::kMillisecond);

}  // namespace
