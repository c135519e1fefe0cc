// The netplay start record (defaults, environment overrides, the title
// profile's veto of rollback), the seat-to-port mapping, and the pad record
// carried as an input frame and back.

#include "netplay/netplay_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/sio.h"
#include "netplay/netplay_host_services.h"
#include "netplay/netplay_session.h"
#include "netplay/netplay_snap_glue.h"

namespace {

// clear() unsets exactly these names, so a variable that a test sets must also stand here. One
// left out would stay in the process environment and change what later tests read through
// psx_netplay_apply_env.
const char* const kVars[] = {"PSX_NETPLAY",           "PSX_NET_SLOT",          "PSX_NET_SLOTS",
                             "PSX_NET_INPUT_PLAYER",  "PSX_NET_DELAY",         "PSX_NET_PREDICTION",
                             "PSX_NET_SESSION_ID",    "PSX_NET_BIND",          "PSX_NET_PEER",
                             "PSX_NET_TRANSPORT",     "PSX_NET_FORCE_TURN",    "PSX_NET_MODE",
                             "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES"};

// The environment is cleared before each test as well as after it, so variables exported in the
// shell that starts the tests can't disturb the expected defaults. TearDown also drops the host
// services, because a test may have installed a table that lives on its own stack.
struct NetplayEnv : ::testing::Test {
    void SetUp() override { clear(); }
    void TearDown() override {
        clear();
        netplay_set_host_services(nullptr);
    }
    static void clear() {
        for (const char* v : kVars) unsetenv(v);
    }
};

TEST_F(NetplayEnv, DefaultsThenTheEnvironment) {
    PsxNetplayConfig c;
    // Filling the record with 0x5A first makes a checked field that the defaults fail to write
    // show up as garbage instead of passing as a lucky zero.
    std::memset(&c, 0x5A, sizeof c);
    psx_netplay_config_defaults(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.seat_count, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_EQ(c.occupied_mask, 0u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    EXPECT_STREQ(c.disc_fp, "");
    for (int p : c.port_of_slot) EXPECT_EQ(p, -1);
    psx_netplay_apply_env(&c);  // nothing set: nothing changes
    EXPECT_EQ(c.delay, 2);
    // Both calls must accept a null record; the test passes here simply by getting past them.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);

    // Eighty characters are more than the bind field keeps: the check below expects the first 63,
    // which leaves room for the terminator in a 64-byte text.
    const std::string long_bind(80, 'x');
    setenv("PSX_NETPLAY", "yes", 1);
    setenv("PSX_NET_SLOT", "1", 1);
    setenv("PSX_NET_SLOTS", "3", 1);
    setenv("PSX_NET_DELAY", "7x", 1);  // not a whole decimal: ignored
    setenv("PSX_NET_PREDICTION", "-3", 1);
    // 4000000000 lies above 2147483647, the largest signed 32-bit value, so it only survives if
    // the id is read as unsigned.
    setenv("PSX_NET_SESSION_ID", "4000000000", 1);
    setenv("PSX_NET_BIND", long_bind.c_str(), 1);
    setenv("PSX_NET_PEER", "10.0.0.2:7777", 1);
    setenv("PSX_NET_TRANSPORT", "lan", 1);
    setenv("PSX_NET_MODE", "rb", 1);
    setenv("PSX_NET_HOST_SPECTATES", "1", 1);
    setenv("PSX_NET_GUEST_MEMCARD", "0", 1);
    // Starting from 1 shows that the text "0" really clears this flag, unlike the force_turn case
    // further down.
    c.guest_memcard = 1;
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.enabled, 1);
    EXPECT_EQ(c.local_slot, 1);
    EXPECT_EQ(c.seat_count, 3);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, -3);  // ranges are the start's business
    EXPECT_EQ(c.session_id, 4000000000u);
    EXPECT_EQ(std::string(c.bind), long_bind.substr(0, 63));
    EXPECT_STREQ(c.peer, "10.0.0.2:7777");
    EXPECT_EQ(c.transport, 2);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.host_spectates, 1);
    EXPECT_EQ(c.guest_memcard, 0);

    // Texts that are not a choice change nothing; FORCE_TURN never clears.
    setenv("PSX_NET_TRANSPORT", "udp", 1);
    // Transport 2 and mode 1 are left over from the previous apply, so finding them unchanged
    // proves that the unknown texts were skipped and not turned into a default.
    setenv("PSX_NET_MODE", "fast", 1);
    setenv("PSX_NET_FORCE_TURN", "0", 1);
    c.force_turn = 1;
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.transport, 2);
    EXPECT_EQ(c.mode, 1);
    EXPECT_EQ(c.force_turn, 1);
    setenv("PSX_NET_MODE", "delay-sync", 1);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.mode, 0);
}

TEST_F(NetplayEnv, ATitleWithoutRollbackEndsInDelaySync) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    setenv("PSX_NET_MODE", "rb", 1);
    PsxNetplayHostServices s{};
    s.psx_mod_netplay_rollback_supported = [] { return 0; };
    netplay_set_host_services(&s);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.mode, 0);
    netplay_set_host_services(nullptr);
    // The environment still says "rb" while the record holds 0 from the vetoed call. Getting 1 now
    // shows that the veto is asked on each apply and leaves nothing behind.
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.mode, 1);
}

TEST(NetplaySeatPorts, SeatsDrivePorts) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    PsxNetplaySeatPorts m;
    psx_netplay_seat_ports_from_config(&c, &m);
    EXPECT_EQ(psx_netplay_seat_port(&m, 0), 0);
    EXPECT_EQ(psx_netplay_seat_port(&m, 1), 1);
    EXPECT_EQ(psx_netplay_seat_port(&m, 2), -1);

    // With a spectating host, seat 0 gets no port and the seats after it move down by one: seat 1
    // drives port 0 and seat 2 drives port 1.
    c.host_spectates = 1;
    psx_netplay_seat_ports_from_config(&c, &m);
    EXPECT_EQ(psx_netplay_seat_port(&m, 0), -1);
    EXPECT_EQ(psx_netplay_seat_port(&m, 1), 0);
    EXPECT_EQ(psx_netplay_seat_port(&m, 2), 1);

    // host_spectates is still 1 here, yet seat 0 gets port 1: a valid explicit map wins over the
    // shifted seats. Port 5 doesn't exist, so seat 1 ends up with -1, the same answer as for a
    // seat without a port.
    c.port_map_valid = 1;
    c.port_of_slot[0] = 1;
    c.port_of_slot[1] = 5;
    c.port_of_slot[2] = 0;
    psx_netplay_seat_ports_from_config(&c, &m);
    EXPECT_EQ(psx_netplay_seat_port(&m, 0), 1);
    EXPECT_EQ(psx_netplay_seat_port(&m, 1), -1);
    EXPECT_EQ(psx_netplay_seat_port(&m, 2), 0);
    EXPECT_EQ(psx_netplay_seat_port(nullptr, 0), -1);
}

// A seat's pad lands on the port the mapping gives it; releasing puts both
// ports back to connected pads with nothing pressed and centred sticks.
TEST(NetplaySeatPorts, SeatPadsReachTheirPorts) {
    sio_init();
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.host_spectates = 1;
    PsxNetplaySeatPorts m;
    psx_netplay_seat_ports_from_config(&c, &m);
    psx_netplay_reassert_ports();
    // Buttons are active low: 0xFFFF is nothing pressed, and 0xFFF7 has bit 3 clear, one button
    // held. The four stick values differ so that a swapped axis would be noticed.
    const PsxNetPad pad{0xFFF7, 0x10, 0x20, 0x30, 0x40, 1, 1};
    psx_netplay_apply_seat_pad(&m, 1, &pad);
    psx_netplay_apply_seat_pad(&m, 0, &pad);  // the spectating host drives nothing
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFF7);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    uint8_t st[4];
    sio_get_pad_sticks(0, st);
    EXPECT_EQ(st[0], 0x10);
    EXPECT_EQ(st[3], 0x40);
    EXPECT_EQ(sio_get_pad_connected(0), 1);

    psx_netplay_release_pads();
    for (int port = 0; port < 2; ++port) {
        EXPECT_EQ(sio_get_pad_buttons_slot(port), 0xFFFF);
        EXPECT_EQ(sio_get_pad_connected(port), 1);
        sio_get_pad_sticks(port, st);
        EXPECT_EQ(st[0], 0x80);
        EXPECT_EQ(st[3], 0x80);
    }
    EXPECT_EQ(psx_netplay_local_port(), -1);  // no session runs
}

bool same_pad(const PsxNetPad& a, const PsxNetPad& b) {
    return a.buttons == b.buttons && a.lx == b.lx && a.ly == b.ly && a.rx == b.rx && a.ry == b.ry &&
           a.type == b.type && a.valid == b.valid;
}

TEST(NetplayInputGlue, PadsTravelAsInputFrames) {
    // Every pad type the serial port emulates comes back as it went,
    // normalised.
    const PsxNetPad pads[] = {
        {0xFFF7, 0x80, 0x80, 0x80, 0x80, 0, 1}, {0xBFFF, 0x00, 0xFF, 0x40, 0xC0, 1, 1},
        {0x7FFF, 0x20, 0x80, 0x68, 0x98, 2, 1}, {0xFFFE, 0x10, 0x70, 0x70, 0x70, 3, 1},
        {0xFFFF, 0x80, 0x80, 0x40, 0xC0, 1, 1},
    };
    for (const PsxNetPad& p : pads) {
        ZNetInputFrame f;
        netplay_ih_pad_to_frame(&p, 42, 1, &f);
        EXPECT_EQ(f.tick, 42u);
        EXPECT_EQ(f.valid, 1);
        EXPECT_EQ(f.predicted, 1);
        // The left stick travels as a signed offset from the centre 0x80. The extremes just fit:
        // 0x00 becomes -128 and 0xFF becomes 127.
        EXPECT_EQ(f.stick_x, int8_t(p.lx - 0x80));
        EXPECT_EQ(f.analog2, p.rx);
        PsxNetPad back;
        netplay_ih_frame_to_pad(&f, &back);
        EXPECT_TRUE(same_pad(back, p)) << "type " << int(p.type);
    }
    // Centred sticks are zero offsets; the raw bytes travel unconverted.
    ZNetInputFrame f;
    netplay_ih_pad_to_frame(&pads[4], 1, 0, &f);
    EXPECT_EQ(f.stick_x, 0);
    EXPECT_EQ(f.stick_y, 0);
    EXPECT_EQ(f.analog2, 0x40);
    EXPECT_EQ(f.analog3, 0xC0);
    EXPECT_EQ(f.predicted, 0);

    // No pad: nothing pressed, the rest zero.
    netplay_ih_pad_to_frame(nullptr, 9, 0, &f);
    // The frame still holds the previous pad, with type 1 and 0x40 in analog2, so the zeros below
    // show that a null pad overwrites old contents.
    EXPECT_EQ(f.buttons, 0xFFFF);
    EXPECT_EQ(f.pad_type, 0);
    EXPECT_EQ(f.analog2, 0);

    // A frame with pad type 7 is a digital pad; an invalid one is neutral.
    netplay_ih_pad_to_frame(&pads[1], 3, 0, &f);
    // pads[1] has its left stick at 0x00. Reading 0x80 back shows that falling back to a digital
    // pad also centres the sticks.
    f.pad_type = 7;
    PsxNetPad back;
    netplay_ih_frame_to_pad(&f, &back);
    EXPECT_EQ(back.type, 0);
    EXPECT_EQ(back.lx, 0x80);
    // The frame still carries pressed buttons (0xBFFF), but once it is invalid they must not reach
    // the game. The neutral pad that comes back is itself marked valid, as it is for a null frame.
    f.valid = 0;
    netplay_ih_frame_to_pad(&f, &back);
    EXPECT_TRUE(same_pad(back, PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}));
    netplay_ih_frame_to_pad(nullptr, &back);
    EXPECT_TRUE(same_pad(back, PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 1}));
}

}  // namespace
