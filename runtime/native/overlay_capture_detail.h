#pragma once
// What the capture store shares with the DMA capture and preserve writer:
// the view of one snapshot's buffers, the document writer and the commit.

#include <stdint.h>

#include <string>

namespace capture_detail {

// Words of one 2^21-bit evidence bitmap (one bit per word of 8 MiB).
constexpr uint32_t kBitmapWords = 65536;

struct SnapshotView {
    uint32_t word_count;
    const uint32_t *pages;
    const uint32_t *dispatch_entry;
    const uint32_t *dispatch_segments;  // three bitmaps back to back
    const uint32_t *executed_pcs;
    const uint8_t *ram;
};

// The capture document of one snapshot.
std::string snapshot_document(const SnapshotView &snapshot);
// Publishes the document (history, latest, addendum): its signature, 0 when
// the history copy could not be written.
uint64_t commit_document(const std::string &doc, const char *reason, uint64_t sequence);
bool store_set_path(const char *path);
// Forgets the store's path, history settings and latest sequence (tests).
void store_reset(void);
// Stops the preserve writer (after draining its queue) and forgets the DMA
// images, the flags and the snapshot counter (tests).
void capture_reset(void);
// Queued snapshots dropped because the preserve queue was full.
uint64_t preserve_dropped(void);

}  // namespace capture_detail
