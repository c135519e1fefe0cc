// A guest polling the serial port's or the DMA controller's registers: the
// polls leave the devices where they stand unless a CD-ROM transfer is under
// way, and the devices' events still come at their own cycles.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/core_harness.h"
#include "devices/dma.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "psx_cycles.h"
#include "psx_memory.h"

extern "C" {
void gpu_init(void);
}

namespace serial_dma_polling_test {

constexpr uint32_t kDpcr = 0x1F8010F0u, kDicr = 0x1F8010F4u, kIStat = 0x1F801070u;
constexpr uint32_t madr(int ch) { return 0x1F801080u + 16u * uint32_t(ch); }
constexpr uint32_t bcr(int ch) { return madr(ch) + 4; }
constexpr uint32_t chcr(int ch) { return madr(ch) + 8; }

constexpr uint32_t kSioData = 0x1F801040u, kSioStat = 0x1F801044u, kSioCtrl = 0x1F80104Au;

class SerialDmaPolling : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::boot();
        cdrom_init("/nonexistent/tessary-no-disc.cue");
        gpu_init();
        dma_init();
        sio_init();
        psx_write_word(kDpcr, 0x0FFFFFFFu);  // every channel enabled
    }
    void TearDown() override {
        dma_init();
        cdrom_init("/nonexistent/tessary-no-disc.cue");
    }
};

TEST_F(SerialDmaPolling, DmaPollsStepNoDeviceAndTheCompletionKeepsItsCycle) {
    // 64 GP0 no-op words: the block moves at once and completes one cycle a
    // word later.
    for (uint32_t i = 0; i < 64; ++i) psx_write_word(0x2000 + 4 * i, 0);
    psx_write_word(kDicr, 0x00840000u);  // master enable, channel 2
    psx_write_word(madr(2), 0x2000);
    psx_write_word(bcr(2), 0x00010040u);
    psx_write_word(chcr(2), 0x01000201u);
    const uint64_t started = psx_cycle_count;
    uint64_t services = 0, done_at = 0;
    for (int i = 0; i < 200 && !done_at; ++i) {
        psx_advance_cycles(1);
        const uint64_t before = g_psx_device_services;
        const uint32_t control = psx_read_word(chcr(2));
        const uint32_t flags = psx_read_word(kDicr);
        services += g_psx_device_services - before;
        const bool done = (psx_read_word(kIStat) & 8u) != 0;
        EXPECT_EQ((control & 0x01000000u) == 0, done) << "cycle " << psx_cycle_count;
        EXPECT_EQ((flags & 0x84000000u) == 0x84000000u, done) << "cycle " << psx_cycle_count;
        if (done) done_at = psx_cycle_count;
    }
    EXPECT_EQ(done_at, started + 64);
    EXPECT_EQ(services, 0u);

    // With a CD-ROM transfer under way a poll brings every device to the
    // count.
    psx_write_word(madr(3), 0x4000);
    psx_write_word(bcr(3), 0x00010010u);
    psx_write_word(chcr(3), 0x01000000u);
    psx_cyc_charge(10);
    psx_read_word(kDicr);
    EXPECT_EQ(s_devices_synced_cycle, psx_cycle_count);
    psx_write_word(chcr(3), 0);
}

// A pad's acknowledge comes 1258 cycles after the byte is written; status
// polls every cycle see it at that cycle and no earlier.
TEST_F(SerialDmaPolling, SerialPollsStepNoDeviceAndTheAcknowledgeKeepsItsCycle) {
    sio_connect_pad(0);
    psx_write_half(kSioCtrl, 0x1003u);
    psx_write_byte(kSioData, 0x01);
    const uint64_t written = psx_cycle_count;
    uint64_t services = 0, acked_at = 0;
    for (int i = 0; i < 2000 && !acked_at; ++i) {
        psx_advance_cycles(1);
        const uint64_t before = g_psx_device_services;
        const uint32_t status = psx_read_half(kSioStat);
        services += g_psx_device_services - before;
        const bool acked = (i_stat & 0x80u) != 0;
        EXPECT_EQ((status & 0x280u) == 0x280u, acked) << "cycle " << psx_cycle_count;
        if (acked) acked_at = psx_cycle_count;
    }
    EXPECT_EQ(acked_at, written + 1258);
    EXPECT_EQ(services, 0u);
}

}  // namespace serial_dma_polling_test
