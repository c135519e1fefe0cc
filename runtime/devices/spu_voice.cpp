// Per-sample voice rules: the shared rate rule of envelopes and volume
// sweeps, the ADSR envelope, ADPCM block fetch and decode, pitch stepping,
// 4-point interpolation and the noise generator.

#include <string.h>

#include "devices/spu.h"
#include "devices/spu_state.h"

namespace {

// Played in place of a block that cannot be read: silence, end without repeat.
const uint8_t kSilentEnd[16] = {0x00, 0x01};

const int32_t kFilter[16][2] = {
    {0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60},
};

// Advances a counter by one sample; true when the step is due.
inline bool rate_tick(int32_t *counter, const SpuRateStep &rs) {
    if (rs.frozen) return false;
    *counter += rs.increment;
    if (!(*counter & 0x8000)) return false;
    *counter = 0;
    return true;
}

inline int32_t clamp_level(int32_t v) { return v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v); }

}  // namespace

SpuRateStep spu_rate_step(uint32_t rate, bool decrease, bool exponential, int32_t level, bool release) {
    rate &= 0x7F;
    const int32_t shift = int32_t(rate >> 2);
    const int32_t k = int32_t(rate & 3);
    int32_t step = decrease ? k - 8 : 7 - k;
    int32_t inc;
    if (rate < 44) {
        step *= 1 << (11 - shift);
        inc = 0x8000;
    } else if (rate <= 47) {
        inc = 0x8000;
    } else {
        inc = 0x8000 >> (shift - 11);
    }
    if (exponential && !decrease && level > 0x5FFF) {
        if (rate < 40) {
            step >>= 2;
        } else if (rate <= 43) {
            step >>= 1;
            inc = 0x4000;
        } else if (rate <= 47) {
            inc = 0x2000;
        } else {
            inc >>= 2;
        }
    } else if (exponential && decrease) {
        step = (level * step) >> 15;
    }
    SpuRateStep rs{step, inc, 0};
    if (inc == 0) {
        // The slowest rate (all rate bits set) never moves the level.
        if (rate == (release ? 124u : 127u))
            rs.frozen = 1;
        else
            rs.increment = 1;
    }
    return rs;
}

void spu_sweep_env_step(SpuSweepEnv *env, uint16_t reg) {
    const bool negative = (reg & 0x1000u) != 0;
    const bool decrease = (reg & 0x2000u) != 0;
    const bool exponential = (reg & 0x4000u) != 0;
    const int32_t signed_level = negative ? -int32_t(env->level) : int32_t(env->level);
    const int32_t m = clamp_level(signed_level);
    const SpuRateStep rs = spu_rate_step(reg & 0x7Fu, decrease, exponential, m, false);
    if (!rate_tick(&env->counter, rs)) return;
    const int32_t next = clamp_level(m + rs.step);
    env->level = int16_t(negative ? -next : next);
}

void spu_voice_envelope_step(SpuVoice *voice, uint16_t adsr_lo, uint16_t adsr_hi) {
    int32_t level = voice->env_level;
    switch (voice->env_phase) {
        case 0:
            if (level != 0x7FFF) {
                const SpuRateStep rs =
                    spu_rate_step((adsr_lo >> 8) & 0x7Fu, false, (adsr_lo & 0x8000u) != 0, level, false);
                if (rate_tick(&voice->env_counter, rs)) {
                    level += rs.step;
                    if (level > 0x7FFF) level = 0x7FFF;
                }
                break;
            }
            voice->env_phase = 1;
            [[fallthrough]];
        case 1: {
            const SpuRateStep rs = spu_rate_step(((adsr_lo >> 4) & 0xFu) * 4u, true, true, level, false);
            if (rate_tick(&voice->env_counter, rs)) {
                level += rs.step;
                if (level < 0) level = 0;
                if (level < int32_t(((adsr_lo & 0xFu) + 1u) * 0x800u)) voice->env_phase = 2;
            }
            break;
        }
        case 2: {
            const bool decrease = (adsr_hi & 0x4000u) != 0;
            const SpuRateStep rs =
                spu_rate_step((adsr_hi >> 6) & 0x7Fu, decrease, (adsr_hi & 0x8000u) != 0, level, false);
            if (rate_tick(&voice->env_counter, rs)) level = clamp_level(level + rs.step);
            break;
        }
        default: {
            const SpuRateStep rs =
                spu_rate_step((adsr_hi & 0x1Fu) * 4u, true, (adsr_hi & 0x20u) != 0, level, true);
            if (rate_tick(&voice->env_counter, rs)) {
                level += rs.step;
                if (level < 0) level = 0;
            }
            break;
        }
    }
    voice->env_level = int16_t(level);
    if (voice->env_phase == 3 && level == 0) voice->active = 0;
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

    const uint8_t *src = kSilentEnd;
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
    int32_t s1 = voice.s1, s2 = voice.s2;
    for (uint32_t i = 0; i < 28; ++i) {
        const uint8_t byte = src[2 + i / 2];
        const int32_t nibble = (i & 1) ? (byte >> 4) : (byte & 0xF);
        const int32_t extended = int32_t(uint32_t(nibble) << 28) >> 28;
        int32_t sample = ((extended << 12) >> shift) + ((s1 * f0 + s2 * f1 + 32) >> 6);
        sample = spu_clamp16(sample);
        voice.samples[i] = int16_t(sample);
        s2 = s1;
        s1 = sample;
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

int32_t spu_voice_interpolate(const SpuVoice *voice) {
    const int32_t s = voice->sample_index;
    const uint32_t i = (voice->pitch_counter >> 4) & 0xFFu;
    auto x = [voice](int32_t j) -> int32_t { return j >= 0 ? voice->samples[j] : voice->history[3 + j]; };
    const int16_t *g = spu_gauss_table;
    const int32_t sum =
        g[0xFF - i] * x(s - 3) + g[0x1FF - i] * x(s - 2) + g[0x100 + i] * x(s - 1) + g[i] * x(s);
    return int16_t(sum >> 15);
}

void spu_voice_pitch_step(SpuVoice *voice, uint16_t pitch) {
    voice->pitch_counter += pitch & 0x3FFFu;
    while (voice->pitch_counter >= 0x1000u) {
        voice->pitch_counter -= 0x1000u;
        if (++voice->sample_index >= 28) break;
    }
}

void spu_noise_step(uint16_t control) {
    g_spu.noise_timer -= 4 + int32_t((control >> 8) & 3u);
    if (g_spu.noise_timer >= 0) return;
    const uint32_t l = g_spu.noise_lfsr;
    const uint32_t bit = ~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1u;
    g_spu.noise_lfsr = uint16_t((l << 1) | bit);
    const int32_t reload = 0x20000 >> ((control >> 10) & 0xFu);
    g_spu.noise_timer += reload;
    if (g_spu.noise_timer < 0) g_spu.noise_timer += reload;
}
