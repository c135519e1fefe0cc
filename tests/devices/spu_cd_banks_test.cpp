// CD audio ring capacity, overflow and its section; mod sample banks,
// next-key-on binding and private voices.

#include <vector>

#include "spu_test_util.h"

using namespace spu_test;

namespace {

// Drives the SPU through its public calls and registers, then checks counters, snapshot bytes,
// popped samples and the global voice state. The CD tests push frames that carry their own running
// number, so reading the snapshot shows which frames survived an overflow and in what order. The
// bank tests register ADPCM blocks outside sound RAM, then play them through a guest voice bound
// before its key-on or through a private voice. Rendering happens only when a test advances the
// clock, so register writes and pushes must come before it.
class SpuCdTest : public SpuTest {};

// The left sample holds the low 15 bits of the frame number and the right one the rest, so neither
// goes negative. Frame 47200 becomes left 14432, right 1.
std::vector<int16_t> numbered_frames(uint32_t n, uint32_t first) {
    std::vector<int16_t> f(size_t(n) * 2);
    for (uint32_t i = 0; i < n; ++i) {
        f[i * 2] = int16_t((first + i) & 0x7FFF);
        f[i * 2 + 1] = int16_t((first + i) >> 15);
    }
    return f;
}

// The section is a 4-byte count followed by 4 bytes a frame, left then right, low byte first,
// oldest frame first. The ring must hold at least one frame, or bytes 4 to 7 lie past the buffer.
uint32_t oldest_cd_frame() {
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(sec.data());
    return uint32_t(sec[4] | (sec[5] << 8)) | (uint32_t(sec[6] | (sec[7] << 8)) << 15);
}

TEST_F(SpuCdTest, OversizedPushKeepsTheLastFullRing) {
    const auto f = numbered_frames(400000, 0);
    spu_cd_audio_push(f.data(), 400000);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames, 352800u);
    EXPECT_EQ(info.cd_overflow_frames, 47200u);
    // Frames cut from a push larger than the ring count as overflow but not as pushed.
    EXPECT_EQ(info.cd_push_frames, 352800u);
    EXPECT_EQ(oldest_cd_frame(), 47200u);
    EXPECT_EQ(audio_trace_tap_total(AUDIO_TRACE_TAP_CD_IN) > 0, true);
}

TEST_F(SpuCdTest, PushIntoNearlyFullRingDropsOldest) {
    const auto a = numbered_frames(352795, 0);
    spu_cd_audio_push(a.data(), 352795);
    // The numbering carries on from the first push. 352795 + 10 is 5 more than the ring holds, so
    // frames 0 to 4 go.
    const auto b = numbered_frames(10, 352795);
    spu_cd_audio_push(b.data(), 10);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames, 352800u);
    EXPECT_EQ(info.cd_overflow_frames, 5u);
    EXPECT_EQ(oldest_cd_frame(), 5u);
    spu_cd_audio_push(nullptr, 4);
    spu_cd_audio_push(b.data(), 0);
    spu_debug_info(&info);
    // Frames displaced later stay counted as pushed: 352795 + 10. The null push and the empty one
    // add nothing.
    EXPECT_EQ(info.cd_push_frames, 352805u);
    spu_cd_audio_reset();
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames, 0u);
    EXPECT_EQ(info.cd_push_frames, 0u);
    EXPECT_EQ(info.cd_overflow_frames, 0u);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 4u);
    // The ring starts over: the next frames are the oldest, none of the old
    // ones is counted.
    const auto c = numbered_frames(3, 900);
    spu_cd_audio_push(c.data(), 3);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 16u);
    EXPECT_EQ(oldest_cd_frame(), 900u);
}

// Frames written across the ring's end read back in push order.
TEST_F(SpuCdTest, PushAcrossTheRingsEndKeepsItsOrder) {
    const auto a = numbered_frames(352795, 0);
    spu_cd_audio_push(a.data(), 352795);
    const auto b = numbered_frames(12, 352795);  // 5 before the end, 7 after
    spu_cd_audio_push(b.data(), 12);
    std::vector<uint8_t> sec(spu_cd_snapshot_bytes());
    ASSERT_EQ(sec.size(), 4u + 4u * 352800u);
    spu_cd_snapshot_write(sec.data());
    auto frame = [&](uint32_t k) {
        const uint8_t *p = &sec[4 + size_t(k) * 4];
        return uint32_t(p[0] | (p[1] << 8)) | (uint32_t(p[2] | (p[3] << 8)) << 15);
    };
    EXPECT_EQ(frame(0), 7u);  // the 7 oldest made room
    // The range straddles the seam: frame 352799 sits in the ring's last slot and 352800 in its
    // first, at k 352792 and 352793.
    for (uint32_t k = 352780; k < 352800; ++k) EXPECT_EQ(frame(k), k + 7u) << k;
}

TEST_F(SpuCdTest, SectionLengthMustMatchItsCount) {
    // The count says 2 frames, which needs 4 + 2 * 4 = 12 bytes, but only one frame follows.
    const uint8_t bad[8] = {2, 0, 0, 0, 1, 0, 2, 0};
    // Cleared first so that a refused read can be seen to leave it alone.
    g_spu_cd_restored = 0;
    EXPECT_EQ(spu_cd_snapshot_read(bad, 8), 0);
    EXPECT_EQ(g_spu_cd_restored, 0);
    EXPECT_EQ(spu_cd_snapshot_read(nullptr, 12), 0);
    EXPECT_EQ(spu_cd_snapshot_read(bad, 3), 0);
    const uint8_t good[12] = {2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0};
    EXPECT_EQ(spu_cd_snapshot_read(good, 12), 1);
    EXPECT_EQ(g_spu_cd_restored, 1);
    EXPECT_EQ(spu_cd_snapshot_bytes(), 12u);
    uint8_t back[12];
    spu_cd_snapshot_write(back);
    EXPECT_EQ(memcmp(back, good, 12), 0);
    // The mixer then plays them in order.
    reg(0x180, 0x3FFF);
    reg(0x1B0, 0x7FFF);
    reg(0x1AA, 0x8001);
    advance(2);
    int16_t out[4];
    ASSERT_EQ(spu_output_pop(out, 2), 2u);
    EXPECT_EQ(out[0], 0);  // 1 * 0x7FFF >> 15 is 0
    EXPECT_EQ(out[2], 1);  // 3 * 0x7FFF >> 15 = 2, * 0x7FFE >> 15 = 1
}

class SpuBankTest : public SpuTest {};

TEST_F(SpuBankTest, RegistrationRules) {
    uint8_t a[16] = {0x00, 0x00, 0x11};
    uint8_t b[16] = {0x00, 0x00, 0x22};
    uint8_t big[32] = {};
    EXPECT_EQ(spu_register_sample_bank(5, a, 16), 1);
    EXPECT_EQ(spu_register_sample_bank(5, a, 16), 1);
    // A taken id keeps its first contents: other bytes or another length are refused.
    EXPECT_EQ(spu_register_sample_bank(5, b, 16), 0);
    EXPECT_EQ(spu_register_sample_bank(5, big, 32), 0);
    EXPECT_EQ(g_spu.sample_banks[5].data[2], 0x11);
    EXPECT_EQ(spu_register_sample_bank(0, a, 16), 0);
    EXPECT_EQ(spu_register_sample_bank(32, a, 16), 0);
    EXPECT_EQ(spu_register_sample_bank(6, a, 24), 0);
    EXPECT_EQ(spu_register_sample_bank(6, nullptr, 16), 0);
    // 0x80010 is a multiple of 16, so it is the size limit that refuses it, unlike the 24 bytes
    // above.
    std::vector<uint8_t> huge(0x80010);
    EXPECT_EQ(spu_register_sample_bank(6, huge.data(), 0x80010), 0);

    const int32_t epoch = spu_sample_bank_epoch();
    EXPECT_NE(epoch, 0);
    spu_init();
    // The epoch steps once per init and skips 0 when it wraps.
    EXPECT_EQ(spu_sample_bank_epoch(), epoch + 1 == 0 ? 1 : epoch + 1);
    EXPECT_EQ(g_spu.sample_banks[5].data, nullptr);
    EXPECT_EQ(spu_register_sample_bank(5, b, 16), 1);
}

TEST_F(SpuBankTest, BindingChoosesTheNextKeyOnsSource) {
    // Bank 7 is not registered and guest voices end at 23. Bank 0 stands for sound RAM and needs
    // no registration.
    EXPECT_EQ(spu_bind_next_voice_bank(3, 7), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(24, 0), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 0), 1);

    // Bank 9 holds one block of nibble 1 at shift 12 (decodes to 1s).
    uint8_t block[16];
    memset(block, 0x11, sizeof block);
    block[0] = 0x0C;
    block[1] = 0x00;
    ASSERT_EQ(spu_register_sample_bank(9, block, 16), 1);
    ASSERT_EQ(spu_bind_next_voice_bank(3, 9), 1);
    reg(0x1AA, 0x8000);
    voice_reg(3, SPU_V_ADSR_LO, 0x00FF);
    reg(0x188, 1u << 3);
    EXPECT_EQ(g_spu.voices[3].bank, 9);
    // Key-on consumes the binding, so it serves one key-on only.
    EXPECT_EQ(g_spu.voices[3].next_bank, 0);
    advance(1);
    EXPECT_EQ(g_spu.voices[3].samples[0], 1);
    // The next key-on is back on sound RAM.
    reg(0x188, 1u << 3);
    EXPECT_EQ(g_spu.voices[3].bank, 0);
}

TEST_F(SpuBankTest, PrivateVoiceBeyondItsBankPlaysSilenceAndStops) {
    uint8_t block[16] = {0x00, 0x00};
    ASSERT_EQ(spu_register_sample_bank(1, block, 16), 1);
    // The start address counts 8-byte units: 2 is byte 16, just past the bank's single block.
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 2 /* byte 16 */, 0x00FF, 0, 0, 0};
    EXPECT_EQ(spu_private_voice_play(0, 2, regs, 0), 0);  // bank 2 not registered
    EXPECT_EQ(spu_private_voice_play(24, 1, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 1, regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(0, 1, nullptr, 0), 0);
    // None of the refused calls switched private voices on.
    EXPECT_EQ(g_spu.private_enabled, 0);
    ASSERT_EQ(spu_private_voice_play(0, 1, regs, 0), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    EXPECT_EQ(spu_snapshot_bytes(), 6460u);
    reg(0x1AA, 0x8000);
    // At pitch 0x1000 one block lasts 28 samples. The voice stays active through that silent block
    // and stops on the next sample.
    advance(28);
    EXPECT_EQ(spu_private_voice_active(), 1u);
    advance(1);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    // Private voices never touch the guest's end flags or active mask.
    EXPECT_EQ(rd(0x19C), 0u);
    EXPECT_EQ(count_events(SPU_EVENT_END_STOP), 1);
    SpuEvent ev[4];
    ASSERT_EQ(spu_event_get(ev, 4), 2u);
    // Private voice n reports as voice 24 + n, after the guest's 24.
    EXPECT_EQ(ev[0].voice, 24);
    EXPECT_EQ(ev[0].pitch, 0x1000);
}

TEST_F(SpuBankTest, PrivateVoiceMixesAndStops) {
    uint8_t block[16];
    memset(block, 0x77, sizeof block);
    block[0] = 0x00;
    block[1] = 0x02;  // repeat flag without end: plays on
    ASSERT_EQ(spu_register_sample_bank(4, block, 16), 1);
    // Only the left volume is set, while both main volumes are up, so a silent right channel comes
    // from the voice itself.
    const uint16_t regs[8] = {0x3FFF, 0, 0x1000, 0, 0x00FF, 0, 0, 0};
    reg(0x180, 0x3FFF);
    reg(0x182, 0x3FFF);
    reg(0x1AA, 0x8000);
    ASSERT_EQ(spu_private_voice_play(2, 4, regs, 0), 1);
    advance(4);
    int16_t out[8];
    ASSERT_EQ(spu_output_pop(out, 4), 4u);
    // Checks the fourth frame's left sample, once the voice has had a few samples to rise from
    // silence.
    EXPECT_GT(out[6], 0);
    EXPECT_EQ(out[7], 0);
    // The swapped volumes apply from the next rendered sample, without a new key-on.
    EXPECT_EQ(spu_private_voice_volume(2, 0x0000, 0x3FFF), 1);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
    advance(1);
    ASSERT_EQ(spu_output_pop(out, 1), 1u);
    EXPECT_EQ(out[0], 0);
    EXPECT_GT(out[1], 0);
    // Takes a bit mask, not an index. The voice enters its release phase instead of being cut off.
    spu_private_voice_stop(1u << 2);
    EXPECT_EQ(g_spu.voices[24 + 2].env_phase, 3);
    SpuGlobalDebug g;
    spu_get_global_state(&g);
    EXPECT_EQ(g.active_mask, 0u);
}

}  // namespace
