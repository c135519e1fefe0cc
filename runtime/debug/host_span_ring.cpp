// Host timing spans and frame stamps: fixed rings indexed by a 64-bit
// sequence, each slot guarded by its own busy flag taken by compare-and-swap
// (a writer that finds it taken drops its record) and a commit word that
// names the record the slot holds. Frame stamps carry the process's page
// faults (getrusage) and bytes read (/proc/self/io, read with pread from a
// descriptor kept open) while something can read them: the two system calls
// are most of a stamp's cost, paid every presented frame.

#include "debug/host_span_ring.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/clock.h"

namespace {

struct SpanSlot {
    std::atomic<uint32_t> busy;
    std::atomic<uint64_t> commit;  // seq + 1 of the record held, 0 for none
    HostSpan span;
};

struct StampSlot {
    std::atomic<uint32_t> busy;
    std::atomic<uint64_t> commit;
    uint64_t time;
    uint32_t frame, work, extra, page_faults, read_kib;
};

SpanSlot s_spans[HOST_SPAN_RING_SIZE];
StampSlot s_stamps[HOST_FRAME_STAMP_RING_SIZE];
std::atomic<uint64_t> s_span_seq{0};
std::atomic<uint64_t> s_stamp_seq{0};

std::atomic<uint64_t> s_epoch{0};
std::atomic<uint64_t> s_freq{0};

// Frame thread (0 = none yet) and the frame number of the last stamp.
std::atomic<uint32_t> s_frame_thread{0};
std::atomic<uint32_t> s_current_frame{0};

std::atomic<uint32_t> s_next_thread_id{1};
thread_local uint32_t t_thread_id = 0;

uint32_t this_thread_id() {
    if (t_thread_id == 0) t_thread_id = s_next_thread_id.fetch_add(1, std::memory_order_relaxed);
    return t_thread_id;
}

// /proc/self/io, opened on the first stamp: -2 not tried, -1 unavailable.
std::atomic<int> s_io_fd{-2};

// Whether stamps read the process counters (host_frame_stamp_counters).
std::atomic<int> s_stamp_counters_on{0};

bool try_take(std::atomic<uint32_t> &busy) {
    uint32_t expected = 0;
    return busy.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed);
}

void release(std::atomic<uint32_t> &busy) { busy.store(0, std::memory_order_release); }

uint32_t page_faults() {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return 0;
    return uint32_t(uint64_t(ru.ru_minflt) + uint64_t(ru.ru_majflt));
}

// The "rchar" line of /proc/self/io (bytes read by any read call) / 1,024.
uint32_t read_kib() {
    int fd = s_io_fd.load(std::memory_order_acquire);
    if (fd == -2) {
        const int opened = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
        int expected = -2;
        if (!s_io_fd.compare_exchange_strong(expected, opened < 0 ? -1 : opened, std::memory_order_acq_rel)) {
            if (opened >= 0) close(opened);
        }
        fd = s_io_fd.load(std::memory_order_acquire);
    }
    if (fd < 0) return 0;
    char buf[512];
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    buf[n] = '\0';
    const char *p = std::strstr(buf, "rchar:");
    if (!p) return 0;
    p += 6;
    while (*p == ' ') ++p;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + uint64_t(*p - '0');
    return uint32_t(v / 1024);
}

void record(uint16_t kind, uint64_t start, uint64_t duration, uint32_t arg) {
    if (duration < HOST_SPAN_MIN_US) return;
    const uint64_t seq = s_span_seq.fetch_add(1, std::memory_order_relaxed);
    SpanSlot &s = s_spans[seq & (HOST_SPAN_RING_SIZE - 1)];
    if (!try_take(s.busy)) return;
    if (seq >= s.commit.load(std::memory_order_relaxed)) {
        s.span.start = start;
        s.span.duration = duration > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(duration);
        s.span.frame = s_current_frame.load(std::memory_order_relaxed);
        s.span.arg = arg;
        s.span.kind = kind;
        const uint32_t ft = s_frame_thread.load(std::memory_order_relaxed);
        s.span.on_frame_thread = uint16_t(ft != 0 && ft == this_thread_id() ? 1 : 0);
        s.commit.store(seq + 1, std::memory_order_relaxed);
    }
    release(s.busy);
}

const char *const kKindNames[] = {
    "none",          "autocapture_tick", "provider_poll",  "publish_commit",     "loader_rescan",
    "dll_register",  "lazy_load",        "capture_on_dma", "capture_before_dma", "ac_request",
    "ac_done_join",  "ac_prepare_image", "ac_child",       "overlay_dispatch",   "mod_work",
    "frame_present", "disc_read"};

}  // namespace

extern "C" {

uint64_t host_clock_us(void) {
    uint64_t freq = s_freq.load(std::memory_order_relaxed);
    if (freq == 0) {
        freq = plat_clock_frequency();
        if (freq == 0) freq = 1;
        s_freq.store(freq, std::memory_order_relaxed);
    }
    const uint64_t count = plat_clock_counter();
    uint64_t epoch = s_epoch.load(std::memory_order_relaxed);
    if (epoch == 0) {
        const uint64_t mine = count ? count : 1;
        uint64_t expected = 0;
        epoch = s_epoch.compare_exchange_strong(expected, mine, std::memory_order_relaxed) ? mine : expected;
    }
    if (count < epoch) return 0;
    const uint64_t d = count - epoch;
    return (d / freq) * 1000000u + (d % freq) * 1000000u / freq;
}

uint64_t host_span_begin(void) { return host_clock_us(); }

int host_span_end(uint16_t kind, uint64_t start, uint32_t arg) {
    const uint64_t now = host_clock_us();
    if (now < start || now - start < HOST_SPAN_MIN_US) return 0;
    record(kind, start, now - start, arg);
    return 1;
}

void host_span_record(uint16_t kind, uint64_t start, uint64_t duration, uint32_t arg) {
    record(kind, start, duration, arg);
}

uint64_t host_span_total(void) { return s_span_seq.load(std::memory_order_relaxed); }

int host_span_get(uint64_t seq, HostSpan *out) {
    if (!out || seq >= host_span_total()) return 0;
    SpanSlot &s = s_spans[seq & (HOST_SPAN_RING_SIZE - 1)];
    if (!try_take(s.busy)) return 0;
    const bool held = s.commit.load(std::memory_order_relaxed) == seq + 1;
    if (held) *out = s.span;
    release(s.busy);
    return held ? 1 : 0;
}

const char *host_span_kind_name(uint32_t kind) {
    return kind < sizeof kKindNames / sizeof kKindNames[0] ? kKindNames[kind] : "?";
}

int host_frame_stamp(uint32_t frame, uint32_t work, uint32_t extra) {
    s_frame_thread.store(this_thread_id(), std::memory_order_relaxed);
    s_current_frame.store(frame, std::memory_order_relaxed);
    const uint64_t seq = s_stamp_seq.fetch_add(1, std::memory_order_relaxed);
    StampSlot &s = s_stamps[seq & (HOST_FRAME_STAMP_RING_SIZE - 1)];
    if (!try_take(s.busy)) return 0;
    int written = 0;
    if (seq >= s.commit.load(std::memory_order_relaxed)) {
        s.time = host_clock_us();
        s.frame = frame;
        s.work = work;
        s.extra = extra;
        const bool counters = s_stamp_counters_on.load(std::memory_order_relaxed) != 0;
        s.page_faults = counters ? page_faults() : 0;
        s.read_kib = counters ? read_kib() : 0;
        s.commit.store(seq + 1, std::memory_order_relaxed);
        written = 1;
    }
    release(s.busy);
    return written;
}

void host_frame_stamp_counters(int on) { s_stamp_counters_on.store(on ? 1 : 0, std::memory_order_relaxed); }

uint64_t host_frame_stamp_total(void) { return s_stamp_seq.load(std::memory_order_relaxed); }

int host_frame_stamp_get(uint64_t seq, uint32_t *frame, uint64_t *time, uint32_t *work, uint32_t *extra,
                         uint32_t *page_faults_out, uint32_t *read_kib_out) {
    if (seq >= host_frame_stamp_total()) return 0;
    StampSlot &s = s_stamps[seq & (HOST_FRAME_STAMP_RING_SIZE - 1)];
    if (!try_take(s.busy)) return 0;
    const bool held = s.commit.load(std::memory_order_relaxed) == seq + 1;
    if (held) {
        if (frame) *frame = s.frame;
        if (time) *time = s.time;
        if (work) *work = s.work;
        if (extra) *extra = s.extra;
        if (page_faults_out) *page_faults_out = s.page_faults;
        if (read_kib_out) *read_kib_out = s.read_kib;
    }
    release(s.busy);
    return held ? 1 : 0;
}

void host_span_ring_reset(void) {
    for (SpanSlot &s : s_spans) s.commit.store(0, std::memory_order_relaxed);
    for (StampSlot &s : s_stamps) s.commit.store(0, std::memory_order_relaxed);
    s_span_seq.store(0, std::memory_order_relaxed);
    s_stamp_seq.store(0, std::memory_order_relaxed);
    s_frame_thread.store(0, std::memory_order_relaxed);
    s_current_frame.store(0, std::memory_order_relaxed);
}

}  // extern "C"
