// The thread, restore, saved-register and event-control-block walk stores
// of the debug server, with their producers and kind names.

#include "debug/thread_trace_store.h"

#include <cstring>

#include "debug/diag_ring_memory.h"

// Holds four rings in g_thread_traces, filled by append functions that copy the caller's record,
// stamp it with the next sequence number and store it at that number masked to the ring length.
// Nothing is kept until thread_traces_reset_at_start has mapped the rings. The masks work only
// while every ring length is a power of two. Two name functions turn the numeric kinds into text.
static_assert(sizeof(ThreadTraceRecord) == 176, "thread trace record layout");
static_assert(sizeof(RestoreTraceRecord) == 104, "restore trace record layout");
static_assert(sizeof(SregTraceRecord) == 144, "saved-register record layout");
static_assert(sizeof(EvcbSnapshot) == 960, "event-control-block snapshot layout");

ThreadTraceState g_thread_traces;

void thread_traces_reset_at_start(void) {
    ThreadTraceState &t = g_thread_traces;
    // Each ring is mapped only once, so a second server start reuses the memory. Only the walk
    // ring's counters are zeroed below; the other three rings keep their records and sequence
    // numbers until their own clear is called.
    if (!t.thread) t.thread = diag_ring_map_array<ThreadTraceRecord>(THREAD_TRACE_LEN);
    if (!t.restore) t.restore = diag_ring_map_array<RestoreTraceRecord>(RESTORE_TRACE_LEN);
    if (!t.sreg) t.sreg = diag_ring_map_array<SregTraceRecord>(SREG_TRACE_LEN);
    if (!t.evcb) t.evcb = diag_ring_map_array<EvcbSnapshot>(EVCB_RING_LEN);
    t.evcb_seq = t.evcb_entry_count = t.evcb_exit_count = t.evcb_unwound_count = 0;
    t.evcb_pending_active = 0;
}

void thread_trace_clear(void) {
    g_thread_traces.thread_seq = 0;
    diag_ring_zero(g_thread_traces.thread, sizeof(ThreadTraceRecord) * THREAD_TRACE_LEN);
}

void restore_trace_clear(void) {
    g_thread_traces.restore_seq = 0;
    diag_ring_zero(g_thread_traces.restore, sizeof(RestoreTraceRecord) * RESTORE_TRACE_LEN);
}

void sreg_trace_clear(void) {
    g_thread_traces.sreg_seq = 0;
    // sreg_last is an array inside the state, not a pointer, so sizeof covers all 1280 bytes.
    std::memset(g_thread_traces.sreg_last, 0, sizeof g_thread_traces.sreg_last);
    diag_ring_zero(g_thread_traces.sreg, sizeof(SregTraceRecord) * SREG_TRACE_LEN);
}

void thread_trace_append(const ThreadTraceRecord *record) {
    ThreadTraceState &t = g_thread_traces;
    if (!t.thread || !record) return;
    ThreadTraceRecord r = *record;
    r.seq = t.thread_seq++;
    // Same slot as a modulo by 65536: seq 65537 & 65535 is 1, over the record with seq 1.
    t.thread[r.seq & (THREAD_TRACE_LEN - 1)] = r;
}

void restore_trace_append(const RestoreTraceRecord *record) {
    ThreadTraceState &t = g_thread_traces;
    if (!t.restore || !record) return;
    RestoreTraceRecord r = *record;
    r.seq = t.restore_seq++;
    t.restore[r.seq & (RESTORE_TRACE_LEN - 1)] = r;
}

void sreg_trace_append(const SregTraceRecord *record) {
    ThreadTraceState &t = g_thread_traces;
    if (!t.sreg || !record) return;
    SregTraceRecord r = *record;
    r.seq = t.sreg_seq++;
    t.sreg[r.seq & (SREG_TRACE_LEN - 1)] = r;
}

// Each snapshot raises evcb_seq and exactly one of the two counts: tag 0 counts as an entry, any
// other tag as an exit. The caller's seq is ignored, while fn_entry_seq is stored as given.
void evcb_walk_append(const EvcbSnapshot *snapshot) {
    ThreadTraceState &t = g_thread_traces;
    if (!t.evcb || !snapshot) return;
    EvcbSnapshot s = *snapshot;
    s.seq = t.evcb_seq++;
    t.evcb[s.seq & (EVCB_RING_LEN - 1)] = s;
    if (s.tag == 0) {
        ++t.evcb_entry_count;
    } else {
        ++t.evcb_exit_count;
    }
}

// The kinds are not contiguous: 14 to 19, 21 to 23, 25 and 27 to 29 fall through to "unknown". The
// results are string literals, so callers must not free them.
const char *thread_kind_name(uint32_t kind) {
    switch (kind) {
        case 1:
            return "save";
        case 2:
            return "restore";
        case 3:
            return "change_enter";
        case 4:
            return "invalid";
        case 5:
            return "same";
        case 6:
            return "inactive_current";
        case 7:
            return "target_missing";
        case 8:
            return "switch_to";
        case 9:
            return "switch_back";
        case 10:
            return "fiber_entry";
        case 11:
            return "fiber_done";
        case 12:
            return "fiber_return_restore";
        case 13:
            return "fiber_dispatch_exit";
        case 20:
            return "syscall3_enter";
        case 24:
            return "syscall3_enter_in_exc";
        case 26:
            return "fiber_dispatch_exit_in_exc";
        case 30:
            return "inexc_switch_escape";
        case 31:
            return "inexc_switch_defer";
        case 32:
            return "deferred_switch_escape";
        case 33:
            return "deferred_switch_stale";
        default:
            return "unknown";
    }
}

// These numbers are separate from the thread kinds: 1 is "restore_escape" here but "save" in
// thread_kind_name, so a record must be named by the function for its own ring.
const char *restore_kind_name(uint32_t kind) {
    switch (kind) {
        case 1:
            return "restore_escape";
        case 2:
            return "rfe_escape";
        case 3:
            return "restore_resume";
        case 4:
            return "rfe_resume";
        default:
            return "unknown";
    }
}
