// The write-trace stores, their range table and the start-up reading of
// PSX_WTRACE_BOOT_RANGES (extra ranges for the boot log and the
// transition ring).

#include "debug/write_trace_store.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "debug/debug_shared_constants.h"
#include "debug/diag_ring_memory.h"

// Sizes include tail padding: here 8 bytes of seq, 23 words and two single bytes make 102, rounded
// up to 104 by the 8-byte alignment of seq. A new field must be matched in these checks.
static_assert(sizeof(WtraceRecord) == 104, "write record layout");
static_assert(sizeof(WtraceAllRecord) == 32, "all-writes record layout");
static_assert(sizeof(WtraceTransRecord) == 72, "transition record layout");

WtraceState g_wtrace;

namespace {

using debug_shared_constants::kPhys;

constexpr WtraceRange kDefaultRanges[WTRACE_DEFAULT_RANGES] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04}, {0xE044, 0xE054},   {0x66940, 0x66954}, {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},   {0x755A, 0x755C},   {0x7520, 0x7524},   {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},   {0x72F0, 0x72F4},   {0xB9D0, 0xB9F0},   {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40}, {0xB4E50, 0xB4E68}, {0xB4ECC, 0xB4ED4}, {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

const char *skip_blanks(const char *p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// One hexadecimal number as strtoul reads it; false when no digits.
bool read_hex(const char **p, uint32_t *out) {
    // On failure neither *p nor *out changes. On success the value is masked with kPhys, so the
    // caller's comparison of lo and hi sees masked addresses.
    char *end = nullptr;
    const unsigned long v = std::strtoul(*p, &end, 16);
    if (end == *p) return false;
    *out = uint32_t(v) & kPhys;
    *p = end;
    return true;
}

}  // namespace

// Reads "lo-hi" pairs separated by commas, blanks allowed around each part: "1000-1010, 2000-2004"
// returns 2. The first mistake refuses the whole text, though ranges parsed before it may already
// be in out.
int wtrace_parse_env_ranges(const char *text, char *err, int err_size, WtraceRange *out) {
    int n = 0;
    const char *p = text;
    for (;;) {
        // Tested before the next pair is read, so a comma after the eighth range gives this
        // message even when nothing follows it.
        if (n == WTRACE_ENV_MAX_RANGES) {
            std::snprintf(err, size_t(err_size), "more than %d ranges", WTRACE_ENV_MAX_RANGES);
            return -1;
        }
        const int index = n + 1;
        uint32_t lo = 0, hi = 0;
        p = skip_blanks(p);
        if (!read_hex(&p, &lo)) break;
        p = skip_blanks(p);
        if (*p != '-') break;
        p = skip_blanks(p + 1);
        if (!read_hex(&p, &hi)) break;
        if (lo >= hi) {
            std::snprintf(err, size_t(err_size), "range %d: hi must exceed lo (physical)", index);
            return -1;
        }
        if (out) out[n] = WtraceRange{lo, hi};
        ++n;
        p = skip_blanks(p);
        if (*p == '\0') return n;
        if (*p != ',') {
            // n has already been advanced, so the message names the range that should have
            // followed: "10-20 30-40" reports range 2.
            std::snprintf(err, size_t(err_size), "range %d: expected hex lo-hi", n + 1);
            return -1;
        }
        ++p;
    }
    std::snprintf(err, size_t(err_size), "range %d: expected hex lo-hi", n + 1);
    return -1;
}

// Sequence numbers restart at 0 together with the head, so the next record is number 0 in slot 0.
void wtrace_ring_reset(void) {
    g_wtrace.ring_seq = 0;
    g_wtrace.ring_head = 0;
    diag_ring_zero(g_wtrace.ring, sizeof(WtraceRecord) * WTRACE_RING_LEN);
}

void wtrace_boot_reset(void) {
    g_wtrace.boot_total = 0;
    g_wtrace.boot_count = 0;
    diag_ring_zero(g_wtrace.boot, sizeof(WtraceRecord) * WTRACE_BOOT_LEN);
}

void wtrace_all_reset(void) {
    g_wtrace.all_seq = 0;
    g_wtrace.all_head = 0;
    diag_ring_zero(g_wtrace.all, sizeof(WtraceAllRecord) * WTRACE_ALL_LEN);
}

// There is no head to reset here, since the slot of a transition record is derived from its
// sequence number.
void wtrace_trans_reset(void) {
    g_wtrace.trans_seq = 0;
    diag_ring_zero(g_wtrace.trans, sizeof(WtraceTransRecord) * WTRACE_TRANS_LEN);
}

void wtrace_reset_at_start(void) {
    WtraceState &w = g_wtrace;
    // A store mapped by an earlier start is reused, and the resets below empty it. Mapping has to
    // come first so that a fresh store is there to be reset.
    if (!w.ring) w.ring = diag_ring_map_array<WtraceRecord>(WTRACE_RING_LEN);
    if (!w.boot) w.boot = diag_ring_map_array<WtraceRecord>(WTRACE_BOOT_LEN);
    if (!w.all) w.all = diag_ring_map_array<WtraceAllRecord>(WTRACE_ALL_LEN);
    if (!w.trans) w.trans = diag_ring_map_array<WtraceTransRecord>(WTRACE_TRANS_LEN);
    wtrace_ring_reset();
    wtrace_boot_reset();
    wtrace_all_reset();
    wtrace_trans_reset();
    // Only the first WTRACE_DEFAULT_RANGES entries are rewritten; whatever lies behind them is out
    // of use because range_count is set to match.
    std::memcpy(w.ranges, kDefaultRanges, sizeof kDefaultRanges);
    w.range_count = WTRACE_DEFAULT_RANGES;
    // Both counts begin at 1 and grow by the environment ranges, so two accepted ranges make each
    // 3.
    w.boot_range_count = 1;
    w.trans_range_count = 1;
    w.env_ranges = 0;
    w.env_error[0] = '\0';
    const char *env = std::getenv("PSX_WTRACE_BOOT_RANGES");
    if (!env || !*env) return wtrace_ranges_changed();
    WtraceRange parsed[WTRACE_ENV_MAX_RANGES];
    // All or nothing: on a refusal env_ranges stays 0 and the reason remains in env_error after
    // the message, while the default ranges are still armed.
    const int n = wtrace_parse_env_ranges(env, w.env_error, int(sizeof w.env_error), parsed);
    if (n < 0) {
        psx_message_out("PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed", w.env_error);
        std::fflush(stdout);
        wtrace_ranges_changed();
        return;
    }
    // Kept in a list of their own, apart from the armed ranges, so that the store path can treat
    // the two kinds differently.
    std::memcpy(w.env_list, parsed, sizeof(WtraceRange) * size_t(n));
    w.env_ranges = n;
    w.boot_range_count += n;
    w.trans_range_count += n;
    wtrace_ranges_changed();
}

void wtrace_ranges_changed(void) {
    WtraceState &w = g_wtrace;
    // Rebuilt from nothing because several ranges can share a page; clearing the bits of one
    // removed range could hide another.
    std::memset(w.page_bits, 0, sizeof w.page_bits);
    // 64 words of 32 bits give 2,048 pages; the part of a range above them gets no bit.
    const uint32_t pages = uint32_t(sizeof w.page_bits * 8);
    auto mark = [&](const WtraceRange &r) {
        // Also keeps hi - 1 from wrapping when hi is 0.
        if (r.lo >= r.hi) return;
        // hi is exclusive, hence hi - 1: a range ending at 0x2000 does not mark page 2. The
        // default range 0x79DF0 to 0x79E04 marks only page 0x79, which is word 3, bit 25.
        for (uint32_t page = r.lo >> 12; page <= ((r.hi - 1) >> 12) && page < pages; ++page)
            w.page_bits[page >> 5] |= 1u << (page & 31);
    };
    for (int i = 0; i < w.range_count; ++i) mark(w.ranges[i]);
    for (int i = 0; i < w.env_ranges; ++i) mark(w.env_list[i]);
}

void wtrace_record_write(const WtraceRecord *record) {
    WtraceState &w = g_wtrace;
    if (!w.ring || !record) return;
    WtraceRecord r = *record;
    r.seq = w.ring_seq++;
    w.ring[w.ring_head] = r;
    w.ring_head = (w.ring_head + 1) % WTRACE_RING_LEN;
    // The same record is numbered a second time, because the boot log also takes writes that never
    // enter the ring and so counts on its own.
    r.seq = w.boot_total++;
    // boot_total goes on counting once the log is full, so the total less boot_count tells how
    // many writes were not kept.
    if (w.boot_count < WTRACE_BOOT_LEN) w.boot[w.boot_count++] = r;
}

// Shares the numbering and the limit of the boot half of wtrace_record_write but leaves the write
// ring untouched.
void wtrace_record_boot(const WtraceRecord *record) {
    WtraceState &w = g_wtrace;
    if (!w.boot || !record) return;
    WtraceRecord r = *record;
    r.seq = w.boot_total++;
    if (w.boot_count < WTRACE_BOOT_LEN) w.boot[w.boot_count++] = r;
}

void wtrace_record_all(const WtraceAllRecord *record) {
    WtraceState &w = g_wtrace;
    if (!w.all || !record) return;
    WtraceAllRecord r = *record;
    r.seq = w.all_seq++;
    w.all[w.all_head] = r;
    // The head names the next slot to fill, which after a full turn is also the oldest record.
    w.all_head = (w.all_head + 1) % WTRACE_ALL_LEN;
}

void wtrace_record_transition(const WtraceTransRecord *record) {
    WtraceState &w = g_wtrace;
    if (!w.trans || !record) return;
    WtraceTransRecord r = *record;
    r.seq = w.trans_seq++;
    // The mask stands in for a modulo because the length is a power of two: record 1,048,576 lands
    // in slot 0 again, over record 0.
    w.trans[r.seq & (WTRACE_TRANS_LEN - 1)] = r;
}
