// Start-up stage timing: the process-wide ring, and the scope that records its stage there when
// it ends, nested under the thread's current scope.

#include "host/host_launch_timing.h"

#include "mods/mod_runtime_seams.h"

#include <chrono>
#include <cstring>

namespace TessaryV4 {

namespace {

// Measures nested stages and keeps the latest finished ones in a ring. A scope takes an id and
// becomes the thread's current one, so scopes begun inside it record it as parent; its destructor
// restores the previous scope and writes the record. The ring's mutex guards its counters and
// slots, while the current scope is per thread and needs no lock. Scopes must therefore end on the
// thread that began them, innermost first.
struct CurrentScope {
    HostLaunchTimingRing* ring = nullptr;
    std::uint64_t id = 0;
};
thread_local CurrentScope t_current;

std::uint64_t now_us() {
    // The steady clock does not jump with the system time. Its origin is arbitrary, so only
    // differences and order mean anything.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// Copies at most 63 characters; true when the text had 64 or more.
bool copy_text(char (&dst)[64], const char* src) {
    if (!src) src = "";
    // Reads at most 64 bytes. A text of 63 characters fits whole; one of 64 is cut to 63 and
    // reported.
    const std::size_t n = ::strnlen(src, sizeof(dst));
    const std::size_t take = n < sizeof(dst) ? n : sizeof(dst) - 1;
    std::memcpy(dst, src, take);
    dst[take] = '\0';
    return n >= sizeof(dst);
}

}  // namespace

HostLaunchTimingRing& host_launch_timing_ring() {
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingScope::HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                                             HostLaunchTimingRing& ring)
    : ring_(&ring), prev_ring_(t_current.ring), prev_id_(t_current.id) {
    {
        std::lock_guard<std::mutex> lock(ring.mu);
        // Ids start at 1, leaving 0 to mean no parent.
        rec_.scope_id = ++ring.scope_counter;
    }
    // Ids are counted per ring, so an enclosing scope of another ring cannot be named as parent.
    rec_.parent_id = prev_ring_ == &ring ? prev_id_ : 0;
    rec_.stage = stage;
    const bool cut_package = copy_text(rec_.package, package);
    const bool cut_feature = copy_text(rec_.feature, feature);
    rec_.labels_truncated = cut_package || cut_feature ? 1 : 0;
    // Taken after the lock and the copies, so their cost is not part of the stage.
    rec_.start_us = now_us();
    t_current = {&ring, rec_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope() {
    // Read before the lock, so waiting for other threads does not lengthen the stage.
    rec_.duration_us = now_us() - rec_.start_us;
    t_current = {prev_ring_, prev_id_};
    std::lock_guard<std::mutex> lock(ring_->mu);
    HostLaunchTimingRecord& slot = ring_->slots[ring_->write_counter % kHostLaunchTimingSlots];
    ++ring_->write_counter;
    // Numbered by order of finishing, so inner scopes precede their parent. Record seq lies in
    // slot (seq - 1) modulo the slot count, which the snapshot relies on.
    rec_.seq = ring_->write_counter;
    slot = rec_;
}

std::uint32_t host_launch_timing_snapshot(HostLaunchTimingRing& ring, HostLaunchTimingRecord* out,
                                          std::uint32_t max, std::uint64_t* total, std::uint64_t* overwritten) {
    std::lock_guard<std::mutex> lock(ring.mu);
    const std::uint64_t finished = ring.write_counter;
    if (total) *total = finished;
    if (overwritten) *overwritten = finished >= kHostLaunchTimingSlots ? finished - kHostLaunchTimingSlots : 0;
    if (!out) return 0;
    std::uint64_t n = finished < kHostLaunchTimingSlots ? finished : kHostLaunchTimingSlots;
    if (max < n) n = max;
    for (std::uint64_t i = 0; i < n; ++i) {
        // Oldest first, keeping the newest when max is small: with 10 finished and max 3, it
        // copies records 8, 9 and 10.
        const std::uint64_t seq = finished - n + 1 + i;
        out[i] = ring.slots[(seq - 1) % kHostLaunchTimingSlots];
    }
    return static_cast<std::uint32_t>(n);
}

namespace {

void* begin_mod_stage(int stage, const char* package, const char* feature) {
    // On the heap because the stage begins and ends in separate calls; end_mod_stage must receive
    // the handle to record and free it.
    return new HostLaunchTimingScope(static_cast<HostLaunchStage>(stage), package, feature);
}

void end_mod_stage(void* handle, bool ok) {
    auto* scope = static_cast<HostLaunchTimingScope*>(handle);
    // Marked before the delete, because the destructor copies the record into the ring.
    if (ok) scope->mark_ok();
    delete scope;
}

}  // namespace

void host_link_mod_launch_timing() {
    mod_runtime_seams().stage_begin = begin_mod_stage;
    mod_runtime_seams().stage_end = end_mod_stage;
}

}  // namespace TessaryV4

const char* host_launch_timing_stage_name(int stage) {
    static const char* const names[] = {
        "provider_commit",  "runtime_commit", "commit",           "disc_hash",
        "prepare_resources", "media_provider", "resolve",         "overlay_verify",
        "derived_disc",     "save_state",     "build_disc_index", "overlay_worker",
        "overlay_join",     "plugin_activation", "plugin_callback", "provider_netplay_commit",
    };
    // The bound must follow the length of the table, whose order gives the stage numbers.
    return stage >= 0 && stage < 16 ? names[stage] : "unknown";
}

std::uint32_t host_launch_timing_snapshot(TessaryV4::HostLaunchTimingRecord* out, std::uint32_t max,
                                          std::uint64_t* total, std::uint64_t* overwritten) {
    return TessaryV4::host_launch_timing_snapshot(TessaryV4::host_launch_timing_ring(), out, max, total,
                                                  overwritten);
}
