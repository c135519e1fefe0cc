// Live module publication: modules the compile child announces are loaded
// on a background prepare thread (up to three tries, 100 ms apart) and
// handed one at a time to the emulation thread, which registers at most one
// per frame at the safe point of its poll.

#include <stdlib.h>
#include <string.h>

#include <new>

#include "disc/disc_hooks.h"
#include "native/autocompile_detail.h"
#include "platform/clock.h"

namespace autocompile_detail {

namespace {

// Carries each announced module from the raw queue to a prepare thread, then through a ready queue
// that holds one record at most, to the commit on the emulation thread. A record being loaded or
// committed is in neither queue, so preparing and commit_active stand in for it when idleness or
// discarding is judged. Loading and committing run with the lock released. The prepare thread ends
// on stop, or marks the run done once input has ended and the raw queue is empty.
constexpr int kPrepareAttempts = 3;
constexpr uint32_t kPrepareRetryMs = 100;

void record_time_locked(Publication &p, uint64_t us) {
    p.prepare_total_us += us;
    p.prepare_last_us = us;
    if (us > p.prepare_max_us) p.prepare_max_us = us;
}

void free_list(PublishQueue &q, bool discard_prepared) {
    while (PublishRecord *r = q.pop()) {
        if (discard_prepared && r->prepared) overlay_loader_discard_prepared(r->prepared);
        free(r);
    }
}

}  // namespace

void publish_reset_run_locked() {
    Publication &p = compiler().pub;
    const uint32_t preparing = p.preparing;
    // The assignment drops the queue pointers without freeing anything, so the queues must be
    // emptied first, as autocompile_request does through publish_discard_all. The preparing count
    // is kept because the thread that raised it will lower it again.
    p = Publication{};
    p.preparing = preparing;
}

void publish_announce_locked(const char *path, size_t len) {
    Compiler &c = compiler();
    // A path of 767 bytes still leaves room for the terminator. A longer one is counted and later
    // makes complete_run treat the run as failed.
    if (len > kPublishPathLimit) {
        ++c.pub.parse_failures;
        return;
    }
    auto *r = static_cast<PublishRecord *>(calloc(1, sizeof(PublishRecord)));
    if (!r) {
        ++c.pub.drops;
        return;
    }
    memcpy(r->path, path, len);
    r->path[len] = '\0';
    c.pub.raw.push(r);
    c.wake.notify_one();
}

bool publish_idle_locked() {
    const Publication &p = compiler().pub;
    return !p.raw.head && !p.ready.head && p.preparing == 0 && p.commit_active == 0;
}

void publish_prepare_thread_main() {
    Compiler &c = compiler();
    Publication &p = c.pub;
    std::unique_lock<std::mutex> lock(c.lock);
    for (;;) {
        // The raw queue is tested apart from input_done, so records still queued when the output
        // ends are prepared before the loop breaks.
        c.wake.wait(lock, [&] { return p.stop || p.raw.head || p.input_done; });
        if (p.stop) return;
        if (!p.raw.head) break;  // output ended and nothing left to prepare
        // The next module is prepared only after the previous one is in.
        c.wake.wait(lock, [&] { return p.stop || (p.ready_count == 0 && p.commit_active == 0); });
        if (p.stop) return;
        PublishRecord *r = p.raw.pop();
        ++p.preparing;
        lock.unlock();

        OverlayPublication *prepared = nullptr;
        uint64_t elapsed_us = 0;
        for (int attempt = 1; attempt <= kPrepareAttempts; ++attempt) {
            const uint64_t start = plat_clock_counter();
            const uint64_t span = g_disc_hooks.host_span_begin();
            prepared = overlay_loader_prepare_published(r->path);
            g_disc_hooks.host_span_end(11, span, prepared ? 1u : 0u);
            const uint64_t end = plat_clock_counter();
            const uint64_t freq = plat_clock_frequency();
            // Only the last try is timed. With a frequency of 1000000000, 2500000 ticks give 2500
            // microseconds.
            elapsed_us = freq ? (end - start) * 1000000ull / freq : 0;
            if (prepared || attempt == kPrepareAttempts) break;
            lock.lock();
            ++p.prepare_retry;
            const bool stop = p.stop;
            lock.unlock();
            // Leaves with prepared still null, so the record is counted as a failure and freed,
            // and the next pass returns on stop.
            if (stop) break;
            plat_sleep_ms(kPrepareRetryMs);
        }

        lock.lock();
        --p.preparing;
        ++p.prepare_count;
        record_time_locked(p, elapsed_us);
        if (!prepared) {
            ++p.prepare_fail;
            ++p.prepare_giveup;
            ++p.load_failures;
            c.wake.notify_all();
            free(r);
            continue;
        }
        // The count was zero before the pop and only this thread raises it, so this wait passes at
        // once and the lock stays held from lowering preparing to the push.
        c.wake.wait(lock, [&] { return p.stop || p.ready_count == 0; });
        if (p.stop) {
            lock.unlock();
            overlay_loader_discard_prepared(prepared);
            free(r);
            return;
        }
        r->prepared = prepared;
        p.ready.push(r);
        p.ready_count = 1;
        p.ready_highwater = 1;
    }
    // Left without a stop: the run's output is finished and drained.
    c.state.store(kDone);
}

void publish_commit_step() {
    Compiler &c = compiler();
    Publication &p = c.pub;
    PublishRecord *r;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        r = p.ready.pop();
        if (!r) return;
        // Both counters change under one hold, so the prepare thread keeps waiting until the
        // commit has finished.
        --p.ready_count;
        ++p.commit_active;
    }
    const int registered = overlay_loader_commit_published(r->prepared);
    free(r);
    std::lock_guard<std::mutex> hold(c.lock);
    if (registered <= 0) ++p.load_failures;
    if (p.commit_active > 0) --p.commit_active;
    ++c.rescans;
    c.wake.notify_all();
}

int publish_discard_all() {
    Compiler &c = compiler();
    PublishQueue raw, ready;
    {
        std::lock_guard<std::mutex> hold(c.lock);
        if (c.pub.preparing || c.pub.commit_active) return 0;
        // Taking the heads and emptying the shared queues under the lock makes this call the sole
        // owner, so the freeing can run without it.
        raw = c.pub.raw;
        ready = c.pub.ready;
        c.pub.raw = PublishQueue{};
        c.pub.ready = PublishQueue{};
        c.pub.ready_count = 0;
        c.wake.notify_all();
    }
    free_list(raw, false);
    free_list(ready, true);
    return 1;
}

}  // namespace autocompile_detail
