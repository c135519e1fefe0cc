// A guest polling the CD-ROM drive's registers between device events: the
// polls leave the devices where they stand, and every interrupt still
// reaches the interrupt controller at its own cycle.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/core_harness.h"
#include "core/io_registers.h"
#include "disc/cdrom.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace {

constexpr uint32_t kCdIndex = 0x1F801800u, kCdPort1 = 0x1F801801u, kCdPort3 = 0x1F801803u;
constexpr uint32_t kIStat = 0x1F801070u;
constexpr uint32_t kPresentDelay = 5000;  // a response reaches the controller 5000 cycles after it is set

class CdromPolling : public ::testing::Test {
protected:
    void SetUp() override {
        core_test::boot();
        cdrom_init("/nonexistent/tessary-no-disc.cue");
        psx_advance_cycles(1000);
        psx_devices_mmio_sync();
    }
    void TearDown() override { cdrom_init("/nonexistent/tessary-no-disc.cue"); }

    static void command(uint8_t cmd) {
        psx_write_byte(kCdIndex, 0);
        psx_write_byte(kCdPort1, cmd);
    }
    // What the polling loop does: choose bank 1, read the status, then the
    // interrupt flag.
    static uint8_t poll_status() {
        psx_write_byte(kCdIndex, 1);
        const uint8_t status = uint8_t(psx_read_byte(kCdIndex));
        psx_read_byte(kCdPort3);
        return status;
    }
    // One cycle at a time with a poll after each, until line 2 shows in
    // I_STAT; returns that cycle. *services counts the device services the
    // polls themselves made.
    static uint64_t poll_until_line2(uint64_t *services) {
        *services = 0;
        for (int i = 0; i < 100000; ++i) {
            psx_advance_cycles(1);
            const uint64_t before = g_psx_device_services;
            poll_status();
            *services += g_psx_device_services - before;
            if (psx_read_word(kIStat) & 4u) return psx_cycle_count;
        }
        ADD_FAILURE() << "line 2 never raised";
        return 0;
    }
    static void ack_drive_and_line2() {
        psx_write_byte(kCdIndex, 1);
        psx_write_byte(kCdPort3, 0x1F);
        psx_write_word(kIStat, ~4u);
    }
};

TEST_F(CdromPolling, ResponsesReachTheControllerAtTheirCycleWithPollsBetween) {
    // Getstat: INT3 is set at once and reaches the controller 5000 cycles on;
    // no device event lies before it, so the polls step no device.
    command(0x01);
    const uint64_t issued = psx_cycle_count;
    uint64_t services = 0;
    EXPECT_EQ(poll_until_line2(&services), issued + kPresentDelay);
    EXPECT_EQ(services, 0u);
    psx_write_byte(kCdIndex, 1);
    EXPECT_EQ(psx_read_byte(kCdPort3), 0xE3u);
    EXPECT_EQ(psx_read_byte(kCdIndex) & 0x20u, 0x20u);  // a response byte waits
    EXPECT_EQ(psx_read_byte(kCdPort1), 0x10u);          // no disc: shell open bit
    EXPECT_EQ(psx_read_byte(kCdIndex) & 0x20u, 0u);

    // A command written while INT3 is unacknowledged waits in the queue
    // (status bit 7) and runs at the acknowledge: its response arrives 5000
    // cycles after that write, polls or none.
    command(0x01);
    for (int i = 0; i < 50; ++i) {
        psx_advance_cycles(7);
        EXPECT_EQ(poll_status() & 0x80u, 0x80u);
    }
    ack_drive_and_line2();
    const uint64_t acked = psx_cycle_count;
    EXPECT_EQ(poll_status() & 0x80u, 0u);
    EXPECT_EQ(poll_until_line2(&services), acked + kPresentDelay);
    EXPECT_EQ(services, 0u);
    ack_drive_and_line2();

    // The same exchange without a single poll meets the same cycle.
    command(0x01);
    const uint64_t quiet = psx_cycle_count;
    psx_advance_cycles(kPresentDelay - 1);
    EXPECT_EQ(psx_read_word(kIStat) & 4u, 0u);
    psx_advance_cycles(1);
    EXPECT_EQ(psx_read_word(kIStat) & 4u, 4u);
    EXPECT_EQ(psx_cycle_count, quiet + kPresentDelay);
    ack_drive_and_line2();
}

}  // namespace
