// Precise shadows following guest instructions through the interpreter:
// LUI/ORI, register moves, offsets, shifts by 16, whole-word and partial
// stores and loads, multiplies and divides, GTE transfers and the store
// ring; and nothing at all while tracking is off.

#include <gtest/gtest.h>

#include "../devices/pgxp_test_util.h"
#include "core/interpreter.h"
#include "guest_runner.h"

namespace {

using core_test::GuestMachine;
using core_test::put_ram_word;
using pgxp_test::fx;
using pgxp_test::word_of;

constexpr uint32_t kPc = 0x80100000u;
constexpr uint32_t kData = 0x80080000u;

uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu);
}
uint32_t rtype(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t funct) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
uint32_t lui(uint32_t rt, uint32_t imm) { return itype(0x0F, 0, rt, imm); }
uint32_t ori(uint32_t rt, uint32_t rs, uint32_t imm) { return itype(0x0D, rs, rt, imm); }
uint32_t addiu(uint32_t rt, uint32_t rs, int imm) { return itype(0x09, rs, rt, uint32_t(imm)); }
uint32_t lw(uint32_t rt, uint32_t base, int off) { return itype(0x23, base, rt, uint32_t(off)); }
uint32_t lh(uint32_t rt, uint32_t base, int off) { return itype(0x21, base, rt, uint32_t(off)); }
uint32_t sw(uint32_t rt, uint32_t base, int off) { return itype(0x2B, base, rt, uint32_t(off)); }
uint32_t sb(uint32_t rt, uint32_t base, int off) { return itype(0x28, base, rt, uint32_t(off)); }
uint32_t swl(uint32_t rt, uint32_t base, int off) { return itype(0x2A, base, rt, uint32_t(off)); }
uint32_t swr(uint32_t rt, uint32_t base, int off) { return itype(0x2E, base, rt, uint32_t(off)); }
uint32_t mtc2(uint32_t rt, uint32_t rd) { return (0x12u << 26) | (0x04u << 21) | (rt << 16) | (rd << 11); }

struct Shadow {
    int32_t live = 0, value = 0, flags = 0, x16 = 0, y16 = 0;
    int16_t z = 0;
};
Shadow reg_shadow(uint32_t r) {
    Shadow s;
    pgxp_debug_shadow(1, r, &s.live, &s.value, &s.flags, &s.x16, &s.y16, &s.z);
    return s;
}
Shadow mem_shadow(uint32_t a) {
    Shadow s;
    pgxp_debug_shadow(0, a, &s.live, &s.value, &s.flags, &s.x16, &s.y16, &s.z);
    return s;
}

struct PgxpInterp : ::testing::Test {
    GuestMachine m;
    void SetUp() override {
        m.boot();
        pgxp_attach_gte_hooks();
        pgxp_test::reset(1);
        m.cpu.gpr[8] = kData;  // t0: base of the data words
    }
    void TearDown() override { pgxp_test::reset(0); }
    void run(std::initializer_list<uint32_t> words) {
        uint32_t pc = kPc;
        for (uint32_t w : words) {
            uint32_t next = 0;
            ASSERT_EQ(exec_one_fetched(&m.cpu, pc, w, &next), 0);
            pc = next;
        }
    }
    // A projected vertex stored by the game at kData + off, then loaded into
    // register r.
    void precise_in(uint32_t r, int off, int x, int y, double px, double py, uint16_t z) {
        const uint32_t word = word_of(x, y);
        put_ram_word(kData + uint32_t(off), word);
        pgxp_test::store_shadow(kData + uint32_t(off), word, fx(px), fx(py), z);
        run({lw(r, 8, off)});
        ASSERT_EQ(m.cpu.gpr[r], word);
    }
};

constexpr uint16_t kX = PGXP_X_VALID, kY = PGXP_Y_VALID, kZ = PGXP_Z_VALID;

TEST_F(PgxpInterp, LuiOriIsExactAndRegisterCopiesKeepTheShadowInEveryMode) {
    run({lui(9, 0x0012), ori(9, 9, 0x0034)});
    Shadow s = reg_shadow(9);
    EXPECT_EQ(m.cpu.gpr[9], 0x00120034u);
    EXPECT_EQ(s.live, 1);
    EXPECT_EQ(s.flags & (kX | kY), kX | kY);
    EXPECT_EQ(s.x16, 0x34 * 65536);
    EXPECT_EQ(s.y16, 0x12 * 65536);

    precise_in(10, 0, 100, 50, 100.5, 50.25, 900);
    run({rtype(10, 0, 11, 0, 0x25)});  // OR t3, t2, $zero
    s = reg_shadow(11);
    EXPECT_EQ(s.x16, fx(100.5));
    EXPECT_EQ(s.y16, fx(50.25));
    EXPECT_EQ(s.z, 900);
    EXPECT_EQ(s.flags & (kX | kY | kZ), kX | kY | kZ);
}

TEST_F(PgxpInterp, AddiuMovesThePreciseXOnlyInCpuModeAndOnlyWithoutACarry) {
    struct Case {
        const char *what;
        int cpu_mode;
        int x;
        bool precise;
        double x_after;
    } cases[] = {
        {"cpu mode, room in the low half", 1, 100, true, 104.5},
        {"outside cpu mode", 0, 100, false, 0},
        {"cpu mode, low half 0xFFFE carries", 1, -2, false, 0},
    };
    for (const Case &c : cases) {
        pgxp_set_cpu_mode(c.cpu_mode);
        precise_in(10, 0, c.x, 50, c.x + 0.5, 50.25, 900);
        run({addiu(11, 10, 4)});
        const Shadow s = reg_shadow(11);
        EXPECT_EQ(uint32_t(s.value), m.cpu.gpr[11]) << c.what;
        if (c.precise) {
            EXPECT_EQ(s.flags & (kX | kY), kX | kY) << c.what;
            EXPECT_EQ(s.x16, fx(c.x_after)) << c.what;
            EXPECT_EQ(s.y16, fx(50.25)) << c.what;
        } else {
            EXPECT_EQ(s.flags, 0) << c.what;
        }
    }
}

TEST_F(PgxpInterp, ShiftsBySixteenSwapTheHalvesInCpuMode) {
    pgxp_set_cpu_mode(1);
    precise_in(10, 0, 100, -50, 100.5, -49.75, 900);
    run({rtype(0, 10, 11, 16, 0x00), rtype(0, 10, 12, 16, 0x03)});  // SLL t3, t2, 16; SRA t4, t2, 16
    const Shadow l = reg_shadow(11), r = reg_shadow(12);
    EXPECT_EQ(l.flags & (kX | kY), kX | kY);
    EXPECT_EQ(l.y16, fx(100.5));
    EXPECT_EQ(l.x16, 0);
    EXPECT_EQ(r.flags & (kX | kY), kX | kY);
    EXPECT_EQ(r.x16, fx(-49.75));
    EXPECT_EQ(m.cpu.gpr[12], 0xFFFFFFCEu);
    EXPECT_EQ(r.y16, int32_t(0xFFFF0000u));  // the exact sign extension
}

TEST_F(PgxpInterp, WholeWordStoreFormsCarryTheShadowAndPartialOnesKillIt) {
    precise_in(10, 0, 100, 50, 100.5, 50.25, 900);
    struct Case {
        const char *what;
        uint32_t insn;
        uint32_t address;
        bool carried;
    } cases[] = {
        {"SW", sw(10, 8, 0x10), kData + 0x10, true},
        {"SWL at offset 3", swl(10, 8, 0x23), kData + 0x20, true},
        {"SWR at offset 0", swr(10, 8, 0x30), kData + 0x30, true},
        {"SWL at offset 1", swl(10, 8, 0x41), kData + 0x40, false},
    };
    for (const Case &c : cases) {
        // A live shadow already sits there, so killing it is visible.
        pgxp_test::store_shadow(c.address, 0, fx(1), fx(1), 1);
        run({c.insn});
        const Shadow s = mem_shadow(c.address);
        if (c.carried) {
            EXPECT_EQ(s.live, 1) << c.what;
            EXPECT_EQ(s.x16, fx(100.5)) << c.what;
            EXPECT_EQ(s.y16, fx(50.25)) << c.what;
            EXPECT_EQ(s.z, 900) << c.what;
        } else {
            EXPECT_EQ(s.live, 0) << c.what;
        }
    }
    // The store ring saw the whole-word stores with their pc and address.
    const PgxpStoreRecord *ring = nullptr;
    uint32_t size = 0;
    const uint64_t n = pgxp_store_ring(&ring, &size);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(size, kPgxpStoreRingSize);
    const PgxpStoreRecord &last = ring[(n - 1) & (size - 1)];
    EXPECT_EQ(last.opcode, 0x2B);
    EXPECT_EQ(last.address, kData + 0x30);
    EXPECT_EQ(last.src_live, 1);
}

TEST_F(PgxpInterp, GteWordStoresRecordTheGteRegisterShadowAsTheirSource) {
    // VXY0 is GTE register 0, yet it has a shadow of its own.
    const uint32_t word = word_of(100, 50);
    put_ram_word(kData + 0x80, word);
    pgxp_test::store_shadow(kData + 0x80, word, fx(100.5), fx(50.25), 900);
    run({itype(0x32, 8, 0, 0x80), itype(0x3A, 8, 0, 0x90)});  // LWC2 VXY0; SWC2 VXY0
    const Shadow s = mem_shadow(kData + 0x90);
    EXPECT_EQ(s.live, 1);
    EXPECT_EQ(s.x16, fx(100.5));
    const PgxpStoreRecord *ring = nullptr;
    uint32_t size = 0;
    const uint64_t n = pgxp_store_ring(&ring, &size);
    ASSERT_NE(ring, nullptr);
    const PgxpStoreRecord &last = ring[(n - 1) & (size - 1)];
    EXPECT_EQ(last.opcode, 0x3A);
    EXPECT_EQ(last.reg, 0);
    EXPECT_EQ(last.address, kData + 0x90);
    EXPECT_EQ(last.src_live, 1);
    EXPECT_EQ(last.src_flags & (kX | kY), kX | kY);
}

TEST_F(PgxpInterp, ByteStoresAndHalfwordLoadsKeepTheHalfThatStillMatches) {
    precise_in(10, 0, 100, 50, 100.5, 50.25, 900);
    // A byte into the high half: X stays, Y and depth go.
    run({sb(0, 8, 2)});
    Shadow s = mem_shadow(kData);
    EXPECT_EQ(s.live, 1);
    EXPECT_EQ(s.flags & (kX | kY | kZ), kX);
    EXPECT_EQ(s.x16, fx(100.5));
    // A byte into a dead shadow leaves it dead.
    run({sb(0, 8, 0x50)});
    EXPECT_EQ(mem_shadow(kData + 0x50).live, 0);

    // A halfword load of the precise X: X precise, Y the exact extension.
    precise_in(10, 0x60, -100, 50, -99.5, 50.25, 900);
    run({lh(11, 8, 0x60)});
    s = reg_shadow(11);
    EXPECT_EQ(m.cpu.gpr[11], 0xFFFFFF9Cu);
    EXPECT_EQ(s.flags & (kX | kY), kX | kY);
    EXPECT_EQ(s.x16, fx(-99.5));
    EXPECT_EQ(s.y16, int32_t(0xFFFF0000u));
}

TEST_F(PgxpInterp, ProductsAndQuotientsGetScalarsOnlyWhenTheyAreExact) {
    pgxp_set_cpu_mode(1);
    precise_in(10, 0, 100, 0, 100.5, 0, 0);  // scalar 100.5
    struct Case {
        const char *what;
        uint32_t rt_value;
        uint32_t funct;
        bool scalar;
        double lo;
    } cases[] = {
        {"MULT by 3", 3, 0x18, true, 301.5},
        {"MULTU by 3", 3, 0x19, true, 301.5},
        {"MULTU by 2^31", 0x80000000u, 0x19, false, 0},
        {"MULTU by 2^32 - 1", 0xFFFFFFFFu, 0x19, false, 0},
        {"DIV by 2", 2, 0x1A, true, 50.25},
        {"DIV by 0", 0, 0x1A, false, 0},
    };
    for (const Case &c : cases) {
        m.cpu.gpr[11] = c.rt_value;
        run({rtype(10, 11, 0, 0, c.funct)});
        const PGXPScalar &lo = pgxp_detail::s_gpr_s[33];
        const bool live = lo.gen == pgxp_test_generation() && lo.word == m.cpu.lo;
        EXPECT_EQ(live, c.scalar) << c.what;
        if (c.scalar) {
            EXPECT_DOUBLE_EQ(lo.value, c.lo) << c.what;
        }
    }
}

TEST_F(PgxpInterp, Mtc2IntoSxypLeavesSxy2AndSxypWithTheRegisterShadow) {
    precise_in(10, 0, 100, 50, 100.5, 50.25, 900);
    run({mtc2(10, 15)});
    for (int r : {14, 15}) {
        Shadow g;
        pgxp_debug_shadow(2, uint32_t(r), &g.live, &g.value, &g.flags, &g.x16, &g.y16, &g.z);
        EXPECT_EQ(g.live, 1) << r;
        EXPECT_EQ(g.x16, fx(100.5)) << r;
        EXPECT_EQ(g.y16, fx(50.25)) << r;
    }
}

TEST_F(PgxpInterp, NothingIsTrackedWhileOff) {
    precise_in(10, 0, 100, 50, 100.5, 50.25, 900);
    pgxp_set_enabled(0);
    const uint64_t stores = pgxp_store_ring(nullptr, nullptr);
    run({lui(11, 0x0012), sw(10, 8, 0x70)});
    const Shadow after = reg_shadow(11);
    EXPECT_EQ(after.live, 0);
    EXPECT_NE(uint32_t(after.value), 0x00120000u);
    EXPECT_EQ(mem_shadow(kData + 0x70).live, 0);
    EXPECT_EQ(pgxp_store_ring(nullptr, nullptr), stores);
    EXPECT_EQ(m.cpu.gpr[11], 0x00120000u);
}

}  // namespace
