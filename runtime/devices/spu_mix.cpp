// The SPU's only engine: catch-up to the guest clock at one stereo frame per
// 768 cycles, the per-sample mix of voices, CD audio and reverb, the capture
// buffers, and the output ring the host audio path drains.
//
// Rendering allocates nothing and takes no locks: the batch, dry-sum and
// shadow-tap buffers are static.

#include <string.h>

#include "devices/audio_trace.h"
#include "devices/spu.h"
#include "devices/spu_shadow.h"
#include "devices/spu_state.h"
#include "psx_cycles.h"

SpuShadowTapFrame g_spu_shadow_tap[SPU_BATCH_MAX];
uint32_t g_spu_out_ring[SPU_OUT_RING_FRAMES];

namespace {

int16_t s_block[SPU_BATCH_MAX * 2];
int16_t s_voice_sum[SPU_BATCH_MAX * 2];

constexpr uint32_t kOutMask = SPU_OUT_RING_FRAMES - 1u;
// Guest voices 4..23, the ones after the capture voices.
constexpr uint64_t kGuestAfterCapture = ((uint64_t(1) << SPU_GUEST_VOICES) - 1u) & ~uint64_t(0xF);

// One capture halfword, little-endian; the IRQ switch is the batch's
// (registers only change between batches). The four buffers lie in the
// first 4 KiB of sound RAM, so the halfword is stored whole; only a capture
// position loaded from a damaged state can reach the last byte of sound
// RAM, where the halfword wraps to the first.
inline void capture_write(uint32_t address, int32_t value, bool irq_on) {
    const uint32_t a = address & 0x7FFFFu;
    if (irq_on) spu_irq_match(a, 2);
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the halfword is stored as a host halfword");
    const uint16_t half = uint16_t(value);
    if (__builtin_expect(a != 0x7FFFFu, 1)) {
        memcpy(&g_spu.spu_ram[a], &half, 2);
    } else {
        g_spu.spu_ram[a] = uint8_t(half);
        g_spu.spu_ram[0] = uint8_t(half >> 8);
    }
}

// One sample's four capture halfwords: CD left and right, voices 1 and 3.
// The position steps within 0..0x3FF, where every halfword lies whole in
// the first 4 KiB and needs neither the wrap nor, with the IRQ off, the
// address test; a position from a damaged state takes capture_write's way.
inline void capture_sample(uint32_t pos, int32_t cd_l, int32_t cd_r, int32_t cap1, int32_t cap3,
                           bool irq_on) {
    if (__builtin_expect(irq_on || pos > 0x3FFu, 0)) {
        capture_write(pos, cd_l, irq_on);
        capture_write(pos + 0x400u, cd_r, irq_on);
        capture_write(pos + 0x800u, cap1, irq_on);
        capture_write(pos + 0xC00u, cap3, irq_on);
        return;
    }
    const uint16_t half[4] = {uint16_t(cd_l), uint16_t(cd_r), uint16_t(cap1), uint16_t(cap3)};
    for (uint32_t i = 0; i < 4; ++i) memcpy(&g_spu.spu_ram[pos + i * 0x400u], &half[i], 2);
}

inline int32_t main_level(uint32_t side) {
    return spu_volume_level(g_spu.spu_regs[SPU_R_MAIN_VOL_L + side], &g_spu.sweep_main_env[side]);
}

inline void tap_main(SpuShadowTapFrame *tap, int32_t ml, int32_t mr, int32_t enabled) {
    tap->main_l_half = int16_t(ml / 2);
    tap->main_r_half = int16_t(mr / 2);
    tap->spu_enabled = enabled;
}

// True when no voice of the batch can change state: nothing active, and no
// guest voice that would still walk sound RAM.
bool batch_idle(uint32_t nvoices) {
    for (uint32_t v = 0; v < nvoices; ++v)
        if (g_spu.voices[v].active) return false;
    for (uint32_t v = 0; v < SPU_GUEST_VOICES; ++v) {
        if (g_spu.spu_regs[v * 8 + SPU_V_PITCH] & 0x3FFFu) return false;
        if (g_spu.voices[v].sample_index >= 28) return false;
    }
    return true;
}

void render_disabled(uint32_t count, bool tap_on) {
    memset(s_block, 0, size_t(count) * 4u);
    memset(s_voice_sum, 0, size_t(count) * 4u);
    g_spu.last_peak = 0;
    if (!tap_on) return;
    const int32_t ml = main_level(0), mr = main_level(1);
    for (uint32_t f = 0; f < count; ++f) {
        SpuShadowTapFrame *tap = &g_spu_shadow_tap[f];
        for (uint32_t v = 0; v < SPU_ALL_VOICES; ++v) tap->voice[v].present = 0;
        tap_main(tap, ml, mr, 0);
    }
}

struct MixMasks {
    uint32_t noise, reverb;  // guest voices' noise and reverb bits
    uint64_t steady;         // voices whose sustain level cannot move this batch
};

// Whether a voice plays the noise generator and whether it feeds the reverb:
// guest voices by their register bits, private voices by their mode bits.
template <bool kGuest>
inline bool voice_noise(uint32_t v, const MixMasks &masks) {
    return kGuest ? ((masks.noise >> v) & 1u) != 0 : (g_spu.private_modes[v - SPU_GUEST_VOICES] & 1u) != 0;
}
template <bool kGuest>
inline bool voice_to_reverb(uint32_t v, const MixMasks &masks) {
    return kGuest ? ((masks.reverb >> v) & 1u) != 0 : (g_spu.private_modes[v - SPU_GUEST_VOICES] & 2u) != 0;
}

// Voices that cannot change during the batch (registers only change between
// batches): inactive, no volume sweep, and for a guest voice no pitch and no
// block due, so it neither walks sound RAM nor moves. They are left out of
// the per-sample loop.
bool voice_still(uint32_t v) {
    const SpuVoice &voice = g_spu.voices[v];
    const uint16_t *r = spu_voice_regs(v);
    if (voice.active || ((r[SPU_V_VOL_L] | r[SPU_V_VOL_R]) & 0x8000u)) return false;
    if (v >= SPU_GUEST_VOICES) return true;
    return !(r[SPU_V_PITCH] & 0x3FFFu) && voice.pitch_counter < 0x1000u && voice.sample_index < 28;
}

// The batch's voice masks, in one pass: the voices that may change (the
// others are left out of the per-sample loop) and the sustain phases among
// them that stay at their level for the whole batch.
void batch_voices(uint32_t nvoices, uint64_t &moving, uint64_t &steady) {
    moving = steady = 0;
    for (uint32_t v = 0; v < nvoices; ++v) {
        if (voice_still(v)) continue;
        moving |= uint64_t(1) << v;
        if (g_spu.voices[v].active && spu_sustain_steady(&g_spu.voices[v], spu_voice_regs(v)[SPU_V_ADSR_HI]))
            steady |= uint64_t(1) << v;
    }
}

// The settling of the steady sustains' counters after the batch.
void settle_steady(uint64_t mask, uint32_t count) {
    for (; mask; mask &= mask - 1) {
        const uint32_t v = uint32_t(__builtin_ctzll(mask));
        SpuVoice &voice = g_spu.voices[v];
        // A voice stopped by its block left sustain with a fresh counter.
        if (voice.env_phase != 2) continue;
        const SpuRateStep &rs = spu_sustain_rate(spu_voice_regs(v)[SPU_V_ADSR_HI], voice.env_level);
        voice.env_counter = spu_rate_counter_after(voice.env_counter, rs, count);
    }
}

struct MixSums {
    int32_t dry_l, dry_r, rev_l, rev_r;
};

// Sound RAM the batch writes while it runs: the capture buffers at the start
// of sound RAM, and with reverb writes on the work area from its base to the
// end. A block read elsewhere sees the same bytes whenever it is made.
struct BatchWrites {
    uint32_t reverb_base;  // first byte the reverb writes; SPU_RAM_BYTES when it writes none
};
constexpr uint32_t kCaptureEnd = 0x1000u;

// The address the voice's next block fetch reads, as spu_voice_fetch_block
// works it out.
inline uint32_t next_block_address(const SpuVoice &voice) {
    const uint32_t a = ((voice.block_flags & 0x01u) ? voice.repeat_addr : voice.block_addr) & 0x7FFFFu;
    return a + 16u > SPU_RAM_BYTES ? 0u : a;
}

// A guest voice inactive for the whole batch only walks sound RAM at its
// pitch (and runs its volume sweeps); with the IRQ off nothing else in the
// batch sees what it does, so its samples are stepped one after another
// ahead of the mix, each as mix_voice steps an inactive voice. A block that
// lies where the batch writes would be read at a different moment than in
// the mix: the voice is then put back as it was and false returned, and it
// stays in the mix.
//
// A fetch works only from the voice's record and the block it reads, which
// the batch does not change. So once a fetch leaves the record as the one
// before it did (apart from the pitch counter, which fetches keep), as a
// voice does that loops on one block, every later fetch of the batch would
// leave it so again, and only the sample index returns to the block's start.
inline bool same_after_fetch(const SpuVoice &voice, const SpuVoice &before) {
    SpuVoice v;
    memcpy(&v, &voice, sizeof v);
    v.pitch_counter = before.pitch_counter;
    return memcmp(&v, &before, sizeof v) == 0;
}

bool walk_inactive_voice(uint32_t v, uint32_t count, const BatchWrites &writes) {
    SpuVoice &voice = g_spu.voices[v];
    const uint16_t *r = &g_spu.spu_regs[v * 8];
    const uint16_t vol_l = r[SPU_V_VOL_L], vol_r = r[SPU_V_VOL_R], pitch = r[SPU_V_PITCH];
    const SpuVoice saved = voice;
    const SpuSweepEnv saved_env[2] = {g_spu.sweep_voice_env[v][0], g_spu.sweep_voice_env[v][1]};
    const uint16_t saved_repeat = r[SPU_V_REPEAT];
    const uint32_t saved_endx = g_spu.endx_latch;
    // The position is stepped in locals between block fetches. With no
    // sweep to run, the samples up to the block's end (or the batch's) are
    // taken in one stride.
    const bool sweeps = ((vol_l | vol_r) & 0x8000u) != 0;
    uint32_t counter = voice.pitch_counter;
    int32_t index = voice.sample_index;
    SpuVoice last_fetch;  // the record after the last fetch, once there was one
    bool fetched = false, settled = false;
    for (uint32_t f = 0; f < count; ++f) {
        if (vol_l & 0x8000u) spu_sweep_env_step(&g_spu.sweep_voice_env[v][0], vol_l);
        if (vol_r & 0x8000u) spu_sweep_env_step(&g_spu.sweep_voice_env[v][1], vol_r);
        if (index >= 28 && settled) {
            index = 0;
        } else if (index >= 28) {
            voice.pitch_counter = counter;
            voice.sample_index = index;
            const uint32_t a = next_block_address(voice);
            if (voice.bank == 0 && (a < kCaptureEnd || a + 16u > writes.reverb_base)) {
                voice = saved;
                g_spu.sweep_voice_env[v][0] = saved_env[0];
                g_spu.sweep_voice_env[v][1] = saved_env[1];
                g_spu.spu_regs[v * 8 + SPU_V_REPEAT] = saved_repeat;
                g_spu.endx_latch = saved_endx;
                return false;
            }
            spu_voice_fetch_block(v);
            settled = fetched && same_after_fetch(voice, last_fetch);
            memcpy(&last_fetch, &voice, sizeof last_fetch);
            fetched = true;
            counter = voice.pitch_counter;
            index = voice.sample_index;
        }
        if (!sweeps && spu_pitch_stride_fits(counter, index, pitch)) {
            const uint32_t taken = spu_pitch_stride(counter, index, pitch, count - f);
            f += taken - 1u;
            continue;
        }
        spu_pitch_advance(counter, index, pitch);
    }
    voice.pitch_counter = counter;
    voice.sample_index = index;
    return true;
}

// Takes the inactive guest voices out of `moving`, walking each through the
// batch at once where that leaves every result as the mix would.
void walk_inactive_voices(uint64_t &moving, uint32_t count, uint16_t ctrl) {
    if (ctrl & SPU_CTRL_IRQ_ENABLE) return;
    const BatchWrites writes{(ctrl & SPU_CTRL_REVERB_WRITE) ? uint32_t(g_spu.spu_regs[SPU_R_REV_BASE]) * 8u
                                                            : SPU_RAM_BYTES};
    for (uint64_t m = moving & ((uint64_t(1) << SPU_GUEST_VOICES) - 1u); m; m &= m - 1) {
        const uint32_t v = uint32_t(__builtin_ctzll(m));
        if (g_spu.voices[v].active) continue;
        if (walk_inactive_voice(v, count, writes)) moving &= ~(uint64_t(1) << v);
    }
}

// A voice that plays one value for the whole batch: a steady sustain at
// pitch 0 with no block due and fixed volumes. Its position, envelope level
// and volumes cannot move, so neither can its interpolated sample or its
// share of the sums; only its envelope counter counts, settled after the
// batch with the other steady sustains. Noise voices follow the generator
// and are not held.
inline bool voice_held(uint32_t v, const MixMasks &masks) {
    const SpuVoice &voice = g_spu.voices[v];
    const uint16_t *r = spu_voice_regs(v);
    const bool noise = v < SPU_GUEST_VOICES ? voice_noise<true>(v, masks) : voice_noise<false>(v, masks);
    return !noise && !(r[SPU_V_PITCH] & 0x3FFFu) && !((r[SPU_V_VOL_L] | r[SPU_V_VOL_R]) & 0x8000u) &&
           voice.pitch_counter < 0x1000u && voice.sample_index >= 0 && voice.sample_index < 28;
}

// Takes the held voices among the steady sustains out of `moving` and
// returns their sums, which every sample of the batch starts from; the
// outputs of voices 1 and 3 go to `cap1` and `cap3` when they are held.
MixSums hold_voices(uint64_t &moving, const MixMasks &masks, int32_t &cap1, int32_t &cap3) {
    MixSums sums{0, 0, 0, 0};
    for (uint64_t m = moving & masks.steady; m; m &= m - 1) {
        const uint32_t v = uint32_t(__builtin_ctzll(m));
        if (!voice_held(v, masks)) continue;
        moving &= ~(uint64_t(1) << v);
        const SpuVoice *voice = &g_spu.voices[v];
        const uint16_t *r = spu_voice_regs(v);
        const int32_t env = voice->env_level;
        const int32_t out = env == 0 ? 0 : spu_clamp16((spu_voice_interpolate(voice) * env) >> 15);
        if (v == 1) cap1 = out;
        if (v == 3) cap3 = out;
        if (out == 0) continue;
        const int32_t l = (spu_volume_level(r[SPU_V_VOL_L], &g_spu.sweep_voice_env[v][0]) * out) >> 15;
        const int32_t rr = (spu_volume_level(r[SPU_V_VOL_R], &g_spu.sweep_voice_env[v][1]) * out) >> 15;
        sums.dry_l += l;
        sums.dry_r += rr;
        if (v < SPU_GUEST_VOICES ? voice_to_reverb<true>(v, masks) : voice_to_reverb<false>(v, masks)) {
            sums.rev_l += l;
            sums.rev_r += rr;
        }
    }
    return sums;
}

// One voice's sample: its volume sweeps, block fetch, envelope and pitch, and
// its share of the dry and reverb sums. Returns the voice's output (zero for
// an inactive voice). The sweeps touch nothing but the voice's own sweep
// state, so they run in the voice's turn.
template <bool kGuest>
__attribute__((always_inline)) inline int32_t mix_voice(uint32_t v, const MixMasks &masks,
                                                        SpuShadowTapFrame *tap, MixSums &sums) {
    SpuVoice *voice = &g_spu.voices[v];
    const uint16_t *r = kGuest ? &g_spu.spu_regs[v * 8] : g_spu.private_regs[v - SPU_GUEST_VOICES];
    if (r[SPU_V_VOL_L] & 0x8000u) spu_sweep_env_step(&g_spu.sweep_voice_env[v][0], r[SPU_V_VOL_L]);
    if (r[SPU_V_VOL_R] & 0x8000u) spu_sweep_env_step(&g_spu.sweep_voice_env[v][1], r[SPU_V_VOL_R]);
    if (!voice->active) {
        // An inactive guest voice still walks sound RAM at its pitch.
        if (!kGuest) return 0;
        if (voice->sample_index >= 28) spu_voice_fetch_block(v);
        spu_voice_pitch_step(voice, r[SPU_V_PITCH]);
        return 0;
    }
    if (voice->sample_index >= 28) spu_voice_fetch_block(v);

    const bool noise = voice_noise<kGuest>(v, masks);
    const int32_t env = voice->env_level;
    // A silent envelope makes the voice's output zero whatever it plays, so
    // the interpolation is skipped.
    const int32_t raw =
        env == 0 ? 0 : (noise ? int32_t(int16_t(g_spu.noise_lfsr)) : spu_voice_interpolate(voice));
    const int32_t out = spu_clamp16((raw * env) >> 15);

    // The volumes are read only where they are used: most samples of a
    // quiet voice need neither.
    auto vol_l = [r, v] { return spu_volume_level(r[SPU_V_VOL_L], &g_spu.sweep_voice_env[v][0]); };
    auto vol_r = [r, v] { return spu_volume_level(r[SPU_V_VOL_R], &g_spu.sweep_voice_env[v][1]); };
    if (tap) {
        SpuShadowTapVoice &tv = tap->voice[v];
        const int32_t s = voice->sample_index;
        tv.p[0] = voice->samples[s > 0 ? s - 1 : 0];
        tv.p[1] = voice->samples[s];
        tv.p[2] = voice->samples[s + 1 < 27 ? s + 1 : 27];
        tv.p[3] = voice->samples[s + 2 < 27 ? s + 2 : 27];
        tv.frac = float(voice->pitch_counter) / 4096.0f;
        tv.env = uint16_t(env);
        tv.vol_l_half = int16_t(vol_l() / 2);
        tv.vol_r_half = int16_t(vol_r() / 2);
        tv.present = 1;
    }

    // A steady sustain only counts; its counter is settled after the batch.
    if (!((masks.steady >> v) & 1u) || voice->env_phase != 2)
        spu_voice_envelope_step(voice, r[SPU_V_ADSR_LO], r[SPU_V_ADSR_HI]);
    spu_voice_pitch_step(voice, r[SPU_V_PITCH]);

    if (out != 0) {
        const int32_t l = (vol_l() * out) >> 15;
        const int32_t rr = (vol_r() * out) >> 15;
        sums.dry_l += l;
        sums.dry_r += rr;
        if (voice_to_reverb<kGuest>(v, masks)) {
            sums.rev_l += l;
            sums.rev_r += rr;
        }
    }
    return out;
}

void render_batch(uint32_t count) {
    const bool tap_on = spu_shadow_enabled();
    g_spu.shadow_tap_on = tap_on ? 1 : 0;
    g_spu.shadow_tap_frame = tap_on ? int32_t(count) : 0;

    const uint16_t ctrl = g_spu.spu_regs[SPU_R_CONTROL];
    if (!(ctrl & SPU_CTRL_ENABLE)) {
        render_disabled(count, tap_on);
        return;
    }

    const uint32_t nvoices = g_spu.private_enabled ? SPU_ALL_VOICES : SPU_GUEST_VOICES;
    const bool idle = batch_idle(nvoices);
    const int32_t cd_vol_l = int16_t(g_spu.spu_regs[SPU_R_CD_VOL_L]);
    const int32_t cd_vol_r = int16_t(g_spu.spu_regs[SPU_R_CD_VOL_R]);
    const uint32_t reverb_mask =
        g_spu.spu_regs[SPU_R_REVERB_LO] | (uint32_t(g_spu.spu_regs[SPU_R_REVERB_HI] & 0xFFu) << 16);
    const uint32_t noise_mask =
        g_spu.spu_regs[SPU_R_NOISE_LO] | (uint32_t(g_spu.spu_regs[SPU_R_NOISE_HI] & 0xFFu) << 16);
    uint64_t moving = 0, steady = 0;
    if (!idle) batch_voices(nvoices, moving, steady);
    const MixMasks masks{noise_mask, reverb_mask, steady};
    // The shadow tap records every voice at every sample, so it holds none.
    int32_t held_cap1 = 0, held_cap3 = 0;
    const MixSums held = tap_on ? MixSums{0, 0, 0, 0} : hold_voices(moving, masks, held_cap1, held_cap3);
    // The shadow tap records inactive voices too, at every sample.
    if (!tap_on && !idle) walk_inactive_voices(moving, count, ctrl);
    const bool cd_on = (ctrl & SPU_CTRL_CD_ENABLE) != 0;
    const bool cd_reverb = cd_on && (ctrl & SPU_CTRL_CD_REVERB) != 0;
    const bool rev_write = (ctrl & SPU_CTRL_REVERB_WRITE) != 0;
    const bool irq_on = (ctrl & SPU_CTRL_IRQ_ENABLE) != 0;
    const bool rev_unheard = spu_reverb_unheard(rev_write);
    const uint32_t rev_base = uint32_t(g_spu.spu_regs[SPU_R_REV_BASE]) * 8u;
    // Without a sweep the main volumes hold for the batch.
    const uint16_t main_reg[2] = {g_spu.spu_regs[SPU_R_MAIN_VOL_L], g_spu.spu_regs[SPU_R_MAIN_VOL_R]};
    const bool main_sweeps = ((main_reg[0] | main_reg[1]) & 0x8000u) != 0;
    int32_t ml = main_level(0), mr = main_level(1);
    // A CD ring that runs dry counts its missing frames once it was fed.
    const bool cd_underflow_counts = cd_on && g_spu.cd_push_frames > 0;

    // The state the samples step, kept in locals for the batch and stored
    // back after it: the capture stores into sound RAM may alias any field
    // of the SPU state, so fields read through it would be loaded again
    // after each of them. Nothing the loop calls reads these fields.
    uint32_t capture_pos = g_spu.capture_pos;
    uint32_t cd_pos = g_spu.cd_read_pos, cd_frames = g_spu.cd_frame_count;
    uint64_t cd_underflows = 0;
    int32_t noise_timer = g_spu.noise_timer;
    uint32_t rev_phase = g_spu.rev_phase, rev_cur = g_spu.rev_cur;
    int32_t rev_hold_l = g_spu.rev_in_hold_l, rev_hold_r = g_spu.rev_in_hold_r;
    int32_t rev_out_l = g_spu.rev_out_l, rev_out_r = g_spu.rev_out_r;

    int32_t batch_peak = 0;
    uint64_t nonzero = 0;

    // The samples, in one of two forms: most batches have no voice to mix
    // sample by sample and no shadow tap, and their loop leaves out the
    // voices' code, so the rest of the sample keeps its state in registers.
    auto mix_samples = [&]<bool kVoices>() __attribute__((always_inline)) {
        for (uint32_t f = 0; f < count; ++f) {
            SpuShadowTapFrame *tap = kVoices && tap_on ? &g_spu_shadow_tap[f] : nullptr;

            // 1. Main volume sweeps.
            if (main_sweeps) {
                for (uint32_t side = 0; side < 2; ++side)
                    if (main_reg[side] & 0x8000u)
                        spu_sweep_env_step(&g_spu.sweep_main_env[side], main_reg[side]);
                ml = main_level(0);
                mr = main_level(1);
            }
            if (tap) tap_main(tap, ml, mr, 1);

            MixSums sums = held;
            int32_t cap1 = held_cap1, cap3 = held_cap3;

            // Every entry is cleared, so voices outside this batch (private
            // voices after they were switched off) never leave stale records.
            if (tap)
                for (uint32_t v = 0; v < SPU_ALL_VOICES; ++v) tap->voice[v].present = 0;
            if (kVoices && !idle) {
                // Guest voices first, then private voices, each loop with its
                // own register source and mode bits, in voice order.
                // Voices 1 and 3 feed the capture buffers.
                for (uint64_t m = moving & 0xFu; m; m &= m - 1) {
                    const uint32_t v = uint32_t(__builtin_ctzll(m));
                    const int32_t out = mix_voice<true>(v, masks, tap, sums);
                    if (v == 1) cap1 = out;
                    if (v == 3) cap3 = out;
                }
                for (uint64_t m = moving & kGuestAfterCapture; m; m &= m - 1)
                    mix_voice<true>(uint32_t(__builtin_ctzll(m)), masks, tap, sums);
                for (uint64_t m = moving >> SPU_GUEST_VOICES; m; m &= m - 1)
                    mix_voice<false>(SPU_GUEST_VOICES + uint32_t(__builtin_ctzll(m)), masks, tap, sums);
            }
            int32_t dry_l = sums.dry_l, dry_r = sums.dry_r, rev_l = sums.rev_l, rev_r = sums.rev_r;

            // 4. Dry voice sum for the trace.
            s_voice_sum[f * 2] = int16_t(spu_clamp16(dry_l));
            s_voice_sum[f * 2 + 1] = int16_t(spu_clamp16(dry_r));

            // 5. CD audio: one frame per sample whether or not CD audio is enabled.
            int32_t cd_l = 0, cd_r = 0;
            if (cd_frames) {
                const uint32_t w = g_spu_cd_ring[cd_pos];
                cd_l = int16_t(uint16_t(w));
                cd_r = int16_t(uint16_t(w >> 16));
                cd_pos = cd_pos + 1u == SPU_CD_RING_FRAMES ? 0 : cd_pos + 1u;
                cd_frames--;
            } else if (cd_underflow_counts) {
                cd_underflows++;
            }
            if (cd_on) {
                const int32_t l = (cd_vol_l * cd_l) >> 15;
                const int32_t rr = (cd_vol_r * cd_r) >> 15;
                dry_l += l;
                dry_r += rr;
                if (cd_reverb) {
                    rev_l += l;
                    rev_r += rr;
                }
            }

            // 6. Capture buffers.
            capture_sample(capture_pos, cd_l, cd_r, cap1, cap3, irq_on);
            capture_pos = (capture_pos + 2u) & 0x3FFu;

            // 7. Noise generator.
            spu_noise_step(ctrl, noise_timer);

            // 8. Reverb at half rate on inputs averaged over two samples.
            int32_t out_rev_l, out_rev_r;
            if (rev_phase == 0) {
                rev_hold_l = rev_l;
                rev_hold_r = rev_r;
                rev_phase = 1;
                out_rev_l = rev_out_l;
                out_rev_r = rev_out_r;
            } else {
                const int32_t old_l = rev_out_l, old_r = rev_out_r;
                if (rev_unheard) {
                    rev_out_l = rev_out_r = 0;
                    rev_cur = spu_reverb_next_position(rev_cur, rev_base);
                } else {
                    const int32_t in_l = spu_clamp16((rev_l + rev_hold_l) >> 1);
                    const int32_t in_r = spu_clamp16((rev_r + rev_hold_r) >> 1);
                    g_spu.rev_cur = rev_cur;
                    spu_reverb_step(in_l, in_r, rev_write);
                    rev_cur = g_spu.rev_cur;
                    rev_out_l = g_spu.rev_out_l;
                    rev_out_r = g_spu.rev_out_r;
                }
                out_rev_l = (old_l + rev_out_l) >> 1;
                out_rev_r = (old_r + rev_out_r) >> 1;
                rev_phase = 0;
            }

            // 9. Output.
            int32_t left = (spu_clamp16(out_rev_l + dry_l) * ml) >> 15;
            int32_t right = (spu_clamp16(out_rev_r + dry_r) * mr) >> 15;
            if (left > 32767) left = 32767;
            if (right > 32767) right = 32767;
            s_block[f * 2] = int16_t(left);
            s_block[f * 2 + 1] = int16_t(right);

            // 10. Statistics.
            if (left || right) nonzero++;
            const int32_t al = left < 0 ? -left : left, ar = right < 0 ? -right : right;
            if (al > batch_peak) batch_peak = al;
            if (ar > batch_peak) batch_peak = ar;
        }
    };
    if (tap_on || (!idle && moving))
        mix_samples.template operator()<true>();
    else
        mix_samples.template operator()<false>();
    g_spu.capture_pos = capture_pos;
    g_spu.cd_read_pos = cd_pos;
    g_spu.cd_frame_count = cd_frames;
    g_spu.cd_underflow_frames += cd_underflows;
    g_spu.noise_timer = noise_timer;
    g_spu.rev_phase = uint8_t(rev_phase);
    g_spu.rev_cur = rev_cur;
    g_spu.rev_in_hold_l = rev_hold_l;
    g_spu.rev_in_hold_r = rev_hold_r;
    g_spu.rev_out_l = rev_out_l;
    g_spu.rev_out_r = rev_out_r;
    settle_steady(masks.steady, count);
    g_spu.nonzero_frames += nonzero;
    g_spu.last_peak = batch_peak;
    if (batch_peak > g_spu.peak) g_spu.peak = batch_peak;
}

// Queues a batch (at most SPU_BATCH_MAX frames, fewer than the ring holds)
// after the newest frame; a full ring gives up its oldest frames, each
// counted as a drop, so it keeps the newest SPU_OUT_RING_FRAMES.
static_assert(SPU_BATCH_MAX < SPU_OUT_RING_FRAMES, "a batch never laps the ring");
void ring_push(const int16_t *frames, uint32_t count) {
    spu_ring_write(g_spu_out_ring, SPU_OUT_RING_FRAMES, (g_spu.out_head + g_spu.out_count) & kOutMask, frames,
                   count);
    const uint32_t total = g_spu.out_count + count;
    if (total > SPU_OUT_RING_FRAMES) {
        const uint32_t dropped = total - SPU_OUT_RING_FRAMES;
        g_spu.out_head = (g_spu.out_head + dropped) & kOutMask;
        g_spu.out_count = SPU_OUT_RING_FRAMES;
        g_spu.out_drops += dropped;
    } else {
        g_spu.out_count = total;
    }
}

}  // namespace

void spu_shadow_tap_clear(void) {
    g_spu.shadow_tap_on = 0;
    g_spu.shadow_tap_frame = 0;
}

extern "C" {

void spu_catch_up(void) {
    const uint64_t now = psx_get_cycle_count();
    if (!g_spu.s_clock_valid) {
        g_spu.s_clock = now;
        g_spu.s_clock_valid = 1;
        return;
    }
    if (now < g_spu.s_clock) {
        g_spu.s_clock = now;
        return;
    }
    if (now - g_spu.s_clock < SPU_CYCLES_PER_SAMPLE || g_spu.s_catching_up) return;
    uint64_t n = (now - g_spu.s_clock) / SPU_CYCLES_PER_SAMPLE;
    g_spu.s_clock += n * SPU_CYCLES_PER_SAMPLE;
    g_spu.s_catching_up = 1;

    const bool queue = !(g_spu.output_gate && g_spu.output_gate() != 0);
    while (n > 0) {
        const uint32_t count = n > SPU_BATCH_MAX ? SPU_BATCH_MAX : uint32_t(n);
        render_batch(count);
        g_spu.render_frames += count;
        spu_shadow_process(s_block, int32_t(count));
        if (g_spu.pcm_overlay) g_spu.pcm_overlay(s_block, count);
        audio_trace_pcm(AUDIO_TRACE_TAP_SPU_OUT, s_block, int32_t(count));
        audio_trace_pcm(AUDIO_TRACE_TAP_DRY, s_voice_sum, int32_t(count));
        if (queue) ring_push(s_block, count);
        n -= count;
    }
    g_spu.s_catching_up = 0;
}

void spu_set_output_gate(SpuOutputGateFn fn) { g_spu.output_gate = fn; }
void spu_set_pcm_overlay(SpuPcmOverlayFn fn) { g_spu.pcm_overlay = fn; }

uint32_t spu_output_available(void) { return g_spu.out_count; }

uint32_t spu_output_pop(int16_t *dst, uint32_t n) {
    if (!dst) return 0;
    const uint32_t count = n < g_spu.out_count ? n : g_spu.out_count;
    spu_ring_read(g_spu_out_ring, SPU_OUT_RING_FRAMES, g_spu.out_head & kOutMask, dst, count);
    g_spu.out_head = (g_spu.out_head + count) & kOutMask;
    g_spu.out_count -= count;
    return count;
}

void spu_output_drop(uint32_t n) {
    const uint32_t count = n < g_spu.out_count ? n : g_spu.out_count;
    g_spu.out_head = (g_spu.out_head + count) & kOutMask;
    g_spu.out_count -= count;
}

void spu_output_flush(void) {
    g_spu.out_head = 0;
    g_spu.out_count = 0;
}

uint64_t spu_output_overflow_drops(void) { return g_spu.out_drops; }

const SpuShadowTapFrame *spu_shadow_tap_buffer(void) { return g_spu_shadow_tap; }
uint32_t spu_shadow_tap_count(void) { return uint32_t(g_spu.shadow_tap_frame); }

}  // extern "C"
