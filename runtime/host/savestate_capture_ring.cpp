// The state blob's capture into a snapshot ring through the ring's scratch
// buffer.

#include "host/savestate_capture_ring.h"

#include <stddef.h>

#include "host/savestate_blob.h"
#include "net/rbe_snap_ring.h"

namespace {

struct CaptureArgs {
    const CPUState *cpu;
    uint32_t bios_word;
    uint32_t entry_word;
};

int write_blob(void *user, uint32_t, uint8_t **buffer, uint64_t *capacity, uint64_t *size) {
    const CaptureArgs *a = static_cast<const CaptureArgs *>(user);
    size_t cap = size_t(*capacity), len = 0;
    const int ok = boot_state_capture_raw(a->cpu, a->bios_word, a->entry_word, buffer, &cap, &len);
    *capacity = cap;
    *size = ok ? len : 0;
    return ok;
}

}  // namespace

extern "C" int psx_capture_ring_save(RbeSnapRing *ring, uint32_t tick, const CPUState *cpu,
                                     uint32_t bios_word, uint32_t entry_word) {
    if (!ring || !cpu) return 0;
    CaptureArgs args{cpu, bios_word, entry_word};
    return rbe_snap_ring_capture(ring, tick, write_blob, &args);
}
