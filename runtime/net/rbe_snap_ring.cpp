// The snapshot ring: slot choice (same tick, free slot from the cursor,
// else the smallest tick), stores of handed-over blobs, captures through
// the recycled scratch buffer, and drops.

#include "net/rbe_snap_ring.h"

#include <stdlib.h>

#include "net/znet_os.h"

namespace {

// Keeps one byte buffer per tick in a fixed array of slots and reuses the slots as ticks move on.
// Stores and captures both pick their slot through choose_slot, then fill it: a store takes over
// the caller's buffer, while a capture swaps the slot's old buffer with the scratch one. Lookups,
// loads and drops scan the slots by tick, so slot order carries no meaning. The count has to match
// the number of valid slots, because choose_slot uses it to decide between searching for a free
// slot and evicting one.
void release(RbeSnapSlot& s) {
    free(s.blob);
    s = RbeSnapSlot{};
}

int find_tick(const RbeSnapRing* r, uint32_t tick) {
    for (uint32_t i = 0; i < r->depth; ++i)
        if (r->slots[i].valid && r->slots[i].tick == tick) return static_cast<int>(i);
    return -1;
}

// The slot a snapshot of the tick goes to, -1 when none can take it. Moves
// the cursor and counts a newly used slot, as the choice implies.
int choose_slot(RbeSnapRing* r, uint32_t tick) {
    // Also keeps the modulo operations below from dividing by zero.
    if (r->depth == 0) return -1;
    const int same = find_tick(r, tick);
    // Reusing the tick's own slot keeps ticks unique and leaves count and cursor alone.
    if (same >= 0) return same;
    if (r->count < r->depth) {
        for (uint32_t k = 0; k < r->depth; ++k) {
            // With depth 4 and cursor 3 the slots are tried in the order 3, 0, 1, 2.
            const uint32_t i = (r->cursor + k) % r->depth;
            if (!r->slots[i].valid) {
                ++r->count;
                r->cursor = (i + 1) % r->depth;
                return static_cast<int>(i);
            }
        }
        // Reached only if count says there is room while every slot is valid.
        return -1;
    }
    // Full: the smallest tick goes; among equal ticks the highest index.
    int oldest = -1;
    // The new tick is not compared with the held ones, so a full ring gives up its smallest tick
    // even for a snapshot that is older still.
    for (uint32_t i = 0; i < r->depth; ++i) {
        const RbeSnapSlot& s = r->slots[i];
        if (s.valid && (oldest < 0 || s.tick <= r->slots[oldest].tick)) oldest = static_cast<int>(i);
    }
    // A full ring never reads the cursor; it matters again once a drop has opened a slot.
    if (oldest >= 0) r->cursor = (static_cast<uint32_t>(oldest) + 1) % r->depth;
    return oldest;
}

}  // namespace

RbeSnapRing* rbe_snap_ring_create(uint32_t depth) {
    if (depth == 0) depth = kRbeSnapDefaultDepth;
    if (depth > kRbeSnapMaxDepth) depth = kRbeSnapMaxDepth;
    // Zeroed memory is the empty state: no slot is valid and every blob is null, which free
    // accepts.
    RbeSnapRing* r = static_cast<RbeSnapRing*>(calloc(1, sizeof(RbeSnapRing)));
    if (!r) return nullptr;
    r->slots = static_cast<RbeSnapSlot*>(calloc(depth, sizeof(RbeSnapSlot)));
    if (!r->slots) {
        free(r);
        return nullptr;
    }
    r->depth = depth;
    return r;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (!ring) return;
    // The blobs are reachable only through the slots, so they go before the array does.
    rbe_snap_ring_clear(ring);
    free(ring->slots);
    free(ring);
}

void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (!ring) return;
    for (uint32_t i = 0; i < ring->depth; ++i) release(ring->slots[i]);
    release(ring->scratch);
    ring->count = 0;
    ring->cursor = 0;
}

uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring ? ring->depth : 0; }
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring) { return ring ? ring->count : 0; }
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick) { return ring && find_tick(ring, tick) >= 0; }

int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* blob, uint64_t size) {
    if (!ring || !blob || size == 0) return 0;
    const int i = choose_slot(ring, tick);
    if (i < 0) {
        free(blob);
        return 0;
    }
    RbeSnapSlot& s = ring->slots[i];
    // Frees the evicted or same-tick snapshot; a free slot has a null blob here.
    free(s.blob);
    s.valid = 1;
    s.tick = tick;
    s.blob = blob;
    s.size = size;
    // The real allocation size is not passed in, so the data size stands in for it. A later
    // capture may offer this buffer to its writer with that capacity.
    s.capacity = size;
    return 1;
}

const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* size) {
    const int i = ring ? find_tick(ring, tick) : -1;
    if (size) *size = i >= 0 ? ring->slots[i].size : 0;
    return i >= 0 ? ring->slots[i].blob : nullptr;
}

int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapOps* ops) {
    if (!ring || !ops || !ops->save) return 0;
    uint8_t* blob = nullptr;
    uint64_t size = 0;
    if (!ops->save(ops->user, tick, &blob, &size)) return 0;
    if (!blob || size == 0) {
        // The callback reported success, so a blob without data is already ours to free; the store
        // would refuse it untaken.
        free(blob);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, blob, size);
}

int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn capture, void* user) {
    if (!ring || !capture) return 0;
    RbeSnapSlot& scratch = ring->scratch;
    uint64_t size = 0;
    // The first capture after creation or a clear passes a null buffer with capacity 0, so the
    // writer has to allocate.
    if (!capture(user, tick, &scratch.blob, &scratch.capacity, &size)) {
        scratch.size = 0;
        // A failed writer may have left no buffer; the capacity must not outlive it, while a
        // surviving buffer is kept for the next try.
        if (!scratch.blob) scratch.capacity = 0;
        return 0;
    }
    if (!scratch.blob) {
        scratch.size = 0;
        scratch.capacity = 0;
        return 0;
    }
    if (size == 0 || size > scratch.capacity) {
        scratch.size = 0;
        return 0;
    }
    // Chosen only after the result has passed its checks, since the choice may already raise count
    // and a failed capture must leave the ring's snapshots untouched.
    const int i = choose_slot(ring, tick);
    if (i < 0) {
        scratch.size = 0;
        return 0;
    }
    // The slot takes the written buffer; its old buffer is the next scratch.
    RbeSnapSlot& s = ring->slots[i];
    // Saved before the slot is overwritten, otherwise the old buffer would leak.
    uint8_t* old_blob = s.blob;
    const uint64_t old_capacity = s.capacity;
    s.valid = 1;
    s.tick = tick;
    s.blob = scratch.blob;
    s.size = size;
    s.capacity = scratch.capacity;
    scratch = RbeSnapSlot{};
    scratch.blob = old_blob;
    scratch.capacity = old_blob ? old_capacity : 0;
    return 1;
}

int64_t rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, const RbeSnapOps* ops) {
    if (!ring || !ops || !ops->load) return 0;
    const int i = find_tick(ring, tick);
    if (i < 0) return 0;
    const RbeSnapSlot& s = ring->slots[i];
    if (!s.blob || s.size == 0) return 0;
    // A loader result of 0 looks the same to the caller as a tick that is not held.
    return ops->load(ops->user, tick, s.blob, s.size);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick) {
    const int i = ring ? find_tick(ring, tick) : -1;
    if (i < 0) return 0;
    release(ring->slots[i]);
    if (ring->count) --ring->count;
    return 1;
}

uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick) {
    if (!ring) return 0;
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        RbeSnapSlot& s = ring->slots[i];
        // Keeps the given tick itself: dropping after 10 from 9, 10, 11 and 12 removes 11 and 12
        // and returns 2.
        if (!s.valid || s.tick <= tick) continue;
        release(s);
        if (ring->count) --ring->count;
        ++dropped;
    }
    return dropped;
}

uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    if (!ring) return 0;
    bool any = false;
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->depth; ++i) {
        const RbeSnapSlot& s = ring->slots[i];
        if (s.valid && (!any || s.tick < t)) t = s.tick, any = true;
    }
    return t;
}

uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    if (!ring) return 0;
    // A ring holding only tick 0 also gives 0, so the count is needed to tell it from an empty
    // one.
    uint32_t t = 0;
    for (uint32_t i = 0; i < ring->depth; ++i)
        if (ring->slots[i].valid && ring->slots[i].tick > t) t = ring->slots[i].tick;
    return t;
}

int64_t rbe_mono_ms() { return static_cast<int64_t>(znet_os_monotonic_ms()); }
