#pragma once
// What the capture store shares with the DMA capture and preserve writer:
// the view of one snapshot's buffers, the document writer and the commit.

#include <stdint.h>

#include <memory>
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

// One snapshot of guest RAM with its execution evidence, owned by whoever
// took it: the preserve writer's queue or the periodic autocapture.
struct Snapshot {
    std::unique_ptr<uint8_t[]> ram;
    std::unique_ptr<uint32_t[]> dispatch_entry, dispatch_segments, executed_pcs, pages;
    uint32_t word_count = 0;
    uint64_t result = 0;
    uint64_t sequence = 0;
    uint32_t retries = 0;      // failed writes so far
    uint64_t retry_frame = 0;  // frame of the next try of a failed periodic write
};

// A snapshot of [lo, hi) of RAM (the executed-page bitmap widened by a page
// each side), or null when memory runs short.
std::unique_ptr<Snapshot> capture_snapshot_create(uint32_t lo, uint32_t hi);
// Takes ownership and returns true when the writer runs (a full queue drops
// its oldest entry); false leaves the snapshot with the caller.
bool preserve_snapshot_enqueue_owned(std::unique_ptr<Snapshot> &s);
bool preserve_writer_start();
uint64_t commit_snapshot(const Snapshot &s, const char *reason);
// Capture became active (first CD-ROM image after the game started).
bool capture_active();

// The periodic autocapture's job when its write never committed, taken
// over at shutdown after its writer thread ended (null when there is none).
std::unique_ptr<Snapshot> autocapture_take_held_job();

}  // namespace capture_detail
