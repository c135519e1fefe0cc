// Voice rules: interpolation table, the rate rule of envelopes and sweeps,
// ADSR phases, ADPCM decoding with its loop and end flags, pitch stepping,
// volume registers, key-on and key-off.

#include "spu_test_util.h"

using namespace spu_test;

namespace {

constexpr uint32_t kCtrlOn = 0x8000;

TEST(SpuGaussTable, QuotedEntriesAndPhaseSums) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(spu_gauss_table[i], -1) << i;
    EXPECT_EQ(spu_gauss_table[0x0FF], 4807);
    EXPECT_EQ(spu_gauss_table[0x100], 4871);
    EXPECT_EQ(spu_gauss_table[0x1FF], 22963);
    for (int i = 0; i < 256; ++i) {
        const int sum = spu_gauss_table[i] + spu_gauss_table[0xFF - i] + spu_gauss_table[0x100 + i] +
                        spu_gauss_table[0x1FF - i];
        EXPECT_GE(sum, 32639) << "phase " << i;
        EXPECT_LE(sum, 32641) << "phase " << i;
    }
    for (int i = 0; i < 511; ++i) EXPECT_LE(spu_gauss_table[i], spu_gauss_table[i + 1]) << i;
}

TEST(SpuInterpolation, WeightsPickTheFourNewestSamples) {
    struct Case {
        int32_t index;
        uint32_t counter;
        int16_t history[3];
        int16_t samples[4];
        int32_t expected;
    } cases[] = {
        // Oldest sample at phase 0 takes entry 0xFF: 32767 * 4807 >> 15.
        {3, 0x000, {0, 0, 0}, {32767, 0, 0, 0}, 4806},
        // Newest sample at phase 0xFF takes entry 0xFF too.
        {3, 0xFF0, {0, 0, 0}, {0, 0, 0, 32767}, 4806},
        // At index 1 the sample two back is the last history entry: entry 0x1FF.
        {1, 0x000, {0, 0, -32768}, {0, 0, 0, 0}, -22963},
        // At index 0 all three older samples are history: the oldest entry
        // 0xFF, the next 0x1FF; the block's samples after the first are unused.
        {0, 0x000, {32767, 0, 0}, {0, 1000, 1000, 1000}, 4806},
        {0, 0x000, {0, -32768, 0}, {0, 1000, 1000, 1000}, -22963},
        // At index 2 only the last history entry is read, as the oldest.
        {2, 0x000, {0, 0, 32767}, {0, 0, 0, 1000}, 4806},
        {2, 0x000, {1000, 1000, 0}, {0, 0, 0, 1000}, 0},
        // A flat signal comes out at 255/256 of its level.
        {3, 0x800, {0, 0, 0}, {1000, 1000, 1000, 1000}, 996},
    };
    for (const Case &c : cases) {
        SpuVoice v{};
        memcpy(v.history, c.history, sizeof v.history);
        memcpy(v.samples, c.samples, sizeof c.samples);
        v.sample_index = c.index;
        v.pitch_counter = c.counter;
        EXPECT_EQ(spu_voice_interpolate(&v), c.expected) << c.index << " " << c.counter;
    }
}

TEST(SpuRateRule, IncreaseExamples) {
    struct Case {
        uint32_t rate;
        int32_t increment;
        int32_t step;
        bool frozen;
    } cases[] = {
        {0, 0x8000, 14336, false}, {40, 0x8000, 14, false}, {44, 0x8000, 7, false},
        {60, 0x0800, 7, false},    {126, 1, 5, false},      {127, 0, 0, true},
    };
    for (const Case &c : cases) {
        const SpuRateStep rs = spu_rate_step(c.rate, false, false, 0, false);
        EXPECT_EQ(rs.frozen != 0, c.frozen) << c.rate;
        if (c.frozen) continue;
        EXPECT_EQ(rs.increment, c.increment) << c.rate;
        EXPECT_EQ(rs.step, c.step) << c.rate;
    }
}

TEST(SpuRateRule, ExponentialAndReleaseForms) {
    // Exponential increase above 0x5FFF slows down by rate band.
    EXPECT_EQ(spu_rate_step(0, false, true, 0x6000, false).step, 14336 >> 2);
    SpuRateStep rs = spu_rate_step(40, false, true, 0x6000, false);
    EXPECT_EQ(rs.step, 7);
    EXPECT_EQ(rs.increment, 0x4000);
    EXPECT_EQ(spu_rate_step(44, false, true, 0x6000, false).increment, 0x2000);
    EXPECT_EQ(spu_rate_step(60, false, true, 0x6000, false).increment, 0x200);
    // Exponential decrease scales the step by the level.
    EXPECT_EQ(spu_rate_step(0, true, true, 0x4000, false).step, (0x4000 * -16384) >> 15);
    // Release's slowest rate never moves; the same rate elsewhere crawls.
    EXPECT_TRUE(spu_rate_step(124, true, false, 0x100, true).frozen);
    rs = spu_rate_step(124, true, false, 0x100, false);
    EXPECT_FALSE(rs.frozen);
    EXPECT_EQ(rs.increment, 1);
}

TEST(SpuSweep, LinearAndNegativePhase) {
    SpuSweepEnv env{0, 0};
    for (int i = 0; i < 15; ++i) spu_sweep_env_step(&env, 0x8000 | 60);
    EXPECT_EQ(env.level, 0);
    spu_sweep_env_step(&env, 0x8000 | 60);
    EXPECT_EQ(env.level, 7);

    // Negative phase: the magnitude grows and the level stays negated.
    SpuSweepEnv neg{-100, 0};
    spu_sweep_env_step(&neg, 0x8000 | 0x1000 | 40);
    EXPECT_EQ(neg.level, -114);
    // Linear decrease stops at 0.
    SpuSweepEnv dec{10, 0};
    spu_sweep_env_step(&dec, 0x8000 | 0x2000 | 0);
    EXPECT_EQ(dec.level, 0);
}

// A sustain that cannot move its level is settled in one go after a batch;
// the settled counter must be the one the per-sample rule leaves. Counters
// below are worked out from the rate rule; each steady case is also stepped
// sample by sample.
TEST(SpuEnvelope, SteadySustainSettlesLikeSampleBySample) {
    struct Case {
        uint16_t adsr_hi;
        int16_t level;
        int32_t counter;
        uint32_t samples;
        bool steady;
        int32_t settled;
    } cases[] = {
        // Linear increase at rate 0 held at full level: a step every sample.
        {0x0000, 0x7FFF, 0x1234, 500, true, 0},
        // Exponential increase at rate 50 above 0x5FFF: increment 0x1000,
        // 8 samples to the first step, then every 8; 92 % 8 = 4 left.
        {0x8000 | 50 << 6, 0x7FFF, 0x0123, 100, true, 0x4000},
        // Linear decrease at rate 90 held at 0: increment 0x10.
        {0x4000 | 90 << 6, 0, 0x7FF8, 3, true, 0x20},
        // Exponential decrease at 0 scales its step to nothing.
        {0xC000 | 20 << 6, 0, 0, 7, true, 0},
        // Rate 127 never steps, whatever the level and direction.
        {0x1FC0, 0x1234, 0x0567, 1000, true, 0x0567},
        {0x4000 | 0x1FC0, 0x4000, 0x0100, 1000, true, 0x0100},
        // Rate 126 at full level: increment 1, the counter wraps once.
        {126 << 6, 0x7FFF, 0x7FF0, 40000, true, 40000 - 16 - 0x8000},
        // Levels that still move.
        {0x0000, 0x7FFE, 0, 1, false, 0},
        {0xC000 | 124 << 6, 100, 0, 1, false, 0},  // (100 x -8) >> 15 = -1
        {0x4000 | 90 << 6, 1, 0, 1, false, 0},
        // A counter outside its usual range is stepped sample by sample.
        {0x0000, 0x7FFF, 0x8000, 1, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.adsr_hi << " " << c.level << " " << c.counter);
        SpuVoice v{};
        v.active = 1;
        v.env_phase = 2;
        v.env_level = c.level;
        v.env_counter = c.counter;
        ASSERT_EQ(spu_sustain_steady(&v, c.adsr_hi), c.steady);
        if (!c.steady) continue;
        const int32_t settled =
            spu_rate_counter_after(c.counter, spu_sustain_rate(c.adsr_hi, c.level), c.samples);
        EXPECT_EQ(settled, c.settled);
        for (uint32_t i = 0; i < c.samples; ++i) spu_voice_envelope_step(&v, 0x000F, c.adsr_hi);
        EXPECT_EQ(v.env_counter, c.settled);
        EXPECT_EQ(v.env_level, c.level);
        EXPECT_EQ(v.env_phase, 2);
    }
    // Only the sustain phase is settled in one go.
    SpuVoice decay{};
    decay.env_phase = 1;
    decay.env_level = 0x7FFF;
    EXPECT_FALSE(spu_sustain_steady(&decay, 0x0000));
}

class SpuVoiceTest : public SpuTest {};

TEST_F(SpuVoiceTest, LinearAttackRateZeroReachesFullInThreeSamples) {
    reg(0x1AA, kCtrlOn);
    voice_reg(0, SPU_V_ADSR_LO, 0x00FF);
    reg(0x188, 1);
    const int16_t expected[3] = {14336, 28672, 32767};
    SpuVoiceDebug d;
    for (int i = 0; i < 3; ++i) {
        advance(1);
        EXPECT_EQ(int16_t(rd(0x0C)), expected[i]) << "sample " << i + 1;
        spu_get_voice_state(0, &d);
        EXPECT_EQ(d.env_phase, 0);
    }
    advance(1);
    spu_get_voice_state(0, &d);
    EXPECT_EQ(d.env_phase, 1);
}

// Exponential attack steps as the linear one up to 0x6000, then a quarter
// as far (rate below 40).
TEST_F(SpuVoiceTest, ExponentialAttackSlowsFrom0x6000) {
    reg(0x1AA, kCtrlOn);
    voice_reg(0, SPU_V_ADSR_LO, 0x80FF);
    reg(0x188, 1);
    const int16_t expected[4] = {14336, 28672, 32256, 32767};
    for (int i = 0; i < 4; ++i) {
        advance(1);
        EXPECT_EQ(int16_t(rd(0x0C)), expected[i]) << "sample " << i + 1;
    }
}

TEST_F(SpuVoiceTest, AttackRate127NeverMoves) {
    reg(0x1AA, kCtrlOn);
    voice_reg(0, SPU_V_ADSR_LO, 0x7F00);
    reg(0x188, 1);
    advance(5000);
    SpuVoiceDebug d;
    spu_get_voice_state(0, &d);
    EXPECT_EQ(d.env_level, 0);
    EXPECT_EQ(d.env_phase, 0);
    EXPECT_EQ(d.active, 1);
}

TEST_F(SpuVoiceTest, DecayToSustainThenReleaseToInactive) {
    reg(0x1AA, kCtrlOn);
    // Attack rate 0, decay shift 0 (fastest), sustain level 7 -> 0x4000.
    voice_reg(2, SPU_V_ADSR_LO, 0x0007);
    // Sustain rate 127 (holds), linear release shift 0.
    voice_reg(2, SPU_V_ADSR_HI, 0x1FC0);
    reg(0x188, 1u << 2);
    advance(200);
    SpuVoiceDebug d;
    spu_get_voice_state(2, &d);
    EXPECT_EQ(d.env_phase, 2);
    EXPECT_LT(d.env_level, 0x4000);
    const int16_t held = d.env_level;
    advance(100);
    spu_get_voice_state(2, &d);
    EXPECT_EQ(d.env_level, held);

    reg(0x18C, 1u << 2);
    spu_get_voice_state(2, &d);
    EXPECT_EQ(d.env_phase, 3);
    advance(100);
    spu_get_voice_state(2, &d);
    EXPECT_EQ(d.env_level, 0);
    EXPECT_EQ(d.active, 0);
}

TEST_F(SpuVoiceTest, AdpcmDecodeShiftAndFilter) {
    // Filter 1 (60/64 of the previous sample), shift 12: every nibble 1 adds 1
    // to 60/64 of the previous sample, rounded; the run settles at 9.
    put_block(0x1000, 0x1C, 0x00, 0x11);
    SpuVoice &v = g_spu.voices[0];
    v.block_addr = 0x1000;
    spu_voice_fetch_block(0);
    const int16_t expected[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(v.samples[i], expected[i]) << i;
    EXPECT_EQ(v.s1, 9);
    EXPECT_EQ(v.block_addr, 0x1010u);

    // Shift values above 12 act as 12; nibble -8 at shift 0 is -32768.
    put_block(0x1010, 0x0D, 0x00, 0x11);
    spu_voice_fetch_block(0);
    EXPECT_EQ(v.samples[0], 1 + ((9 * 0 + 32) >> 6));
    EXPECT_EQ(v.history[2], 9);  // last sample of the previous block
    put_block(0x1020, 0x00, 0x00, 0x88);
    spu_voice_fetch_block(0);
    EXPECT_EQ(v.samples[0], -32768);
    // Filter 4 from a large history clamps at full scale.
    put_block(0x1030, 0x40, 0x00, 0x77);
    v.s1 = 32000;
    v.s2 = 0;
    spu_voice_fetch_block(0);
    EXPECT_EQ(v.samples[0], 32767);

    // Low nibble first; a block without prediction hands its last two
    // samples to the next: filter 2 then gives (12288 * 115 - 4096 * 52 + 32)
    // >> 6 = 18752, (18752 * 115 - 12288 * 52 + 32) >> 6 = 23711, and so on.
    put_block(0x1040, 0x00, 0x00);
    uint8_t *ram = spu_get_ram_ptr();
    ram[0x1042] = 0x21;
    ram[0x1043] = 0xF0;
    ram[0x104F] = 0x31;
    put_block(0x1050, 0x2C, 0x00);
    spu_voice_fetch_block(0);
    const int16_t unpredicted[4] = {4096, 8192, 0, -4096};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.samples[i], unpredicted[i]) << i;
    EXPECT_EQ(v.samples[26], 4096);
    EXPECT_EQ(v.samples[27], 12288);
    spu_voice_fetch_block(0);
    const int16_t predicted[4] = {18752, 23711, 27370, 29915};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v.samples[i], predicted[i]) << i;
}

TEST_F(SpuVoiceTest, EndBlockWithoutRepeatStopsAfterPlaying) {
    reg(0x1AA, kCtrlOn);
    put_block(0x2000, 0x00, 0x01);
    voice_reg(0, SPU_V_START, 0x2000 / 8);
    voice_reg(0, SPU_V_PITCH, 0x1000);
    voice_reg(0, SPU_V_ADSR_LO, 0x00FF);
    reg(0x188, 1);
    advance(1);
    EXPECT_EQ(rd(0x19C), 1u);
    advance(27);
    SpuVoiceDebug d;
    spu_get_voice_state(0, &d);
    EXPECT_EQ(d.active, 1);
    advance(1);
    spu_get_voice_state(0, &d);
    EXPECT_EQ(d.active, 0);
    EXPECT_EQ(d.env_phase, 3);
    EXPECT_EQ(count_events(SPU_EVENT_END_STOP), 1);
    // A new key-on clears the end flag.
    reg(0x188, 1);
    EXPECT_EQ(rd(0x19C), 0u);
}

TEST_F(SpuVoiceTest, EndWithRepeatLoopsAndLoopStartRewritesRepeat) {
    reg(0x1AA, kCtrlOn);
    put_block(0x2000, 0x00, 0x03);
    put_block(0x3000, 0x00, 0x04);
    voice_reg(0, SPU_V_START, 0x2000 / 8);
    voice_reg(0, SPU_V_REPEAT, 0x3000 / 8);
    voice_reg(0, SPU_V_PITCH, 0x1000);
    voice_reg(0, SPU_V_ADSR_LO, 0x00FF);
    reg(0x188, 1);
    advance(29);
    SpuVoiceDebug d;
    spu_get_voice_state(0, &d);
    EXPECT_EQ(d.active, 1);
    EXPECT_EQ(d.block_addr, 0x3010u);
    EXPECT_EQ(count_events(SPU_EVENT_END_LOOP), 1);
    EXPECT_EQ(rd(0x0E), 0x3000u / 8);

    // A loop-start block elsewhere moves the repeat address and register.
    voice_reg(1, SPU_V_START, 0x3000 / 8);
    voice_reg(1, SPU_V_REPEAT, 0x100);
    reg(0x188, 2);
    advance(1);
    spu_get_voice_state(1, &d);
    EXPECT_EQ(d.repeat_addr, 0x3000u);
    EXPECT_EQ(rd(0x10 + 0x0E), 0x3000u / 8);
}

TEST_F(SpuVoiceTest, PitchEdgeCases) {
    reg(0x1AA, kCtrlOn);
    voice_reg(0, SPU_V_ADSR_LO, 0x00FF);
    voice_reg(0, SPU_V_PITCH, 0x4000);  // upper bits lost: step 0
    voice_reg(1, SPU_V_ADSR_LO, 0x00FF);
    voice_reg(1, SPU_V_PITCH, 0x3FFF);
    reg(0x188, 3);
    advance(8);
    SpuVoiceDebug d0, d1;
    spu_get_voice_state(0, &d0);
    EXPECT_EQ(d0.sample_index, 0);
    EXPECT_EQ(d0.pitch_counter, 0);
    // 0x3FFF advances almost four samples a step and stops at the block end,
    // keeping the excess for after the next fetch.
    spu_get_voice_state(1, &d1);
    EXPECT_EQ(d1.sample_index, 28);
    EXPECT_EQ(d1.pitch_counter, 0x3FF8);
    advance(1);
    spu_get_voice_state(1, &d1);
    EXPECT_EQ(d1.sample_index, 7);
    EXPECT_EQ(d1.pitch_counter, 4087);
}

// A stride of samples ends where the same samples stepped one at a time do,
// and stops at the one that reaches the block's end.
TEST(SpuPitch, StrideStopsAtTheBlockEndAsSingleSteps) {
    struct Case {
        int32_t index;
        uint32_t counter;
        uint16_t pitch;
        uint32_t n;
        uint32_t taken;  // samples to the block's end, or n
    } cases[] = {
        {0, 0, 0x1000, 100, 28},      // one sample a step
        {0, 0, 0x1000, 10, 10},       // the batch ends first
        {27, 0xFFF, 0x0001, 5, 1},    // the next step reaches the end
        {0, 0, 0x3FFF, 100, 8},       // almost four a step, the rest kept
        {3, 0x7FF8, 0x0800, 50, 35},  // a kept rest of several samples
        {0, 0, 0x0123, 300, 300},     // slow: the batch ends first
        {5, 0x800, 0xD000, 100, 23},  // upper pitch bits are lost
    };
    for (const Case &c : cases) {
        uint32_t counter = c.counter, want_counter = c.counter;
        int32_t index = c.index, want_index = c.index;
        ASSERT_TRUE(spu_pitch_stride_fits(counter, index, c.pitch));
        const uint32_t taken = spu_pitch_stride(counter, index, c.pitch, c.n);
        EXPECT_EQ(taken, c.taken) << c.index << " " << c.pitch;
        for (uint32_t k = 0; k < taken; ++k) spu_pitch_advance(want_counter, want_index, c.pitch);
        EXPECT_EQ(index, want_index) << c.index << " " << c.pitch;
        EXPECT_EQ(counter, want_counter) << c.index << " " << c.pitch;
    }
    // Pitch 0 and an index at the block's end are left to single steps.
    EXPECT_FALSE(spu_pitch_stride_fits(0, 0, 0x4000));
    EXPECT_FALSE(spu_pitch_stride_fits(0, 28, 0x1000));
}

TEST_F(SpuVoiceTest, VolumeRegisters) {
    voice_reg(3, SPU_V_VOL_L, 0x4000);  // fixed: level -32768
    EXPECT_EQ(spu_read(0x1F801E00 + 3 * 4), 0x8000u);
    voice_reg(3, SPU_V_VOL_R, 0x1234);
    EXPECT_EQ(spu_read(0x1F801E02 + 3 * 4), 0x2468u);
    // Sweep mode keeps the level and reads it back from the register.
    voice_reg(3, SPU_V_VOL_R, 0x8000 | 0x7F);
    EXPECT_EQ(rd(3 * 16 + 2), 0x2468u);
    reg(0x180, 0x3FFF);
    EXPECT_EQ(rd(0x1B8), 0x7FFEu);
    EXPECT_EQ(rd(0x180), 0x3FFFu);
}

TEST_F(SpuVoiceTest, KeyOffAndRestart) {
    const uint64_t before = spu_event_total();
    reg(0x18C, 1u << 5);  // voice 5 is not playing
    EXPECT_EQ(spu_event_total(), before);
    SpuVoiceDebug d;
    spu_get_voice_state(5, &d);
    EXPECT_EQ(d.env_phase, 0);

    reg(0x1AA, kCtrlOn);
    voice_reg(5, SPU_V_START, 0x200);
    voice_reg(5, SPU_V_PITCH, 0x1000);
    voice_reg(5, SPU_V_ADSR_LO, 0x00FF);
    reg(0x18A, 0);
    reg(0x188, 1u << 5);
    advance(40);
    voice_reg(5, SPU_V_START, 0x400);
    reg(0x188, 1u << 5);
    spu_get_voice_state(5, &d);
    EXPECT_EQ(d.block_addr, 0x2000u);
    EXPECT_EQ(d.sample_index, 28);
    EXPECT_EQ(d.env_level, 0);
    EXPECT_EQ(d.env_phase, 0);
    EXPECT_EQ(count_events(SPU_EVENT_KEYON), 2);
    EXPECT_EQ(g_spu.key_on_count, 2u);

    // High key-on register: bits 0-7 are voices 16-23.
    reg(0x18A, 0x81);
    EXPECT_TRUE(g_spu.voices[16].active);
    EXPECT_TRUE(g_spu.voices[23].active);
}

}  // namespace
