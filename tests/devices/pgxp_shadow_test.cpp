// The PGXP shadow store: validation against the travelling guest word, the
// address map with its aliases and mirrors, invalidation by generation
// (deferred while suppressed, a clean wrap), switching on and off, the
// tolerance test, lazily committed tables and a refused allocation.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pgxp_test_util.h"

namespace {

using namespace pgxp_test;
using pgxp_detail::pgxp_ptr;

TEST(PgxpShadow, ValidationKeepsOnlyTheUnchangedHalfAndAlwaysDropsProjection) {
    reset();
    const uint32_t word = 0x00320064u;  // y 50, x 100
    struct Case {
        const char *what;
        uint16_t flags;
        uint32_t travelled;
        uint16_t expected;
    } cases[] = {
        {"identical word", 0x7F, word, 0x7F},
        {"low half changed", 0x7F, 0x00320065u, 0x7F & 0xFFA2 & ~0x48},   // Y and its derived bit stay
        {"high half changed", 0x7F, 0x00330064u, 0x7F & ~0x48 & 0xFFD9},  // X and its derived bit stay
        {"both halves changed", 0x7F, 0x00330065u, 0x0000},
        {"change in a half that was not valid", 0x4A, 0x00320065u, 0x0002},
        {"projection bits alone", 0x4B, 0x00330064u, 0x0001},
    };
    for (const Case &c : cases) {
        PGXPValue v{};
        v.x16 = fx(100.25);
        v.y16 = fx(50.5);
        v.flags = c.flags;
        v.value = word;
        v.gen = pgxp_test_generation();
        pgxp_detail::pv_validate(v, c.travelled);
        EXPECT_EQ(v.flags, c.expected) << c.what;
        EXPECT_EQ(v.value, c.travelled) << c.what;
        EXPECT_EQ(v.gen, pgxp_test_generation()) << c.what;
    }
    // A dead shadow stays as it was.
    PGXPValue dead{};
    dead.flags = 0x7F;
    dead.value = word;
    pgxp_detail::pv_validate(dead, 0x12345678u);
    EXPECT_EQ(dead.flags, 0x7F);
    EXPECT_EQ(dead.value, word);
}

TEST(PgxpShadow, AddressMapSharesAliasesAndMirrorsAndKnowsItsRegions) {
    reset();
    PGXPValue *e = pgxp_ptr(0x00012344u);
    ASSERT_NE(e, nullptr);
    for (uint32_t a : {0x80012344u, 0xA0012344u, 0x00012347u, 0x00212344u, 0x80612344u})
        EXPECT_EQ(pgxp_ptr(a), e) << std::hex << a;
    g_psx_ram_mask = 0x7FFFFFu;
    EXPECT_NE(pgxp_ptr(0x00212344u), e) << "8 MiB of RAM has no mirror at 2 MiB";
    g_psx_ram_mask = 0x1FFFFFu;
    // The mod arenas and the scratchpad have entries of their own.
    EXPECT_EQ(pgxp_ptr(0x00800000u) - pgxp_ptr(0), 0x200000);
    EXPECT_EQ(pgxp_ptr(0x80FFFFFCu) - pgxp_ptr(0), 0x3FFFFF);
    EXPECT_EQ(pgxp_ptr(0x9F000010u) - pgxp_ptr(0), 0x400004);
    EXPECT_EQ(pgxp_ptr(0x1F800004u), pgxp_ptr(0x9F800004u));
    EXPECT_NE(pgxp_ptr(0x1F8003FCu), nullptr);
    // BIOS ROM, I/O and the space between have no shadow.
    for (uint32_t a : {0x1FC00000u, 0xBFC00100u, 0x1F801810u, 0x1F100000u, 0x1F800400u})
        EXPECT_EQ(pgxp_ptr(a), nullptr) << std::hex << a;
}

TEST(PgxpShadow, ScratchpadShadowsWorkBeforeTheFirstEnable) {
    // A process that never enabled PGXP: no RAM table, the scratchpad's is
    // static.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool ram = pgxp_ptr(0x80000100u) != nullptr;
            const bool scratch = pgxp_ptr(0x1F800100u) != nullptr;
            std::exit(!ram && scratch ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PgxpShadow, FullInvalidationIsDeferredWhileSuppressedAndWrapsCleanly) {
    reset();
    store_shadow(0x80001000u, word_of(10, 20), fx(10.25), fx(20.25), 300);
    const uint32_t gen = pgxp_test_generation();
    pgxp_suppress_begin();
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_active(), 0u);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen) << "suppressed: only remembered";
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), gen) << "only the outermost end performs it";
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(pgxp_test_active(), 1u);
    pgxp_suppress_end();  // unmatched: ignored
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);

    // A forced wrap: the generation restarts at 1 and every table is empty,
    // so no old stamp of 1 can come back to life.
    pgxp_test_set_generation(1);
    store_shadow(0x80001000u, word_of(10, 20), fx(10.25), fx(20.25), 300);
    pgxp_test_set_generation(0xFFFFFFFFu);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    const PGXPValue *e = pgxp_ptr(0x80001000u);
    EXPECT_EQ(e->gen, 0u);
    EXPECT_EQ(e->value, 0u);
    uint32_t w = 1;
    uint8_t valid = 1;
    pgxp_test_get_gte_sxy(2, &w, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(valid, 0);
}

TEST(PgxpShadow, InvalidatingOneWordKillsItsShadowOnlyWhileActive) {
    reset();
    store_shadow(0x80001000u, word_of(1, 2), fx(1), fx(2), 5);
    store_shadow(0x80001004u, word_of(1, 2), fx(1), fx(2), 5);
    pgxp_invalidate_word(0xA0001002u);  // the KSEG1 alias, unaligned
    EXPECT_NE(pgxp_ptr(0x1000)->gen, pgxp_test_generation());
    pgxp_suppress_begin();
    pgxp_invalidate_word(0x80001004u);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_ptr(0x1004)->gen, pgxp_test_generation());
    pgxp_invalidate_word(0x1FC00000u);  // no entry: ignored
}

TEST(PgxpShadow, SwitchesInvalidateOnlyOnAChange) {
    reset(0);
    const uint32_t g0 = pgxp_test_generation();
    pgxp_set_enabled(1);
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    EXPECT_EQ(pgxp_enabled(), 1u);
    pgxp_set_projection_tracking(0);
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    pgxp_set_projection_tracking(5);
    EXPECT_EQ(pgxp_projection_tracking(), 1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 2);
    EXPECT_EQ(pgxp_set_culling(7), 1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 2);
    pgxp_set_enabled(0);
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_test_generation(), g0 + 3);
    EXPECT_EQ(pgxp_test_active(), 0u);
    // Enabling while suppressed leaves the hooks off until the end.
    pgxp_suppress_begin();
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_test_active(), 0u);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_active(), 1u);
}

TEST(PgxpShadow, ToleranceMeasuresFromTheIntegerCoordinate) {
    reset();
    struct Case {
        double precise;
        bool derived;
        float tolerance;
        bool pass;
    } cases[] = {
        {100.25, false, 0.5f, true}, {100.75, false, 0.5f, false}, {99.5, false, 0.5f, true},
        {99.25, false, 0.5f, false}, {100.75, true, 0.5f, true},   {101.4, true, 0.5f, true},
        {101.6, true, 0.5f, false},  {99.6, true, 0.5f, true},     {99.4, true, 0.5f, false},
        {103.5, false, -1.0f, true},
    };
    for (const Case &c : cases) {
        pgxp_set_tolerance(c.tolerance);
        EXPECT_EQ(pgxp_detail::tolerance_axis(fx(c.precise), 100, c.derived), c.pass)
            << c.precise << (c.derived ? " derived" : "");
    }
}

// Resident kilobytes of this process.
long resident_kb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

TEST(PgxpShadow, TablesStayUncommittedUntilShadowsAreWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const long before = resident_kb();
            pgxp_set_enabled(1);
            pgxp_invalidate_all();
            const long armed = resident_kb();
            // Arming reserves about 160 MB; fewer than 4 MB may become resident.
            std::exit(pgxp_enabled() == 1 && armed - before < 4096 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Under an address-space limit that leaves no room for the RAM table: one
// message, PGXP stays off and arming says so. Exits 0 when all holds.
void arm_without_room() {
    rlimit lim{};
    getrlimit(RLIMIT_AS, &lim);
    long vm_kb = 0;
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmSize:", 0) == 0) vm_kb = std::strtol(line.c_str() + 7, nullptr, 10);
    lim.rlim_cur = rlim_t(vm_kb + 32 * 1024) * 1024;  // room for 32 MB, not 160
    setrlimit(RLIMIT_AS, &lim);
    PgxpSessionConfig c{};
    c.geometry_correction = 1;
    c.pgxp_cpu_mode = 1;
    PgxpSessionResult r{1, 1, 1, 1};
    psx_pgxp_session_arm(&r, &c, nullptr);
    pgxp_set_enabled(1);
    const bool off = pgxp_enabled() == 0 && pgxp_test_active() == 0 && pgxp_cpu_mode() == 0;
    const bool reported_off =
        r.geometry_correction == 0 && r.perspective_texturing == 0 && r.cpu_mode == 0 && r.culling == 0;
    std::exit(off && reported_off ? 0 : 1);
}

TEST(PgxpShadow, RefusedTableReportsOnceAndArmingSaysPrecisionIsOff) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(arm_without_room(), ::testing::ExitedWithCode(0),
                "^tessary: cannot reserve [0-9]+ MB for precise vertex shadows; [^\n]*\n$");
}

}  // namespace
