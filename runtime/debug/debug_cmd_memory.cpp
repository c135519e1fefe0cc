// Memory, register and watchpoint commands: the CPU registers, guest memory
// as bytes and words through the guest accessors, byte watchpoints, the
// interpreter's call/return window and a one-shot dirty break.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/io_registers.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/debug_json.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_server.h"
#include "psx_memory.h"

namespace {

// The handlers parse a request line, act on guest state and answer with one JSON reply, while the
// functions after the command table are hooks for the rest of the program that use what the
// handlers armed. A watch stores the byte's present value, and the watchpoint hook later compares
// against it and sends an event on a change. The dirty break is armed with an address range; its
// hook records the registers at the first match and disarms itself, and the state command reads
// that record back. Both keep their state in statics here, whereas the call/return window lives in
// globals that are only set and read.
struct WatchpointSlot {
    uint32_t addr;
    uint8_t last;
    uint32_t active;
};
WatchpointSlot s_watchpoints[8];

// The range is half-open: lo belongs to it, hi does not. The fields from target to frame describe
// the latest hit and are zero after arming until one occurs; hits counts across armings.
struct DirtyBreakState {
    uint32_t lo, hi, active;
    uint64_t hits;
    uint32_t target, ra, a0, a1, a2, a3, sp, frame;
};
DirtyBreakState s_dirty_break;

void cmd_get_registers(int id, const char *) {
    const CPUState *c = debug_server_cpu();
    if (!c) return debug_reply_error(id, "no cpu");
    // The reply is gathered in a string because the 32 registers alone take 415 characters, more
    // than buf holds; buf only carries one piece at a time.
    std::string out;
    char buf[256];
    std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id,
                  (unsigned long long)s_frame_count);
    out += buf;
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, "%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
        out += buf;
    }
    std::snprintf(buf, sizeof buf,
                  "],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                  "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                  c->hi, c->lo, c->cop0[PSX_COP0_SR], c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], i_stat,
                  i_mask, c->pc);
    out += buf;
    debug_server_send_line(out.c_str());
}

void cmd_read_ram(int id, const char *line) {
    uint32_t addr = 0;
    if (!debug_read_addr(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
    int len = json_get_int(line, "len", 1);
    // Raising len to at least 1 first makes the unsigned cast in the next test valid. The upper
    // limit bounds the size of the reply and not the end address, so addr + i may run past the end
    // of RAM and is then left to the accessor.
    if (len < 1) len = 1;
    if (uint32_t(len) > g_psx_ram_size) len = int(g_psx_ram_size);
    std::string out;
    char head[128];
    std::snprintf(head, sizeof head, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id,
                  addr, len);
    // Two hex digits for a guest byte, plus room for the head and the closing characters, so the
    // string need not regrow in the loop.
    out.reserve(size_t(len) * 2 + 256);
    out += head;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < len; ++i) {
        const uint8_t b = uint8_t(psx_read_byte(addr + uint32_t(i)));
        // The high nibble goes first, so the byte 0x3C is sent as 3c.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    out += "\"}";
    debug_server_send_line(out.c_str());
}

void cmd_write_ram(int id, const char *line) {
    uint32_t addr = 0, val = 0;
    if (!debug_read_addr(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
    // Both arguments are parsed before the write, so an incomplete request leaves memory
    // untouched. Only the low byte of val is stored: 0x1234 writes 0x34.
    if (!debug_read_addr(line, "val", &val)) return debug_reply_error(id, "missing val");
    psx_host_write_byte(addr, val & 0xFFu);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_mem_words(int id, const char *line) {
    uint32_t addr = 0;
    if (!debug_read_addr(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
    int count = json_get_int(line, "count", 16);
    // Zero or a negative count gives one word, and anything above 256 gives 256.
    count = count <= 0 ? 1 : count > 256 ? 256 : count;
    std::string out;
    char buf[96];
    std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    out += buf;
    for (int i = 0; i < count; ++i) {
        // Words are 4 bytes apart, starting at addr exactly as given; an unaligned address is not
        // rounded here.
        std::snprintf(buf, sizeof buf, "%s\"0x%08X\"", i ? "," : "", psx_read_word(addr + 4u * uint32_t(i)));
        out += buf;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void cmd_watch(int id, const char *line) {
    uint32_t addr = 0;
    if (!debug_read_addr(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
    for (int i = 0; i < 8; ++i) {
        // The first free slot is taken without looking for the same address in the others, so
        // watching an address twice uses two slots and needs two unwatch commands.
        if (s_watchpoints[i].active) continue;
        // The current byte becomes the baseline, so the first event reports a change made after
        // arming and not a difference from zero.
        s_watchpoints[i] = WatchpointSlot{addr, uint8_t(psx_read_byte(addr)), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, i, addr);
    }
    debug_reply_error(id, "all watchpoint slots full (max 8)");
}

void cmd_unwatch(int id, const char *line) {
    uint32_t addr = 0;
    if (!debug_read_addr(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
    for (WatchpointSlot &w : s_watchpoints) {
        // A freed slot keeps its old address, so active has to be tested along with it.
        if (w.active && w.addr == addr) {
            w.active = 0;
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
        }
    }
    debug_reply_error(id, "watchpoint not found");
}

// The cases are tried in order: disarm wins over any bounds, then both bounds set a window, then
// lo alone is refused or, when zero, disarms. A request with none of these, or with hi alone,
// reads out the recorded entries.
void cmd_callret_watch(int id, const char *line) {
    char text[16];
    // Either the text true or a nonzero number disarms, but the number is looked at only if
    // json_get_str also finds the key.
    const bool disarm = (json_get_str(line, "disarm", text, sizeof text) &&
                         (std::strcmp(text, "true") == 0 || json_get_int(line, "disarm", 0) != 0));
    uint32_t lo = 0, hi = 0;
    const bool has_lo = debug_read_addr(line, "lo", &lo) != 0;
    const bool has_hi = debug_read_addr(line, "hi", &hi) != 0;
    if (disarm) {
        g_callret_lo = g_callret_hi = 0;
        // Setting the sequence to zero is what empties the ring for the readout below; the old
        // records stay in memory but are no longer counted.
        g_callret_seq = 0;
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\"}\n", id);
    }
    if (has_lo && has_hi) {
        // The bounds are stored before callret_armed is asked, so the reply speaks of the new
        // window. An empty window is stored too and answered with a note.
        g_callret_lo = lo;
        g_callret_hi = hi;
        g_callret_seq = 0;
        const bool armed = callret_armed();
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s%s}\n", id, lo, hi,
            armed ? "true" : "false", armed ? "" : ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
    }
    // The window stays unchanged here, and the reply carries the bounds still in force instead of
    // the lo that was sent.
    if (has_lo && lo != 0) {
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"error\":\"lo without "
            "hi\",\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\","
            "\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left "
            "unchanged\"}\n",
            id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi);
    }
    // Only lo equal to zero can reach this point, since a nonzero lo without hi has returned
    // above.
    if (has_lo) {
        g_callret_lo = g_callret_hi = 0;
        g_callret_seq = 0;
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"armed\":false,\"lo\":\"0x00000000\",\"hi\":\"0x00000000\","
            "\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"}\n",
            id);
    }
    const uint64_t total = g_callret_seq;
    // The ring holds 64 records and the sequence counts on past that. With total 100, n is 64 and
    // k runs from 36 to 99, oldest first; record 99 sits at index 35.
    const uint64_t n = total < 64 ? total : 64;
    std::string out;
    char buf[768];
    std::snprintf(buf, sizeof buf,
                  "{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"total\":%llu,"
                  "\"entries\":[",
                  id, callret_armed() ? "true" : "false", g_callret_lo, g_callret_hi,
                  (unsigned long long)total);
    out += buf;
    for (uint64_t k = total - n; k < total; ++k) {
        const CallRetRecord &r = g_callret_ring[k % 64];
        std::snprintf(
            buf, sizeof buf,
            "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
            "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%"
            "08X\","
            "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,"
            "\"rfe\":%u,"
            "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
            k > total - n ? "," : "", (unsigned long long)r.cyc, r.f, r.pc, r.tgt, r.path, r.sp_b, r.ra_b,
            r.s0_b, r.s3_b, r.pc_a, r.ra_a, r.sp_a, r.s0_a, r.s3_a, r.v0_a, r.bail, r.rfe, r.esc, r.in_exc,
            r.dstatic, r.dblocks, r.dexc, r.last_func);
        out += buf;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void cmd_dirty_break_range(int id, const char *line) {
    uint32_t lo = 0, hi = 0;
    if (!debug_read_addr(line, "lo", &lo)) return debug_reply_error(id, "missing lo");
    if (!debug_read_addr(line, "hi", &hi)) return debug_reply_error(id, "missing hi");
    if (lo >= hi) return debug_reply_error(id, "invalid range");
    // The hit count is carried over the reset, while the registers of an earlier hit are wiped so
    // they can't be taken for a hit in the new range.
    const uint64_t hits = s_dirty_break.hits;
    s_dirty_break = DirtyBreakState{};
    s_dirty_break.lo = lo;
    s_dirty_break.hi = hi;
    s_dirty_break.hits = hits;
    s_dirty_break.active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id,
                          lo, hi);
}

void cmd_dirty_break_clear(int id, const char *) {
    // Only the armed flag is dropped, so the last capture and the hit count can still be read with
    // the state command.
    s_dirty_break.active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_dirty_break_state(int id, const char *) {
    const DirtyBreakState &b = s_dirty_break;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
        "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
        "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
        id, b.active ? "true" : "false", b.lo, b.hi, (unsigned long long)b.hits, b.target, b.ra, b.a0, b.a1,
        b.a2, b.a3, b.sp, b.frame);
}

void cmd_synth_recurse(int, const char *) {}

}  // namespace

const DebugCommand debug_cmds_memory[] = {
    {"get_registers", cmd_get_registers},
    {"read_ram", cmd_read_ram},
    {"dump_ram", cmd_read_ram},
    {"write_ram", cmd_write_ram},
    {"mem_words", cmd_mem_words},
    {"watch", cmd_watch},
    {"unwatch", cmd_unwatch},
    {"callret_watch", cmd_callret_watch},
    {"dirty_break_range", cmd_dirty_break_range},
    {"dirty_break_clear", cmd_dirty_break_clear},
    {"dirty_break_state", cmd_dirty_break_state},
    {"synth_recurse", cmd_synth_recurse},
    {nullptr, nullptr},
};

void debug_memory_reset_at_start(void) {
    // Only the watchpoints are emptied; the dirty break keeps its state.
    for (WatchpointSlot &w : s_watchpoints) w = WatchpointSlot{};
}

extern "C" int debug_server_dirty_break_maybe_pause(uint32_t addr, CPUState *cpu) {
    // This observer sees every address passed in, so it has to run before the early return for a
    // disarmed or unmatched break.
    debug_cyc_watch_observe(addr);
    DirtyBreakState &b = s_dirty_break;
    // With lo 0x1000 and hi 0x2000, the address 0x1FFF matches and 0x2000 does not.
    if (!b.active || addr < b.lo || addr >= b.hi) return 0;
    ++b.hits;
    // Disarming at the first match keeps later matches from overwriting the captured registers
    // before a client reads them.
    b.active = 0;
    b.target = addr;
    // By the MIPS convention register 31 is the return address, 4 to 7 are the arguments and 29 is
    // the stack pointer. Without a CPU they are recorded as zero, and the hit still counts.
    b.ra = cpu ? cpu->gpr[31] : 0;
    b.a0 = cpu ? cpu->gpr[4] : 0;
    b.a1 = cpu ? cpu->gpr[5] : 0;
    b.a2 = cpu ? cpu->gpr[6] : 0;
    b.a3 = cpu ? cpu->gpr[7] : 0;
    b.sp = cpu ? cpu->gpr[29] : 0;
    b.frame = uint32_t(s_frame_count);
    return 1;
}

extern "C" void debug_server_check_watchpoints(void) {
    // Returning here leaves the baselines alone, so a change made meanwhile is reported at the
    // first check that gets through, with the older value as old.
    if (debug_server_fmv_quiet() || !debug_server_is_connected()) return;
    for (WatchpointSlot &w : s_watchpoints) {
        if (!w.active) continue;
        const uint8_t now = uint8_t(psx_read_byte(w.addr));
        // Only the values at two checks are compared: a byte that changes and returns to its
        // former value in between goes unreported.
        if (now == w.last) continue;
        debug_server_send_fmt(
            "{\"event\":\"watchpoint\",\"addr\":\"0x%08X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%"
            "llu}",
            w.addr, w.last, now, (unsigned long long)s_frame_count);
        // Updated after the event, which needs the former value, so one change gives one event.
        w.last = now;
    }
}

// Zero also stands for a missing CPU, so a caller can't tell that from a register holding zero.
extern "C" uint32_t debug_guest_ra(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[31] : 0; }

extern "C" uint32_t debug_guest_sp(void) { return debug_cpu_ptr ? debug_cpu_ptr->gpr[29] : 0; }
