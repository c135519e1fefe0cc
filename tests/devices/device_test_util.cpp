// The device tests' interrupt recorder, and serial-port byte exchanges with their received
// bytes and acknowledges.

#include "device_test_util.h"

#include <cstddef>

namespace devices_test {

IrqLog &irq_log() {
    static IrqLog log;
    return log;
}

static void record(uint32_t bit, uint32_t tag) { irq_log().raises.push_back({bit, tag, irq_log().now}); }

IrqRecorder::IrqRecorder() {
    // A new recorder empties the shared log and restarts its clock at cycle 0, so earlier raises
    // are lost.
    irq_log() = IrqLog{};
    g_device_irq_raise = record;
}

// The log itself stays readable until the next recorder is built.
IrqRecorder::~IrqRecorder() { g_device_irq_raise = psx_irq_raise; }

}  // namespace devices_test

namespace devices_test {

std::vector<SioByte> sio_transfer(int port, const std::vector<uint8_t> &bytes) {
    // Bit 13 picks the port: port 0 gives 0x1003, port 1 gives 0x3003.
    const uint32_t ctrl = 0x1003u | (uint32_t(port) << 13);
    sio_write(kSioCtrl, 0);
    sio_write(kSioCtrl, ctrl);
    std::vector<SioByte> out;
    for (uint8_t b : bytes) {
        // Any raise from here on counts as the acknowledge, whatever its bit; without a live
        // IrqRecorder none is logged.
        const std::size_t before = irq_log().raises.size();
        sio_write(kSioData, b);
        // Moved before the device, so a raise is stamped with its step's end.
        irq_log().now += 1088;
        sio_advance(1088);
        const uint8_t rx = uint8_t(sio_read(kSioData));
        irq_log().now += 170;
        sio_advance(170);
        out.push_back({rx, irq_log().raises.size() > before});
        sio_write(kSioCtrl, ctrl | 0x10u);
    }
    sio_write(kSioCtrl, 0);
    return out;
}

std::vector<uint8_t> rx_of(const std::vector<SioByte> &r) {
    std::vector<uint8_t> v;
    for (auto &b : r) v.push_back(b.rx);
    return v;
}

std::vector<bool> acks_of(const std::vector<SioByte> &r) {
    std::vector<bool> v;
    for (auto &b : r) v.push_back(b.ack);
    return v;
}

}  // namespace devices_test
