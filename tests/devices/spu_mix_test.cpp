// Catch-up timing, batching, the output ring, the output gate, the disabled
// SPU, capture buffers and the reverb unit.

#include <vector>

#include "device_test_util.h"
#include "spu_test_util.h"

using namespace spu_test;

namespace {

class SpuMixTest : public SpuTest {};

std::vector<uint64_t> g_batches;
uint32_t g_stamp;

void record_batch(int16_t *, uint64_t count) { g_batches.push_back(count); }

// Stamps every rendered frame with a running number so ring order shows.
void stamp_frames(int16_t *frames, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        frames[i * 2] = int16_t(g_stamp & 0x7FFF);
        frames[i * 2 + 1] = int16_t(g_stamp >> 15);
        ++g_stamp;
    }
}

int g_gate_answer;
int gate(void) { return g_gate_answer; }

TEST_F(SpuMixTest, OneSampleEvery768Cycles) {
    advance_cycles(767);
    EXPECT_EQ(spu_output_available(), 0u);
    advance_cycles(1);
    EXPECT_EQ(spu_output_available(), 1u);
    advance_cycles(767);
    EXPECT_EQ(spu_output_available(), 1u);
    advance_cycles(1);
    EXPECT_EQ(spu_output_available(), 2u);
    advance_cycles(768 * 10 + 5);
    EXPECT_EQ(spu_output_available(), 12u);
    // Time moving backwards re-anchors without rendering.
    psx_cycle_count = 100;
    spu_catch_up();
    advance_cycles(767);
    EXPECT_EQ(spu_output_available(), 12u);
    advance_cycles(1);
    EXPECT_EQ(spu_output_available(), 13u);
}

TEST_F(SpuMixTest, LongCatchUpRendersBatchesOfAtMost2048) {
    g_batches.clear();
    spu_set_pcm_overlay(record_batch);
    const uint64_t traced = audio_trace_tap_total(AUDIO_TRACE_TAP_SPU_OUT);
    advance(5000);
    ASSERT_EQ(g_batches.size(), 3u);
    EXPECT_EQ(g_batches[0], 2048u);
    EXPECT_EQ(g_batches[1], 2048u);
    EXPECT_EQ(g_batches[2], 904u);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TRACE_TAP_SPU_OUT) - traced, 5000u);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.render_frames, 5000u);
}

TEST_F(SpuMixTest, FullRingKeepsTheNewestFrames) {
    g_stamp = 0;
    spu_set_pcm_overlay(stamp_frames);
    const uint64_t drops = spu_output_overflow_drops();  // never reset
    advance(16384);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), drops);
    advance(100);
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), drops + 100u);
    int16_t frame[4];
    ASSERT_EQ(spu_output_pop(frame, 2), 2u);
    EXPECT_EQ(frame[0], 100);
    EXPECT_EQ(frame[2], 101);
    spu_output_drop(16381);
    ASSERT_EQ(spu_output_pop(frame, 2), 1u);
    EXPECT_EQ(frame[0], 16483 & 0x7FFF);
    EXPECT_EQ(spu_output_available(), 0u);
    // The drop counter survives a reset.
    spu_init();
    EXPECT_EQ(spu_output_overflow_drops(), drops + 100u);
}

// A batch that only partly fits, written across the ring's end: the frames
// that fit are queued, the oldest as many as overflow are dropped, and the
// ring reads back oldest first across the end.
TEST_F(SpuMixTest, BatchPartlyFittingTheRingDropsTheOldest) {
    g_stamp = 0;
    spu_set_pcm_overlay(stamp_frames);
    const uint64_t drops = spu_output_overflow_drops();
    advance(16300);
    int16_t frame[8];
    ASSERT_EQ(spu_output_pop(frame, 2), 2u);  // the ring's oldest slot moves on
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[2], 1);
    advance(200);  // 86 frames fit, 114 push out the oldest
    EXPECT_EQ(spu_output_available(), 16384u);
    EXPECT_EQ(spu_output_overflow_drops(), drops + 114u);
    ASSERT_EQ(spu_output_pop(frame, 2), 2u);
    EXPECT_EQ(frame[0], 116);
    EXPECT_EQ(frame[2], 117);
    spu_output_drop(16264);
    ASSERT_EQ(spu_output_pop(frame, 4), 4u);  // slots 16382, 16383, 0 and 1
    EXPECT_EQ(frame[0], 16382);
    EXPECT_EQ(frame[2], 16383);
    EXPECT_EQ(frame[4], 16384);
    EXPECT_EQ(frame[6], 16385);
    spu_output_drop(112);
    ASSERT_EQ(spu_output_pop(frame, 4), 2u);
    EXPECT_EQ(frame[0], 16498);
    EXPECT_EQ(frame[1], 0);
    EXPECT_EQ(frame[2], 16499);
}

TEST_F(SpuMixTest, GateRendersWithoutQueueing) {
    reg(0x1AA, 0x8001);
    const int16_t cd[2 * 10] = {};
    spu_cd_audio_push(cd, 10);
    g_gate_answer = 1;
    spu_set_output_gate(gate);
    advance(6);
    EXPECT_EQ(spu_output_available(), 0u);
    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 12u);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames, 4u);
    EXPECT_EQ(info.render_frames, 6u);
    g_gate_answer = 0;
    advance(2);
    EXPECT_EQ(spu_output_available(), 2u);
}

TEST_F(SpuMixTest, DisabledSpuLeavesEverythingStill) {
    const int16_t cd[2 * 4] = {100, 100, 100, 100, 100, 100, 100, 100};
    reg(0x1AA, 0x0001);  // CD enable but SPU off
    spu_cd_audio_push(cd, 4);
    advance(10);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames, 4u);
    EXPECT_EQ(info.nonzero_frames, 0u);
    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 0u);
    int16_t out[20];
    EXPECT_EQ(spu_output_pop(out, 10), 10u);
    for (int16_t s : out) EXPECT_EQ(s, 0);
}

TEST_F(SpuMixTest, CdAudioMixesAndCapturesAndCountsUnderflow) {
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    reg(0x1B0, 0x4000);  // CD volume left 0.5
    reg(0x1B2, 0x7FFF);
    reg(0x1AA, 0x8001);
    const int16_t cd[2 * 2] = {1000, -2000, 3000, -4000};
    spu_cd_audio_push(cd, 2);
    advance(3);
    int16_t out[6];
    ASSERT_EQ(spu_output_pop(out, 3), 3u);
    // (0x4000 * 1000) >> 15 = 500, then * 0x7FFE >> 15 = 499.
    EXPECT_EQ(out[0], 499);
    EXPECT_EQ(out[1], ((0x7FFF * -2000) >> 15) * 0x7FFE >> 15);
    EXPECT_EQ(out[4], 0);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 1u);
    // The raw CD samples land in the capture buffers.
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ(int16_t(ram[2] | (ram[3] << 8)), 3000);
    EXPECT_EQ(int16_t(ram[0x402] | (ram[0x403] << 8)), -4000);
}

// CD frames play one a sample and the main volume sweeps one step a sample,
// both carried on from one batch to the next. The left main volume sweeps up
// linearly at rate 0, 7 << 11 a sample from 0 and held at 0x7FFF; the right
// stays at 0x3FFF (0x7FFE). A CD sample x at volume 0x7FFF adds x - 1.
TEST_F(SpuMixTest, CdFramesAndMainSweepStepEverySampleAcrossBatches) {
    reg(0x180, 0);
    reg(0x180, 0x8000);
    reg(0x182, 0x3FFF);
    reg(0x1B0, 0x7FFF);
    reg(0x1B2, 0x7FFF);
    reg(0x1AA, 0x8001);
    const int16_t cd[2 * 4] = {4096, 4096, 8192, 8192, 12288, 12288, 16384, 16384};
    spu_cd_audio_push(cd, 4);
    advance(2);
    advance(2);
    int16_t out[8];
    ASSERT_EQ(spu_output_pop(out, 4), 4u);
    const int16_t left[4] = {4095 * 14336 >> 15, 8191 * 28672 >> 15, 12287 * 0x7FFF >> 15,
                             16383 * 0x7FFF >> 15};
    const int16_t right[4] = {4095 * 0x7FFE >> 15, 8191 * 0x7FFE >> 15, 12287 * 0x7FFE >> 15,
                              16383 * 0x7FFE >> 15};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[2 * i], left[i]) << i;
        EXPECT_EQ(out[2 * i + 1], right[i]) << i;
    }
}

// A capture position the state record brought in damaged (it is loaded
// unchecked) keeps the capture writes in sound RAM: a halfword at its last
// byte wraps to the first, as every sound RAM access does.
TEST_F(SpuMixTest, DamagedCapturePositionStaysInSoundRam) {
    reg(0x1AA, 0x8001);
    const int16_t cd[2] = {0x1234, 0x5678};
    spu_cd_audio_push(cd, 1);
    g_spu.capture_pos = 0x7FFFF;
    advance(1);
    const uint8_t *ram = spu_get_ram_ptr();
    EXPECT_EQ(ram[0x7FFFF], 0x34);
    EXPECT_EQ(ram[0], 0x12);
    // The right channel's buffer lies 0x400 on: 0x7FFFF + 0x400 wraps to 0x3FF.
    EXPECT_EQ(ram[0x3FF], 0x78);
    EXPECT_EQ(ram[0x400], 0x56);
    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 1u);
}

// Capture writes are sound RAM accesses the IRQ address tests: voice 1's
// buffer at 0x800 reaches the unit at 0x810 with its ninth halfword.
TEST_F(SpuMixTest, CaptureWriteRaisesTheIrqAtItsAddress) {
    devices_test::IrqRecorder rec;
    reg(0x1A4, 0x810 / 8);
    reg(0x1AA, 0x8040);  // IRQ on
    advance(8);
    EXPECT_EQ(devices_test::irq_log().count(9), 0);
    advance(1);
    ASSERT_EQ(devices_test::irq_log().count(9), 1);
    EXPECT_EQ(devices_test::irq_log().raises[0].tag, 0x810u);
}

TEST_F(SpuMixTest, ReverbPositionCyclesThroughASmallWorkArea) {
    reg(0x1AA, 0x8000);
    reg(0x1A2, 0xFFFF);
    SpuGlobalDebug g;
    const uint32_t expected[] = {0x7FFF8, 0x7FFFA, 0x7FFFC, 0x7FFFE, 0x7FFF8};
    for (uint32_t pos : expected) {
        spu_get_global_state(&g);
        EXPECT_EQ(g.rev_cur, pos);
        advance(2);  // the reverb steps every other sample
    }
}

TEST_F(SpuMixTest, ReverbWithoutWriteEnableOnlyReads) {
    uint8_t *ram = spu_get_ram_ptr();
    for (uint32_t a = 0x2000; a < 0x80000; a += 2) {
        ram[a] = 0x00;
        ram[a + 1] = 0x40;  // 0x4000 everywhere in the work area
    }
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    reg(0x1A2, 0x2000 / 8);
    reg(0x1C6, 0x7FFF);  // comb 1 volume
    reg(0x184, 0x7FFF);  // reverb output volume left
    reg(0x1FC, 0x7FFF);  // input volume left
    reg(0x198, 1);       // voice 0 feeds the reverb
    voice_reg(0, SPU_V_ADSR_LO, 0x00FF);
    voice_reg(0, SPU_V_VOL_L, 0x3FFF);
    reg(0x188, 1);
    reg(0x1AA, 0x8000);  // reverb writes disabled
    advance(3);
    int16_t out[6];
    ASSERT_EQ(spu_output_pop(out, 3), 3u);
    // The all-pass stages return the stored 0x4000: output (0x4000*0x7FFF)>>15,
    // averaged with the previous output on the step sample.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 8190);
    EXPECT_EQ(out[4], 16382);
    EXPECT_EQ(out[5], 0);
    // With its output volume off as well nothing hears the reverb: its next
    // step outputs 0, which the step sample averages with the last output.
    reg(0x184, 0);
    advance(3);
    ASSERT_EQ(spu_output_pop(out, 3), 3u);
    EXPECT_EQ(out[0], 8190);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[4], 0);
    for (uint32_t a = 0x2000; a < 0x80000; a += 2) ASSERT_EQ(ram[a + 1], 0x40) << std::hex << a;
}

// Reverb addresses wrap within the work area, from the base register to the
// end of sound RAM, however far a register's offset reaches. A 128-byte area
// at 0x7FF80 with writes off: the step's other accesses stay at the position
// (units 0xFFF0 and 0xFFFF), so the IRQ unit shows where the one register
// under test reads.
TEST_F(SpuMixTest, ReverbAddressesWrapWithinTheWorkArea) {
    struct Case {
        const char *what;
        uint32_t reg, value, address;
    };
    const Case cases[] = {
        {"comb inside the area", 0x1D8, 0x000D, 0x7FFE8},
        {"comb one wrap up", 0x1D8, 0x0015, 0x7FFA8},
        {"comb eighteen wraps up", 0x1D8, 0x0123, 0x7FF98},
        {"reflection source at the largest offset", 0x1E0, 0x7FF5, 0x7FFA8},
        {"reflection reads the halfword before its target", 0x1D4, 0x0002, 0x7FF88},
        {"all-pass one wrap down", 0x1C0, 0x0003, 0x7FFE8},
        {"all-pass eighteen wraps down", 0x1C0, 0x0125, 0x7FFD8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        psx_cycle_count = 0;
        spu_init();
        spu_catch_up();
        devices_test::IrqRecorder rec;
        reg(0x1A2, 0xFFF0);  // work area 0x7FF80-0x7FFFF; the position starts at its base
        reg(c.reg, c.value);
        reg(0x1A4, c.address / 8);
        reg(0x1AA, 0x8040);  // IRQ on, reverb writes off
        advance(1);
        EXPECT_EQ(devices_test::irq_log().count(9), 0);
        advance(1);  // the reverb step
        ASSERT_EQ(devices_test::irq_log().count(9), 1);
        EXPECT_EQ(devices_test::irq_log().raises[0].tag, c.address & ~7u);
    }
}

TEST_F(SpuMixTest, NoiseGeneratorShiftsOnItsTimer) {
    // Shift 15 reloads the timer with 4, step 4 spends it: one shift a sample.
    reg(0x1AA, 0x8000 | (15u << 10));
    SpuGlobalDebug g;
    advance(11);  // eleven 1-bits while bits 10-15 are clear
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, 0x07FF);
    advance(1);  // bit 10 now set: the feedback bit is 0
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, 0x0FFE);

    // Shift 0: the spent timer shifts at once and reloads with 0x20000,
    // which lasts 32768 samples at step 4.
    reg(0x1AA, 0x8000);
    advance(1);
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, 0x1FFD);
    advance(32767);
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, 0x1FFD);
    advance(1);
    spu_get_global_state(&g);
    EXPECT_EQ(g.noise_lfsr, 0x3FFA);
}

TEST_F(SpuMixTest, IdleSpuSkipsVoicesButKeepsCapturing) {
    reg(0x1AA, 0x8000);
    voice_reg(0, SPU_V_VOL_L, 0x8000 | 0x7F);  // a sweep that would not move anyway
    advance(4);
    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.capture_pos, 8u);
    EXPECT_EQ(g.active_mask, 0u);
    // An inactive voice with a pitch keeps walking sound RAM.
    voice_reg(0, SPU_V_PITCH, 0x1000);
    advance(28);
    SpuVoiceDebug d;
    spu_get_voice_state(0, &d);
    EXPECT_EQ(d.sample_index, 28);
    EXPECT_EQ(d.block_addr, 0u);
    advance(1);
    spu_get_voice_state(0, &d);
    EXPECT_EQ(d.active, 0);
    EXPECT_EQ(d.block_addr, 0x10u);
}

// Voices stopped on a sample (pitch 0) in a sustain that cannot move play
// one value for a whole batch. Worked from the rules: every decoded sample
// is 0x1000 (filter 0, shift 0, nibbles 1); ten samples at pitch 0x1000 leave
// the position at index 10, phase 0, where the weights 4807 + 22963 + 4871
// - 1 give 4096 * 32640 >> 15 = 4080. ADSR 0x000F / 0x1FC0 attacks in three
// samples, decays once to 0x3FFF and sustains there, so each voice plays
// 4080 * 0x3FFF >> 15 = 2039. Voice 1 at volumes 0x7FFE / 0x4000 adds 2038
// and 1019 to the dry and reverb sums, voice 3 at 0x2000 / 0 adds 509 to the
// dry left only; the main volume 0x7FFE scales 2547 and 1019 to 2546, 1018.
TEST_F(SpuMixTest, VoicesHeldAtPitchZeroPlayOneValueThroughTheBatch) {
    put_block(0x1000, 0x00, 0x00, 0x11);
    reg(0x1AA, 0x8000);
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    const uint32_t vol[2][2] = {{0x3FFF, 0x2000}, {0x1000, 0x0000}};
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t v = 1 + 2 * i;
        voice_reg(v, SPU_V_VOL_L, vol[i][0]);
        voice_reg(v, SPU_V_VOL_R, vol[i][1]);
        voice_reg(v, SPU_V_PITCH, 0x1000);
        voice_reg(v, SPU_V_START, 0x1000 / 8);
        voice_reg(v, SPU_V_ADSR_LO, 0x000F);
        voice_reg(v, SPU_V_ADSR_HI, 0x1FC0);
    }
    reg(0x198, 1u << 1);  // voice 1 feeds the reverb
    reg(0x188, (1u << 1) | (1u << 3));
    advance(10);
    voice_reg(1, SPU_V_PITCH, 0);
    voice_reg(3, SPU_V_PITCH, 0);
    advance(1000);

    std::vector<int16_t> out(1010 * 2);
    ASSERT_EQ(spu_output_pop(out.data(), 1010), 1010u);
    for (uint32_t f = 10; f < 1010; ++f) {
        ASSERT_EQ(out[f * 2], 2546) << f;
        ASSERT_EQ(out[f * 2 + 1], 1018) << f;
    }
    const uint8_t *ram = spu_get_ram_ptr();
    for (uint32_t i = 0; i < 0x400; i += 2) {
        ASSERT_EQ(int16_t(ram[0x800 + i] | ram[0x801 + i] << 8), 2039) << i;
        ASSERT_EQ(int16_t(ram[0xC00 + i] | ram[0xC01 + i] << 8), 2039) << i;
    }
    EXPECT_EQ(g_spu.rev_in_hold_l, 2038);
    EXPECT_EQ(g_spu.rev_in_hold_r, 1019);
    for (const uint32_t v : {1u, 3u}) {
        EXPECT_EQ(g_spu.voices[v].sample_index, 10) << v;
        EXPECT_EQ(g_spu.voices[v].env_level, 0x3FFF) << v;
        EXPECT_EQ(g_spu.voices[v].env_phase, 2) << v;
    }
}

// A fresh SPU at cycle 0 with four ADPCM blocks at 0x1000: block b's shift
// and filter byte from shift_filter(b), the first with the loop-start flag,
// the last with end-and-repeat, their sample bytes from a fixed
// pseudo-random walk that starts at seed. Returns where the walk ended.
uint32_t start_with_four_blocks(uint32_t seed, uint8_t (*shift_filter)(uint32_t)) {
    psx_cycle_count = 0;
    spu_init();
    spu_catch_up();
    uint8_t *ram = spu_get_ram_ptr();
    for (uint32_t b = 0; b < 4; ++b) {
        uint8_t *blk = ram + 0x1000 + b * 16;
        blk[0] = shift_filter(b);
        blk[1] = b == 0 ? 0x04 : (b == 3 ? 0x03 : 0x00);
        for (int i = 2; i < 16; ++i) {
            seed = seed * 1103515245u + 12345u;
            blk[i] = uint8_t(seed >> 16);
        }
    }
    return seed;
}

// Voice 1 played from key-on, first at one sample a step, then at the pitch
// under test: its output lands in its capture buffer, the mix in the output
// ring. The voice's result cannot depend on how the guest clock
// splits the rendering into batches, whatever its pitch: slow pitches that
// hold a position for several samples, none at all, and fast ones that cross
// blocks.
struct BatchSplitRun {
    std::vector<uint8_t> capture;
    std::vector<int16_t> out;
    int32_t env_counter;
    int16_t env_level;
};

BatchSplitRun play_voice1(uint32_t pitch, bool one_batch, uint16_t adsr_hi = 0x1FC0) {
    start_with_four_blocks(99, [](uint32_t b) { return uint8_t(((b % 4) << 4) | (4 + b)); });
    reg(0x1AA, 0x8000);
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    voice_reg(1, SPU_V_VOL_L, 0x3FFF);
    voice_reg(1, SPU_V_VOL_R, 0x2000);
    voice_reg(1, SPU_V_PITCH, 0x1000);
    voice_reg(1, SPU_V_START, 0x1000 / 8);
    voice_reg(1, SPU_V_ADSR_LO, 0x000F);
    voice_reg(1, SPU_V_ADSR_HI, adsr_hi);
    reg(0x188, 1u << 1);
    constexpr uint32_t kLead = 70, kSamples = 500;
    auto play = [one_batch](uint32_t samples) {
        if (one_batch) {
            advance(samples);
        } else {
            for (uint32_t i = 0; i < samples; ++i) advance(1);
        }
    };
    play(kLead);
    voice_reg(1, SPU_V_PITCH, pitch);
    play(kSamples - kLead);
    BatchSplitRun run;
    const uint8_t *ram = spu_get_ram_ptr();
    run.capture.assign(ram + 0x800, ram + 0xC00);
    run.out.resize(kSamples * 2);
    EXPECT_EQ(spu_output_pop(run.out.data(), kSamples), kSamples);
    run.env_counter = g_spu.voices[1].env_counter;
    run.env_level = g_spu.voices[1].env_level;
    return run;
}

TEST_F(SpuMixTest, VoiceOutputIsTheSameInOneBatchAsSampleBySample) {
    for (const uint32_t pitch : {0x0000u, 0x0004u, 0x0008u, 0x0010u, 0x0800u, 0x1000u, 0x3000u, 0x3FFFu}) {
        SCOPED_TRACE(pitch);
        const BatchSplitRun whole = play_voice1(pitch, true);
        const BatchSplitRun split = play_voice1(pitch, false);
        EXPECT_EQ(whole.capture, split.capture);
        EXPECT_EQ(whole.out, split.out);
        // The voice sounds at the pitch under test: the comparison is not
        // between two silences.
        bool sounding = false;
        for (size_t i = 200; i < 1000; ++i) sounding = sounding || whole.capture[i] != 0;
        EXPECT_TRUE(sounding);
    }
    // Sustain phases that hold their level in a batch (settled after it)
    // and ones that move it, with the envelope counter compared too.
    for (const uint16_t adsr_hi :
         {0x0000u, 0x8000u | 50u << 6, 0x4000u | 90u << 6, 0x4000u | 20u << 6, 0x8000u | 100u << 6}) {
        SCOPED_TRACE(adsr_hi);
        const BatchSplitRun whole = play_voice1(0x1000, true, adsr_hi);
        const BatchSplitRun split = play_voice1(0x1000, false, adsr_hi);
        EXPECT_EQ(whole.capture, split.capture);
        EXPECT_EQ(whole.out, split.out);
        EXPECT_EQ(whole.env_counter, split.env_counter);
        EXPECT_EQ(whole.env_level, split.env_level);
    }
}

// A voice that was never keyed on still walks sound RAM at its pitch and
// decodes each block it reaches. Voice 1 plays into its capture buffer and
// the reverb, whose writes land in sound RAM sample by sample; voice 5,
// inactive and slower than either writer, follows them through what they
// wrote. Whatever its blocks held at the sample of each fetch decides its
// headers, filter history and loop jumps, so its state after the run cannot
// depend on how the guest clock splits the rendering into batches. A walk
// elsewhere in RAM, with a volume sweep of its own, is compared too.
struct InactiveWalk {
    SpuVoice voice;
    SpuSweepEnv sweep;
    uint16_t repeat_reg;
    uint32_t endx;
};

InactiveWalk walk_voice5(uint32_t start, bool reverb_writes, bool one_batch) {
    uint32_t seed = start_with_four_blocks(7, [](uint32_t b) { return uint8_t(0x10 | (2 + b)); });
    uint8_t *ram = spu_get_ram_ptr();
    // Plain RAM for the walk outside the written areas: blocks with mixed
    // headers and an end-with-repeat every eighth block.
    for (uint32_t a = 0x4000; a < 0x6000; a += 16) {
        seed = seed * 1103515245u + 12345u;
        ram[a] = uint8_t(seed >> 16);
        ram[a + 1] = (a & 0x70) == 0x70 ? 0x03 : ((a & 0x70) == 0 ? 0x04 : 0x00);
    }
    // A block that repeats itself: its prediction climbs to full scale on
    // the first pass, and from the next on every pass decodes the same.
    put_block(0x6000, 0x12, 0x07, 0x35);
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    reg(0x1A2, 0x7E000 / 8);  // reverb work area 0x7E000-0x7FFFF
    reg(0x1C4, 0x5000);       // reflection volume
    reg(0x1C6, 0x7FFF);       // comb 1 volume: the all-pass stages store what the comb reads
    reg(0x1FC, 0x7FFF);       // input volumes
    reg(0x1FE, 0x7FFF);
    reg(0x198, 1u << 1);  // voice 1 feeds the reverb
    voice_reg(1, SPU_V_VOL_L, 0x3FFF);
    voice_reg(1, SPU_V_VOL_R, 0x3FFF);
    voice_reg(1, SPU_V_PITCH, 0x1000);
    voice_reg(1, SPU_V_START, 0x1000 / 8);
    voice_reg(1, SPU_V_ADSR_LO, 0x000F);
    voice_reg(1, SPU_V_ADSR_HI, 0x1FC0);
    voice_reg(5, SPU_V_VOL_L, 0x8000 | 0x0010);  // a linear increase sweep
    voice_reg(5, SPU_V_PITCH, 0x0800);           // a block every 56 samples
    g_spu.voices[5].block_addr = start;
    reg(0x1AA, reverb_writes ? 0x8080 : 0x8000);
    reg(0x188, 1u << 1);
    constexpr uint32_t kSamples = 1500;
    if (one_batch) {
        advance(kSamples);
    } else {
        for (uint32_t i = 0; i < kSamples; ++i) advance(1);
    }
    EXPECT_EQ(g_spu.voices[5].active, 0);
    return InactiveWalk{g_spu.voices[5], g_spu.sweep_voice_env[5][0], g_spu.spu_regs[5 * 8 + SPU_V_REPEAT],
                        g_spu.endx_latch};
}

TEST_F(SpuMixTest, InactiveVoiceWalksTheSameInOneBatchAsSampleBySample) {
    struct Case {
        const char *what;
        uint32_t start;
        bool reverb_writes;
    };
    const Case cases[] = {
        {"through voice 1's capture buffer", 0x800, false},
        {"through the reverb work area as it is written", 0x7E000, true},
        {"through plain RAM", 0x4000, true},
        {"round one block that repeats itself", 0x6000, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const InactiveWalk whole = walk_voice5(c.start, c.reverb_writes, true);
        const InactiveWalk split = walk_voice5(c.start, c.reverb_writes, false);
        EXPECT_EQ(std::vector<int16_t>(whole.voice.samples, whole.voice.samples + 28),
                  std::vector<int16_t>(split.voice.samples, split.voice.samples + 28));
        EXPECT_EQ(whole.voice.s1, split.voice.s1);
        EXPECT_EQ(whole.voice.s2, split.voice.s2);
        EXPECT_EQ(whole.voice.block_addr, split.voice.block_addr);
        EXPECT_EQ(whole.voice.repeat_addr, split.voice.repeat_addr);
        EXPECT_EQ(whole.voice.block_flags, split.voice.block_flags);
        EXPECT_EQ(whole.voice.sample_index, split.voice.sample_index);
        EXPECT_EQ(whole.voice.pitch_counter, split.voice.pitch_counter);
        EXPECT_EQ(whole.sweep.level, split.sweep.level);
        EXPECT_EQ(whole.sweep.counter, split.sweep.counter);
        EXPECT_EQ(whole.repeat_reg, split.repeat_reg);
        EXPECT_EQ(whole.endx, split.endx);
        // The voice moved on through the area under test.
        EXPECT_NE(whole.voice.block_addr, c.start);
    }
}

}  // namespace
