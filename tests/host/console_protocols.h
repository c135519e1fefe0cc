#pragma once
// A test fixture that makes the devices answer the guest as the console
// does by its hardware documentation, where the runtime answers more
// leniently, so that a guest program run under it shows whether it follows
// the hardware's protocols:
//
// - GPUSTAT bit 26 ("ready to receive a command word") is clear from a
//   command word until the command has all its parameters or image data,
//   and bit 28 ("command FIFO empty") is clear from a polygon's or line's
//   command word to its last parameter (the runtime sets both always); bit
//   25, the data request, follows the DMA direction of GP1(04h): never set
//   with direction 0, "FIFO not full" with 1 (the GPU core takes every word
//   at once, so its FIFO never fills), bit 28 with 2 and bit 27 with 3 (the
//   runtime sets it for every direction but 0);
// - the MDEC takes code words only while it has room for what they decode
//   to: with more than two macroblocks of output waiting to be read, its
//   input FIFO reads full (status bit 30, no data-in request) and the input
//   DMA (channel 0) is not finished (the runtime takes a whole command at
//   once);
// - the serial port keeps received bytes in an eight-byte FIFO (status bit
//   1: not empty; a data read takes the oldest), receives one byte with
//   every transfer only while the port is selected or receive is forced on
//   once (control bits 1 and 2), also 0xFF when no device answers, and
//   keeps the bytes across selections until they are read or the port is
//   reset (the runtime keeps one byte, from answering devices only); from
//   power-on until the program first resets the port (control bit 6) its
//   receiver is in no defined state, and here it keeps nothing: status bit
//   1 stays clear and a data read gives 0 while the devices answer on the
//   wire (the runtime's port is ready at power-on);
// - an exchange starts only when the program writes a byte, and a pad or
//   card takes a byte only once it is ready for it: after it acknowledged
//   the byte before (/ACK). A byte written earlier (while the previous one
//   is still shifting or its /ACK still to come) is lost to the device,
//   which drops out of the transfer: that byte and every further one of the
//   selection shift out unanswered (0xFF, no /ACK) until the port is
//   deselected (the runtime answers whatever byte comes);
// - the CD-ROM drive spins its disc up after power-on: until then its
//   status shows the motor off (bit 1 clear) and every command that needs
//   the disc turning (reads, seeks, play, GetID, the position queries) is
//   answered with an error, INT5 with the status 01h and the code 80h ("not
//   ready"), as the drive answers GetID while it spins up (the runtime's
//   drive is ready at power-on).
//
// It stands between the core and the devices through the core's device
// table; the devices themselves are the runtime's.

#include <cstdint>

namespace console_protocols {

// About a second of guest time (33,868,800 cycles a second).
constexpr uint64_t kDriveSpinUpCycles = 33868800;
constexpr uint64_t kDriveNeverReady = UINT64_MAX;

struct Options {
    // Guest cycles from power-on until the drive can read its disc;
    // kDriveNeverReady for a drive that never gets there (one without a
    // disc it can read).
    uint64_t drive_spin_up_cycles = kDriveSpinUpCycles;
};

// Points the core at the fixture's device table (state cleared).
void install(const Options &options = Options{});
// Points the core back at the runtime's own devices.
void remove();

// Since install: commands the drive answered "not ready" while it spun up,
// bytes written before the selected device was ready for them, and bytes
// the serial port's receiver lost because the port had not been reset yet.
uint32_t drive_not_ready_answers();
uint32_t serial_early_bytes();
uint32_t serial_unreset_bytes();

}  // namespace console_protocols
