// The console-protocol fixture: GPUSTAT's ready bits, the MDEC's input
// FIFO and the serial port's receive FIFO as the hardware documents them,
// in front of the runtime's own devices (console_protocols.h).

#include "console_protocols.h"

#include <cstdint>

#include "core/device_bus.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "gpu/core/gpu.h"

namespace console_protocols {
namespace {

constexpr uint32_t kGpuReadyForCommand = 1u << 26;
constexpr uint32_t kGpuFifoEmpty = 1u << 28;
constexpr uint32_t kGpuDataRequest = 1u << 25;

constexpr uint32_t kMdecStatus = 0x1F801824u;
constexpr uint32_t kMdecInputFull = 1u << 30;
constexpr uint32_t kMdecDataInRequest = 1u << 28;
constexpr uint32_t kMdecInChcr = 0x1F801088u;  // DMA channel 0
constexpr uint32_t kDmaBusy = 1u << 24;
// Decoded macroblocks the console's decoder holds before it stops taking
// code words: one waiting to be read, one just decoded.
constexpr uint32_t kMdecHeldMacroblocks = 2;

constexpr uint32_t kSioData = 0x1F801040u;
constexpr uint32_t kSioStat = 0x1F801044u;
constexpr uint32_t kSioCtrl = 0x1F80104Au;
constexpr uint32_t kSioRxFifoBytes = 8;

PsxIoDevices s_table;

// ---- GPU -----------------------------------------------------------------

uint32_t console_gpustat() {
    uint32_t s = kPsxIoDevices.gpu_read_gpustat();
    const GpuState &g = g_gpu;
    if (g.gp0_state != GP0_IDLE) s &= ~kGpuReadyForCommand;
    const uint32_t kind = g.gp0_cmd_buf[0] >> 29;  // 1 polygon, 2 line
    const bool drawing = (g.gp0_state == GP0_COLLECTING && (kind == 1 || kind == 2)) ||
                         g.gp0_state == GP0_POLYLINE_MONO || g.gp0_state == GP0_POLYLINE_SHADED;
    if (drawing) {
        s &= ~kGpuFifoEmpty;
        if (g.dma_direction == 2) s &= ~kGpuDataRequest;
    }
    return s;
}

// ---- MDEC ----------------------------------------------------------------

// Output bytes of one macroblock at the latched depth (a block for
// monochrome output).
uint32_t mdec_macroblock_bytes() {
    static const uint32_t kBytes[4] = {32, 64, 768, 512};
    return kBytes[mdec.output_depth & 3];
}

// The console's decoder would still hold code words of the last decode: it
// has more output waiting than it can keep.
bool mdec_input_held() {
    if ((mdec.command >> 29) != 1 || mdec.output_pos >= mdec.output_size) return false;
    return mdec.output_size - mdec.output_pos > kMdecHeldMacroblocks * mdec_macroblock_bytes();
}

uint32_t console_mdec_read(uint32_t address) {
    uint32_t v = kPsxIoDevices.mdec_read(address);
    if (address == kMdecStatus && mdec_input_held()) v = (v | kMdecInputFull) & ~kMdecDataInRequest;
    return v;
}

uint32_t console_dma_read(uint32_t address) {
    uint32_t v = kPsxIoDevices.dma_read(address);
    if (address == kMdecInChcr && mdec_input_held()) v |= kDmaBusy;
    return v;
}

// ---- Serial port -----------------------------------------------------------

struct Serial {
    uint8_t fifo[kSioRxFifoBytes];
    uint32_t count;
    bool in_flight;     // a transfer is shifting
    bool armed;         // its byte goes into the FIFO
    bool receive_once;  // control bit 2 written: receive the next transfer's byte
} s_serial;

// Takes a finished transfer's byte into the FIFO.
void serial_settle() {
    Serial &s = s_serial;
    if (!s.in_flight || !(sio_peek_stat() & 4u)) return;
    s.in_flight = false;
    // The device's answer, or the line's idle level when none answered.
    const uint8_t byte = (sio_peek_stat() & 2u) ? uint8_t(kPsxIoDevices.sio_read(kSioData)) : 0xFF;
    if (s.armed && s.count < kSioRxFifoBytes) s.fifo[s.count++] = byte;
}

uint32_t console_sio_read(uint32_t address) {
    serial_settle();
    Serial &s = s_serial;
    if (address == kSioData) {
        if (s.count == 0) return 0;
        const uint8_t oldest = s.fifo[0];
        for (uint32_t i = 1; i < s.count; ++i) s.fifo[i - 1] = s.fifo[i];
        --s.count;
        return oldest;
    }
    uint32_t v = kPsxIoDevices.sio_read(address);
    if (address == kSioStat) v = (v & ~2u) | (s.count ? 2u : 0u);
    return v;
}

void console_sio_write(uint32_t address, uint32_t value) {
    serial_settle();
    Serial &s = s_serial;
    if (address == kSioData) {
        const uint16_t ctrl = sio_peek_ctrl();
        if (ctrl & 1u) {
            s.in_flight = true;
            s.armed = (ctrl & 2u) || s.receive_once;
            s.receive_once = false;
        }
    } else if (address == kSioCtrl) {
        if (value & 0x40u) s = Serial{};
        if (value & 4u) s.receive_once = true;
    }
    kPsxIoDevices.sio_write(address, value);
}

}  // namespace

void install() {
    s_serial = Serial{};
    s_table = kPsxIoDevices;
    s_table.gpu_read_gpustat = console_gpustat;
    s_table.mdec_read = console_mdec_read;
    s_table.dma_read = console_dma_read;
    s_table.sio_read = console_sio_read;
    s_table.sio_write = console_sio_write;
    g_psx_io_devices = &s_table;
}

void remove() { g_psx_io_devices = &kPsxIoDevices; }

}  // namespace console_protocols
