// Timing of start-up stages: scoped records collected into one
// process-wide ring of the last 256 finished stages, shared with the
// overlay worker thread and read by the mod runtime's diagnostics.
#pragma once

#include <cstdint>
#include <mutex>

namespace TessaryV4 {

enum class HostLaunchStage : std::int32_t {
    provider_commit = 0,
    runtime_commit = 1,
    commit = 2,
    disc_hash = 3,
    prepare_resources = 4,
    media_provider = 5,
    resolve = 6,
    overlay_verify = 7,
    derived_disc = 8,
    save_state = 9,
    build_disc_index = 10,
    overlay_worker = 11,
    overlay_join = 12,
    plugin_activation = 13,
    plugin_callback = 14,
    provider_netplay_commit = 15,
};

struct HostLaunchTimingRecord {
    std::uint64_t seq = 0;        // 1-based completion number
    std::uint64_t scope_id = 0;
    std::uint64_t parent_id = 0;  // 0 when none
    std::uint64_t start_us = 0;   // steady clock
    std::uint64_t duration_us = 0;
    HostLaunchStage stage = HostLaunchStage::provider_commit;
    std::uint32_t ok = 0;                // the stage's owner marked it successful
    std::uint32_t labels_truncated = 0;  // package or feature was 64 characters or longer
    char package[64] = {};
    char feature[64] = {};
};

inline constexpr std::size_t kHostLaunchTimingSlots = 256;

struct HostLaunchTimingRing {
    std::mutex mu;
    std::uint64_t scope_counter = 0;
    std::uint64_t write_counter = 0;
    HostLaunchTimingRecord slots[kHostLaunchTimingSlots];
};

// The one ring of the process, built on first use.
HostLaunchTimingRing& host_launch_timing_ring();

// Times the enclosing block: the record is stored in the ring when the
// scope ends. Scopes nest per thread; a scope's parent is the thread's
// enclosing scope on the same ring.
class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(HostLaunchStage stage, const char* package, const char* feature,
                          HostLaunchTimingRing& ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope&) = delete;
    HostLaunchTimingScope& operator=(const HostLaunchTimingScope&) = delete;
    // Marks the stage successful; left unmarked it is recorded as failed.
    void mark_ok() { rec_.ok = 1; }

private:
    HostLaunchTimingRecord rec_;
    HostLaunchTimingRing* ring_;
    HostLaunchTimingRing* prev_ring_;
    std::uint64_t prev_id_;
};

// Copies the newest min(finished, 256, max) records of `ring` into `out`,
// oldest first, and returns their number; *total receives the count of
// finished records and *overwritten those no longer held (either may be
// null). A null `out` copies nothing.
std::uint32_t host_launch_timing_snapshot(HostLaunchTimingRing& ring, HostLaunchTimingRecord* out,
                                          std::uint32_t max, std::uint64_t* total, std::uint64_t* overwritten);

// Sends the mod runtime's timed stages to the process-wide ring.
void host_link_mod_launch_timing();

}  // namespace TessaryV4

extern "C" {
// The stage's name ("provider_commit" ... "provider_netplay_commit"),
// "unknown" outside 0 to 15.
const char* host_launch_timing_stage_name(int stage);
// host_launch_timing_snapshot on the process-wide ring.
std::uint32_t host_launch_timing_snapshot(TessaryV4::HostLaunchTimingRecord* out, std::uint32_t max,
                                          std::uint64_t* total, std::uint64_t* overwritten);
}
