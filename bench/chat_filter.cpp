// The chat word filter on a 255-byte line against the whole word list.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "netplay/chat_filter.h"

namespace {

void BM_ChatFilterLine(benchmark::State& state) {
    std::string line;
    while (line.size() < 255) line += "well met, traveller! the ironveil gate opens at dawn; bring 3 keys ";
    line.resize(255);
    char buf[256];
    for (auto _ : state) {
        std::memcpy(buf, line.c_str(), 256);
        benchmark::DoNotOptimize(znet_chat_filter_apply(buf, sizeof buf));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 255);
}
BENCHMARK(BM_ChatFilterLine);

}  // namespace
