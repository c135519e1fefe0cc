// The freeze watchdog: its thread, the 100 ms tick with the heartbeat ring
// and "psx_freeze_heartbeat.json", the wedge window, the freeze dumps and
// the fatal dump. The tick reads emulation state without locks (relaxed
// loads or the owners' copies); a sample may be torn, which the reports
// accept. The only synchronisation between writers of dumps is the
// in-progress flag.

#include "debug/freeze_watchdog.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "core/core_debug_hooks.h"
#include "core/interp_diag.h"
#include "core/interpreter.h"
#include "core/io_registers.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/freeze_dump_pieces.h"
#include "debug/freeze_dump_policy.h"
#include "debug/freeze_stack_capture.h"
#include "debug/guest_cycle_profile.h"
#include "debug/report_folder.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "gpu/present/present_settings.h"
#include "psx_cycles.h"
#include "psx_dispatch.h"
#include "psx_interrupts.h"
#include "psx_memory.h"
#include "psx_traps.h"

namespace {

// Runs a watchdog thread that samples the emulator about every 100 ms, keeps the samples in a ring
// and publishes them as a small JSON file. Each tick reads the values, stores the sample,
// classifies the last 20 samples, writes a full dump if the policy asks for one, and writes the
// heartbeat last so that it shows the updated counters. The emulation thread has to be bound
// first, which starting the watchdog does for its caller. A fatal error takes a separate path that
// writes one dump directly, without consulting the policy. The ring, the text buffers and the
// policy are file-wide statics without a lock; the mutex only covers starting, stopping and
// resetting.
constexpr const char *kHeartbeatName = "psx_freeze_heartbeat.json";
constexpr const char *kHeartbeatTemp = "psx_freeze_heartbeat.json.tmp";
constexpr uint32_t kRingSize = 64;
// Twenty samples span about 1.9 seconds from first to last. The window is read back out of the
// ring, so this must not exceed kRingSize.
constexpr uint32_t kWindow = 20;
constexpr size_t kHeartbeatCap = 64 * 1024;
// The scratchpad alone takes 2048 characters of this as hexadecimal digits; the registers and the
// memory peeks share the rest.
constexpr size_t kCpuCap = 6144;
constexpr auto kTickPeriod = std::chrono::milliseconds(100);

struct HeartbeatSample {
    uint64_t frame;
    uint64_t cyc;
    uint64_t exc_re;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
    uint32_t i_stat;
    uint16_t sio_stat;
    uint16_t sio_ctrl;
    uint8_t in_exc;
    uint8_t mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired;
    // Not printed in the ring lines; it marks which cycle-profile samples belong to the wedge
    // window.
    uint64_t gcp_total;
};

// Everything one tick reads of the emulation.
struct TickValues {
    int64_t epoch;
    uint64_t frame, cycles;
    uint32_t cur_fn, store_pc;
    uint64_t total_checks;
    uint32_t dispatch_count, in_exc;
    uint64_t cooldown, exc_entries, reentry;
    uint32_t sio_pending;
    int32_t sio_countdown;
    uint16_t sio_stat, sio_ctrl;
    int card_active;
    uint32_t mc_max, tx_writes;
    uint32_t i_stat, i_mask;
    uint64_t dirty_blocks, dirty_insns, dirty_pump_max_gap, dirty_pumps;
    uint16_t t1_count, t1_target;
    uint32_t t1_mode;
    uint64_t t1_fired;
    uint32_t bail_site_ra, bail_wild_pc, bail_site_sp, bail_guest_sp, bail_unique;
    uint64_t bail_count;
    // Only the first two entries are reported: 0 as irq_deliver_count and 1 as
    // vblank_deliver_count.
    uint64_t deliveries[6];
    uint64_t vblank_acks;
    uint64_t vblank_raises;
    uint64_t tcp_ms;
    uint32_t tcp_drops;
    uint64_t gcp_total;
};

// Reads a plain variable with one atomic load. It sets no order between two loads, so the values
// of one tick may belong to slightly different moments.
template <typename T>
T relaxed(const T &v) {
    return __atomic_load_n(&v, __ATOMIC_RELAXED);
}

// Covers the thread handle and the stop flag, and makes start and stop exclude each other. It does
// not protect the samples.
std::mutex s_thread_mutex;
std::condition_variable s_beat_wake;
std::thread s_beat_thread;
// A plain bool is enough because it is written and tested under s_thread_mutex only.
bool s_stop_requested;
std::atomic<int> s_beat_started{0};

char s_label[32] = "psx-runtime";
std::atomic<int> s_beat_bound{0};
std::atomic<int> s_paused{0};
std::atomic<int64_t (*)(void)> s_wall_clock{nullptr};

// Ring and window: touched by the tick only (one watchdog thread), and by
// the fatal dump, which reads them as they are.
HeartbeatSample s_beat_ring[kRingSize];
// Each sample's ring line as the heartbeat file shows it, written once when
// the sample is taken (a sample never changes afterwards), ending ",\n";
// the newest line goes out without its comma. Length 0: not written.
constexpr size_t kRingLineCap = 512;
char s_ring_text[kRingSize][kRingLineCap];
uint16_t s_ring_text_len[kRingSize];
// The slot to be written next, which is also the oldest sample once the ring is full.
uint32_t s_ring_head;
uint32_t s_ring_count;
// Samples taken since the last pause, held at kRingSize; the classifier runs only once this
// reaches kWindow.
uint32_t s_window_count;
// Read by freeze_dump_write as the kind to record, so it must be stored before that call. It keeps
// its value after the wedge ends, until a pause, a newer dump or a reset changes it.
std::atomic<uint32_t> s_last_wedge_kind{0};
FreezeDumpPolicy s_dump_policy;
// Part of the file name, so two dumps within the same second still get different names.
std::atomic<uint32_t> s_dump_sequence{0};
std::atomic<int> s_dump_in_progress{0};
std::atomic<int> s_fatal_dumped{0};

char s_heartbeat[kHeartbeatCap];
// Shared by the dump and the heartbeat; a tick finishes its dump before it fills this again for
// the heartbeat.
char s_cpu_text[kCpuCap];
char s_dump_buffer[64 * 1024];

int64_t system_wall() { return int64_t(std::time(nullptr)); }

int64_t wall_now() {
    // Loaded once, so the null test and the call see the same pointer even if the clock is
    // replaced in between.
    int64_t (*fn)(void) = s_wall_clock.load();
    return fn ? fn() : system_wall();
}

TickValues read_values() {
    // Zeroed first, so a field that a getter leaves alone reads as 0 and not as stack contents.
    TickValues v{};
    v.epoch = wall_now();
    v.frame = relaxed(s_frame_count);
    v.cycles = relaxed(psx_cycle_count);
    v.cur_fn = relaxed(g_debug_current_func_addr);
    v.store_pc = relaxed(g_debug_last_store_pc);
    psx_get_freeze_diag(&v.total_checks, &v.dispatch_count, &v.in_exc, &v.cooldown, &v.exc_entries,
                        &v.reentry);
    sio_get_freeze_diag(&v.sio_pending, &v.sio_countdown, &v.sio_stat, &v.sio_ctrl, &v.card_active);
    v.mc_max = sio_get_mc_max_state();
    v.tx_writes = sio_get_tx_writes();
    v.i_stat = relaxed(i_stat);
    v.i_mask = relaxed(i_mask);
    v.dirty_blocks = relaxed(g_dirty_ram_blocks_run);
    v.dirty_insns = relaxed(g_dirty_ram_insns_run);
    v.dirty_pump_max_gap = relaxed(g_dirty_pump_max_gap_insns);
    v.dirty_pumps = relaxed(g_dirty_pump_count);
    timers_get_debug(1, &v.t1_count, &v.t1_target, &v.t1_mode, &v.t1_fired);
    psx_bail_ledger_top(&v.bail_site_ra, &v.bail_wild_pc, &v.bail_site_sp, &v.bail_guest_sp, &v.bail_count,
                        &v.bail_unique);
    psx_interrupt_delivery_diag(v.deliveries);
    v.vblank_acks = relaxed(g_vblank_ack_count);
    psx_interrupt_source_diag(nullptr, nullptr, &v.vblank_raises);
    const int64_t stall = debug_server_get_tcp_stall_ms();
    // A negative stall becomes 0; converted directly, -1 would turn into 18446744073709551615.
    v.tcp_ms = stall > 0 ? uint64_t(stall) : 0;
    v.tcp_drops = uint32_t(debug_server_get_tcp_drops());
    v.gcp_total = guest_cycle_profile_total();
    return v;
}

// Bounded appends that leave a piece out whole when it does not fit.
struct Piece {
    char *buf;
    size_t cap;
    // Excludes the terminator and stays below cap, so there is always room for the closing zero
    // byte.
    size_t len = 0;
    __attribute__((format(printf, 2, 3))) bool add(const char *fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        const int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        // A result equal to the remaining room is already too long, because the terminator needs a
        // byte. With cap 10 and len 6, three characters fit and four do not. The terminator then
        // goes back to the old end, which hides the partial text.
        if (n < 0 || size_t(n) >= cap - len) {
            buf[len] = '\0';
            return false;
        }
        len += size_t(n);
        return true;
    }
    // The n bytes at text as they are, under the same bound as add.
    bool append(const char *text, size_t n) {
        if (n >= cap - len) {
            buf[len] = '\0';
            return false;
        }
        std::memcpy(buf + len, text, n);
        len += n;
        buf[len] = '\0';
        return true;
    }
};

int ring_entry(char *out, size_t cap, const HeartbeatSample &s, bool last) {
    // The result is the length the line needed, which can exceed cap; callers that store the text
    // must check it.
    return std::snprintf(
        out, cap,
        "    {\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,"
        "\"cur_fn\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,\"mc_max\":%u,"
        "\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}%s\n",
        (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cyc,
        (unsigned long long)s.exc_re, (unsigned long long)s.dirty_insns, s.cur_fn, s.store_pc, s.i_stat,
        unsigned(s.sio_stat), unsigned(s.sio_ctrl), unsigned(s.in_exc), unsigned(s.mc_max),
        unsigned(s.t1_count), (unsigned long long)s.t1_irq_fired, (unsigned long long)s.tcp_ms,
        last ? "" : ",");
}

// The ring oldest first: from slot 0 until it is full, then from the head.
uint32_t ring_slot(uint32_t i) {
    // In a full ring with the head at 5, entry 0 is slot 5 and entry 63 is slot 4, the newest.
    const uint32_t first = s_ring_count < kRingSize ? 0 : s_ring_head;
    return (first + i) % kRingSize;
}
const HeartbeatSample &ring_at(uint32_t i) { return s_beat_ring[ring_slot(i)]; }

// One guest-memory peek as {"addr","len","hex"}: as many of len bytes as
// guest RAM or the scratchpad hold there.
void append_peek(Piece &p, uint32_t addr, uint32_t len) {
    uint8_t bytes[64];
    // A request is cut to the 64 bytes of the local buffer, which also bounds the hex text at 128
    // digits plus the terminator.
    const uint32_t got = crash_peek_guest(addr, bytes, len < sizeof bytes ? len : sizeof bytes);
    char hex[2 * sizeof bytes + 1];
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < got; ++i) {
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    hex[2 * got] = '\0';
    // The length shown is what was actually read, so an unreadable address gives len 0 and an
    // empty string.
    p.add("{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}", addr, int(got), hex);
}

// The CPU piece shared by heartbeat and dump: registers, the scratchpad in
// hexadecimal and four RAM peeks around $ra, $s0, the call before $ra and
// the overlay area.
size_t format_cpu_scratchpad(char *buf, size_t size) {
    Piece p{buf, size};
    CPUState zero{};
    // Before a CPU is registered the piece is still written in full, with zeros.
    const CPUState *c = debug_cpu_ptr ? debug_cpu_ptr : &zero;
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    p.add(
        "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\","
        "\"cause\":\"0x%08X\",\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
        c->pc, c->hi, c->lo, sr, c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) p.add("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    p.add("]},\n  \"scratchpad\":\"");
    const uint8_t *sp = memory_get_scratchpad_ptr();
    static const char digits[] = "0123456789abcdef";
    // Digits go straight into the buffer without add, so the loop itself keeps room for two digits
    // and the terminator. A null scratchpad leaves the string empty.
    for (int i = 0; sp && i < 1024 && p.len + 3 < p.cap; ++i) {
        p.buf[p.len++] = digits[sp[i] >> 4];
        p.buf[p.len++] = digits[sp[i] & 15];
    }
    // The direct writes above do not terminate the text, so it is done here before add continues.
    p.buf[p.len] = '\0';
    p.add("\"");
    const uint32_t r = c->gpr[31] & ~3u, s = c->gpr[16] & ~3u;
    uint8_t w[4];
    uint32_t target = 0;
    bool have_target = false;
    // On MIPS a linking jump returns to the instruction after its delay slot, so the call sits 8
    // bytes before $ra. The range test keeps the subtraction from wrapping.
    if (r >= 8 && crash_peek_guest(r - 8, w, 4) == 4) {
        const uint32_t word =
            uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        const uint32_t op = word >> 26;
        // Opcodes 2 and 3 are J and JAL, whose target is held in the instruction; a call through a
        // register yields no target here. Bytes 34 12 00 0C form the word 0x0C001234, opcode 3,
        // and from an address in the 0x80000000 region the target is 0x800048D0.
        if (op == 2 || op == 3) {
            target = ((r - 8) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFCu);
            have_target = true;
        }
    }
    p.add(",\n  \"ram_peeks\":{\"ra\":");
    // Starts 32 bytes early so the code before the return address shows too; a very low address is
    // used as it is, to avoid wrapping.
    append_peek(p, r >= 32 ? r - 32 : r, 64);
    p.add(",\"s0\":");
    append_peek(p, s >= 16 ? s - 16 : s, 48);
    p.add(",\"jal_target\":");
    // Without a decoded target the length is 0, so the member stays present with empty hex text.
    append_peek(p, target, have_target && target ? 64 : 0);
    p.add(",\"overlay_80165000\":");
    append_peek(p, 0x80165000u, 64);
    p.add("}");
    return p.len;
}

void escape_fatal(char *out, size_t cap, const char *text) {
    // At most 383 input characters are taken. Even if each one is escaped, that makes 766
    // characters, which fits the heartbeat's 800-byte buffer with its terminator.
    size_t o = 0, used = 0;
    for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
         *s && used < 383 && o + 3 < cap; ++s, ++used) {
        // JSON strings may not hold raw control characters, so line breaks and tabs become spaces.
        if (*s < 32) {
            out[o++] = ' ';
            continue;
        }
        if (*s == '"' || *s == '\\') out[o++] = '\\';
        out[o++] = char(*s);
    }
    out[o] = '\0';
}

// Header members the heartbeat and the dump share up to "tx_writes".
void add_common_head(Piece &p, const TickValues &v, bool heartbeat) {
    // One add call is all or nothing: the whole group of members goes in, or none of it.
    p.add(
        "  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  "
        "\"psx_cycle_count\":%llu,\n"
        "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n"
        "  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n",
        s_label, (long long)v.epoch, (unsigned long long)v.frame, (unsigned long long)v.cycles, v.cur_fn,
        v.store_pc, (unsigned long long)v.total_checks, v.dispatch_count, int(v.in_exc));
    // The cooldown is clamped before the cast because it is 64 bits wide and is printed as a
    // signed int.
    if (heartbeat)
        p.add("  \"post_exception_cooldown\":%d,\n", int(v.cooldown > 0x7FFFFFFF ? 0x7FFFFFFF : v.cooldown));
    p.add("  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n",
          (unsigned long long)v.exc_entries, (unsigned long long)v.reentry);
    if (heartbeat)
        p.add("  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n", int(v.sio_pending),
              int(v.sio_countdown));
    p.add(
        "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n"
        "  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n"
        "  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
        "  \"dirty_pump_count\":%llu,\n",
        unsigned(v.sio_stat), unsigned(v.sio_ctrl), v.card_active, v.i_stat, v.i_mask, int(v.mc_max),
        int(v.tx_writes), (unsigned long long)v.dirty_blocks, (unsigned long long)v.dirty_insns,
        (unsigned long long)v.dirty_pump_max_gap, (unsigned long long)v.dirty_pumps);
}

// Reads its counters when called and not from TickValues, so they may be slightly newer than the
// members around them.
void add_bail_counters(Piece &p) {
    p.add(
        "  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  "
        "\"bail_anomaly\":%llu,\n",
        (unsigned long long)relaxed(g_psx_bail_first), (unsigned long long)relaxed(g_psx_bail_resolved),
        (unsigned long long)relaxed(g_psx_bail_flattened), 0ull);
}

// Composes and publishes the heartbeat; the temporary file is renamed over
// the old one, so a reader sees either the previous document or this one.
void write_heartbeat(const TickValues &v) {
    Piece p{s_heartbeat, kHeartbeatCap};
    p.add("{\n");
    add_common_head(p, v, true);
    // The clock source is bits 8 and 9 of the mode and the target interrupt is bit 4: mode 0x0110
    // prints source 1 and on_target 1.
    p.add(
        "  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n"
        "  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
        unsigned(v.t1_count), unsigned(v.t1_target), v.t1_mode & 0xFFFFu, (v.t1_mode >> 8) & 3u,
        (v.t1_mode >> 4) & 1u, (unsigned long long)v.t1_fired);
    p.add(
        "  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  "
        "\"bail_top_site_sp\":\"0x%08X\",\n"
        "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n"
        "  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  "
        "\"bail_first_frame\":%u,\n"
        "  \"bail_first_in_exc\":%u,\n",
        v.bail_site_ra, v.bail_wild_pc, v.bail_site_sp, v.bail_guest_sp, (unsigned long long)v.bail_count,
        v.bail_unique, relaxed(g_bail_first_site_ra), relaxed(g_bail_first_wild_pc),
        relaxed(g_bail_first_frame), relaxed(g_bail_first_in_exc));
    p.add(
        "  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n"
        "  \"ra_tw_prev_ra\":\"0x%08X\",\n  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n"
        "  \"ra_tw_sp\":\"0x%08X\",\n",
        relaxed(g_ra_tw_latched), relaxed(g_ra_tw_site), relaxed(g_ra_tw_pc), relaxed(g_ra_tw_prev_ra),
        relaxed(g_ra_tw_frame), relaxed(g_ra_tw_in_exc), relaxed(g_ra_tw_sp));
    p.add(
        "  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
        "  \"irq_deliver_count\":%llu,\n",
        (unsigned long long)v.vblank_raises, (unsigned long long)v.deliveries[1], (unsigned long long)v.vblank_acks,
        (unsigned long long)v.deliveries[0]);
    p.add("  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n", (unsigned long long)v.tcp_ms,
          v.tcp_drops);
    add_bail_counters(p);
    // The limit of 2 matches the policy's two latches, one for hard freezes and one shared by the
    // other kinds.
    p.add(
        "  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  "
        "\"suppressed_freeze_events\":%u,\n"
        "  \"automatic_freeze_dump_limit\":2,\n",
        s_dump_policy.dumps_written, s_dump_policy.dumps_failed, s_dump_policy.events_suppressed);
    // Taken once, so the null test and the escaping use the same pointer.
    const char *fatal = g_psx_fatal_reason;
    if (fatal) {
        char esc[800];
        escape_fatal(esc, sizeof esc, fatal);
        // Without room for this member the whole update is given up, and the previously published
        // file stays in place.
        if (!p.add("  \"fatal\":\"%s\"", esc)) return;
    } else if (!p.add("  \"fatal\":null")) {
        return;
    }
    p.add(",\n  \"ring\":[\n");
    for (uint32_t i = 0; i < s_ring_count; ++i) {
        const uint32_t slot = ring_slot(i);
        const size_t len = s_ring_text_len[slot];
        // A length of 0 marks a line that did not fit its slot. The test also keeps len - 2 below
        // from wrapping.
        if (len < 2) break;
        // The newest line goes out without its comma: "}\n" for "},\n".
        const bool last = i + 1 == s_ring_count;
        if (p.len + (last ? len - 1 : len) > 65535) break;
        // Stored lines end in a comma and a newline. Dropping two bytes and adding the newline
        // back turns a 300-byte line into 299 bytes, the size the check above allowed for.
        const bool added = last ? p.append(s_ring_text[slot], len - 2) && p.append("\n", 1)
                                : p.append(s_ring_text[slot], len);
        if (!added) break;
    }
    p.add("  ]");
    // The CPU piece goes in while there is room; the comma only with it.
    if (p.len < 65473 && format_cpu_scratchpad(s_cpu_text, kCpuCap)) p.add(",\n%s", s_cpu_text);
    p.add("\n}\n");

    char name[1100], temp[1110];
    if (!psx_report_path(kHeartbeatName, name, sizeof name) || !psx_report_path(kHeartbeatTemp, temp, sizeof temp))
        return;
    const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    // A write may take only part of the data, so it goes on from where the last one ended. An
    // error or a zero result leaves done short, and the temporary file is then removed instead of
    // published.
    while (done < p.len) {
        const ssize_t n = write(fd, s_heartbeat + done, p.len - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // No fsync: the file is replaced ten times a second and only needs to
    // be whole, which the rename guarantees.
    if (close(fd) != 0 || done != p.len || rename(temp, name) != 0) unlink(temp);
}

// Writes the stacks: one capture for a hard freeze, eight spaced samples
// for the other wedges when the dump runs off the emulation thread.
void write_stacks(std::FILE *f, uint32_t kind) {
    // Static to keep the array off the watchdog's stack. Sharing it is fine because the
    // in-progress flag admits one dump at a time.
    static void *frames[FREEZE_STACK_MAX_FRAMES];
    std::fputs("  \"main_stack\":", f);
    if (kind == FREEZE_WEDGE_HARD) {
        freeze_stack_write_json(f, frames, freeze_stack_capture(frames, FREEZE_STACK_MAX_FRAMES));
        std::fputs(",\n  \"main_stack_samples\":[]", f);
    } else {
        // Both members are written for every kind, so readers need not test for them; a fatal dump
        // has both arrays empty.
        std::fputs("[],\n  \"main_stack_samples\":", f);
        // Sampling needs a bound emulation thread and a caller on another thread. On the emulation
        // thread itself, the pauses between captures would only hold up the thread being sampled.
        const bool sample = (kind == FREEZE_WEDGE_REENTRY_STORM || kind == FREEZE_WEDGE_SLOW_FRAMES ||
                             kind == FREEZE_WEDGE_SPIN) &&
                            freeze_stack_is_bound() && !freeze_stack_on_bound_thread();
        std::fputc('[', f);
        for (int i = 0; sample && i < 8; ++i) {
            if (i) std::fputc(',', f);
            freeze_stack_write_json(f, frames, freeze_stack_capture(frames, FREEZE_STACK_MAX_FRAMES));
            // Eight pauses of 2 ms spread the samples over at least 16 ms, so a loop can show up
            // at different places.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::fputc(']', f);
    }
    std::fputc('\n', f);
}

// Writes one freeze dump of the kind in s_last_wedge_kind: to a temporary
// name, renamed into place only when complete. 1 on success.
int freeze_dump_write(const TickValues &v) {
    int expected = 0;
    // A second writer does not wait; it returns 0 at once and uses up no sequence number.
    if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
    const uint32_t sequence = s_dump_sequence.fetch_add(1);
    const uint32_t kind = s_last_wedge_kind.load();
    char file[128], path[1100], temp[1110];
    int ok = 0;
    if (freeze_dump_format_path(file, sizeof file, s_label, v.epoch, sequence) &&
        psx_report_path(file, path, sizeof path)) {
        std::snprintf(temp, sizeof temp, "%s.tmp", path);
        std::FILE *f = std::fopen(temp, "wb");
        if (f) {
            // The C standard wants the buffer set before any other operation on the stream, and it
            // must stay valid until fclose, hence a static one.
            std::setvbuf(f, s_dump_buffer, _IOFBF, sizeof s_dump_buffer);
            char head[4096];
            Piece p{head, sizeof head};
            p.add("{\n");
            add_common_head(p, v, false);
            std::fputs(head, f);
            std::fprintf(f, "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n",
                         (unsigned long long)v.tcp_ms, v.tcp_drops);
            // Starts the head buffer again; the next add writes from its beginning and ends the
            // text, so the earlier members are not sent twice.
            p.len = 0;
            add_bail_counters(p);
            std::fputs(head, f);
            // The caps object repeats the limits of the pieces table below as literal text, so a
            // changed cap has to be changed in both places.
            std::fprintf(
                f,
                "  \"present_slow_count\":%u,\n  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n"
                "  \"wedge_kind_name\":\"%s\",\n  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,"
                "\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,\"restore\":65536,\"fn_entry\":65536,"
                "\"dirty_block\":262144},\n",
                relaxed(g_present_slow_count), relaxed(g_present_vsync_disabled), kind, freeze_wedge_kind_name(kind));
            std::fputs("  \"heartbeat_ring\":[\n", f);
            char line[512];
            // The lines are formatted anew from the samples here, not taken from the stored
            // heartbeat text.
            for (uint32_t i = 0; i < s_ring_count; ++i) {
                if (ring_entry(line, sizeof line, ring_at(i), i + 1 == s_ring_count) > 0) std::fputs(line, f);
            }
            std::fputs("  ],\n", f);
            struct {
                const char *key;  // the member's text up to its value
                void (*piece)(std::FILE *, uint32_t);
                uint32_t cap;
            } const pieces[] = {
                {"  \"wtrace_all\":", debug_server_freeze_dump_wtrace_all_json, 262144},
                {"  \"wtrace\":", debug_server_freeze_dump_wtrace_json, 65536},
                {"  \"frame_history\":", debug_server_freeze_dump_frame_history_json, 3600},
                {"  \"sio_pc_trace\":", debug_server_freeze_dump_sio_pc_json, 65536},
                {"  \"thread_trace\":", debug_server_freeze_dump_thread_trace_json, 65536},
                {"  \"restore_trace\":", debug_server_freeze_dump_restore_trace_json, 65536},
                {"  \"fn_entry\":", debug_server_freeze_dump_fn_entry_json, 65536},
                {"  \"dirty_block\":", debug_server_freeze_dump_dirty_block_json, 262144},
            };
            for (const auto &piece : pieces) {
                std::fputs(piece.key, f);
                piece.piece(f, piece.cap);
                // The comma is unconditional because the stacks always follow the last piece. Each
                // piece must therefore write exactly one JSON value, even when it has nothing to
                // show.
                std::fputs(",\n", f);
            }
            write_stacks(f, kind);
            format_cpu_scratchpad(s_cpu_text, kCpuCap);
            std::fprintf(f, ",\n%s\n}\n", s_cpu_text);
            // The error flag has to be read before fclose, which ends the stream. fclose is
            // checked as well because it flushes the last buffered bytes and can fail doing so.
            const bool stream_ok = std::ferror(f) == 0;
            const bool closed = std::fclose(f) == 0;
            // The rename is reached only if everything before it succeeded; otherwise the
            // temporary file is removed and the final name never appears.
            ok = stream_ok && closed && std::rename(temp, path) == 0;
            if (!ok) std::remove(temp);
        }
    }
    // Released after a failed dump too, or no later dump could begin.
    s_dump_in_progress.exchange(0);
    return ok;
}

// Adapts the cycle profile to the callback that the diversity count expects. A sample no longer
// held returns 0, and bit 0 of its flags is passed on as the mark that excludes it from the count.
int gcp_sample_fn(uint64_t seq, uint32_t *function, uint32_t *flag) {
    GcpSample s;
    if (!guest_cycle_profile_get(seq, &s)) return 0;
    if (function) *function = s.fn;
    if (flag) *flag = s.flags & 1u;
    return 1;
}

void watchdog_loop() {
    pthread_setname_np(pthread_self(), "psx-watchdog");
    // The first tick comes at once, so even a short run leaves a heartbeat.
    for (;;) {
        // The tick runs without the mutex, so a stop request can be made while a slow dump is
        // being written.
        freeze_heartbeat_tick();
        std::unique_lock<std::mutex> lock(s_thread_mutex);
        // The predicate is tested before waiting, so a stop requested during the tick is not
        // missed. The wait begins after the tick, which makes the real period 100 ms plus the
        // tick's own time.
        if (s_beat_wake.wait_for(lock, kTickPeriod, [] { return s_stop_requested; })) return;
    }
}

void copy_label(const char *label) {
    if (!label || !*label) return;
    // strncpy adds no terminator when the label fills the space, so the next line sets it; longer
    // labels are cut to 31 characters.
    std::strncpy(s_label, label, sizeof s_label - 1);
    s_label[sizeof s_label - 1] = '\0';
}

}  // namespace

extern "C" {

void freeze_heartbeat_bind_emulation_thread(const char *label) {
    copy_label(label);
    // Binds whichever thread calls this, so it has to run on the emulation thread. The bound flag
    // is set last, once label and thread are in place for a fatal dump.
    freeze_stack_bind_current_thread();
    s_beat_bound.store(1);
}

int freeze_heartbeat_start(const char *label) {
    std::lock_guard<std::mutex> lock(s_thread_mutex);
    // A second start reports success and changes neither the label nor the bound thread.
    if (s_beat_started.load()) return 1;
    // A heartbeat temporary that a killed run left behind goes first.
    char temp[1110];
    if (psx_report_path(kHeartbeatTemp, temp, sizeof temp)) unlink(temp);
    freeze_heartbeat_bind_emulation_thread(label);
    // Cleared before the thread exists; a flag left over from an earlier stop would end the new
    // thread after its first tick.
    s_stop_requested = false;
    try {
        s_beat_thread = std::thread(watchdog_loop);
    } catch (...) {
        // The started flag stays 0 but the binding remains, so a fatal dump still works without
        // the watchdog thread.
        return 0;
    }
    s_beat_started.store(1);
    // A process that ends without the host's shutdown still joins the
    // thread before its statics go away.
    static bool at_exit_registered = false;
    if (!at_exit_registered) at_exit_registered = std::atexit(freeze_heartbeat_stop) == 0;
    return 1;
}

void freeze_heartbeat_stop(void) {
    std::thread t;
    {
        std::lock_guard<std::mutex> lock(s_thread_mutex);
        if (!s_beat_started.load()) return;
        s_stop_requested = true;
        // The handle is moved out under the lock and joined after it is released. Joining with the
        // mutex held would deadlock, because the watchdog needs it to finish its wait.
        t = std::move(s_beat_thread);
        s_beat_started.store(0);
    }
    s_beat_wake.notify_all();
    if (t.joinable()) {
        // A thread cannot join itself, so a stop that runs on the watchdog thread detaches it
        // instead.
        if (t.get_id() == std::this_thread::get_id())
            t.detach();
        else
            t.join();
    }
}

void freeze_heartbeat_set_paused(int paused) {
    s_paused.store(paused != 0 ? 1 : 0, std::memory_order_relaxed);
}

void freeze_heartbeat_set_wall_clock(int64_t (*seconds)(void)) { s_wall_clock.store(seconds); }

uint32_t freeze_heartbeat_last_wedge_kind(void) { return s_last_wedge_kind.load(); }

int freeze_heartbeat_running(void) { return s_beat_started.load(); }

const char *freeze_heartbeat_label(void) { return s_label; }

void freeze_heartbeat_tick(void) {
    const TickValues v = read_values();
    // The sample goes into the head slot before the head moves on, so once the ring is full it
    // replaces the oldest one.
    HeartbeatSample &s = s_beat_ring[s_ring_head];
    s.frame = v.frame;
    s.cyc = v.cycles;
    s.exc_re = v.reentry;
    s.dirty_insns = v.dirty_insns;
    s.cur_fn = v.cur_fn;
    s.store_pc = v.store_pc;
    s.i_stat = v.i_stat;
    s.sio_stat = v.sio_stat;
    s.sio_ctrl = v.sio_ctrl;
    s.in_exc = uint8_t(v.in_exc);
    s.mc_max = uint8_t(v.mc_max);
    s.wall = v.epoch;
    s.tcp_ms = v.tcp_ms;
    s.t1_count = v.t1_count;
    s.t1_irq_fired = v.t1_fired;
    s.gcp_total = v.gcp_total;
    // Always stored with its comma, because the line will not stay the newest; the heartbeat
    // writer strips it from the last line.
    const int n = ring_entry(s_ring_text[s_ring_head], kRingLineCap, s, false);
    s_ring_text_len[s_ring_head] = uint16_t(n > 0 && size_t(n) < kRingLineCap ? n : 0);
    s_ring_head = (s_ring_head + 1) % kRingSize;
    if (s_ring_count < kRingSize) ++s_ring_count;

    uint32_t kind = FREEZE_WEDGE_NONE;
    const bool paused = s_paused.load(std::memory_order_relaxed) != 0;
    if (paused) {
        // The window starts again once the hold ends.
        s_window_count = 0;
        // The policy is not consulted during a pause, so an open episode and its quiet count stay
        // as they were.
        s_last_wedge_kind.store(0);
    } else {
        if (s_window_count < kRingSize) ++s_window_count;
        if (s_window_count >= kWindow) {
            FreezeWindowSample window[kWindow];
            uint64_t gcp_first = 0, gcp_last = 0;
            for (uint32_t i = 0; i < kWindow; ++i) {
                // Adding the ring size before subtracting keeps the index from going below zero.
                // With the head at 5 the window runs from slot 49 round to slot 4.
                const HeartbeatSample &h = s_beat_ring[(s_ring_head + kRingSize - kWindow + i) % kRingSize];
                window[i] = FreezeWindowSample{h.frame, h.exc_re, h.dirty_insns, h.cur_fn, h.store_pc};
                if (i == 0) gcp_first = h.gcp_total;
                gcp_last = h.gcp_total;
            }
            // The first pass runs with unknown diversity, so the cycle profile is walked only when
            // everything else already points to a spin.
            kind = freeze_wedge_classify(window, kWindow, 0xFFFFFFFFu, mdec_recently_active);
            if (kind == FREEZE_WEDGE_SPIN) {
                const uint32_t diversity = freeze_window_fn_diversity(
                    gcp_first, gcp_last, guest_cycle_profile_oldest(), gcp_sample_fn);
                // The second pass can only confirm the spin or withdraw it, as the window is the
                // same.
                kind = freeze_wedge_classify(window, kWindow, diversity, mdec_recently_active);
            }
        }
        // Called on every unpaused tick, also with no wedge, since quiet ticks are what closes an
        // episode. The 19 ticks that refill the window after a pause count as quiet.
        if (freeze_dump_policy_observe(&s_dump_policy, kind, g_psx_fatal_reason != nullptr)) {
            s_last_wedge_kind.store(kind);
            // The result is handed straight back, success or not; without it the pending kind
            // would stay set and no latch would ever close.
            freeze_dump_policy_record_result(&s_dump_policy, freeze_dump_write(v));
        }
    }
    write_heartbeat(v);
}

void freeze_heartbeat_fatal_dump(const char *) {
    // Without a bound emulation thread there is no dump, and the once-only mark below is left
    // unused.
    if (!s_beat_bound.load()) return;
    int expected = 0;
    // The first caller wins, and the mark is set before writing, so a fatal dump that fails is not
    // tried again.
    if (!s_fatal_dumped.compare_exchange_strong(expected, 1)) return;
    const TickValues v = read_values();
    s_last_wedge_kind.store(FREEZE_WEDGE_FATAL);
    // Written past the policy, so the dump counters and latches in the heartbeat do not change.
    freeze_dump_write(v);
}

void freeze_heartbeat_reset_for_tests(void) {
    // Must come before the lock, because stop takes the same non-recursive mutex. Once it returns,
    // the watchdog no longer touches the ring cleared below.
    freeze_heartbeat_stop();
    std::lock_guard<std::mutex> lock(s_thread_mutex);
    freeze_stack_unbind();
    s_beat_bound.store(0);
    std::strcpy(s_label, "psx-runtime");
    s_paused.store(0);
    s_wall_clock.store(nullptr);
    std::memset(s_beat_ring, 0, sizeof s_beat_ring);
    std::memset(s_ring_text_len, 0, sizeof s_ring_text_len);
    s_ring_head = s_ring_count = s_window_count = 0;
    s_last_wedge_kind.store(0);
    s_dump_policy = FreezeDumpPolicy{};
    s_dump_sequence.store(0);
    s_fatal_dumped.store(0);
}

}  // extern "C"
