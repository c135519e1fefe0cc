// SPU render throughput: all 24 voices playing looped ADPCM at different
// pitches with their envelopes held, every voice feeding the reverb, reverb
// writes on. Reports rendered samples per second and the multiple of the
// 44,100 per second that real time needs; a second run adds the float
// re-mix and its verifier.

#include <benchmark/benchmark.h>

#include <cstring>

#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "psx_cycles.h"

namespace {

constexpr uint32_t kSpuBase = 0x1F801C00u;
constexpr uint32_t kSamplesPerIteration = SPU_BATCH_MAX;

void reg(uint32_t offset, uint32_t value) { spu_write(kSpuBase + offset, value); }

void setup_spu(bool shadow) {
    spu_shadow_set_enabled(shadow ? 1 : 0);
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();

    // 64 blocks of varied ADPCM data at 0x10000, the last one looping back.
    uint8_t *ram = spu_get_ram_ptr();
    uint32_t seed = 12345;
    for (uint32_t b = 0; b < 64; ++b) {
        uint8_t *blk = ram + 0x10000 + b * 16;
        blk[0] = uint8_t(((b % 5) << 4) | (2 + b % 8));
        blk[1] = b == 0 ? 0x04 : (b == 63 ? 0x03 : 0x00);
        for (int i = 2; i < 16; ++i) {
            seed = seed * 1103515245u + 12345u;
            blk[i] = uint8_t(seed >> 16);
        }
    }

    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    for (uint32_t v = 0; v < 24; ++v) {
        const uint32_t o = v * 16;
        reg(o + 0x0, 0x0800 + v * 0x40);
        reg(o + 0x2, 0x0800 + (23 - v) * 0x40);
        reg(o + 0x4, 0x0400 + v * 0x155);  // roughly 0.25x to 2.3x
        reg(o + 0x6, 0x10000 / 8);
        reg(o + 0x8, 0x000F);  // fast attack and decay into the sustain phase
        reg(o + 0xA, 0x1FC0);  // sustain held
    }

    // A reverb layout in the top 32 KiB of sound RAM.
    reg(0x1A2, 0xF000);
    const uint16_t rev[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
                              0x5280, 0x4EC0, 0x0904, 0x0876, 0x0D6C, 0x0C56, 0x0BA8, 0x0B00,
                              0x0AC8, 0x0A24, 0x0878, 0x07E0, 0x07AE, 0x06FA, 0x0608, 0x059C,
                              0x04C4, 0x0428, 0x037E, 0x031C, 0x01E8, 0x0128, 0x7FFF, 0x7FFF};
    for (uint32_t i = 0; i < 32; ++i) reg(0x1C0 + i * 2, rev[i]);
    reg(0x184, 0x3000);
    reg(0x186, 0x3000);
    reg(0x198, 0xFFFF);
    reg(0x19A, 0x00FF);
    reg(0x1AA, 0x8080);
    reg(0x188, 0xFFFF);
    reg(0x18A, 0x00FF);
}

void render_loop(benchmark::State &state, bool shadow) {
    setup_spu(shadow);
    psx_cycle_count += 64 * SPU_CYCLES_PER_SAMPLE;
    spu_catch_up();
    SpuDebugInfo info;
    spu_debug_info(&info);
    if (info.active_mask != 0xFFFFFFu || info.nonzero_frames == 0) {
        state.SkipWithError("voices are not playing");
        return;
    }
    for (auto _ : state) {
        psx_cycle_count += uint64_t(kSamplesPerIteration) * SPU_CYCLES_PER_SAMPLE;
        spu_catch_up();
        spu_output_drop(SPU_OUT_RING_FRAMES);
    }
    const double samples = double(state.iterations()) * kSamplesPerIteration;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(samples / 44100.0, benchmark::Counter::kIsRate);
    spu_shadow_set_enabled(0);
}

void BM_Spu24VoicesReverb(benchmark::State &state) { render_loop(state, false); }
void BM_Spu24VoicesReverbShadow(benchmark::State &state) { render_loop(state, true); }

}  // namespace

BENCHMARK(BM_Spu24VoicesReverb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Spu24VoicesReverbShadow)->Unit(benchmark::kMicrosecond);
