// Periodic overlay autocapture: samples the dirty-RAM dispatch and
// instruction counters at most every 120 frames or 2 seconds, takes a
// whole-RAM capture when they show heavy interpreted overlay activity, writes
// it on the "overlay-capture-write" thread, hands the committed capture to
// the code provider and backs off exponentially when a capture is futile.

#include "native/overlay_autocapture.h"

#include <string.h>
#include <sys/resource.h>

#include <atomic>

#include "core/dirty_ram.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "disc/cdrom.h"
#include "disc/disc_hooks.h"
#include "native/overlay_backend.h"
#include "native/overlay_capture_detail.h"
#include "native/overlay_loader_status.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "psx_memory.h"

extern "C" uint64_t s_frame_count;

namespace {

using capture_detail::Snapshot;

constexpr uint64_t kSampleFrames = 120, kSampleMs = 2000;
constexpr uint64_t kDispatchTrigger = 128, kInsnTrigger = 100000;
constexpr uint64_t kSpacingFrames = 300, kSpacingMs = 5000;
constexpr uint32_t kBackoffCeiling = 64;

enum Gate { kNone, kWriteJoin, kWriteRetry, kProviderPending, kDisabled, kWriteBusy, kInterval };
const char *const kGateNames[] = {"none",     "write-join", "write-retry", "provider-pending",
                                  "disabled", "write-busy", "interval"};

enum WriteState { kWriteIdle = 0, kWriting = 1, kWritten = 2 };

struct Autocapture {
    int enabled = 0;
    std::atomic<int> write_state{kWriteIdle};
    std::unique_ptr<Snapshot> job;
    PlatThread *writer = nullptr;
    int gate = kNone;
    uint64_t last_sample_ms = 0, last_check_frame = 0, last_check_ms = 0;
    uint64_t last_dispatches = 0, dispatch_delta = 0, last_insns = 0, insn_delta = 0;
    uint64_t next_frame = 0, next_ms = 0;
    uint64_t pending_signature = 0;
    uint64_t provider_retry_frame = 0;
    uint32_t provider_attempts = 0;
    uint64_t last_request_signature = 0;
    uint32_t last_request_valid = 0xFFFFFFFFu;
    uint32_t backoff = 1;
    uint32_t triggers = 0, futile = 0;
};

Autocapture s_ac;

uint64_t host_now_ms() { return plat_clock_now_ns() / 1000000ull; }
uint64_t (*s_now_ms)(void) = host_now_ms;

uint64_t retry_delay(uint32_t attempts) {
    if (attempts == 0) return 6;
    const uint64_t d = 6ull * attempts;
    return d < 60 ? d : 60;
}

void writer_main(void *) {
    setpriority(PRIO_PROCESS, 0, 10);  // this thread only, on Linux
    Snapshot &job = *s_ac.job;
    job.result = capture_detail::commit_snapshot(job, "autocap");
    s_ac.write_state.store(kWritten, std::memory_order_release);
}

bool start_writer() {
    s_ac.job->result = 0;
    s_ac.write_state.store(kWriting, std::memory_order_release);
    s_ac.writer = plat_thread_start("overlay-capture-write", writer_main, nullptr);
    if (s_ac.writer) return true;
    s_ac.write_state.store(kWriteIdle);
    return false;
}

void join_writer() {
    plat_thread_join(s_ac.writer);
    s_ac.writer = nullptr;
}

void clear_live_evidence() {
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

void provider_request(uint64_t frame) {
    Autocapture &a = s_ac;
    if (a.pending_signature == 0 || frame < a.provider_retry_frame) return;
    const CodeProviderOps *provider = code_provider_active();
    if (provider && provider->busy && provider->busy()) return;
    const uint32_t valid = uint32_t(overlay_loader_registered_count());
    if (a.pending_signature == a.last_request_signature && valid == a.last_request_valid) {
        ++a.futile;
        if (a.backoff <= kBackoffCeiling - 1) a.backoff *= 2;
        a.next_frame = frame + uint64_t(a.backoff) * kSpacingFrames;
        a.next_ms = s_now_ms() + uint64_t(a.backoff) * kSpacingMs;
        a.pending_signature = 0;
        a.provider_retry_frame = 0;
        a.provider_attempts = 0;
        return;
    }
    if (provider && provider->request && provider->request()) {
        ++a.triggers;
        a.backoff = 1;
        a.last_request_signature = a.pending_signature;
        a.last_request_valid = valid;
        a.pending_signature = 0;
        a.provider_retry_frame = 0;
        a.provider_attempts = 0;
        return;
    }
    ++a.provider_attempts;
    a.provider_retry_frame = frame + retry_delay(a.provider_attempts);
}

}  // namespace

namespace capture_detail {

std::unique_ptr<Snapshot> autocapture_take_held_job() {
    if (s_ac.write_state.load() != kWriteIdle) join_writer();
    s_ac.write_state.store(kWriteIdle);
    std::unique_ptr<Snapshot> job = std::move(s_ac.job);
    if (job && job->result != 0) job.reset();
    return job;
}

}  // namespace capture_detail

extern "C" {

void overlay_autocapture_set_enabled(int flag) { s_ac.enabled = flag ? 1 : 0; }

void overlay_autocapture_tick(void) {
    Autocapture &a = s_ac;
    const uint64_t frame = s_frame_count;
    const int state = a.write_state.load(std::memory_order_acquire);
    if (state == kWritten) {
        a.gate = kWriteJoin;
        join_writer();
        a.write_state.store(kWriteIdle);
        if (!a.job) return;
        if (a.job->result == 0) {
            ++a.job->retries;
            a.job->retry_frame = frame + retry_delay(a.job->retries);
            return;
        }
        a.pending_signature = a.job->result;
        a.provider_retry_frame = frame;
        a.provider_attempts = 0;
        a.job.reset();
        provider_request(frame);
        return;
    }
    if (a.job) {
        a.gate = kWriteRetry;
        if (state != kWriteIdle || frame < a.job->retry_frame) return;
        if (!start_writer()) {
            ++a.job->retries;
            a.job->retry_frame = frame + retry_delay(a.job->retries);
        }
        return;
    }
    if (a.pending_signature != 0) {
        a.gate = kProviderPending;
        provider_request(frame);
        return;
    }
    if (!a.enabled || !capture_detail::capture_active()) {
        a.gate = kDisabled;
        return;
    }
    if (state != kWriteIdle) {
        a.gate = kWriteBusy;
        return;
    }
    const uint64_t now = s_now_ms();
    if (frame - a.last_check_frame < kSampleFrames && now - a.last_check_ms < kSampleMs) {
        a.gate = kInterval;
        return;
    }
    const uint64_t span = g_disc_hooks.host_span_begin();
    a.last_check_frame = frame;
    a.last_check_ms = now;
    a.last_sample_ms = now;
    a.gate = kNone;
    const uint64_t dispatches = g_dirty_window_dispatches, insns = g_dirty_ram_insns_run;
    a.dispatch_delta = dispatches - a.last_dispatches;
    a.insn_delta = insns - a.last_insns;
    a.last_dispatches = dispatches;
    a.last_insns = insns;
    if (a.dispatch_delta < kDispatchTrigger && a.insn_delta < kInsnTrigger) return;
    if (cdrom_load_in_progress()) return;
    const CodeProviderOps *provider = code_provider_active();
    if (provider && provider->busy && provider->busy()) return;
    if (frame < a.next_frame && now < a.next_ms) return;
    a.next_frame = frame + kSpacingFrames;
    a.next_ms = now + kSpacingMs;
    a.job = capture_detail::capture_snapshot_create(0, g_psx_ram_size);
    if (!a.job) return;
    if (start_writer()) {
        clear_live_evidence();
    } else {
        a.job.reset();
    }
    g_disc_hooks.host_span_end(1, span, uint32_t(a.dispatch_delta));
}

void overlay_autocapture_shutdown(void) {
    Autocapture &a = s_ac;
    if (a.write_state.load() == kWriteIdle) return;
    join_writer();
    a.job.reset();
    a.write_state.store(kWriteIdle);
}

void overlay_autocapture_get_status(int *enabled, uint32_t *triggers, uint64_t *dispatch_delta) {
    if (enabled) *enabled = s_ac.enabled;
    if (triggers) *triggers = s_ac.triggers;
    if (dispatch_delta) *dispatch_delta = s_ac.dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_ac.insn_delta; }

void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile) {
    if (backoff) *backoff = s_ac.backoff;
    if (futile) *futile = s_ac.futile;
}

const char *overlay_autocapture_gate_name(void) {
    const int g = s_ac.gate;
    return g >= 0 && g <= kInterval ? kGateNames[g] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void) {
    const uint64_t last = s_ac.last_sample_ms, now = s_now_ms();
    return last == 0 || now < last ? 0 : now - last;
}

void overlay_autocapture_get_gates(int *capture_active, int *write_state, int *job_held,
                                   uint32_t *job_attempts, int *provider_pending,
                                   uint32_t *provider_attempts) {
    if (capture_active) *capture_active = capture_detail::capture_active() ? 1 : 0;
    if (write_state) *write_state = s_ac.write_state.load();
    if (job_held) *job_held = s_ac.job ? 1 : 0;
    if (job_attempts) *job_attempts = s_ac.job ? s_ac.job->retries : 0;
    if (provider_pending) *provider_pending = s_ac.pending_signature != 0 ? 1 : 0;
    if (provider_attempts) *provider_attempts = s_ac.provider_attempts;
}

}  // extern "C"

void overlay_autocapture_set_clock_for_tests(uint64_t (*now_ms)(void)) {
    s_now_ms = now_ms ? now_ms : host_now_ms;
}

void overlay_autocapture_reset_for_tests(void) {
    overlay_autocapture_shutdown();
    s_ac.job.reset();
    s_ac.enabled = 0;
    s_ac.gate = kNone;
    s_ac.last_sample_ms = s_ac.last_check_frame = s_ac.last_check_ms = 0;
    s_ac.last_dispatches = g_dirty_window_dispatches;
    s_ac.last_insns = g_dirty_ram_insns_run;
    s_ac.dispatch_delta = s_ac.insn_delta = 0;
    s_ac.next_frame = s_ac.next_ms = 0;
    s_ac.pending_signature = s_ac.provider_retry_frame = 0;
    s_ac.provider_attempts = 0;
    s_ac.last_request_signature = 0;
    s_ac.last_request_valid = 0xFFFFFFFFu;
    s_ac.backoff = 1;
    s_ac.triggers = s_ac.futile = 0;
}
