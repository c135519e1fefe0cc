#pragma once
// Shared helpers of the device tests: a recorder for the devices' interrupt
// line that notes each raise with the guest cycle the test has reached.

#include <cstdint>
#include <vector>

#include "devices/device_neighbours.h"

namespace devices_test {

struct IrqRaise {
    uint32_t bit;
    uint32_t tag;
    uint64_t cycle;
};

struct IrqLog {
    std::vector<IrqRaise> raises;
    uint64_t now = 0;  // the cycle the test has advanced the device to
    int count(uint32_t bit) const {
        int n = 0;
        for (const auto &r : raises) n += r.bit == bit;
        return n;
    }
};

IrqLog &irq_log();

// Routes the devices' interrupt line into irq_log() for the object's life.
struct IrqRecorder {
    IrqRecorder();
    ~IrqRecorder();
};

}  // namespace devices_test

#include "devices/sio.h"

namespace devices_test {

constexpr uint32_t kSioData = 0x1F801040u, kSioStat = 0x1F801044u, kSioCtrl = 0x1F80104Au;

// One byte of a serial transfer as the guest sees it.
struct SioByte {
    uint8_t rx;
    bool ack;  // the device acknowledged (the serial interrupt was raised)
};

// Runs a whole transfer on a port with transmit, select and acknowledge
// interrupts enabled: each byte is written, shifted (1,088 cycles), read
// back, and given the acknowledge window (170 cycles) before the guest
// acknowledges the interrupt. The port is deselected at the end.
std::vector<SioByte> sio_transfer(int port, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> rx_of(const std::vector<SioByte> &r);
std::vector<bool> acks_of(const std::vector<SioByte> &r);

}  // namespace devices_test
