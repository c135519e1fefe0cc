// The console-protocol fixture: GPUSTAT's ready and data-request bits, the
// MDEC's input FIFO, the serial port's receive FIFO (its receiver undefined
// until the port's first reset) with the devices' readiness for the next
// byte, and the CD-ROM drive's spin-up after power-on, as the hardware
// documents them, in front of the runtime's own devices
// (console_protocols.h).

#include "console_protocols.h"

#include <cstdint>

#include "core/device_bus.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "disc/cdrom_internal.h"
#include "gpu/core/gpu.h"
#include "psx_cycles.h"

namespace console_protocols {
namespace {

constexpr uint32_t kGpuDataRequest = 1u << 25;
constexpr uint32_t kGpuReadyForCommand = 1u << 26;
constexpr uint32_t kGpuReadyToSendVram = 1u << 27;
constexpr uint32_t kGpuFifoEmpty = 1u << 28;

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
constexpr uint16_t kSioTxReady = 1u << 0;
constexpr uint16_t kSioRxNotEmpty = 1u << 1;
constexpr uint16_t kSioTxFinished = 1u << 2;
// One byte on the wire: eight bits of two 0x44-cycle clock halves at the
// usual baud reload value 0x88.
constexpr uint64_t kSioByteCycles = 8 * 0x88;

constexpr uint32_t kCdCommand = 0x1F801801u;      // with bank 0
constexpr uint32_t kCdAcknowledge = 0x1F801803u;  // with bank 1
constexpr uint8_t kCdMotorOn = 0x02;
constexpr uint8_t kCdError = 0x01;
constexpr uint8_t kCdNotReady = 0x80;

PsxIoDevices s_table;

// ---- GPU -----------------------------------------------------------------

uint32_t console_gpustat() {
    uint32_t s = kPsxIoDevices.gpu_read_gpustat();
    const GpuState &g = g_gpu;
    if (g.gp0_state != GP0_IDLE) s &= ~kGpuReadyForCommand;
    const uint32_t kind = g.gp0_cmd_buf[0] >> 29;  // 1 polygon, 2 line
    const bool drawing = (g.gp0_state == GP0_COLLECTING && (kind == 1 || kind == 2)) ||
                         g.gp0_state == GP0_POLYLINE_MONO || g.gp0_state == GP0_POLYLINE_SHADED;
    if (drawing) s &= ~kGpuFifoEmpty;
    bool request = false;
    switch (g.dma_direction & 3u) {
        case 0:  // off
            break;
        case 1:  // command FIFO not full: the GPU core empties it at once
            request = true;
            break;
        case 2:  // as bit 28
            request = (s & kGpuFifoEmpty) != 0;
            break;
        case 3:  // as bit 27
            request = (s & kGpuReadyToSendVram) != 0;
            break;
    }
    return request ? (s | kGpuDataRequest) : (s & ~kGpuDataRequest);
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
    // The program has reset the port since power-on: until then the
    // receiver keeps no byte.
    bool reset_seen;
    uint8_t fifo[kSioRxFifoBytes];
    uint32_t count;
    bool in_flight;     // a transfer of the runtime's port is shifting
    bool armed;         // its byte goes into the FIFO
    bool receive_once;  // control bit 2 written: receive the next transfer's byte
    // The selected device took a byte before it was ready and has left the
    // transfer: the bytes written until the port is deselected shift out
    // here, unanswered.
    bool dropped;
    uint64_t lost_done;  // when the unanswered byte now shifting is out; 0 none
    bool lost_armed;     // its 0xFF goes into the FIFO
} s_serial;
uint32_t s_early_bytes;
uint32_t s_unreset_bytes;

void fifo_push(uint8_t byte) {
    Serial &s = s_serial;
    if (!s.reset_seen) {
        ++s_unreset_bytes;
        return;
    }
    if (s.count < kSioRxFifoBytes) s.fifo[s.count++] = byte;
}

// Takes a finished transfer's byte into the FIFO.
void serial_settle() {
    Serial &s = s_serial;
    if (s.lost_done != 0 && psx_get_cycle_count() >= s.lost_done) {
        s.lost_done = 0;
        if (s.lost_armed) fifo_push(0xFF);
    }
    if (!s.in_flight || !(sio_peek_stat() & kSioTxFinished)) return;
    s.in_flight = false;
    // The device's answer, or the line's idle level when none answered.
    const uint8_t byte =
        (sio_peek_stat() & kSioRxNotEmpty) ? uint8_t(kPsxIoDevices.sio_read(kSioData)) : uint8_t(0xFF);
    if (s.armed) fifo_push(byte);
}

// Whether the selected device is still busy with the byte before: the byte
// is shifting (or one waits behind it) or its /ACK is still to come.
bool device_busy() {
    int64_t pace[16];
    sio_get_pace_state(pace);
    return pace[2] != 0 || pace[4] != 0 || pace[5] != 0;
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
    if (address == kSioStat) {
        v = (v & ~uint32_t(kSioRxNotEmpty)) | (s.count ? kSioRxNotEmpty : 0u);
        if (s.lost_done != 0) v &= ~uint32_t(kSioTxReady | kSioTxFinished);
    }
    return v;
}

void console_sio_write(uint32_t address, uint32_t value) {
    serial_settle();
    Serial &s = s_serial;
    if (address == kSioData) {
        const uint16_t ctrl = sio_peek_ctrl();
        if (ctrl & 1u) {
            const bool receive = (ctrl & 2u) || s.receive_once;
            s.receive_once = false;
            if (s.dropped || device_busy()) {
                if (!s.dropped) ++s_early_bytes;
                // Too early for the device: it misses the byte and leaves the
                // transfer. The byte still shifts out (a byte written while
                // one is shifting is lost altogether).
                s.dropped = true;
                if (s.lost_done == 0) {
                    s.lost_done = psx_get_cycle_count() + kSioByteCycles;
                    s.lost_armed = receive;
                }
                return;
            }
            s.in_flight = true;
            s.armed = receive;
        }
    } else if (address == kSioCtrl) {
        if (value & 0x40u) {
            s = Serial{};
            s.reset_seen = true;
        }
        if (value & 4u) s.receive_once = true;
        if (!(value & 2u)) {  // deselected: the transfer is over
            s.dropped = false;
            s.lost_done = 0;
        }
    }
    kPsxIoDevices.sio_write(address, value);
}

// ---- CD-ROM ----------------------------------------------------------------

struct Drive {
    uint64_t ready_at;  // guest cycle from which the disc turns
    bool ready;
} s_drive;
uint32_t s_not_ready_answers;

// Keeps the motor bit of the drive's status off while the disc spins up,
// and sets it once (with a disc in the closed drive) when it is up.
void drive_settle() {
    Drive &d = s_drive;
    if (d.ready) return;
    if (psx_get_cycle_count() < d.ready_at) {
        cdrom_detail::g.stat_reg &= uint8_t(~kCdMotorOn);
        return;
    }
    d.ready = true;
    if (cdrom_has_disc()) cdrom_detail::g.stat_reg |= kCdMotorOn;
}

// Commands that need the disc turning.
bool needs_disc_turning(uint8_t command) {
    switch (command) {
        case 0x03:  // Play
        case 0x04:  // Forward
        case 0x05:  // Backward
        case 0x06:  // ReadN
        case 0x10:  // GetlocL
        case 0x11:  // GetlocP
        case 0x15:  // SeekL
        case 0x16:  // SeekP
        case 0x1A:  // GetID
        case 0x1B:  // ReadS
            return true;
        default:
            return false;
    }
}

// The drive's answer to such a command while it spins up: INT5 with the
// status (error, motor off) and "not ready", through the controller's own
// response FIFO and interrupt (a command starts from an empty FIFO, drops
// a second response still due and takes the parameters).
void answer_not_ready() {
    using namespace cdrom_detail;
    ++s_not_ready_answers;
    g.pending.active = 0;
    resp_clear();
    resp_push(uint8_t(g.stat_reg | kCdError));
    resp_push(kCdNotReady);
    set_irq(5);
    g.param_count = 0;
}

uint32_t console_cdrom_read(uint32_t address) {
    drive_settle();
    return kPsxIoDevices.cdrom_read(address);
}

void console_cdrom_write(uint32_t address, uint32_t value) {
    drive_settle();
    cdrom_detail::State &g = cdrom_detail::g;
    if (!s_drive.ready && (g.index_reg & 3u) == 0 && address == kCdCommand && g.irq_flag == 0 &&
        needs_disc_turning(uint8_t(value))) {
        answer_not_ready();
        return;
    }
    // A command written while an interrupt waits is queued and runs when
    // the interrupt is acknowledged: such a one is answered here instead.
    const bool queued_not_ready = !s_drive.ready && (g.index_reg & 3u) == 1 && address == kCdAcknowledge &&
                                  g.queued_cmd.valid && needs_disc_turning(g.queued_cmd.cmd);
    if (queued_not_ready) g.queued_cmd.valid = 0;
    kPsxIoDevices.cdrom_write(address, value);
    if (queued_not_ready) {
        if (g.irq_flag == 0)
            answer_not_ready();
        else
            g.queued_cmd.valid = 1;  // still waiting
    }
    drive_settle();  // a command that sets the motor bit does not spin the disc up sooner
}

}  // namespace

void install(const Options &options) {
    s_serial = Serial{};
    s_early_bytes = 0;
    s_unreset_bytes = 0;
    s_not_ready_answers = 0;
    s_drive = Drive{options.drive_spin_up_cycles, false};
    s_table = kPsxIoDevices;
    s_table.gpu_read_gpustat = console_gpustat;
    s_table.mdec_read = console_mdec_read;
    s_table.dma_read = console_dma_read;
    s_table.sio_read = console_sio_read;
    s_table.sio_write = console_sio_write;
    s_table.cdrom_read = console_cdrom_read;
    s_table.cdrom_write = console_cdrom_write;
    g_psx_io_devices = &s_table;
}

void remove() { g_psx_io_devices = &kPsxIoDevices; }

uint32_t drive_not_ready_answers() { return s_not_ready_answers; }
uint32_t serial_early_bytes() { return s_early_bytes; }
uint32_t serial_unreset_bytes() { return s_unreset_bytes; }

}  // namespace console_protocols
