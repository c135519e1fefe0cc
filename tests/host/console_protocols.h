#pragma once
// A test fixture that makes three devices answer the guest as the console
// does by its hardware documentation, where the runtime answers more
// leniently, so that a guest program run under it shows whether it follows
// the hardware's protocols:
//
// - GPUSTAT bit 26 ("ready to receive a command word") is clear from a
//   command word until the command has all its parameters or image data,
//   and bit 28 ("command FIFO empty", and bit 25 with the data request set
//   to it) is clear from a polygon's or line's command word to its last
//   parameter (the runtime sets both always);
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
//   reset (the runtime keeps one byte, from answering devices only).
//
// It stands between the core and the devices through the core's device
// table; the devices themselves are the runtime's.

namespace console_protocols {

// Points the core at the fixture's device table (state cleared).
void install();
// Points the core back at the runtime's own devices.
void remove();

}  // namespace console_protocols
