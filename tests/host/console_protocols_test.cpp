// The console-protocol fixture's GPU data request (GPUSTAT bit 25) against
// the hardware's documented table: with GP1(04h) = 0 never set, with 1 the
// command FIFO's "not full" (the GPU core empties it at once), with 2 the
// same as bit 28 (clear from a polygon's command word to its last vertex)
// and with 3 the same as bit 27 (set while a VRAM read has data to give);
// and its serial port, whose receiver keeps nothing until the port is
// reset after power-on.

#include <gtest/gtest.h>

#include <cstdint>

#include "console_protocols.h"
#include "core/device_bus.h"
#include "devices/sio.h"
#include "gpu/core/gpu.h"

namespace {

constexpr uint32_t kDataRequest = 1u << 25;

uint32_t status() { return g_psx_io_devices->gpu_read_gpustat(); }

TEST(ConsoleProtocols, GpuDataRequestFollowsTheDmaDirection) {
    gpu_init();
    console_protocols::install();
    struct Row {
        uint32_t direction;
        bool idle, mid_polygon, reading_vram;
    } const rows[] = {
        {0, false, false, false},
        {1, true, true, true},
        {2, true, false, true},
        {3, false, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.direction);
        gpu_write_gp1(0x00000000u);  // reset: idle, no transfer
        gpu_write_gp1(0x04000000u | r.direction);
        EXPECT_EQ((status() & kDataRequest) != 0, r.idle);

        gpu_write_gp0(0x20102030u);  // flat triangle: command word and one vertex
        gpu_write_gp0(0x00000000u);
        EXPECT_EQ((status() & kDataRequest) != 0, r.mid_polygon);
        gpu_write_gp0(0x00000010u);
        gpu_write_gp0(0x00100000u);

        gpu_write_gp0(0xC0000000u);  // VRAM to CPU, 2 x 1 pixels
        gpu_write_gp0(0x00000000u);
        gpu_write_gp0(0x00010002u);
        EXPECT_EQ((status() & kDataRequest) != 0, r.reading_vram);
    }
    console_protocols::remove();
}

// A pad's answer to the address byte 01h (high-Z, FFh) reaches the
// receive FIFO (status bit 1, then the data read) only once the program
// has reset the port; before that the byte is lost.
TEST(ConsoleProtocols, SerialReceiverKeepsNothingUntilThePortIsReset) {
    constexpr uint32_t kData = 0x1F801040u, kStat = 0x1F801044u, kMode = 0x1F801048u, kCtrl = 0x1F80104Au,
                       kBaud = 0x1F80104Eu;
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        sio_init();
        sio_connect_pad(0);
        console_protocols::install();
        const PsxIoDevices* io = g_psx_io_devices;
        if (reset) io->sio_write(kCtrl, 0x0040);
        io->sio_write(kMode, 0x000D);
        io->sio_write(kBaud, 0x0088);
        io->sio_write(kCtrl, 0x1003);  // port 1 selected, transmit on
        io->sio_write(kData, 0x01);
        sio_advance(8 * 0x88);  // the byte is on the wire
        EXPECT_EQ((io->sio_read(kStat) & 2u) != 0, reset);
        EXPECT_EQ(io->sio_read(kData), reset ? 0xFFu : 0x00u);
        EXPECT_EQ(console_protocols::serial_unreset_bytes(), reset ? 0u : 1u);
        EXPECT_EQ(io->sio_read(kStat) & 2u, 0u);
        io->sio_write(kCtrl, 0);
        console_protocols::remove();
    }
}

}  // namespace
