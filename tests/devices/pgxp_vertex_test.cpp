// Precise vertices for drawing: the shadow and grid answers with their
// acceptance and tolerance rules and counters, the 11-bit wrap, the word,
// depth and projection queries, the projective scope and the rings.

#include <gtest/gtest.h>

#include "pgxp_test_util.h"
#include "psx_pgxp.h"

namespace {

using namespace pgxp_test;

struct Query {
    int result;
    int32_t x16, y16;
    uint16_t z;
};

Query ask(uint32_t address, uint32_t word, int x, int y) {
    Query q{};
    q.result = pgxp_get_precise_vertex(address, word, x, y, &q.x16, &q.y16, &q.z);
    EXPECT_EQ(pgxp_probe_precise_vertex(address, word, x, y), q.result) << "the probe answers alike";
    return q;
}

PgxpStats stats() {
    PgxpStats s{};
    pgxp_get_stats(&s);
    return s;
}

// The grid's answer for any word: (33.25, 44.25).
int grid(uint32_t, int32_t *x, int32_t *y) {
    *x = fx(33.25);
    *y = fx(44.25);
    return 1;
}

TEST(PgxpVertex, ShadowAnswersWithinTheToleranceOnly) {
    reset();
    const uint32_t a = 0x80010000u, w = word_of(100, 50);
    store_shadow(a, w, fx(100.25), fx(50.5), 900);
    PgxpStats s0 = stats();
    Query q = ask(a, w, 100, 50);
    EXPECT_EQ(q.result, 2);
    EXPECT_EQ(q.x16, fx(100.25));
    EXPECT_EQ(q.y16, fx(50.5));
    EXPECT_EQ(q.z, 900);
    PgxpStats s1 = stats();
    EXPECT_EQ(s1.lookups - s0.lookups, 1u);
    EXPECT_EQ(s1.dataflow_hit - s0.dataflow_hit, 1u);
    EXPECT_EQ(s1.w_valid - s0.w_valid, 1u);

    // 100.75 is three quarters of a pixel from 100: the integer position,
    // with the shadow's depth all the same.
    store_shadow(a, w, fx(100.75), fx(50.25), 900);
    q = ask(a, w, 100, 50);
    EXPECT_EQ(q.result, 0);
    EXPECT_EQ(q.x16, fx(100));
    EXPECT_EQ(q.y16, fx(50));
    EXPECT_EQ(q.z, 900);
    PgxpStats s2 = stats();
    EXPECT_EQ(s2.tolerance_reject - s1.tolerance_reject, 1u);
    EXPECT_EQ(s2.depth_only - s1.depth_only, 1u);
    EXPECT_EQ(s2.native - s1.native, 1u);

    // Preserve projection widens acceptance; the tolerance still decides.
    pgxp_set_preserve_projection(1);
    store_shadow(a, w, fx(103.5), fx(50), 900);
    EXPECT_EQ(ask(a, w, 100, 50).result, 0);
    pgxp_set_tolerance(-1.0f);
    q = ask(a, w, 100, 50);
    EXPECT_EQ(q.result, 2);
    EXPECT_EQ(q.x16, fx(103.5));
    pgxp_set_preserve_projection(0);
    EXPECT_EQ(ask(a, w, 100, 50).result, 0) << "outside the pixel without the window";
    EXPECT_EQ(stats().trunc_reject - s2.trunc_reject, 1u);
}

TEST(PgxpVertex, MismatchesFallBackToTheGrid) {
    reset();
    const uint32_t a = 0x80010000u, w = word_of(33, 44);
    store_shadow(a, word_of(33, 45), fx(33.25), fx(45.25), 9);
    PgxpStats s0 = stats();
    EXPECT_EQ(ask(a, w, 33, 44).result, 0) << "no grid";
    EXPECT_EQ(stats().value_mismatch - s0.value_mismatch, 1u);

    g_pgxp_grid_hooks = PgxpGridHooks{grid, grid};
    Query q = ask(a, w, 33, 44);
    EXPECT_EQ(q.result, 1);
    EXPECT_EQ(q.x16, fx(33.25));
    EXPECT_EQ(q.z, 0);
    // A packet that did not come from guest memory never uses a shadow.
    store_shadow(a, w, fx(33.5), fx(44.5), 9);
    EXPECT_EQ(ask(0xFFFFFFFFu, w, 33, 44).result, 1);
    EXPECT_EQ(ask(a, w, 33, 44).result, 2);
    // A shadow with only X valid counts as a mismatch.
    pgxp_detail::pgxp_ptr(a)->flags = PGXP_X_VALID;
    PgxpStats s1 = stats();
    EXPECT_EQ(ask(a, w, 33, 44).result, 1);
    EXPECT_EQ(stats().value_mismatch - s1.value_mismatch, 1u);
    EXPECT_EQ(stats().fallback_hit - s1.fallback_hit, 1u);
    pgxp_set_position_fallback(0);
    EXPECT_EQ(ask(a, w, 33, 44).result, 0);
    g_pgxp_grid_hooks = PgxpGridHooks{nullptr, nullptr};
}

TEST(PgxpVertex, HalvesBeyondTheGpuRangeWrapOntoTheDrawnCoordinate) {
    reset();
    // The low half 0x0805 is 2053, drawn by the GPU at 5: the shadow moves by
    // -2048 pixels before it is compared.
    const uint32_t a = 0x80010000u, w = 0x00140805u;
    store_shadow(a, w, fx(2053.25), fx(20.25), 3);
    const Query q = ask(a, w, 5, 20);
    EXPECT_EQ(q.result, 2);
    EXPECT_EQ(q.x16, fx(5.25));
    EXPECT_EQ(q.y16, fx(20.25));
}

TEST(PgxpVertex, WordDepthAndProjectionQueries) {
    reset();
    const uint32_t a = 0x80020000u, w = word_of(7, 8);
    int32_t x = 0, y = 0;
    uint16_t z = 1;
    const PgxpWordMiss *ring = nullptr;
    uint32_t size = 0;
    const uint64_t n0 = pgxp_word_miss_ring(&ring, &size);
    EXPECT_EQ(size, 8192u);

    EXPECT_EQ(pgxp_load_precise_word(a, w, &x, &y, &z), 0);
    const PgxpWordMiss &untracked = ring[n0 & 8191];
    EXPECT_EQ(untracked.reason, 1);
    EXPECT_EQ(untracked.addr, a);
    EXPECT_EQ(untracked.packet, w);

    store_shadow(a, w, fx(7.5), fx(8.5), 0);  // a complete position without depth
    EXPECT_EQ(pgxp_load_precise_word(a, w, &x, &y, &z), 0);
    EXPECT_EQ(x, fx(7.5)) << "the position is written all the same";
    EXPECT_EQ(z, 0);
    EXPECT_EQ(ring[(n0 + 1) & 8191].reason, 4);
    EXPECT_EQ(pgxp_load_precise_word(a, word_of(7, 9), &x, &y, &z), 0);
    EXPECT_EQ(ring[(n0 + 2) & 8191].reason, 2);
    EXPECT_EQ(pgxp_word_miss_ring(nullptr, nullptr), n0 + 3);

    // Unclamped depth only while preserve projection is on.
    pgxp_test_seed_gte_sxy(2, w, fx(7.5), fx(8.5), 0xFFFF, 1);
    pgxp_gte_mark_unclamped(80000);
    pgxp_store_gte_reg(a, 14);
    EXPECT_EQ(pgxp_get_unclamped_depth(a, w), 0.0f);
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_get_unclamped_depth(a, w), 80000.0f);
    EXPECT_EQ(pgxp_get_unclamped_depth(a, word_of(7, 9)), 0.0f);

    pgxp_set_projection_tracking(1);
    const float rec[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    pgxp_gte_push_sxy(fx(7.5), fx(8.5), 10, w);
    pgxp_gte_set_projection(rec);
    pgxp_store_gte_reg(a, 14);
    float out[4] = {};
    ASSERT_EQ(pgxp_load_projection(a, w, out), 1);
    EXPECT_EQ(out[2], 3.5f);
    EXPECT_EQ(pgxp_load_projection(a, word_of(7, 9), out), 0);
    pgxp_set_projection_tracking(0);
    pgxp_set_preserve_projection(0);
}

TEST(PgxpVertex, ProjectiveScopeForcesPgxpForOnePass) {
    reset(0);
    pgxp_set_cpu_mode(0);
    PgxpProjectiveScope scope{};
    const uint32_t g0 = pgxp_test_generation();
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0) << "already open";
    EXPECT_EQ(pgxp_enabled(), 1u);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    EXPECT_EQ(pgxp_test_generation(), g0 + 1);
    // A pass that switched PGXP on records its stores like any other run.
    uint32_t ring_size = 0;
    const uint64_t stores = pgxp_store_ring(nullptr, &ring_size);
    EXPECT_EQ(ring_size, kPgxpStoreRingSize);
    psx_pgxp_store(nullptr, 0xAC040000u, 0x80000020u, 0x12345678u);  // SW $4, 0($0)
    EXPECT_EQ(pgxp_store_ring(nullptr, nullptr), stores + 1);
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_enabled(), 0u);
    EXPECT_EQ(pgxp_test_active(), 0u);
    EXPECT_EQ(pgxp_cpu_mode(), 0);
    EXPECT_EQ(pgxp_test_generation(), g0 + 2);

    // Opened while PGXP is on: the shadows stay, only CPU mode is forced.
    pgxp_set_enabled(1);
    store_shadow(0x80000010u, word_of(1, 1), fx(1), fx(1), 1);
    const uint32_t g1 = pgxp_test_generation();
    ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
    pgxp_projective_scope_end(&scope);
    EXPECT_EQ(pgxp_test_generation(), g1);
    EXPECT_EQ(pgxp_enabled(), 1u);
    EXPECT_EQ(pgxp_load_precise_word(0x80000010u, word_of(1, 1), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(pgxp_projective_scope_begin(nullptr), 0);
}

TEST(PgxpVertex, NotesCountAndTheTriangleRingWraps) {
    reset();
    PgxpStats s0 = stats();
    for (int n : {3, 0, 2, -1}) pgxp_note_triangle(n);
    pgxp_note_rect_bypass(1);
    pgxp_note_rect_bypass(0);
    pgxp_note_nclip(1, 0);
    PgxpStats s1 = stats();
    EXPECT_EQ(s1.tri_precise - s0.tri_precise, 1u);
    EXPECT_EQ(s1.tri_native - s0.tri_native, 2u);
    EXPECT_EQ(s1.tri_mixed - s0.tri_mixed, 1u);
    EXPECT_EQ(s1.rect_bypass - s0.rect_bypass, 1u);
    EXPECT_EQ(s1.rect_partial - s0.rect_partial, 1u);
    EXPECT_EQ(s1.nclip_disagree - s0.nclip_disagree, 1u);
    EXPECT_EQ(s1.nclip_corrected, s0.nclip_corrected);

    const PgxpTriRecord *ring = nullptr;
    uint32_t size = 0;
    const uint64_t start = pgxp_tri_ring(&ring, &size);
    PgxpTriRecord rec{};
    rec.opcode = 0x24;
    for (uint32_t i = 0; i < 65537; ++i) {
        rec.body[0] = uint8_t(i);
        if (i == 65536) pgxp_checkpoint_begin();
        pgxp_note_triangle_detail(&rec);
    }
    pgxp_checkpoint_rollback();
    EXPECT_EQ(size, 65536u);
    EXPECT_EQ(pgxp_tri_ring(nullptr, nullptr), start + 65537);
    const PgxpTriRecord &last = ring[(start + 65536) & 0xFFFF];
    EXPECT_EQ(last.seq, start + 65536);
    EXPECT_EQ(last.in_checkpoint, 1);
    EXPECT_EQ(last.opcode, 0x24);
    EXPECT_EQ(ring[(start + 1) & 0xFFFF].in_checkpoint, 0);
}

}  // namespace
