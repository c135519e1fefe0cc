// Probe of calls that cross between interpreted and translated code at
// watched addresses: per-frame crossing counts, mixed-call depth and host
// stack use, a summary ring and a detail ring, a JSON report, and a trip
// that stops the run when the armed thresholds are exceeded.

#include <cstdlib>
#include <cstring>

#include "base/fatal_halt.h"
#include "core/dirty_ram_dispatch.h"
#include "core/dispatch_neighbours.h"
#include "core/interp_diag.h"
#include "core/io_registers.h"
#include "core/text_appender.h"
#include "platform/thread.h"
#include "psx_cycles.h"

namespace {

constexpr int kMaxWatch = 32;
constexpr uint32_t kSumLen = 512, kDetLen = 16384, kDetailTail = 24;
constexpr uint8_t kOpRes = 6, kSiteBefore = 20, kSiteAfter = 21;

struct SumEntry {
    uint32_t frame, crossings, a954;
    int32_t dmax;
    uint32_t stk_kb;
    uint64_t cycles;
};
struct DetEntry {
    uint32_t frame;
    uint64_t cycle;
    uint32_t src, tgt, ds, sp, ra, stk_kb, ist, imk;
    uint16_t depth;
    uint8_t op, site;
};

uint32_t s_watch[kMaxWatch];
int s_watch_n;
// Set once a list has been taken, from the environment or by dirty_ram_xprobe_watch_set, so an
// explicit list is not overwritten by the variable later.
bool s_watch_decided;
bool s_env_settings_read;
int s_tripped;
uint32_t s_trip_frame;

bool s_have_frame;
uint32_t s_frame, s_crossings, s_a954, s_stk_kb;
int32_t s_dmax;
uint64_t s_frame_cycle;
bool s_first_depth_seen;
uint32_t s_first_depth_frame;
uint64_t s_first_depth_cycle;
uint64_t s_frame_first_det;  // detail sequence of the current frame's first entry

SumEntry s_sum[kSumLen];
DetEntry s_det[kDetLen];

// Replaces the whole list; null or empty text clears it. Parsing stops at the first malformed
// number and keeps those before it: "0x8001A954, 12x, 0x80046264" leaves just 0x1A954. Base 0
// accepts decimal, hex and octal, and numbers beyond kMaxWatch are dropped.
void parse_list(const char *list) {
    s_watch_n = 0;
    if (!list) return;
    const char *p = list;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == ',' || *p == ';') ++p;
        if (!*p) return;
        char *end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p || (*end && *end != ' ' && *end != '\t' && *end != ',' && *end != ';')) return;
        if (s_watch_n < kMaxWatch) s_watch[s_watch_n++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
}

void decide_watch() {
    if (s_watch_decided) return;
    s_watch_decided = true;
    parse_list(std::getenv("PSX_XPROBE_WATCH"));
}

void read_env_int(const char *name, int *out) {
    const char *v = std::getenv(name);
    if (v && *v) *out = int(std::strtol(v, nullptr, 0));
}

bool watched(uint32_t phys) {
    for (int i = 0; i < s_watch_n; ++i)
        if (s_watch[i] == phys) return true;
    return false;
}

// Writes the summary of the current frame but leaves its counters running, so the report can call
// it in the middle of a frame; the note that opens the next frame resets them. The cycles run from
// the frame's first watched note, not from the start of the frame.
void close_frame() {
    if (!s_have_frame) return;
    s_sum[g_xsum_seq % kSumLen] =
        SumEntry{s_frame, s_crossings, s_a954, s_dmax, s_stk_kb, psx_get_cycle_count() - s_frame_cycle};
    ++g_xsum_seq;
}

const char *op_name(uint8_t op) {
    static const char *const names[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};
    return op < 7 ? names[op] : "?";
}

// Leaves the object open, so the caller can add fields of its own before the closing brace.
void det_fields(TextAppender &o, const DetEntry &e) {
    o.add(
        "{\"f\": %u, \"cyc\": %llu, \"op\": \"%s\", \"site\": %u, \"src\": \"0x%08X\", \"tgt\": \"0x%08X\", "
        "\"ds\": \"0x%08X\", \"sp\": \"0x%08X\", \"ra\": \"0x%08X\", \"d\": %u, \"stk\": %u",
        e.frame, (unsigned long long)e.cycle, op_name(e.op), unsigned(e.site), e.src, e.tgt, e.ds, e.sp, e.ra,
        unsigned(e.depth), e.stk_kb);
}

}  // namespace

extern "C" {

int g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup;
uint64_t g_xsum_seq, g_xdet_seq;

// Clears the trip so that it can fire again. A threshold of 0 or less switches that test off.
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) {
    s_tripped = 0;
    g_xprobe_frame_trip = frame_trip;
    g_xprobe_stk_kb = stk_kb;
    g_xprobe_warmup = warmup;
}

void dirty_ram_xprobe_watch_set(const char *list) {
    parse_list(list);
    s_watch_decided = true;
}

int dirty_ram_xprobe_watch_get(int i, uint32_t *out) {
    decide_watch();
    if (i < 0 || i >= s_watch_n) return 0;
    if (out) *out = s_watch[i];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) {
    decide_watch();
    return s_watch_n;
}

int dirty_ram_xprobe_tripped(void) { return s_tripped; }

void dirty_ram_xprobe_call_note(const CPUState *cpu, uint32_t target, uint32_t ret, uint8_t after) {
    decide_watch();
    // Read once, before the watch test. A variable that is set replaces the value held at that
    // moment; one that is unset or empty leaves it.
    if (!s_env_settings_read) {
        s_env_settings_read = true;
        read_env_int("PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip);
        read_env_int("PSX_XPROBE_STK_KB", &g_xprobe_stk_kb);
        read_env_int("PSX_XPROBE_WARMUP", &g_xprobe_warmup);
    }
    const uint32_t phys = target & 0x1FFFFFFFu;
    if (!cpu || !watched(phys)) return;
    const uint32_t frame = uint32_t(s_frame_count);
    const bool at_954 = phys == 0x0001A954u;
    if (!s_have_frame || frame != s_frame) {
        close_frame();
        s_have_frame = true;
        s_frame = frame;
        // This note is the frame's first, hence 1. Notes before and after a call count separately,
        // so one call noted on both sides makes two crossings.
        s_crossings = 1;
        s_a954 = at_954 ? 1 : 0;
        s_dmax = 0;
        s_stk_kb = 0;
        // The shared depth counter restarts with the first watched note of a frame, so s_dmax
        // measures nesting within the frame. It is sampled from the second note on.
        g_mixed_depth = 0;
        s_frame_cycle = psx_get_cycle_count();
        s_frame_first_det = g_xdet_seq;
    } else {
        ++s_crossings;
        if (at_954) ++s_a954;
        if (g_mixed_depth > s_dmax) s_dmax = g_mixed_depth;
        if (g_mixed_depth > 0 && !s_first_depth_seen) {
            s_first_depth_seen = true;
            s_first_depth_frame = frame;
            s_first_depth_cycle = psx_get_cycle_count();
        }
    }
    const uint32_t stk = uint32_t(plat_thread_stack_in_use() / 1024);
    if (stk > s_stk_kb) s_stk_kb = stk;
    DetEntry &d = s_det[g_xdet_seq % kDetLen];
    d.frame = frame;
    d.cycle = psx_get_cycle_count();
    d.src = ret;
    d.tgt = target;
    // Before the call this is a0, the first argument; after it, v0, the result.
    d.ds = after ? cpu->gpr[2] : cpu->gpr[4];
    d.sp = cpu->gpr[29];
    d.ra = cpu->gpr[31];
    d.stk_kb = stk;
    d.ist = i_stat;
    d.imk = i_mask;
    // Clamped to the 16-bit field: -1 is stored as 0 and 70000 as 65535.
    d.depth = g_mixed_depth < 0 ? 0 : g_mixed_depth > 0xFFFF ? 0xFFFF : uint16_t(g_mixed_depth);
    d.op = kOpRes;
    d.site = after ? kSiteAfter : kSiteBefore;
    ++g_xdet_seq;

    // The detail entry is stored first, so the ring already holds the note that trips. Comparisons
    // are strict: a frame trip of 100 fires on the 101st crossing. The frame test is done in 64
    // bits, so a negative warmup is already passed at frame 0 instead of turning into a huge
    // unsigned number.
    if (!s_tripped && int64_t(frame) >= int64_t(g_xprobe_warmup) &&
        ((g_xprobe_frame_trip > 0 && s_crossings > uint32_t(g_xprobe_frame_trip)) ||
         (g_xprobe_stk_kb > 0 && stk > uint32_t(g_xprobe_stk_kb)))) {
        s_tripped = 1;
        s_trip_frame = frame;
        psx_fatal_halt(
            "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
            "threshold \xE2\x80\x94 see xprobe rings)");
    }
}

int dirty_ram_xprobe_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    close_frame();
    TextAppender o{buf, size};
    o.add(
        "{\n    \"tripped\": %d,\n    \"trip_frame\": %u,\n    \"mixed_depth_now\": %d,\n"
        "    \"first_depth_frame\": %u,\n    \"first_depth_cycle\": %llu,\n    \"frame_trip\": %d,\n"
        "    \"stk_kb_trip\": %d,\n    \"warmup\": %d,\n    \"watched\": [",
        s_tripped, s_trip_frame, g_mixed_depth, s_first_depth_frame, (unsigned long long)s_first_depth_cycle,
        g_xprobe_frame_trip, g_xprobe_stk_kb, g_xprobe_warmup);
    const uint64_t det_n = g_xdet_seq < kDetLen ? g_xdet_seq : kDetLen;
    bool first = true;
    // Walks from the oldest entry still held. When fewer than 240 bytes remain it ends between
    // entries, so in a small buffer the newest ones are left out.
    for (uint64_t s = g_xdet_seq - det_n; s < g_xdet_seq && o.left() >= 240; ++s) {
        o.add("%s\n        ", first ? "" : ",");
        det_fields(o, s_det[s % kDetLen]);
        o.add("}");
        first = false;
    }
    o.add("\n    ],\n    \"summary\": [");
    const uint64_t sum_n = g_xsum_seq < kSumLen ? g_xsum_seq : kSumLen;
    first = true;
    for (uint64_t s = g_xsum_seq - sum_n; s < g_xsum_seq && o.left() >= 160; ++s) {
        const SumEntry &e = s_sum[s % kSumLen];
        o.add("%s\n        {\"f\": %u, \"cr\": %u, \"a954\": %u, \"dmax\": %d, \"stk\": %u, \"cyc\": %llu}",
              first ? "" : ",", e.frame, e.crossings, e.a954, e.dmax, e.stk_kb, (unsigned long long)e.cycles);
        first = false;
    }
    o.add("\n    ],\n    \"detail\": [");
    uint64_t from;
    // Starts 24 entries before the current frame's first, to show what led up to it: a first entry
    // of 100 and a sequence of 110 give entries 76 to 109. With no entry for the frame it takes
    // just the last 24.
    if (s_have_frame && s_frame_first_det < g_xdet_seq)
        from = s_frame_first_det >= kDetailTail ? s_frame_first_det - kDetailTail : 0;
    else
        from = g_xdet_seq >= kDetailTail ? g_xdet_seq - kDetailTail : 0;
    // Older numbers have been overwritten in the ring: at sequence 20000 the oldest entry held is
    // 3616, so a start of 2976 is raised to that.
    if (from < g_xdet_seq - det_n) from = g_xdet_seq - det_n;
    first = true;
    for (uint64_t s = from; s < g_xdet_seq && o.left() >= 240; ++s) {
        const DetEntry &e = s_det[s % kDetLen];
        o.add("%s\n        ", first ? "" : ",");
        det_fields(o, e);
        o.add(", \"ist\": \"0x%03X\", \"imk\": \"0x%03X\"}", e.ist, e.imk);
        first = false;
    }
    o.add("\n    ]\n  }");
    return o.len;
}

}  // extern "C"
