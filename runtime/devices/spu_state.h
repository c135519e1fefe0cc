#pragma once
// The SPU's module state, shared by the spu_*.cpp files, and the voice rules
// they call on each other. Not for use outside the SPU (tests excepted).

#include <stdint.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "devices/device_neighbours.h"
#include "devices/spu.h"

// Register offsets (address - 0x1F801C00) / 2 in the halfword register file.
enum : uint32_t {
    SPU_R_MAIN_VOL_L = 0x180 / 2,
    SPU_R_MAIN_VOL_R = 0x182 / 2,
    SPU_R_REV_OUT_VOL_L = 0x184 / 2,
    SPU_R_REV_OUT_VOL_R = 0x186 / 2,
    SPU_R_KON_LO = 0x188 / 2,
    SPU_R_KON_HI = 0x18A / 2,
    SPU_R_KOFF_LO = 0x18C / 2,
    SPU_R_KOFF_HI = 0x18E / 2,
    SPU_R_PMON_LO = 0x190 / 2,
    SPU_R_PMON_HI = 0x192 / 2,
    SPU_R_NOISE_LO = 0x194 / 2,
    SPU_R_NOISE_HI = 0x196 / 2,
    SPU_R_REVERB_LO = 0x198 / 2,
    SPU_R_REVERB_HI = 0x19A / 2,
    SPU_R_ENDX_LO = 0x19C / 2,
    SPU_R_ENDX_HI = 0x19E / 2,
    SPU_R_REV_BASE = 0x1A2 / 2,
    SPU_R_IRQ_ADDR = 0x1A4 / 2,
    SPU_R_TRANSFER_ADDR = 0x1A6 / 2,
    SPU_R_TRANSFER_FIFO = 0x1A8 / 2,
    SPU_R_CONTROL = 0x1AA / 2,
    SPU_R_TRANSFER_CTRL = 0x1AC / 2,
    SPU_R_STATUS = 0x1AE / 2,
    SPU_R_CD_VOL_L = 0x1B0 / 2,
    SPU_R_CD_VOL_R = 0x1B2 / 2,
    SPU_R_CUR_MAIN_L = 0x1B8 / 2,
    SPU_R_CUR_MAIN_R = 0x1BA / 2,
    SPU_R_REVERB_FIRST = 0x1C0 / 2,
};

// Voice register slots within a voice's eight halfwords.
enum : uint32_t {
    SPU_V_VOL_L = 0,
    SPU_V_VOL_R = 1,
    SPU_V_PITCH = 2,
    SPU_V_START = 3,
    SPU_V_ADSR_LO = 4,
    SPU_V_ADSR_HI = 5,
    SPU_V_ENVX = 6,
    SPU_V_REPEAT = 7,
};

enum : uint16_t {
    SPU_CTRL_CD_ENABLE = 1u << 0,
    SPU_CTRL_CD_REVERB = 1u << 2,
    SPU_CTRL_IRQ_ENABLE = 1u << 6,
    SPU_CTRL_REVERB_WRITE = 1u << 7,
    SPU_CTRL_ENABLE = 1u << 15,
};

struct SpuSampleBank {
    uint8_t *data;
    int32_t length;
};

struct SpuState {
    uint8_t spu_ram[SPU_RAM_BYTES];
    uint16_t spu_regs[256];
    SpuVoice voices[SPU_ALL_VOICES];
    SpuSweepEnv sweep_voice_env[SPU_ALL_VOICES][2];
    SpuSweepEnv sweep_main_env[2];
    uint32_t kon_latch, koff_latch, endx_latch, key_on_count;
    uint32_t transfer_addr;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;

    // Reverb.
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t rev_in_hold_l, rev_in_hold_r;
    int32_t rev_out_l, rev_out_r;

    uint32_t capture_pos;

    // Statistics.
    uint64_t render_frames, nonzero_frames;
    int32_t last_peak, peak;

    // Clock.
    uint64_t s_clock;
    int32_t s_clock_valid;
    int32_t s_catching_up;

    // Hooks.
    SpuOutputGateFn output_gate;
    SpuPcmOverlayFn pcm_overlay;

    // Output ring.
    uint32_t out_head, out_count;
    uint64_t out_drops;

    // CD audio ring.
    uint32_t cd_read_pos, cd_write_pos, cd_frame_count;
    uint64_t cd_push_frames, cd_overflow_frames, cd_underflow_frames;

    // Mod sample banks and private voices.
    SpuSampleBank sample_banks[SPU_SAMPLE_BANKS];
    int32_t sample_bank_epoch;
    uint16_t private_regs[SPU_GUEST_VOICES][8];
    uint8_t private_modes[SPU_GUEST_VOICES];
    int32_t private_enabled;

    // Shadow tap.
    int32_t shadow_tap_on;
    int32_t shadow_tap_frame;

    // Event ring bookkeeping (records live in their own array).
    uint64_t event_seq;
    uint32_t event_idx;
};

extern SpuState g_spu;
extern SpuShadowTapFrame g_spu_shadow_tap[SPU_BATCH_MAX];
extern uint32_t g_spu_out_ring[SPU_OUT_RING_FRAMES];
extern uint32_t g_spu_cd_ring[SPU_CD_RING_FRAMES];

// The frame rings: a ring word is a frame's left and right samples as two
// host halfwords, left first, so a block of frames is a block of words and
// moves as at most two block copies, across the ring's end.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "ring words are copied as host words");
// n frames (at most the ring's size, four bytes each, left sample first)
// into the ring of size words from slot at on.
inline void spu_ring_write(uint32_t *ring, uint32_t size, uint32_t at, const void *frames, uint32_t n) {
    const uint32_t first = n < size - at ? n : size - at;
    memcpy(&ring[at], frames, size_t(first) * 4u);
    memcpy(ring, static_cast<const char *>(frames) + size_t(first) * 4u, size_t(n - first) * 4u);
}
// n frames (at most the ring's size) out of the ring of size words from slot from on.
inline void spu_ring_read(const uint32_t *ring, uint32_t size, uint32_t from, void *frames, uint32_t n) {
    const uint32_t first = n < size - from ? n : size - from;
    memcpy(frames, &ring[from], size_t(first) * 4u);
    memcpy(static_cast<char *>(frames) + size_t(first) * 4u, ring, size_t(n - first) * 4u);
}

// Register and IRQ rules. The IRQ test runs on every sound RAM access the
// mix makes, so the enable check is inline and the address match is not.
void spu_irq_match(uint32_t address, uint32_t bytes);
inline void spu_irq_test(uint32_t address, uint32_t bytes) {
    if (g_spu.spu_regs[SPU_R_CONTROL] & SPU_CTRL_IRQ_ENABLE) spu_irq_match(address, bytes);
}
void spu_record_event(uint8_t kind, uint32_t voice, uint32_t address);
void spu_voice_key_on(uint32_t v);
void spu_voice_key_off(uint32_t v);

// Voice rules.
struct SpuRateStep {
    int32_t step;
    int32_t increment;
    int32_t frozen;  // the level never moves at this rate
};
// The rate rule shared by envelopes and sweeps; inline, as the mix runs it
// for every voice at every sample.
constexpr SpuRateStep spu_rate_step(uint32_t rate, bool decrease, bool exponential, int32_t level,
                                    bool release) {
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
void spu_sweep_env_step(SpuSweepEnv *env, uint16_t reg);
void spu_voice_fetch_block(uint32_t v);
// The interpolation weights by phase, laid out in the order of the four
// samples they weight, oldest first: for phase i, entries 0xFF - i,
// 0x1FF - i, 0x100 + i and i of the table. A phase's four weights load as
// one 64-bit word.
struct SpuGaussTaps {
    alignas(8) int16_t w[256][4];
};
extern const SpuGaussTaps spu_gauss_taps;

// The 4-point interpolation of the voice's current sample (inline for the mix).
__attribute__((always_inline)) inline int32_t spu_voice_interpolate(const SpuVoice *voice) {
    const int32_t s = voice->sample_index;
    // The four samples, oldest first.
    alignas(8) int16_t edge[4];
    const int16_t *x = edge;
    if (s >= 3) {
        x = &voice->samples[s - 3];
    } else {
        // The first three samples of a block reach back into the previous one.
        const int16_t *p = voice->samples;
        const int16_t *h = voice->history;
        edge[0] = h[s];
        edge[1] = s < 2 ? h[s + 1] : p[0];
        edge[2] = s < 1 ? h[2] : p[s - 1];
        edge[3] = p[s];
    }
    const int16_t *w = spu_gauss_taps.w[(voice->pitch_counter >> 4) & 0xFFu];
#if defined(__SSE2__)
    // Each product fits 31 bits and so does every sum of them: the weights'
    // magnitudes add up to under 0x8000.
    const __m128i p = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(w)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i *>(x)));
    const int32_t sum = _mm_cvtsi128_si32(p) + _mm_cvtsi128_si32(_mm_srli_epi64(p, 32));
#else
    const int32_t sum = w[0] * x[0] + w[1] * x[1] + w[2] * x[2] + w[3] * x[3];
#endif
    return int16_t(sum >> 15);
}

// Advances a counter by one sample; true when the step is due.
inline bool spu_rate_tick(int32_t *counter, const SpuRateStep &rs) {
    if (rs.frozen) return false;
    *counter += rs.increment;
    if (!(*counter & 0x8000)) return false;
    *counter = 0;
    return true;
}

inline int32_t spu_clamp_level(int32_t v) { return v < 0 ? 0 : (v > 0x7FFF ? 0x7FFF : v); }

// The rate rule for every rate, as the envelope reads it each sample. Forms:
// 0 increase (also exponential increase below 0x6000), 1 decrease (an
// exponential decrease scales its step by the level), 2 exponential increase
// from 0x6000 up. The second index is the release phase.
enum : uint32_t { SPU_RATE_UP = 0, SPU_RATE_DOWN = 1, SPU_RATE_UP_HIGH = 2 };
struct SpuRateTable {
    SpuRateStep entry[2][3][128];
};
constexpr SpuRateTable spu_build_rate_table() {
    SpuRateTable t{};
    for (uint32_t rel = 0; rel < 2; ++rel)
        for (uint32_t rate = 0; rate < 128; ++rate) {
            t.entry[rel][SPU_RATE_UP][rate] = spu_rate_step(rate, false, false, 0, rel != 0);
            t.entry[rel][SPU_RATE_DOWN][rate] = spu_rate_step(rate, true, false, 0, rel != 0);
            t.entry[rel][SPU_RATE_UP_HIGH][rate] = spu_rate_step(rate, false, true, 0x6000, rel != 0);
        }
    return t;
}
inline constexpr SpuRateTable kSpuRateTable = spu_build_rate_table();

// One tick of an envelope counter at a rate; when the step is due, moves
// the level by it (unclamped) and returns true.
__attribute__((always_inline)) inline bool spu_envelope_tick(int32_t *counter, uint32_t rate, bool decrease,
                                                             bool exponential, int32_t *level, bool release) {
    const uint32_t form =
        decrease ? SPU_RATE_DOWN : (exponential && *level > 0x5FFF ? SPU_RATE_UP_HIGH : SPU_RATE_UP);
    const SpuRateStep &rs = kSpuRateTable.entry[release ? 1 : 0][form][rate & 0x7Fu];
    if (!spu_rate_tick(counter, rs)) return false;
    *level += exponential && decrease ? (*level * rs.step) >> 15 : rs.step;
    return true;
}

// One sample of a voice's ADSR envelope (inline for the mix).
__attribute__((always_inline)) inline void spu_voice_envelope_step(SpuVoice *voice, uint16_t adsr_lo,
                                                                   uint16_t adsr_hi) {
    int32_t level = voice->env_level;
    int32_t *counter = &voice->env_counter;
    switch (voice->env_phase) {
        case 0:
            if (level != 0x7FFF) {
                if (spu_envelope_tick(counter, (adsr_lo >> 8) & 0x7Fu, false, (adsr_lo & 0x8000u) != 0,
                                      &level, false) &&
                    level > 0x7FFF)
                    level = 0x7FFF;
                break;
            }
            voice->env_phase = 1;
            [[fallthrough]];
        case 1:
            if (spu_envelope_tick(counter, ((adsr_lo >> 4) & 0xFu) * 4u, true, true, &level, false)) {
                if (level < 0) level = 0;
                if (level < int32_t(((adsr_lo & 0xFu) + 1u) * 0x800u)) voice->env_phase = 2;
            }
            break;
        case 2:
            if (spu_envelope_tick(counter, (adsr_hi >> 6) & 0x7Fu, (adsr_hi & 0x4000u) != 0,
                                  (adsr_hi & 0x8000u) != 0, &level, false))
                level = spu_clamp_level(level);
            break;
        default:
            if (spu_envelope_tick(counter, (adsr_hi & 0x1Fu) * 4u, true, (adsr_hi & 0x20u) != 0, &level,
                                  true) &&
                level < 0)
                level = 0;
            break;
    }
    voice->env_level = int16_t(level);
    if (voice->env_phase == 3 && level == 0) voice->active = 0;
}

// The rate entry a sustain phase steps by at a level.
inline const SpuRateStep &spu_sustain_rate(uint16_t adsr_hi, int32_t level) {
    const bool decrease = (adsr_hi & 0x4000u) != 0, exponential = (adsr_hi & 0x8000u) != 0;
    const uint32_t form =
        decrease ? SPU_RATE_DOWN : (exponential && level > 0x5FFF ? SPU_RATE_UP_HIGH : SPU_RATE_UP);
    return kSpuRateTable.entry[0][form][(adsr_hi >> 6) & 0x7Fu];
}

// True for a voice in sustain whose level cannot move: the rate never steps,
// or the step it makes is clamped straight back (an increase held at full
// level, a decrease held at 0). Only key-off or a stopping block ends the
// sustain phase, so such a voice's envelope does nothing but count until
// one of them does, and the counter can be settled in one go
// (spu_rate_counter_after). Asks for a counter in its usual range, 0..0x7FFF.
inline bool spu_sustain_steady(const SpuVoice *voice, uint16_t adsr_hi) {
    if (voice->env_phase != 2) return false;
    const int32_t level = voice->env_level;
    const SpuRateStep &rs = spu_sustain_rate(adsr_hi, level);
    if (rs.frozen) return true;
    if (voice->env_counter < 0 || voice->env_counter > 0x7FFF) return false;
    const bool exp_down = (adsr_hi & 0xC000u) == 0xC000u;
    return spu_clamp_level(level + (exp_down ? (level * rs.step) >> 15 : rs.step)) == level;
}

// The counter after n samples at a rate, from a counter in 0..0x7FFF: it
// climbs by the increment and returns to 0 whenever a step falls due.
inline int32_t spu_rate_counter_after(int32_t counter, const SpuRateStep &rs, uint32_t n) {
    if (rs.frozen || n == 0) return counter;
    const uint32_t inc = uint32_t(rs.increment);
    const uint32_t first = (0x8000u - uint32_t(counter) + inc - 1u) / inc;  // samples to the first step
    if (n < first) return int32_t(uint32_t(counter) + n * inc);
    const uint32_t period = (0x8000u + inc - 1u) / inc;
    return int32_t(((n - first) % period) * inc);
}

// Advances the voice's position by its pitch: whole samples advance the
// index, but never past the end of the block; the step that reaches it
// keeps the rest of the counter for the next (inline for the mix).
__attribute__((always_inline)) inline void spu_pitch_advance(uint32_t &pitch_counter, int32_t &sample_index,
                                                             uint16_t pitch) {
    uint32_t counter = pitch_counter + (pitch & 0x3FFFu);
    uint32_t steps = counter >> 12;
    if (steps) {
        const int32_t room = 28 - sample_index;
        if (int32_t(steps) > room) steps = room > 1 ? uint32_t(room) : 1u;
        counter -= steps << 12;
        sample_index += int32_t(steps);
    }
    pitch_counter = counter;
}
// Up to n samples of spu_pitch_advance (n at least one) where
// spu_pitch_stride_fits, stopping at the one that reaches the block's end;
// returns how many were taken. Each advance moves the position (index *
// 0x1000 + counter) on by the pitch, with the index capped at 28 and the
// counter holding the rest.
inline bool spu_pitch_stride_fits(uint32_t pitch_counter, int32_t sample_index, uint16_t pitch) {
    return (pitch & 0x3FFFu) != 0 && sample_index >= 0 && sample_index < 28 && pitch_counter < (1u << 20);
}
inline uint32_t spu_pitch_stride(uint32_t &pitch_counter, int32_t &sample_index, uint16_t pitch, uint32_t n) {
    constexpr uint32_t kEnd = 28u << 12;
    const uint32_t step = pitch & 0x3FFFu;
    const uint32_t pos = (uint32_t(sample_index) << 12) + pitch_counter;
    const uint32_t to_end = pos >= kEnd ? 1u : (kEnd - pos + step - 1u) / step;
    const uint32_t taken = to_end < n ? to_end : n;
    const uint32_t at = pos + taken * step;
    if (at >= kEnd) {
        sample_index = 28;
        pitch_counter = at - kEnd;
    } else {
        sample_index = int32_t(at >> 12);
        pitch_counter = at & 0xFFFu;
    }
    return taken;
}
__attribute__((always_inline)) inline void spu_voice_pitch_step(SpuVoice *voice, uint16_t pitch) {
    spu_pitch_advance(voice->pitch_counter, voice->sample_index, pitch);
}
// One sample of the noise generator (inline for the mix), on a timer the mix
// keeps in a local for its batch; the generator's output, which noise voices
// read, is stored as it shifts.
__attribute__((always_inline)) inline void spu_noise_step(uint16_t control, int32_t &timer) {
    timer -= 4 + int32_t((control >> 8) & 3u);
    if (timer >= 0) return;
    const uint32_t l = g_spu.noise_lfsr;
    const uint32_t bit = ~((l >> 15) ^ (l >> 12) ^ (l >> 11) ^ (l >> 10)) & 1u;
    g_spu.noise_lfsr = uint16_t((l << 1) | bit);
    const int32_t reload = 0x20000 >> ((control >> 10) & 0xFu);
    timer += reload;
    if (timer < 0) timer += reload;
}

// Voice registers: guest voices from the register file, private voices from
// their register images.
static inline const uint16_t *spu_voice_regs(uint32_t v) {
    return v < SPU_GUEST_VOICES ? &g_spu.spu_regs[v * 8] : g_spu.private_regs[v - SPU_GUEST_VOICES];
}

// Current level of a fixed-or-sweep volume register.
static inline int32_t spu_volume_level(uint16_t reg, const SpuSweepEnv *env) {
    return (reg & 0x8000u) ? env->level : (int16_t)(uint16_t)(reg * 2u);
}

static inline int32_t spu_clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Reverb. Without writes, the IRQ test or an output volume nothing hears a
// reverb step: its reads reach nothing, its output is 0 and only its
// position moves, one halfword on, back to the work area's start from the
// end of sound RAM. The mix decides this once a batch (registers only change
// between batches) and then only moves the position.
inline bool spu_reverb_unheard(bool write) {
    return !write && !(g_spu.spu_regs[SPU_R_CONTROL] & SPU_CTRL_IRQ_ENABLE) &&
           !(g_spu.spu_regs[SPU_R_REV_OUT_VOL_L] | g_spu.spu_regs[SPU_R_REV_OUT_VOL_R]);
}
inline uint32_t spu_reverb_next_position(uint32_t cur, uint32_t base) {
    cur = (cur + 2u) & 0x7FFFEu;
    return cur < base ? base : cur;
}
// One step of a reverb that is heard.
void spu_reverb_step(int32_t in_l, int32_t in_r, bool write);

// Zeroes the parts of the state that the section restore rebuilds.
void spu_private_voices_clear(void);
void spu_free_sample_banks(void);
void spu_cd_ring_clear(void);
void spu_shadow_tap_clear(void);
