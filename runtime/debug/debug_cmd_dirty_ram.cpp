// Debug commands of the dirty-RAM interpreter (guest code run from RAM that
// was written after translation): its counters and per-entry table, the
// dirty-page bitmaps, the last refusal, the instruction, flow and block
// logs (on the wire and as files), the instruction-log gate, and the dump of
// every run of dirty pages into files of the output folder.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crc32.h"
#include "core/dirty_ram.h"
#include "core/dirty_ram_dispatch.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_out_dir.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_server.h"
#include "psx_memory.h"

namespace {

// One bit of the dirty bitmap stands for one page of this size, so a page index times 4096 is a
// physical address; page 152 starts at 0x98000. The shift by 12 in the overlay dump is the same
// factor and has to change with it.
constexpr uint32_t kPageBytes = 4096;

// The instruction-log gate: kept for clients, read by nothing else.
uint32_t g_insn_gate_lo = 0;
uint32_t g_insn_gate_hi = 0;

// A hex field masked to physical space, or def when absent.
uint32_t read_phys(const char *line, const char *key, uint32_t def) {
    // The mask folds the mirrored segments together: 0x80098000 and 0xA0098000 both become
    // 0x00098000. Only a value that was read is masked, def is returned as it stands, so a default
    // of 0xFFFFFFFF stays above every masked address.
    uint32_t v = 0;
    return debug_read_addr(line, key, &v) ? (v & 0x1FFFFFFFu) : def;
}

// The log commands use this unmasked form and compare it with the recorded value as stored. A
// bound of 0x00098000 therefore sits far below a record at 0x80098000, and clients have to give
// bounds in the form the records use.
uint32_t read_hex(const char *line, const char *key, uint32_t def) {
    uint32_t v = 0;
    return debug_read_addr(line, key, &v) ? v : def;
}

// Each bound is replaced only when its field is present, so a request without fields just reads
// the gate back.
void cmd_dirty_insn_gate(int id, const char *line) {
    uint32_t v = 0;
    if (debug_read_addr(line, "lo", &v)) g_insn_gate_lo = v;
    if (debug_read_addr(line, "hi", &v)) g_insn_gate_hi = v;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}", id,
                          g_insn_gate_lo, g_insn_gate_hi);
}

// Table entries are filtered by the half-open range lo to hi on physical addresses, then paged
// with skip. A given hi is masked too: 0x80200000 becomes 0x00200000, while 0x20000000 becomes 0
// and matches nothing.
void cmd_dirty_ram_stats(int id, const char *line) {
    const uint32_t lo = read_phys(line, "lo", 0);
    const uint32_t hi = read_phys(line, "hi", 0xFFFFFFFFu);
    int skip = json_get_int(line, "skip", 0);
    if (skip < 0) skip = 0;
    // The reply is built in one static buffer, which keeps 64 KiB off the stack. Each call
    // overwrites it, so two calls must not run at the same time.
    static char block[65536];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
        "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
        id, (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_guard_yields,
        (unsigned long long)g_dirty_native_handoffs, dirty_ram_get_bitmap());
    uint64_t matching = 0, emitted = 0;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_LEN; ++i) {
        const DirtyRamPcEntry &e = g_dirty_ram_pc_table[i];
        // A slot without an address or without a dispatch has nothing to report and does not count
        // as matching.
        if (!e.addr || !e.dispatches) continue;
        // The masked copy serves only the range test; the reply prints e.addr as the table holds
        // it.
        const uint32_t pc = e.addr & 0x1FFFFFFFu;
        if (pc < lo || pc >= hi) continue;
        ++matching;
        // matching was already raised, so skip=2 drops the first two matches and lets the third
        // through. The length limit keeps the end of the buffer for the totals and bitmaps.
        // Counting goes on after the limit is hit, and since the length then stays put, no later
        // entry slips in. With 500 matching, none skipped and 300 emitted, a client can go on with
        // skip=300.
        if (matching <= uint64_t(skip) || out.len > 63487) continue;
        out.appendf(
            "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
            "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
            emitted ? "," : "", e.addr, (unsigned long long)e.dispatches, (unsigned long long)e.insns,
            (unsigned long long)e.not_chained, e.resident_crc, unsigned(e.resident), e.last_ra);
        ++emitted;
    }
    // Reports the matches really passed over: skip=100 with 40 matches gives 40.
    const uint64_t skipped = matching < uint64_t(skip) ? matching : uint64_t(skip);
    out.appendf(
        "],\"per_pc_matching\":%llu,\"per_pc_skipped\":%llu,\"per_pc_emitted\":%llu,\"dirty_bitmap_words\":[",
        (unsigned long long)matching, (unsigned long long)skipped, (unsigned long long)emitted);
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // This loop stops at the limit instead of passing over words, so the array is a gapless prefix
    // and i alone can decide the comma. The two later bitmap loops work the same way.
    for (uint32_t i = 0; i < words && out.len <= 65471; ++i)
        out.appendf("%s\"0x%08X\"", i ? "," : "", dirty_ram_get_bitmap_word(i));
    // Value-initialised so that the printed fields are defined whatever the call fills in.
    DirtyRamExactMismatch last{};
    uint64_t mismatches = 0;
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    out.appendf(
        "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
        "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%"
        "08X\","
        "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
        (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
        (unsigned long long)mismatches, last.range_lo, last.range_len, last.mismatch, last.live, last.ref);
    for (uint32_t i = 0; i < words && out.len < 65472; ++i)
        out.appendf("%s\"0x%08X\"", i ? "," : "", dirty_ram_text_modified_bitmap_word(i));
    out.append("],\"text_diverged_bitmap_words\":[");
    for (uint32_t i = 0; i < words && out.len < 65472; ++i)
        out.appendf("%s\"0x%08X\"", i ? "," : "", dirty_ram_text_diverged_bitmap_word(i));
    out.append("]}");
    out.send();
}

// The reason may be a null pointer, which is sent as an empty string. It is escaped because it
// lands inside a JSON string.
void cmd_dirty_ram_unsupported(int id, const char *) {
    char reason[512];
    json_escape_string(reason, sizeof reason,
                       g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%"
        "08X\","
        "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\","
        "\"reason\":\"%s\"}",
        id, (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_unsupported_midblock,
        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
        g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns,
        g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn, reason);
}

// The instruction log's record keeps its pc, the logged word and the
// frame; the register fields the record does not keep read 0.
void insn_record_json(DebugReplyText &out, bool with_task) {
    const DirtyRamInsnLog &r = g_dirty_ram_insn_log;
    out.appendf("{\"seq\":%llu,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\"", (unsigned long long)r.seq, r.pc,
                r.value);
    static const char *const kZeroKeys[] = {"next_pc", "target", "before_s0", "after_s0", "sp", "ra",
                                            "v0",      "v1",     "a0",        "a1",       "a2", "a3",
                                            "t0",      "t1",     "t2",        "at"};
    // The keys are still written out, so a reader finds the same set of keys in each record.
    for (const char *k : kZeroKeys) out.appendf(",\"%s\":\"0x00000000\"", k);
    // The wire reply asks for these extra keys, the file dump does not.
    if (with_task) {
        static const char *const kTaskKeys[] = {"k0",       "k1",        "current_tcb",
                                                "task_ptr", "task_mode", "task_submode"};
        for (const char *k : kTaskKeys) out.appendf(",\"%s\":\"0x00000000\"", k);
    }
    out.appendf(",\"frame\":%u,\"transferred\":0}", r.frame);
}

// The block log's record has no t2; it reads 0. sp_first puts sp before
// t0 (the reply's order) instead of after t2 (the file's order).
void block_record_json(DebugReplyText &out, bool sp_first) {
    const DirtyRamBlockLog &r = g_dirty_ram_block_log;
    out.appendf(
        "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
        "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\"",
        (unsigned long long)r.seq, r.target, r.ra, r.a0, r.a1, r.a2, r.a3);
    if (sp_first) out.appendf(",\"sp\":\"0x%08X\"", r.sp);
    out.appendf(",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"t2\":\"0x00000000\"", r.t0, r.t1);
    if (!sp_first) out.appendf(",\"sp\":\"0x%08X\"", r.sp);
    out.appendf(",\"frame\":%u}", r.frame);
}

void cmd_dirty_insn_log(int id, const char *line) {
    const uint32_t lo = read_hex(line, "pc_lo", 0), hi = read_hex(line, "pc_hi", 0xFFFFFFFFu);
    // Any nonzero value is folded to 1, so the echoed field is 0 or 1.
    const int changed_only = json_get_int(line, "changed_only", 0) ? 1 : 0;
    DebugReplyText out;
    if (!out.alloc(16u << 20)) return debug_reply_error(id, "oom");
    // total is the running count while a single record is held, so total can be 5000 with
    // available at 1.
    const uint64_t total = g_dirty_ram_insn_log_seq;
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
        "\"changed_only\":%d,\"entries\":[",
        id, (unsigned long long)total, total > 0 ? 1 : 0, lo, hi, changed_only);
    const uint32_t pc = g_dirty_ram_insn_log.pc;
    // The record keeps no s0 values, so no record shows a change of s0.
    const bool show = total > 0 && pc >= lo && pc < hi && !changed_only;
    if (show) insn_record_json(out, true);
    out.appendf("],\"emitted\":%d}", show ? 1 : 0);
    out.send();
}

void cmd_dirty_flow_log(int id, const char *line) {
    const uint32_t lo = read_hex(line, "target_lo", 0), hi = read_hex(line, "target_hi", 0xFFFFFFFFu);
    // The flow log has no writer in this system: it is always empty.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"target_lo\":\"0x%08X\","
        "\"target_hi\":\"0x%08X\",\"entries\":[],\"emitted\":0}",
        id, lo, hi);
}

void cmd_dirty_block_log(int id, const char *line) {
    const uint32_t lo = read_hex(line, "target_lo", 0), hi = read_hex(line, "target_hi", 0xFFFFFFFFu);
    DebugReplyText out;
    // The buffer is claimed before any text is built, so a failed allocation sends the error as
    // the only reply.
    if (!out.alloc(4u << 20)) return debug_reply_error(id, "oom");
    const uint64_t total = g_dirty_ram_block_log_seq;
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"target_lo\":\"0x%08X\","
        "\"target_hi\":\"0x%08X\",\"entries\":[",
        id, (unsigned long long)total, total > 0 ? 1 : 0, lo, hi);
    const uint32_t t = g_dirty_ram_block_log.target;
    // total is tested first because the record means nothing until something has been logged. The
    // upper bound is exclusive.
    const bool show = total > 0 && t >= lo && t < hi;
    if (show) block_record_json(out, true);
    out.appendf("],\"emitted\":%d}", show ? 1 : 0);
    out.send();
}

// Writes "[", the latest record when there is one, "]" and a newline.
void log_dump_file(int id, const char *line, const char *def_path, bool insn) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path)) std::snprintf(path, sizeof path, "%s", def_path);
    const char *err = nullptr;
    FILE *f = debug_out_open(path, &err);
    // The open can fail for two reasons: a path that is allowed gets the plain open error, a
    // refused one gets the text that the open call left in err.
    if (!f) return debug_reply_error(id, debug_out_path_allowed(path) ? "open failed" : err);
    const uint64_t total = insn ? g_dirty_ram_insn_log_seq : g_dirty_ram_block_log_seq;
    // Ample for one record: the longer kind, the instruction record without its task keys, stays
    // under 500 bytes. Adding keys to either record function uses up this margin.
    char rec[2048];
    DebugReplyText text;
    text.use(rec, sizeof rec);
    text.append("[");
    // An empty log still yields a valid file holding an empty array.
    if (total) {
        if (insn)
            insn_record_json(text, false);
        else
            block_record_json(text, false);
    }
    text.append("]\n");
    std::fputs(rec, f);
    // Success is reported only after the close has succeeded, so the reply never names a file
    // whose close failed.
    if (!debug_out_close(f, 1)) return debug_reply_error(id, "open failed");
    // Holds a path of 511 characters even if escaping doubles each one, which takes 1022 bytes and
    // the terminator.
    char esc[1100];
    json_escape_string(esc, sizeof esc, path);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id, esc, total ? 1 : 0);
}

void cmd_dirty_insn_dump_file(int id, const char *line) {
    log_dump_file(id, line, "dirty_insn_log.json", true);
}

void cmd_dirty_block_dump_file(int id, const char *line) {
    log_dump_file(id, line, "dirty_block_log.json", false);
}

// Writes one region's bytes to dir/<CRC>.bin; false when the file could not
// be written.
bool write_region(const char *dir, const char *name, const uint8_t *bytes, size_t size) {
    // Fits the longest case from the overlay dump: 511 characters of folder, a slash, a
    // 12-character name and the terminator make 525.
    char path[600];
    std::snprintf(path, sizeof path, "%s/%s", dir, name);
    FILE *f = debug_out_open(path, nullptr);
    if (!f) return false;
    // A short write is passed on to the close as 0 and also makes the result false.
    const bool wrote = std::fwrite(bytes, 1, size, f) == size;
    return debug_out_close(f, wrote ? 1 : 0) == 1;
}

void cmd_overlay_dump(int id, const char *line) {
    char lo_text[32], dir[512];
    // Without lo the scan starts at page 152, address 0x98000, and dirty pages below it are left
    // out.
    uint32_t start_page = 152;
    if (json_get_str(line, "lo", lo_text, sizeof lo_text))
        start_page = uint32_t(std::strtoul(lo_text, nullptr, 0)) >> 12;
    if (!json_get_str(line, "dir", dir, sizeof dir)) std::snprintf(dir, sizeof dir, "overlays");
    // Everything lands inside the output folder; anything else is refused
    // before a folder or file is made.
    if (!debug_out_path_allowed(dir))
        return debug_reply_error(id,
                                 "path refused: give a relative name inside the output folder (no '..', no "
                                 "absolute path)");
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    const uint32_t pages = words * 32;
    const uint8_t *ram = memory_get_ram_ptr();
    static char block[65536];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"regions\":[", id);
    // The folder is made when the first dirty run turns up, so a scan that finds none creates
    // nothing. After a failure the next run tries again.
    bool made_dir = false;
    int shown = 0;
    uint32_t p = start_page;
    while (p < pages) {
        // The page number splits into word and bit: page 152 is bit 24 of word 4.
        if (!(dirty_ram_get_bitmap_word(p >> 5) >> (p & 31) & 1u)) {
            ++p;
            continue;
        }
        // end is one past the last dirty page of the run. With pages 152 to 154 dirty it becomes
        // 155, giving address 0x98000 and size 0x3000.
        uint32_t end = p;
        while (end < pages && (dirty_ram_get_bitmap_word(end >> 5) >> (end & 31) & 1u)) ++end;
        const uint32_t addr = p * kPageBytes;
        const uint32_t size = (end - p) * kPageBytes;
        // The sum is taken in 64 bits so that it cannot wrap and pass the test. A run that does
        // not fit in RAM, or a null RAM pointer, is listed with CRC 0 and its bytes are never
        // read.
        const bool in_ram = ram && uint64_t(addr) + size <= PSX_RAM_BACKING_BYTES;
        const uint32_t crc = in_ram ? crc32_compute(ram + addr, size) : 0;
        char name[16];
        // The name comes from the contents alone, so runs with equal bytes share one file whatever
        // their address; the address is found only in the reply.
        std::snprintf(name, sizeof name, "%08X.bin", crc);
        if (!made_dir) made_dir = debug_out_mkdir(dir) == 1;
        if (made_dir && in_ram) write_region(dir, name, ram + addr, size);
        out.appendf("%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":\"%s\"}",
                    shown ? "," : "", addr, size, crc, name);
        ++shown;
        p = end;
    }
    out.append("]}");
    out.send();
}

}  // namespace

// The handlers are local to this source, so a command is reachable by name only through a row
// here. The null pair marks the end and has to stay last.
const DebugCommand debug_cmds_dirty_ram[] = {
    {"dirty_insn_gate", cmd_dirty_insn_gate},
    {"dirty_ram_stats", cmd_dirty_ram_stats},
    {"dirty_ram_unsupported", cmd_dirty_ram_unsupported},
    {"dirty_insn_log", cmd_dirty_insn_log},
    {"dirty_flow_log", cmd_dirty_flow_log},
    {"dirty_block_log", cmd_dirty_block_log},
    {"dirty_insn_dump_file", cmd_dirty_insn_dump_file},
    {"dirty_block_dump_file", cmd_dirty_block_dump_file},
    {"overlay_dump", cmd_overlay_dump},
    {nullptr, nullptr},
};
