// Register window, IRQ address test, status composition, manual and DMA
// transfers, sound RAM peek and the event ring.

#include <vector>

#include "device_test_util.h"
#include "spu_test_util.h"

using namespace spu_test;

namespace {

class SpuRegsTest : public SpuTest {};

TEST_F(SpuRegsTest, IrqFiresOnceUntilAcknowledged) {
    devices_test::IrqRecorder rec;
    reg(0x1A6, 0x100);   // transfer address 0x800
    reg(0x1AA, 0x0040);  // IRQ enable
    reg(0x1A4, 0x100);   // IRQ address = transfer address / 8: fires at once
    EXPECT_EQ(devices_test::irq_log().count(9), 1);
    EXPECT_EQ(rd(0x1AE) & 0x40u, 0x40u);
    reg(0x1A4, 0x100);   // still flagged: nothing more
    reg(0x1A8, 0x1234);  // FIFO write at the matching unit
    EXPECT_EQ(devices_test::irq_log().count(9), 1);
    EXPECT_EQ(count_events(SPU_EVENT_IRQ), 1);

    reg(0x1AA, 0x0000);  // acknowledge
    EXPECT_EQ(rd(0x1AE) & 0x40u, 0u);
    reg(0x1A6, 0x100);
    reg(0x1AA, 0x0040);  // re-enabling tests the transfer address again
    EXPECT_EQ(devices_test::irq_log().count(9), 2);
    SpuEvent ev[4];
    const uint32_t n = spu_event_get(ev, 4);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(ev[1].kind, SPU_EVENT_IRQ);
    EXPECT_EQ(ev[1].voice, 0xFF);
    EXPECT_EQ(ev[1].address, 0x800u);
    EXPECT_EQ(ev[1].seq, 1u);
}

TEST_F(SpuRegsTest, IrqFromVoiceFetchAndDma) {
    devices_test::IrqRecorder rec;
    reg(0x1A4, 0x3000 / 8 + 1);  // second unit of a 16-byte block
    reg(0x1AA, 0x8040);
    voice_reg(0, SPU_V_START, 0x3000 / 8);
    voice_reg(0, SPU_V_ADSR_LO, 0x00FF);
    reg(0x188, 1);
    advance(1);
    EXPECT_EQ(devices_test::irq_log().count(9), 1);
    EXPECT_EQ(devices_test::irq_log().raises[0].tag, 0x3008u);

    reg(0x1AA, 0x0000);
    reg(0x1A4, 0x500);
    reg(0x1A6, 0x4FF);  // DMA words at 0x27F8, 0x27FC, 0x2800 ...
    reg(0x1AA, 0x0040);
    spu_dma_write(1);
    spu_dma_write(2);
    EXPECT_EQ(devices_test::irq_log().count(9), 1);
    spu_dma_write(3);
    EXPECT_EQ(devices_test::irq_log().count(9), 2);
}

TEST_F(SpuRegsTest, StatusComposition) {
    reg(0x1AA, 0x003F);
    EXPECT_EQ(rd(0x1AE), 0x3Fu | 0x80u);
    reg(0x1AA, 0x001F);
    EXPECT_EQ(rd(0x1AE), 0x1Fu);
    // Bit 11 follows the capture half, toggling every 256 samples.
    reg(0x1AA, 0x8000);
    advance(255);
    EXPECT_EQ(rd(0x1AE) & 0x800u, 0u);
    advance(1);
    EXPECT_EQ(rd(0x1AE) & 0x800u, 0x800u);
    advance(256);
    EXPECT_EQ(rd(0x1AE) & 0x800u, 0u);
}

TEST_F(SpuRegsTest, DmaAndFifoWrapAtTheEndOfSoundRam) {
    uint8_t *ram = spu_get_ram_ptr();
    reg(0x1A6, 0xFFFF);  // 0x7FFF8
    reg(0x1A8, 0x1111);
    reg(0x1A8, 0x2222);
    reg(0x1A8, 0x3333);          // 0x7FFFC; now at 0x7FFFE
    spu_dma_write(0xAABBCCDDu);  // would pass the end: dropped, address wraps to 2
    spu_dma_write(0x44332211u);
    EXPECT_EQ(ram[0x7FFF8], 0x11);
    EXPECT_EQ(ram[0x7FFFC], 0x33);
    EXPECT_EQ(ram[0x7FFFE], 0x00);
    EXPECT_EQ(ram[0x7FFFF], 0x00);
    EXPECT_EQ(ram[0], 0x00);
    EXPECT_EQ(ram[2], 0x11);
    EXPECT_EQ(ram[5], 0x44);

    reg(0x1A6, 0);
    EXPECT_EQ(spu_dma_read(), 0x22110000u);
    reg(0x1A6, 0xFFFF);
    EXPECT_EQ(spu_dma_read(), 0x22221111u);
    EXPECT_EQ(spu_dma_read(), 0x00003333u);  // 0x7FFFC..0x7FFFF still fits
    EXPECT_EQ(spu_dma_read(), 0x22110000u);  // wrapped to 0
    reg(0x1A6, 0xFFFF);
    for (int i = 0; i < 3; ++i) reg(0x1A8, 0);
    EXPECT_EQ(spu_dma_read(), 0u);           // 0x7FFFE would pass the end
    EXPECT_EQ(spu_dma_read(), 0x44332211u);  // wrapped to 2
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuRegsTest, WindowEdgesAndNarrowStores) {
    reg(0x1A0, 0xBEEF);
    EXPECT_EQ(rd(0x1A0), 0xBEEFu);  // stored only
    spu_write(0x1F801E10, 0x1234);  // beyond the register file: ignored
    EXPECT_EQ(spu_read(0x1F801E10), 0u);
    EXPECT_EQ(spu_read(0x1F801E60), 0u);
    EXPECT_EQ(spu_read(0x1F801FFE), 0u);
    // A byte store at an odd address lands in the register holding it; from
    // 0x1F801D80 on its side effects need the even address.
    spu_write(0x1F801C01, 0x40);
    EXPECT_EQ(rd(0), 0x40u);
    EXPECT_EQ(spu_read(0x1F801E00), 0x80u);
    voice_reg(0, SPU_V_ADSR_LO, 0x00FF);
    spu_write(0x1F801D89, 0x01);  // odd key-on: stored, no key-on
    EXPECT_EQ(g_spu.voices[0].active, 0);
    spu_write(0x1F801D88, 0x01);
    EXPECT_EQ(g_spu.voices[0].active, 1);
    // Repeat-address rule applies at either address.
    spu_write(0x1F801C0F, 0x21);
    EXPECT_EQ(g_spu.voices[0].repeat_addr, 0x100u);
}

TEST_F(SpuRegsTest, RamPeek) {
    uint8_t *ram = spu_get_ram_ptr();
    ram[0x7FFFE] = 0xAB;
    ram[0x7FFFF] = 0xCD;
    uint8_t buf[8] = {};
    EXPECT_EQ(spu_ram_peek(0x7FFFE, buf, 8), 2u);
    EXPECT_EQ(buf[0], 0xAB);
    EXPECT_EQ(buf[1], 0xCD);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 8), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 8), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
}

TEST_F(SpuRegsTest, EventRingKeepsTheNewest) {
    voice_reg(4, SPU_V_PITCH, 0x0ABC);
    voice_reg(4, SPU_V_ADSR_LO, 0x00FF);
    for (int i = 0; i < 5; ++i) reg(0x188, 1u << 4);
    EXPECT_EQ(spu_event_total(), 5u);
    SpuEvent ev[3];
    ASSERT_EQ(spu_event_get(ev, 3), 3u);
    EXPECT_EQ(ev[0].seq, 2u);
    EXPECT_EQ(ev[2].seq, 4u);
    EXPECT_EQ(ev[2].kind, SPU_EVENT_KEYON);
    EXPECT_EQ(ev[2].voice, 4);
    EXPECT_EQ(ev[2].pitch, 0x0ABC);
    EXPECT_EQ(ev[2].adsr_lo, 0x00FF);
    EXPECT_EQ(spu_event_get(nullptr, 3), 0u);
    EXPECT_EQ(spu_event_get(ev, 0), 0u);
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
    EXPECT_EQ(spu_event_get(ev, 3), 0u);
}

}  // namespace
