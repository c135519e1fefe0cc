// Capture around CD-ROM DMA: before a transfer overwrites pages that ran
// code, a snapshot of them (with one page each side) is queued to the
// background preserve writer and their execution evidence is cleared; after
// it, the transferred image is remembered by start address. Also the
// closing capture at shutdown and the writer thread itself, whose queue is
// bounded so that a failing disk cannot grow memory without limit.

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "base/crc32.h"
#include "base/messages.h"
#include "core/dirty_ram.h"
#include "core/fntrace.h"
#include "devices/device_hooks.h"
#include "disc/disc_hooks.h"
#include "native/overlay_capture.h"
#include "native/overlay_capture_detail.h"
#include "native/overlay_loader.h"
#include "platform/thread.h"
#include "psx_memory.h"

namespace capture_detail {
namespace {

// One bit stands for each 4-byte instruction: 4096 / 4 = 1024 bits, or 32 words. The bits of page
// p start at word p * 32.
constexpr uint32_t kPageWords = 32;  // executed-PC words of one 4 KiB page
constexpr int kImageCap = 4096;
// Each waiting snapshot holds a full copy of guest RAM. With 2 MiB of RAM, four entries hold 8 MiB
// of RAM copies.
constexpr size_t kQueueCap = 4;
constexpr uint32_t kShutdownRetries = 5;

struct DmaImage {
    uint32_t start, length;
    uint8_t *bytes;
};

// Gives each snapshot its sequence number, starting at 1. The store compares these numbers to keep
// a late, older snapshot from replacing a newer store file.
std::atomic<uint32_t> s_snapshot_counter{0};
int s_capture_enabled;
// Set by the first completed transfer after the game has started and cleared only by
// capture_reset. Until then overlay_capture_before_dma does nothing.
int s_capture_active;
DmaImage s_images[kImageCap];
int s_image_n;

std::mutex s_queue_lock;
std::condition_variable s_queue_wake;
std::deque<std::unique_ptr<Snapshot>> s_queue;
bool s_stop;
std::thread s_writer;
bool s_writer_running;
pid_t s_writer_process;  // the process that started the writer
uint64_t s_dropped;

uint32_t word_count() { return ((g_psx_ram_size / 4096u) + 31u) / 32u; }

// Marks in out the pages of [lo, hi) that hold at least one executed PC. With widen, the
// neighbours on each side are examined too, but get a bit only if they ran code themselves. For lo
// 0x10000 and hi 0x12000, pages 16 to 17 widen to 15 to 18.
void capture_executed_pages(uint32_t *out, uint32_t words, const uint32_t *executed, uint32_t lo, uint32_t hi,
                            bool widen) {
    memset(out, 0, words * sizeof(uint32_t));
    if (hi > g_psx_ram_size) hi = g_psx_ram_size;
    if (lo >= hi) return;
    const uint32_t pages = g_psx_ram_size / 4096u;
    uint32_t first = lo / 4096u, last = (hi - 1) / 4096u;
    if (widen) {
        if (first > 0) --first;
        if (last + 1 < pages) ++last;
    }
    for (uint32_t p = first; p <= last && p / 32 < words; ++p)
        for (uint32_t w = 0; w < kPageWords; ++w)
            if (executed[p * kPageWords + w]) {
                out[p / 32] |= 1u << (p % 32);
                break;
            }
}

void writer_main() {
    plat_thread_name_self("overlay-preserve-write");
    setpriority(PRIO_PROCESS, 0, 10);  // this thread only, on Linux
    std::unique_lock<std::mutex> lock(s_queue_lock);
    for (;;) {
        s_queue_wake.wait(lock, [] { return !s_queue.empty() || s_stop; });
        // The wait ends with an empty queue only when s_stop is set, so a stop still drains what
        // is queued before the thread returns.
        if (s_queue.empty()) return;
        std::unique_ptr<Snapshot> s = std::move(s_queue.front());
        s_queue.pop_front();
        // The write runs without the lock, so a slow disk does not hold up the thread that queues
        // snapshots.
        lock.unlock();
        s->result = commit_snapshot(*s, "preserve-outgoing");
        lock.lock();
        if (s->result != 0) continue;
        ++s->retries;
        // Without a stop, a failed snapshot is tried again until it succeeds or a full queue drops
        // it. Under a stop it is given up once it has failed five times, so that the join in
        // overlay_capture_wait_pending ends.
        if (s_stop && s->retries >= kShutdownRetries) {
            psx_message("ERROR: outgoing overlay snapshot could not be retained after shutdown retries");
            continue;
        }
        // Read before the move empties s. The pause grows with the failures, 100, 200 and 300 ms,
        // then stays at one second.
        const uint32_t retries = s->retries;
        s_queue.push_back(std::move(s));
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(retries < 4 ? retries * 100 : 1000));
        lock.lock();
    }
}

// Both page numbers are inclusive. This has to run after the snapshot is taken, since it wipes the
// live bitmaps that the snapshot copies. Neighbour pages captured by widening keep their evidence,
// because the transfer does not touch them.
void clear_evidence(uint32_t first, uint32_t last) {
    for (uint32_t p = first; p <= last; ++p) {
        memset(g_dirty_ram_exec_pc_bitmap + p * kPageWords, 0, kPageWords * sizeof(uint32_t));
        g_dirty_ram_exec_page_bitmap[p / 32] &= ~(1u << (p % 32));
    }
    dirty_ram_dispatch_evidence_clear(first * kPageWords, (last - first + 1) * kPageWords);
}

}  // namespace

// The process may end with the writer still running (the player closed
// the launcher, say, with no game session to shut down): what it holds is
// written and the thread joined on the way out, before the thread object
// is destroyed. A forked copy has no writer of its own to wait for.
void preserve_writer_stop_at_exit() {
    if (getpid() == s_writer_process) {
        overlay_capture_wait_pending();
        return;
    }
    // Destroying a joinable std::thread ends the process through std::terminate, so the forked
    // copy lets go of the handle it inherited.
    if (s_writer.joinable()) s_writer.detach();
}

bool preserve_writer_start() {
    static bool s_exit_stop_registered = false;
    std::lock_guard<std::mutex> hold(s_queue_lock);
    if (!s_writer_running) {
        s_stop = false;
        // Handlers registered with atexit run before the destructors of statics built earlier, so
        // the queue and the thread object still exist then. A failed registration leaves the flag
        // false and is tried again at the next start.
        if (!s_exit_stop_registered) s_exit_stop_registered = atexit(preserve_writer_stop_at_exit) == 0;
        try {
            s_writer = std::thread(writer_main);
            s_writer_running = true;
            s_writer_process = getpid();
        } catch (...) {
            return false;
        }
    }
    return true;
}

// Takes ownership on success; a full queue drops its oldest entry.
bool preserve_snapshot_enqueue_owned(std::unique_ptr<Snapshot> &s) {
    std::lock_guard<std::mutex> hold(s_queue_lock);
    // Nothing has been moved yet, so on false the caller still owns the snapshot.
    if (!s_writer_running) return false;
    if (s_queue.size() >= kQueueCap) {
        s_queue.pop_front();
        ++s_dropped;
        psx_message(
            "ERROR: overlay preserve queue full (%zu snapshots); dropped the oldest outgoing snapshot",
            kQueueCap);
    }
    s_queue.push_back(std::move(s));
    s_queue_wake.notify_one();
    return true;
}

// Copies the whole of RAM and the evidence bitmaps; lo and hi choose only which pages are marked.
// A failed allocation gives nullptr, and the unique_ptrs free the rest.
std::unique_ptr<Snapshot> capture_snapshot_create(uint32_t lo, uint32_t hi) {
    auto s = std::unique_ptr<Snapshot>(new (std::nothrow) Snapshot);
    if (!s) return nullptr;
    const uint32_t words = word_count();
    s->ram.reset(new (std::nothrow) uint8_t[g_psx_ram_size]);
    s->dispatch_entry.reset(new (std::nothrow) uint32_t[kBitmapWords]);
    s->dispatch_segments.reset(new (std::nothrow) uint32_t[3 * kBitmapWords]);
    s->executed_pcs.reset(new (std::nothrow) uint32_t[kBitmapWords]);
    s->pages.reset(new (std::nothrow) uint32_t[words ? words : 1]);
    if (!s->ram || !s->dispatch_entry || !s->dispatch_segments || !s->executed_pcs || !s->pages)
        return nullptr;
    memcpy(s->ram.get(), memory_get_ram_ptr(), g_psx_ram_size);
    memcpy(s->dispatch_entry.get(), g_dirty_ram_dispatch_pc_bitmap, kBitmapWords * sizeof(uint32_t));
    for (int k = 0; k < 3; ++k)
        memcpy(s->dispatch_segments.get() + k * kBitmapWords, g_dirty_ram_dispatch_seg_bitmap[k],
               kBitmapWords * sizeof(uint32_t));
    memcpy(s->executed_pcs.get(), g_dirty_ram_exec_pc_bitmap, kBitmapWords * sizeof(uint32_t));
    capture_executed_pages(s->pages.get(), words, s->executed_pcs.get(), lo, hi, true);
    s->word_count = words;
    s->sequence = ++s_snapshot_counter;
    return s;
}

bool capture_active() { return s_capture_active != 0; }

// Returns the content signature, or 0 if the snapshot was not stored, which the writer takes as
// the signal to retry.
uint64_t commit_snapshot(const Snapshot &s, const char *reason) {
    return write_and_commit_snapshot(s.word_count, s.pages.get(), s.dispatch_entry.get(),
                                     s.dispatch_segments.get(), s.executed_pcs.get(), s.ram.get(), reason,
                                     s.sequence);
}

void capture_reset(void) {
    // Joining the writer first keeps a snapshot of the old run from being committed after the
    // numbering restarts.
    overlay_capture_wait_pending();
    for (int i = 0; i < s_image_n; ++i) free(s_images[i].bytes);
    s_image_n = 0;
    s_capture_enabled = s_capture_active = 0;
    s_dropped = 0;
    // Numbers begin at 1 again, so the store's latest_sequence has to be reset with store_reset as
    // well; otherwise the low numbers would not replace the store file.
    s_snapshot_counter = 0;
}

uint64_t preserve_dropped(void) {
    std::lock_guard<std::mutex> hold(s_queue_lock);
    return s_dropped;
}

}  // namespace capture_detail

using namespace capture_detail;

extern "C" {

int overlay_capture_set_path(const char *path) {
    if (!store_set_path(path)) return 0;
    preserve_writer_start();
    return 1;
}

void overlay_capture_init(const char *dir) {
    char path[1024];
    // A name cut at 1023 characters is still longer than kMaxStorePath, so store_set_path refuses
    // it rather than using the shortened path.
    snprintf(path, sizeof path, "%s/overlay_captures.json", dir ? dir : ".");
    overlay_capture_set_path(path);
}

void overlay_capture_set_out_dir(const char *dir) { overlay_capture_init(dir); }

void overlay_capture_set_enabled(int on) { s_capture_enabled = on ? 1 : 0; }

void overlay_capture_before_dma(uint32_t address, uint32_t length) {
    if (!s_capture_enabled || !s_capture_active || length == 0) return;
    const uint32_t start = address & g_psx_ram_mask & 0x7FFFFFu;
    if (start >= g_psx_ram_size) return;
    const uint64_t span = g_disc_hooks.host_span_begin();
    // The 64-bit sum cannot wrap. With 2 MiB of RAM, start 0x1FF800 and length 0x1000 add up to
    // 0x200800, which is cut to 0x200000, so only page 511 is touched.
    const uint64_t sum = uint64_t(start) + length;
    const uint32_t end = sum > g_psx_ram_size ? g_psx_ram_size : uint32_t(sum);
    const uint32_t first = start / 4096u, last = (end - 1) / 4096u;
    bool executed = false;
    for (uint32_t w = first * kPageWords; w < (last + 1) * kPageWords && !executed; ++w)
        executed = g_dirty_ram_exec_pc_bitmap[w] != 0;
    if (!executed) {
        g_disc_hooks.host_span_end(8, span, address);
        return;
    }
    const uint32_t lo = first * 4096u, hi = (last + 1) * 4096u;
    bool queued = false;
    if (preserve_writer_start()) {
        std::unique_ptr<Snapshot> s = capture_snapshot_create(lo, hi);
        queued = s && preserve_snapshot_enqueue_owned(s);
    }
    // Used when the writer cannot start or memory is too short for a copy: the document is built
    // at once from the live arrays, and the transfer waits for the disk.
    if (!queued) {
        const uint32_t words = word_count();
        std::unique_ptr<uint32_t[]> pages(new (std::nothrow) uint32_t[words ? words : 1]);
        uint64_t result = 0;
        if (pages) {
            capture_executed_pages(pages.get(), words, g_dirty_ram_exec_pc_bitmap, lo, hi, true);
            result = write_and_commit_snapshot(words, pages.get(), g_dirty_ram_dispatch_pc_bitmap,
                                               &g_dirty_ram_dispatch_seg_bitmap[0][0],
                                               g_dirty_ram_exec_pc_bitmap, memory_get_ram_ptr(),
                                               "preserve-sync-fallback", ++s_snapshot_counter);
        }
        if (result == 0)
            psx_message("ERROR: could not preserve outgoing overlay evidence; discarding stale epoch");
    }
    // Done even when nothing could be saved: the old marks would otherwise be taken as evidence
    // about the bytes that are about to arrive.
    clear_evidence(first, last);
    g_disc_hooks.host_span_end(8, span, address);
}

// The image is keyed by the address as passed, unmasked, so overlay_capture_get_region_crc has to
// be asked with the same form of address.
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *data) {
    if (!s_capture_enabled || length == 0 || !data) return;
    if (!s_capture_active) {
        if (!fntrace_is_game_started()) return;
        s_capture_active = 1;
    }
    const uint64_t span = g_disc_hooks.host_span_begin();
    for (int i = 0; i < s_image_n; ++i) {
        DmaImage &e = s_images[i];
        if (e.start != address) continue;
        if (e.length == length && memcmp(e.bytes, data, length) == 0) {
            g_disc_hooks.host_span_end(7, span, address);
            return;
        }
        // Allocating before freeing means that a failed malloc keeps the old image whole.
        auto *copy = static_cast<uint8_t *>(malloc(length));
        if (copy) {
            memcpy(copy, data, length);
            free(e.bytes);
            e.bytes = copy;
            e.length = length;
        }
        g_disc_hooks.host_span_end(7, span, address);
        return;
    }
    // Once the table is full, new start addresses are ignored, while known ones are still updated.
    if (s_image_n < kImageCap) {
        auto *copy = static_cast<uint8_t *>(malloc(length));
        if (copy) {
            memcpy(copy, data, length);
            s_images[s_image_n++] = DmaImage{address, length, copy};
        }
    }
    g_disc_hooks.host_span_end(7, span, address);
}

int overlay_capture_count(void) { return s_image_n; }

void overlay_capture_attach_device_hooks(void) {
    g_device_hooks.overlay_capture_before_dma = overlay_capture_before_dma;
    g_device_hooks.overlay_capture_on_dma = overlay_capture_on_dma;
}

// Lays the images that start inside the region into a zeroed buffer and hashes it, so gaps count
// as zeros. Returns 0 if the buffer cannot be allocated.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size) {
    auto *buf = static_cast<uint8_t *>(calloc(size ? size : 1, 1));
    if (!buf) return 0;
    for (int i = 0; i < s_image_n; ++i) {
        const DmaImage &e = s_images[i];
        // The difference is compared, since address + size could wrap. For address 0x80010000 and
        // size 0x1000, an image at 0x80010800 of 0x2000 bytes gets off 0x800 and n 0x800.
        if (e.start < address || e.start - address >= size) continue;
        const uint32_t off = e.start - address;
        const uint32_t n = e.length < size - off ? e.length : size - off;
        memcpy(buf + off, e.bytes, n);
    }
    const uint32_t crc = crc32_compute(buf, size);
    free(buf);
    return crc;
}

void overlay_capture_write_json(void) {
    if (!s_capture_active) return;
    std::unique_ptr<Snapshot> s = capture_snapshot_create(0, g_psx_ram_size);
    if (s) s->result = commit_snapshot(*s, "shutdown-or-manual");
}

void overlay_capture_wait_pending(void) {
    // A periodic capture whose write never committed goes to the preserve
    // writer for its shutdown retries.
    if (std::unique_ptr<Snapshot> held = autocapture_take_held_job()) {
        if (!preserve_snapshot_enqueue_owned(held))
            psx_message("ERROR: periodic overlay snapshot could not be queued for shutdown retry");
    }
    std::thread writer;
    {
        std::lock_guard<std::mutex> hold(s_queue_lock);
        if (!s_writer_running) return;
        s_stop = true;
        s_queue_wake.notify_all();
        // Moving the handle out leaves s_writer empty, so a later start can assign a new thread to
        // it. The join waits outside the lock because the writer needs that lock to drain the
        // queue.
        writer = std::move(s_writer);
        s_writer_running = false;
    }
    writer.join();
}

}  // extern "C"
