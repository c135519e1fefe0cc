// The I/O register read and write rings, the GP1 ring, the read-range
// table and the range-list parser.

#include "debug/io_trace_store.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "debug/diag_ring_memory.h"

// Keeps three fixed-length rings and the table of armed read ranges. mmio_trace_reset_at_start
// maps and empties the rings; after that the append functions copy in the caller's record, number
// it from seq and step head, while appends made earlier are dropped. The parser turns text into
// pairs of physical addresses and leaves installing them to its caller. Nothing here locks, so
// calls on the same ring must not overlap.
static_assert(sizeof(MmioTraceRecord) == 80, "I/O access record layout");
static_assert(sizeof(Gp1TraceRecord) == 80, "GP1 record layout");

Gp1TraceRing g_gp1_trace;
MmioTraceRing g_mmio_rtrace;
MmioTraceRing g_mmio_trace;
MmioRange g_mmio_rtrace_ranges[MMIO_RTRACE_MAX_RANGES];
int g_mmio_rtrace_range_count;

void mmio_trace_ring_clear(MmioTraceRing *ring) {
    ring->seq = 0;
    ring->head = 0;
    diag_ring_zero(ring->records, sizeof(MmioTraceRecord) * MMIO_TRACE_LEN);
}

void mmio_trace_reset_at_start(void) {
    for (MmioTraceRing *r : {&g_mmio_rtrace, &g_mmio_trace}) {
        // A ring that is already mapped keeps its memory on a later start and is just emptied.
        if (!r->records) r->records = diag_ring_map_array<MmioTraceRecord>(MMIO_TRACE_LEN);
        mmio_trace_ring_clear(r);
    }
    if (!g_gp1_trace.records) g_gp1_trace.records = diag_ring_map_array<Gp1TraceRecord>(GP1_TRACE_LEN);
    gp1_trace_clear();
    g_mmio_rtrace_ranges[0] = MmioRange{0x1F801800u, 0x1F801804u};
    g_mmio_rtrace_ranges[1] = MmioRange{0x1F801070u, 0x1F801078u};
    g_mmio_rtrace_range_count = 2;
}

void gp1_trace_clear(void) {
    g_gp1_trace.seq = 0;
    g_gp1_trace.head = 0;
    diag_ring_zero(g_gp1_trace.records, sizeof(Gp1TraceRecord) * GP1_TRACE_LEN);
}

void gp1_trace_append(const Gp1TraceRecord *record) {
    Gp1TraceRing &g = g_gp1_trace;
    if (!g.records || !record) return;
    Gp1TraceRecord r = *record;
    // seq keeps counting while head wraps: after a clear, record 524288 lands in slot 0 and
    // replaces record 0.
    r.seq = g.seq++;
    g.records[g.head] = r;
    g.head = (g.head + 1) % GP1_TRACE_LEN;
}

void mmio_trace_ring_append(MmioTraceRing *ring, const MmioTraceRecord *record) {
    if (!ring || !ring->records || !record) return;
    MmioTraceRecord r = *record;
    r.seq = ring->seq++;
    ring->records[ring->head] = r;
    ring->head = (ring->head + 1) % MMIO_TRACE_LEN;
}

namespace {

const char *skip_space(const char *p) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    return p;
}

// One number with C base rules after optional white space; false for a
// sign, no digits or overflow.
bool read_number(const char **p, uint32_t *out) {
    const char *s = skip_space(*p);
    if (*s == '-') return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 0);
    if (end == s || errno == ERANGE) return false;
    *out = uint32_t(v) & 0x1FFFFFFFu;
    *p = end;
    return true;
}

}  // namespace

extern "C" int psx_debug_parse_trace_ranges(const char *text, uint32_t (*out)[2], int max) {
    if (!text || !out || max < 0) return -1;
    const char *p = skip_space(text);
    if (!*p) return 0;
    int n = 0;
    for (;;) {
        uint32_t lo, hi;
        if (!read_number(&p, &lo)) return -1;
        p = skip_space(p);
        if (*p != ',') return -1;
        ++p;
        if (!read_number(&p, &hi)) return -1;
        // Both ends are masked by now: 0x80001000,0xA0002000 becomes 0x1000,0x2000 and passes,
        // while 0,0x20000000 becomes 0,0 and is refused.
        if (lo >= hi) return -1;
        // Tested after the pair has been read, so bad text in a surplus range gives -1, not -2.
        // Pairs stored earlier stay in out after either failure.
        if (n == max) return -2;
        out[n][0] = lo;
        out[n][1] = hi;
        ++n;
        p = skip_space(p);
        if (!*p) return n;
        if (*p != ';') return -1;
        // A ';' promises another range, so a trailing one is an error.
        p = skip_space(p + 1);
        if (!*p) return -1;
    }
}
