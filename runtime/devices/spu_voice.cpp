// Per-sample voice rules: the volume sweep and ADPCM block fetch and decode.
// The noise generator, the rate rule shared by envelopes and sweeps, the ADSR
// envelope, pitch stepping and the 4-point interpolation are inline in
// spu_state.h, for the mix.

#include <string.h>

#include "devices/spu.h"
#include "devices/spu_state.h"

namespace {

// Played in place of a block that cannot be read: silence, end without repeat.
const uint8_t silent_end[16] = {0x00, 0x01};

const int32_t kFilter[16][2] = {
    {0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60},
};

}  // namespace

void spu_sweep_env_step(SpuSweepEnv *env, uint16_t reg) {
    const bool negative = (reg & 0x1000u) != 0;
    const bool decrease = (reg & 0x2000u) != 0;
    const bool exponential = (reg & 0x4000u) != 0;
    const int32_t signed_level = negative ? -int32_t(env->level) : int32_t(env->level);
    const int32_t m = spu_clamp_level(signed_level);
    const SpuRateStep rs = spu_rate_step(reg & 0x7Fu, decrease, exponential, m, false);
    if (!spu_rate_tick(&env->counter, rs)) return;
    const int32_t next = spu_clamp_level(m + rs.step);
    env->level = int16_t(negative ? -next : next);
}

void spu_voice_fetch_block(uint32_t v) {
    SpuVoice &voice = g_spu.voices[v];
    const bool guest = v < SPU_GUEST_VOICES;

    if (voice.block_flags & 0x01u) {
        voice.block_addr = voice.repeat_addr & 0x7FFFFu;
        if (!(voice.block_flags & 0x02u)) {
            const bool was_active = voice.active != 0;
            voice.env_phase = 3;
            voice.env_level = 0;
            voice.env_counter = 0;
            if (was_active) spu_record_event(SPU_EVENT_END_STOP, v, voice.repeat_addr);
        } else if (voice.active) {
            spu_record_event(SPU_EVENT_END_LOOP, v, voice.repeat_addr);
        }
    }

    uint32_t a = voice.block_addr & 0x7FFFFu;
    uint32_t following = a + 16u;
    if (a + 16u > SPU_RAM_BYTES) {
        a = 0;
        following = 16;
    }

    const uint8_t *src = silent_end;
    if (voice.bank == 0) {
        spu_irq_test(a, 16);
        src = &g_spu.spu_ram[a];
    } else if (voice.bank > 0 && uint32_t(voice.bank) < SPU_SAMPLE_BANKS) {
        const SpuSampleBank &bank = g_spu.sample_banks[voice.bank];
        if (bank.data && int64_t(a) <= int64_t(bank.length) - 16) src = bank.data + a;
    }

    uint32_t shift = src[0] & 0xFu;
    if (shift > 12) shift = 12;
    const uint32_t filter = src[0] >> 4;
    const int32_t f0 = kFilter[filter][0], f1 = kFilter[filter][1];

    voice.history[0] = voice.samples[25];
    voice.history[1] = voice.samples[26];
    voice.history[2] = voice.samples[27];
    // Two samples a byte, low nibble first; each nibble is sign-extended
    // from the top of a halfword, then shifted.
    const uint8_t *data = src + 2;
    auto low = [shift](uint32_t byte) { return int32_t(int16_t(uint16_t(byte << 12))) >> shift; };
    auto high = [shift](uint32_t byte) { return int32_t(int16_t(uint16_t((byte & 0xF0u) << 8))) >> shift; };
    int16_t *out = voice.samples;
    int32_t s1 = voice.s1, s2 = voice.s2;
    if (f0 == 0 && f1 == 0) {
        // No prediction: the shifted nibbles are the samples, all in range.
        for (uint32_t b = 0; b < 14; ++b) {
            out[2 * b] = int16_t(low(data[b]));
            out[2 * b + 1] = int16_t(high(data[b]));
        }
        s1 = out[27];
        s2 = out[26];
    } else {
        for (uint32_t b = 0; b < 14; ++b) {
            const uint32_t byte = data[b];
            const int32_t first = spu_clamp16(low(byte) + ((s1 * f0 + s2 * f1 + 32) >> 6));
            const int32_t second = spu_clamp16(high(byte) + ((first * f0 + s1 * f1 + 32) >> 6));
            out[2 * b] = int16_t(first);
            out[2 * b + 1] = int16_t(second);
            s2 = first;
            s1 = second;
        }
    }
    voice.s1 = int16_t(s1);
    voice.s2 = int16_t(s2);

    const uint8_t flags = src[1];
    voice.block_flags = flags;
    voice.sample_index = 0;
    voice.block_addr = following;
    if (flags & 0x04u) {
        voice.repeat_addr = a;
        if (guest) g_spu.spu_regs[v * 8 + SPU_V_REPEAT] = uint16_t(a / 8u);
    }
    if ((flags & 0x01u) && guest) g_spu.endx_latch |= 1u << v;
}
