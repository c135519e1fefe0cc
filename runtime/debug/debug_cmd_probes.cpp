// Probe and watch instruments a debug client arms, reads and clears while
// the game runs: guest PC probes with samples, a cycle stopwatch between two
// guest addresses, the interpreter's boundary-crossing probe, the call-focus
// ring, the instruction-log freeze, two register-smear watches and the two
// small rings the memory and dispatch paths keep.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/messages.h"
#include "core/fntrace.h"
#include "core/interp_diag.h"
#include "core/text_appender.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/diag_ring_memory.h"
#include "psx_cycles.h"
#include "psx_memory.h"

namespace {

// Records what happens at chosen guest addresses and reports it to a debug client as JSON. Running
// code feeds the file-static tables through debug_server_log_probe, debug_cyc_watch_observe and
// debug_call_focus_append; the first two return at once unless their watch is armed. The command
// handlers arm, read and clear those same tables, and debug_probes_env_at_start does the same
// arming from environment variables. Arming a probe or the stopwatch first wipes its old results,
// so a dump covers one run. The remaining commands pass requests to the interpreter's probe, set
// its freeze variables or print rings that other modules keep.
constexpr uint32_t kPhysMask = 0x1FFFFFFFu;

// One probed address with running totals. The last_ fields are overwritten on each hit, and count
// goes on rising after the sample buffer has filled.
struct PcProbeSlot {
    uint32_t pc;
    uint64_t count;
    uint32_t t0_zero, t0_nonzero;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame;
};

// The full argument set of a single hit. Samples from all probes share one buffer in arrival
// order, so pc tells which probe a sample belongs to.
struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};

PcProbeSlot s_pc_probe[16];
// Number of slots in use, 0 to 16. Slots below it hold distinct, nonzero, masked addresses;
// debug_server_log_probe relies on this when it stops at the first match.
int s_pc_probe_n;
uint32_t s_pc_probe_armed;
PcProbeSample s_pc_probe_samples[64];
uint32_t s_pc_probe_sample_n;
// Must not exceed 64, the length of s_pc_probe_samples, because it is the only bound checked
// before a sample is stored.
uint32_t s_pc_probe_sample_max = 32;

// Preset probe lists of guest addresses (list 1 serves every selector value
// other than 0 and 2 to 5).
const uint32_t kPreset1[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                             0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};
const uint32_t kPreset2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154,
                             0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
const uint32_t kPreset3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590,
                             0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
const uint32_t kPreset4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                             0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
const uint32_t kPreset5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C,
                             0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};

// A stopwatch result whose meaning depends on the mode. Without an end address, cycles is the
// absolute cycle count at the hit; with one, it is the time elapsed since the anchor and pc is the
// end address.
struct CycleWatchHit {
    uint32_t hit_index;
    uint32_t pc;
    uint64_t cycles;
};

// The raw forms are kept only to echo the request back; matching uses the masked forms. A masked
// end of 0 selects single-address mode.
uint32_t s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys;
uint32_t s_cyc_watch_armed, s_cyc_watch_in_region;
uint64_t s_cyc_watch_region_start;
uint32_t s_cyc_watch_hits, s_cyc_watch_max_hits = 16;
// Address and cycle of the latest observation, used to drop repeats. A masked address has at most
// 29 bits, so this start value can match none and the first observation always counts.
uint32_t s_cyc_watch_last_phys = 0xFFFFFFFFu;
uint64_t s_cyc_watch_last_cycle = ~0ull;
CycleWatchHit s_cyc_watch_ring[1024];

CallFocusRecord *s_call_focus;  // reserved at server start; pages committed as written
// Total records appended since the last reset, and also the sequence number of the next one.
// Record s lives in slot s % DEBUG_CALL_FOCUS_LEN.
uint64_t s_call_focus_seq;

// Instruction-log freeze on a call target and its register snapshot, and
// the two register-smear watches: armed and reported here; no recorder
// fills them yet.
uint32_t s_insn_freeze_on_target;
uint32_t s_freeze_snap_valid, s_freeze_snap_pc, s_freeze_snap_insn, s_freeze_snap_tcb;
uint32_t s_freeze_snap_gpr[32];
// Address range with an exclusive reading of emptiness: the watch is reported as armed only while
// lo is below hi.
uint32_t s_s3_smear_lo, s_s3_smear_hi, s_s3_smear_excl;
uint32_t s_s3_smear_valid, s_s3_smear_pc, s_s3_smear_insn, s_s3_smear_old, s_s3_smear_new, s_s3_smear_tgt,
    s_s3_smear_frame;
uint32_t s_ra_load_watch;
uint32_t s_ra_load_snap_valid, s_ra_load_snap_pc, s_ra_load_snap_insn, s_ra_load_snap_before_ra,
    s_ra_load_snap_srcaddr;
uint32_t s_ra_load_snap_gpr[32];

// Indexed by MIPS register number, so the order must follow the hardware numbering: entry 29 is sp
// and entry 31 is ra.
const char *const kRegNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Drops probes, totals and samples and disarms. The sample limit is left as it was, so callers
// that want another limit set it themselves.
void pc_probe_reset() {
    std::memset(s_pc_probe, 0, sizeof s_pc_probe);
    std::memset(s_pc_probe_samples, 0, sizeof s_pc_probe_samples);
    s_pc_probe_n = 0;
    s_pc_probe_sample_n = 0;
    s_pc_probe_armed = 0;
}

// Appends a probe unless it is 0, already listed, or the table is full.
void pc_probe_add(uint32_t address) {
    // Keeps the low 29 bits, so the cached and uncached views of one location compare equal:
    // 0x80044580 and 0xA0044580 both become 0x00044580. An address that masks to 0 is rejected
    // too.
    const uint32_t pc = address & kPhysMask;
    if (pc == 0 || s_pc_probe_n >= 16) return;
    for (int i = 0; i < s_pc_probe_n; ++i) {
        if (s_pc_probe[i].pc == pc) return;
    }
    s_pc_probe[s_pc_probe_n] = PcProbeSlot{};
    s_pc_probe[s_pc_probe_n++].pc = pc;
}

// Adds to the table instead of replacing it, so a preset and a typed list can be combined within
// the 16 slots. Preset 1 takes 9 slots and leaves room for 7 more; addresses already present use
// up none.
void pc_probe_add_preset(int selector) {
    const uint32_t *list = kPreset1;
    size_t n = sizeof kPreset1 / sizeof kPreset1[0];
    switch (selector) {
        case 2:
            list = kPreset2, n = sizeof kPreset2 / sizeof kPreset2[0];
            break;
        case 3:
            list = kPreset3, n = sizeof kPreset3 / sizeof kPreset3[0];
            break;
        case 4:
            list = kPreset4, n = sizeof kPreset4 / sizeof kPreset4[0];
            break;
        case 5:
            list = kPreset5, n = sizeof kPreset5 / sizeof kPreset5[0];
            break;
        default:
            break;
    }
    for (size_t i = 0; i < n; ++i) pc_probe_add(list[i]);
}

// Splits at commas, blanks, tabs and newlines; each token read with C base
// rules.
void pc_probe_parse_list(const char *text) {
    // strtok_r writes into the text it splits, hence the private copy. Text beyond 511 characters
    // is cut off.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", text);
    char *save = nullptr;
    for (char *tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save)) {
        // Base 0 reads "0x80044580" as hex, but "80044580" without the prefix as decimal. A token
        // with no leading number gives 0, which pc_probe_add ignores.
        pc_probe_add(uint32_t(std::strtoul(tok, nullptr, 0)));
    }
}

void cmd_pc_probe_arm(int id, const char *line) {
    int n = json_get_int(line, "n", 32);
    // The limits match the sample array: at least one sample, at most its 64 entries.
    if (n < 1) n = 1;
    if (n > 64) n = 64;
    const int qb_intro = json_get_int(line, "qb_intro", 0);
    // Old probes go before the new list is known, so a request that names no usable address ends
    // in the error reply with the earlier probes gone and probing off.
    pc_probe_reset();
    s_pc_probe_sample_max = uint32_t(n);
    // The preset goes in first, so when both sources together exceed 16 addresses it is the tail
    // of pcs that is dropped.
    if (qb_intro != 0) pc_probe_add_preset(qb_intro);
    char pcs[512];
    if (json_get_str(line, "pcs", pcs, sizeof pcs)) pc_probe_parse_list(pcs);
    if (s_pc_probe_n == 0) return debug_reply_error(id, "pc_probe_arm needs pcs=... and/or qb_intro=1..5");
    s_pc_probe_armed = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"qb_intro\":%d}", id,
        s_pc_probe_n, s_pc_probe_sample_max, qb_intro);
}

// Sends one JSON object in several pieces: header, slots, samples, closing brackets. Reading
// changes nothing, so it can be repeated while the probes stay armed.
void cmd_pc_probe_dump(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[", id,
        int(s_pc_probe_armed), s_pc_probe_n, s_pc_probe_sample_max, s_pc_probe_sample_n);
    for (int i = 0; i < s_pc_probe_n; ++i) {
        const PcProbeSlot &p = s_pc_probe[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
            "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%"
            "08X\","
            "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
            i ? "," : "", p.pc, (unsigned long long)p.count, p.t0_zero, p.t0_nonzero, p.last_t0, p.last_fp,
            p.last_v0, p.last_mode, p.last_depth, p.last_ot_base, p.last_ot_index, p.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    for (uint32_t i = 0; i < s_pc_probe_sample_n; ++i) {
        const PcProbeSample &s = s_pc_probe_samples[i];
        debug_server_send_fmt(
            "%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
            "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
            i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
    }
    debug_server_send_line("]}");
}

void cmd_pc_probe_clear(int id, const char *) {
    pc_probe_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Shared by the cyc_watch command and the start-up environment. The armed flag is set last, once
// addresses, counters and the ring are in their starting state.
void cyc_watch_arm(uint32_t anchor, uint32_t end, int n) {
    s_cyc_watch_anchor_raw = anchor;
    s_cyc_watch_anchor_phys = anchor & kPhysMask;
    s_cyc_watch_end_raw = end;
    s_cyc_watch_end_phys = end & kPhysMask;
    // Clamped to the ring's 1024 entries, since debug_cyc_watch_observe uses the hit count as an
    // index. Zero or a negative n becomes 1; 5000 becomes 1024.
    s_cyc_watch_max_hits = n <= 0 ? 1u : (n > 1024 ? 1024u : uint32_t(n));
    s_cyc_watch_hits = 0;
    s_cyc_watch_in_region = 0;
    s_cyc_watch_region_start = 0;
    // Forgets the last observation, so a hit at the same address and cycle as one seen before
    // arming is not mistaken for a repeat.
    s_cyc_watch_last_phys = 0xFFFFFFFFu;
    s_cyc_watch_last_cycle = ~0ull;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    s_cyc_watch_armed = 1;
}

void cmd_cyc_watch(int id, const char *line) {
    uint32_t anchor = 0, end = 0;
    if (!debug_read_addr(line, "pc", &anchor)) return debug_reply_error(id, "cyc_watch requires pc");
    // The end is optional and stays 0 without it, which selects single-address mode.
    debug_read_addr(line, "end", &end);
    cyc_watch_arm(anchor, end, json_get_int(line, "n", 16));
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
        s_cyc_watch_end_phys ? 1 : 0, s_cyc_watch_max_hits);
}

// Works while armed and after the watch has disarmed itself, because filling up clears only the
// armed flag. Entries run from the first hit to the latest.
void cmd_cyc_watch_dump(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,"
        "\"entries\":[",
        id, s_cyc_watch_anchor_raw, s_cyc_watch_anchor_phys, s_cyc_watch_end_raw, s_cyc_watch_end_phys,
        s_cyc_watch_end_phys ? 1 : 0, int(s_cyc_watch_armed), s_cyc_watch_max_hits, s_cyc_watch_hits);
    for (uint32_t i = 0; i < s_cyc_watch_hits; ++i) {
        const CycleWatchHit &h = s_cyc_watch_ring[i];
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "",
                              h.hit_index, h.pc, (unsigned long long)h.cycles);
    }
    debug_server_send_line("]}");
}

// Stops the stopwatch and discards its results. The hit limit and the last observation stay, which
// has no effect as cyc_watch_arm sets both again.
void cmd_cyc_watch_clear(int id, const char *) {
    s_cyc_watch_armed = 0;
    s_cyc_watch_hits = 0;
    s_cyc_watch_anchor_raw = s_cyc_watch_anchor_phys = s_cyc_watch_end_raw = s_cyc_watch_end_phys = 0;
    s_cyc_watch_in_region = 0;
    s_cyc_watch_region_start = 0;
    std::memset(s_cyc_watch_ring, 0, sizeof s_cyc_watch_ring);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_xprobe(int id, const char *) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[56000]);
    if (!buf) return debug_reply_error(id, "oom");
    buf[0] = '\0';
    // The buffer is pasted into the reply as a JSON value, so a result of zero or less is replaced
    // by an empty object to keep the reply well formed.
    if (dirty_ram_xprobe_json(buf.get(), 56000) <= 0) std::snprintf(buf.get(), 56000, "{}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xprobe\":%s}", id, buf.get());
}

void cmd_xprobe_arm(int id, const char *line) {
    const int frame_trip = json_get_int(line, "frame_trip", 0);
    const int stk_kb = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id,
                          frame_trip, stk_kb, warmup);
}

// With targets it sets the watch list and then reports it; without, it only reports. The count is
// the full number even when the printed list is cut short.
void cmd_xprobe_watch(int id, const char *line) {
    char targets[512];
    if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char list[800];
    TextAppender out{list, int(sizeof list)};
    list[0] = '\0';
    // An entry takes 13 characters with its comma, so stopping at 744 leaves room in the 800
    // bytes. After 57 entries the length is 740 and one more is added; at 753 the loop ends, so at
    // most 58 addresses are printed.
    for (int i = 0; i < count && out.len < 744; ++i) {
        uint32_t pc = 0;
        if (dirty_ram_xprobe_watch_get(i, &pc)) out.add("%s\"0x%08X\"", out.len ? "," : "", pc);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
                          count == 0
                              ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                                "regardless of what the game calls; pass targets=0x... to watch\""
                              : "");
}

// Walks a range of sequence numbers, oldest or newest first, and prints the records that pass the
// function and frame filters. Filtered-out records do not use up count, so the walk goes on until
// enough match, the range ends or the buffer is nearly full.
void cmd_call_focus_dump(int id, const char *line) {
    if (!s_call_focus) return debug_reply_error(id, "call_focus not initialized");
    const uint64_t total = s_call_focus_seq;
    // Only the last DEBUG_CALL_FOCUS_LEN records still exist. With a length of 1000 and a total of
    // 1500, available is 1000 and oldest is 500, so valid numbers run from 500 to 1499.
    const uint64_t available = total < DEBUG_CALL_FOCUS_LEN ? total : DEBUG_CALL_FOCUS_LEN;
    const uint64_t oldest = total - available;
    uint64_t seq_lo = oldest, seq_hi = total;
    // Requested bounds are pulled into oldest to total, so a client asking for overwritten or
    // future records gets the nearest existing range. seq_hi is exclusive.
    if (debug_read_num(line, "seq_lo", &seq_lo)) {
        if (seq_lo < oldest) seq_lo = oldest;
        if (seq_lo > total) seq_lo = total;
    }
    if (debug_read_num(line, "seq_hi", &seq_hi)) {
        if (seq_hi < oldest) seq_hi = oldest;
        if (seq_hi > total) seq_hi = total;
    }
    // An exact func takes precedence over the func_lo and func_hi range. Both upper bounds,
    // func_hi and frame_hi, are exclusive.
    uint32_t func = 0, func_lo = 0, func_hi = 0xFFFFFFFFu;
    const bool one_func = debug_read_addr(line, "func", &func) != 0;
    debug_read_addr(line, "func_lo", &func_lo);
    debug_read_addr(line, "func_hi", &func_hi);
    uint64_t frame_lo = 0, frame_hi = 0xFFFFFFFFu;
    debug_read_num(line, "frame_lo", &frame_lo);
    debug_read_num(line, "frame_hi", &frame_hi);
    int count = json_get_int(line, "count", 128);
    if (count < 1) count = 1;
    if (count > 512) count = 512;
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // Budgets 1280 bytes for each record plus 256 for the header. The largest count, 512,
    // therefore asks for about 640 KB, which is why the buffer is on the heap.
    const size_t cap = size_t(count) * 1280 + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_reply_error(id, "oom");
    TextAppender out{buf.get(), int(cap)};
    out.add(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,"
        "\"seq_hi\":%llu,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)oldest,
        (unsigned long long)seq_lo, (unsigned long long)seq_hi);
    int emitted = 0;
    // Stops 1280 bytes short of the buffer's end, so the last record started still has its full
    // budget. For count 1 the limit is 256 and the buffer 1536 bytes.
    const int limit = int(size_t(count) * 1280 - 1024);
    // Unsigned subtraction would wrap to a huge number if seq_lo were above seq_hi, so a reversed
    // range counts as empty.
    const uint64_t span = seq_hi > seq_lo ? seq_hi - seq_lo : 0;
    for (uint64_t k = 0; k < span && emitted < count && out.len < limit; ++k) {
        // Newest first starts at seq_hi - 1 because seq_hi itself is outside the range: for 500 to
        // 1500 it visits 1499, 1498 and so on.
        const uint64_t s = newest ? seq_hi - 1 - k : seq_lo + k;
        const CallFocusRecord &r = s_call_focus[s % DEBUG_CALL_FOCUS_LEN];
        // A slot is reused every DEBUG_CALL_FOCUS_LEN records, so the stored number must equal the
        // one asked for; otherwise the slot holds a different record.
        if (r.seq != s) continue;
        if (one_func ? r.func != func : (r.func < func_lo || r.func >= func_hi)) continue;
        if (r.frame < frame_lo || r.frame >= frame_hi) continue;
        // A record is written by two calls: this one ends with a comma and leaves the object open,
        // and the next one adds the obj fields and closes it.
        out.add(
            "%s{\"seq\":%llu,\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"sp\":"
            "\"0x%08X\","
            "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
            "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"stk10\":\"0x%08X\",\"stk14\":\"0x%08X\",\"stk18\":\"0x%"
            "08X\","
            "\"stk20\":\"0x%08X\",\"stk40\":\"0x%08X\",",
            emitted ? "," : "", (unsigned long long)r.seq, r.func, r.ra, r.pc, r.frame, r.sp, r.v0, r.v1,
            r.a0, r.a1, r.a2, r.a3, r.t0, r.t1, r.s0, r.s1, r.s2, r.s3, r.stk10, r.stk14, r.stk18, r.stk20,
            r.stk40);
        out.add(
            "\"obj\":\"0x%08X\",\"obj10\":\"0x%08X\",\"obj14\":\"0x%08X\",\"obj18\":\"0x%08X\",\"obj30\":"
            "\"0x%08X\","
            "\"obj30_0\":%u,\"obj30_1\":%u,\"obj34\":%u,\"obj35\":%u,\"obj36\":%u,\"obj37\":%u,\"obj38\":%u,"
            "\"obj3c\":\"0x%08X\",\"obj40\":\"0x%08X\",\"obj44\":%u,\"obj45\":%u,\"obj46\":%u,\"obj49\":%u,"
            "\"obj4a\":%u,\"obj50\":%u,\"obje0\":%u,\"obje3\":%u,\"obje4\":%u,\"obje5\":%u,\"obje6\":%u,"
            "\"obje8\":%u,\"obje9\":%u,\"objea\":%u}",
            r.obj, r.obj10, r.obj14, r.obj18, r.obj30, r.obj30_0, r.obj30_1, r.obj34, r.obj35, r.obj36,
            r.obj37, r.obj38, r.obj3c, r.obj40, r.obj44, r.obj45, r.obj46, r.obj49, r.obj4a, r.obj50, r.obje0,
            r.obje3, r.obje4, r.obje5, r.obje6, r.obje8, r.obje9, r.objea);
        ++emitted;
    }
    out.add("],\"emitted\":%d}", emitted);
    debug_server_send_line(buf.get());
}

// On an empty ring both sequence numbers are 0, the same as with exactly one record; total tells
// the two cases apart.
void cmd_call_focus_stats(int id, const char *) {
    const uint64_t total = s_call_focus_seq;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%d,\"oldest_seq\":%llu,\"newest_seq\":%llu}", id,
        (unsigned long long)total, int(DEBUG_CALL_FOCUS_LEN),
        (unsigned long long)(total >= DEBUG_CALL_FOCUS_LEN ? total - DEBUG_CALL_FOCUS_LEN : 0),
        (unsigned long long)(total ? total - 1 : 0));
}

void cmd_call_focus_reset(int id, const char *) {
    // Numbering restarts at 0, so sequence numbers a client noted earlier no longer refer to the
    // same records. The ring may still be unallocated, hence the check before zeroing.
    s_call_focus_seq = 0;
    if (s_call_focus) diag_ring_zero(s_call_focus, sizeof(CallFocusRecord) * DEBUG_CALL_FOCUS_LEN);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// Without addr the earlier address is kept and the freeze is started afresh. nth is not kept: it
// returns to 1 unless given again.
void cmd_insn_freeze(int id, const char *line) {
    uint32_t addr = 0;
    if (debug_read_addr(line, "addr", &addr)) g_insn_freeze_addr = addr & kPhysMask;
    g_insn_freeze_nth = uint32_t(json_get_int(line, "nth", 1));
    // The hit count and the frozen flag are both cleared, so nth counts from this command on and
    // an earlier freeze is lifted.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}\n", id,
                          g_insn_freeze_addr, uint32_t(g_insn_freeze_nth));
}

void cmd_insn_freeze_status(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
        "\"insn_log_seq\":%llu}\n",
        id, g_insn_freeze_addr, uint32_t(g_insn_freeze_nth), uint32_t(g_insn_freeze_count),
        g_insn_log_frozen ? 1 : 0, (unsigned long long)g_dirty_ram_insn_log_seq);
}

// Lifts a current freeze and invalidates the old snapshot even when no target is given. The target
// is stored as read, without the mask that insn_freeze applies.
void cmd_insn_freeze_target(int id, const char *line) {
    uint32_t target = 0;
    if (debug_read_addr(line, "target", &target)) s_insn_freeze_on_target = target;
    g_insn_log_frozen = 0;
    s_freeze_snap_valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}\n", id,
                          s_insn_freeze_on_target);
}

// `,"regs":{...}}` for a 32-register snapshot, into out.
void regs_object(TextAppender &out, const uint32_t *gpr) {
    out.add("\"regs\":{");
    for (int i = 0; i < 32; ++i) out.add("%s\"%s\":\"0x%08X\"", i ? "," : "", kRegNames[i], gpr[i]);
    out.add("}}\n");
}

// The registers are printed whether or not the snapshot is valid, so a client must look at valid
// before using them.
void cmd_insn_freeze_snapshot(int id, const char *) {
    char buf[2048];
    TextAppender out{buf, int(sizeof buf)};
    out.add(
        "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
        "\"target\":\"0x%08X\",",
        id, int(s_freeze_snap_valid), s_freeze_snap_pc, s_freeze_snap_insn, s_freeze_snap_tcb,
        s_insn_freeze_on_target);
    regs_object(out, s_freeze_snap_gpr);
    debug_server_send_line(buf);
}

// Sets the watch when lo is present and only reports it otherwise, so a client can poll without
// disturbing the result.
void cmd_s3_smear_watch(int id, const char *line) {
    uint32_t lo = 0;
    if (debug_read_addr(line, "lo", &lo)) {
        // Setting lo replaces all three bounds. A missing hi becomes 0, which makes the range
        // empty: lo=0x80010000 alone is reported as armed false.
        uint32_t hi = 0, excl = 0;
        debug_read_addr(line, "hi", &hi);
        debug_read_addr(line, "excl", &excl);
        s_s3_smear_lo = lo;
        s_s3_smear_hi = hi;
        s_s3_smear_excl = excl;
        s_s3_smear_valid = 0;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
        "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\","
        "\"s3_new\":\"0x%08X\",\"call_target\":\"0x%08X\",\"frame\":%u}\n",
        id, s_s3_smear_lo < s_s3_smear_hi ? "true" : "false", s_s3_smear_lo, s_s3_smear_hi, s_s3_smear_excl,
        int(s_s3_smear_valid), s_s3_smear_pc, s_s3_smear_insn, s_s3_smear_old, s_s3_smear_new, s_s3_smear_tgt,
        s_s3_smear_frame);
}

// A new value invalidates the previous snapshot; without one the command only reports. The
// snapshot fields are printed even when valid is 0.
void cmd_ra_load_watch(int id, const char *line) {
    uint32_t value = 0;
    if (debug_read_addr(line, "value", &value)) {
        s_ra_load_watch = value;
        s_ra_load_snap_valid = 0;
    }
    char buf[2048];
    TextAppender out{buf, int(sizeof buf)};
    out.add(
        "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
        "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
        id, s_ra_load_watch, int(s_ra_load_snap_valid), s_ra_load_snap_pc, s_ra_load_snap_insn,
        s_ra_load_snap_before_ra, s_ra_load_snap_srcaddr);
    regs_object(out, s_ra_load_snap_gpr);
    debug_server_send_line(buf);
}

void cmd_d44_ring(int id, const char *) {
    char buf[8192];
    TextAppender out{buf, int(sizeof buf)};
    const uint64_t total = g_d44_seq;
    const uint64_t n = total < 32 ? total : 32;
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    // Prints the last 32 entries, oldest first. With a total of 40, s runs from 8 to 39, reading
    // slots 8 to 31 and then 0 to 7. Stopping at 7936 keeps 256 bytes free for the entry in
    // progress and the closing brackets.
    for (uint64_t s = total - n, k = 0; s < total && out.len < 7936; ++s, ++k) {
        const PsxD44Entry &e = g_d44_ring[s % 32];
        out.add(
            "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
            "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
            k ? "," : "", (unsigned long long)e.seq, e.frame, e.old_value, e.value, e.store_pc,
            int32_t(e.dma_depth), int32_t(e.dma_channel), e.dma_madr, e.dma_bcr);
    }
    out.add("]}");
    debug_server_send_line(buf);
}

// Returns the newest count records in ascending order. count is held between 1 and the ring
// length, and then reduced to what has been recorded.
void cmd_sp_ring(int id, const char *line) {
    int count = json_get_int(line, "count", 64);
    if (count < 1) count = 1;
    if (count > int(PSX_SPDOM_RING_LEN)) count = int(PSX_SPDOM_RING_LEN);
    const uint64_t total = g_spdom_seq;
    uint64_t n = total < PSX_SPDOM_RING_LEN ? total : PSX_SPDOM_RING_LEN;
    if (n > uint64_t(count)) n = uint64_t(count);
    // An entry is at most 181 characters even with 20-digit numbers, so 200 bytes each plus 256
    // for the header is enough and the loop below needs no length check. Adding fields to the
    // entry means raising this figure.
    const size_t cap = size_t(n) * 200 + 256;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[cap]);
    if (!buf) return debug_reply_error(id, "oom");
    TextAppender out{buf.get(), int(cap)};
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t s = total - n, k = 0; s < total; ++s, ++k) {
        const SpDomainRecord &r = g_spdom_ring[s % PSX_SPDOM_RING_LEN];
        out.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
            "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
            k ? "," : "", (unsigned long long)r.seq, (unsigned long long)r.cycle, r.host_frame, r.prev_sp,
            r.new_sp, r.target, r.ra, r.tcb);
    }
    out.add("]}");
    debug_server_send_line(buf.get());
}

}  // namespace

// Reserves the call-focus ring and arms the instruments named in the environment, so that
// addresses reached during boot can be caught before a client connects.
void debug_probes_env_at_start(void) {
    if (!s_call_focus) s_call_focus = diag_ring_map_array<CallFocusRecord>(DEBUG_CALL_FOCUS_LEN);
    bool cleared = false;
    const char *intro = std::getenv("PSX_QB_INTRO_PROBE");
    // A value starting with 0 counts as off, even "0x2". Text that is no number, such as "yes",
    // converts to 0 and so picks preset 1.
    if (intro && intro[0] && intro[0] != '0') {
        pc_probe_reset();
        cleared = true;
        s_pc_probe_sample_max = 48;
        pc_probe_add_preset(int(std::strtol(intro, nullptr, 0)));
    }
    const char *list = std::getenv("PSX_PC_PROBE");
    if (list && list[0]) {
        // Skips the reset when a preset was just loaded, since it would erase it; the two
        // variables then add up to one list.
        if (!cleared) pc_probe_reset();
        pc_probe_parse_list(list);
    }
    if (s_pc_probe_n > 0) {
        s_pc_probe_armed = 1;
        psx_message_out("pc_probe armed (%d pcs)", s_pc_probe_n);
    }
    const char *cyc = std::getenv("PSX_CYC_WATCH");
    if (cyc && cyc[0]) {
        char *end = nullptr;
        const uint32_t anchor = uint32_t(std::strtoul(cyc, &end, 0));
        uint32_t last = 0;
        // strtoul stops at the first character it cannot use, so "0x80044580-0x80044DA4" leaves
        // end on the hyphen and the second address follows it. Without a hyphen last stays 0 and
        // only the anchor is watched.
        if (end && *end == '-') last = uint32_t(std::strtoul(end + 1, nullptr, 0));
        const char *n_text = std::getenv("PSX_CYC_WATCH_N");
        cyc_watch_arm(anchor, last, n_text && n_text[0] ? int(std::strtol(n_text, nullptr, 0)) : 16);
        psx_message_out("cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u", s_cyc_watch_anchor_raw,
                        s_cyc_watch_end_raw, s_cyc_watch_max_hits);
    }
    std::fflush(stdout);
}

// Called with each guest address to check. With no end it logs every arrival at the anchor; with
// an end it alternates between waiting for the anchor and waiting for the end, and logs the cycles
// between them.
void debug_cyc_watch_observe(uint32_t addr) {
    if (!s_cyc_watch_armed) return;
    const uint32_t phys = addr & kPhysMask;
    const uint64_t now = psx_get_cycle_count();
    // The same address at the same cycle as the observation just before is one arrival reported
    // twice. Counting it would use up a hit, or close a region of zero length when anchor and end
    // are equal.
    if (phys == s_cyc_watch_last_phys && now == s_cyc_watch_last_cycle) return;
    s_cyc_watch_last_phys = phys;
    s_cyc_watch_last_cycle = now;
    if (s_cyc_watch_end_phys == 0) {
        if (phys != s_cyc_watch_anchor_phys || s_cyc_watch_hits >= s_cyc_watch_max_hits) return;
        s_cyc_watch_ring[s_cyc_watch_hits] = CycleWatchHit{s_cyc_watch_hits, phys, now};
        // Disarms on the last permitted hit, so later calls return at the first test and the
        // results stay for the dump.
        if (++s_cyc_watch_hits >= s_cyc_watch_max_hits) s_cyc_watch_armed = 0;
        return;
    }
    // Time runs from the first anchor arrival; further arrivals before the end are ignored. Anchor
    // at cycle 1000, anchor again at 1200 and end at 1450 gives 450. An end seen outside a region
    // is ignored too.
    if (!s_cyc_watch_in_region) {
        if (phys == s_cyc_watch_anchor_phys) {
            s_cyc_watch_in_region = 1;
            s_cyc_watch_region_start = now;
        }
        return;
    }
    if (phys != s_cyc_watch_end_phys) return;
    s_cyc_watch_in_region = 0;
    if (s_cyc_watch_hits < s_cyc_watch_max_hits) {
        s_cyc_watch_ring[s_cyc_watch_hits] =
            CycleWatchHit{s_cyc_watch_hits, phys, now - s_cyc_watch_region_start};
        ++s_cyc_watch_hits;
    }
    if (s_cyc_watch_hits >= s_cyc_watch_max_hits) s_cyc_watch_armed = 0;
}

// Updates the slot whose address matches and, while there is room, stores a full sample. The
// buffer keeps the earliest hits and never wraps; later hits show only in the totals and last_
// fields.
void debug_server_log_probe(uint32_t pc, uint32_t t0, uint32_t fp, uint32_t v0, uint32_t mode, uint32_t depth,
                            uint32_t ot_base, uint32_t ot_index) {
    if (!s_pc_probe_armed) return;
    const uint32_t phys = pc & kPhysMask;
    for (int i = 0; i < s_pc_probe_n; ++i) {
        PcProbeSlot &p = s_pc_probe[i];
        if (p.pc != phys) continue;
        const uint32_t frame = uint32_t(s_frame_count);
        ++p.count;
        ++(t0 ? p.t0_nonzero : p.t0_zero);
        p.last_t0 = t0, p.last_fp = fp, p.last_v0 = v0, p.last_mode = mode, p.last_depth = depth;
        p.last_ot_base = ot_base, p.last_ot_index = ot_index, p.last_frame = frame;
        if (s_pc_probe_sample_n < s_pc_probe_sample_max) {
            s_pc_probe_samples[s_pc_probe_sample_n++] =
                PcProbeSample{phys, frame, t0, fp, v0, mode, depth, ot_base, ot_index};
        }
        return;
    }
}

void debug_call_focus_append(const CallFocusRecord *record) {
    if (!record) return;
    // Covers an append that comes before debug_probes_env_at_start has reserved the ring.
    if (!s_call_focus) s_call_focus = diag_ring_map_array<CallFocusRecord>(DEBUG_CALL_FOCUS_LEN);
    CallFocusRecord &slot = s_call_focus[s_call_focus_seq % DEBUG_CALL_FOCUS_LEN];
    slot = *record;
    // Numbers the stored copy itself, overriding whatever seq the caller supplied. The dump
    // depends on this number matching the slot's position.
    slot.seq = s_call_focus_seq++;
}

// Command names paired with their handlers. The null pair marks the end, so new commands go before
// it. extern is needed because a const object at namespace scope is otherwise private to its
// source file in C++.
extern const DebugCommand debug_cmds_probes[] = {
    {"pc_probe_arm", cmd_pc_probe_arm},
    {"pc_probe_dump", cmd_pc_probe_dump},
    {"pc_probe_clear", cmd_pc_probe_clear},
    {"cyc_watch", cmd_cyc_watch},
    {"cyc_watch_dump", cmd_cyc_watch_dump},
    {"cyc_watch_clear", cmd_cyc_watch_clear},
    {"xprobe", cmd_xprobe},
    {"xprobe_arm", cmd_xprobe_arm},
    {"xprobe_watch", cmd_xprobe_watch},
    {"call_focus_dump", cmd_call_focus_dump},
    {"call_focus_stats", cmd_call_focus_stats},
    {"call_focus_reset", cmd_call_focus_reset},
    {"insn_freeze", cmd_insn_freeze},
    {"insn_freeze_status", cmd_insn_freeze_status},
    {"insn_freeze_target", cmd_insn_freeze_target},
    {"insn_freeze_snapshot", cmd_insn_freeze_snapshot},
    {"s3_smear_watch", cmd_s3_smear_watch},
    {"ra_load_watch", cmd_ra_load_watch},
    {"d44_ring", cmd_d44_ring},
    {"sp_ring", cmd_sp_ring},
    {nullptr, nullptr},
};
