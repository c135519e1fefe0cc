// GTE register file: transfer rules, canonical slot forms and the
// dispatcher's contract around commands.

#include <gtest/gtest.h>
#include <cstring>

#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_hooks.h"
#include "devices/gte_state.h"

using namespace Tessary::GTE;

namespace {

CPUState fresh() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    return cpu;
}

}  // namespace

TEST(GteRegisters, ScreenFifoPushThroughSxyp) {
    CPUState cpu = fresh();
    gte_write_data(&cpu, 12, 0x00010001u);
    gte_write_data(&cpu, 13, 0x00020002u);
    gte_write_data(&cpu, 14, 0x00030003u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x00030003u);  // SXY2 write mirrors into SXYP
    gte_write_data(&cpu, 15, 0x12345678u);
    EXPECT_EQ(gte_read_data(&cpu, 12), 0x00020002u);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x00030003u);
    EXPECT_EQ(gte_read_data(&cpu, 14), 0x12345678u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x12345678u);
}

TEST(GteRegisters, IrgbAndOrgbConversion) {
    CPUState cpu = fresh();
    gte_write_data(&cpu, 28, 0xFFFF7FFFu);
    for (uint32_t i = 9; i <= 11; ++i) EXPECT_EQ(gte_read_data(&cpu, i), 0xF80u) << i;
    EXPECT_EQ(gte_read_data(&cpu, 28), 0x7FFFu);
    EXPECT_EQ(gte_read_data(&cpu, 29), 0x7FFFu);

    // Components: not positive -> 0, else min(IR >> 7, 31).
    gte_write_data(&cpu, 9, uint32_t(-5));
    gte_write_data(&cpu, 10, 0x7FFF);
    gte_write_data(&cpu, 11, 0x0100);
    EXPECT_EQ(gte_read_data(&cpu, 29), (31u << 5) | (2u << 10));
    EXPECT_EQ(cpu.gte_data[28], cpu.gte_data[29]);
    // IRGB splits 5:5:5 into IR1..3 shifted by 7.
    gte_write_data(&cpu, 28, (3u << 10) | (17u << 5) | 1u);
    EXPECT_EQ(gte_read_data(&cpu, 9), 1u << 7);
    EXPECT_EQ(gte_read_data(&cpu, 10), 17u << 7);
    EXPECT_EQ(gte_read_data(&cpu, 11), 3u << 7);
    // ORGB itself cannot be written.
    gte_write_data(&cpu, 29, 0);
    EXPECT_EQ(gte_read_data(&cpu, 29), (3u << 10) | (17u << 5) | 1u);
}

TEST(GteRegisters, LeadingBitCount) {
    const struct {
        uint32_t lzcs, lzcr;
    } cases[] = {{0, 32},          {0xFFFFFFFFu, 32}, {0x0000FFFFu, 16}, {0xFFFF0000u, 16}, {0x40000000u, 1},
                 {0x80000000u, 1}, {0x00000001u, 31}, {0xFFFFFFFEu, 31}, {0xC0000000u, 2},  {0x7FFFFFFFu, 1}};
    for (const auto &c : cases) {
        CPUState cpu = fresh();
        gte_write_data(&cpu, 30, c.lzcs);
        EXPECT_EQ(gte_read_data(&cpu, 31), c.lzcr) << std::hex << c.lzcs;
        gte_write_data(&cpu, 31, 7);  // read-only
        EXPECT_EQ(gte_read_data(&cpu, 31), c.lzcr);
        EXPECT_EQ(cpu.gte_data[31], c.lzcr);
    }
}

TEST(GteRegisters, SignAndZeroExtension) {
    CPUState cpu = fresh();
    gte_write_data(&cpu, 1, 0x00018000u);
    EXPECT_EQ(gte_read_data(&cpu, 1), 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u);
    gte_write_data(&cpu, 7, 0xABCD9876u);
    EXPECT_EQ(gte_read_data(&cpu, 7), 0x9876u);
    gte_write_data(&cpu, 8, 0x0000F000u);
    EXPECT_EQ(gte_read_data(&cpu, 8), 0xFFFFF000u);
    gte_write_data(&cpu, 19, 0xFFFFFFFFu);
    EXPECT_EQ(gte_read_data(&cpu, 19), 0xFFFFu);
    gte_write_data(&cpu, 0, 0x80007FFFu);  // VXY words keep both halves
    EXPECT_EQ(gte_read_data(&cpu, 0), 0x80007FFFu);

    const uint32_t half_ctrl[] = {4, 12, 20, 26, 27, 29, 30};
    for (uint32_t i : half_ctrl) {
        gte_write_ctrl(&cpu, i, 0x00008000u);
        EXPECT_EQ(gte_read_ctrl(&cpu, i), 0xFFFF8000u) << i;
    }
    gte_write_ctrl(&cpu, 24, 0x00008000u);  // OFX is a full word
    EXPECT_EQ(gte_read_ctrl(&cpu, 24), 0x00008000u);
}

// Save states and rollback digests see the slots themselves, so a transfer
// must leave them in the write form of the register table, not only read
// back right.
TEST(GteRegisters, TransfersStoreSlotsInTheirWriteForm) {
    const struct {
        uint32_t index, value;
        uint32_t slots[3];  // data slots to check, 99 = none
        uint32_t expected[3];
    } cases[] = {
        {1, 0x12348001u, {1, 99, 99}, {0xFFFF8001u}},
        {5, 0xFFFF0001u, {5, 99, 99}, {0x00000001u}},
        {7, 0xABCD9876u, {7, 99, 99}, {0x00009876u}},
        {8, 0x0001F000u, {8, 99, 99}, {0xFFFFF000u}},
        {9, 0x00010100u, {9, 28, 29}, {0x00000100u, 2u, 2u}},
        {11, 0x7FFFFFFFu, {11, 28, 29}, {0xFFFFFFFFu, 0u, 0u}},
        {17, 0xFFFFFFFFu, {17, 99, 99}, {0x0000FFFFu}},
        {14, 0xAAAA5555u, {14, 15, 99}, {0xAAAA5555u, 0xAAAA5555u}},
        {15, 0x12345678u, {13, 14, 15}, {0u, 0x12345678u, 0x12345678u}},
        // IRGB: bit 15 of the value is dropped from both colour slots.
        {28, 0xFFFF8421u, {9, 10, 11}, {0x80u, 0x80u, 0x80u}},
        {28, 0xFFFF8421u, {28, 29, 99}, {0x0421u, 0x0421u}},
        {30, 0x0000FFFFu, {30, 31, 99}, {0x0000FFFFu, 16u}},
        {31, 7u, {31, 99, 99}, {32u}},
        {29, 0x7FFFu, {28, 29, 99}, {0u, 0u}},
    };
    for (const auto &c : cases) {
        CPUState cpu = fresh();
        gte_write_data(&cpu, c.index, c.value);
        for (int k = 0; k < 3; ++k)
            if (c.slots[k] != 99)
                EXPECT_EQ(cpu.gte_data[c.slots[k]], c.expected[k]) << c.index << " slot " << c.slots[k];
        // Whatever the register, the power-on LZCR slot (LZCS = 0) now holds 32.
        EXPECT_EQ(cpu.gte_data[31], c.index == 30 ? 16u : 32u) << c.index;
    }
    CPUState cpu = fresh();
    gte_write_ctrl(&cpu, 27, 0x12348000u);
    EXPECT_EQ(cpu.gte_ctrl[27], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_data[31], 32u);
    gte_write_ctrl(&cpu, 31, 0xFFFFFFFFu);
    EXPECT_EQ(cpu.gte_ctrl[31], 0xFFFFF000u);
}

TEST(GteRegisters, ProjectionUsesHUnsignedAlthoughItReadsSignExtended) {
    // Identity rotation, TRX = 1, TRZ = 0x8000: MAC1 = 1, SZ3 = 0x8000.
    // With H taken as 32768, H < 2 * SZ3 and H / SZ3 = 1.0 (q = 0x10000),
    // so SX = 1; a signed H would give a negative quotient or an overflow.
    CPUState cpu = fresh();
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 5, 1);
    gte_write_ctrl(&cpu, 7, 0x8000);
    gte_write_ctrl(&cpu, 26, 0x8000);
    EXPECT_EQ(gte_read_ctrl(&cpu, 26), 0xFFFF8000u);
    psx_hle_gte_execute(&cpu, 0x00080001u);
    EXPECT_EQ(gte_read_data(&cpu, 19), 0x8000u);
    EXPECT_EQ(gte_read_data(&cpu, 14), 0x00000001u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31) & GTE_FLAG_DIVIDE, 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 26), 0xFFFF8000u);
}

TEST(GteRegisters, FlagWriteKeepsBits12To30AndSummarises) {
    const struct {
        uint32_t written, read;
    } cases[] = {
        {1u << 12, 1u << 12},
        {1u << 13, (1u << 13) | (1u << 31)},
        {0x00000FFFu, 0},
        {0x80000000u, 0},                                    // the summary alone does not stick
        {(1u << 19) | (1u << 20), (1u << 19) | (1u << 20)},  // colour bits are not summarised
        {1u << 22, 1u << 22},                                // nor is IR3's bit
        {1u << 23, (1u << 23) | (1u << 31)},
        {1u << 17, (1u << 17) | (1u << 31)},
    };
    for (const auto &c : cases) {
        CPUState cpu = fresh();
        gte_write_ctrl(&cpu, 31, c.written);
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.read) << std::hex << c.written;
    }
}

TEST(GteRegisters, OutOfRangeIndicesReadZeroAndIgnoreWrites) {
    CPUState cpu = fresh();
    CPUState before = cpu;
    gte_write_data(&cpu, 32, 0xFFFFFFFFu);
    gte_write_ctrl(&cpu, 40, 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(&cpu, &before, sizeof cpu), 0);
    cpu.gte_data[0] = 0x1234;
    EXPECT_EQ(gte_read_data(&cpu, 32), 0u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 32), 0u);
}

namespace {

// Data slots written raw, as a register store would leave them, and their
// canonical forms.
CPUState with_raw_data_slots() {
    CPUState cpu = fresh();
    cpu.gte_data[1] = 0x12348001u;   // VZ0
    cpu.gte_data[7] = 0xFFFF0005u;   // OTZ
    cpu.gte_data[9] = 0x00010100u;   // IR1
    cpu.gte_data[14] = 0xAAAA5555u;  // SXY2
    cpu.gte_data[15] = 0;
    cpu.gte_data[18] = 0x00017777u;  // SZ2
    cpu.gte_data[28] = 0x7FFF;       // stale IRGB
    cpu.gte_data[30] = 0x00F00000u;
    return cpu;
}

void expect_data_slots_canonical(const CPUState &cpu) {
    EXPECT_EQ(cpu.gte_data[1], 0xFFFF8001u);
    EXPECT_EQ(cpu.gte_data[7], 0x0005u);
    EXPECT_EQ(cpu.gte_data[9], 0x0100u);
    EXPECT_EQ(cpu.gte_data[15], 0xAAAA5555u);
    EXPECT_EQ(cpu.gte_data[18], 0x7777u);
    EXPECT_EQ(cpu.gte_data[28], 2u);
    EXPECT_EQ(cpu.gte_data[29], 2u);
    EXPECT_EQ(cpu.gte_data[31], 8u);
}

}  // namespace

TEST(GteRegisters, CanonicaliseRewritesRawSlots) {
    CPUState cpu = with_raw_data_slots();
    cpu.gte_ctrl[26] = 0x00018000u;  // H
    cpu.gte_ctrl[31] = 0x80000FFFu;
    static int invalidations;
    invalidations = 0;
    g_gte_hooks.precision_timeline_invalidate = [] { ++invalidations; };
    gte_canonicalize_cpu_state(&cpu);
    g_gte_hooks.precision_timeline_invalidate = nullptr;
    EXPECT_EQ(invalidations, 1);
    expect_data_slots_canonical(cpu);
    EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_ctrl[31], 0u);
}

// A command reads the slots through their canonical forms and leaves every
// slot in that form, the registers it does not write included.
TEST(GteDispatch, CommandLeavesRawSlotsCanonical) {
    CPUState cpu = with_raw_data_slots();
    cpu.gte_ctrl[4] = 0x00017FFFu;   // RT33
    cpu.gte_ctrl[26] = 0x00018000u;  // H
    cpu.gte_ctrl[27] = 0x0001FFFFu;  // DQA
    cpu.gte_ctrl[30] = 0x12340010u;  // ZSF4
    cpu.gte_ctrl[31] = 0x80000FFFu;
    psx_hle_gte_execute(&cpu, 0x00000006u);  // NCLIP: SXY0..2 = 0, 0, (0x5555, -0x5556)
    EXPECT_EQ(cpu.gte_data[24], 0u);         // MAC0 of a degenerate triangle
    expect_data_slots_canonical(cpu);
    EXPECT_EQ(cpu.gte_ctrl[4], 0x7FFFu);
    EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFF8000u);
    EXPECT_EQ(cpu.gte_ctrl[27], 0xFFFFFFFFu);
    EXPECT_EQ(cpu.gte_ctrl[30], 0x0010u);
    EXPECT_EQ(cpu.gte_ctrl[31], 0u);
}

// Each command leaves every slot canonical, and the raw slots of registers
// it does not write keep their value in that form: the projections write IR,
// the screen FIFOs and MAC; NCLIP only MAC0; the averages OTZ and MAC0; SQR
// (the general path) IR and MAC.
TEST(GteDispatch, EachCommandLeavesTheSlotsItDoesNotWriteCanonical) {
    struct Case {
        const char *name;
        uint32_t command;
        bool writes_otz, writes_ir, writes_screen;
    };
    const Case cases[] = {
        {"RTPS", 0x00080001u, false, true, true},    {"RTPT", 0x00080030u, false, true, true},
        {"NCLIP", 0x00000006u, false, false, false}, {"AVSZ3", 0x0008002Du, true, false, false},
        {"AVSZ4", 0x0008002Eu, true, false, false},  {"SQR", 0x00080428u, false, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPUState cpu = with_raw_data_slots();
        cpu.gte_ctrl[4] = 0x00017FFFu;   // RT33
        cpu.gte_ctrl[26] = 0x00018000u;  // H
        cpu.gte_ctrl[29] = 0xABCD0010u;  // ZSF3
        psx_hle_gte_execute(&cpu, c.command);
        const uint32_t *d = cpu.gte_data;
        EXPECT_EQ(d[1], 0xFFFF8001u);
        EXPECT_EQ(d[31], 8u);
        EXPECT_EQ(d[15], d[14]);
        for (int i = 8; i < 12; ++i) EXPECT_EQ(d[i], uint32_t(int32_t(int16_t(d[i])))) << i;
        for (int i = 16; i < 20; ++i) EXPECT_LE(d[i], 0xFFFFu) << i;
        EXPECT_LE(d[7], 0xFFFFu);
        auto component = [](uint32_t ir) -> uint32_t {
            const int32_t v = int16_t(ir);
            return v <= 0 ? 0 : (v >> 7 > 31 ? 31 : uint32_t(v >> 7));
        };
        const uint32_t orgb = component(d[9]) | component(d[10]) << 5 | component(d[11]) << 10;
        EXPECT_EQ(d[28], orgb);
        EXPECT_EQ(d[29], orgb);
        if (!c.writes_otz) {
            EXPECT_EQ(d[7], 0x0005u);
        }
        if (!c.writes_ir) {
            EXPECT_EQ(d[9], 0x0100u);
        }
        if (!c.writes_screen) {
            EXPECT_EQ(d[14], 0xAAAA5555u);
            EXPECT_EQ(d[18], 0x7777u);
        }
        EXPECT_EQ(cpu.gte_ctrl[4], 0x7FFFu);
        EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFF8000u);
        EXPECT_EQ(cpu.gte_ctrl[29], 0x0010u);
    }
}

TEST(GteRegisters, UnpackedAccessors) {
    GTEState s;
    std::memset(&s, 0, sizeof s);
    gte_mtc2(s, 256 + 9, 0x00000123u);  // index taken modulo 256
    EXPECT_EQ(gte_mfc2(s, 9), 0x123u);
    gte_mtc2(s, 28, 0x7FFF);
    EXPECT_EQ(s.ir[1], 0xF80);
    EXPECT_EQ(gte_mfc2(s, 28), 0x7FFFu);
    gte_mtc2(s, 29, 0);  // ignored
    gte_mtc2(s, 31, 5);  // ignored
    EXPECT_EQ(gte_mfc2(s, 29), 0x7FFFu);
    gte_mtc2(s, 30, 0x0000FFFFu);
    EXPECT_EQ(gte_mfc2(s, 31), 16u);
    EXPECT_EQ(gte_mfc2(s, 32), 0u);
    EXPECT_EQ(gte_cfc2(s, 40), 0u);
    gte_ctc2(s, 31, 1u << 14);
    EXPECT_EQ(gte_cfc2(s, 31), (1u << 14) | (1u << 31));
    gte_ctc2(s, 26, 0x8000);
    EXPECT_EQ(s.h, 0x8000);
    EXPECT_EQ(gte_cfc2(s, 26), 0xFFFF8000u);
    gte_mtc2(s, 15, 0x11112222u);
    EXPECT_EQ(gte_mfc2(s, 14), 0x11112222u);
}

TEST(GteRegisters, ScreenWritesReachPreciseTracking) {
    static int calls[16];
    static uint32_t last_value;
    std::memset(calls, 0, sizeof calls);
    g_gte_hooks.pgxp_reg_written = [](int reg, uint32_t value) {
        calls[reg] += 1;
        last_value = value;
    };
    CPUState cpu = fresh();
    for (uint32_t i = 0; i < 32; ++i) gte_write_data(&cpu, i, 0x00050006u + i);
    g_gte_hooks.pgxp_reg_written = nullptr;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(calls[i], (i >= 12 && i <= 15) ? 1 : 0) << i;
    EXPECT_EQ(last_value, 0x00050006u + 15);
}

TEST(GteDispatch, ProjectionHookMayRewriteAndRestoreTheMatrix) {
    static uint32_t hook_command;
    static int hook_timed;
    g_gte_hooks.projection_command = [](CPUState *cpu, uint32_t command, int timed) -> int {
        hook_command = command;
        hook_timed = timed;
        for (int i = 0; i < 8; ++i) cpu->gte_ctrl[i] = 0;
        cpu->gte_ctrl[0] = 0x1000;  // RT11 only
        cpu->gte_ctrl[5] = 7;       // TRX
        cpu->gte_ctrl[7] = 0x100;   // TRZ
        return 1;
    };
    CPUState cpu = fresh();
    const uint32_t original[8] = {0x11112222u, 0x33334444u, 0x55556666u, 0x77778888u,
                                  0xFFFF9999u, 0xAu,        0xBu,        0xCu};
    for (uint32_t i = 0; i < 8; ++i) gte_write_ctrl(&cpu, i, original[i]);
    psx_hle_gte_execute(&cpu, 0x00080001u);
    EXPECT_EQ(hook_command, 0x00080001u);
    EXPECT_EQ(hook_timed, 0);
    // The command ran with the rewritten matrix (MAC1 = TRX = 7 ...).
    EXPECT_EQ(gte_read_data(&cpu, 25), 7u);
    EXPECT_EQ(gte_read_data(&cpu, 27), 0x100u);
    // ... and the registers were restored afterwards.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(cpu.gte_ctrl[i], original[i]) << i;

    // Not called for other commands.
    hook_command = 0;
    psx_hle_gte_execute(&cpu, 0x00000006u);
    EXPECT_EQ(hook_command, 0u);
    g_gte_hooks.projection_command = nullptr;
}
