// The parity trace: scheduling events with watched guest words and their
// last writers, frozen at a trigger dispatch. The RAM-store hook is placed
// in the machine's table only while the trace is armed, so stores pay for
// it only then.

#include "debug/parity_trace.h"

#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "core/fntrace.h"
#include "debug/device_trace.h"
#include "debug/diag_ring_memory.h"

namespace {

// Records scheduling events in one ring and reads of watched words in another, both using the
// ParityEvent layout. parity_trace_config chooses the thread, trigger and watch words, and
// parity_trace_arm installs the hooks. From then on parity_trace_note_write remembers the last
// writer of each watch word, and both recorders copy those notes into their events. A matching
// trigger freezes everything until parity_trace_reset, so the history leading up to it survives.
// The state is plain and unlocked.
ParityEvent *const s_parity_ring = diag_ring_map_array<ParityEvent>(PARITY_TRACE_CAPACITY);
ParityEvent *const s_rring = diag_ring_map_array<ParityEvent>(PARITY_TRACE_CAPACITY);

int s_armed;
// Neither configuring nor arming clears this; after a trigger parity_trace_reset must run before
// anything is recorded again.
int s_frozen;
uint64_t s_parity_seq;
uint64_t s_rseq;
uint32_t s_watched_tcb;
uint32_t s_trigger;
uint32_t s_epc_off = 136;
uint32_t s_state_off;
// The thread seen by the latest parity_trace_record call. The write hook gets no guest reader, so
// it credits stores to this thread.
uint32_t s_last_current_tcb;
int s_watch_count;
uint32_t s_watch[PARITY_TRACE_WATCHES];
// This array and the three after it share the index of s_watch and describe the last store to that
// word; zeros mean none has been noted.
uint32_t s_wpc[PARITY_TRACE_WATCHES];
uint64_t s_wcycle[PARITY_TRACE_WATCHES];
uint32_t s_wframe[PARITY_TRACE_WATCHES];
uint32_t s_wtcb[PARITY_TRACE_WATCHES];

void clear_watch_writes() {
    std::memset(s_wpc, 0, sizeof s_wpc);
    std::memset(s_wcycle, 0, sizeof s_wcycle);
    std::memset(s_wframe, 0, sizeof s_wframe);
    std::memset(s_wtcb, 0, sizeof s_wtcb);
}

void copy_watch_writes(ParityEvent &e, int i) {
    e.last_wpc[i] = s_wpc[i];
    e.last_wcycle[i] = s_wcycle[i];
    e.last_wframe[i] = s_wframe[i];
    e.last_wtcb[i] = s_wtcb[i];
}

// Does [address, address + length) touch the four bytes of watch word w?
bool overlaps(uint32_t address, uint32_t length, uint32_t w) {
    const uint64_t a = address & 0x1FFFFFFFu, wa = w & 0x1FFFFFFFu;
    // Both addresses are physical, so mirrors of a word match. A 4-byte store at 0x800CD3FA
    // touches watch 0x800CD3FC, because 0xCD3FA < 0xCD400 and 0xCD3FC < 0xCD3FE. The 64-bit sums
    // cannot wrap, and length 0 counts as one byte.
    return a < wa + 4 && wa < a + (length ? length : 1);
}

uint32_t newest(const ParityEvent *ring, uint64_t total, ParityEvent *out, uint32_t count) {
    if (!out || count == 0) return 0;
    uint64_t n = total < PARITY_TRACE_CAPACITY ? total : PARITY_TRACE_CAPACITY;
    if (n > count) n = count;
    // Copies oldest first: total 10 and count 3 give records 7, 8 and 9. The mask needs a
    // power-of-two capacity.
    for (uint64_t i = 0; i < n; ++i) out[i] = ring[(total - n + i) & (PARITY_TRACE_CAPACITY - 1)];
    return uint32_t(n);
}

uint32_t env_u32(const char *name, uint32_t fallback) {
    const char *v = std::getenv(name);
    // An explicit 0 is kept instead of the fallback, which lets the environment switch off the
    // thread filter or the trigger.
    return (v && *v) ? uint32_t(std::strtoul(v, nullptr, 0)) : fallback;
}

bool env_on(const char *name) {
    const char *v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

}  // namespace

extern "C" {

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_off, uint32_t state_off,
                         const uint32_t *watches, int count) {
    s_watched_tcb = tcb;
    s_trigger = trigger;
    s_epc_off = epc_off;
    s_state_off = state_off;
    s_watch_count = count < 0 ? 0 : count > PARITY_TRACE_WATCHES ? PARITY_TRACE_WATCHES : count;
    for (int i = 0; i < PARITY_TRACE_WATCHES; ++i)
        s_watch[i] = (watches && i < s_watch_count) ? watches[i] : 0;
    // The notes belong to the old watch list, so they and the read events go. Scheduling events
    // already recorded stay, with values from the earlier watches.
    clear_watch_writes();
    s_rseq = 0;
}

void parity_trace_arm(int on) {
    s_armed = on != 0;
    // Unarmed, the machine's entries stay the defaults, which the dispatcher
    // and the store paths pass over without a call.
    g_core_debug_hooks.parity_trace_is_armed =
        s_armed ? parity_trace_is_armed : kCoreDebugHookDefaults.parity_trace_is_armed;
    g_core_debug_hooks.parity_trace_note_write =
        s_armed ? parity_trace_note_write : kCoreDebugHookDefaults.parity_trace_note_write;
    // Called once both entries are in place, so whatever reacts to the change finds a matching
    // pair.
    core_debug_hooks_changed();
}

int parity_trace_is_armed(void) { return s_armed; }
int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_parity_seq; }
uint64_t parity_trace_reads_total(void) { return s_rseq; }
int parity_trace_watch_count(void) { return s_watch_count; }

// Empties both rings and lifts the freeze but keeps the configuration and the armed state, so an
// armed trace starts recording again at once.
void parity_trace_reset(void) {
    s_parity_seq = 0;
    s_rseq = 0;
    s_frozen = 0;
    s_last_current_tcb = 0;
    diag_ring_zero(s_parity_ring, sizeof(ParityEvent) * PARITY_TRACE_CAPACITY);
    diag_ring_zero(s_rring, sizeof(ParityEvent) * PARITY_TRACE_CAPACITY);
    clear_watch_writes();
}

void parity_trace_record(uint32_t kind, uint32_t value, uint32_t ra, uint32_t sp, uint32_t arg,
                         ParityTraceReader read32, CPUState *cpu) {
    if (!s_armed || s_frozen || !read32) return;
    // The BIOS keeps a pointer to its process table at 0x108; its first
    // word is the running thread's control block.
    const uint32_t table = read32(cpu, 0x108);
    const uint32_t current = table ? read32(cpu, table) : 0;
    // Stored before the filter below, so that stores made while another thread runs are credited
    // to that thread and not to the watched one.
    s_last_current_tcb = current;
    // With a watched thread set, events of other threads leave here, before the trigger test, and
    // so cannot freeze the trace. A watched thread of 0 accepts all threads.
    if (s_watched_tcb && current != s_watched_tcb) return;
    const uint64_t seq = s_parity_seq;
    ParityEvent &e = s_parity_ring[seq & (PARITY_TRACE_CAPACITY - 1)];
    e.seq = seq;
    e.frame = parity_host_frame();
    e.kind = kind;
    e.cycle = parity_host_cycle();
    e.current_tcb = current;
    e.value = value;
    e.ra = ra;
    e.sp = sp;
    e.tcb_epc = s_watched_tcb ? read32(cpu, s_watched_tcb + s_epc_off) : 0;
    e.tcb_state = s_watched_tcb ? read32(cpu, s_watched_tcb + s_state_off) : 0;
    e.arg = arg;
    for (int i = 0; i < PARITY_TRACE_WATCHES; ++i) {
        e.watch_value[i] = (i < s_watch_count && s_watch[i]) ? read32(cpu, s_watch[i]) : 0;
        copy_watch_writes(e, i);
    }
    s_parity_seq = seq + 1;
    // The test looks at arg whatever the kind. The event is already counted, so it stays as the
    // newest one, with its original kind replaced by 6, "trigger".
    if (s_trigger && arg == s_trigger) {
        s_frozen = 1;
        e.kind = 6;
    }
}

void parity_trace_note_write(uint32_t address, uint32_t length, uint32_t store_pc) {
    if (!s_armed || s_frozen) return;
    // The loop does not stop at the first match: an 8-byte store at 0x800CD3F8 updates the watches
    // 0x800CD3F8 and 0x800CD3FC alike.
    for (int i = 0; i < s_watch_count; ++i) {
        if (!overlaps(address, length, s_watch[i])) continue;
        s_wpc[i] = store_pc;
        s_wcycle[i] = parity_host_cycle();
        s_wframe[i] = parity_host_frame();
        s_wtcb[i] = s_last_current_tcb;
    }
}

void parity_trace_note_read(uint32_t address, uint32_t a, uint32_t b) {
    if (!s_armed || s_frozen) return;
    // Unlike a store, a read is tied to the first watch word it touches, and the event carries the
    // last writer of that word alone.
    int w = -1;
    for (int i = 0; i < s_watch_count && w < 0; ++i)
        if (overlaps(address, 4, s_watch[i])) w = i;
    if (w < 0) return;
    ParityEvent &e = s_rring[s_rseq & (PARITY_TRACE_CAPACITY - 1)];
    // The slot may hold an older event, and most of its fields are not set below.
    std::memset(&e, 0, sizeof e);
    e.seq = s_rseq;
    e.frame = parity_host_frame();
    e.cycle = parity_host_cycle();
    e.value = address;
    e.ra = a;
    e.sp = b;
    copy_watch_writes(e, w);
    ++s_rseq;
}

uint32_t parity_trace_get(ParityEvent *out, uint32_t count) {
    return newest(s_parity_ring, s_parity_seq, out, count);
}

uint32_t parity_trace_reads_get(ParityEvent *out, uint32_t count) {
    return newest(s_rring, s_rseq, out, count);
}

const char *parity_kind_str(uint32_t kind) {
    // The order is the numbering of the kinds; index 6 must remain the one parity_trace_record
    // writes on a trigger.
    static const char *const names[] = {"dispatch", "changethread", "rfe",    "yield",
                                        "save",     "restore",      "trigger"};
    return kind < 7 ? names[kind] : "?";
}

int parity_trace_parse_watch_list(const char *text, uint32_t *out, int max) {
    int n = 0;
    for (const char *p = text; p && *p && n < max;) {
        const char *comma = std::strchr(p, ',');
        const size_t len = comma ? size_t(comma - p) : std::strlen(p);
        // Empty items and items of 32 characters or more are skipped without taking a place:
        // "0x10,,0x20" gives two words. An item that is not a number is stored as 0.
        if (len > 0 && len < 32) {
            char item[32];
            std::memcpy(item, p, len);
            item[len] = '\0';
            out[n++] = uint32_t(std::strtoul(item, nullptr, 0));
        }
        if (!comma) break;
        p = comma + 1;
    }
    return n;
}

void parity_trace_arm_from_env(void) {
    const bool parity = env_on("PSX_PARITY_TRACE");
    if (parity) {
        const uint32_t tcb = env_u32("PSX_PARITY_TCB", 0xA000E35Cu);
        const uint32_t trigger = env_u32("PSX_PARITY_TRIGGER", 0x800CD3F8u);
        uint32_t watches[PARITY_TRACE_WATCHES] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                                  0x800CD3FCu, 0x800CD404u, 0x800200F4u};
        int count = PARITY_TRACE_WATCHES;
        const char *list = std::getenv("PSX_PARITY_WATCH");
        // A shorter list overwrites the first defaults; those left behind it lie past count, and
        // parity_trace_config stores 0 in their place.
        if (list && *list) count = parity_trace_parse_watch_list(list, watches, PARITY_TRACE_WATCHES);
        parity_trace_config(tcb, trigger, 136, 0, watches, count);
        parity_trace_arm(1);
        psx_message_out("parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)", tcb, trigger, count);
    }
    // The parity trace brings the device trace with it, while PSX_DEVTRACE arms the device trace
    // alone.
    if (parity || env_on("PSX_DEVTRACE")) {
        device_trace_arm(1);
        psx_message_out("device-event trace ARMED");
    }
}

}  // extern "C"
