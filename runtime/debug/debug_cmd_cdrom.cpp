// Debug commands of the CD-ROM controller, the DMA controller and the MDEC:
// their registers, the devices' trace and history rings (dumped through the
// shared ring walk), CD read timing and bursts, the disc tray, the instant
// read rate, the last sector's bytes and the clearing of rings.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/io_registers.h"
#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_host_services.h"
#include "debug/debug_json.h"
#include "debug/debug_reply_text.h"
#include "debug/debug_ring_walk.h"
#include "debug/debug_server.h"
#include "devices/dma.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "disc/cdrom.h"
#include "disc/cdrom_diagnostics.h"
#include "psx_interrupts.h"

namespace {

// Gives the bare JSON words, so callers print the result with %s and no quotes around it.
const char *tf(int v) { return v ? "true" : "false"; }

using debug_cmd_helpers::reply_ok;

// frame_lo <= frame <= frame_hi, frame_hi -1 meaning no upper bound.
struct FrameFilter {
    // Signed 64-bit bounds hold the full range of a 32-bit frame number and still leave negative
    // values free to act as switches.
    int64_t lo, hi;
    explicit FrameFilter(const char *line)
        : lo(json_get_int(line, "frame_lo", 0)), hi(json_get_int(line, "frame_hi", -1)) {}
    // Both sides are widened to int64_t before comparing; a frame of 0x80000000 or more would turn
    // negative as a 32-bit int and fall below lo. A request with frame_lo 100 and no frame_hi
    // keeps frame 100 and whatever follows; frame_lo 100 with frame_hi 99 keeps nothing.
    bool keeps(uint32_t frame) const { return int64_t(frame) >= lo && (hi < 0 || int64_t(frame) <= hi); }
};

// Copies the controller's state into one struct and prints it with a single format string, so the
// argument list has to stay in step with the keys. Some keys differ from the fields behind them:
// read_hold_cycles prints irq_present_in, while read_hold_events and int1_pending_now both print
// pending_dataready. Flags such as has_disc appear as numbers here, not as true or false.
void cmd_cdrom_state(int id, const char *) {
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%u,\"index\":\"0x%02X\",\"stat\":\"0x%02X\","
        "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
        "\"param_count\":%u,\"response_read\":%u,\"response_count\":%u,\"sector_available\":%u,"
        "\"sector_read_pos\":%u,\"sector_size\":%u,\"reading\":%u,\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%"
        "02X\","
        "\"read_delay\":%d,\"read_hold_cycles\":%u,\"read_hold_events\":%u,\"int1_pended\":%llu,\"int1_"
        "lost\":%llu,"
        "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
        "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
        "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%u,\"delay\":%u,\"phase\":%u},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"i_stat\":\"0x%08X\"}",
        id, (unsigned long long)s.trace_seq, s.has_disc, s.index_reg, s.stat_reg, s.request_reg, s.irq_enable,
        s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count, s.data_avail, s.data_pos,
        s.data_size, s.reading, s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay,
        s.irq_present_in, unsigned(s.pending_dataready), (unsigned long long)s.int1_pended,
        (unsigned long long)s.int1_lost, unsigned(s.pending_dataready),
        (unsigned long long)s.accel_consumer_waits, (unsigned long long)s.accel_consumer_wait_cycles,
        (unsigned long long)s.ring_starved, (unsigned long long)s.ring_dropped, s.filter_file,
        s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect, s.pending_cmd, s.pending_active,
        s.pending_due_in, s.pending_stage, s.last_sector_lba, s.last_sector_size, s.last_sector_frame,
        s.last_sector_mode, s.last_sector_have_raw, s.i_stat);
}

// The optional reset runs before the statistics are read, so a request with "reset":1 is answered
// with the figures after the reset. Values other than 1 leave the statistics alone.
void cmd_cdrom_timing(int id, const char *line) {
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char stats[2048];
    stats[0] = '\0';
    // The text is spliced into the reply's own object, so cdrom_timing_stats_json has to supply
    // plain "key":value members without surrounding braces.
    cdrom_timing_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

void cmd_cdrom_bursts(int id, const char *line) {
    // The clamp ties the request to the fixed array below: a count of 0 or less becomes 1, and one
    // above CDROM_BURST_SIZE becomes CDROM_BURST_SIZE, so the getter is not asked for more bursts
    // than the array can take.
    const int count = debug_clamp(json_get_int(line, "count", 32), 1, int(CDROM_BURST_SIZE));
    CdromReadBurst bursts[CDROM_BURST_SIZE];
    const int n = cdrom_get_bursts(bursts, count);
    // Allows 192 characters for each burst plus 256 for the head and the closing brackets. A new
    // field in the burst format has to fit that allowance or raise it.
    char block[CDROM_BURST_SIZE * 192 + 256];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%d,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                cdrom_get_burst_total(), cdrom_get_instant_rate());
    for (int i = 0; i < n; ++i) {
        const CdromReadBurst &b = bursts[i];
        // The frame span counts both ends: a burst from frame 100 to frame 102 reports 3 frames,
        // and one that starts and ends in the same frame reports 1. The milliseconds are a plain
        // difference, so they can be 0 for a short burst.
        out.appendf(
            "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
            "\"divisor\":%u}",
            i ? "," : "", b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
            (unsigned long long)(b.last_tick_ms - b.first_tick_ms), b.sectors, b.rate, b.divisor);
    }
    out.append("]}");
    out.send();
}

// Works as both getter and setter. A missing, zero or negative n changes nothing, and the reply
// reads the rate back from the CD-ROM module instead of echoing n, so it shows the value in force.
void cmd_cdrom_instant_rate(int id, const char *line) {
    const int n = json_get_int(line, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id,
                          cdrom_get_instant_rate());
}

// Prints the overwrite counter with the first and the latest case, straight from the CD-ROM
// module's globals. The counter tells whether the two cases mean anything.
void cmd_cd_overwrite(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,"
        "\"frame\":%u},\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}",
        id, g_cd_overwrite_count, g_cd_overwrite_first_prev, g_cd_overwrite_first_new,
        g_cd_overwrite_first_frame, g_cd_overwrite_last_prev, g_cd_overwrite_last_new,
        g_cd_overwrite_last_frame);
}

// Tray origin codes.
constexpr int kOriginDebugSelect = 3;
// These codes are the second argument of psx_disc_tray_cycle, 3 from cmd_disc_select and 4 from
// cmd_cd_reinsert, so they have to agree with the host's numbering.
constexpr int kOriginDebugReinsert = 4;

void cmd_cd_reinsert(int id, const char *) {
    // Passes 0 where cmd_disc_select passes a disc number. A result of 0 means success, and
    // has_disc is asked for only after the cycle, so the reply shows the state it left behind.
    const int result = debug_host_services()->psx_disc_tray_cycle(0, kOriginDebugReinsert);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, tf(result == 0), tf(cdrom_has_disc()));
}

// Lists the roster and, if n is given and not 0, first cycles the tray to disc n. A failed change
// still gets the full list with "ok":false; the plain error reply is kept for an empty roster.
void cmd_disc_select(int id, const char *line) {
    const int count = cdrom_disc_roster_count();
    if (count <= 0) return debug_reply_error(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    bool ok = true;
    // The number n is not compared with count here: the host's result decides whether it was
    // acceptable. With n at 0 the tray is not touched and ok stays true.
    if (n != 0) ok = debug_host_services()->psx_disc_tray_cycle(n, kOriginDebugSelect) == 0;
    // Static storage keeps 32 KB off the stack. The block is shared between calls, so this handler
    // must not run twice at the same time.
    static char block[32768];
    DebugReplyText out;
    out.use(block, sizeof block);
    // The selected disc is read after the tray cycle, so it reflects a change made by this same
    // request.
    out.appendf("{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, tf(ok), count,
                cdrom_disc_selected());
    // Roster numbers start at 1, the same numbering as n in the request, so the comma test is i >
    // 1 and not i != 0.
    for (int i = 1; i <= count; ++i) {
        char esc[2048];
        const char *path = cdrom_disc_roster_path(i);
        // Paths can hold backslashes or quotes, which would break the JSON string if printed raw.
        // A null path becomes an empty string, so positions in the list still match the disc
        // numbers.
        json_escape_string(esc, sizeof esc, path ? path : "");
        out.appendf("%s\"%s\"", i > 1 ? "," : "", esc);
    }
    out.appendf("],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", tf(cdrom_has_disc()),
                cdrom_mounted_sector_count(), cdrom_mounted_track_count());
    out.send();
}

// Prints the host's tray events. The 32 in the oldest bound, the walk and the slot index is the
// length of the host's ring, and these places have to change together with it.
void cmd_disc_tray_log(int id, const char *) {
    const DebugHostServices *services = debug_host_services();
    const PsxDiscTrayEvent *ring = nullptr;
    const uint64_t total = services->psx_disc_tray_log(&ring);
    char block[12288];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    // The pointer stays null if the host hands out no ring; the reply then carries the total and
    // an empty list instead of reading through null.
    if (ring) {
        // The limit of sizeof block - 16 keeps room for the closing brackets that follow the walk.
        debug_ring_walk(
            out, debug_ring_oldest(total, 32), total, false, 32, sizeof block - 16,
            [&](DebugReplyText &o, uint64_t seq, bool comma) {
                // An event's slot is its sequence number modulo 32, so event 40 sits in slot 8,
                // where event 8 was before. The stored number tells the two apart, and a slot
                // holding some other event is skipped.
                const PsxDiscTrayEvent &e = ring[seq % 32];
                if (e.seq != seq) return false;
                o.appendf(
                    "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,"
                    "\"to\":%d,\"result\":\"%s\",\"rewind_dropped\":%d}",
                    comma ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.cycle,
                    services->psx_disc_tray_origin_name(e.origin), e.requested, e.from, e.to,
                    services->psx_disc_tray_result_name(e.result), e.rewind_dropped);
                return true;
            });
    }
    out.append("]}");
    out.send();
}

void cmd_dma_state(int id, const char *) {
    DmaDebugState st{};
    dma_debug_get_state(&st);
    GpuOtStats ot{};
    dma_debug_get_gpu_ot_stats(&ot);
    char block[4096];
    DebugReplyText out;
    out.use(block, sizeof block);
    out.appendf("{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id, st.dpcr,
                st.dicr);
    // An entry is started only while at least 193 of the block's 4096 bytes lie beyond the text so
    // far. The 3903 is worked out from that size, so the two belong together.
    for (int c = 0; c < 7 && out.len <= 3903; ++c) {
        const DmaDebugChannel &ch = st.ch[c];
        out.appendf(
            "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
            "\"remaining_words\":%u,\"cycles_accum\":%u}",
            c ? "," : "", c, ch.madr, ch.bcr, ch.chcr, ch.active, ch.remaining_words, ch.cycles_accum);
    }
    out.appendf(
        "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
        "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
        "\"cycles_max\":%llu,\"active\":%u},\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,"
        "\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
        (unsigned long long)ot.starts, (unsigned long long)ot.starts_dropped,
        (unsigned long long)ot.completes, (unsigned long long)ot.cancels, ot.nodes_last, ot.nodes_max,
        ot.words_last, ot.words_max, (unsigned long long)ot.cycles_last, (unsigned long long)ot.cycles_max,
        unsigned(ot.active), (unsigned long long)ot.reads_total, (unsigned long long)ot.reads_in_walk,
        ot.cancel_ring_count, ot.initiator_pc);
    // cancel_ring_count keeps growing past the ring's 8 slots, so the number of records to print
    // is capped at 8.
    const uint32_t held = ot.cancel_ring_count < 8 ? ot.cancel_ring_count : 8;
    for (uint32_t i = 0; i < held && out.len <= 3903; ++i) {
        // Starts at the oldest record still held and goes forward. With a count of 11, held is 8
        // and the slots run 3, 4 and so on to 7, then 0, 1, 2; with a count of 5, held is 5 and
        // the slots are 0 to 4.
        const GpuOtCancelRecord &r = ot.cancel_ring[(ot.cancel_ring_count - held + i) % 8];
        out.appendf(
            "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
            i ? "," : "", r.pc, r.chcr, r.nodes, r.words, r.cycles, r.polls);
    }
    out.append("]}");
    out.send();
}

void cmd_dma_hold_stats(int id, const char *) {
    GpuHoldStats h{};
    // Null is passed for the ring because only the totals are printed here; cmd_dma_hold_ring
    // makes the same call to get the records as well.
    dma_debug_get_gpu_hold(&h, nullptr);
    // The current frame number goes out with the totals, so that two replies can be subtracted and
    // set against the frames between them. The exc_ figures are printed as separate fields, not
    // added to the others.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
        "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu}",
        id, (unsigned long long)s_frame_count, (unsigned long long)h.count, (unsigned long long)h.held_cycles,
        (unsigned long long)h.host_us, (unsigned long long)h.words, (unsigned long long)h.steps,
        (unsigned long long)h.exc_count, (unsigned long long)h.exc_held_cycles,
        (unsigned long long)h.exc_host_us);
}

// Prints one copy of the decoder's state. Only trace_total comes from a separate call, and it is
// the total that cmd_mdec_trace uses for its sequence bounds.
void cmd_mdec_state(int id, const char *) {
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_"
        "size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,"
        "\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,"
        "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,"
        "\"trace_total\":%llu}",
        id, m.command, m.expected_halfwords, m.input_count, m.output_size, m.output_pos, m.output_depth,
        m.output_signed, m.output_bit15, m.busy, m.input_full, m.enable_dma_in, m.enable_dma_out,
        m.last_status, m.decode_macroblocks, m.decode_blocks, m.decode_stop_reason, m.decode_input_pos,
        m.decode_input_end, m.dma_in_words, m.dma_out_words, m.dma_read_underflows,
        (unsigned long long)mdec_debug_get_event_total());
}

// The movie skip settings, the decoder's progress, pad 1 and the CD-ROM's
// data and interrupt counters: what decides whether a movie is skipped.
void cmd_fmv_state(int id, const char *) {
    // Preset so that a setting the host leaves unwritten prints as 0, and a path left null as the
    // text "(null)". The host's order differs from the reply's: no_xa_hold is filled fourth but
    // printed second.
    uint32_t auto_skip = 0, total_table = 0, movie_id = 0, no_xa_hold = 0;
    const char *path = nullptr;
    debug_host_services()->debug_get_fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
    char escaped[1024];
    json_escape_string(escaped, sizeof escaped, path ? path : "(null)");
    MdecDebugState m{};
    mdec_debug_get_state(&m);
    // psx_interrupt_delivery_diag gets no length, so this array has to be as large as what it
    // writes. Index 2 is the CD-ROM, matching its bit in the PlayStation's interrupt status
    // register, and it is the one counter printed.
    uint64_t deliveries[6] = {};
    psx_interrupt_delivery_diag(deliveries);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%u,\"fmv_skip_no_xa_hold\":%u,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
        "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, escaped, auto_skip, no_xa_hold, total_table, movie_id, mdec_get_decode_count(),
        m.decode_macroblocks, m.dma_out_words, cdrom_xa_stream_active(),
        (unsigned long long)cdrom_get_dataready_fires(), (unsigned long long)deliveries[2],
        unsigned(sio_get_pad_buttons()));
}

// This and the other clear commands ignore the request text, so a ring cannot be cleared in part.
// The reply goes out after the device module has returned.
void cmd_cdrom_trace_clear(int id, const char *) {
    cdrom_debug_clear_trace();
    reply_ok(id);
}

void cmd_cdrom_command_history_clear(int id, const char *) {
    cdrom_debug_clear_command_history();
    reply_ok(id);
}

void cmd_cdrom_sector_history_clear(int id, const char *) {
    cdrom_debug_clear_sector_history();
    reply_ok(id);
}

void cmd_dma_trace_clear(int id, const char *) {
    dma_debug_clear_trace();
    reply_ok(id);
}

void cmd_mdec_trace_clear(int id, const char *) {
    mdec_debug_clear();
    reply_ok(id);
}

// Turns a trace entry's kind letter into the name printed in the dump. Case matters: 'S' is a
// sector while 's' is a skipped one, and 'D' is DMA while 'd' is a CD audio sector. A letter
// missing here still dumps, as "unknown".
const char *cd_kind_name(uint8_t k) {
    switch (k) {
        case 'A':
            return "xa_audio";
        case 'C':
            return "cmd";
        case 'D':
            return "dma";
        case 'F':
            return "fire_irq";
        case 'I':
            return "set_irq";
        case 'N':
            return "init";
        case 'O':
            return "overwrite";
        case 'P':
            return "int1_lost";
        case 'R':
            return "read";
        case 'S':
            return "sector";
        case 'W':
            return "write";
        case 'X':
            return "xa_unsupported";
        case 'a':
            return "xa_skip";
        case 'd':
            return "cdda_sector";
        case 'f':
            return "irq_masked";
        case 's':
            return "sector_skip";
        default:
            return "unknown";
    }
}

// Head of a ring dump: total, oldest and the opening of entries.
void dump_head(DebugReplyText &out, int id, uint64_t total, uint64_t oldest) {
    // Leaves both the object and the entries array open, so a reply begun here has to be finished
    // by dump_close.
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)oldest);
}

// Closes the array and the object. The emitted count lets a client see how many entries passed the
// filters and fitted, next to the total given in the head.
void dump_close(DebugReplyText &out, uint64_t emitted) {
    out.appendf("],\"emitted\":%llu}", (unsigned long long)emitted);
}

// Dumps the last count accesses of the controller trace. The window is cut before the frame filter
// is applied, so a filter for older frames finds them only if count reaches back far enough.
void cmd_cdrom_trace_dump(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, int(CDROM_TRACE_SIZE));
    const FrameFilter frames(line);
    const CdromTraceEntry *ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = debug_ring_oldest(total, CDROM_TRACE_SIZE);
    DebugReplyText out;
    // The block grows with count: 640 characters for each entry and 256 for the head and tail. A
    // failed allocation is answered with an error before any text is built.
    if (!out.alloc(size_t(count) * 640 + 256)) return debug_reply_error(id, "oom");
    dump_head(out, id, total, oldest);
    // Picks the start of the last count entries. With total 5000, count 256 and oldest 904 it is
    // 4744. With total 100 the first test fails, which also keeps the unsigned subtraction from
    // wrapping, and the dump starts at oldest.
    const uint64_t start =
        total > uint64_t(count) && total - uint64_t(count) > oldest ? total - uint64_t(count) : oldest;
    // The text limit lies 640 characters, one entry's allowance, before the end of the requested
    // block. For a count of 1 it is 256, which the head stays below, so a single entry can still
    // be written. The other ring dumps that subtract a constant from their size follow the same
    // sum.
    const uint64_t emitted = debug_ring_walk(
        out, start, total, false, uint64_t(count), size_t(count) * 640 - 384,
        [&](DebugReplyText &o, uint64_t seq, bool comma) {
            const CdromTraceEntry &e = ring[seq % CDROM_TRACE_SIZE];
            // Skipping has to be decided before the first append: text already written would stay
            // in the reply. The sequence test drops slots that hold a different entry from the one
            // asked for.
            if (e.seq != seq || !frames.keeps(e.frame)) return false;
            o.appendf(
                "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":\"0x%"
                "02X\","
                "\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%"
                "02X\","
                "\"mode\":\"0x%02X\",\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,"
                "\"sector_pos\":%d,\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,"
                "\"pending_delay\":%u,\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                comma ? "," : "", (unsigned long long)seq, cd_kind_name(e.kind), uint32_t(e.aux),
                uint32_t(e.value), e.width, e.func, e.store_pc, e.frame, e.i_stat, e.index_reg, e.stat_reg,
                e.request_reg, e.irq_enable, e.irq_flag, e.mode_reg, e.param_count, e.response_read,
                e.response_count, e.data_avail, e.fifo_pos, e.fifo_size, e.pending_cmd, e.pending_active,
                e.pending_due_in, e.reading, e.read_cmd, e.read_delay);
            return true;
        });
    dump_close(out, emitted);
    out.send();
}

// Prints at most 16 bytes, whatever count says, and "[]" for a count of 0. The length printed
// beside a list can therefore be greater than the number of items in it.
void append_hex2_list(DebugReplyText &out, const uint8_t *bytes, int count) {
    out.append("[");
    for (int i = 0; i < count && i < 16; ++i) out.appendf("%s\"0x%02X\"", i ? "," : "", bytes[i]);
    out.append("]");
}

// Unlike cmd_cdrom_trace_dump, this hands the walk the whole ring from oldest to total, so a frame
// filter can reach any command still held and not just the last count of them.
void cmd_cdrom_command_history(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 128), 1, int(CDROM_HISTORY_SIZE));
    const FrameFilter frames(line);
    const CdromCommandRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, CDROM_HISTORY_SIZE);
    DebugReplyText out;
    if (!out.alloc(size_t(count) * 800 + 256)) return debug_reply_error(id, "oom");
    dump_head(out, id, total, oldest);
    const uint64_t emitted = debug_ring_walk(
        out, oldest, total, true, uint64_t(count), size_t(count) * 800 - 544,
        [&](DebugReplyText &o, uint64_t seq, bool comma) {
            const CdromCommandRecord &r = ring[seq % CDROM_HISTORY_SIZE];
            if (r.seq != seq || !frames.keeps(r.frame)) return false;
            // Tells a command that was executed from one that was queued; the rest of the record
            // has the same layout for both.
            const char *kind = r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown";
            o.appendf(
                "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\","
                "\"param_count\":%u,\"params\":",
                comma ? "," : "", (unsigned long long)seq, (unsigned long long)r.cycle, r.frame, kind,
                r.command, r.param_count);
            // The entry is written in pieces around two byte lists, the parameters here and the
            // response below. The format before each list ends in an open key, so the pieces have
            // to stay in this order.
            append_hex2_list(o, r.params, r.param_count);
            o.appendf(
                ",\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%"
                "02X\","
                "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
                "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\","
                "\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":",
                r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.seek_min, r.seek_sec,
                r.seek_sect, r.read_min, r.read_sec, r.read_sect, r.read_cmd, r.reading, r.pending_cmd,
                r.pending_active, r.queued_cmd, r.queued_valid, r.func, r.store_pc, r.i_stat);
            append_hex2_list(o, r.response, r.response_count);
            o.append("}");
            return true;
        });
    dump_close(out, emitted);
    out.send();
}

// Searches the whole ring, like the command history, but filters by sector address and not by
// frame.
void cmd_cdrom_sector_history(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 64), 1, int(CDROM_HISTORY_SIZE));
    uint32_t lba_want = 0;
    // The return value tells whether the request named an lba, so sector 0 can be asked for and is
    // not mistaken for a missing key.
    const bool by_lba = debug_read_addr(line, "lba", &lba_want) != 0;
    const CdromSectorRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, CDROM_HISTORY_SIZE);
    DebugReplyText out;
    if (!out.alloc(size_t(count) * 760 + 256)) return debug_reply_error(id, "oom");
    dump_head(out, id, total, oldest);
    const uint64_t emitted = debug_ring_walk(
        out, oldest, total, true, uint64_t(count), size_t(count) * 760 - 504,
        [&](DebugReplyText &o, uint64_t seq, bool comma) {
            const CdromSectorRecord &r = ring[seq % CDROM_HISTORY_SIZE];
            if (r.seq != seq || (by_lba && uint32_t(r.lba) != lba_want)) return false;
            o.appendf(
                "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                "\"bytes_len\":%u,\"hex\":\"",
                comma ? "," : "", (unsigned long long)seq, r.lba, r.length, r.frame, r.mode, r.have_raw,
                r.info.raw_mode, r.info.file, r.info.channel, r.info.submode, r.info.coding, r.info.delivered,
                r.info.xa_audio, r.info.skipped, r.bytes_len);
            // At most 128 bytes are shown, which is 256 hex digits out of the 760 characters
            // allowed for an entry. The bytes_len printed before them is not cut, so it can be
            // larger than the hex text suggests.
            o.append_hex_bytes(r.bytes, r.bytes_len > 128 ? 128 : r.bytes_len, false);
            o.append("\"}");
            return true;
        });
    dump_close(out, emitted);
    out.send();
}

// Takes the last count entries in the same way as cmd_cdrom_trace_dump, without a frame filter.
// Each entry shows DICR and the interrupt status before and after, so a change between the two can
// be read from a single line.
void cmd_dma_trace_dump(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, int(DMA_TRACE_ENTRIES));
    const DmaTraceEntry *ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = debug_ring_oldest(total, DMA_TRACE_ENTRIES);
    DebugReplyText out;
    if (!out.alloc(size_t(count) * 512 + 256)) return debug_reply_error(id, "oom");
    dump_head(out, id, total, oldest);
    const uint64_t start =
        total > uint64_t(count) && total - uint64_t(count) > oldest ? total - uint64_t(count) : oldest;
    const uint64_t emitted = debug_ring_walk(
        out, start, total, false, uint64_t(count), size_t(count) * 512 - 256,
        [&](DebugReplyText &o, uint64_t seq, bool comma) {
            const DmaTraceEntry &e = ring[seq % DMA_TRACE_ENTRIES];
            if (e.seq != seq) return false;
            const char *kind = e.kind == 'S'   ? "start"
                               : e.kind == 'W' ? "write"
                               : e.kind == 'C' ? "complete"
                                               : "unknown";
            o.appendf(
                "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%d,\"words\":%u,\"madr\":\"0x%08X\","
                "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
                "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                comma ? "," : "", (unsigned long long)seq, e.frame, kind, e.channel, e.words, e.madr, e.bcr,
                e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.i_stat_before, e.i_stat_after, e.func,
                e.store_pc);
            return true;
        });
    dump_close(out, emitted);
    out.send();
}

// "[", the words as hex8 separated by commas, "]"; words stop once the text
// reaches 16 bytes before the block's end so that the bracket fits.
void append_word_array(DebugReplyText &out, const uint32_t *words, int count) {
    out.append("[");
    // A word with its comma and quotes takes 13 characters. If 17 are left before the end, the
    // word brings that down to 4, and the closing bracket still fits.
    for (int i = 0; i < count && out.len + 16 < out.cap; ++i)
        out.appendf("%s\"0x%08X\"", i ? "," : "", words[i]);
    out.append("]");
}

// Dumps CD-ROM transfers with the first and last words each one moved. By default the walk starts
// at the oldest record; a nonzero "newest" moves the start to the last count records.
void cmd_dma_cdrom_history(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, int(CDROM_DMA_HISTORY_ENTRIES));
    const FrameFilter frames(line);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const CdromDmaHistoryEntry *ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = debug_ring_oldest(total, CDROM_DMA_HISTORY_ENTRIES);
    DebugReplyText out;
    if (!out.alloc(size_t(count) * 1152 + 256)) return debug_reply_error(id, "oom");
    dump_head(out, id, total, oldest);
    uint64_t start = oldest;
    // The frame filter is applied after this cut, so "newest" together with a frame range finds
    // only matches among the last count records.
    if (newest && total > uint64_t(count) && total - uint64_t(count) > oldest)
        start = total - uint64_t(count);
    const uint64_t emitted = debug_ring_walk(
        out, start, total, false, uint64_t(count), size_t(count) * 1152 - 896,
        [&](DebugReplyText &o, uint64_t seq, bool comma) {
            const CdromDmaHistoryEntry &r = ring[seq % CDROM_DMA_HISTORY_ENTRIES];
            // The filter looks at the frame in which the transfer started. One that began in frame
            // 99 and ended in frame 100 is left out by a frame_lo of 100.
            if (r.seq != seq || !frames.keeps(r.frame_start)) return false;
            o.appendf(
                "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
                "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\","
                "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\","
                "\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                "\"lba\":%d,\"sector_size\":%d,\"sector_read_pos_start\":%d,\"sector_read_pos_end\":%d,"
                "\"mode\":\"0x%02X\",\"sector_available_start\":%u,\"sector_available_end\":%u,\"completed\":"
                "%u,"
                "\"first_words\":",
                comma ? "," : "", (unsigned long long)seq, r.frame_start, r.frame_end, r.start_addr,
                r.end_addr, r.requested_words, r.moved_words, r.bcr, r.chcr, r.dpcr, r.dicr_start, r.dicr_end,
                r.i_stat_start, r.i_stat_end, r.func, r.pc, r.lba, r.sector_size, r.sector_read_pos_start,
                r.sector_read_pos_end, r.mode, r.sector_available_start, r.sector_available_end, r.completed);
            // Sixteen words take 207 characters plus the brackets, so the two arrays use about 420
            // of the 1152 allowed for an entry. A higher cap would need a higher allowance.
            append_word_array(o, r.first_words, r.first_count > 16 ? 16 : r.first_count);
            o.append(",\"last_words\":");
            append_word_array(o, r.last_words, r.last_count > 16 ? 16 : r.last_count);
            o.append("}");
            return true;
        });
    dump_close(out, emitted);
    out.send();
}

void cmd_dma_hold_ring(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, int(GPU_HOLD_RING));
    const FrameFilter frames(line);
    GpuHoldStats stats{};
    const GpuHoldRecord *ring = nullptr;
    // One call fills both the totals and the ring pointer, and the total used to index the ring is
    // taken from those same totals.
    dma_debug_get_gpu_hold(&stats, &ring);
    const uint64_t total = stats.count;
    const uint64_t held = total < GPU_HOLD_RING ? total : GPU_HOLD_RING;
    // n is the smallest of the total, the ring size and count. It sizes the block, and since it
    // cannot exceed the total, total - n below does not wrap.
    const uint64_t n = held < uint64_t(count) ? held : uint64_t(count);
    DebugReplyText out;
    if (!out.alloc(size_t(n) * 260 + 256)) return debug_reply_error(id, "oom");
    // Written by hand and not through dump_head because this reply has no "oldest" key; the ending
    // is the common one.
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    uint64_t emitted = 0;
    if (ring) {
        // The test on n * 260 covers an empty ring: with n at 0 the unsigned subtraction of 4
        // would wrap to a huge limit. With n at 1 the limit is 256.
        emitted = debug_ring_walk(out, total - n, total, false, n, n * 260 > 4 ? size_t(n) * 260 - 4 : 0,
                                  [&](DebugReplyText &o, uint64_t seq, bool comma) {
                                      // Masking picks the right slot only if GPU_HOLD_RING is a
                                      // power of two; the other rings here use a modulo, which has
                                      // no such condition.
                                      const GpuHoldRecord &r = ring[seq & (GPU_HOLD_RING - 1)];
                                      if (r.seq != seq || !frames.keeps(r.frame)) return false;
                                      o.appendf(
                                          "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,"
                                          "\"words\":%u,\"steps\":%u,\"host_us\":%u,\"kick_pc\":\"0x%08X\","
                                          "\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                                          comma ? "," : "", (unsigned long long)seq,
                                          (unsigned long long)r.cycle, r.frame, r.held_cycles, r.words,
                                          r.steps, r.host_us, r.kick_pc, r.madr, r.in_exc, r.still_active);
                                      return true;
                                  });
    }
    dump_close(out, emitted);
    out.send();
}

const char *mdec_kind_name(uint32_t k) {
    static const char *const kNames[] = {"reset",       "ctrl_write",     "cmd_begin",     "cmd_done",
                                         "decode_done", "dma_in_start",   "dma_in_end",    "dma_out_start",
                                         "dma_out_end", "output_drained", "read_underflow"};
    // Kinds are numbered from 1, so 1 gives "reset", 11 gives "read_underflow" and 0 is unknown. A
    // name added to the table also needs the 11 raised, or it will not be reached.
    return k >= 1 && k <= 11 ? kNames[k - 1] : "unknown";
}

// A sequence bound given as text in any C base, or def.
uint64_t read_seq(const char *line, const char *key, uint64_t def) {
    // The bound arrives as a string and is parsed as a full 64-bit number. Base 0 reads "256" and
    // "0x100" as the same value, and "010" as octal 8.
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return def;
    // The default serves only for a missing key. Text that is not a number yields 0, and "-1"
    // wraps to the largest value, which as seq_hi is then lowered to the total.
    return std::strtoull(text, nullptr, 0);
}

// Prints decoder events from seq_lo up to, but not including, seq_hi. They are copied into a local
// array first, and the text is built from that copy.
void cmd_mdec_trace(int id, const char *line) {
    const int count = debug_clamp(json_get_int(line, "count", 256), 1, int(MDEC_TRACE_ENTRIES));
    const uint64_t total = mdec_debug_get_event_total();
    const uint64_t oldest = debug_ring_oldest(total, MDEC_TRACE_ENTRIES);
    // The default window is the last 256 events, whatever count is. Count then cuts from the low
    // end: with total 1000 and count 10 the window starts at 744, if the ring still holds that
    // event, and events 744 to 753 are printed.
    uint64_t lo = read_seq(line, "seq_lo", total > 256 ? total - 256 : 0);
    uint64_t hi = read_seq(line, "seq_hi", total);
    // Both bounds are pulled into what the ring holds. A window wholly outside it ends up with lo
    // at or above hi, and the test below turns that into an empty list.
    if (lo < oldest) lo = oldest;
    if (hi > total) hi = total;
    // Static because a full ring's worth of entries could be too large for the stack. As with the
    // disc list, two calls must not overlap.
    static MdecTraceEntry events[MDEC_TRACE_ENTRIES];
    uint32_t n = 0;
    if (lo < hi) {
        // Comparing hi - lo with count, and adding only when the window is wider, keeps the end at
        // or below hi. The reply's seq_hi still shows the clamped bound and not this shortened
        // end.
        const uint64_t to = hi - lo > uint64_t(count) ? lo + uint64_t(count) : hi;
        n = mdec_debug_copy_events(lo, to, events, uint32_t(count));
    }
    DebugReplyText out;
    if (!out.alloc(size_t(n) * 384 + 256)) return debug_reply_error(id, "oom");
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
        id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)lo,
        (unsigned long long)hi);
    // Same sum as in the ring dumps: the last entry may start one allowance of 384 before the
    // block's end. With no events the limit is set to 0, as the subtraction would wrap.
    const size_t stop = n ? size_t(n) * 384 - 128 : 0;
    for (uint32_t i = 0; i < n && out.len < stop; ++i) {
        const MdecTraceEntry &e = events[i];
        out.appendf(
            "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
            "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,"
            "\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
            i ? "," : "", (unsigned long long)e.seq, e.frame, mdec_kind_name(e.kind), e.value, e.command,
            e.input_count, e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks,
            e.stop_reason, e.underruns);
    }
    out.appendf("],\"emitted\":%u}", n);
    out.send();
}

// Prints the last tail timing records, optionally within a range of sector addresses. Each record
// is fetched by sequence number through cdrom_timing_record, so no ring index or oldest bound is
// needed here.
void cmd_cdrom_timing_dump(int id, const char *line) {
    const int tail = debug_clamp(json_get_int(line, "tail", 1024), 1, int(CDROM_TIMING_SIZE));
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    DebugReplyText out;
    if (!out.alloc(size_t(tail) * 320 + 256)) return debug_reply_error(id, "oom");
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    const uint64_t start = total > uint64_t(tail) ? total - uint64_t(tail) : 0;
    debug_ring_walk(
        out, start, total, false, uint64_t(tail), out.cap - 8,
        [&](DebugReplyText &o, uint64_t seq, bool comma) {
            CdromTimingRecord r{};
            if (!cdrom_timing_record(seq, &r)) return false;
            // Each bound is inclusive and is switched off by a negative value, so lba_lo alone
            // leaves the upper end open. A record with a negative address fails any lba_lo of 0 or
            // more.
            if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) return false;
            // Four keys rename their fields: due is scheduled, buffer is processed, irq_arm is
            // int1_set and intc is int1_raised. The flags are unpacked from bit 0 upwards in the
            // order printed, so a flags value of 0x13 gives data 1, dma 1 and irq_armed 1, with
            // the other three 0.
            o.appendf(
                "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,"
                "\"intc\":%llu,"
                "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                comma ? "," : "", (unsigned long long)seq, r.lba, r.frame, (unsigned long long)r.scheduled,
                (unsigned long long)r.processed, (unsigned long long)r.int1_set,
                (unsigned long long)r.int1_raised, r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u,
                (r.flags >> 3) & 1u, (r.flags >> 4) & 1u, (r.flags >> 5) & 1u);
            return true;
        });
    out.append("]}");
    out.send();
}

// Prints the log of CD reads with their destination and size. Two limits act separately: tail sets
// how far back to look, max_entries how many entries the reply may hold.
void cmd_cd_read_log(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 256);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", 65536);
    const uint64_t total = cd_dma_log_get_total();
    uint64_t n = total < 65536 ? total : 65536;
    // A negative tail removes this cut. With total 70000 the walk then starts at 4464 and covers
    // 65536 entries; with the default tail of 256 it starts at 69744.
    if (tail >= 0 && uint64_t(tail) < n) n = uint64_t(tail);
    // A max_entries of 0 or less becomes a limit of 0 and does not mean unlimited.
    const uint64_t limit = max_entries > 0 ? uint64_t(max_entries) : 0;
    const uint64_t shown_max = n < limit ? n : limit;
    DebugReplyText out;
    if (!out.alloc(size_t(shown_max) * 64 + 256)) return debug_reply_error(id, "oom");
    // The count is the number of entries looked at, taken before the address filter and
    // max_entries, so it can be larger than the number listed.
    out.appendf("{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)n);
    debug_ring_walk(
        out, total - n, total, false, limit, out.cap - 8, [&](DebugReplyText &o, uint64_t seq, bool comma) {
            // Preset to -1 so that a lookup which fills in nothing is dropped by the lba < 0 test
            // below.
            int32_t lba = -1;
            uint32_t dest = 0, size = 0;
            cd_dma_log_get_entry(uint32_t(seq), &lba, &dest, &size);
            if (lba < 0 || (lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi)) return false;
            o.appendf("%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", comma ? "," : "", lba, dest, size);
            return true;
        });
    out.append("]}");
    out.send();
}

// Prints bytes of the last sector as hex, from a given offset, together with the state of the
// current and the last sector.
void cmd_cdrom_sector_dump(int id, const char *line) {
    int offset = json_get_int(line, "offset", 0);
    if (offset < 0) offset = 0;
    // The upper bound equals the size of the buffer below. The two have to change together, since
    // the copy is told len and not the buffer's size.
    const int len = debug_clamp(json_get_int(line, "len", 128), 1, 2340);
    uint8_t bytes[2340];
    CdromLastSectorInfo info{};
    // Only a negative offset is corrected above. How much can be delivered from a large one is
    // left to this call, and its result is the number of bytes that count.
    const uint32_t copied = cdrom_debug_copy_last_sector(uint32_t(offset), uint32_t(len), bytes, &info);
    DebugReplyText out;
    if (!out.alloc(size_t(len) * 2 + 512)) return debug_reply_error(id, "oom");
    out.appendf(
        "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%u,\"read_pos\":%d,\"size\":%d},"
        "\"last\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"offset\":%d,\"len\":%u,\"hex\":\"",
        id, info.data_avail, info.data_pos, info.data_size, info.last_sector_lba, info.last_sector_size,
        info.last_sector_frame, info.last_sector_mode, info.last_sector_have_raw, offset, copied);
    // Prints copied bytes and not len, because the rest of the buffer was never set. The reply's
    // "len" is this number too, so a client can see a short read.
    out.append_hex_bytes(bytes, copied, false);
    out.append("\"}");
    out.send();
}

// Kept as 0 or 1 by the setter below, which is the only place that writes it.
int s_fmv_quiet = 0;

}  // namespace

// Quiet mode for full-motion video: allowed unless PSX_DEBUG_FMV_QUIET
// (read once) starts with '0'. Nothing in this program calls these yet.
extern "C" int debug_server_set_fmv_quiet(int on) {
    // The static initialiser runs at the first call, so a later change of the environment has no
    // effect. An unset or empty variable allows quiet mode, while "0" and also "0x1" forbid it.
    static const bool allowed = [] {
        const char *e = std::getenv("PSX_DEBUG_FMV_QUIET");
        return !(e && e[0] == '0');
    }();
    // Switching off works whether or not quiet mode is allowed. The return value is the state now
    // in force, so a caller that asked for on and was refused gets 0.
    s_fmv_quiet = (on && allowed) ? 1 : 0;
    return s_fmv_quiet;
}

extern "C" int debug_server_fmv_quiet(void) { return s_fmv_quiet ? 1 : 0; }

// The names clients send, each with its handler; the handlers have internal linkage and are
// reached from outside through this table. The null pair marks the end and has to stay last. A
// const array at namespace scope is itself internal unless an extern declaration comes before it,
// so other files depend on the header's declaration to link to it.
const DebugCommand debug_cmds_cdrom[] = {
    {"cdrom_state", cmd_cdrom_state},
    {"cdrom_timing", cmd_cdrom_timing},
    {"cdrom_bursts", cmd_cdrom_bursts},
    {"cdrom_instant_rate", cmd_cdrom_instant_rate},
    {"cd_overwrite", cmd_cd_overwrite},
    {"cd_reinsert", cmd_cd_reinsert},
    {"disc_select", cmd_disc_select},
    {"disc_tray_log", cmd_disc_tray_log},
    {"dma_state", cmd_dma_state},
    {"dma_hold_stats", cmd_dma_hold_stats},
    {"mdec_state", cmd_mdec_state},
    {"fmv_state", cmd_fmv_state},
    {"cdrom_trace_clear", cmd_cdrom_trace_clear},
    {"cdrom_command_history_clear", cmd_cdrom_command_history_clear},
    {"cdrom_sector_history_clear", cmd_cdrom_sector_history_clear},
    {"dma_trace_clear", cmd_dma_trace_clear},
    {"mdec_trace_clear", cmd_mdec_trace_clear},
    {"cdrom_trace_dump", cmd_cdrom_trace_dump},
    {"cdrom_command_history", cmd_cdrom_command_history},
    {"cdrom_sector_history", cmd_cdrom_sector_history},
    {"dma_trace_dump", cmd_dma_trace_dump},
    {"dma_cdrom_history", cmd_dma_cdrom_history},
    {"dma_hold_ring", cmd_dma_hold_ring},
    {"mdec_trace", cmd_mdec_trace},
    {"cdrom_timing_dump", cmd_cdrom_timing_dump},
    {"cd_read_log", cmd_cd_read_log},
    {"cdrom_sector_dump", cmd_cdrom_sector_dump},
    {nullptr, nullptr},
};
