// CD-ROM controller: the command table's responses and interrupt types,
// second-response delays, interrupt presentation, masking and the single
// queue slot, and the equivalence of coarse and event-exact stepping.
#include "cdrom_test_util.h"

using namespace cdrom_test;
using disc_test::Fixture;
using disc_test::ScratchDir;
using Bytes = std::vector<uint8_t>;

namespace {

// Drives the emulated CD-ROM controller through its ports and checks response bytes, interrupt
// types and the cycles at which interrupts are raised. A disc image is built for every test, but
// the drive stays empty until a test mounts the image or passes it to cdrom_init. Time is read
// from psx_cycle_count and interrupts from rec().raises, and a further response appears only once
// the pending interrupt is acknowledged. The last test replays one command script under two
// stepping policies and compares the traces.
class CdromCommands : public CdromTest {
protected:
    void SetUp() override {
        CdromTest::SetUp();
        fx = disc_test::build_fixture(dir.path(), true, false);
    }
    // Declared before fx, so it is destroyed after it.
    ScratchDir dir;
    Fixture fx;
};

TEST_F(CdromCommands, ImmediateCommandsAnswerWithTheirBytesAndInt3) {
    mount(fx.disc.cue_path);
    // At 75 frames a second the 150 is two seconds, which puts LBA 0 at 00:02:00; hence GetTD 1
    // expects minute 00, second 02. GetTD gives no frames, so the expected values divide by 4500
    // for minutes and by 75 for seconds and drop the rest.
    const uint32_t end = fx.disc.data_sectors + fx.disc.cdda_sectors + 150;  // lead-out, absolute frames
    // One 150 is the absolute offset, the other the two-second pregap between the end of track 1
    // and INDEX 01.
    const uint32_t t2 = fx.disc.data_sectors + 150 + 150;                    // track 2 INDEX 01, absolute
    struct Case {
        const char *name;
        uint8_t cmd;
        Bytes params;
        Bytes expect;
        uint32_t type;
    } cases[] = {
        {"Getstat", 0x01, {}, {0x02}, 3},
        {"Test 20", 0x19, {0x20}, {0x94, 0x09, 0x19, 0xC0}, 3},
        {"Test without parameter", 0x19, {}, {0x02}, 3},
        {"Setloc 00:02:00", 0x02, {0x00, 0x02, 0x00}, {0x02}, 3},
        {"Setloc 99:59:74", 0x02, {0x99, 0x59, 0x74}, {0x02}, 3},
        {"Setloc second 60", 0x02, {0x00, 0x60, 0x00}, {0x03, 0x10}, 5},
        {"Setloc minute 0A", 0x02, {0x0A, 0x00, 0x00}, {0x03, 0x10}, 5},
        {"Setloc frame 75", 0x02, {0x00, 0x02, 0x75}, {0x03, 0x10}, 5},
        {"Setmode", 0x0E, {0x80}, {0x02}, 3},
        {"Setfilter", 0x0D, {0x01, 0x02}, {0x02}, 3},
        {"Getparam", 0x0F, {}, {0x02, 0x80, 0x00, 0x01, 0x02}, 3},
        {"GetTN", 0x13, {}, {0x02, 0x01, 0x02}, 3},
        {"GetTD end", 0x14, {0x00}, {0x02, bcd(end / 4500), bcd(end / 75 % 60)}, 3},
        {"GetTD AA", 0x14, {0xAA}, {0x02, bcd(end / 4500), bcd(end / 75 % 60)}, 3},
        {"GetTD no parameter", 0x14, {}, {0x02, bcd(end / 4500), bcd(end / 75 % 60)}, 3},
        {"GetTD 1", 0x14, {0x01}, {0x02, 0x00, 0x02}, 3},
        {"GetTD 2", 0x14, {0x02}, {0x02, bcd(t2 / 4500), bcd(t2 / 75 % 60)}, 3},
        {"Mute", 0x0B, {}, {0x02}, 3},
        {"Demute", 0x0C, {}, {0x02}, 3},
        {"command 0x00", 0x00, {}, {0x03}, 5},
        {"command 0x12", 0x12, {}, {0x03}, 5},
        {"command 0x1C", 0x1C, {}, {0x03}, 5},
        {"command 0x1F", 0x1F, {}, {0x03}, 5},
        {"command 0x50", 0x50, {}, {0x03}, 5},
    };
    // The rows share one controller and their order matters: Getparam expects the mode 0x80 and
    // the filter 01, 02 left by the Setmode and Setfilter rows before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t type = 0;
        EXPECT_EQ(exchange(c.cmd, c.params, &type), c.expect);
        EXPECT_EQ(type, c.type);
    }
}

TEST_F(CdromCommands, SetlocIsDecodedFromBcdAndGetlocReportsTheTarget) {
    mount(fx.disc.cue_path);
    exchange(0x02, {0x00, 0x02, 0x00});
    EXPECT_EQ(cdrom_get_setloc_lba(), 0);
    exchange(0x02, {0x01, 0x23, 0x45});
    // 01:23:45 is 83 seconds and 45 frames, 6270 absolute frames, so the LBA is 6120.
    EXPECT_EQ(cdrom_get_setloc_lba(), (1 * 60 + 23) * 75 + 45 - 150);
    // A refused set keeps the old target.
    exchange(0x02, {0x00, 0x60, 0x00});
    EXPECT_EQ(cdrom_get_setloc_lba(), (1 * 60 + 23) * 75 + 45 - 150);
    // SeekL moves the head there; GetlocP then reports track 1 and the time.
    uint32_t type = 0;
    // The first status has bit 0x40 set for the seek in progress; the INT2 status drops it and has
    // 0x20 instead.
    EXPECT_EQ(exchange(0x15, {}, &type), Bytes{0x42});
    EXPECT_EQ(second_response(&type), Bytes{0x22});
    EXPECT_EQ(type, 2u);
    const uint32_t rel = (1 * 60 + 23) * 75 + 45 - 150;
    // GetlocP gives track and index, then the track-relative time, then the absolute time. LBA
    // 6120 is 01:21:45 within track 1, two seconds below the absolute 01:23:45.
    EXPECT_EQ(exchange(0x11),
              (Bytes{0x01, 0x01, bcd(rel / 4500), bcd(rel / 75 % 60), bcd(rel % 75), 0x01, 0x23, 0x45}));
}

TEST_F(CdromCommands, CommandsThatNeedTheDiscAnswerErrorsWithoutOne) {
    struct Case {
        const char *name;
        uint8_t cmd;
        Bytes params;
        Bytes expect;
    } cases[] = {
        {"Getstat", 0x01, {}, {0x10}},         {"ReadN", 0x06, {}, {0x11}},
        {"ReadS", 0x1B, {}, {0x11}},           {"Play", 0x03, {}, {0x11}},
        {"SeekL", 0x15, {}, {0x15}},           {"SeekP", 0x16, {}, {0x15}},
        {"GetTD", 0x14, {0x01}, {0x11, 0x80}}, {"GetTN", 0x13, {}, {0x10, 0x01, 0x01}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t type = 0;
        EXPECT_EQ(exchange(c.cmd, c.params, &type), c.expect);
        // Getstat and GetTN still answer INT3 with an empty drive; the other rows are refused with
        // INT5.
        EXPECT_EQ(type, c.cmd == 0x01 || c.cmd == 0x13 ? 3u : 5u);
    }
}

// Second responses: the cycle of each raise measured from the command write.
TEST_F(CdromCommands, SecondResponsesArriveAfterTheirDelays) {
    mount(fx.disc.cue_path);
    struct Case {
        const char *name;
        uint8_t cmd;
        uint64_t delay;
        Bytes second;
        uint32_t type;
    } cases[] = {
        {"GetID", 0x1A, 33868, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}, 2},
        {"Init", 0x0A, 0x20000, {0x02}, 2},
        {"ReadTOC", 0x1E, 30000000, {0x02}, 2},
        {"Pause idle", 0x09, 5000, {0x02}, 2},
        {"Stop", 0x08, 30000, {0x00}, 2},
        {"MotorOn", 0x07, 30000, {0x02}, 2},
    };
    // Stop must come before MotorOn: it leaves the motor off, which its second status 0x00 shows,
    // and MotorOn is accepted only in that state.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t t0 = psx_cycle_count;
        uint32_t type = 0;
        exchange(c.cmd, {}, &type);
        EXPECT_EQ(type, 3u);
        EXPECT_EQ(rec().raises.back().cycle, t0 + 5000);
        EXPECT_EQ(second_response(&type), c.second);
        EXPECT_EQ(type, c.type);
        // A second response cannot precede the first, raised at 5,000 cycles, and then needs
        // another 5,000 to be presented. GetID therefore raises INT2 at 33,868 + 5,000 = 38,868
        // cycles after the write, and an idle Pause at 10,000.
        EXPECT_EQ(rec().raises.back().cycle, t0 + std::max<uint64_t>(c.delay, 5000) + 5000);
    }
    // MotorOn with the motor already on is refused.
    uint32_t type = 0;
    EXPECT_EQ(exchange(0x07, {}, &type), (Bytes{0x03, 0x20}));
    EXPECT_EQ(type, 5u);
}

TEST_F(CdromCommands, GetIdWithoutDiscAnswersInt5) {
    uint32_t type = 0;
    // The first response is just the empty drive's status, the same 0x10 Getstat gives; the
    // missing disc is reported by the second.
    EXPECT_EQ(exchange(0x1A, {}, &type), Bytes{0x10});
    EXPECT_EQ(second_response(&type), (Bytes{0x18, 0x80}));
    EXPECT_EQ(type, 5u);
}

TEST_F(CdromCommands, PauseDelayDependsOnSpeedAndPosition) {
    mount(fx.disc.cue_path);
    struct Case {
        uint8_t mode;
        // Single speed takes exactly twice as long as double speed, and both far exceed the 5,000
        // cycles of an idle Pause. Each case ends in a completed Pause, so the next one starts
        // with no read running.
        uint64_t delay;
    } cases[] = {{0x80, 1124584}, {0x00, 2249168}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        exchange(0x0E, {c.mode});
        exchange(0x02, {0x00, 0x02, 0x00});
        exchange(0x06);  // reading at LBA 0, no sector yet
        const uint64_t t0 = psx_cycle_count;
        uint32_t type = 0;
        const Bytes first = exchange(0x09, {}, &type);
        EXPECT_EQ(first, Bytes{0x02});
        EXPECT_EQ(second_response(&type), Bytes{0x02});
        EXPECT_EQ(type, 2u);
        EXPECT_EQ(rec().raises.back().cycle, t0 + c.delay + 5000);
    }
}

TEST_F(CdromCommands, EachInterruptIsRaisedOnceAndNotBeforeItsDelay) {
    mount(fx.disc.cue_path);
    const uint64_t t0 = psx_cycle_count;
    command(0x01);
    step(4999);
    EXPECT_TRUE(rec().raises.empty());
    step(1);
    ASSERT_EQ(rec().raises.size(), 1u);
    EXPECT_EQ(rec().raises[0], (Raise{t0 + 5000, 3}));
    // An interrupt left unacknowledged must not be raised again, however long it waits.
    run(100000);
    EXPECT_EQ(rec().raises.size(), 1u);
    // The acknowledge register holds a type, not a set of bits.
    ack(0x01);
    // Writing 1 clears that bit of type 3 and leaves 2; the second write clears the remainder.
    EXPECT_EQ(irq_flag(), 2u);
    ack(0x02);
    EXPECT_EQ(irq_flag(), 0u);
    // Acknowledging does not discard the response, so the byte can still be read afterwards.
    EXPECT_EQ(response(), Bytes{0x02});
    // Reading past the last response byte gives 0 without moving.
    EXPECT_EQ(cdrom_read(kPort1), 0u);
}

TEST_F(CdromCommands, MaskedInterruptsQueueCommandsAndAreRaisedWhenEnabled) {
    mount(fx.disc.cue_path);
    set_enable(0);
    command(0x01);
    run(1000000);
    EXPECT_TRUE(rec().raises.empty());
    EXPECT_EQ(irq_flag(), 3u);
    // A command written now waits in the queue (status bit 7); a second one
    // replaces it.
    command(0x19, {0x20});
    EXPECT_TRUE(cdrom_read(kPort0) & 0x80);
    command(0x0F);
    EXPECT_TRUE(cdrom_read(kPort0) & 0x80);
    set_enable(0x1F);
    // The interrupt was already due while masked, so enabling it raises it at the next step
    // without a fresh 5,000-cycle wait.
    step(1);
    ASSERT_EQ(rec().raises.size(), 1u);
    EXPECT_EQ(rec().raises[0].type, 3u);
    EXPECT_EQ(response(), Bytes{0x02});
    const uint64_t t_ack = psx_cycle_count;
    ack(0x07);
    EXPECT_FALSE(cdrom_read(kPort0) & 0x80);
    EXPECT_EQ(run_to_raise(), 3u);
    // The queued command runs at the acknowledge, so its delay counts from there and not from the
    // cycle it was written.
    EXPECT_EQ(rec().raises.back().cycle, t_ack + 5000);
    EXPECT_EQ(response(), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00}));  // Getparam, not Test
    ack();
}

TEST_F(CdromCommands, QueuedCommandKeepsItsParameters) {
    mount(fx.disc.cue_path);
    command(0x01);
    command(0x02, {0x00, 0x05, 0x10});
    // The parameters have left the FIFO along with the queued command, so bits 3 and 4 read as
    // empty and not full.
    EXPECT_EQ(cdrom_read(kPort0) & 0x98, 0x98);  // queued, parameter FIFO empty
    run_to_raise();
    response();
    // This acknowledge starts the queued Setloc, and the next run waits for its INT3.
    ack();
    run_to_raise();
    ack();
    EXPECT_EQ(cdrom_get_setloc_lba(), 5 * 75 + 10 - 150);
}

TEST_F(CdromCommands, NewCommandCancelsAScheduledSecondResponse) {
    mount(fx.disc.cue_path);
    exchange(0x1E);  // ReadTOC, INT2 due 30,000,000 cycles later
    uint32_t type = 0;
    exchange(0x1A, {}, &type);
    EXPECT_EQ(second_response(&type).size(), 8u);
    EXPECT_EQ(type, 2u);
    const size_t n = rec().raises.size();
    // Runs past the 30,000,000 cycles at which ReadTOC's INT2 would have come; the count must stay
    // where GetID left it.
    run(40000000);
    EXPECT_EQ(rec().raises.size(), n);
}

TEST_F(CdromCommands, SecondResponseWaitsForTheFirstAcknowledge) {
    mount(fx.disc.cue_path);
    const uint64_t t0 = psx_cycle_count;
    command(0x1A);
    run(200000);  // well past the 33,868-cycle due time, INT3 never acknowledged
    ASSERT_EQ(rec().raises.size(), 1u);
    EXPECT_EQ(cdrom_cycles_to_irq(0xFF), 0xFFFFFFFFu);  // nothing to do until the guest acts
    response();
    ack();
    EXPECT_EQ(irq_flag(), 2u);  // produced within the acknowledge
    EXPECT_EQ(run_to_raise(), 2u);
    // The presentation delay starts at the acknowledge, since the response was held back until
    // then.
    EXPECT_EQ(rec().raises.back().cycle, t0 + 200000 + 5000);
}

TEST_F(CdromCommands, ParameterFifoStatusBitsAndOverflow) {
    EXPECT_EQ(cdrom_read(kPort0) & 0x18, 0x18);
    cdrom_write(kPort2, 1);
    EXPECT_EQ(cdrom_read(kPort0) & 0x18, 0x10);
    // With the byte above this makes 21 writes, more than the FIFO takes.
    for (int i = 0; i < 20; ++i) cdrom_write(kPort2, 0x20);
    EXPECT_EQ(cdrom_read(kPort0) & 0x18, 0x00);  // full: the rest were dropped
    // Acknowledge bit 6 clears the parameter FIFO.
    ack(0x40);
    EXPECT_EQ(cdrom_read(kPort0) & 0x18, 0x18);
    EXPECT_EQ(reg_read(kPort3, 0), 0x1F);  // enable mask
    EXPECT_EQ(reg_read(kPort3, 1), 0xE0);  // no interrupt, top bits set
}

// A guest that runs a script of commands, acknowledging each interrupt as
// soon as it is raised; the clock policy decides how far each step goes.
std::vector<Raise> run_script(const std::string &disc, bool exact_events) {
    struct Entry {
        uint8_t cmd;
        Bytes params;
        // Interrupts to wait for before the next command: ReadN has its INT3 plus four sectors. It
        // must match what the command delivers, because the loop below ends only when that many
        // have been seen.
        int interrupts;
    };
    const Entry script[] = {
        {0x0E, {0x80}, 1}, {0x02, {0x00, 0x02, 0x10}, 1}, {0x06, {}, 1 + 4}, {0x09, {}, 2},
        {0x1A, {}, 2},     {0x02, {0x00, 0x03, 0x00}, 1}, {0x15, {}, 2},     {0x0A, {}, 2},
    };
    cdrom_init(disc.c_str());
    rec().raises.clear();
    // A fixed starting clock makes the absolute raise cycles of two runs comparable.
    psx_cycle_count = 5000000;
    for (const Entry &e : script) {
        // Parameters and commands go through bank 0, while the acknowledge below leaves bank 1
        // selected.
        cdrom_write(kPort0, 0);
        for (uint8_t p : e.params) cdrom_write(kPort2, p);
        cdrom_write(kPort1, e.cmd);
        int seen = 0;
        size_t handled = rec().raises.size();
        while (seen < e.interrupts) {
            uint32_t d = cdrom_cycles_to_irq(0xFF);
            if (d == 0) d = 1;
            // Coarse stepping moves at most 16,384 cycles and never beyond the reported event, so
            // a distance of 40,000 counts down as 16,384, 16,384 and 7,232.
            if (!exact_events && d > 0x4000) d = 0x4000;
            // With no event due, the exact policy also takes a bounded step instead of jumping the
            // clock by the marker value.
            if (d == 0xFFFFFFFFu) d = 0x4000;
            psx_cycle_count += d;
            cdrom_advance(d);
            // Responses are drained before the acknowledge, which may at once produce the next
            // response.
            while (handled < rec().raises.size()) {
                ++handled;
                ++seen;
                while (cdrom_read(kPort0) & 0x20) cdrom_read(kPort1);
                cdrom_write(kPort0, 1);
                cdrom_write(kPort3, 0x1F);
            }
        }
    }
    return rec().raises;
}

TEST_F(CdromCommands, CoarseAndEventExactSteppingGiveTheSameTrace) {
    const auto coarse = run_script(fx.disc.cue_path, false);
    const auto exact = run_script(fx.disc.cue_path, true);
    // The total of 16 also keeps two equally empty traces from passing as equal.
    EXPECT_EQ(coarse.size(), 1 + 1 + 5 + 2 + 2 + 1 + 2 + 2u);
    EXPECT_EQ(coarse, exact);
}

}  // namespace
