// The SPU state section: sizes, round trip, the short and private forms,
// the pending-cycle word, refusal without side effects, and the netplay
// digests.

#include <vector>

#include "base/crc32.h"
#include "spu_test_util.h"

using namespace spu_test;

namespace {

class SpuSnapshotTest : public SpuTest {
protected:
    std::vector<uint8_t> section() {
        std::vector<uint8_t> s(spu_snapshot_bytes());
        spu_snapshot_write(s.data());
        return s;
    }
    // Some state worth carrying: a playing voice, reverb, noise, IRQ flag.
    void make_busy() {
        put_block(0x1000, 0x12, 0x02, 0x5A);
        put_block(0x1010, 0x33, 0x03, 0xA5);
        reg(0x180, 0x3FFF);
        reg(0x182, 0x8000 | 0x2000 | 30);
        voice_reg(0, SPU_V_START, 0x1000 / 8);
        voice_reg(0, SPU_V_REPEAT, 0x1000 / 8);
        voice_reg(0, SPU_V_PITCH, 0x0C00);
        voice_reg(0, SPU_V_ADSR_LO, 0x20F3);
        voice_reg(0, SPU_V_VOL_L, 0x8000 | 20);
        reg(0x1A2, 0x4000);
        reg(0x1AA, 0x85C0);
        reg(0x188, 1);
        advance(333);
    }
};

TEST_F(SpuSnapshotTest, SizesAndAcceptedLengths) {
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    for (uint32_t len : {3312u, 3316u, 6456u, 6460u}) EXPECT_TRUE(spu_snapshot_len_ok(len)) << len;
    for (uint32_t len : {0u, 3315u, 3317u, 6459u, 6461u}) EXPECT_FALSE(spu_snapshot_len_ok(len)) << len;
    std::vector<uint8_t> junk(3315);
    EXPECT_EQ(spu_snapshot_read(junk.data(), 3315), 0);
    spu_snapshot_write(nullptr);  // writes nothing, does not crash
}

TEST_F(SpuSnapshotTest, RoundTripReproducesTheSection) {
    make_busy();
    const std::vector<uint8_t> a = section();
    ASSERT_EQ(a.size(), 3316u);
    // Run on, then restore and compare what the SPU writes back.
    advance(1000);
    ASSERT_EQ(spu_snapshot_read(a.data(), uint32_t(a.size())), 1);
    std::vector<uint8_t> b = section();
    EXPECT_EQ(a, b);
    // Restoring empties the output ring.
    EXPECT_EQ(spu_output_available(), 0u);
}

TEST_F(SpuSnapshotTest, RejectedSectionLeavesTheSpuUntouched) {
    make_busy();
    std::vector<uint8_t> good = section();
    advance(500);
    const std::vector<uint8_t> before = section();
    const uint32_t queued = spu_output_available();

    // A bank above 31 in the last guest voice's next-bank field: every field
    // before it decodes fine, the restore must still apply none of them.
    std::vector<uint8_t> bad = good;
    bad[512 + 23 * 114 + 16] = 32;
    EXPECT_EQ(spu_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
    EXPECT_EQ(section(), before);
    EXPECT_EQ(spu_output_available(), queued);

    // A private mode above 3 is refused the same way.
    uint8_t bank[16] = {};
    ASSERT_EQ(spu_register_sample_bank(1, bank, 16), 1);
    const uint16_t regs[8] = {0, 0, 0x1000, 0, 0x00FF, 0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(5, 1, regs, 3), 1);
    std::vector<uint8_t> priv = section();
    ASSERT_EQ(priv.size(), 6460u);
    const std::vector<uint8_t> before_priv = priv;
    priv[3312 + 5 * 131 + 16] = 4;
    EXPECT_EQ(spu_snapshot_read(priv.data(), uint32_t(priv.size())), 0);
    EXPECT_EQ(section(), before_priv);
}

TEST_F(SpuSnapshotTest, ShortFormDisablesPrivateVoicesAndAnchorsTheClock) {
    make_busy();
    std::vector<uint8_t> s = section();
    uint8_t bank[16] = {};
    ASSERT_EQ(spu_register_sample_bank(1, bank, 16), 1);
    const uint16_t regs[8] = {0, 0, 0x1000, 0, 0x00FF, 0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(0, 1, regs, 0), 1);
    ASSERT_EQ(spu_snapshot_bytes(), 6460u);

    advance_cycles(500);  // leave cycles pending
    ASSERT_EQ(spu_snapshot_read(s.data(), 3312), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    // Nothing is pending after a short form: a full sample is needed.
    advance_cycles(767);
    EXPECT_EQ(spu_output_available(), 0u);
    advance_cycles(1);
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuSnapshotTest, LongFormEnablesPrivateVoicesAndCarriesPendingCycles) {
    uint8_t bank[16] = {};
    ASSERT_EQ(spu_register_sample_bank(1, bank, 16), 1);
    const uint16_t regs[8] = {0x1111, 0x2222, 0x1000, 0, 0x00FF, 0, 0, 0x10};
    ASSERT_EQ(spu_private_voice_play(7, 1, regs, 2), 1);
    advance_cycles(768 * 3 + 500);
    std::vector<uint8_t> s = section();
    ASSERT_EQ(s.size(), 6460u);
    EXPECT_EQ(s[6456], 500 & 0xFF);
    EXPECT_EQ(s[6457], 500 >> 8);

    spu_init();
    psx_cycle_count += 10000;
    ASSERT_EQ(spu_snapshot_read(s.data(), 6460), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 6460u);
    EXPECT_EQ(g_spu.private_regs[7][1], 0x2222);
    EXPECT_EQ(g_spu.private_modes[7], 2);
    EXPECT_EQ(spu_output_available(), 0u);
    advance_cycles(267);
    EXPECT_EQ(spu_output_available(), 0u);
    advance_cycles(1);  // 500 carried + 268 = one sample
    EXPECT_EQ(spu_output_available(), 1u);
}

TEST_F(SpuSnapshotTest, DigestsCoverRegistersVoicesAndTheRest) {
    make_busy();
    const std::vector<uint8_t> s = section();
    SpuPartDigests d;
    spu_snapshot_part_digests(&d);
    EXPECT_EQ(d.regs, crc32_compute(s.data(), 512));
    EXPECT_EQ(d.voices, crc32_compute(s.data() + 512, 3248 - 512));
    EXPECT_EQ(d.rest, crc32_compute(s.data() + 3248, s.size() - 3248));
    // A voice change moves only the voice digest.
    g_spu.voices[9].pitch_counter ^= 1;
    SpuPartDigests e;
    spu_snapshot_part_digests(&e);
    EXPECT_EQ(e.regs, d.regs);
    EXPECT_NE(e.voices, d.voices);
    EXPECT_EQ(e.rest, d.rest);
}

}  // namespace
