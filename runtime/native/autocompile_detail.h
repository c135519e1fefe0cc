#pragma once
// What the background compiler's runner, its module publication and its
// status share: the configuration, the run state and counters, the output
// line state and tail, and the publication queues, all under one lock.

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native/overlay_loader.h"
#include "platform/process.h"

namespace autocompile_detail {

constexpr size_t kCommandLimit = 8191;
constexpr size_t kTailBytes = 8192;
constexpr size_t kLineLimit = 1023;
constexpr size_t kPublishPathLimit = 767;
constexpr size_t kReasonLimit = 599;
constexpr uint64_t kRetryCapMs = 300000;

enum RunState { kIdle = 0, kRunning = 1, kDone = 2 };

struct PublishRecord {
    PublishRecord *next;
    OverlayPublication *prepared;
    char path[kPublishPathLimit + 1];
};

struct PublishQueue {
    PublishRecord *head = nullptr, *tail = nullptr;
    void push(PublishRecord *r) {
        r->next = nullptr;
        if (tail)
            tail->next = r;
        else
            head = r;
        tail = r;
    }
    PublishRecord *pop() {
        PublishRecord *r = head;
        if (r) {
            head = r->next;
            if (!head) tail = nullptr;
        }
        return r;
    }
};

struct Publication {
    PublishQueue raw, ready;
    uint32_t ready_count = 0, ready_highwater = 0;
    uint32_t preparing = 0, commit_active = 0;
    uint32_t prepare_count = 0, prepare_fail = 0, prepare_giveup = 0, prepare_retry = 0;
    uint64_t prepare_total_us = 0, prepare_max_us = 0, prepare_last_us = 0;
    uint32_t parse_failures = 0, load_failures = 0, drops = 0;
    bool stop = false, input_done = false;
};

struct Compiler {
    // Configuration (emulation thread, before runs).
    std::string command;
    std::vector<std::string> argv;
    std::string working_dir, cache_dir, captures_path;
    std::atomic<int> lock_ready{0};  // set by the first configure

    std::atomic<int> state{kIdle};
    uint32_t runs = 0, fails = 0, rescans = 0, consecutive_fails = 0;
    uint64_t retry_not_before_ms = 0;
    std::atomic<int> last_exit{-1};
    bool reported_broken = false;

    // Result of the current run.
    bool result_seen = false;
    uint32_t ok = 0, failed = 0, skipped = 0, failed_total = 0;

    // Output: the tail and the line being assembled.
    char tail[kTailBytes];
    size_t tail_len = 0;
    char line[kLineLimit + 1];
    size_t line_len = 0;
    bool line_overflow = false;

    Publication pub;

    std::mutex lock;
    std::condition_variable wake;

    PlatChild child;
    bool child_collected = true;
    int last_pgid = -1;
    std::thread prepare_thread, watch_thread;
};

Compiler &compiler();

uint64_t now_ms();
// Delay before the next try after a failure when `previous` failures came
// right before it.
uint64_t retry_delay_ms(uint32_t previous);
// Parses a result line; false when it is not one.
bool parse_result_line(const char *line, size_t len, uint32_t *ok, uint32_t *failed, uint32_t *skipped);
// Records the first degraded reason (later ones are ignored).
void record_degraded(const char *text);
// Appends text to out with the status escaping, stopping at limit bytes.
void json_escape(std::string &out, const char *text, size_t len, size_t limit);

// Publication (under the lock unless said otherwise).
void publish_reset_run_locked();
void publish_announce_locked(const char *path, size_t len);
void publish_prepare_thread_main();
// The commit step of the per-frame poll (takes the lock itself).
void publish_commit_step();
// 1 when everything was discarded, 0 while a preparation or commit runs.
int publish_discard_all();
bool publish_idle_locked();

// Forgets the configuration, counters and degraded reason (tests).
void reset_for_tests();
// Lets the next request start at once (tests of repeated failures).
void clear_retry_for_tests();

}  // namespace autocompile_detail

namespace autocompile_detail {
// Forgets the degraded reason and the toolchain answer (tests).
void reset_status_for_tests();
}  // namespace autocompile_detail
