#pragma once
// The sound processing unit as the guest and the host see it: the register
// window 0x1F801C00-0x1F801E5F, sound RAM transfers, the catch-up renderer
// that produces one stereo frame every 768 guest cycles, the output ring the
// host audio path drains, CD audio input, mod sample banks and private
// voices, the save-state section and the debug getters.
//
// Everything here runs on the guest CPU thread and is unsynchronised.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SPU_RAM_BYTES 0x80000u
#define SPU_GUEST_VOICES 24
#define SPU_ALL_VOICES 48
#define SPU_CYCLES_PER_SAMPLE 768u
#define SPU_BATCH_MAX 2048u
#define SPU_OUT_RING_FRAMES 16384u
#define SPU_EVENT_RING 1048576u
#define SPU_CD_RING_FRAMES 352800u
#define SPU_SAMPLE_BANKS 32u

// One voice (0-23 guest voices, 24-47 private voices).
typedef struct SpuVoice {
    int32_t active;
    uint32_t block_addr;   // byte address of the next 16-byte block
    uint32_t repeat_addr;  // where playback continues after an end block
    int32_t bank;          // 0 sound RAM, 1-31 a mod bank
    int32_t next_bank;     // adopted at the next key-on
    int16_t samples[28];   // decoded samples of the current block
    int16_t history[3];    // last three samples of the previous block, oldest first
    int32_t sample_index;  // 0..27, 28+ means fetch before the next sample
    uint32_t pitch_counter;
    int16_t s1, s2;  // ADPCM history, newest first
    uint8_t block_flags;
    int16_t env_level;
    int32_t env_counter;
    uint8_t env_phase;  // 0 attack, 1 decay, 2 sustain, 3 release
} SpuVoice;

typedef struct SpuSweepEnv {
    int16_t level;
    int32_t counter;
} SpuSweepEnv;

enum {
    SPU_EVENT_KEYON = 1,
    SPU_EVENT_KEYOFF = 2,
    SPU_EVENT_END_STOP = 3,
    SPU_EVENT_END_LOOP = 4,
    SPU_EVENT_IRQ = 5,
};

typedef struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;
    uint8_t voice;
    uint16_t pitch;
    uint32_t address;
    uint16_t adsr_lo;
    uint16_t adsr_hi;
    uint16_t vol_l;
    uint16_t vol_r;
} SpuEvent;

// What the mixer records per voice and frame for the float re-mix.
typedef struct SpuShadowTapVoice {
    int16_t p[4];  // samples at max(s-1,0), s, min(s+1,27), min(s+2,27)
    float frac;    // pitch counter / 4096
    uint16_t env;
    int16_t vol_l_half;
    int16_t vol_r_half;
    uint8_t present;
} SpuShadowTapVoice;

typedef struct SpuShadowTapFrame {
    SpuShadowTapVoice voice[SPU_ALL_VOICES];
    int16_t main_l_half;
    int16_t main_r_half;
    int32_t spu_enabled;
} SpuShadowTapFrame;

typedef int (*SpuOutputGateFn)(void);
typedef void (*SpuPcmOverlayFn)(int16_t *frames, uint64_t count);

// Registers and transfers.
uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
void spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int spu_dma_ready(void);
uint32_t spu_ctrl_read(void);
uint8_t *spu_get_ram(void);
uint8_t *spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
uint32_t spu_ram_peek(uint32_t pos, void *dst, uint32_t len);
void spu_init(void);

// Event ring.
uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent *out, uint32_t n);
void spu_event_reset(void);

// Rendering and the output ring.
void spu_catch_up(void);
void spu_set_output_gate(SpuOutputGateFn fn);
void spu_set_pcm_overlay(SpuPcmOverlayFn fn);
uint32_t spu_output_available(void);
uint32_t spu_output_pop(int16_t *dst, uint32_t n);
void spu_output_drop(uint32_t n);
void spu_output_flush(void);
uint64_t spu_output_overflow_drops(void);
const SpuShadowTapFrame *spu_shadow_tap_buffer(void);
uint32_t spu_shadow_tap_count(void);

// Save-state section and its netplay digests.
typedef struct SpuPartDigests {
    uint32_t regs;
    uint32_t voices;
    uint32_t rest;
} SpuPartDigests;
uint32_t spu_snapshot_bytes(void);
int spu_snapshot_len_ok(uint32_t len);
void spu_snapshot_write(uint8_t *dst);
int spu_snapshot_read(const uint8_t *src, uint32_t len);
void spu_snapshot_part_digests(SpuPartDigests *out);

// CD audio input.
extern int32_t g_spu_cd_restored;
void spu_cd_audio_push(const int16_t *frames, int32_t n);
void spu_cd_audio_reset(void);
uint32_t spu_cd_snapshot_bytes(void);
void spu_cd_snapshot_write(uint8_t *dst);
int spu_cd_snapshot_read(const uint8_t *src, uint32_t size);

// Mod sample banks and private voices.
int spu_register_sample_bank(uint32_t index, const void *data, uint32_t len);
int32_t spu_sample_bank_epoch(void);
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t regs[8], uint32_t mode);
void spu_private_voice_stop(uint32_t voice_mask);
int spu_private_voice_volume(uint32_t voice, int32_t left, int32_t right);
uint32_t spu_private_voice_active(void);

// Debug getters (no catch-up).
typedef struct SpuDebugInfo {
    uint16_t control;
    uint32_t active_mask;
    int16_t main_vol_l, main_vol_r;
    int16_t cd_vol_l, cd_vol_r;
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
    uint32_t cd_frames;
    uint64_t cd_push_frames;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
} SpuDebugInfo;

typedef struct SpuVoiceDebug {
    int32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, repeat;
    uint32_t block_addr;
    uint32_t repeat_addr;
    uint8_t block_flags;
    int32_t sample_index;
    uint16_t pitch_counter;
    int16_t env_level;
    uint8_t env_phase;
    int16_t cur_vol_l, cur_vol_r;
} SpuVoiceDebug;

typedef struct SpuGlobalDebug {
    uint16_t control;
    uint16_t main_vol_l, main_vol_r;
    uint32_t kon_latch, koff_latch;
    uint32_t pitch_mod, noise_enable, reverb_enable;
    uint32_t endx;
    uint32_t active_mask;
    uint8_t irq_flag;
    uint8_t reverb_writes;
    uint32_t irq_addr_bytes;
    uint32_t rev_base_bytes;
    uint32_t rev_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_mask_l, sweep_mask_r;
    uint8_t main_sweep_bits;
} SpuGlobalDebug;

void spu_debug_info(SpuDebugInfo *out);
void spu_get_voice_state(uint32_t voice, SpuVoiceDebug *out);
void spu_get_global_state(SpuGlobalDebug *out);

// The SPU's 512-entry interpolation table.
extern const int16_t spu_gauss_table[512];

#ifdef __cplusplus
}
#endif
