// Every GTE command against a table of input registers and the expected 64
// register slots (FLAG included) computed by gte_reference.py from the
// console's documented arithmetic, plus hand-worked cases for the quirks.

#include <gtest/gtest.h>
#include <cstring>

#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_commands.h"
#include "devices/gte_hooks.h"
#include "devices/gte_projection.h"
#include "devices/pgxp.h"
#include "psx_cycles.h"

namespace {

struct CommandCase {
    const char *name;
    uint32_t command;
    uint32_t data_in[28];  // data registers 0-14, 16-27, 30
    uint32_t ctrl_in[31];  // control registers 0-30
    uint32_t data_out[32];
    uint32_t ctrl_out[32];
};

const CommandCase kCases[] = {
#include "gte_command_cases.inc"
};

constexpr uint32_t kDataInputs[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                      14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30};

void load(CPUState &cpu, const CommandCase &c) {
    std::memset(&cpu, 0, sizeof cpu);
    for (int i = 0; i < 28; ++i) gte_write_data(&cpu, kDataInputs[i], c.data_in[i]);
    for (uint32_t i = 0; i < 31; ++i) gte_write_ctrl(&cpu, i, c.ctrl_in[i]);
    // A stale FLAG from an earlier command must not survive the next one.
    gte_write_ctrl(&cpu, 31, 0xFFFFFFFFu);
}

void expect_slots(const CPUState &cpu, const CommandCase &c) {
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(cpu.gte_data[i], c.data_out[i]) << c.name << ": data register " << i;
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(cpu.gte_ctrl[i], c.ctrl_out[i]) << c.name << ": control register " << i;
}

void run_table() {
    for (const CommandCase &c : kCases) {
        CPUState cpu;
        load(cpu, c);
        psx_hle_gte_execute(&cpu, c.command);
        expect_slots(cpu, c);
    }
}

}  // namespace

TEST(GteCommandTable, EveryCommandMatchesTheDocumentedArithmetic) {
    // The table covers all 22 commands, sf and lm, and full-range inputs.
    bool seen[64] = {};
    for (const CommandCase &c : kCases) seen[c.command & 0x3F] = true;
    for (uint32_t op : {0x01, 0x06, 0x0C, 0x10, 0x11, 0x12, 0x13, 0x14, 0x16, 0x1B, 0x1C,
                        0x1E, 0x20, 0x28, 0x29, 0x2A, 0x2D, 0x2E, 0x30, 0x3D, 0x3E, 0x3F})
        EXPECT_TRUE(seen[op]) << "no case for op " << op;
    run_table();
}

TEST(GteCommandTable, EnhancementsSwitchedOffChangeNothing) {
    // Settings written through their setters but all at their neutral values:
    // squeeze 1/1, field of view 1/1, dome off, disabled pose with zero view
    // offset, dome sites configured, probe and post-effects capture on.
    gte_set_display_aspect(4, 3);
    gte_set_fov_scale(0, 0);
    gte_ws_set_dome_expand(0, 16, 9);
    const uint32_t sites[2] = {0x80012345u, 0x00054320u};
    gte_ws_configure_dome_sites(sites, 2);
    GteRenderPose pose = {};
    pose.rotation[0] = 1234;  // ignored while disabled
    gte_render_pose_set(&pose);
    gte_dome_probe(1, 1);
    gte_postfx_projection_enable(1);
    run_table();
    gte_dome_probe(0, 0);
    gte_postfx_projection_enable(0);
    gte_ws_configure_dome_sites(nullptr, 0);
}

TEST(GteCommandTable, PreciseTrackingNeverChangesTheRegisters) {
    // The precise-vertex entries filled, with PGXP off and then on with
    // every GTE-side option: the guest sees the console's results.
    const Tessary::GTE::GteHooks saved = Tessary::GTE::g_gte_hooks;
    pgxp_attach_gte_hooks();
    run_table();
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
    pgxp_set_preserve_projection(1);
    pgxp_set_projection_tracking(1);
    run_table();
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_preserve_projection(0);
    pgxp_set_projection_tracking(0);
    Tessary::GTE::g_gte_hooks = saved;
}

TEST(GteCommandTable, TimedExecutionChargesTheCommandLatency) {
    CPUState cpu = {};
    const uint64_t start = psx_get_cycle_count();
    cpu.gte_busy_until = start;
    gte_execute(&cpu, 0x00080030u);  // RTPT: 22 cycles
    EXPECT_EQ(cpu.gte_busy_until, psx_cycle_count + 22);
    const uint64_t rtpt_end = cpu.gte_busy_until;
    gte_execute(&cpu, 0x00000006u);  // NCLIP waits for RTPT, then 7 cycles
    EXPECT_GE(psx_cycle_count, rtpt_end);
    EXPECT_EQ(cpu.gte_busy_until, psx_cycle_count + 7);
    const uint64_t busy = cpu.gte_busy_until;
    psx_hle_gte_execute(&cpu, 0x00080030u);  // untimed
    EXPECT_EQ(cpu.gte_busy_until, busy);
}

TEST(GteCommandDeathTest, UndefinedCommandStopsTheRunNamingTheOpcode) {
    for (uint32_t op : {0x00u, 0x3Cu}) {
        CPUState cpu = {};
        EXPECT_EXIT(gte_execute(&cpu, 0x00080000u | op), testing::ExitedWithCode(1),
                    "GTE: undefined command op 0x" + std::string(op == 0 ? "00" : "3C"));
    }
}

namespace {

CPUState matrix_scene() {
    CPUState cpu = {};
    const uint32_t rt[5] = {0x0123F456u, 0x0F00E000u, 0x10000789u, 0x0333FCCCu, 0x00000ABCu};
    for (uint32_t i = 0; i < 5; ++i) gte_write_ctrl(&cpu, i, rt[i]);
    gte_write_ctrl(&cpu, 5, 0x100);
    gte_write_ctrl(&cpu, 6, uint32_t(-0x80));
    gte_write_ctrl(&cpu, 7, 0x900);
    gte_write_ctrl(&cpu, 21, 0x7FFFFFFFu);  // far colour large enough to overflow
    gte_write_ctrl(&cpu, 22, 0x80000000u);
    gte_write_ctrl(&cpu, 23, 0x12345);
    gte_write_data(&cpu, 0, 0x01A0FE30u);
    gte_write_data(&cpu, 1, 0x0321);
    gte_write_data(&cpu, 6, 0x00000010u);  // red = 0x10
    gte_write_data(&cpu, 8, 0x0800);       // IR0
    gte_write_data(&cpu, 12, 0x11111111u);
    gte_write_data(&cpu, 19, 0x4444);
    return cpu;
}

}  // namespace

TEST(GteMatrixCommands, FarColourTranslationDropsTheFirstColumn) {
    // cv = 2 gives the MACs of cv = 3 with the first matrix column removed,
    // while FLAG keeps the bits of the discarded far-colour partial sum.
    CPUState far = matrix_scene();
    psx_hle_gte_execute(&far, 0x00080012u | (2u << 13));
    CPUState none = matrix_scene();
    for (uint32_t w : {0u, 1u, 3u}) {  // zero RT11, RT21 (high half of word 1), RT31
        const uint32_t v = none.gte_ctrl[w];
        gte_write_ctrl(&none, w, w == 1 ? (v & 0x0000FFFFu) : (v & 0xFFFF0000u));
    }
    psx_hle_gte_execute(&none, 0x00080012u | (3u << 13));
    for (int i = 25; i <= 27; ++i) EXPECT_EQ(far.gte_data[i], none.gte_data[i]) << i;
    EXPECT_EQ(none.gte_ctrl[31], 0u);
    // Partial sums: RFC x 4096 + RT11 x VX passes +2^43 (bit 30), GFC x 4096 +
    // RT21 x VX passes -2^43 (bit 26); all three saturate their IR (24-22).
    EXPECT_EQ(far.gte_ctrl[31], 0xC5C00000u);
}

TEST(GteMatrixCommands, SubstituteMatrixAndViewTransformEquivalence) {
    // mx = 3 with red 0x10: first row (-256, 256, IR0) times V0 = (-0x1D0, 0x1A0, 0x321):
    // (0x1D0 x 256 + 0x1A0 x 256 + 0x800 x 0x321) >> 12 = 0x2EF (rounded down).
    CPUState cpu = matrix_scene();
    psx_hle_gte_execute(&cpu, 0x00080012u | (3u << 17) | (3u << 13));
    EXPECT_EQ(cpu.gte_data[25], (0x1D0u * 256 + 0x1A0u * 256 + 0x800u * 0x321u) >> 12);

    // mx = 0, v = 0, cv = 0 matches RTPS's view transform and leaves the
    // screen and depth-cue registers alone.
    CPUState mv = matrix_scene();
    psx_hle_gte_execute(&mv, 0x00080012u);
    CPUState rt = matrix_scene();
    psx_hle_gte_execute(&rt, 0x00080001u);
    for (int i = 25; i <= 27; ++i) EXPECT_EQ(mv.gte_data[i], rt.gte_data[i]) << i;
    for (int i = 9; i <= 10; ++i) EXPECT_EQ(mv.gte_data[i], rt.gte_data[i]) << i;
    const CPUState before = matrix_scene();
    for (int i : {8, 12, 13, 14, 15, 16, 17, 18, 19, 24}) EXPECT_EQ(mv.gte_data[i], before.gte_data[i]) << i;
}
