// The present thread's slot queue: slot states, the FIFO of queued slots,
// the thread that presents them, and its statistics.

#include "gpu/gl/present_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "base/messages.h"
#include "platform/clock.h"

namespace {

// Hands rendered slots from a producer to a presenting thread. pt_submit queues the current slot
// and returns once it holds another free one, which limits how far the producer can run ahead. One
// mutex guards the slot data and one condition variable carries all wakeups, so each waiter
// rechecks its own condition. What a present returns stays with its slot until the producer takes
// that slot again or the thread ends. Submitting, draining and stopping do nothing unless pt_start
// has succeeded.
constexpr int kMaxSlots = 4;
enum SlotState { kFree = 0, kProducer = 1, kQueued = 2, kPresenting = 3 };

// What the thread and the producer share; kept alive by the thread too, so
// a thread left behind by a stop that timed out never touches freed state.
struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    PresentThreadConfig cfg{};
    int state[kMaxSlots] = {};
    uint64_t payload[kMaxSlots] = {};
    uint64_t result[kMaxSlots] = {};
    int fifo[kMaxSlots] = {};
    // A slot is queued at most once at a time, so the four entries never overflow. The tail is
    // computed: head 3 with count 2 puts the next entry at (3 + 2) % 4 = 1.
    int head = 0, count = 0;
    int current = 0;
    bool stop = false, started = false, start_ok = false, ended = false;
};

struct Stats {
    std::atomic<uint64_t> submits{0}, presents{0}, waits{0}, wait_ns{0}, swap_ns_total{0}, swap_ns_max{0};
    std::atomic<int32_t> slots{0}, queued_high{0};
};

std::shared_ptr<Shared> s_q;  // producer and control side only
std::thread s_thread;
std::atomic<int> s_running{0};
std::atomic<uint32_t> s_stop_limit_ms{2000};
Stats s_present_thread_stats;

template <class T>
void relaxed_add(std::atomic<T> &a, T v) {
    // A load and a store, not one atomic step: callers hold the queue's mutex, and the atomics
    // serve pt_get_stats, which reads without it.
    a.store(a.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
}

void raise_priority() {
    // Best effort: a lower nice value needs CAP_SYS_NICE.
    const pid_t tid = pid_t(syscall(SYS_gettid));
    // Linux applies this to the single thread named by the id; when -5 is refused, -1 is tried and
    // its failure ignored.
    if (setpriority(PRIO_PROCESS, id_t(tid), -5) != 0) (void)setpriority(PRIO_PROCESS, id_t(tid), -1);
}

void present_main(std::shared_ptr<Shared> q) {
    raise_priority();
    const int ok = q->cfg.make_current(q->cfg.ctx, 1);
    std::unique_lock<std::mutex> lk(q->mu);
    q->started = true;
    q->start_ok = ok != 0;
    q->cv.notify_all();
    if (!ok) {
        q->ended = true;
        q->cv.notify_all();
        return;
    }
    for (;;) {
        // Queued slots are looked at before the stop flag, so a stop still presents what was
        // already submitted.
        if (q->count > 0) {
            const int slot = q->fifo[q->head];
            q->head = (q->head + 1) % kMaxSlots;
            --q->count;
            q->state[slot] = kPresenting;
            const uint64_t payload = q->payload[slot];
            q->payload[slot] = 0;
            // The lock is released while presenting so the producer can go on; the kPresenting
            // state keeps it from taking this slot meanwhile.
            lk.unlock();
            const uint64_t t0 = plat_clock_now_ns();
            const uint64_t res = q->cfg.present(q->cfg.ctx, slot, payload);
            const uint64_t dt = plat_clock_now_ns() - t0;
            lk.lock();
            relaxed_add<uint64_t>(s_present_thread_stats.presents, 1);
            relaxed_add<uint64_t>(s_present_thread_stats.swap_ns_total, dt);
            if (dt > s_present_thread_stats.swap_ns_max.load(std::memory_order_relaxed))
                s_present_thread_stats.swap_ns_max.store(dt, std::memory_order_relaxed);
            q->result[slot] = res;
            q->state[slot] = kFree;
            q->cv.notify_all();
            continue;
        }
        if (q->stop) break;
        q->cv.wait(lk);
    }
    // Results are disposed of while this thread's context is still current, before it is released
    // below.
    for (int i = 0; i < q->cfg.slots; ++i) {
        if (q->result[i] && q->cfg.dispose) q->cfg.dispose(q->cfg.ctx, q->result[i]);
        q->result[i] = 0;
    }
    lk.unlock();
    q->cfg.make_current(q->cfg.ctx, 0);
    lk.lock();
    // Set after the context is released, because pt_stop joins as soon as it sees it.
    q->ended = true;
    q->cv.notify_all();
}

}  // namespace

extern "C" {

int pt_start(const PresentThreadConfig *cfg) {
    if (s_running.load() || !cfg || !cfg->make_current || !cfg->present || cfg->slots < 2 ||
        cfg->slots > kMaxSlots)
        return 0;
    auto q = std::make_shared<Shared>();
    q->cfg = *cfg;
    // Matches current = 0: the producer starts out holding slot 0.
    q->state[0] = kProducer;
    s_present_thread_stats.submits = s_present_thread_stats.presents = s_present_thread_stats.waits =
        s_present_thread_stats.wait_ns = 0;
    s_present_thread_stats.swap_ns_total = s_present_thread_stats.swap_ns_max = 0;
    s_present_thread_stats.queued_high = 0;
    s_present_thread_stats.slots = cfg->slots;
    try {
        s_thread = std::thread(present_main, q);
    } catch (...) {
        return 0;
    }
    bool ok;
    {
        std::unique_lock<std::mutex> lk(q->mu);
        // The thread sets started whether or not its context could be made current, so this wait
        // ends in both cases.
        q->cv.wait(lk, [&] { return q->started; });
        ok = q->start_ok;
    }
    if (!ok) {
        s_thread.join();
        return 0;
    }
    s_q = std::move(q);
    s_running.store(1);
    return 1;
}

int pt_stop(void) {
    if (!s_running.load()) return 0;
    std::shared_ptr<Shared> q = std::move(s_q);
    s_running.store(0);
    bool ended;
    {
        std::unique_lock<std::mutex> lk(q->mu);
        q->stop = true;
        q->cv.notify_all();
        // The limit covers the presents still queued as well as the one under way.
        ended =
            q->cv.wait_for(lk, std::chrono::milliseconds(s_stop_limit_ms.load()), [&] { return q->ended; });
    }
    // A timeout returns 0, the same as when no thread was running.
    if (!ended) {
        psx_message("present thread did not stop within %u ms; shutting down without it",
                    s_stop_limit_ms.load());
        s_thread.detach();
        return 0;
    }
    s_thread.join();
    return 1;
}

int pt_running(void) { return s_running.load(); }

int pt_current(void) {
    if (!s_running.load()) return -1;
    std::lock_guard<std::mutex> lk(s_q->mu);
    return s_q->current;
}

int pt_submit(uint64_t payload, uint64_t *old_result, uint64_t *wait_ns) {
    if (old_result) *old_result = 0;
    if (wait_ns) *wait_ns = 0;
    if (!s_running.load()) return -1;
    Shared &q = *s_q;
    const int n = q.cfg.slots;
    std::unique_lock<std::mutex> lk(q.mu);
    relaxed_add<uint64_t>(s_present_thread_stats.submits, 1);
    const int cur = q.current;
    q.payload[cur] = payload;
    q.state[cur] = kQueued;
    q.fifo[(q.head + q.count) % kMaxSlots] = cur;
    ++q.count;
    if (q.count > s_present_thread_stats.queued_high.load(std::memory_order_relaxed))
        s_present_thread_stats.queued_high.store(q.count, std::memory_order_relaxed);
    q.cv.notify_all();
    uint64_t t0 = 0;
    bool waited = false;
    int next = -1;
    for (;;) {
        // The search starts after the slot just queued and ends with that slot: with n = 3 and cur
        // = 1 it tries 2, 0, 1.
        for (int k = 1; k <= n; ++k) {
            const int s = (cur + k) % n;
            if (q.state[s] == kFree) {
                next = s;
                break;
            }
        }
        if (next >= 0) break;
        // Only the first miss starts the clock, so several wakeups within one call count as one
        // wait.
        if (!waited) {
            waited = true;
            relaxed_add<uint64_t>(s_present_thread_stats.waits, 1);
            t0 = plat_clock_now_ns();
        }
        q.cv.wait(lk);
    }
    if (waited) {
        const uint64_t dt = plat_clock_now_ns() - t0;
        relaxed_add<uint64_t>(s_present_thread_stats.wait_ns, dt);
        if (wait_ns) *wait_ns = dt;
    }
    q.state[next] = kProducer;
    q.current = next;
    // The old result changes hands here: the caller gets it through old_result, or dispose gets it
    // on this thread. Clearing the entry afterwards stops it from being passed on twice.
    if (old_result)
        *old_result = q.result[next];
    else if (q.result[next] && q.cfg.dispose)
        q.cfg.dispose(q.cfg.ctx, q.result[next]);
    q.result[next] = 0;
    return next;
}

void pt_drain(void) {
    if (!s_running.load()) return;
    Shared &q = *s_q;
    std::unique_lock<std::mutex> lk(q.mu);
    // An empty FIFO is not enough, since the last slot taken from it may still be in its present
    // call.
    q.cv.wait(lk, [&] {
        if (q.count > 0) return false;
        for (int i = 0; i < q.cfg.slots; ++i)
            if (q.state[i] == kPresenting) return false;
        return true;
    });
}

// Each counter is read on its own, so the set may mix moments; the values outlive pt_stop and are
// zeroed by the next pt_start that accepts its configuration.
void pt_get_stats(PresentThreadStats *out) {
    if (!out) return;
    out->submits = s_present_thread_stats.submits.load(std::memory_order_relaxed);
    out->presents = s_present_thread_stats.presents.load(std::memory_order_relaxed);
    out->waits = s_present_thread_stats.waits.load(std::memory_order_relaxed);
    out->wait_ns = s_present_thread_stats.wait_ns.load(std::memory_order_relaxed);
    out->swap_ns_total = s_present_thread_stats.swap_ns_total.load(std::memory_order_relaxed);
    out->swap_ns_max = s_present_thread_stats.swap_ns_max.load(std::memory_order_relaxed);
    out->slots = s_present_thread_stats.slots.load(std::memory_order_relaxed);
    out->queued_high = s_present_thread_stats.queued_high.load(std::memory_order_relaxed);
}

void pt_set_stop_limit_ms(uint32_t ms) { s_stop_limit_ms.store(ms); }

}  // extern "C"
