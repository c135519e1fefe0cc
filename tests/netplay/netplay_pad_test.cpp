// The pad record: its normalisation before it is staged or sent, and its
// hand-off into a serial-port pad (a NeGcon's bytes land in the order the
// pad reports them).

#include "netplay/netplay_pad.h"

#include <gtest/gtest.h>

#include "devices/sio.h"

namespace {

TEST(NetplayPad, Normalisation) {
    const struct {
        PsxNetPad in;
        PsxNetPad out;
    } cases[] = {
        {{0x1234, 0x70, 0x70, 0x70, 0x70, 3, 0}, {0x1234, 0x80, 0x70, 0x70, 0x70, 3, 1}},
        {{0x1234, 0x70, 0x70, 0x70, 0x70, 1, 0}, {0x1234, 0x80, 0x80, 0x80, 0x80, 1, 1}},
        {{0x1234, 0x68, 0x98, 0x69, 0x97, 2, 0}, {0x1234, 0x68, 0x98, 0x80, 0x80, 2, 1}},
        {{0xFFFF, 0x00, 0xFF, 0x10, 0x20, 0, 0}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}},
        {{0xFFFF, 0x00, 0xFF, 0x10, 0x20, 7, 0}, {0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}},
    };
    for (const auto& c : cases) {
        PsxNetPad p = c.in;
        psx_netplay_normalize_pad(&p);
        EXPECT_EQ(p.buttons, c.out.buttons);
        EXPECT_EQ(p.lx, c.out.lx);
        EXPECT_EQ(p.ly, c.out.ly);
        EXPECT_EQ(p.rx, c.out.rx);
        EXPECT_EQ(p.ry, c.out.ry);
        EXPECT_EQ(p.type, c.out.type);
        EXPECT_EQ(p.valid, c.out.valid);
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetplayPad, HandOffToTheSerialPort) {
    sio_init();
    // A NeGcon: twist as left X, the other sticks centred, its I, II and L
    // values from bytes 4, 5 and 3.
    const PsxNetPad negcon{0xFFF7, 0x11, 0x22, 0x33, 0x44, 3, 1};
    psx_pad_apply_to_sio(1, &negcon);
    uint8_t st[4];
    sio_get_pad_sticks(1, st);
    EXPECT_EQ(st[0], 0x11);
    EXPECT_EQ(st[1], 0x80);
    EXPECT_EQ(st[2], 0x80);
    EXPECT_EQ(st[3], 0x80);
    SioNegconValues ng{};
    sio_get_pad_negcon(1, &ng);
    EXPECT_EQ(ng.a, 0x33);
    EXPECT_EQ(ng.b, 0x44);
    EXPECT_EQ(ng.c, 0x22);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFF7);

    // Any other type: all four sticks, the NeGcon values cleared.
    const PsxNetPad analog{0xBFFF, 0x01, 0x02, 0x03, 0x04, 1, 1};
    psx_pad_apply_to_sio(1, &analog);
    sio_get_pad_sticks(1, st);
    EXPECT_EQ(st[0], 0x01);
    EXPECT_EQ(st[3], 0x04);
    sio_get_pad_negcon(1, &ng);
    EXPECT_EQ(ng.a, 0);
    EXPECT_EQ(ng.c, 0);

    // Other ports and a missing record change nothing.
    psx_pad_apply_to_sio(2, &negcon);
    psx_pad_apply_to_sio(0, nullptr);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xBFFF);
}

}  // namespace
