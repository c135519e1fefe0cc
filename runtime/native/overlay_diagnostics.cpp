// The overlay loader's diagnostics: a ring of the last 16,384 native calls,
// an optional table of the hottest native functions, an optional ring of
// 65,536 register fingerprints taken around native and interpreted runs of
// candidate addresses, and the JSON texts the debug server shows of them and
// of the candidates.

#include "native/overlay_diagnostics.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "base/crc32.h"
#include "core/core_debug_hooks.h"
#include "core/text_appender.h"
#include "native/overlay_cache_index.h"
#include "native/overlay_loader.h"
#include "native/overlay_loader_state.h"
#include "native/overlay_manifest.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace ovl {
namespace {

// Keeps evidence of what overlay dispatch did and turns it into JSON. A native call opens a ring
// record with native_ring_begin and marks it with native_ring_returned once it comes back, while
// native_hot_count tallies the function. Around a run, the caller takes a register snapshot first
// and hands it to overlay_fp_log afterwards, which stores both sides with their CRCs. The dump
// functions read these static tables and the loader's candidate list, recomputing CRCs from RAM so
// stored and present code can be compared. diagnostics_reset must come before
// diagnostics_read_settings, because it also switches the hot table off.
constexpr uint32_t kRingSize = 16384;
// Both ring sizes must stay powers of two: slots are picked with "& (size - 1)", not with a
// modulo.
constexpr uint32_t kFpSize = 65536;
// Tied to the 0xFF mask in native_hot_count; changing one without the other leaves slots unused or
// indexes past the table.
constexpr int kHotSlots = 256;

struct OverlayNativeCall {
    uint32_t address;
    uint32_t crc;
    uint64_t frame;
    // Counts from 1, so 0 marks a slot that was never written and ends the dump.
    uint64_t seq;
    // Stays 0 until native_ring_returned, so a record still showing 0 belongs to a call that has
    // not come back.
    int32_t returned;
};

struct OverlayFingerprint {
    uint64_t seq;
    uint64_t cycle;
    uint32_t address;
    uint32_t in_crc, out_crc;
    int32_t native;
    // Words 0 to 31 are the general registers, 32 is hi and 33 is lo; regs_crc and the JSON arrays
    // rely on this order.
    uint32_t in_regs[34];
    uint32_t out_regs[34];
};

struct HotSlot {
    uint32_t address;
    uint64_t count;
};

OverlayNativeCall s_nring[kRingSize];
uint32_t s_nring_pos;
uint64_t s_nring_seq;
HotSlot s_native_hot[kHotSlots];
int32_t s_hot_enabled;
OverlayFingerprint s_fp[kFpSize];
uint64_t s_fp_seq;
// -1 means the environment has not been read yet; overlay_fp_enabled then settles it to 0 or 1.
int32_t s_fp_on = -1;  // read once

// Skips register 0, which is constant zero on MIPS: 31 registers plus hi and lo make 33 words, or
// 132 bytes.
uint32_t regs_crc(const uint32_t regs[34]) {
    return crc32_compute(reinterpret_cast<const uint8_t *>(regs + 1), 132);
}

void snap_words(uint32_t out[34], const CPUState *cpu) {
    memcpy(out, cpu->gpr, sizeof cpu->gpr);
    out[32] = cpu->hi;
    out[33] = cpu->lo;
}

// CRC of the entry's ranges as RAM holds them now; false when a range
// does not fit in RAM.
bool live_crc(const OverlayManifestEntry &e, uint32_t *crc) {
    *crc = 0;
    const uint8_t *ram = memory_get_ram_ptr();
    if (!ram || e.range_count == 0) return false;
    // Starting from all ones and inverting once at the end chains the ranges into one CRC, as if
    // their bytes lay back to back. The order of the ranges therefore matters.
    uint32_t running = 0xFFFFFFFFu;
    for (int i = 0; i < e.range_count; ++i) {
        // Checked before the bytes are read. On this exit *crc is still the 0 set at the top, not
        // a partial value.
        if (!overlay_range_fits(e.range_start[i], e.range_len[i])) return false;
        running =
            crc32_update(running, ram + (e.range_start[i] & 0x1FFFFFFFu & g_psx_ram_mask), e.range_len[i]);
    }
    *crc = ~running;
    return true;
}
bool live_crc(const OverlayCandidate &c, uint32_t *crc) { return live_crc(c.code, crc); }

}  // namespace

// Returns the slot, which the caller must keep for native_ring_returned, since nested calls move
// the position on. The position runs freely and is masked on use: call number 16,385 lands in slot
// 0 again and replaces the oldest record.
uint32_t native_ring_begin(uint32_t address, uint32_t crc) {
    const uint32_t slot = s_nring_pos++ & (kRingSize - 1);
    s_nring[slot] = {address, crc, uint64_t(s_frame_count), ++s_nring_seq, 0};
    return slot;
}

void native_ring_returned(uint32_t slot) { s_nring[slot].returned = 1; }

// One slot per hash and no chaining, so a newcomer evicts the previous owner and starts from zero.
// For example, 0x1000 and 0x1400 both hash to slot 0; after five calls of the first, one call of
// the second leaves 0x1400 with a count of 1.
void native_hot_count(uint32_t physical) {
    if (!s_hot_enabled) return;
    HotSlot &h = s_native_hot[((physical >> 2) * 0x9E3779B1u) & 0xFFu];
    if (h.address != physical) h = {physical, 0};
    ++h.count;
}

// Unset, empty or a value starting with '0' leaves the table off; other values turn it on.
void diagnostics_read_settings(void) {
    const char *v = getenv("PSX_RUNTIME_PERF_DIAG");
    s_hot_enabled = v && v[0] && v[0] != '0';
}

void diagnostics_reset(void) {
    memset(s_nring, 0, sizeof s_nring);
    s_nring_pos = 0;
    s_nring_seq = 0;
    memset(s_native_hot, 0, sizeof s_native_hot);
    s_hot_enabled = 0;
    // The fingerprint records themselves need no clearing: overlay_loader_write_fp_file derives
    // how many to write from this number, so 0 hides the old ones.
    s_fp_seq = 0;
    s_fp_on = -1;
}

}  // namespace ovl

using namespace ovl;

extern "C" {

int overlay_fp_enabled(void) {
    if (s_fp_on < 0) {
        const char *v = getenv("PSX_OVERLAY_FP_LOG");
        s_fp_on = v && v[0] && v[0] != '0';
    }
    return s_fp_on;
}

void overlay_regs_snap(OverlayRegsSnap *snapshot, const CPUState *cpu) {
    memcpy(snapshot->r, cpu->gpr, sizeof snapshot->r);
    snapshot->hi = cpu->hi;
    snapshot->lo = cpu->lo;
}

// The before snapshot must be taken ahead of the run, because cpu already holds the results here.
// Sequence numbers start at 0 in this log, and the oldest record is overwritten once 65,536 are
// held.
void overlay_fp_log(uint32_t address, const OverlayRegsSnap *before, CPUState *after, int native) {
    OverlayFingerprint &f = s_fp[s_fp_seq & (kFpSize - 1)];
    f.seq = s_fp_seq++;
    f.cycle = psx_get_cycle_count();
    f.address = address & 0x1FFFFFFFu;
    memcpy(f.in_regs, before->r, sizeof before->r);
    f.in_regs[32] = before->hi;
    f.in_regs[33] = before->lo;
    snap_words(f.out_regs, after);
    f.in_crc = regs_crc(f.in_regs);
    f.out_crc = regs_crc(f.out_regs);
    f.native = native;
}

// Uses the same word order and CRC as the log, so its result can be compared directly with a
// record's in_crc or out_crc.
uint32_t overlay_regs_crc(const CPUState *cpu) {
    uint32_t regs[34];
    snap_words(regs, cpu);
    return regs_crc(regs);
}

int overlay_loader_dump_native_ring(char *buf, int size) {
    TextAppender out{buf, size};
    OverlayDispatchCounters c;
    overlay_loader_dispatch_counters(&c);
    out.add(
        "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
        overlay_loader_get_native_exec(), (unsigned long long)c.calls_total,
        (unsigned long long)c.would_run_native, overlay_loader_native_inprogress());
    // Newest first. The loop stops while there is still room in reserve, so a small buffer loses
    // older records and can still take the closing brackets.
    for (uint32_t i = 0; i < kRingSize && out.left() >= 140; ++i) {
        // Unsigned wraparound makes this work near zero: with the position at 0, "0 - 1 - 0" masks
        // to slot 16383.
        const OverlayNativeCall &r = s_nring[(s_nring_pos - 1 - i) & (kRingSize - 1)];
        if (r.seq == 0) break;
        out.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                i ? "," : "", r.address, r.crc, uint32_t(r.frame), (unsigned long long)r.seq, r.returned);
    }
    out.add("]}");
    return out.len;
}

int overlay_loader_dump_candidates(char *buf, int size) {
    TextAppender out{buf, size};
    out.add("[");
    for (int32_t i = 0; i < s_cand_n && out.left() >= 160; ++i) {
        const OverlayCandidate &c = s_cand[i];
        uint32_t live = 0;
        // live stays 0 when the ranges cannot be read, and fits then keeps it from being reported
        // as a match with a stored CRC of 0.
        const bool fits = live_crc(c, &live);
        out.add(
            "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
            "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
            i ? "," : "", c.code.address, c.state, c.code.range_count, c.code.crc, live,
            fits && live == c.code.crc, uint32_t(c.val_gen), c.code.range_count ? candidate_gen_sum(c) : 0u,
            c.owner, c.diff_passes);
    }
    out.add("]");
    return out.len;
}

int overlay_loader_dump_candidates_at(uint32_t address, char *buf, int size) {
    TextAppender out{buf, size};
    const uint32_t physical = address & 0x1FFFFFFFu;
    out.add("[");
    // The loop index cannot decide the comma here, because candidates at other addresses are
    // skipped before the first one is printed.
    bool first = true;
    for (int32_t i = 0; i < s_cand_n && out.left() >= 180; ++i) {
        const OverlayCandidate &c = s_cand[i];
        if (c.code.address != physical) continue;
        uint32_t live = 0;
        const bool fits = live_crc(c, &live);
        out.add(
            "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%"
            "08X\","
            "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u,"
            "\"device_touch\":%d}",
            first ? "" : ",", i, c.code.address, c.segment, c.state, c.code.range_count, c.code.crc, live,
            fits && live == c.code.crc, uint32_t(c.val_gen), c.code.range_count ? candidate_gen_sum(c) : 0u,
            c.owner, c.diff_passes, c.device_touch);
        first = false;
    }
    out.add("]");
    return out.len;
}

// Shows the cached manifests known for an address, whether or not their modules are loaded. It
// follows the bucket chain, which ends at a negative index.
int overlay_loader_dump_lazy_at(uint32_t address, char *buf, int size) {
    TextAppender out{buf, size};
    const uint32_t physical = address & 0x1FFFFFFFu;
    out.add("{\"recovered_region\":\"0x%08X\",\"entries\":[", overlay_lazy_recovered_region(physical));
    bool first = true;
    for (int r = overlay_lazy_bucket_head(physical); r >= 0 && out.left() >= 320;
         r = overlay_lazy_record(r)->next_in_bucket) {
        const OverlayLazyManifest &rec = *overlay_lazy_record(r);
        const OverlayManifestEntry &e = rec.entry;
        // A bucket can hold records of other addresses too, so the address is compared again.
        if ((e.address & 0x1FFFFFFFu) != physical) continue;
        const OverlayCacheEntry *c = overlay_cache_entry(rec.cache_index);
        const char *slash = strrchr(c->path, '/');
        uint32_t live = 0;
        const bool fits = live_crc(e, &live);
        bool contains = (e.address & 0x1FFFFFFFu) == physical;
        for (int i = 0; i < e.range_count && !contains; ++i) {
            const uint32_t start = e.range_start[i] & 0x1FFFFFFFu;
            contains = physical >= start && physical - start < e.range_len[i];
        }
        // Cache file names are ours ("<region>_<tag>.dll"); anything a JSON
        // string cannot hold as it is becomes '?'.
        char file[sizeof c->path];
        size_t n = 0;
        for (const char *p = slash ? slash + 1 : c->path; *p && n + 1 < sizeof file; ++p) {
            const unsigned char ch = static_cast<unsigned char>(*p);
            file[n++] = (ch < 0x20 || ch >= 0x7F || strchr("\"\\", ch)) ? '?' : char(ch);
        }
        file[n] = '\0';
        out.add(
            "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":\"%s\",\"funcs\":%d,"
            "\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"contains\":%"
            "d}",
            first ? "" : ",", r, rec.cache_index, c->region, e.address, file, c->function_count,
            c->indexed_count, overlay_loaded_paths_contains(c->path) ? 1 : 0, e.crc, live,
            fits && live == e.crc, contains ? 1 : 0);
        first = false;
    }
    out.add("]}");
    return out.len;
}

int overlay_loader_write_fp_file(const char *path) {
    FILE *f = path ? fopen(path, "w") : nullptr;
    if (!f) return -1;
    // Once the ring has wrapped, the oldest records are gone. After 70,000 logs, 65,536 are kept
    // and the file begins at sequence 4464, oldest first.
    const uint64_t kept = s_fp_seq < kFpSize ? s_fp_seq : kFpSize;
    fputs("[", f);
    int written = 0;
    for (uint64_t s = s_fp_seq - kept; s < s_fp_seq; ++s) {
        const OverlayFingerprint &r = s_fp[s & (kFpSize - 1)];
        fprintf(f,
                "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                "\"native\":%d,\"in_regs\":[",
                written ? ",\n" : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.address,
                r.in_crc, r.out_crc, r.native);
        for (int i = 0; i < 34; ++i) fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.in_regs[i]);
        fputs("],\"out_regs\":[", f);
        for (int i = 0; i < 34; ++i) fprintf(f, "%s\"0x%08X\"", i ? "," : "", r.out_regs[i]);
        fputs("]}", f);
        ++written;
    }
    fputs("]\n", f);
    fclose(f);
    return written;
}

// Equal counts go to the lowest slot, because a later one must be strictly greater. Either pointer
// may be null, and the counts are cleared even then.
void overlay_loader_take_hot_native(uint32_t *address, uint64_t *count) {
    int best = -1;
    for (int i = 0; i < kHotSlots; ++i)
        if (s_native_hot[i].count && (best < 0 || s_native_hot[i].count > s_native_hot[best].count)) best = i;
    if (address) *address = best >= 0 ? s_native_hot[best].address : 0;
    if (count) *count = best >= 0 ? s_native_hot[best].count : 0;
    // The address stays in the slot with a zero count, which the search above treats as empty.
    for (HotSlot &h : s_native_hot) h.count = 0;
}

}  // extern "C"
