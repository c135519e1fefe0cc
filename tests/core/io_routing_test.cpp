// Register routing of the I/O window: which device operation each address
// and width reaches, open-bus counting, and the registers the map keeps.

#include "core_harness.h"

using namespace core_test;

namespace {

// Accesses go in through the psx_read_* and psx_write_* functions, and their effects are judged
// from three sides: the calls logged in recorder(), the global counters and the register variables
// themselves. The routing tables hold the exact call list for an access, so an extra device call
// fails a case just as a missing one does. Counters such as g_io_openbus_reads run on across
// cases, so tests take a baseline first and compare the difference. The interrupt tests also
// follow state derived from i_stat and i_mask, where the order of the steps matters.
class IoRouting : public ::testing::Test {
protected:
    void SetUp() override { boot(); }
    // Being a member, this is constructed before SetUp() calls boot() and lives until the fixture
    // is destroyed. GoogleTest builds a new fixture for each test.
    RecordingDevices devices;
};

using Calls = std::vector<std::string>;

}  // namespace

// The expected values show how each device's lanes are handled. A DMA byte at 1F8010F7 is lane 3
// of 0x55667788 and gives 0x55, and an MDEC half at 1F801826 is the upper half of 0x11223344 and
// gives 0x1122. The serial port is not shifted: the byte at 1F801045 reads 1F801044 and gives that
// value's low byte, 0xD4, not 0xC3.
TEST_F(IoRouting, ReadsReachTheRightDeviceForEachWidth) {
    struct Case {
        int width;
        uint32_t address;
        uint32_t value;
        // Expected device calls in order; an empty list means that the access must reach no device
        // at all.
        Calls calls;
        // Kept apart from the value, because a 0 alone does not tell a counted open-bus read from
        // a dropped one: at 1F802000 a word read is not counted but a half read is.
        bool openbus;
    } cases[] = {
        {1, 0x1F801045u, 0xD4u, {"sio_read 1F801044"}, false},
        {2, 0x1F801044u, 0xC3D4u, {"sio_read 1F801044"}, false},
        {4, 0x1F801058u, 0xA1B2C3D4u, {"sio_read 1F801058"}, false},
        {1, 0x1F801054u, 0, {}, true},
        {2, 0x1F801086u, 0x5566u, {"dma_read 1F801084"}, false},
        {1, 0x1F8010F7u, 0x55u, {"dma_read 1F8010F4"}, false},
        {4, 0x1F8010F0u, 0x55667788u, {"dma_read 1F8010F0"}, false},
        {2, 0x1F801104u, 0x3344u, {"timers_read 1F801104"}, false},
        {1, 0x1F801100u, 0, {}, true},
        {1, 0x1F801801u, 0xC5u, {"cdrom_read 1F801801"}, false},
        {2, 0x1F801800u, 0, {}, true},
        {4, 0x1F801810u, 0x0BADF00Du, {"gpu_read_gpuread"}, false},
        {4, 0x1F801814u, 0x1C000000u, {"gpu_read_gpustat"}, false},
        {2, 0x1F801814u, 0, {}, true},
        {4, 0x1F801812u, 0, {}, true},
        {2, 0x1F801826u, 0x1122u, {"mdec_read 1F801824"}, false},
        {1, 0x1F801821u, 0x33u, {"mdec_read 1F801820"}, false},
        {4, 0x1F801822u, 0, {}, true},
        {2, 0x1F801C02u, 0xABCDu, {"spu_read 1F801C02"}, false},
        {1, 0x1F801C00u, 0, {}, true},
        {4, 0x1F802000u, 0, {}, false},
        {1, 0x1F802041u, 0, {}, false},
        {2, 0x1F802000u, 0, {}, true},
        {4, 0x1F801064u, 0, {}, true},
        {4, 0x1F803000u, 0, {}, true},
        {4, 0x1F801072u, 0, {}, true},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so the comparison below sees this access alone.
        recorder().calls.clear();
        const uint64_t openbus = g_io_openbus_reads;
        uint32_t got = c.width == 4   ? psx_read_word(c.address)
                       : c.width == 2 ? psx_read_half(c.address)
                                      : psx_read_byte(c.address);
        EXPECT_EQ(got, c.value) << c.width << " " << hex(c.address);
        EXPECT_EQ(recorder().calls, c.calls) << c.width << " " << hex(c.address);
        EXPECT_EQ(g_io_openbus_reads, openbus + (c.openbus ? 1 : 0)) << c.width << " " << hex(c.address);
    }
}

// Narrow writes take one of three forms. DMA gets a shifted value with a lane mask: half 0x1234 at
// 1F8010F6 becomes 12340000 with mask FFFF0000. Timers and MDEC are read, merged and written back
// as a word: byte 0xAB at 1F801101 turns 11223344 into 1122AB44. The serial port gets the value
// unshifted, with the address rounded down to a half.
TEST_F(IoRouting, WritesReachTheRightDeviceForEachWidth) {
    struct Case {
        int width;
        uint32_t address;
        uint32_t value;
        Calls calls;
        bool openbus;
    } cases[] = {
        {1, 0x1F801049u, 0x5Au, {"sio_write 1F801048 0000005A"}, false},
        {2, 0x1F80105Au, 0x1234u, {"sio_write 1F80105A 00001234"}, false},
        {2, 0x1F8010F6u, 0x1234u, {"dma_write_masked 1F8010F4 12340000 FFFF0000"}, false},
        {1, 0x1F801081u, 0xABu, {"dma_write_masked 1F801080 0000AB00 0000FF00"}, false},
        {4, 0x1F8010F4u, 0x00FF0000u, {"dma_write 1F8010F4 00FF0000"}, false},
        {2, 0x1F801108u, 0x0123u, {"timers_write 1F801108 00000123"}, false},
        {1, 0x1F801101u, 0xABu, {"timers_read 1F801100", "timers_write 1F801100 1122AB44"}, false},
        {1, 0x1F801803u, 0x1Fu, {"cdrom_write 1F801803 0000001F"}, false},
        {2, 0x1F801802u, 0x1Fu, {}, true},
        {4, 0x1F801810u, 0xE1000000u, {"gpu_set_gp0_source 1F801810", "gpu_write_gp0 E1000000"}, false},
        {2, 0x1F801810u, 0x1234u, {}, true},
        {4, 0x1F801814u, 0x08000000u, {"gpu_write_gp1 08000000"}, false},
        {1, 0x1F801814u, 0x08u, {}, true},
        {2, 0x1F801826u, 0xBEEFu, {"mdec_read 1F801824", "mdec_write 1F801824 BEEF3344"}, false},
        {4, 0x1F801824u, 0x80000000u, {"mdec_write 1F801824 80000000"}, false},
        {4, 0x1F801828u, 1, {}, true},
        {2, 0x1F801D80u, 0x3FFFu, {"spu_write 1F801D80 00003FFF"}, false},
        {1, 0x1F801D80u, 0x3Fu, {}, true},
        {4, 0x1F802041u, 1, {}, false},
        {2, 0x1F802000u, 1, {}, true},
        {4, 0x1F801068u, 1, {}, true},
    };
    for (const Case &c : cases) {
        recorder().calls.clear();
        const uint64_t openbus = g_io_openbus_writes;
        if (c.width == 4)
            psx_write_word(c.address, c.value);
        else if (c.width == 2)
            psx_write_half(c.address, c.value);
        else
            psx_write_byte(c.address, c.value);
        EXPECT_EQ(recorder().calls, c.calls) << c.width << " " << hex(c.address);
        EXPECT_EQ(g_io_openbus_writes, openbus + (c.openbus ? 1 : 0)) << c.width << " " << hex(c.address);
    }
}

// A byte written to the expansion-2 serial port's transmit register is a
// character of the guest's debug text; every other access of that window
// stays dropped (and only 16-bit ones counted).
TEST_F(IoRouting, ExpansionTwoTransmitByteReachesTheGuestText) {
    // The snapshot below checks the total as well as the text, so characters from earlier output
    // must be gone first.
    psx_guest_tty_reset();
    // Only the two byte writes to 1F802023 may produce text. The letters x, y, z and w go to a
    // neighbouring address or use another width, so one wrongly let through would show up in the
    // result.
    struct {
        int width;
        uint32_t address;
        uint32_t value;
        bool openbus;
    } const cases[] = {
        {1, 0x1F802023u, 'O', false}, {1, 0x1F802022u, 'x', false}, {1, 0x1F802024u, 'y', false},
        {4, 0x1F802020u, 'z', false}, {2, 0x1F802022u, 'w', true},  {1, 0x1F802023u, 'K', false},
    };
    for (const auto &c : cases) {
        recorder().calls.clear();
        const uint64_t openbus = g_io_openbus_writes;
        if (c.width == 4)
            psx_write_word(c.address, c.value);
        else if (c.width == 2)
            psx_write_half(c.address, c.value);
        else
            psx_write_byte(c.address, c.value);
        EXPECT_TRUE(recorder().calls.empty()) << c.width << " " << hex(c.address);
        EXPECT_EQ(g_io_openbus_writes, openbus + (c.openbus ? 1 : 0)) << c.width << " " << hex(c.address);
    }
    char text[8] = {};
    uint64_t total = 0;
    EXPECT_EQ(psx_guest_tty_snapshot(text, sizeof text, &total), 2u);
    EXPECT_EQ(total, 2u);
    // The string is built from an explicit length, so the check does not rely on the snapshot
    // adding a terminator.
    EXPECT_EQ(std::string(text, 2), "OK");
    psx_guest_tty_reset();
}

TEST_F(IoRouting, KeptRegistersStoreAndMergeByLane) {
    psx_write_word(0x1F801008u, 0x00132C00u);
    // Offset 0x0A is lane 2 of word 2, so only bits 16-23 change: 0x00132C00 becomes 0x00772C00.
    psx_write_byte(0x1F80100Au, 0x77);
    EXPECT_EQ(mem_ctrl[2], 0x00772C00u);
    EXPECT_EQ(psx_read_half(0x1F80100Au), 0x0077u);
    // The address lies inside word 15 (0x3C-0x3F), but a word starting there would end at 0x40.
    // The store must be dropped whole, not rounded down into mem_ctrl[15].
    psx_write_word(0x1F80103Du, 1);  // past the last word: counted
    EXPECT_EQ(mem_ctrl[15], 0u);

    psx_write_word(0x1F801060u, 0x00000B88u);
    psx_write_half(0x1F801062u, 0x1234);
    EXPECT_EQ(ram_size_reg, 0x12340B88u);
    EXPECT_EQ(psx_read_byte(0x1F801063u), 0x12u);
    EXPECT_EQ(psx_read_half(0x1F801062u), 0x1234u);
    const uint64_t openbus = g_io_openbus_reads;
    // The half read at this same address was served just above; a word read there is misaligned,
    // so it gives 0 and counts as open bus.
    EXPECT_EQ(psx_read_word(0x1F801062u), 0u);
    EXPECT_EQ(g_io_openbus_reads, openbus + 1);
}

// Writing 0 to a status bit acknowledges it; writing 1 leaves it.
TEST_F(IoRouting, InterruptStatusAcknowledge) {
    i_stat = 0x009u;
    // i_stat was assigned directly, not through a register write or psx_irq_raise(), so the state
    // derived from it is refreshed by hand.
    psx_irq_pending_refresh();
    const uint64_t acks = g_vblank_ack_count;
    psx_write_word(0x1F801070u, 0xFFFFFFFEu);
    EXPECT_EQ(i_stat, 0x008u);
    EXPECT_EQ(g_vblank_ack_count, acks + 1);
    EXPECT_EQ(recorder().calls.back(), "psx_irq_refresh_cause_ip2");

    i_stat = 0x7FFu;
    psx_irq_pending_refresh();
    // The lanes not written must count as ones. If the byte were widened with zeros, the low eight
    // bits would be acknowledged too and 0x7FF would not end as 0x3FF.
    psx_write_byte(0x1F801071u, 0xFB);  // clears bit 10 only
    EXPECT_EQ(i_stat, 0x3FFu);
    psx_write_half(0x1F801072u, 0);  // upper half holds no status bits
    EXPECT_EQ(i_stat, 0x3FFu);
    // Bit 0 stayed set through both narrow writes, so neither counts as a vblank acknowledge.
    EXPECT_EQ(g_vblank_ack_count, acks + 1);

    recorder().calls.clear();
    EXPECT_EQ(psx_read_word(0x1F801070u), 0x3FFu);
    // Reading the status makes one device call, a serial tick of zero cycles.
    EXPECT_EQ(recorder().calls, (Calls{"sio_tick 0"}));
    EXPECT_EQ(psx_read_byte(0x1F801071u), 0x03u);
}

// The check gate's pending bit follows I_STAT & I_MASK through every
// register change, whatever the device table does with the Cause refresh.
TEST_F(IoRouting, PendingInterruptBitFollowsStatusAndMask) {
    // The steps form one sequence, each starting from the state the last one left. Masking the
    // line out keeps its status bit, so masking it in again makes it pending without a new raise.
    struct Step {
        const char *what;
        void (*run)();
        bool pending;
    } steps[] = {
        {"mask the CD-ROM line in", [] { psx_write_word(0x1F801074u, 0x4u); }, false},
        {"raise it", [] { psx_irq_raise(2, 0); }, true},
        {"acknowledge it", [] { psx_write_word(0x1F801070u, ~0x4u); }, false},
        {"raise it again", [] { psx_irq_raise(2, 0); }, true},
        {"mask it out", [] { psx_write_half(0x1F801074u, 0); }, false},
        {"mask it in", [] { psx_write_byte(0x1F801074u, 0x4u); }, true},
        {"reset the registers", [] { io_registers_reset(); }, false},
    };
    for (const Step &c : steps) {
        c.run();
        EXPECT_EQ((g_psx_irq_check_gate & PSX_IRQ_GATE_IRQ_PENDING) != 0, c.pending) << c.what;
    }
}

TEST_F(IoRouting, InterruptMaskMergeAndTrace) {
    // These two globals supply the store_pc and func_addr that the trace entries are checked for
    // further down.
    g_debug_last_store_pc = 0x80012345u;
    g_debug_current_func_addr = 0x80012000u;
    psx_write_word(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(i_mask, 0x7FFu);
    // The baselines are taken after the first mask write, so that write, which leaves bit 7 set,
    // is in none of the differences below.
    uint32_t idx0 = 0, count0 = 0;
    memory_get_imask_trace(&idx0, &count0);
    const uint32_t set7 = memory_get_imask_bit7_set_count();
    const uint32_t clear7 = memory_get_imask_bit7_clear_count();

    recorder().calls.clear();
    psx_write_byte(0x1F801075u, 0x80);  // bits 8-15 become 0x80; bit 15 is cut
    EXPECT_EQ(i_mask, 0x0FFu);
    // The card handoff gets the old and the new mask, and comes before the Cause refresh.
    EXPECT_EQ(recorder().calls,
              (Calls{"sio_card_handoff_on_imask 000007FF 000000FF", "psx_irq_refresh_cause_ip2"}));
    psx_write_half(0x1F801076u, 0xFFFF);  // bits 16-31: no change, still traced
    EXPECT_EQ(i_mask, 0x0FFu);
    // The low half is replaced whole, so 0x0FF becomes 0x001.
    psx_write_half(0x1F801074u, 0x0001);  // clears bit 7
    EXPECT_EQ(i_mask, 0x001u);

    uint32_t idx = 0, count = 0;
    const PsxImaskTraceEntry *trace = memory_get_imask_trace(&idx, &count);
    EXPECT_EQ(count, count0 + 3);
    // The trace is a ring: the index is the next slot to fill and wraps at PSX_IMASK_TRACE_LEN, so
    // idx0 is where the first of the three new entries lies.
    EXPECT_EQ(idx, (idx0 + 3) % PSX_IMASK_TRACE_LEN);
    const PsxImaskTraceEntry &byte_write = trace[idx0];
    EXPECT_EQ(byte_write.old_mask, 0x7FFu);
    EXPECT_EQ(byte_write.new_mask, 0x0FFu);
    EXPECT_EQ(byte_write.width_bits, 8);
    EXPECT_EQ(byte_write.func_addr, 0x80012000u);
    EXPECT_EQ(byte_write.store_pc, 0x80012345u);
    EXPECT_EQ(trace[(idx0 + 1) % PSX_IMASK_TRACE_LEN].width_bits, 16);
    const PsxImaskTraceEntry &cleared = trace[(idx0 + 2) % PSX_IMASK_TRACE_LEN];
    EXPECT_EQ(cleared.bit7_cleared, 1);
    EXPECT_EQ(cleared.bit7_set, 0);
    EXPECT_EQ(memory_get_imask_bit7_clear_count(), clear7 + 1);
    // Bit 7 was already set at the baseline and only goes from 1 to 0 afterwards, so the set count
    // must not move.
    EXPECT_EQ(memory_get_imask_bit7_set_count(), set7);
    static_assert(sizeof(PsxImaskTraceEntry) == 20);
}

// Every register access commits the pending cycles; only an access whose
// answer or effect depends on a stepped device brings the devices up to the
// count first (registers that change only at device events or by stores are
// answered as they stand, the root counters are caught up on their own).
TEST_F(IoRouting, RegisterAccessesSyncDevicesAndCount) {
    struct Case {
        int width;
        uint32_t address;
        bool write;
        bool steps_devices;
    } cases[] = {
        {4, 0x1F801814u, false, false},  // GPUSTAT
        {4, 0x1F801070u, false, false},  // I_STAT
        {2, 0x1F801074u, false, false},  // I_MASK
        {4, 0x1F801010u, false, false},  // memory control
        {2, 0x1F801100u, false, false},  // counter 0 (the counters alone)
        {4, 0x1F801810u, true, false},   // GP0
        {4, 0x1F8010F0u, false, true},   // DPCR
        {2, 0x1F801044u, false, true},   // serial status
        {1, 0x1F801800u, false, true},   // CD-ROM status
        {4, 0x1F801814u, true, true},    // GP1
        {4, 0x1F801070u, true, true},    // I_STAT acknowledge
    };
    for (const Case &c : cases) {
        // Brings the devices level with the cycle count, so that after the access both can be
        // compared with synced + 10.
        psx_devices_mmio_sync();
        const uint64_t synced = s_devices_synced_cycle, accesses = g_mmio_access_count;
        // Charged cycles stay in the batch and psx_cycle_count does not move yet; the access
        // itself has to commit them.
        psx_cyc_charge(10);  // an open batch, not yet committed
        EXPECT_EQ(g_psx_cyc_batch, 10u);
        if (c.write) {
            if (c.width == 4)
                psx_write_word(c.address, 0);
            else
                psx_write_half(c.address, 0);
        } else if (c.width == 4) {
            psx_read_word(c.address);
        } else if (c.width == 2) {
            psx_read_half(c.address);
        } else {
            psx_read_byte(c.address);
        }
        EXPECT_EQ(g_psx_cyc_batch, 0u) << hex(c.address);
        EXPECT_EQ(psx_cycle_count, synced + 10u) << hex(c.address);
        // If the devices were stepped they stand at the new count; otherwise they stay 10 cycles
        // behind it, although the batch has been committed.
        EXPECT_EQ(s_devices_synced_cycle, c.steps_devices ? synced + 10u : synced) << hex(c.address);
        EXPECT_EQ(g_mmio_access_count, accesses + 1) << hex(c.address);
    }
    // Taken after the loop, as the baseline for the refused read, which must not count as an
    // access.
    const uint64_t accesses = g_mmio_access_count;

    // During a render pass a refused read returns 0 and reaches nothing.
    g_psx_render_pass_active = 1;
    recorder().allow_reads = 0;
    recorder().calls.clear();
    EXPECT_EQ(psx_read_word(0x1F801814u), 0u);
    // The permission question, with address and width, is the only call; gpu_read_gpustat must not
    // follow it.
    EXPECT_EQ(recorder().calls, (Calls{"render_pass_mmio_read_allowed 1F801814 4"}));
    EXPECT_EQ(g_mmio_access_count, accesses);
    // The flag is a global, so it is cleared here rather than left set when the test ends.
    g_psx_render_pass_active = 0;
}
