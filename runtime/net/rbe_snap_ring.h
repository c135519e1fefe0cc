// Emulator state snapshots kept by simulation tick in a fixed number of
// slots: rollback netplay keeps the ticks it may rewind to, rewind keeps its
// periodic captures. The ring stores, finds, recycles and drops opaque byte
// buffers; it knows nothing of what they hold. Emulation thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

// One slot (and, inside the ring, the capture scratch: there only the
// buffer and its capacity mean anything).
struct RbeSnapSlot {
    int32_t valid;      // non-zero while the slot holds a snapshot
    uint32_t tick;      // simulation tick of the snapshot
    uint8_t* blob;      // owned by the ring, released with free()
    uint64_t size;      // bytes of snapshot data in blob
    uint64_t capacity;  // allocated bytes of blob
};

struct RbeSnapRing {
    RbeSnapSlot* slots;   // depth entries
    uint32_t depth;       // 1..512
    uint32_t count;       // valid slots
    uint32_t cursor;      // where the next search for a free slot starts
    RbeSnapSlot scratch;  // the buffer the next capture writes into
};

// The callbacks of rbe_snap_ring_save and rbe_snap_ring_load: save hands
// over a freshly malloc'd blob (the ring takes it); load returns the
// loader's result.
struct RbeSnapOps {
    void* user;
    int (*save)(void* user, uint32_t tick, uint8_t** blob, uint64_t* size);
    int64_t (*load)(void* user, uint32_t tick, const uint8_t* blob, uint64_t size);
};

// Writes one snapshot into *buffer (capacity *capacity), which it may
// replace by a larger malloc'd buffer, updating both; sets *size. Non-zero
// on success.
typedef int (*RbeSnapCaptureFn)(void* user, uint32_t tick, uint8_t** buffer, uint64_t* capacity,
                                uint64_t* size);

inline constexpr uint32_t kRbeSnapDefaultDepth = 40;
inline constexpr uint32_t kRbeSnapMaxDepth = 512;

// Depth 0 gives 40 slots, anything above 512 gives 512; null when an
// allocation fails.
RbeSnapRing* rbe_snap_ring_create(uint32_t depth);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
// Frees every snapshot and the scratch buffer; the depth stays.
void rbe_snap_ring_clear(RbeSnapRing* ring);
uint32_t rbe_snap_ring_depth(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, uint32_t tick);

// Files a malloc'd blob under the tick (the ring takes it on success, and
// frees it when no slot can take it): the slot already holding the tick,
// else a free slot searched from the cursor, else the slot with the
// smallest tick. 1 when stored; a null blob or size 0 is refused untaken.
int rbe_snap_ring_store(RbeSnapRing* ring, uint32_t tick, uint8_t* blob, uint64_t size);
// The tick's blob (still the ring's) and its size; null and 0 when absent.
const uint8_t* rbe_snap_ring_peek(const RbeSnapRing* ring, uint32_t tick, uint64_t* size);
int rbe_snap_ring_save(RbeSnapRing* ring, uint32_t tick, const RbeSnapOps* ops);
// Captures through the writer into the scratch buffer and swaps it into the
// chosen slot; the replaced snapshot's buffer becomes the next scratch, so
// steady-state captures allocate nothing. 1 when stored; a failed writer,
// an empty result or a size beyond the buffer stores nothing.
int rbe_snap_ring_capture(RbeSnapRing* ring, uint32_t tick, RbeSnapCaptureFn capture, void* user);
int64_t rbe_snap_ring_load(RbeSnapRing* ring, uint32_t tick, const RbeSnapOps* ops);

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, uint32_t tick);
// Drops every snapshot of a tick above the argument; how many were dropped.
uint32_t rbe_snap_ring_drop_after(RbeSnapRing* ring, uint32_t tick);
// Smallest and largest held tick; 0 when the ring is empty.
uint32_t rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
uint32_t rbe_snap_ring_newest_tick(const RbeSnapRing* ring);

// Milliseconds of the monotonic clock (the rollback scheduler's gate).
int64_t rbe_mono_ms();
