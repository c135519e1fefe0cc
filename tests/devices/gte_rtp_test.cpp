// Perspective transformation: the division, its overflow, depth and screen
// saturation with their FLAG bits, and RTPT's per-vertex behaviour. Values
// are worked by hand from the console's documented formulas.

#include <gtest/gtest.h>
#include <cstring>

#include "cpu_state.h"
#include "devices/gte.h"
#include "devices/gte_commands.h"
#include "devices/gte_state.h"
#include "gte_command_words.h"

using namespace Tessary::GTE;

namespace {

using gte_test::kRtps;
using gte_test::kRtpt;
constexpr uint32_t kRtpsSf0 = 0x00000001u;
constexpr uint32_t kLm = 1u << 10;

// Identity rotation, translation (tx, ty, tz), projection distance h.
CPUState camera(int32_t tx, int32_t ty, int32_t tz, uint32_t h) {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    gte_write_ctrl(&cpu, 0, 0x1000);
    gte_write_ctrl(&cpu, 2, 0x1000);
    gte_write_ctrl(&cpu, 4, 0x1000);
    gte_write_ctrl(&cpu, 5, uint32_t(tx));
    gte_write_ctrl(&cpu, 6, uint32_t(ty));
    gte_write_ctrl(&cpu, 7, uint32_t(tz));
    gte_write_ctrl(&cpu, 26, h);
    return cpu;
}

}  // namespace

TEST(GteDivision, WorkedExamples) {
    const struct {
        uint32_t h, sz3, q;
    } cases[] = {{256, 512, 0x8000},       {1000, 1000, 0x10000}, {1000, 501, 130811}, {320, 3000, 6990},
                 {0xFFFF, 0x8000, 131070}, {1, 0xFFFF, 1},        {3, 2, 0x18000}};
    for (const auto &c : cases) EXPECT_EQ(gte_divide(c.h, c.sz3), c.q) << c.h << "/" << c.sz3;
    EXPECT_EQ(s_gte_div_table[0], 0xFF);
    EXPECT_EQ(s_gte_div_table[1], 253);
    EXPECT_EQ(s_gte_div_table[128], 84);
    EXPECT_EQ(s_gte_div_table[254], 0);
    EXPECT_EQ(s_gte_div_table[255], 0);
    EXPECT_EQ(s_gte_div_table[256], 0);
}

TEST(GteRtps, DivisionOverflowWhenHIsAtLeastTwiceSz3) {
    // H = 1000 and SZ3 = 500: overflow, q = 0x1FFFF, FLAG bits 17 and 31.
    CPUState cpu = camera(1, 0, 500, 1000);
    gte_write_ctrl(&cpu, 27, 1);  // DQA
    psx_hle_gte_execute(&cpu, kRtps);
    EXPECT_EQ(gte_read_data(&cpu, 19), 500u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0x80020000u);
    EXPECT_EQ(gte_read_data(&cpu, 24), 0x1FFFFu);     // MAC0 = DQA * q
    EXPECT_EQ(gte_read_data(&cpu, 14), 0x00000001u);  // SX = (1 * 0x1FFFF) >> 16

    // SZ3 = 0 always overflows, even with H = 0.
    cpu = camera(0, 0, 0, 0);
    psx_hle_gte_execute(&cpu, kRtps);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0x80020000u);
}

TEST(GteRtps, DepthSaturationAndTheIr3Quirk) {
    struct Case {
        const char *what;
        int32_t tz;
        uint32_t command;
        uint32_t sz3, ir3, flag;
    };
    const Case cases[] = {
        // Behind the camera: SZ3 clamps to 0 (bit 18), which also overflows the
        // division (bit 17); z < -0x8000 adds bit 22 although IR3 holds the
        // clamped MAC3.
        {"far behind", -0x9000, kRtps, 0, 0xFFFF8000u, 0x80460000u},
        {"just behind", -0x100, kRtps, 0, 0xFFFFFF00u, 0x80060000u},
        // sf = 0: MAC3 = 0x10000 saturates IR3, but z = 0x10 is in range: no bit 22.
        {"sf=0 MAC3 beyond IR range", 0x10, kRtpsSf0, 0x10, 0x7FFF, 0},
        // lm = 1: IR3 = 0 for negative MAC3, still no bit 22 for small z.
        {"lm=1 negative", -0x10, kRtpsSf0 | kLm, 0, 0, 0x80060000u},
        // In front and in range: nothing.
        {"plain", 0x200, kRtps, 0x200, 0x200, 0},
        // z beyond 0xFFFF clamps SZ3 (bit 18) and IR3 (bit 22).
        {"too far", 0x12345, kRtps, 0xFFFF, 0x7FFF, 0x80440000u},
    };
    for (const Case &c : cases) {
        CPUState cpu = camera(0, 0, c.tz, 0);
        psx_hle_gte_execute(&cpu, c.command);
        EXPECT_EQ(gte_read_data(&cpu, 19), c.sz3) << c.what;
        EXPECT_EQ(gte_read_data(&cpu, 11), c.ir3) << c.what;
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.flag) << c.what;
    }
}

TEST(GteRtps, ScreenSaturation) {
    // H = SZ3 = 1000 gives q = 0x10000, so SX = TRX and SY = TRY exactly.
    struct Case {
        int32_t tx, ty, ofx;
        uint32_t sxy2, flag;
    };
    const Case cases[] = {
        {0x3FF, -0x400, 0, 0xFC0003FFu, 0},              // both on the limit
        {0x400, 5, 0, 0x000503FFu, 0x80004000u},         // SX clamped, bit 14
        {-0x401, 0x400, 0, 0x03FFFC00u, 0x80006000u},    // SX and SY clamped
        {0x7FFF, 0, 0x10000, 0x000003FFu, 0x80014000u},  // sx = 2^31: bits 16 and 14
        {-0x8000, 0, -1, 0x0000FC00u, 0x8000C000u},      // sx < -2^31: bits 15 and 14
    };
    for (const Case &c : cases) {
        CPUState cpu = camera(c.tx, c.ty, 1000, 1000);
        gte_write_ctrl(&cpu, 24, uint32_t(c.ofx));
        psx_hle_gte_execute(&cpu, kRtps);
        EXPECT_EQ(gte_read_data(&cpu, 14), c.sxy2) << c.tx;
        EXPECT_EQ(gte_read_ctrl(&cpu, 31), c.flag) << c.tx;
    }
}

TEST(GteRtpt, ThreeVerticesDepthCueFromTheLast) {
    // Depths 100, 200, 400 with H = 200: vertex 1 overflows the division
    // (FLAG keeps bit 17), vertex 3 gives q = 0x8000 and alone sets MAC0/IR0.
    CPUState cpu = camera(0, 0, 0, 200);
    gte_write_data(&cpu, 1, 100);
    gte_write_data(&cpu, 3, 200);
    gte_write_data(&cpu, 5, 400);
    gte_write_data(&cpu, 19, 0x77);
    gte_write_data(&cpu, 24, 0xDEAD);
    gte_write_ctrl(&cpu, 27, 0x100);
    gte_write_ctrl(&cpu, 28, 0x10000);
    psx_hle_gte_execute(&cpu, kRtpt);
    EXPECT_EQ(gte_read_data(&cpu, 16), 0x77u);
    EXPECT_EQ(gte_read_data(&cpu, 17), 100u);
    EXPECT_EQ(gte_read_data(&cpu, 18), 200u);
    EXPECT_EQ(gte_read_data(&cpu, 19), 400u);
    EXPECT_EQ(gte_read_data(&cpu, 24), 0x810000u);
    EXPECT_EQ(gte_read_data(&cpu, 8), 0x810u);
    EXPECT_EQ(gte_read_data(&cpu, 27), 400u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0x80020000u);

    // RTPS only on V0 = depth 100: MAC0 = 0x100 * 0x1FFFF + 0x10000.
    gte_write_data(&cpu, 1, 400);
    psx_hle_gte_execute(&cpu, kRtps);
    EXPECT_EQ(gte_read_data(&cpu, 24), 0x810000u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 31), 0u);
}
