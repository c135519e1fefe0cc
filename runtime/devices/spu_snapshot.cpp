// The SPU's save-state section (registers, voices, globals, private voices
// while enabled, pending cycles) and the three CRC-32 digests of it that
// netplay compares. Little-endian and packed.
//
// A restore is decoded and checked completely before anything is applied,
// so a rejected section leaves the SPU exactly as it was.

#include <string.h>

#include "devices/section_bytes.h"
#include "devices/spu.h"
#include "devices/spu_state.h"
#include "base/crc32.h"
#include "psx_cycles.h"

namespace {

constexpr uint32_t kRegsBytes = 512;
constexpr uint32_t kVoiceBytes = 114;
constexpr uint32_t kGuestVoicesEnd = kRegsBytes + SPU_GUEST_VOICES * kVoiceBytes;  // 3248
constexpr uint32_t kGlobalsBytes = 64;
constexpr uint32_t kPrivateBytes = SPU_GUEST_VOICES * (16 + 1 + kVoiceBytes);
constexpr uint32_t kShortLen = kGuestVoicesEnd + kGlobalsBytes;  // 3312
constexpr uint32_t kMaxLen = kShortLen + kPrivateBytes + 4;      // 6460

struct Reader {
    const uint8_t *p;
    const uint8_t *end;
    bool ok = true;
    uint32_t u8() {
        if (p >= end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    uint32_t u16() {
        const uint32_t lo = u8();
        return lo | (u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (u16() << 16);
    }
};

void write_voice(SectionOut &w, const SpuVoice &v, const SpuSweepEnv sweep[2]) {
    w.u32(uint32_t(v.active));
    w.u32(v.block_addr);
    w.u32(v.repeat_addr);
    w.u32(uint32_t(v.bank));
    w.u32(uint32_t(v.next_bank));
    for (int16_t s : v.samples) w.u16(uint16_t(s));
    for (int16_t s : v.history) w.u16(uint16_t(s));
    w.u32(uint32_t(v.sample_index));
    w.u32(v.pitch_counter);
    w.u16(uint16_t(v.s1));
    w.u16(uint16_t(v.s2));
    w.u8(v.block_flags);
    w.u16(uint16_t(v.env_level));
    w.u32(uint32_t(v.env_counter));
    w.u8(v.env_phase);
    for (int side = 0; side < 2; ++side) {
        w.u16(uint16_t(sweep[side].level));
        w.u32(uint32_t(sweep[side].counter));
    }
}

void read_voice(Reader &r, SpuVoice &v, SpuSweepEnv sweep[2]) {
    v.active = int32_t(r.u32());
    v.block_addr = r.u32();
    v.repeat_addr = r.u32();
    v.bank = int32_t(r.u32());
    v.next_bank = int32_t(r.u32());
    for (int16_t &s : v.samples) s = int16_t(r.u16());
    for (int16_t &s : v.history) s = int16_t(r.u16());
    v.sample_index = int32_t(r.u32());
    v.pitch_counter = r.u32();
    v.s1 = int16_t(r.u16());
    v.s2 = int16_t(r.u16());
    v.block_flags = uint8_t(r.u8());
    v.env_level = int16_t(r.u16());
    v.env_counter = int32_t(r.u32());
    v.env_phase = uint8_t(r.u8());
    for (int side = 0; side < 2; ++side) {
        sweep[side].level = int16_t(r.u16());
        sweep[side].counter = int32_t(r.u32());
    }
}

bool bank_ok(int32_t bank) { return uint32_t(bank) <= 31u; }

// Everything a section carries, decoded before it is applied.
struct Staged {
    uint16_t regs[256];
    SpuVoice voices[SPU_ALL_VOICES];
    SpuSweepEnv sweeps[SPU_ALL_VOICES][2];
    uint16_t private_regs[SPU_GUEST_VOICES][8];
    uint8_t private_modes[SPU_GUEST_VOICES];
    uint32_t transfer_addr, key_on_count, endx_latch, kon_latch, koff_latch;
    uint8_t irq_flag;
    uint16_t noise_lfsr;
    int32_t noise_timer;
    uint32_t rev_cur;
    uint8_t rev_phase;
    int32_t hold_l, hold_r, out_l, out_r;
    uint32_t capture_pos;
    SpuSweepEnv main_sweep[2];
    uint32_t pending;
};

Staged s_staged;
uint8_t s_digest_buf[kMaxLen];

}  // namespace

extern "C" {

uint32_t spu_snapshot_bytes(void) { return g_spu.private_enabled ? kMaxLen : kShortLen + 4; }

int spu_snapshot_len_ok(uint32_t len) {
    return len == kShortLen || len == kShortLen + 4 || len == kMaxLen - 4 || len == kMaxLen;
}

void spu_snapshot_write(uint8_t *dst) {
    spu_catch_up();
    if (!dst) return;
    SectionOut w{dst};
    for (uint16_t r : g_spu.spu_regs) w.u16(r);
    for (uint32_t v = 0; v < SPU_GUEST_VOICES; ++v) write_voice(w, g_spu.voices[v], g_spu.sweep_voice_env[v]);
    w.u32(g_spu.transfer_addr);
    w.u32(g_spu.key_on_count);
    w.u32(g_spu.endx_latch);
    w.u32(g_spu.kon_latch);
    w.u32(g_spu.koff_latch);
    w.u8(g_spu.irq_flag);
    w.u16(g_spu.noise_lfsr);
    w.u32(uint32_t(g_spu.noise_timer));
    w.u32(g_spu.rev_cur);
    w.u8(g_spu.rev_phase);
    w.u32(uint32_t(g_spu.rev_in_hold_l));
    w.u32(uint32_t(g_spu.rev_in_hold_r));
    w.u32(uint32_t(g_spu.rev_out_l));
    w.u32(uint32_t(g_spu.rev_out_r));
    w.u32(g_spu.capture_pos);
    for (int side = 0; side < 2; ++side) {
        w.u16(uint16_t(g_spu.sweep_main_env[side].level));
        w.u32(uint32_t(g_spu.sweep_main_env[side].counter));
    }
    if (g_spu.private_enabled) {
        for (uint32_t i = 0; i < SPU_GUEST_VOICES; ++i) {
            for (uint16_t r : g_spu.private_regs[i]) w.u16(r);
            w.u8(g_spu.private_modes[i]);
            const uint32_t v = SPU_GUEST_VOICES + i;
            write_voice(w, g_spu.voices[v], g_spu.sweep_voice_env[v]);
        }
    }
    w.u32(uint32_t(psx_get_cycle_count() - g_spu.s_clock));
}

int spu_snapshot_read(const uint8_t *src, uint32_t len) {
    if (!src || !spu_snapshot_len_ok(len)) return 0;
    const bool with_private = len >= kMaxLen - 4;
    const bool with_pending = len == kShortLen + 4 || len == kMaxLen;

    Staged &s = s_staged;
    memset(&s, 0, sizeof s);
    Reader r{src, src + len};
    for (uint16_t &reg : s.regs) reg = uint16_t(r.u16());
    for (uint32_t v = 0; v < SPU_GUEST_VOICES; ++v) read_voice(r, s.voices[v], s.sweeps[v]);
    s.transfer_addr = r.u32();
    s.key_on_count = r.u32();
    s.endx_latch = r.u32();
    s.kon_latch = r.u32();
    s.koff_latch = r.u32();
    s.irq_flag = uint8_t(r.u8());
    s.noise_lfsr = uint16_t(r.u16());
    s.noise_timer = int32_t(r.u32());
    s.rev_cur = r.u32();
    s.rev_phase = uint8_t(r.u8());
    s.hold_l = int32_t(r.u32());
    s.hold_r = int32_t(r.u32());
    s.out_l = int32_t(r.u32());
    s.out_r = int32_t(r.u32());
    s.capture_pos = r.u32();
    for (int side = 0; side < 2; ++side) {
        s.main_sweep[side].level = int16_t(r.u16());
        s.main_sweep[side].counter = int32_t(r.u32());
    }
    if (with_private) {
        for (uint32_t i = 0; i < SPU_GUEST_VOICES; ++i) {
            for (uint16_t &reg : s.private_regs[i]) reg = uint16_t(r.u16());
            s.private_modes[i] = uint8_t(r.u8());
            const uint32_t v = SPU_GUEST_VOICES + i;
            read_voice(r, s.voices[v], s.sweeps[v]);
        }
    }
    s.pending = with_pending ? r.u32() : 0;

    // Validate everything before touching the device.
    if (!r.ok) return 0;
    const uint32_t nvoices = with_private ? SPU_ALL_VOICES : SPU_GUEST_VOICES;
    for (uint32_t v = 0; v < nvoices; ++v)
        if (!bank_ok(s.voices[v].bank) || !bank_ok(s.voices[v].next_bank)) return 0;
    for (uint32_t i = 0; i < SPU_GUEST_VOICES; ++i)
        if (s.private_modes[i] > 3) return 0;

    memcpy(g_spu.spu_regs, s.regs, sizeof s.regs);
    memcpy(g_spu.voices, s.voices, sizeof s.voices);
    memcpy(g_spu.sweep_voice_env, s.sweeps, sizeof s.sweeps);
    memcpy(g_spu.private_regs, s.private_regs, sizeof s.private_regs);
    memcpy(g_spu.private_modes, s.private_modes, sizeof s.private_modes);
    g_spu.private_enabled = with_private ? 1 : 0;
    g_spu.transfer_addr = s.transfer_addr;
    g_spu.key_on_count = s.key_on_count;
    g_spu.endx_latch = s.endx_latch;
    g_spu.kon_latch = s.kon_latch;
    g_spu.koff_latch = s.koff_latch;
    g_spu.irq_flag = s.irq_flag;
    g_spu.noise_lfsr = s.noise_lfsr;
    g_spu.noise_timer = s.noise_timer;
    g_spu.rev_cur = s.rev_cur;
    g_spu.rev_phase = s.rev_phase;
    g_spu.rev_in_hold_l = s.hold_l;
    g_spu.rev_in_hold_r = s.hold_r;
    g_spu.rev_out_l = s.out_l;
    g_spu.rev_out_r = s.out_r;
    g_spu.capture_pos = s.capture_pos;
    g_spu.sweep_main_env[0] = s.main_sweep[0];
    g_spu.sweep_main_env[1] = s.main_sweep[1];

    const uint64_t now = psx_get_cycle_count();
    const uint64_t carried = s.pending % SPU_CYCLES_PER_SAMPLE;
    g_spu.s_clock = now >= carried ? now - carried : now;
    g_spu.s_clock_valid = 1;
    spu_output_flush();
    return 1;
}

void spu_snapshot_part_digests(SpuPartDigests *out) {
    if (!out) return;
    out->regs = out->voices = out->rest = 0;
    const uint32_t len = spu_snapshot_bytes();
    spu_snapshot_write(s_digest_buf);
    out->regs = crc32_compute(s_digest_buf, kRegsBytes);
    out->voices = crc32_compute(s_digest_buf + kRegsBytes, kGuestVoicesEnd - kRegsBytes);
    out->rest = crc32_compute(s_digest_buf + kGuestVoicesEnd, len - kGuestVoicesEnd);
}

}  // extern "C"
