// Serial port pacing and registers, and the controller protocol for the
// digital, analog, wheel and twist pads, with the section format.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core_debug_hooks.h"
#include "device_test_util.h"
#include "devices/sio.h"

namespace {

using namespace devices_test;
using Bytes = std::vector<uint8_t>;
using Acks = std::vector<bool>;

struct SioTest : ::testing::Test {
    IrqRecorder rec;
    void SetUp() override {
        sio_init();
        sio_connect_pad(0);
    }
};

TEST_F(SioTest, PadAcknowledgeRaisesTheInterruptExactly1258CyclesAfterTheWrite) {
    sio_write(kSioCtrl, 0x1003u);
    sio_write(kSioData, 0x01);
    sio_advance(1000);
    sio_advance(257);
    EXPECT_EQ(irq_log().count(7), 0);
    EXPECT_EQ(sio_cycles_to_irq(0x80u), 1u);
    EXPECT_EQ(sio_cycles_to_irq(0x7Fu), 0xFFFFFFFFu);
    sio_advance(1);
    EXPECT_EQ(irq_log().count(7), 1);
    // The acknowledge level shows on exactly two STAT reads; bit 9 stays.
    EXPECT_TRUE(sio_read(kSioStat) & 0x80u);
    EXPECT_TRUE(sio_read(kSioStat) & 0x80u);
    const uint32_t third = sio_read(kSioStat);
    EXPECT_FALSE(third & 0x80u);
    EXPECT_TRUE(third & 0x200u);
    // Acknowledging through CTRL bit 4 clears the request bit.
    sio_write(kSioCtrl, 0x1013u);
    EXPECT_FALSE(sio_read(kSioStat) & 0x200u);
}

struct SerialEvent {
    uint32_t code, a, b, ctrl;
    bool operator==(const SerialEvent &o) const {
        return code == o.code && a == o.a && b == o.b && ctrl == o.ctrl;
    }
};
std::vector<SerialEvent> g_serial_events;
void record_serial_event(uint32_t code, uint32_t a, uint32_t b, uint32_t ctrl) {
    g_serial_events.push_back({code, a, b, ctrl});
}

// The port's recorder hears every register access (1 read with the value
// read, 2 write with the value written) and every pacing step (3 a byte
// exchanged, with the byte sent and the pad's reply; 4 the pad's
// acknowledge, with the byte count), each with CTRL as it stood.
TEST_F(SioTest, RecorderHearsEveryAccessAndPacingStep) {
    const CoreDebugHooks saved = g_core_debug_hooks;
    g_core_debug_hooks.starvation_ring_record = record_serial_event;
    g_serial_events.clear();
    sio_write(kSioCtrl, 0x1003u);
    sio_write(kSioData, 0x01);
    sio_advance(1088 + 170);
    const uint32_t rx = sio_read(kSioData);
    sio_advance(5000);  // nothing pending: no pacing step
    g_core_debug_hooks = saved;
    const std::vector<SerialEvent> expected = {
        {2, kSioCtrl, 0x1003u, 0u}, {2, kSioData, 0x01u, 0x1003u}, {3, 0x01u, 0xFFu, 0x1003u},
        {4, 0xFFu, 1u, 0x1003u},    {1, kSioData, 0xFFu, 0x1003u},
    };
    EXPECT_EQ(rx, 0xFFu);
    ASSERT_EQ(g_serial_events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const SerialEvent &e = g_serial_events[i];
        EXPECT_TRUE(e == expected[i]) << i << ": " << e.code << " " << e.a << " " << e.b << " " << e.ctrl;
    }
}

TEST_F(SioTest, AcknowledgeWithoutInterruptEnableRaisesNothing) {
    sio_write(kSioCtrl, 0x0003u);
    sio_write(kSioData, 0x01);
    sio_advance(2000);
    EXPECT_EQ(irq_log().count(7), 0);
    EXPECT_TRUE(sio_read(kSioStat) & 0x80u);
}

// Immediate mode is chosen once per process from PSX_SIO_PAD_SYNC_RX, so
// its cases run in a fresh copy of this program with the variable set.
TEST(SioImmediate, PadBytesAreExchangedAtTheWrite) {
    char exe[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("PSX_SIO_PAD_SYNC_RX", "1", 1);
        char filter[] = "--gtest_filter=SioImmediateMode.*";
        char *argv[] = {exe, filter, nullptr};
        execv(exe, argv);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cases under PSX_SIO_PAD_SYNC_RX=1 failed (output above)";
}

struct SioImmediateMode : SioTest {
    void SetUp() override {
        const char *v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        if (!v || std::strcmp(v, "1") != 0) GTEST_SKIP() << "run by SioImmediate in its own process";
        SioTest::SetUp();
    }
};

// The reply is there at the write. An acknowledge with CTRL bit 12 set
// comes as the paced one does, 1,258 cycles after the write, with the
// interrupt; without bit 12 it shows in STAT bit 7 at once and raises
// nothing; a byte nobody acknowledges leaves bit 7 clear.
TEST_F(SioImmediateMode, AcknowledgeAndStatusAfterEachWrite) {
    const struct {
        uint32_t ctrl;
        bool acked, irq;
    } cases[] = {
        {0x1003u, true, true},    // port 1, interrupt on acknowledge
        {0x0003u, true, false},   // port 1, polled
        {0x3003u, false, false},  // port 2: no pad there
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ctrl);
        sio_init();
        sio_connect_pad(0);
        irq_log().raises.clear();
        sio_write(kSioCtrl, c.ctrl);
        sio_write(kSioData, 0x01);
        EXPECT_EQ(sio_peek_rx_data(), 0xFFu);
        const uint16_t stat = sio_peek_stat();
        if (c.irq) {
            EXPECT_EQ(stat & 0x85u, 0u) << "ready bits and the acknowledge wait for the pending acknowledge";
            sio_advance(1257);
            EXPECT_EQ(irq_log().count(7), 0);
            sio_advance(1);
            EXPECT_EQ(irq_log().count(7), 1);
            EXPECT_TRUE(sio_peek_stat() & 0x80u);
        } else {
            EXPECT_EQ(stat & 0x05u, 0x05u);
            EXPECT_EQ((stat & 0x80u) != 0, c.acked);
            sio_advance(5000);
            EXPECT_EQ(irq_log().count(7), 0);
        }
    }
    // A polled pad answers a whole poll byte by byte.
    sio_init();
    sio_connect_pad(0);
    sio_set_pad_state_slot(0, 0xBEEF);
    sio_write(kSioCtrl, 0x0003u);
    const uint8_t sent[] = {0x01, 0x42, 0x00, 0x00, 0x00};
    const uint8_t want[] = {0xFF, 0x41, 0x5A, 0xEF, 0xBE};
    const bool ack[] = {true, true, true, true, false};
    for (int i = 0; i < 5; ++i) {
        sio_write(kSioData, sent[i]);
        EXPECT_EQ(sio_peek_rx_data(), want[i]) << i;
        EXPECT_EQ((sio_peek_stat() & 0x80u) != 0, ack[i]) << i;
    }
}

TEST_F(SioTest, TransmitDisabledStoresTheByteButSendsNothing) {
    const uint32_t gated = sio_get_tx_gated();
    sio_write(kSioCtrl, 0x1002u);
    sio_write(kSioData, 0x01);
    sio_advance(5000);
    EXPECT_EQ(irq_log().count(7), 0);
    EXPECT_EQ(sio_get_tx_gated(), gated + 1);
    EXPECT_EQ(sio_cycles_to_irq(0xFFu), 0xFFFFFFFFu);
}

TEST_F(SioTest, SecondByteIsBufferedAndThirdDropped) {
    sio_write(kSioCtrl, 0x1003u);
    sio_write(kSioData, 0x01);
    sio_write(kSioData, 0x42);
    sio_write(kSioData, 0x00);  // dropped: one shifting, one buffered
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0xFFu);  // reply to 0x01
    sio_advance(1088);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u);  // reply to 0x42, 1,088 cycles later
    sio_advance(5000);
    EXPECT_EQ(sio_peek_rx_data(), 0x41u);  // no third exchange
    EXPECT_EQ(irq_log().count(7), 2);
}

TEST_F(SioTest, ResetAndDeselect) {
    sio_write(kSioCtrl, 0x1003u);
    sio_write(kSioData, 0x01);
    sio_write(kSioCtrl, 0x1043u);  // reset
    EXPECT_EQ(sio_peek_ctrl(), 0u);
    EXPECT_EQ(sio_peek_stat(), 5u);
    sio_advance(5000);
    EXPECT_EQ(irq_log().count(7), 0);
    // Dropping select mid-transfer ends it; the next 0x01 starts a new one.
    auto r = sio_transfer(0, {0x01, 0x42});
    r = sio_transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0x41, 0x5A, 0xFF, 0xFF}));
}

TEST_F(SioTest, UnknownFirstByteAndEmptyPortGetNoAnswer) {
    auto r = sio_transfer(0, {0x33, 0x42});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(acks_of(r), (Acks{false, false}));
    r = sio_transfer(1, {0x01, 0x42});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(acks_of(r), (Acks{false, false}));
}

TEST_F(SioTest, DigitalPoll) {
    sio_set_pad_state_slot(0, 0xBEEF);
    auto r = sio_transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0x41, 0x5A, 0xEF, 0xBE}));
    EXPECT_EQ(acks_of(r), (Acks{true, true, true, true, false}));
}

TEST_F(SioTest, AnalogPollAndSecondPort) {
    sio_connect_pad(1);
    sio_set_pad_analog(1, 1, 0x11, 0x22, 0x33, 0x44);
    sio_set_pad_state_slot(1, 0x1234);
    auto r = sio_transfer(1, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0x73, 0x5A, 0x34, 0x12, 0x33, 0x44, 0x11, 0x22}));
    EXPECT_EQ(acks_of(r), (Acks{true, true, true, true, true, true, true, true, false}));
}

TEST_F(SioTest, ConfigModeSwitchLockAndPendingTypeRequests) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    // Enter configuration mode: the reply is the normal poll.
    auto r = sio_transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r)[1], 0x73);
    r = sio_transfer(0, {0x01, 0x42, 0x00});
    EXPECT_EQ(rx_of(r)[1], 0xF3);
    // Switch to digital and lock.
    r = sio_transfer(0, {0x01, 0x44, 0x00, 0x00, 0x03, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(sio_get_pad_analog(0), 0);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    // Back to the analog device type, still locked.
    sio_transfer(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    // A host request for digital waits while configuring and while locked.
    sio_request_pad_type(0, 0);
    sio_transfer(0, {0x01, 0x45, 0x00, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(sio_get_pad_analog(0), 1);
    r = sio_transfer(0, {0x01, 0x43, 0x00, 0x00, 0, 0, 0, 0, 0});  // leave
    sio_transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 1);  // still locked
    // A switch to the twist pad ignores the lock once out of configuration.
    sio_request_pad_type(0, 3);
    r = sio_transfer(0, {0x01, 0x42, 0x00});
    EXPECT_EQ(sio_get_pad_analog(0), 3);
    EXPECT_EQ(rx_of(r)[1], 0x23);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 0);
}

TEST_F(SioTest, StatusReplyInConfigMode) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    auto r = sio_transfer(0, {0x01, 0x45, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xF3, 0x5A, 0x03, 0x01, 0x01, 0x02, 0x01, 0x00}));
    r = sio_transfer(0, {0x01, 0x46, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A}));
    r = sio_transfer(0, {0x01, 0x40, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(acks_of(r), (Acks{true, false, false}));
}

TEST_F(SioTest, MotorMappingAndRumbleBytes) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    auto r = sio_transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xF3, 0x5A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    sio_transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    sio_transfer(0, {0x01, 0x42, 0x00, 0xFF, 0x40, 0, 0, 0, 0});
    uint8_t small = 0, large = 0;
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0x40);
    EXPECT_EQ(small, 0xFF);
    EXPECT_EQ(large, 0x40);
    // The map reads back in configuration mode.
    sio_transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    r = sio_transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xF3, 0x5A, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
    // Disconnecting stops the motors.
    sio_set_pad_connected(0, 0);
    EXPECT_EQ(sio_get_pad_rumble(0, &small, &large), 0);
}

TEST_F(SioTest, WheelPositionDirectionAndJogMotor) {
    sio_set_pad_type(0, 2, 0x80, 0x80, 0x80, 0x80);
    sio_set_pad_state_slot(0, 0xFFFF);
    // Map parameter 0 to the jog motor.
    sio_transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    sio_transfer(0, {0x01, 0x4D, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF});
    sio_transfer(0, {0x01, 0x43, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    sio_set_pad_sticks(0, 0x90, 0x80, 0x80, 0x80);  // moved right since the last report
    auto r = sio_transfer(0, {0x01, 0x42, 0x00, 0x5A, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xE3, 0x5A, 0xFF, 0xFF, 0x10, 0x00, 0x01, 0x00}));
    uint8_t cmd = 0, strength = 0;
    EXPECT_EQ(sio_get_pad_jogcon_motor(0, &cmd, &strength), 0x0A);
    EXPECT_EQ(cmd, 5);
    sio_set_pad_sticks(0, 0x70, 0x80, 0x80, 0x80);
    r = sio_transfer(0, {0x01, 0x42, 0x00, 0x00, 0x00, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r)[5], 0xF0);  // -16
    EXPECT_EQ(rx_of(r)[6], 0xFF);
    EXPECT_EQ(rx_of(r)[7], 0x52);  // command 5, moved left
}

TEST_F(SioTest, TwistPadAnswersEveryCommandButAcknowledgesOnlyPoll) {
    sio_set_pad_type(0, 3, 0x44, 0x80, 0x80, 0x80);
    sio_set_pad_negcon(0, 0x10, 0x20, 0x30);
    sio_set_pad_state_slot(0, 0xFFF7);
    auto r = sio_transfer(0, {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0x23, 0x5A, 0xF7, 0xFF, 0x44, 0x10, 0x20, 0x30}));
    r = sio_transfer(0, {0x01, 0x43, 0x00});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0x23, 0xFF}));
    EXPECT_EQ(acks_of(r), (Acks{true, false, false}));
}

TEST_F(SioTest, PortWithoutConfigSupportRefusesConfiguration) {
    sio_set_pad_config_capable(0, 0);
    auto r = sio_transfer(0, {0x01, 0x43, 0x00});
    EXPECT_EQ(rx_of(r)[1], 0x41);
    EXPECT_EQ(acks_of(r)[1], false);
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    r = sio_transfer(0, {0x01, 0x43, 0x00});
    EXPECT_EQ(rx_of(r)[1], 0xFF);
    EXPECT_EQ(acks_of(r)[1], false);
}

TEST_F(SioTest, LegacyConfigGivesCannedRepliesAndChangesNothing) {
    sio_set_legacy_cfg(1);
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    auto r = sio_transfer(0, {0x01, 0x43, 0x00, 0x01, 0, 0, 0, 0, 0});
    EXPECT_EQ(rx_of(r), (Bytes{0xFF, 0xF3, 0x5A, 0, 0, 0, 0, 0, 0}));
    r = sio_transfer(0, {0x01, 0x42, 0x00});
    EXPECT_EQ(rx_of(r)[1], 0x73);  // never entered configuration mode
    r = sio_transfer(0, {0x01, 0x44, 0x00});
    EXPECT_EQ(rx_of(r)[1], 0xFF);
}

TEST_F(SioTest, CanonicalPadsForNetplay) {
    sio_set_pad_type(1, 3, 1, 2, 3, 4);
    sio_set_pad_state_slot(0, 0x1234);
    sio_netplay_canonicalize_session_pads();
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(sio_get_pad_connected(p), 1);
        EXPECT_EQ(sio_get_pad_analog(p), 0);
        EXPECT_EQ(sio_get_pad_buttons_slot(p), 0xFFFF);
        uint8_t st[4];
        sio_get_pad_sticks(p, st);
        for (uint8_t v : st) EXPECT_EQ(v, 0x80);
    }
    EXPECT_EQ(sio_get_pad_buttons_slot(2), -1);
}

TEST_F(SioTest, SnapshotLengthsAndRangeChecks) {
    std::vector<uint8_t> a(sio_snapshot_bytes());
    ASSERT_EQ(a.size(), 565u);
    sio_snapshot_write(a.data());
    for (uint32_t len : {541u, 557u, 561u, 565u}) EXPECT_EQ(sio_snapshot_validate(a.data(), len), 1) << len;
    for (uint32_t len : {0u, 540u, 564u, 566u}) EXPECT_EQ(sio_snapshot_validate(a.data(), len), 0) << len;
    EXPECT_EQ(sio_snapshot_validate(nullptr, 565), 0);

    struct Bad {
        uint32_t off;
        uint32_t value;
        int bytes;
    };
    const Bad bad[] = {
        {179, 129, 4},               // working card data index past the sector buffer
        {185 + 137, 0x80000000, 4},  // saved record 0 data index (negative)
        {328 + 137, 200, 4},         // saved record 1 data index
        {38, 23, 4},                 // card state
        {185, 99, 4},                // saved record state
        {42, 2, 4},                  // card port
        {10, 4, 1},                  // pad type
        {13, 3, 4},                  // pad machine state
        {34, 4, 2},                  // type request
        {471, 3, 4},                 // active device
    };
    for (const Bad &b : bad) {
        std::vector<uint8_t> c = a;
        for (int i = 0; i < b.bytes; ++i) c[b.off + i] = uint8_t(b.value >> (8 * i));
        EXPECT_EQ(sio_snapshot_validate(c.data(), 565), 0) << b.off;
        EXPECT_EQ(sio_snapshot_read(c.data(), 565), 0) << b.off;
    }
}

TEST_F(SioTest, SnapshotRoundTripAndOlderLayouts) {
    sio_set_pad_analog(0, 1, 0x80, 0x80, 0x80, 0x80);
    sio_transfer(0, {0x01, 0x43, 0x00, 0x01, 0x00, 0, 0, 0, 0});
    sio_transfer(0, {0x01, 0x44, 0x00, 0x01, 0x03, 0, 0, 0, 0});
    sio_transfer(0, {0x01, 0x4D, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
    sio_write(kSioCtrl, 0x1003u);
    sio_write(kSioData, 0x01);
    sio_advance(500);  // a byte in flight
    std::vector<uint8_t> a(565);
    sio_snapshot_write(a.data());
    sio_init();
    ASSERT_EQ(sio_snapshot_read(a.data(), 565), 1);
    std::vector<uint8_t> b(565);
    sio_snapshot_write(b.data());
    EXPECT_EQ(a, b);
    EXPECT_EQ(sio_get_pad_mode_locked(0), 1);
    // The restored byte completes on time: 1,088 - 500 + 170 cycles later.
    const int before = irq_log().count(7);
    sio_advance(757);
    EXPECT_EQ(irq_log().count(7), before);
    sio_advance(1);
    EXPECT_EQ(irq_log().count(7), before + 1);

    // A pad reply length past the 8-byte buffer puts the pad machine to idle.
    std::vector<uint8_t> d = a;
    d[13] = 2;   // sending a reply
    d[29] = 40;  // reply length
    ASSERT_EQ(sio_snapshot_read(d.data(), 565), 1);
    std::vector<uint8_t> e(565);
    sio_snapshot_write(e.data());
    EXPECT_EQ(e[13], 0);
    EXPECT_EQ(e[29], 0);

    // A 541-byte section: default motor map, no lock, analog device 1.
    sio_init();
    ASSERT_EQ(sio_snapshot_read(a.data(), 541), 1);
    std::vector<uint8_t> c(565);
    sio_snapshot_write(c.data());
    EXPECT_EQ(c[541], 0x00);
    EXPECT_EQ(c[542], 0x01);
    EXPECT_EQ(c[543], 0xFF);
    EXPECT_EQ(c[561], 0);
    EXPECT_EQ(c[563], 1);
}

}  // namespace
