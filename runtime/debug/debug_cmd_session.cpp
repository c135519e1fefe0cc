// Session commands: ping and quit, the frame counter, the per-frame history
// with its RAM snapshots, the one-frame RAM read recorder, turbo and the
// capture freeze frame, and the interrupt-resume snapshot state.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core_mod_hooks.h"
#include "core/io_registers.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_server.h"
#include "debug/frame_fingerprint.h"
#include "debug/video_telemetry.h"
#include "devices/sio.h"
#include "gpu/core/gpu_display.h"
#include "gpu/present/video_settings.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

// Slots in the frame ring, ten minutes' worth at 60 frames a second. Frame f lives in slot f %
// 36000, so frame 36005 takes the place of frame 5. The ring is one allocation, so each byte added
// to FrameRecord costs 36000 more.
constexpr uint64_t kHistory = 36000;
// Capacity of the read recorder. Reads past it are counted in s_rec_overflow and not stored, so a
// full buffer keeps the earliest ones.
constexpr uint32_t kRecordMax = 400000;

// Machine state at one frame. The record carries its own frame number because the slot index alone
// cannot tell which lap of the ring it was written in.
struct FrameRecord {
    uint32_t frame;
    // Written as -1 by record_frame_history, meaning no verdict; cmd_first_failure looks for
    // exactly 0, so -1 is not taken for a failure.
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t cop0_sr, cop0_cause, cop0_epc;
    uint32_t i_stat, i_mask;
    uint16_t disp_x, disp_y, disp_w, disp_h;
    uint8_t disp_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    // record_frame_history stores the frame number here.
    uint64_t total_dispatches;
    char last_func[32];
    // Copies of the slot addresses taken when the frame was recorded, so changing a slot later
    // does not relabel bytes already saved. An address of 0 marks an unused slot.
    uint32_t snapshot_addr[4];
    uint8_t snapshot_data[4][128];
};

// One recorded access. The kind is an index into the names of kind_name, and cyc is the guest
// cycle count at the moment of the access.
struct ReadRecord {
    uint8_t kind;
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
};

FrameRecord *s_history;
// Frames counted so far, not records held: the newest frame is this minus 1. Frames that pass
// while the server is in its quiet mode are counted too, though no record is written for them.
uint64_t s_history_count;
// The RAM regions copied into each new record, 128 bytes per slot. The address and its active flag
// are set together, and a slot is active exactly when its address is not 0.
uint32_t s_snapshot_addrs[4];
int s_snapshot_active[4];

ReadRecord *s_rec_buf;
uint32_t s_rec_count;
uint32_t s_rec_overflow;
// Frame whose reads are recorded, or -1 when disarmed. It is signed so that the disarmed state
// stays distinct from frame 0.
int64_t s_rec_frame = -1;
// Half-open address window, lo included and hi excluded. While both are 0 no address falls inside
// it.
uint32_t s_rwatch_lo, s_rwatch_hi;

int s_turbo_enabled;
// Frame from which cmd_capture_freeze reports the capture as frozen; 0 means no freeze.
uint32_t s_capture_freeze_frame;

const char *kind_name(uint8_t k) {
    // The order is the encoding of ReadRecord::kind: cmd_record_reads_dump filters on 3 and the
    // RAM read watch writes 4, so new names belong at the end, with the bound below raised to
    // match.
    static const char *const names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    return k < 5 ? names[k] : "?";
}

// The record of frame f when it is still in the ring, else null; *mismatch
// tells a slot that holds another frame.
const FrameRecord *history_at(uint64_t f, bool *mismatch) {
    if (mismatch) *mismatch = false;
    if (!s_history) return nullptr;
    const uint64_t count = s_history_count;
    // Once the count exceeds the ring size the oldest frames have been overwritten. With a count
    // of 36010, frames 10 to 36009 are in range and frame 9 is refused.
    const uint64_t oldest = count > kHistory ? count - kHistory : 0;
    if (f < oldest || f >= count) return nullptr;
    const FrameRecord &r = s_history[f % kHistory];
    // Being in range does not prove that the slot was written: a frame counted in quiet mode
    // leaves its slot as it was. If frame 36005 passed that way, slot 5 still holds frame 5, and
    // this test catches it.
    if (r.frame != uint32_t(f)) {
        if (mismatch) *mismatch = true;
        return nullptr;
    }
    return &r;
}

void cmd_ping(int id, const char *) {
    // The casts give each variadic argument the exact type its format names, because such a call
    // does not convert a 64-bit integer to the width that %llu expects.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,"
        "\"dispatch_miss_unique\":%d,\"segment_miss_total\":%llu}",
        id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
        int(crash_trace_unknown_unique_count()), (unsigned long long)psx_segment_miss_total());
}

void cmd_quit(int id, const char *) {
    // The origin is noted before the exit is requested, and the reply is sent before the server is
    // asked to quit, so the client is answered first.
    psx_crash_trace_set_exit_origin("tcp_quit");
    psx_exit_request("tcp_quit");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    debug_server_request_quit_after_reply();
}

// This and the three commands after it change no state. They keep their names in the table so that
// a client gets an error that says what to use instead.
void cmd_pause(int id, const char *) {
    debug_reply_error(id,
                      "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, "
                      "gpu_frame_dump, etc.) instead of synthesizing a snapshot");
}
void cmd_continue(int id, const char *) {
    debug_reply_error(id, "continue is removed (pause is removed; nothing to resume)");
}
void cmd_step(int id, const char *) {
    debug_reply_error(id,
                      "step is removed; query a ring buffer over the window of interest "
                      "instead of advancing N frames synchronously");
}
void cmd_run_to_frame(int id, const char *) {
    debug_reply_error(id,
                      "run_to_frame is removed; use frame_range / read_frame_ram against the "
                      "live frame ring buffer instead");
}

void cmd_frame(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)s_frame_count);
}

void cmd_history(int id, const char *) {
    const uint64_t c = s_history_count;
    // With nothing counted, oldest and newest both read 0, just as with a single frame, so a
    // client has to look at count to tell the two apart. The range gives bounds only; a frame
    // inside it may still have no record.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          (unsigned long long)c, (unsigned long long)(c >= kHistory ? c - kHistory : 0),
                          (unsigned long long)(c ? c - 1 : 0));
}

void cmd_get_frame(int id, const char *line) {
    // The default of -1 lets one test reject both a missing frame and a negative one.
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return debug_reply_error(id, "missing frame");
    bool mismatch = false;
    const FrameRecord *r = history_at(uint64_t(f), &mismatch);
    // The two errors differ: a mismatch means the frame is in range but its slot holds another
    // one, otherwise the frame is outside the ring or there is no ring.
    if (!r) return debug_reply_error(id, mismatch ? "frame record mismatch" : "frame not in buffer");
    std::string out;
    char buf[1024];
    std::snprintf(buf, sizeof buf,
                  "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,"
                  "\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\","
                  "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                  "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},"
                  "\"pad_buttons\":\"0x%04X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\","
                  "\"dispatch_count\":%u,\"total_dispatches\":%llu,\"last_func\":\"%s\",\"gpr\":[",
                  id, r->frame, r->verify_pass, r->diff_count, r->cop0_sr, r->cop0_cause, r->cop0_epc,
                  r->i_stat, r->i_mask, r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_disabled,
                  r->pad_buttons, r->sio_stat, r->sio_ctrl, r->dispatch_count,
                  (unsigned long long)r->total_dispatches, r->last_func);
    out += buf;
    // The fixed part has been moved to the string, so the same buffer can be reused for each
    // register and the reply can grow past its size.
    for (int i = 0; i < 32; ++i) {
        std::snprintf(buf, sizeof buf, "%s\"0x%08X\"", i ? "," : "", r->gpr[i]);
        out += buf;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Shared by frame_range and frame_timeseries.
void frame_list(int id, const char *line, bool series) {
    const int start = json_get_int(line, "start", -1);
    const int end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return debug_reply_error(id, "missing start/end");
    // The difference is one less than the number of frames: 100 to 299 gives 199 and is accepted
    // as 200 frames, while 100 to 300 is refused. An end before the start passes this test and
    // yields an empty list.
    if (int64_t(end) - int64_t(start) >= 200) return debug_reply_error(id, "max 200 frames per request");
    std::string out;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  series ? "{\"id\":%d,\"ok\":true,\"ts\":[" : "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    out += buf;
    for (int f = start; f <= end; ++f) {
        const FrameRecord *r = history_at(uint64_t(f), nullptr);
        // Testing the frame number is enough for the comma, since the first frame writes an entry
        // even when it has no record.
        const char *sep = f > start ? "," : "";
        if (!r) {
            if (series) {
                std::snprintf(buf, sizeof buf, "%snull", sep);
            } else {
                std::snprintf(buf, sizeof buf, "%s{\"frame\":%d,\"available\":false}", sep, f);
            }
        } else if (series) {
            std::snprintf(buf, sizeof buf,
                          "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%08X\","
                          "\"pad\":\"0x%04X\",\"dc\":%u}",
                          sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->i_mask, r->pad_buttons,
                          r->dispatch_count);
        } else {
            std::snprintf(
                buf, sizeof buf,
                "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}",
                sep, r->frame, r->verify_pass, r->cop0_sr, r->i_stat, r->pad_buttons);
        }
        out += buf;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void cmd_frame_range(int id, const char *line) { frame_list(id, line, false); }
void cmd_frame_timeseries(int id, const char *line) { frame_list(id, line, true); }

void cmd_first_failure(int id, const char *) {
    const uint64_t c = s_history_count;
    // Scans from the oldest frame still in range, so the first hit is the earliest failure held,
    // not necessarily the earliest of the run. Frames without a record are passed over. Finding
    // none is still a successful reply, with frame -1.
    for (uint64_t f = c > kHistory ? c - kHistory : 0; f < c; ++f) {
        const FrameRecord *r = history_at(f, nullptr);
        if (r && r->verify_pass == 0) {
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id,
                                         r->frame, r->diff_count);
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void cmd_read_frame_ram(int id, const char *line) {
    const int f = json_get_int(line, "frame", -1);
    if (f < 0) return debug_reply_error(id, "missing frame");
    if (!s_history) return debug_reply_error(id, "ring buffer not allocated");
    uint32_t addr = 0;
    if (!debug_read_addr(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
    int len = json_get_int(line, "len", 1);
    // Held to 1..128, the size of one snapshot region, which also bounds the hex buffer below.
    len = len < 1 ? 1 : len > 128 ? 128 : len;
    const FrameRecord *r = history_at(uint64_t(f), nullptr);
    if (!r) return debug_reply_error(id, "frame not in buffer");
    for (int s = 0; s < 4; ++s) {
        const uint32_t a = r->snapshot_addr[s];
        // The whole request must lie inside one region. For a region at 0x80010000, address
        // 0x8001007C with length 4 ends exactly at its 128 bytes and passes, while length 5 does
        // not. The sums are 64-bit so that a region near the top of the address space cannot wrap.
        // If regions overlap, the lowest slot answers.
        if (a == 0 || addr < a || uint64_t(addr) + uint64_t(len) > uint64_t(a) + 128) continue;
        // Two digits for each of at most 128 bytes plus the terminator.
        char hex[257];
        // Each call writes two digits and a terminator, and the next call overwrites that
        // terminator.
        for (int i = 0; i < len; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", r->snapshot_data[s][addr - a + uint32_t(i)]);
        hex[2 * len] = '\0';
        return debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", id, f, addr,
            len, hex);
    }
    debug_reply_error(id, "address not in any snapshot region for this frame");
}

void cmd_set_snapshot(int id, const char *line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot > 3) return debug_reply_error(id, "invalid slot (0-3)");
    uint32_t addr = 0;
    if (!debug_read_addr(line, "addr", &addr)) return debug_reply_error(id, "missing addr");
    // Takes effect with the next record written; records already in the ring keep their own
    // addresses and bytes. Address 0 must be given explicitly and turns the slot off.
    s_snapshot_addrs[slot] = addr;
    s_snapshot_active[slot] = addr != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, addr);
}

void cmd_get_snapshots(int id, const char *) {
    char buf[512];
    int n = std::snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"snapshots\":[", id);
    for (int s = 0; s < 4; ++s) {
        // An entry takes about 42 characters, so four of them and the opening stay far below 512.
        // The remaining size therefore cannot wrap below zero; check this again when adding
        // members.
        n += std::snprintf(buf + n, sizeof buf - size_t(n),
                           "%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", s ? "," : "", s,
                           s_snapshot_addrs[s], s_snapshot_active[s]);
    }
    std::snprintf(buf + n, sizeof buf - size_t(n), "]}");
    debug_server_send_line(buf);
}

void cmd_record_frame(int id, const char *line) {
    const int f = json_get_int(line, "frame", -1);
    // Any negative number disarms. Arming or disarming also empties the buffer, so dump a
    // recording before calling this again. Reads are stored only while the frame counter equals
    // the armed frame, so it has to name the current or a coming frame.
    s_rec_frame = f < 0 ? -1 : f;
    s_rec_count = 0;
    s_rec_overflow = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          (long long)s_rec_frame, (unsigned long long)s_frame_count);
}

void cmd_record_frame_dump(int id, const char *line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    int count = json_get_int(line, "count", 1500);
    count = count < 1 ? 1 : count > 4000 ? 4000 : count;
    const int kind = json_get_int(line, "kind", -1);
    std::string out;
    char buf[256];
    std::snprintf(
        buf, sizeof buf,
        "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
        (long long)s_rec_frame, s_rec_count, s_rec_overflow, offset);
    out += buf;
    int listed = 0;
    // The offset is a raw buffer index, applied before the kind filter, while count limits the
    // entries listed. If a filtered page ends with an entry whose i is 7, the next page starts at
    // offset 8. Without a buffer the list is empty.
    for (uint32_t i = uint32_t(offset); s_rec_buf && i < s_rec_count && listed < count; ++i) {
        const ReadRecord &r = s_rec_buf[i];
        if (kind >= 0 && r.kind != kind) continue;
        std::snprintf(buf, sizeof buf,
                      "%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\","
                      "\"ra\":\"0x%08X\",\"cyc\":%llu}",
                      listed ? "," : "", i, kind_name(r.kind), r.addr, r.val, r.pc, r.ra,
                      (unsigned long long)r.cyc);
        out += buf;
        ++listed;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

// Lists the entries of kind 3 only. The total in the reply still counts records of every kind, so
// it is not the number of entries this command can list.
void cmd_record_reads_dump(int id, const char *line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    int count = json_get_int(line, "count", 1500);
    count = count < 1 ? 1 : count > 4000 ? 4000 : count;
    std::string out;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
                  (long long)s_rec_frame, s_rec_count, offset);
    out += buf;
    int pos = 0, listed = 0;
    for (uint32_t i = 0; s_rec_buf && i < s_rec_count && listed < count; ++i) {
        const ReadRecord &r = s_rec_buf[i];
        if (r.kind != 3) continue;
        // Here the offset counts matching entries, unlike in cmd_record_frame_dump: after a page
        // of 1500 from offset 0 the next offset is 1500, whatever the i values were.
        if (pos++ < offset) continue;
        std::snprintf(buf, sizeof buf,
                      "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                      listed ? "," : "", i, r.addr, r.val, r.pc);
        out += buf;
        ++listed;
    }
    out += "]}";
    debug_server_send_line(out.c_str());
}

void cmd_snapshot_status(int id, const char *) {
    // Read once, so that the pc in the reply is the same one the check below was asked about.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
        "\"pc\":\"0x%08X\",\"safe\":%s}",
        id, g_core_mod_hooks.psx_mod_function_entry_active() ? "true" : "false",
        psx_snapshot_host_call_depth(), int(psx_irq_resume_context_snapshot_site()), pc,
        psx_irq_resume_context_snapshot_safe_at(pc) ? "true" : "false");
}

void cmd_turbo(int id, const char *line) {
    // The default is far from any useful value so that 0 can be told from a missing key. The key
    // "on" is consulted only when "enabled" is absent, and any other number than 0 turns turbo on.
    int v = json_get_int(line, "enabled", -999999);
    if (v == -999999) v = json_get_int(line, "on", -999999);
    if (v == -999999) return debug_reply_error(id, "missing enabled");
    s_turbo_enabled = v != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void cmd_turbo_state(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void cmd_capture_freeze(int id, const char *line) {
    const int f = json_get_int(line, "frame", -1);
    // Without a frame the command only reports. Frame 0 lifts the freeze, since the test below
    // needs at least 1. With a freeze at 500, frozen is 0 at frame 499 and 1 from frame 500 on.
    if (f >= 0) s_capture_freeze_frame = uint32_t(f);
    const uint32_t cur = uint32_t(s_frame_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%u,\"frozen\":%d}", id,
                          s_capture_freeze_frame, cur,
                          (s_capture_freeze_frame >= 1 && s_capture_freeze_frame <= cur) ? 1 : 0);
}

void cmd_savestate(int id, const char *line) {
    const DebugHostServices &host = *debug_host_services();
    // A default far below the slot range keeps a missing slot apart from a negative one, which
    // gets the range error instead.
    const int slot = json_get_int(line, "slot", -1000000);
    if (slot == -1000000) return debug_reply_error(id, "missing slot");
    if (slot < 0 || slot > 11) {
        return debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}",
                                     id, slot, 11);
    }
    char op[16];
    if (!json_get_str(line, "op", op, sizeof op)) return debug_reply_error(id, "missing op");
    // The op has to be exactly save or load, which also means that it can be echoed in the reply
    // without escaping.
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return debug_reply_error(id, "op must be save|load");
    int accepted;
    // In a netplay session the request goes through the netplay layer rather than straight to the
    // host services, and only the hosting side may make it.
    if (psx_netplay_active()) {
        if (!psx_netplay_is_host())
            return debug_reply_error(id, "savestate refused (netplay guest; host-only)");
        accepted = save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
    } else {
        accepted = save ? host.savestate_request_save(slot) : host.savestate_request_load(slot);
    }
    // Accepted means that the request was taken; the ok reply does not say that the save or load
    // has finished.
    if (!accepted) {
        return debug_reply_error(id,
                                 "savestate request refused (LLE run cannot load states; check slot / "
                                 "configuration / netplay host)");
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void cmd_savestate_status(int id, const char *) {
    const DebugHostServices &host = *debug_host_services();
    char members[256];
    // The text is a list of JSON members without outer braces, because it is pasted into the reply
    // after a comma.
    host.savestate_status_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

void cmd_rewind_status(int id, const char *) {
    const DebugHostServices &host = *debug_host_services();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}\n", id,
        host.psx_rewind_enabled() ? "true" : "false", host.psx_rewind_is_open() ? "true" : "false",
        host.psx_rewind_title_blocked() ? "true" : "false", unsigned(host.psx_rewind_snap_count()));
}

void cmd_game_options(int id, const char *) {
    char go[3072];
    // Emptied first, so that a call which writes nothing gives {} and the reply stays valid JSON.
    go[0] = '\0';
    game_options_debug_json(go, sizeof go);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, go[0] ? go : "{}");
}

void cmd_xlate(int id, const char *line) {
    char sub[32];
    // Without a sub the statistics are asked for.
    if (!json_get_str(line, "sub", sub, sizeof sub)) std::snprintf(sub, sizeof sub, "stats");
    std::string buf(1u << 20, '\0');
    const int n = text_xlate_debug_json(sub, buf.data(), int(buf.size()));
    // The returned length cuts the buffer to the text. A length of 0 or less, or one that does not
    // fit in the 1 MiB buffer, empties it, so the reply carries null rather than a cut document.
    buf.resize(n > 0 && size_t(n) < buf.size() ? size_t(n) : 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"xlate\":%s}", id, buf.empty() ? "null" : buf.c_str());
}

// Settings are applied before the report is fetched, so the reply already reflects them. A
// record_only below 0 or missing leaves that setting alone, and the window changes only when both
// lo and hi are given.
void lockstep_common(int id, const char *line, bool per_function) {
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
    const int record_only = json_get_int(line, "record_only", -1);
    if (record_only >= 0) (per_function ? ls_func_set_record_only : ls_set_record_only)(record_only);
    if (lo >= 0 && hi >= 0) (per_function ? ls_func_set_window : ls_set_window)(uint32_t(lo), uint32_t(hi));
    std::string json(per_function ? 8192 : 4096, '\0');
    (per_function ? ls_get_func_json : ls_get_diverge_json)(json.data(), int(json.size()));
    // The buffer starts zero-filled, so it is a terminated string even if nothing was written, and
    // the reply then carries null.
    json.resize(std::strlen(json.c_str()));
    debug_server_send_fmt(per_function ? "{\"id\":%d,\"ok\":true,\"lockstep_func\":%s}"
                                       : "{\"id\":%d,\"ok\":true,\"lockstep\":%s}",
                          id, json.empty() ? "null" : json.c_str());
}
void cmd_lockstep(int id, const char *line) { lockstep_common(id, line, false); }
void cmd_lockstep_func(int id, const char *line) { lockstep_common(id, line, true); }

void cmd_netplay_status(int id, const char *) {
    // Everything starts empty or 0, so a value that a call leaves untouched prints as such. The
    // escaped copies have room for growth: 31 characters that each double need 63 bytes with the
    // terminator, within 80.
    char arch[32] = "", stall[64] = "", arch_esc[80], stall_esc[160];
    int max_players = 0, players = 0, tick = 0, lead = 0;
    uint32_t dtick = 0, lh = 0, rh = 0;
    psx_netplay_diag_snapshot(arch, sizeof arch, &max_players, &players);
    psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
    const int desync = psx_netplay_input_desync(&dtick, &lh, &rh);
    json_escape_string(arch_esc, sizeof arch_esc, arch);
    json_escape_string(stall_esc, sizeof stall_esc, stall);
    char out[768];
    std::snprintf(out, sizeof out,
                  "{\"id\":%d,\"ok\":true,\"active\":%d,\"host\":%d,\"rollback\":%d,\"architecture\":\"%s\","
                  "\"max_players\":%d,\"players\":%d,\"tick\":%u,\"resolved_through\":%u,\"stall\":\"%s\","
                  "\"remote_lead\":%d,\"desync\":%d,\"desync_tick\":%u,\"local_hash\":%u,\"remote_hash\":%u}",
                  id, psx_netplay_active(), psx_netplay_is_host(), psx_netplay_rollback_mode(), arch_esc,
                  max_players, players, unsigned(tick), psx_netplay_resolved_through(), stall_esc, lead,
                  desync, dtick, lh, rh);
    debug_server_send_line(out);
}

void cmd_window_size(int id, const char *line) {
    const int w = json_get_int(line, "w", -1), h = json_get_int(line, "h", -1);
    // A missing w or h arrives as -1, outside the range that the error states, so the one refusal
    // covers both cases.
    if (!psx_debug_window_size(w, h)) return debug_reply_error(id, "need a window and 64<=w,h<=16384");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"w\":%d,\"h\":%d}", id, w, h);
}

void cmd_display_aspect(int id, const char *line) {
    const int num = json_get_int(line, "num", -1), den = json_get_int(line, "den", -1);
    const int adaptive = json_get_int(line, "adaptive", 0) != 0;
    if (!psx_debug_display_aspect(num, den, adaptive)) {
        return debug_reply_error(id, "invalid display aspect (4:3 or wider, terms 1..99)");
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num, den,
                          adaptive);
}

// Present cadence as the host API sees it (swaps, fps, percentiles,
// hitches), optionally restarting the measurement.
void cmd_perf(int id, const char *line) {
    char json[512];
    // A missing window_ms or reset is passed as 0. The text that comes back is a list of members
    // without braces, pasted after the comma below.
    psx_video_telemetry_cadence_json(json_get_int(line, "window_ms", 0), json_get_int(line, "reset", 0), json,
                                     sizeof json);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, json);
}

}  // namespace

// Maps the names clients send to their handlers. The null pair marks the end, so new commands go
// above it.
const DebugCommand debug_cmds_session[] = {
    {"ping", cmd_ping},
    {"quit", cmd_quit},
    {"pause", cmd_pause},
    {"continue", cmd_continue},
    {"step", cmd_step},
    {"run_to_frame", cmd_run_to_frame},
    {"frame", cmd_frame},
    {"history", cmd_history},
    {"get_frame", cmd_get_frame},
    {"frame_range", cmd_frame_range},
    {"frame_timeseries", cmd_frame_timeseries},
    {"first_failure", cmd_first_failure},
    {"read_frame_ram", cmd_read_frame_ram},
    {"set_snapshot", cmd_set_snapshot},
    {"get_snapshots", cmd_get_snapshots},
    {"record_frame", cmd_record_frame},
    {"record_frame_dump", cmd_record_frame_dump},
    {"record_reads_dump", cmd_record_reads_dump},
    {"snapshot_status", cmd_snapshot_status},
    {"turbo", cmd_turbo},
    {"turbo_state", cmd_turbo_state},
    {"capture_freeze", cmd_capture_freeze},
    {"savestate", cmd_savestate},
    {"savestate_status", cmd_savestate_status},
    {"rewind_status", cmd_rewind_status},
    {"game_options", cmd_game_options},
    {"xlate", cmd_xlate},
    {"lockstep", cmd_lockstep},
    {"lockstep_func", cmd_lockstep_func},
    {"netplay_status", cmd_netplay_status},
    {"window_size", cmd_window_size},
    {"display_aspect", cmd_display_aspect},
    {"perf", cmd_perf},
    {nullptr, nullptr},
};

void debug_session_env_at_start(void) {
    if (const char *v = std::getenv("PSX_RECORD_FRAME"); v && *v) {
        // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. A negative number
        // leaves the recorder disarmed.
        s_rec_frame = std::strtoll(v, nullptr, 0);
        s_rec_count = 0;
        s_rec_overflow = 0;
    }
    if (const char *v = std::getenv("PSX_READ_WATCH"); v && *v) {
        char text[64];
        // Copied because the comma is replaced by a terminator below, and the environment's own
        // string must not be written to.
        std::snprintf(text, sizeof text, "%s", v);
        if (char *comma = std::strchr(text, ',')) {
            *comma = '\0';
            s_rwatch_lo = uint32_t(std::strtoul(text, nullptr, 0));
            s_rwatch_hi = uint32_t(std::strtoul(comma + 1, nullptr, 0));
            // The text is "lo,hi", so 0x80010000,0x80010010 watches 16 bytes. An empty or reversed
            // window does not raise the flag. The watch stores reads only while a frame is armed
            // as well, so the two variables work together.
            if (s_rwatch_lo < s_rwatch_hi) g_ram_read_watch_active = 1;
        }
    }
}

// Can be called repeatedly: the buffers are allocated once, zeroed, and kept, while the snapshot
// slots are cleared each time. The armed frame and the watch window are left alone, so settings
// from debug_session_env_at_start survive in either order. A failed allocation leaves a null
// pointer, which the users of the buffers test for.
void debug_session_reset_at_start(void) {
    if (!s_history) s_history = static_cast<FrameRecord *>(std::calloc(kHistory, sizeof(FrameRecord)));
    if (!s_rec_buf) s_rec_buf = static_cast<ReadRecord *>(std::calloc(kRecordMax, sizeof(ReadRecord)));
    for (int s = 0; s < 4; ++s) {
        s_snapshot_addrs[s] = 0;
        s_snapshot_active[s] = 0;
    }
}

extern "C" int debug_server_turbo_enabled(void) { return s_turbo_enabled ? 1 : 0; }

extern "C" void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value) {
    // Tested first, as the cheapest way out. With the default window of 0 to 0 every address
    // leaves here.
    if (addr < s_rwatch_lo || addr >= s_rwatch_hi) return;
    // The sign is tested before the cast, since -1 would turn into a huge frame number.
    if (s_rec_frame < 0 || uint64_t(s_rec_frame) != s_frame_count || !s_rec_buf) return;
    if (s_rec_count < kRecordMax) {
        // Kind 4 is "ramr" in kind_name. This entry point is given no pc or ra, so both are stored
        // as 0.
        s_rec_buf[s_rec_count++] = ReadRecord{4, addr, value, 0, 0, psx_get_cycle_count()};
    } else {
        ++s_rec_overflow;
    }
}

namespace {

// Records frame `frame` into the history, the display ring and the
// fingerprint ring.
void record_frame_history(uint64_t frame, CPUState *cpu) {
    FrameRecord &r = s_history[frame % kHistory];
    // The slot may hold a frame from an earlier lap. Clearing it keeps old snapshot bytes out of
    // inactive slots and leaves the fields not set below at 0.
    std::memset(&r, 0, sizeof r);
    r.frame = uint32_t(frame);
    r.verify_pass = -1;
    std::memcpy(r.gpr, cpu->gpr, sizeof r.gpr);
    r.hi = cpu->hi;
    r.lo = cpu->lo;
    r.cop0_sr = cpu->cop0[PSX_COP0_SR];
    r.cop0_cause = cpu->cop0[PSX_COP0_CAUSE];
    r.cop0_epc = cpu->cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    r.disp_x = uint16_t(d.display_x);
    r.disp_y = uint16_t(d.display_y);
    r.disp_w = uint16_t(d.width);
    r.disp_h = uint16_t(d.height);
    r.disp_disabled = uint8_t(d.disabled ? 1 : 0);
    r.pad_buttons = sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = frame;
    std::snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (int s = 0; s < 4; ++s) {
        r.snapshot_addr[s] = s_snapshot_addrs[s];
        if (!s_snapshot_active[s]) continue;
        // Reads guest memory a byte at a time, up to 512 bytes a frame with all four slots active.
        for (uint32_t i = 0; i < 128; ++i)
            r.snapshot_data[s][i] = uint8_t(psx_read_byte(s_snapshot_addrs[s] + i));
    }
    debug_capture_record_display(frame);
    frame_fingerprint_commit(uint32_t(frame), psx_cycle_count);
}

}  // namespace

extern "C" void debug_server_record_frame(void) {
    // Quiet mode keeps frame numbers moving without recording. The slot keeps its earlier
    // contents, which is why readers compare the frame number in the record.
    if (debug_server_fmv_quiet()) {
        ++s_frame_count;
        s_history_count = s_frame_count;
        return;
    }
    CPUState *cpu = debug_server_cpu();
    // Without a ring or a CPU neither counter moves.
    if (!s_history || !cpu) return;
    // The record is written under the current number before the counters advance. For frame 99 the
    // slot is filled first, and the count of 100 then makes it visible to history_at.
    record_frame_history(s_frame_count, cpu);
    ++s_frame_count;
    s_history_count = s_frame_count;
}

void debug_frame_history_write_json(FILE *f, uint32_t cap) {
    if (!f) return;
    std::fputc('[', f);
    const uint64_t count = s_history_count;
    if (s_history && count) {
        uint64_t first = count > kHistory ? count - kHistory : 0;
        // Keeps the last cap frames. With a count of 100 and a cap of 10 it starts at 90; with a
        // cap of 0 it starts at the count and writes an empty array. Testing count > cap first
        // prevents the unsigned subtraction from wrapping.
        if (count > cap && count - cap > first) first = count - cap;
        // Frames can be skipped below, so the comma follows what was written and not the frame
        // number.
        bool comma = false;
        for (uint64_t fr = first; fr < count; ++fr) {
            const FrameRecord &r = s_history[fr % kHistory];
            if (r.frame != uint32_t(fr)) continue;
            std::fprintf(
                f,
                "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%08X\","
                "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                comma ? "," : "", r.frame, r.verify_pass, r.cop0_sr, r.cop0_cause, r.cop0_epc, r.i_stat,
                r.i_mask, r.pad_buttons, r.sio_stat, r.sio_ctrl, r.dispatch_count,
                (unsigned long long)r.total_dispatches, r.disp_x, r.disp_y, r.disp_w, r.disp_h,
                r.disp_disabled, r.last_func);
            comma = true;
        }
    }
    std::fputc(']', f);
}

extern "C" void debug_frame_history_note_presented(void) {
    CPUState *cpu = debug_server_cpu();
    // The test for 0 keeps the subtraction below from wrapping when no frame has been counted yet.
    if (!s_history || !cpu || s_frame_count == 0 || debug_server_fmv_quiet()) return;
    // Rewrites the newest frame instead of adding one. After debug_server_record_frame has stored
    // frame 99 and moved the counter to 100, this stores 99 again with the registers, display and
    // snapshot bytes as they are now.
    record_frame_history(s_frame_count - 1, cpu);
    s_history_count = s_frame_count;
}
