// The snapshot ring: depth limits, slot choice (same tick, free slot from
// the cursor, else the smallest tick), captures through the recycled
// scratch buffer and the captures it refuses, drops and tick bounds.

#include "net/rbe_snap_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

uint8_t* blob_of(uint8_t fill, size_t n = 8) {
    uint8_t* b = static_cast<uint8_t*>(std::malloc(n));
    std::memset(b, fill, n);
    return b;
}

struct RingDeleter {
    void operator()(RbeSnapRing* r) const { rbe_snap_ring_destroy(r); }
};
using Ring = std::unique_ptr<RbeSnapRing, RingDeleter>;

TEST(RbeSnapRing, DepthIsLimited) {
    const struct { uint32_t asked, got; } cases[] = {{0, 40}, {1, 1}, {512, 512}, {1000, 512}};
    for (const auto& c : cases) {
        Ring r(rbe_snap_ring_create(c.asked));
        ASSERT_TRUE(r);
        EXPECT_EQ(rbe_snap_ring_depth(r.get()), c.got) << c.asked;
        EXPECT_EQ(rbe_snap_ring_count(r.get()), 0u);
    }
    // A null ring is a no-op everywhere.
    uint64_t size = 7;
    EXPECT_EQ(rbe_snap_ring_peek(nullptr, 1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_drop_after(nullptr, 0), 0u);
    rbe_snap_ring_destroy(nullptr);
}

TEST(RbeSnapRing, StoreReplacesTheSameTickAndEvictsTheSmallest) {
    Ring r(rbe_snap_ring_create(3));
    RbeSnapRing* ring = r.get();
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 0u);
    ASSERT_EQ(rbe_snap_ring_store(ring, 10, blob_of(1), 8), 1);
    ASSERT_EQ(rbe_snap_ring_store(ring, 20, blob_of(2), 8), 1);
    ASSERT_EQ(rbe_snap_ring_store(ring, 10, blob_of(3, 16), 16), 1);  // same tick: replaced
    EXPECT_EQ(rbe_snap_ring_count(ring), 2u);
    uint64_t size = 0;
    const uint8_t* b = rbe_snap_ring_peek(ring, 10, &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(b[15], 3);

    ASSERT_EQ(rbe_snap_ring_store(ring, 30, blob_of(4), 8), 1);
    EXPECT_EQ(rbe_snap_ring_count(ring), 3u);
    // Full: a new tick evicts the smallest, even when the new one is smaller.
    ASSERT_EQ(rbe_snap_ring_store(ring, 5, blob_of(5), 8), 1);
    EXPECT_EQ(rbe_snap_ring_count(ring), 3u);
    EXPECT_FALSE(rbe_snap_ring_has(ring, 10));
    EXPECT_TRUE(rbe_snap_ring_has(ring, 5) && rbe_snap_ring_has(ring, 20) && rbe_snap_ring_has(ring, 30));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 5u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 30u);

    // A null blob or size 0 is refused and not taken.
    uint8_t* kept = blob_of(9);
    EXPECT_EQ(rbe_snap_ring_store(ring, 40, kept, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(ring, 40, nullptr, 8), 0);
    std::free(kept);

    // Drops: after t keeps t itself; an absent tick peeks as null, size 0.
    EXPECT_EQ(rbe_snap_ring_drop_after(ring, 20), 1u);
    EXPECT_TRUE(rbe_snap_ring_has(ring, 20));
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 20), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 20), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
    size = 99;
    EXPECT_EQ(rbe_snap_ring_peek(ring, 20, &size), nullptr);
    EXPECT_EQ(size, 0u);
    rbe_snap_ring_clear(ring);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
    EXPECT_EQ(rbe_snap_ring_depth(ring), 3u);
}

// A writer that fills `size` bytes with the tick's low byte, growing the
// buffer when it is too small (unless told to report more than it has).
struct Writer {
    uint64_t size = 64;
    bool fail = false;
    bool overstate = false;
    int allocations = 0;
};

int write_snapshot(void* user, uint32_t tick, uint8_t** buffer, uint64_t* capacity, uint64_t* size) {
    Writer* w = static_cast<Writer*>(user);
    if (w->fail) return 0;
    if (*capacity < w->size && !w->overstate) {
        std::free(*buffer);
        *buffer = static_cast<uint8_t*>(std::malloc(w->size));
        *capacity = w->size;
        ++w->allocations;
    }
    if (!w->overstate) std::memset(*buffer, int(tick & 0xFF), w->size);
    *size = w->size;
    return 1;
}

TEST(RbeSnapRing, CapturesRecycleTheEvictedBuffer) {
    Ring r(rbe_snap_ring_create(4));
    RbeSnapRing* ring = r.get();
    Writer w;
    for (uint32_t t = 0; t < 40; ++t) ASSERT_EQ(rbe_snap_ring_capture(ring, t, write_snapshot, &w), 1);
    // Four slots and one scratch buffer: five allocations, then none.
    EXPECT_EQ(w.allocations, 5);
    EXPECT_EQ(rbe_snap_ring_count(ring), 4u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 36u);
    uint64_t size = 0;
    const uint8_t* b = rbe_snap_ring_peek(ring, 39, &size);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(b[63], 39);

    // The same tick again replaces it in place, count unchanged.
    ASSERT_EQ(rbe_snap_ring_capture(ring, 39, write_snapshot, &w), 1);
    EXPECT_EQ(rbe_snap_ring_count(ring), 4u);

    // Refused captures change nothing: a failed writer, a writer that
    // reports more bytes than its buffer holds.
    w.fail = true;
    EXPECT_EQ(rbe_snap_ring_capture(ring, 50, write_snapshot, &w), 0);
    w.fail = false;
    w.overstate = true;
    w.size = 1u << 20;
    EXPECT_EQ(rbe_snap_ring_capture(ring, 50, write_snapshot, &w), 0);
    EXPECT_FALSE(rbe_snap_ring_has(ring, 50));
    EXPECT_EQ(rbe_snap_ring_count(ring), 4u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 36u);
    EXPECT_EQ(rbe_snap_ring_capture(ring, 50, nullptr, &w), 0);
}

TEST(RbeSnapRing, SaveAndLoadThroughTheCallbackTable) {
    Ring r(rbe_snap_ring_create(2));
    struct Seen {
        uint32_t tick = 0;
        uint64_t size = 0;
    } seen;
    RbeSnapOps ops{};
    ops.user = &seen;
    ops.save = [](void*, uint32_t tick, uint8_t** blob, uint64_t* size) {
        *blob = blob_of(uint8_t(tick), 12);
        *size = 12;
        return 1;
    };
    ops.load = [](void* user, uint32_t tick, const uint8_t* blob, uint64_t size) -> int64_t {
        auto* s = static_cast<Seen*>(user);
        s->tick = tick;
        s->size = size;
        return blob[0] == uint8_t(tick) ? 77 : -1;
    };
    EXPECT_EQ(rbe_snap_ring_save(r.get(), 7, &ops), 1);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 7, &ops), 77);
    EXPECT_EQ(seen.size, 12u);
    EXPECT_EQ(rbe_snap_ring_load(r.get(), 8, &ops), 0);
    EXPECT_GT(rbe_mono_ms(), 0);
}

}  // namespace
