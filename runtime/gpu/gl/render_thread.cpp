// The render thread's command ring: reserving and publishing records,
// frame markers with the frames-ahead limit, drains, exclusive access to
// the GL context, and the consumer loop that executes the records.

#include "gpu/gl/render_thread.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/messages.h"
#include "platform/clock.h"

namespace {

// Passes variable-length records from one producer thread to one consumer thread through a
// power-of-two byte ring. The producer reserves space, fills it and publishes it by advancing
// head; the consumer executes it and frees it by advancing tail. Waiting uses one mutex with two
// condition variables, work for the consumer and space for the producer, and a flag per side
// spares the notify when nobody sleeps. Exclusive access parks the consumer at an empty ring while
// the producer borrows the GL context.
constexpr uint64_t kWakeBytes = 0x1FFFF;  // wake once more than this is queued since the last wake
constexpr uint64_t kWakeRecords = 256;
constexpr int kSpinIterations = 4096;
constexpr int kEventRing = 64;

struct Ring {
    uint8_t *mem = nullptr;
    uint64_t size = 0, mask = 0;
    int32_t frames_limit = 1;
    RtExecFn exec = nullptr;
    RtContextFn ctx_cb = nullptr;
    void *ctx = nullptr;
    RtTickFn tick = nullptr;
    uint64_t deadline = 0;  // render thread only

    // Byte positions that only grow during a run; the ring offset is position & mask. Equal values
    // mean an empty ring, a difference of size a full one.
    std::atomic<uint64_t> head{0}, tail{0};
    std::atomic<uint64_t> frames_produced{0}, frames_consumed{0};
    std::atomic<uint32_t> consumer_sleeping{0}, producer_waiting{0}, running{0};
    std::mutex mu;
    std::condition_variable work, space;
    uint32_t acquire_requested = 0, stop_requested = 0;  // under mu
    std::atomic<uint32_t> parked{0};

    // Producer-side state.
    uint64_t open_start = 0, open_size = 0;
    uint32_t open = 0;
    uint64_t bytes_since_wake = 0, records_since_wake = 0;
    uint64_t tail_seen = 0;  // last tail the producer read; only ever lags
    uint32_t seq = 0;
    uint32_t held = 0;
    uint64_t records = 0, bytes = 0, acquires = 0, releases = 0, oversize = 0, frame_waits = 0,
             ring_full_waits = 0, frame_wait_ns = 0, ring_full_wait_ns = 0, acquire_wait_ns = 0,
             max_queued = 0;
    std::atomic<uint64_t> execute_ns{0}, idle_ns{0}, backpressure{0};
    RtAcquireEvent events[kEventRing] = {};
    uint64_t event_count = 0;
    std::thread thread;
};

Ring R;
thread_local int t_render = 0;
std::atomic<uint32_t> s_stall_ms{5000};

// Call only while no render thread exists. rt_stop does not reset the counters, so the statistics
// of the last run stay readable until the next start.
void reset_ring_state() {
    R.mem = nullptr;
    R.size = R.mask = 0;
    R.frames_limit = 1;
    R.exec = nullptr;
    R.ctx_cb = nullptr;
    R.ctx = nullptr;
    R.tick = nullptr;
    R.deadline = 0;
    R.head.store(0);
    R.tail.store(0);
    R.frames_produced.store(0);
    R.frames_consumed.store(0);
    R.consumer_sleeping.store(0);
    R.producer_waiting.store(0);
    R.running.store(0);
    R.acquire_requested = R.stop_requested = 0;
    R.parked.store(0);
    R.open_start = R.open_size = 0;
    R.open = 0;
    R.bytes_since_wake = R.records_since_wake = 0;
    R.tail_seen = 0;
    R.seq = 0;
    R.held = 0;
    R.records = R.bytes = R.acquires = R.releases = R.oversize = R.frame_waits = R.ring_full_waits = 0;
    R.frame_wait_ns = R.ring_full_wait_ns = R.acquire_wait_ns = R.max_queued = 0;
    R.execute_ns.store(0);
    R.idle_ns.store(0);
    R.backpressure.store(0);
    std::memset(R.events, 0, sizeof(R.events));
    R.event_count = 0;
}

// The producer stores head and then reads consumer_sleeping; the consumer stores the flag and then
// reads head. In sequentially consistent order one of them must see the other's write. The mutex
// keeps the notify from falling between the consumer's last check and its wait, where it would be
// lost.
void wake_consumer() {
    R.bytes_since_wake = R.records_since_wake = 0;
    if (R.consumer_sleeping.load()) {
        std::lock_guard<std::mutex> lk(R.mu);
        R.work.notify_one();
    }
}

void signal_producer() {
    if (R.producer_waiting.load()) {
        std::lock_guard<std::mutex> lk(R.mu);
        R.space.notify_one();
    }
}

template <class Done>
void producer_wait(Done done) {
    // Commits below the wake thresholds may have left the consumer asleep, so waiting without
    // waking it first could last forever.
    wake_consumer();
    std::unique_lock<std::mutex> lk(R.mu);
    R.producer_waiting.store(1);
    R.space.wait(lk, done);
    R.producer_waiting.store(0);
}

// The same wait for drains and acquisitions, which report once when the
// render thread has not answered for the stall time (a hung driver) and
// keep waiting: the freeze watchdog takes over beyond that.
template <class Done>
void producer_wait_reporting(const char *what, Done done) {
    wake_consumer();
    std::unique_lock<std::mutex> lk(R.mu);
    R.producer_waiting.store(1);
    const auto limit = std::chrono::milliseconds(s_stall_ms.load());
    if (!R.space.wait_for(lk, limit, done)) {
        // The message is printed without the mutex so that the render thread can go on. A signal
        // sent meanwhile is not lost, because the next wait tests done before it sleeps.
        lk.unlock();
        psx_message("render thread has not answered a %s for %u ms; still waiting", what, s_stall_ms.load());
        lk.lock();
        R.space.wait(lk, done);
    }
    R.producer_waiting.store(0);
}

// Only the producer moves head, so target stays the end of the queue during the wait. Tail passes
// a record only after its execution, so equality means that everything queued has run.
void drain_with_report(const char *what) {
    const uint64_t target = R.head.load();
    if (target == R.tail.load()) return;
    producer_wait_reporting(what, [target] { return R.tail.load() == target; });
    R.tail_seen = target;
}

// Runs every record between pos and head; returns the new position.
uint64_t execute_queued(uint64_t pos) {
    uint64_t h = R.head.load(std::memory_order_acquire);
    const uint64_t t0 = plat_clock_now_ns();
    while (pos != h) {
        const auto *hdr = reinterpret_cast<const RtCmdHeader *>(R.mem + (pos & R.mask));
        if (hdr->op != 0) {
            R.exec(R.ctx, hdr, reinterpret_cast<const uint8_t *>(hdr) + sizeof(RtCmdHeader));
        } else if (hdr->arg & RT_FRAME_MARKER_ARG) {
            R.frames_consumed.fetch_add(1);
        }
        // size is read before tail moves: once the new tail is visible, the producer may overwrite
        // this record, header and payload alike.
        pos += hdr->size;
        R.tail.store(pos);
        signal_producer();
        // Records that arrived during the batch are executed in the same call, so a due tick waits
        // until the ring has been emptied.
        if (pos == h) h = R.head.load(std::memory_order_acquire);
    }
    R.execute_ns.fetch_add(plat_clock_now_ns() - t0);
    return pos;
}

void run_tick() {
    if (!R.tick || R.deadline == 0) return;
    const uint64_t now = plat_clock_now_ns();
    if (now < R.deadline) return;
    // Cleared before the callback so that it can set a new deadline through rt_tick_at. The
    // earlier one wins: with 500 set inside and 300 returned, 300 stays; a return of 0 adds none.
    R.deadline = 0;
    const uint64_t r = R.tick(R.ctx, now);
    if (r != 0 && (R.deadline == 0 || r < R.deadline)) R.deadline = r;
    R.execute_ns.fetch_add(plat_clock_now_ns() - now);
}

void render_main() {
    t_render = 1;
    R.ctx_cb(R.ctx, 1);
    bool current = true;
    uint64_t pos = R.tail.load();
    for (;;) {
        run_tick();
        if (R.head.load(std::memory_order_acquire) != pos) {
            pos = execute_queued(pos);
            continue;
        }
        bool arrived = false;
        for (int i = 0; i < kSpinIterations; ++i) {
            if (R.head.load(std::memory_order_acquire) != pos) {
                arrived = true;
                break;
            }
            __builtin_ia32_pause();
        }
        if (arrived) continue;

        const uint64_t t5 = plat_clock_now_ns();
        std::unique_lock<std::mutex> lk(R.mu);
        R.consumer_sleeping.store(1);
        while (R.head.load() == pos && !R.acquire_requested && !R.stop_requested) {
            if (R.deadline == 0) {
                R.work.wait(lk);
                continue;
            }
            const uint64_t now = plat_clock_now_ns();
            if (now >= R.deadline) break;
            // Rounded up to whole milliseconds so that the wait does not aim short of the
            // deadline: 1,200,000 ns left gives 2 ms, 1 ns gives 1 ms.
            const uint64_t ms = (R.deadline - now + 999999) / 1000000;
            R.work.wait_for(lk, std::chrono::milliseconds(ms < 1 ? 1 : ms));
        }
        R.consumer_sleeping.store(0);
        if (R.acquire_requested && R.head.load() == pos) {
            lk.unlock();
            // The context is given up before parked is set, because a GL context can be current on
            // only one thread at a time.
            R.ctx_cb(R.ctx, 0);
            current = false;
            lk.lock();
            R.parked.store(1);
            R.space.notify_all();
            while (R.acquire_requested && !R.stop_requested) R.work.wait(lk);
            R.parked.store(0);
            if (!R.stop_requested) {
                lk.unlock();
                R.ctx_cb(R.ctx, 1);
                current = true;
                lk.lock();
            }
        }
        if (R.stop_requested) {
            // The thread ends only at an empty ring. With head past pos the outer loop executes
            // the rest and returns here, since stop_requested stays set.
            const uint64_t h = R.head.load();
            lk.unlock();
            R.idle_ns.fetch_add(plat_clock_now_ns() - t5);
            if (h != pos) continue;
            break;
        }
        lk.unlock();
        R.idle_ns.fetch_add(plat_clock_now_ns() - t5);
    }
    if (current) R.ctx_cb(R.ctx, 0);
    t_render = 0;
}

void request_stop() {
    std::lock_guard<std::mutex> lk(R.mu);
    R.stop_requested = 1;
    R.acquire_requested = 0;
    R.work.notify_one();
}

}  // namespace

extern "C" {

// Adding 31 covers the header and the rounding: payloads of 0, 1, 16 and 17 bytes give records of
// 16, 32, 32 and 48.
uint64_t rt_record_size(uint64_t payload_bytes) { return (payload_bytes + 31) & ~uint64_t{15}; }

int rt_start(const RtConfig *cfg) {
    if (R.running.load() || !cfg || !cfg->execute || !cfg->context_cb) return 0;
    const uint64_t size = cfg->ring_bytes;
    if (size < RT_MIN_RING_BYTES || (size & (size - 1)) != 0) return 0;
    auto *mem = static_cast<uint8_t *>(std::aligned_alloc(64, size));
    if (!mem) return 0;
    reset_ring_state();
    R.mem = mem;
    R.size = size;
    R.mask = size - 1;
    R.frames_limit = cfg->frames_ahead <= 0 ? 1 : cfg->frames_ahead;
    R.exec = cfg->execute;
    R.ctx_cb = cfg->context_cb;
    R.ctx = cfg->context;
    R.tick = cfg->tick;
    // The calling thread gives up the context before the render thread exists, so that render_main
    // can take it; if the thread cannot be created, the caller gets it back.
    R.ctx_cb(R.ctx, 0);
    R.running.store(1);
    try {
        R.thread = std::thread(render_main);
    } catch (...) {
        R.running.store(0);
        R.ctx_cb(R.ctx, 1);
        std::free(R.mem);
        R.mem = nullptr;
        return 0;
    }
    return 1;
}

void rt_stop(void) {
    if (!R.running.load()) return;
    // While access is held the render thread is parked and the caller already has the context, so
    // there is neither a drain nor a hand-back.
    const bool held = R.held != 0;
    if (!held) drain_with_report("stop");
    request_stop();
    R.thread.join();
    R.running.store(0);
    R.held = 0;
    if (!held) R.ctx_cb(R.ctx, 1);
    std::free(R.mem);
    R.mem = nullptr;
}

int rt_running(void) { return static_cast<int>(R.running.load()); }
int rt_on_render_thread(void) { return t_render; }
int rt_held(void) { return static_cast<int>(R.held); }

// Returns the payload address of a contiguous record, or null, which callers must check for. Until
// rt_cmd_commit the consumer sees nothing of it, and a second reservation is refused.
void *rt_cmd_begin(uint16_t op, uint16_t arg, uint32_t payload_bytes) {
    if (!R.running.load() || R.open || op == 0) return nullptr;
    const uint64_t size = rt_record_size(payload_bytes);
    // Filler is always shorter than the record it precedes, so with records limited to half the
    // ring both fit once the ring is empty, and the wait below can end.
    if (size > R.size / 2 || size > UINT32_MAX) {
        ++R.oversize;
        return nullptr;
    }
    const uint64_t head = R.head.load(std::memory_order_relaxed);
    const uint64_t offset = head & R.mask;
    // A record never wraps. In a ring of 1,048,576 bytes at offset 1,048,560, a 48-byte record
    // takes 16 bytes of filler and starts at offset 0, using 64 bytes in all.
    const uint64_t filler = offset + size > R.size ? R.size - offset : 0;
    const uint64_t start = head + filler;
    const uint64_t end = start + size;
    if (end - R.tail_seen > R.size) {
        R.tail_seen = R.tail.load();
        if (end - R.tail_seen > R.size) {
            const uint64_t t0 = plat_clock_now_ns();
            ++R.ring_full_waits;
            R.tail_seen = R.tail.load();
            if (end - R.tail_seen > R.size) {
                producer_wait([end] { return end - R.tail.load() <= R.size; });
                R.tail_seen = R.tail.load();
            }
            R.ring_full_wait_ns += plat_clock_now_ns() - t0;
            R.backpressure.fetch_add(1);
        }
    }
    if (filler) {
        auto *f = reinterpret_cast<RtCmdHeader *>(R.mem + offset);
        *f = RtCmdHeader{static_cast<uint32_t>(filler), 0, 0, 0, 0};
    }
    auto *h = reinterpret_cast<RtCmdHeader *>(R.mem + (start & R.mask));
    *h = RtCmdHeader{static_cast<uint32_t>(size), op, arg, payload_bytes, R.seq++};
    R.open_start = start;
    R.open_size = size;
    R.open = 1;
    return reinterpret_cast<uint8_t *>(h) + sizeof(RtCmdHeader);
}

void rt_cmd_commit(void) {
    if (!R.open) return;
    R.open = 0;
    const uint64_t head = R.open_start + R.open_size;
    // This one store publishes the filler and the record together, so the payload must be
    // completely written before the commit.
    R.head.store(head);
    ++R.records;
    R.bytes += R.open_size;
    const uint64_t queued = head - R.tail.load(std::memory_order_relaxed);
    if (queued > R.max_queued) R.max_queued = queued;
    R.bytes_since_wake += R.open_size;
    ++R.records_since_wake;
    if (R.bytes_since_wake > kWakeBytes || R.records_since_wake >= kWakeRecords) wake_consumer();
}

// Call it with no record open: the marker is written at head, where an open record or its filler
// begins.
void rt_frame_end(void) {
    if (!R.running.load()) return;
    if (R.held) {
        R.frames_produced.fetch_add(1);
        R.frames_consumed.fetch_add(1);
        return;
    }
    R.frames_produced.fetch_add(1);
    const uint64_t head = R.head.load(std::memory_order_relaxed);
    const uint64_t next = head + sizeof(RtCmdHeader);
    if (next - R.tail.load() > R.size) producer_wait([next] { return next - R.tail.load() <= R.size; });
    auto *h = reinterpret_cast<RtCmdHeader *>(R.mem + (head & R.mask));
    *h = RtCmdHeader{16, 0, RT_FRAME_MARKER_ARG, 0, R.seq++};
    R.head.store(next);
    wake_consumer();
    // With a limit of 1, 2 frames produced and 0 consumed make the producer wait; one consumed
    // marker brings the difference to 1, which is allowed.
    const auto over = [] {
        return R.frames_produced.load() - R.frames_consumed.load() > static_cast<uint64_t>(R.frames_limit);
    };
    if (over()) {
        const uint64_t t0 = plat_clock_now_ns();
        ++R.frame_waits;
        if (over()) producer_wait([&over] { return !over(); });
        R.frame_wait_ns += plat_clock_now_ns() - t0;
        R.backpressure.fetch_add(1);
    }
}

int64_t rt_frames_ahead(void) {
    const int64_t d = static_cast<int64_t>(R.frames_produced.load() - R.frames_consumed.load()) - 1;
    return d > 0 ? d : 0;
}

void rt_drain(void) {
    if (!R.running.load() || R.held) return;
    drain_with_report("drain");
}

void rt_acquire(const char *label) {
    if (!R.running.load() || R.held) return;
    const uint64_t t0 = plat_clock_now_ns();
    drain_with_report("drain for exclusive access");
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.acquire_requested = 1;
        R.work.notify_one();
    }
    // Right after rt_release the render thread may not have woken yet; it then stays parked on the
    // renewed request and no wait is needed.
    if (!R.parked.load())
        producer_wait_reporting("request for exclusive access", [] { return R.parked.load() != 0; });
    R.ctx_cb(R.ctx, 1);
    R.held = 1;
    const uint64_t wait = plat_clock_now_ns() - t0;
    ++R.acquires;
    R.acquire_wait_ns += wait;
    // Only the label pointer is kept, so the string must outlive its event entry, as a literal
    // does.
    R.events[R.event_count & (kEventRing - 1)] =
        RtAcquireEvent{R.frames_produced.load(), wait, label ? label : "?"};
    ++R.event_count;
}

void rt_release(void) {
    if (!R.running.load() || !R.held) return;
    // The context must be free before the request is cleared, because the render thread makes it
    // current as soon as it sees the request gone.
    R.ctx_cb(R.ctx, 0);
    {
        std::lock_guard<std::mutex> lk(R.mu);
        R.acquire_requested = 0;
        R.work.notify_one();
    }
    ++R.releases;
    R.held = 0;
}

// The deadline has no lock, so calls from other threads are ignored. Only an earlier deadline
// replaces one already set.
void rt_tick_at(uint64_t deadline_ns) {
    if (!t_render || deadline_ns == 0) return;
    if (R.deadline == 0 || deadline_ns < R.deadline) R.deadline = deadline_ns;
}

uint64_t rt_now_ns(void) {
    return static_cast<uint64_t>(static_cast<double>(plat_clock_counter()) * 1e9 /
                                 static_cast<double>(plat_clock_frequency()));
}

// Many of these counters are plain fields that the producer updates without a lock, so call this
// on the producer thread.
void rt_get_stats(RtStats *out) {
    if (!out) return;
    *out = RtStats{};
    out->records = R.records;
    out->bytes = R.bytes;
    out->frames_produced = R.frames_produced.load();
    out->frames_consumed = R.frames_consumed.load();
    out->acquires = R.acquires;
    out->releases = R.releases;
    out->oversize_drops = R.oversize;
    out->frame_waits = R.frame_waits;
    out->ring_full_waits = R.ring_full_waits;
    out->frame_wait_ns = R.frame_wait_ns;
    out->ring_full_wait_ns = R.ring_full_wait_ns;
    out->acquire_wait_ns = R.acquire_wait_ns;
    out->execute_ns = R.execute_ns.load();
    out->idle_ns = R.idle_ns.load();
    out->max_queued_bytes = R.max_queued;
    out->frames_ahead_limit = R.frames_limit;
    out->running = R.running.load();
    out->held = R.held;
}

uint64_t rt_backpressure_events(void) { return R.backpressure.load(); }
uint64_t rt_render_idle_ns(void) { return R.idle_ns.load(); }

int rt_acquire_events(RtAcquireEvent *out, int max) {
    if (!out || max <= 0) return 0;
    uint64_t n = R.event_count < kEventRing ? R.event_count : kEventRing;
    if (static_cast<uint64_t>(max) < n) n = static_cast<uint64_t>(max);
    // Newest first: after 70 events the first one copied is slot 69 & 63 = 5, and the 64th is slot
    // 6.
    for (uint64_t i = 0; i < n; ++i) out[i] = R.events[(R.event_count - 1 - i) & (kEventRing - 1)];
    return static_cast<int>(n);
}

int rt_consumer_sleeping(void) { return static_cast<int>(R.consumer_sleeping.load()); }

void rt_set_stall_report_ms(uint32_t ms) { s_stall_ms.store(ms ? ms : 5000); }

}  // extern "C"
