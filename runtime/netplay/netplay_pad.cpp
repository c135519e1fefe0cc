// The pad record's normalisation and its hand-off to the serial port.

#include "netplay/netplay_pad.h"

#include "devices/sio.h"

namespace {

uint8_t centre_near(uint8_t v) { return v >= 0x69 && v <= 0x97 ? uint8_t(0x80) : v; }

}  // namespace

extern "C" void psx_netplay_normalize_pad(PsxNetPad *pad) {
    if (!pad) return;
    pad->valid = 1;
    if (pad->type > 3) pad->type = 0;
    if (pad->type == 0) {
        pad->lx = pad->ly = pad->rx = pad->ry = 0x80;
    } else if (pad->type == 3) {
        pad->lx = centre_near(pad->lx);
    } else {
        pad->lx = centre_near(pad->lx);
        pad->ly = centre_near(pad->ly);
        pad->rx = centre_near(pad->rx);
        pad->ry = centre_near(pad->ry);
    }
}

extern "C" void psx_pad_apply_to_sio(unsigned port, const PsxNetPad *pad) {
    if (!pad || port > 1) return;
    const int p = int(port);
    // No multitap is emulated, so a port never sits behind one here.
    sio_set_pad_state_slot(p, pad->buttons);
    if (pad->type == 3) {
        sio_set_pad_sticks(p, pad->lx, 0x80, 0x80, 0x80);
        sio_set_pad_negcon(p, pad->rx, pad->ry, pad->ly);
    } else {
        sio_set_pad_sticks(p, pad->lx, pad->ly, pad->rx, pad->ry);
        sio_set_pad_negcon(p, 0, 0, 0);
    }
    sio_request_pad_type(p, pad->type > 3 ? 0 : pad->type);
}
