// Anonymous mappings for the diagnostic rings: untouched pages cost no
// memory, and a reset gives the pages back instead of writing zeros.

#include "debug/diag_ring_memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "base/messages.h"

namespace {
constexpr size_t kDiagRingHugeBytes = size_t(8) << 20;
}  // namespace

void *diag_ring_map(size_t bytes) {
    void *p =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) {
        psx_message("diagnostic ring of %zu bytes could not be mapped", bytes);
        std::abort();
    }
    // The large rings fill steadily for a minute or more: committed in huge
    // pages they cost one page fault per 2 MiB instead of one per 4 KiB (where
    // the kernel allows it; otherwise the advice changes nothing).
    if (bytes >= kDiagRingHugeBytes) madvise(p, bytes, MADV_HUGEPAGE);
    return p;
}

void diag_ring_zero(void *ring, size_t bytes) {
    if (!ring || !bytes) return;
    // Private anonymous pages read back as zeros once advised away.
    if (madvise(ring, bytes, MADV_DONTNEED) != 0) std::memset(ring, 0, bytes);
}
