// The SPU's save-state section (registers, voices, globals, private voices
// while enabled, pending cycles) and the three CRC-32 digests of it that
// netplay compares. Little-endian and packed.
//
// A restore checks the whole section before anything is applied, so a
// rejected section leaves the SPU exactly as it was.

#include <string.h>

#include "base/crc32.h"
#include "devices/section_fields.h"
#include "devices/spu.h"
#include "devices/spu_state.h"
#include "psx_cycles.h"

namespace {

constexpr uint32_t kRegsBytes = 512;
constexpr uint32_t kVoiceBytes = 114;
constexpr uint32_t kGuestVoicesEnd = kRegsBytes + SPU_GUEST_VOICES * kVoiceBytes;  // 3248
constexpr uint32_t kGlobalsBytes = 64;
constexpr uint32_t kPrivateBytes = SPU_GUEST_VOICES * (16 + 1 + kVoiceBytes);
constexpr uint32_t kShortLen = kGuestVoicesEnd + kGlobalsBytes;  // 3312
constexpr uint32_t kMaxLen = kShortLen + kPrivateBytes + 4;      // 6460

// Records of the section's fields. Voices, sweep pairs, private registers
// and modes are arrays in the SPU state, walked voice by voice.
enum : uint8_t { kSpu, kVoice, kSweeps, kPrivateRegs, kPrivateModes, kPending };

using SweepPair = SpuSweepEnv[2];

// Level and counter of the left (side 0) or right (side 1) sweep of a pair.
constexpr section_fields::Field sweep_level(int side, const char *name) {
    return section_fields::value<decltype(SpuSweepEnv::level)>(
        name, kSweeps, side * sizeof(SpuSweepEnv) + offsetof(SpuSweepEnv, level), 2);
}
constexpr section_fields::Field sweep_counter(int side, const char *name) {
    return section_fields::value<decltype(SpuSweepEnv::counter)>(
        name, kSweeps, side * sizeof(SpuSweepEnv) + offsetof(SpuSweepEnv, counter), 4);
}

// One voice record (114 bytes): playback and envelope, then the left and
// right volume sweeps. A bank above 31 names no sample bank.
constexpr auto kVoiceFields = section_fields::list({
    SECTION_FIELD(kVoice, SpuVoice, active, 4),
    SECTION_FIELD(kVoice, SpuVoice, block_addr, 4),
    SECTION_FIELD(kVoice, SpuVoice, repeat_addr, 4),
    SECTION_FIELD(kVoice, SpuVoice, bank, 4).range(0, 31),
    SECTION_FIELD(kVoice, SpuVoice, next_bank, 4).range(0, 31),
    SECTION_FIELD(kVoice, SpuVoice, samples, 2),
    SECTION_FIELD(kVoice, SpuVoice, history, 2),
    SECTION_FIELD(kVoice, SpuVoice, sample_index, 4),
    SECTION_FIELD(kVoice, SpuVoice, pitch_counter, 4),
    SECTION_FIELD(kVoice, SpuVoice, s1, 2),
    SECTION_FIELD(kVoice, SpuVoice, s2, 2),
    SECTION_FIELD(kVoice, SpuVoice, block_flags, 1),
    SECTION_FIELD(kVoice, SpuVoice, env_level, 2),
    SECTION_FIELD(kVoice, SpuVoice, env_counter, 4),
    SECTION_FIELD(kVoice, SpuVoice, env_phase, 1),
    sweep_level(0, "left sweep level"),
    sweep_counter(0, "left sweep counter"),
    sweep_level(1, "right sweep level"),
    sweep_counter(1, "right sweep counter"),
});

constexpr auto kRegsFields = section_fields::list({
    SECTION_FIELD(kSpu, SpuState, spu_regs, 2),
});

constexpr auto kGlobalFields = section_fields::list({
    SECTION_FIELD(kSpu, SpuState, transfer_addr, 4),
    SECTION_FIELD(kSpu, SpuState, key_on_count, 4),
    SECTION_FIELD(kSpu, SpuState, endx_latch, 4),
    SECTION_FIELD(kSpu, SpuState, kon_latch, 4),
    SECTION_FIELD(kSpu, SpuState, koff_latch, 4),
    SECTION_FIELD(kSpu, SpuState, irq_flag, 1),
    SECTION_FIELD(kSpu, SpuState, noise_lfsr, 2),
    SECTION_FIELD(kSpu, SpuState, noise_timer, 4),
    SECTION_FIELD(kSpu, SpuState, rev_cur, 4),
    SECTION_FIELD(kSpu, SpuState, rev_phase, 1),
    SECTION_FIELD(kSpu, SpuState, rev_in_hold_l, 4),
    SECTION_FIELD(kSpu, SpuState, rev_in_hold_r, 4),
    SECTION_FIELD(kSpu, SpuState, rev_out_l, 4),
    SECTION_FIELD(kSpu, SpuState, rev_out_r, 4),
    SECTION_FIELD(kSpu, SpuState, capture_pos, 4),
    SECTION_FIELD(kSpu, SpuState, sweep_main_env[0].level, 2),
    SECTION_FIELD(kSpu, SpuState, sweep_main_env[0].counter, 4),
    SECTION_FIELD(kSpu, SpuState, sweep_main_env[1].level, 2),
    SECTION_FIELD(kSpu, SpuState, sweep_main_env[1].counter, 4),
});

// A private voice: its eight registers, its mode (bit 0 noise, bit 1
// reverb input), then the record of voice 24 + i.
constexpr auto kPrivateVoiceFields =
    section_fields::join(section_fields::list({
                             section_fields::value<uint16_t[8]>("private_regs", kPrivateRegs, 0, 2),
                             section_fields::value<uint8_t>("private_modes", kPrivateModes, 0, 1).range(0, 3),
                         }),
                         kVoiceFields);

constexpr auto kPendingFields = section_fields::list({
    section_fields::value<uint32_t>("pending cycles", kPending, 0, 4),
});

// Registers, guest voices and globals: every form of the section has them.
constexpr section_fields::Group kCore[] = {
    kRegsFields,
    section_fields::Group(kVoiceFields)
        .times(SPU_GUEST_VOICES)
        .moving(kVoice, sizeof(SpuVoice))
        .moving(kSweeps, sizeof(SweepPair)),
    kGlobalFields,
};
// Present while private voices are enabled.
constexpr section_fields::Group kPrivatePart[] = {
    section_fields::Group(kPrivateVoiceFields)
        .times(SPU_GUEST_VOICES)
        .moving(kPrivateRegs, sizeof(g_spu.private_regs[0]))
        .moving(kPrivateModes, 1)
        .moving(kVoice, sizeof(SpuVoice), SPU_GUEST_VOICES * sizeof(SpuVoice))
        .moving(kSweeps, sizeof(SweepPair), SPU_GUEST_VOICES * sizeof(SweepPair)),
};
// The guest cycles not yet rendered, in the forms that carry them.
constexpr section_fields::Group kPendingPart[] = {kPendingFields};

static_assert(section_fields::bytes(kCore) == kShortLen);
static_assert(section_fields::offset_of(kCore, "transfer_addr") == kGuestVoicesEnd);
static_assert(section_fields::bytes(kPrivatePart) == kPrivateBytes);
static_assert(section_fields::bytes(kPendingPart) == 4);

section_fields::Records spu_section_records(uint32_t *pending) {
    return {&g_spu, g_spu.voices, g_spu.sweep_voice_env, g_spu.private_regs, g_spu.private_modes, pending};
}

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
    uint32_t pending = uint32_t(psx_get_cycle_count() - g_spu.s_clock);
    const section_fields::Records rec = spu_section_records(&pending);
    uint8_t *out = section_fields::write(kCore, rec, dst);
    if (g_spu.private_enabled) out = section_fields::write(kPrivatePart, rec, out);
    section_fields::write(kPendingPart, rec, out);
}

int spu_snapshot_read(const uint8_t *src, uint32_t len) {
    if (!src || !spu_snapshot_len_ok(len)) return 0;
    const bool with_private = len >= kMaxLen - 4;
    const bool with_pending = len == kShortLen + 4 || len == kMaxLen;

    // Check everything before touching the SPU.
    if (section_fields::first_fault(kCore, src)) return 0;
    if (with_private && section_fields::first_fault(kPrivatePart, src + kShortLen, kShortLen)) return 0;

    // A section without private voices turns them off and clears them.
    if (!with_private) {
        memset(g_spu.private_regs, 0, sizeof g_spu.private_regs);
        memset(g_spu.private_modes, 0, sizeof g_spu.private_modes);
        memset(g_spu.voices + SPU_GUEST_VOICES, 0, sizeof(SpuVoice) * (SPU_ALL_VOICES - SPU_GUEST_VOICES));
        memset(g_spu.sweep_voice_env + SPU_GUEST_VOICES, 0,
               sizeof(SweepPair) * (SPU_ALL_VOICES - SPU_GUEST_VOICES));
    }
    uint32_t pending = 0;
    const section_fields::Records rec = spu_section_records(&pending);
    const uint8_t *in = section_fields::read(kCore, rec, src);
    if (with_private) in = section_fields::read(kPrivatePart, rec, in);
    if (with_pending) section_fields::read(kPendingPart, rec, in);
    g_spu.private_enabled = with_private ? 1 : 0;

    const uint64_t now = psx_get_cycle_count();
    const uint64_t carried = pending % SPU_CYCLES_PER_SAMPLE;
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
