// PGXP checkpoints (rollback of memory and register shadows and of the
// generation, nesting, captured word shadows) and session arming from the
// user's settings, mod requests and the environment.

#include <gtest/gtest.h>

#include <cstdlib>

#include "pgxp_test_util.h"

namespace {

using namespace pgxp_test;
using pgxp_detail::pgxp_ptr;

TEST(PgxpCheckpoint, RollbackRestoresShadowsRegistersAndTheGeneration) {
    reset();
    const uint32_t a = 0x80002000u, w = word_of(100, 50);
    store_shadow(a, w, fx(100.25), fx(50.5), 700);
    const PGXPValue before = *pgxp_ptr(a);
    const uint32_t gen = pgxp_test_generation();

    pgxp_checkpoint_begin();
    store_shadow(a, word_of(7, 8), fx(7.5), fx(8.25), 9);  // a new word over the shadowed one
    store_shadow(0x1F800010u, word_of(1, 1), fx(1), fx(1), 1);
    pgxp_invalidate_all();
    pgxp_checkpoint_rollback();

    EXPECT_EQ(pgxp_test_generation(), gen);
    const PGXPValue &after = *pgxp_ptr(a);
    EXPECT_EQ(after.gen, gen) << "live again";
    EXPECT_EQ(after.value, w);
    EXPECT_EQ(after.x16, before.x16);
    EXPECT_EQ(after.y16, before.y16);
    EXPECT_EQ(after.z, 700);
    EXPECT_NE(pgxp_ptr(0x1F800010u)->gen, gen) << "the scratchpad word had no shadow before";
    uint32_t sxy2 = 0;
    pgxp_test_get_gte_sxy(2, &sxy2, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(sxy2, w) << "the GTE FIFO shadows come back too";
}

TEST(PgxpCheckpoint, OnlyTheOutermostRollbackRestores) {
    reset();
    const uint32_t a = 0x80002000u;
    store_shadow(a, word_of(3, 4), fx(3.25), fx(4.25), 10);
    pgxp_checkpoint_begin();
    pgxp_checkpoint_begin();
    pgxp_invalidate_word(a);
    pgxp_checkpoint_rollback();
    EXPECT_NE(pgxp_ptr(a)->gen, pgxp_test_generation()) << "inner level: nothing undone";
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_ptr(a)->gen, pgxp_test_generation());
    pgxp_checkpoint_rollback();  // none open: nothing
    EXPECT_EQ(pgxp_ptr(a)->gen, pgxp_test_generation());
}

TEST(PgxpCheckpoint, AWrapInsideMakesRollbackForgetEverything) {
    reset();
    const uint32_t a = 0x80002000u;
    store_shadow(a, word_of(3, 4), fx(3.25), fx(4.25), 10);
    pgxp_checkpoint_begin();
    const uint32_t gen = pgxp_test_generation();
    pgxp_test_set_generation(0xFFFFFFFFu);
    pgxp_invalidate_all();
    pgxp_checkpoint_rollback();
    EXPECT_EQ(pgxp_test_generation(), gen + 1) << "restored, then everything invalidated";
    EXPECT_NE(pgxp_ptr(a)->gen, pgxp_test_generation());
}

TEST(PgxpCheckpoint, CapturedWordShadowsRestoreOnlyInsideTheirCheckpoint) {
    reset();
    const uint32_t a = 0x80003000u, w = word_of(20, 30);
    store_shadow(a, w, fx(20.25), fx(30.5), 77);
    PgxpWordShadow early{};
    ASSERT_EQ(pgxp_capture_word_shadow(a, w, &early), 1);
    pgxp_invalidate_all();

    pgxp_checkpoint_begin();
    EXPECT_EQ(pgxp_restore_word_shadow(a, w, &early), 0) << "captured before the checkpoint opened";
    store_shadow(a, w, fx(20.25), fx(30.5), 77);
    PgxpWordShadow rec{};
    ASSERT_EQ(pgxp_capture_word_shadow(0xA0003000u, w, &rec), 1);
    EXPECT_EQ(rec.addr, 0x3000u);
    EXPECT_EQ(rec.valid, 1u);
    pgxp_invalidate_word(a);
    EXPECT_EQ(pgxp_restore_word_shadow(a, word_of(21, 30), &rec), 0) << "another word";
    EXPECT_EQ(pgxp_restore_word_shadow(a + 4, w, &rec), 0) << "another address";
    ASSERT_EQ(pgxp_restore_word_shadow(a, w, &rec), 1);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    EXPECT_EQ(pgxp_load_precise_word(a, w, &x, &y, &z), 1);
    EXPECT_EQ(x, fx(20.25));
    EXPECT_EQ(z, 77);
    // The same shadow follows a word moved elsewhere in memory.
    ASSERT_EQ(pgxp_restore_relocated_word_shadow(0x80004000u, w, &rec), 1);
    EXPECT_EQ(pgxp_load_precise_word(0x80004000u, w, &x, &y, &z), 1);
    EXPECT_EQ(y, fx(30.5));
    pgxp_checkpoint_rollback();

    PgxpWordShadow none{};
    EXPECT_EQ(pgxp_capture_word_shadow(a + 2, w, &none), 0) << "unaligned";
    EXPECT_EQ(pgxp_capture_word_shadow(0x1FC00000u, w, &none), 0) << "BIOS ROM";
    EXPECT_EQ(pgxp_capture_word_shadow(a, w, nullptr), 0);
}

// Environment overrides of one arming case; nullptr leaves a variable unset.
struct Env {
    const char *geometry, *texturing, *cpu, *culling;
};

void set_env(const Env &e) {
    const char *names[4] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                            "PSX_PGXP_CULLING"};
    const char *values[4] = {e.geometry, e.texturing, e.cpu, e.culling};
    for (int i = 0; i < 4; ++i) {
        if (values[i])
            setenv(names[i], values[i], 1);
        else
            unsetenv(names[i]);
    }
}

TEST(PgxpSession, ArmingCombinesSettingsModRequestsAndTheEnvironment) {
    struct Case {
        const char *what;
        Env env;
        int mod[3];  // request, cpu mode, culling
        int geometry, texturing, cpu, mod_only, netplay;
        PgxpSessionResult expect;
    } cases[] = {
        {"nothing asked", {}, {0, 0, 0}, 0, 0, 0, 0, 0, {0, 0, 0, 0}},
        {"user settings", {}, {0, 0, 0}, 1, 1, 1, 0, 0, {1, 1, 1, 0}},
        {"culling from the environment",
         {nullptr, nullptr, nullptr, "1"},
         {0, 0, 0},
         1,
         0,
         0,
         0,
         0,
         {1, 0, 0, 1}},
        {"culling ignored under netplay",
         {nullptr, nullptr, nullptr, "1"},
         {0, 0, 0},
         1,
         0,
         0,
         0,
         1,
         {1, 0, 0, 0}},
        {"culling ignored with geometry off",
         {nullptr, nullptr, nullptr, "1"},
         {0, 0, 0},
         0,
         1,
         0,
         0,
         0,
         {0, 1, 0, 0}},
        {"a mod asks for everything", {}, {1, 1, 1}, 0, 0, 0, 0, 0, {1, 1, 1, 1}},
        {"PSX_PGXP_CPU_MODE=0 beats the mod",
         {nullptr, nullptr, "0", nullptr},
         {1, 1, 1},
         0,
         0,
         0,
         0,
         0,
         {1, 1, 0, 1}},
        {"mod only ignores the user", {}, {0, 0, 0}, 1, 1, 1, 1, 0, {0, 0, 0, 0}},
        {"mod only, the environment still counts",
         {"yes", "", nullptr, nullptr},
         {0, 0, 0},
         1,
         1,
         1,
         1,
         0,
         {1, 0, 0, 0}},
        {"mod only with a mod", {}, {1, 0, 1}, 0, 0, 1, 1, 0, {1, 1, 0, 1}},
    };
    for (const Case &c : cases) {
        reset(0);
        set_env(c.env);
        pgxp_mod_request(c.mod[0], c.mod[1], c.mod[2]);
        PgxpSessionConfig cfg{};
        cfg.geometry_correction = c.geometry;
        cfg.perspective_texturing = c.texturing;
        cfg.pgxp_cpu_mode = c.cpu;
        cfg.pgxp_mod_only = c.mod_only;
        cfg.netplay = c.netplay;
        PgxpSessionResult r{9, 9, 9, 9};
        PgxpSessionInputs in{};
        EXPECT_EQ(psx_pgxp_session_arm(&r, &cfg, &in), &r);
        EXPECT_EQ(r.geometry_correction, c.expect.geometry_correction) << c.what;
        EXPECT_EQ(r.perspective_texturing, c.expect.perspective_texturing) << c.what;
        EXPECT_EQ(r.cpu_mode, c.expect.cpu_mode) << c.what;
        EXPECT_EQ(r.culling, c.expect.culling) << c.what;
        EXPECT_EQ(pgxp_cpu_mode(), c.expect.cpu_mode) << c.what;
        EXPECT_EQ(pgxp_culling(), c.expect.culling) << c.what;
        EXPECT_EQ(pgxp_enabled(), uint32_t(c.expect.geometry_correction || c.expect.perspective_texturing))
            << c.what;
        EXPECT_EQ(in.mod_request, c.mod[0]) << c.what;
        EXPECT_EQ(in.env_culling, c.env.culling ? (c.env.culling[0] == '1' ? 1 : 0) : -1) << c.what;
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << c.what << ": the request is consumed";
    }
    set_env({});
}

TEST(PgxpSession, UnconfiguredTuningArmsAsTheDefaults) {
    reset(0);
    set_env({});
    pgxp_set_tolerance(3.0f);
    pgxp_set_position_fallback(0);
    PgxpSessionConfig cfg{};
    cfg.pgxp_tolerance = 2.0f;  // not configured: ignored
    cfg.pgxp_preserve_projection = 1;
    PgxpSessionResult r{};
    psx_pgxp_session_arm(&r, &cfg, nullptr);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.5f);
    EXPECT_EQ(pgxp_position_fallback(), 1);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    cfg.pgxp_tolerance_set = 1;
    cfg.pgxp_position_fallback_set = 1;
    psx_pgxp_session_arm(&r, &cfg, nullptr);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 2.0f);
    EXPECT_EQ(pgxp_position_fallback(), 0);
    // A request made and then cleared by a session reset is gone.
    pgxp_mod_request(1, 1, 1);
    psx_pgxp_session_reset();
    int32_t cpu = 5, cull = 5;
    EXPECT_EQ(pgxp_mod_request_take(&cpu, &cull), 0);
    EXPECT_EQ(cpu, 0);
    EXPECT_EQ(cull, 0);
}

}  // namespace
