// Crash handlers and the last-run report. The report is composed in one
// static 8 MiB buffer with a formatter that is safe in a signal handler, so
// it can be written after heap corruption or from a fault on any thread.
// A dump lock keeps two threads from composing at once; a fault inside a
// dump on the same thread skips the nested dump.

#include "debug/crash_trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "base/fatal_halt.h"
#include "base/host_paths.h"
#include "core/dirty_ram_dispatch.h"
#include "debug/debug_instruments.h"
#include "debug/debug_neighbours.h"
#include "debug/debug_server.h"
#include "debug/report_folder.h"
#include "debug/safe_format.h"
#include "platform/memory_map.h"
#include "psx_dispatch.h"
#include "psx_memory.h"

extern "C" {
const char *volatile g_psx_fatal_reason;
}

namespace {

constexpr const char *kReportName = "psx_last_run_report.json";
constexpr const char *kCrashTextName = "psx_crash.txt";
constexpr const char *kBuildIdentity = "tessary-runtime";
constexpr size_t kReportCap = 0x800000;

// Context handed from the signal handler to the dump.
struct SignalContext {
    int signo;
    siginfo_t *info;
    ucontext_t *uc;
};

const char *volatile s_exit_origin = "unknown";
volatile sig_atomic_t s_exit_requested = 0;
std::atomic<int> s_exit_honoured{0};
// Who carries out the exit request: 0 nobody yet, 1 the host loop, 2 the
// helper thread. Taken once, so the process never runs two exits at once.
std::atomic<int> s_exit_owner{0};
int s_exit_pipe[2] = {-1, -1};

char s_report[kReportCap];
size_t s_pos;
char s_scratch[1u << 20];
std::atomic<long> s_dump_owner{0};
char s_signal_reason[64];
alignas(16) char s_alt_stack[1u << 16];
// The process's regions, read again at each dump (under the dump lock).
PlatMemoryMap s_map;

// The program's own image: its load address and code section, found when
// the handlers are installed (reading the file is not for a signal handler).
struct OwnImage {
    bool known;
    uintptr_t load, text_lo, text_hi;  // the section as offsets from load
};
OwnImage s_image;

UnknownDispatchEntry s_unknown_ring[65536];
uint64_t s_unknown_seq;
using UniqueSlot = UnknownDispatchUnique;
UniqueSlot s_unknown_unique[1024];
uint32_t s_unknown_unique_count;

long thread_id() { return long(syscall(SYS_gettid)); }

// Appends one formatted piece, or nothing when it would not fit whole.
__attribute__((format(printf, 1, 2))) int append_fmt(const char *fmt, ...) {
    const size_t left = kReportCap - s_pos;
    va_list ap;
    va_start(ap, fmt);
    const size_t n = safe_vformat(s_report + s_pos, left, fmt, ap);
    va_end(ap);
    if (n >= left) {
        s_report[s_pos] = '\0';
        return 0;
    }
    s_pos += n;
    return 1;
}

void append_text(const char *text) {
    const size_t n = std::strlen(text);
    if (s_pos + n > kReportCap - 1) return;
    std::memcpy(s_report + s_pos, text, n);
    s_pos += n;
    s_report[s_pos] = '\0';
}

// Escapes text for a JSON string: quote and backslash get a backslash;
// control characters are dropped, or turned into spaces when keep_as_space.
const char *escape_into(char *out, size_t cap, const char *text, size_t max_bytes, bool keep_as_space) {
    size_t o = 0, used = 0;
    if (text) {
        for (const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
             *s && used < max_bytes && o + 3 < cap; ++s, ++used) {
            if (*s < 32) {
                if (keep_as_space) out[o++] = ' ';
                continue;
            }
            if (*s == '"' || *s == '\\') out[o++] = '\\';
            out[o++] = char(*s);
        }
    }
    out[o] = '\0';
    return out;
}

void append_ram_peek(const char *name, uint32_t addr, uint32_t len, bool comma) {
    static uint8_t bytes[1024];
    if (len > sizeof bytes) len = sizeof bytes;
    const uint32_t got = crash_peek_guest(addr, bytes, len);
    if (!append_fmt("%s\"%s\":{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", comma ? "," : "", name, addr,
                    int(got))) {
        return;
    }
    static const char digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < got && s_pos + 2 < kReportCap; ++i) {
        s_report[s_pos++] = digits[bytes[i] >> 4];
        s_report[s_pos++] = digits[bytes[i] & 15];
    }
    s_report[s_pos] = '\0';
    append_text("\"}");
}

void utc_timestamp(char *out, size_t cap) {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) {
        if (cap) out[0] = '\0';
        return;
    }
    long long secs = ts.tv_sec;
    const long long days = secs / 86400;
    long long rem = secs % 86400;
    // Civil date from days since 1970-01-01.
    long long z = days + 719468;
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    safe_format(out, cap, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", y, m, d, rem / 3600, (rem / 60) % 60,
                rem % 60);
}

// Publishes the report buffer: inside a signal handler with plain system
// calls (temporary file, then rename), elsewhere with the shared atomic
// writer.
int publish(const char *report, const char *data, size_t len, bool in_signal) {
    char name[1100];
    if (!psx_report_path(report, name, sizeof name)) return -1;
    if (!in_signal) {
        return psx::atomic_write_file(name, std::string_view(data, len)) ? 0 : -1;
    }
    char tmp[1140];
    safe_format(tmp, sizeof tmp, "%s.%d.tmp", name, int(getpid()));
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < len) {
        const ssize_t n = write(fd, data + done, len - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    const bool ok = done == len && fsync(fd) == 0;
    close(fd);
    if (!ok || rename(tmp, name) != 0) {
        unlink(tmp);
        return -1;
    }
    return 0;
}

void append_header(const char *reason) {
    static char esc_reason[800], esc_auto[1300], ts[40];
    escape_into(esc_reason, sizeof esc_reason, (reason && *reason) ? reason : "(unknown)", 382, false);
    const char *degraded = autocompile_degraded_reason();
    escape_into(esc_auto, sizeof esc_auto, degraded ? degraded : "", 639, true);
    utc_timestamp(ts, sizeof ts);
    append_fmt(
        "{\n  \"reason\": \"%s\",\n  \"exit_origin\": \"%s\",\n  \"autocompile_degraded\": %d,\n"
        "  \"autocompile_degraded_reason\": \"%s\",\n  \"build\": \"%s\",\n"
        "  \"timestamp\": \"%s\",\n  \"frame\": %llu,\n  \"dispatch_depth\": %d,\n"
        "  \"last_func_addr\": \"0x%08X\",\n  \"last_store_pc\": \"0x%08X\",\n"
        "  \"interp_unsupported\": {\n    \"midblock_count\": %llu,\n    \"pc\": \"0x%08X\",\n"
        "    \"insn\": \"0x%08X\",\n    \"reason\": \"%s\",\n    \"block_entry\": \"0x%08X\",\n"
        "    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n"
        "    \"insns_into_block\": %u\n  },\n",
        esc_reason, s_exit_origin, degraded ? 1 : 0, esc_auto, kBuildIdentity, ts,
        (unsigned long long)s_frame_count, int(g_psx_dispatch_depth), g_debug_current_func_addr,
        g_debug_last_store_pc, (unsigned long long)g_dirty_ram_unsupported_midblock,
        g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn,
        g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "(none)",
        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra,
        g_dirty_ram_last_unsupported_entry_sp, g_dirty_ram_last_unsupported_insns);
}

// The end of the run of readable regions that starts at addr (0 when addr
// is not readable).
uintptr_t readable_end(uintptr_t addr) {
    const PlatMemoryRegion *r = plat_memory_map_find(&s_map, addr);
    if (!r || !(r->flags & PLAT_REGION_READ)) return 0;
    uintptr_t end = r->end;
    const PlatMemoryRegion *last = s_map.regions + s_map.count;
    for (const PlatMemoryRegion *n = r + 1; n < last && n->start == end && (n->flags & PLAT_REGION_READ); ++n)
        end = n->end;
    return end;
}

// One word of a thread's stack. The walks read every slot, including the
// guard bytes a memory checker keeps between frames, so the read is not
// checked.
__attribute__((no_sanitize("address"))) uintptr_t stack_word(uintptr_t slot) {
    return *reinterpret_cast<const uintptr_t *>(slot);
}

const char *base_name(const char *path) {
    const char *slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The fault's own member: the signal, the faulting access, the registers,
// the image the instruction lies in and the code addresses found on the
// stack above the stack pointer.
void append_fault(const SignalContext *sc) {
    uintptr_t rip = 0, rsp = 0, rax = 0, rcx = 0, rdx = 0, r8 = 0, r9 = 0, err = 0;
#if defined(__x86_64__)
    if (sc->uc) {
        const greg_t *g = sc->uc->uc_mcontext.gregs;
        rip = uintptr_t(g[REG_RIP]);
        rsp = uintptr_t(g[REG_RSP]);
        rax = uintptr_t(g[REG_RAX]);
        rcx = uintptr_t(g[REG_RCX]);
        rdx = uintptr_t(g[REG_RDX]);
        r8 = uintptr_t(g[REG_R8]);
        r9 = uintptr_t(g[REG_R9]);
        err = uintptr_t(g[REG_ERR]);
    }
#endif
    // A memory fault the hardware raised (not a signal another process
    // sent) has an access kind, from the page-fault error code, and an
    // address.
    const bool memory_fault =
        (sc->signo == SIGSEGV || sc->signo == SIGBUS) && sc->info && sc->info->si_code > 0;
    const char *access = !memory_fault ? "?" : (err & 0x10) ? "execute" : (err & 0x2) ? "write" : "read";
    const uintptr_t fault = memory_fault ? uintptr_t(sc->info->si_addr) : 0;
    const PlatMemoryRegion *stack = plat_memory_map_find(&s_map, rsp);
    append_fmt(
        "  \"seh\": {\n    \"code\": \"0x%08lX\",\n    \"address\": \"0x%llX\",\n    \"access\": \"%s\",\n"
        "    \"fault_addr\": \"0x%llX\",\n    \"rip\": \"0x%llX\",\n    \"rsp\": \"0x%llX\",\n"
        "    \"stack_base\": \"0x%llX\",\n    \"stack_limit\": \"0x%llX\",\n",
        (unsigned long)sc->signo, (unsigned long long)rip, access, (unsigned long long)fault,
        (unsigned long long)rip, (unsigned long long)rsp, (unsigned long long)(stack ? stack->end : 0),
        (unsigned long long)(stack ? stack->start : 0));
    append_fmt(
        "    \"thread_id\": %lu,\n    \"registers\": "
        "{\"rax\":\"0x%llX\",\"rcx\":\"0x%llX\",\"rdx\":\"0x%llX\","
        "\"r8\":\"0x%llX\",\"r9\":\"0x%llX\"},\n",
        (unsigned long)thread_id(), (unsigned long long)rax, (unsigned long long)rcx, (unsigned long long)rdx,
        (unsigned long long)r8, (unsigned long long)r9);
    static char esc[1100];
    const PlatMemoryRegion *code = plat_memory_map_find(&s_map, rip);
    const uintptr_t code_base = code ? plat_memory_map_image_base(&s_map, code) : 0;
    escape_into(esc, sizeof esc, plat_memory_map_path(&s_map, code), 518, false);
    append_fmt(
        "    \"module\": \"%s\",\n    \"module_base\": \"0x%llX\",\n    \"module_offset\": \"0x%llX\",\n",
        esc, (unsigned long long)code_base, (unsigned long long)(code ? rip - code_base : 0));
    append_text("    \"stack_scan\": [");
    const uintptr_t end = readable_end(rsp & ~uintptr_t(7));
    int found = 0;
    for (uintptr_t slot = rsp & ~uintptr_t(7), n = 0; slot + 8 <= end && n < 512 && found < 24;
         slot += 8, ++n) {
        const uintptr_t v = stack_word(slot);
        if (v <= 0xFFFF) continue;
        const PlatMemoryRegion *r = plat_memory_map_find(&s_map, v);
        if (!r || (r->flags & (PLAT_REGION_FILE | PLAT_REGION_EXEC)) != (PLAT_REGION_FILE | PLAT_REGION_EXEC))
            continue;
        escape_into(esc, sizeof esc, base_name(plat_memory_map_path(&s_map, r)), 518, false);
        if (append_fmt("%s\n      {\"module\": \"%s\", \"offset\": \"0x%llX\"}", found ? "," : "", esc,
                       (unsigned long long)(v - plat_memory_map_image_base(&s_map, r))))
            ++found;
    }
    append_text("\n    ]\n  },\n");
}

void append_cpu() {
    const CPUState *c = debug_cpu_ptr;
    if (!c) {
        append_text("  \"cpu\": null,\n");
        return;
    }
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    append_fmt(
        "  \"cpu\": {\n    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n"
        "    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n"
        "    \"iec\": %u,\n    \"im2\": %u,\n    \"gpr\": [",
        c->pc, c->hi, c->lo, sr, c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC], sr & 1u, (sr >> 10) & 1u);
    for (int i = 0; i < 32; ++i) append_fmt("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    append_text("]\n  },\n");
}

void append_ram_peeks() {
    const CPUState *c = debug_cpu_ptr;
    const uint32_t r = c ? (c->gpr[31] & ~3u) : 0;
    const uint32_t s = c ? (c->gpr[16] & ~3u) : 0;
    append_text("  \"ram_peeks\": {");
    append_ram_peek("ra", r > 31 ? r - 32 : r, 64, false);
    append_ram_peek("s0", s >= 16 ? s - 16 : s, 48, true);
    uint8_t w[4];
    bool jal = false;
    if (r >= 8 && crash_peek_guest(r - 8, w, 4) == 4) {
        const uint32_t word =
            uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24;
        const uint32_t op = word >> 26;
        if (op == 2 || op == 3) {
            append_ram_peek("jal_target", ((r - 8) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFCu), 64, true);
            jal = true;
        }
    }
    if (!jal) append_text(",\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    append_ram_peek("overlay_80165000", 0x80165000u, 64, true);
    append_ram_peek("scratchpad", 0x1F800000u, 1024, true);
    append_text("},\n");
}

void append_overlay_loader() {
    int active = 0, valid = 0, checked = 0, file_found = 0, checked_count = 0;
    uint32_t last_crc = 0;
    overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, &checked_count,
                              &last_crc, &file_found);
    const uint32_t inprogress = overlay_loader_get_inprogress();
    const int frozen = overlay_loader_load_frozen();
    const int resim = psx_netplay_is_resimulating() ? 1 : 0;
    OverlayDispatchCounters c;
    overlay_loader_dispatch_counters(&c);
    append_fmt(
        "  \"overlay_loader\": {\n    \"inprogress\": \"0x%08X\",\n    \"load_freeze\": %d,\n"
        "    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n    \"active\": %d,\n"
        "    \"valid_count\": %d,\n    \"registered\": %d,\n    \"regions_checked\": %d,\n"
        "    \"last_crc\": \"0x%08X\",\n    \"last_file_found\": %d,\n    \"loads\": %u,\n"
        "    \"invalidations\": %u,\n    \"revalidations\": %u,\n    \"stale_blocked\": %llu,\n"
        "    \"disp_native\": %llu,\n    \"disp_interp\": %llu\n  },\n",
        inprogress, frozen, resim, (!frozen && !resim) ? 1 : 0, active, valid,
        overlay_loader_registered_count(), checked, last_crc, file_found, unsigned(c.loads), c.invalidations,
        c.revalidations, (unsigned long long)c.stale, (unsigned long long)c.native,
        (unsigned long long)c.interp);
}

void append_recent_functions() {
    const uint32_t total = g_psx_recent_fn_i;
    const int count = total < 64 ? int(total) : 64;
    append_fmt(
        "  \"recursion_func\": \"0x%08X\",\n  \"recent_fn\": {\n    \"total\": %u,\n"
        "    \"count\": %d,\n    \"addrs\": [",
        g_psx_recursion_func, total, count);
    for (int i = 0; i < count; ++i) {
        append_fmt("%s\"0x%08X\"", i ? "," : "",
                   g_psx_recent_fn[(total - uint32_t(count) + uint32_t(i)) & 63u]);
    }
    append_text("]\n  },\n");
}

void append_embedded() {
    int n = dirty_ram_re954_json(s_scratch, 8192);
    if (n > 0) append_text(s_scratch);
    n = stack_profile_json(s_scratch, 24 * 1024);
    if (n > 0) append_fmt("  \"stack_profile\": %s,\n", s_scratch);
    n = dirty_ram_xprobe_json(s_scratch, int(sizeof s_scratch));
    if (n > 0) append_fmt("  \"xprobe\": %s,\n", s_scratch);
    n = ce_profile_json(s_scratch, 48 * 1024);
    if (n > 0) append_fmt("  \"ce_profile\": %s,\n", s_scratch);
}

// Whether the bytes before v end a call instruction: call rel32 (E8, five
// bytes), or call through FF /2 by its length: a register or [register]
// (two bytes), [register+disp8] or [SIB] (three), [SIB+disp8] (four),
// [RIP+disp32] or [register+disp32] (six), [SIB+disp32] (seven).
bool follows_call(uintptr_t v) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(v);
    if (p[-5] == 0xE8) return true;
    // The ModRM byte of a call of n bytes through FF /2, or 0 when the byte
    // n before v is not that opcode.
    auto modrm = [p](int n) -> unsigned { return p[-n] == 0xFF ? p[1 - n] : 0u; };
    const unsigned m2 = modrm(2), m3 = modrm(3), m4 = modrm(4), m6 = modrm(6), m7 = modrm(7);
    return (m2 >= 0xD0 && m2 <= 0xD7) || (m2 >= 0x10 && m2 <= 0x17 && m2 != 0x14 && m2 != 0x15) ||
           (m3 >= 0x50 && m3 <= 0x57 && m3 != 0x54) || m3 == 0x14 || m4 == 0x54 || m6 == 0x15 ||
           (m6 >= 0x90 && m6 <= 0x97 && m6 != 0x94) || m7 == 0x94;
}

// The host stack as return addresses into the program's own code: equal
// neighbours folded into runs, and the first distinct addresses counted.
void append_native_stack(const SignalContext *sc) {
    const uintptr_t load = s_image.known ? s_image.load : 0;
    append_fmt(
        "  \"native_stack\": {\n    \"module_base\": \"0x%llX\",\n    \"text_lo_rva\": \"0x%llX\",\n"
        "    \"text_hi_rva\": \"0x%llX\",\n    \"frames\": [",
        (unsigned long long)load, (unsigned long long)s_image.text_lo, (unsigned long long)s_image.text_hi);
    static uint32_t hist_rva[24], hist_n[24];
    // runs: those written during the walk (the closing run is not counted).
    int hist = 0, total = 0, runs = 0;
    uint32_t run_rva = 0;
    int run_n = 0;
    if (s_image.known) {
        const uintptr_t lo = load + s_image.text_lo, hi = load + s_image.text_hi;
        uintptr_t here = 0;
#if defined(__x86_64__)
        if (sc && sc->uc) here = uintptr_t(sc->uc->uc_mcontext.gregs[REG_RSP]);
#endif
        if (!here) here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        here &= ~uintptr_t(7);
        const uintptr_t end = readable_end(here);
        for (uintptr_t slot = here; slot + 8 <= end && total < 300000; slot += 8) {
            const uintptr_t v = stack_word(slot);
            if (v < lo + 7 || v >= hi || !follows_call(v)) continue;
            ++total;
            const uint32_t rva = uint32_t(v - load);
            if (run_n && rva == run_rva) {
                ++run_n;
            } else {
                if (run_n && runs < 256 &&
                    append_fmt("%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n)) {
                    ++runs;
                }
                run_rva = rva;
                run_n = 1;
            }
            int h = 0;
            while (h < hist && hist_rva[h] != rva) ++h;
            if (h < hist) {
                ++hist_n[h];
            } else if (hist < 24) {
                hist_rva[hist] = rva;
                hist_n[hist++] = 1;
            }
        }
        if (run_n && runs < 256) append_fmt("%s{\"rva\":\"0x%X\",\"n\":%d}", runs ? "," : "", run_rva, run_n);
    }
    append_fmt("],\n    \"total_frames\": %d,\n    \"runs_emitted\": %d,\n    \"histogram\": [", total, runs);
    for (int h = 0; h < hist; ++h)
        append_fmt("%s{\"rva\":\"0x%X\",\"n\":%u}", h ? "," : "", hist_rva[h], hist_n[h]);
    append_text("]\n  },\n");
}

void append_tails() {
    const uint64_t dtotal = crash_trace_dispatch_seq_get();
    const int dcount = dtotal < 256 ? int(dtotal) : 256;
    append_fmt("  \"dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"addrs\": [",
               (unsigned long long)dtotal, dcount);
    for (int i = 0; i < dcount; ++i) {
        append_fmt("%s\"0x%08X\"", i ? "," : "",
                   crash_trace_dispatch_ring_get(uint32_t(dtotal - uint64_t(dcount) + uint64_t(i))));
    }
    append_text("]\n  },\n");

    const uint64_t utotal = s_unknown_seq;
    const int ucount = utotal < 50 ? int(utotal) : 50;
    append_fmt("  \"unknown_dispatch_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
               (unsigned long long)utotal, ucount);
    for (int i = 0; i < ucount; ++i) {
        const UnknownDispatchEntry &e = s_unknown_ring[(utotal - uint64_t(ucount) + uint64_t(i)) & 0xFFFFu];
        append_fmt(
            "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
            i ? "," : "", (unsigned long long)e.seq, e.addr, e.phys, e.ra, e.a0, e.a1, e.frame);
    }
    append_text("]\n  },\n");

    static uint32_t pcs[50], homes[50], kinds[50];
    static uint64_t counts[50];
    const uint32_t top = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
    append_fmt("  \"segment_misses\": {\n    \"total\": %llu,\n    \"unique\": %u,\n    \"top\": [",
               (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
    for (uint32_t i = 0; i < top && i < 50; ++i) {
        append_fmt("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "",
                   pcs[i], homes[i], (unsigned long long)counts[i], psx_segment_miss_kind_name(kinds[i]));
    }
    append_text("]\n  },\n");

    const uint64_t btotal = g_dirty_ram_block_log_seq;
    append_fmt("  \"dirty_block_tail\": {\n    \"total\": %llu,\n    \"count\": %d,\n    \"entries\": [",
               (unsigned long long)btotal, btotal ? 1 : 0);
    if (btotal) {
        const DirtyRamBlockLog &b = g_dirty_ram_block_log;
        append_fmt(
            "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"frame\":%u}",
            (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.frame);
    }
    append_text("]\n  }\n}\n");
}

int dump_locked(const char *reason, const SignalContext *sc) {
    const bool in_signal = sc != nullptr;
    s_pos = 0;
    s_report[0] = '\0';
    plat_memory_map_read(&s_map);
    append_header(reason);
    if (sc) append_fault(sc);
    append_cpu();
    append_ram_peeks();
    append_overlay_loader();
    append_recent_functions();
    append_embedded();
    // A complete document is on disk before the host stack is walked.
    static const char kInterim[] = "  \"native_stack\": null\n}\n";
    const size_t mark = s_pos;
    size_t interim_len = s_pos;
    if (s_pos + sizeof kInterim <= kReportCap) {
        std::memcpy(s_report + s_pos, kInterim, sizeof kInterim);
        interim_len = s_pos + sizeof kInterim - 1;
    }
    publish(kReportName, s_report, interim_len, in_signal);
    s_pos = mark;
    s_report[s_pos] = '\0';
    append_native_stack(sc);
    append_tails();
    return publish(kReportName, s_report, s_pos, in_signal);
}

// The terminal's own events: Ctrl+C, Ctrl+\ (the break key of a
// terminal) and the terminal closing (hang-up) reach the program as SIGINT,
// SIGQUIT and SIGHUP sent by the kernel; the same signals sent by another
// process are plain exit requests. Null for those.
const char *console_ctrl_origin(int sig, const siginfo_t *info) {
    if (!info || info->si_code != SI_KERNEL) return nullptr;
    switch (sig) {
        case SIGINT:
            return "console_ctrl_c";
        case SIGQUIT:
            return "console_ctrl_break";
        case SIGHUP:
            return "console_close";
        default:
            return nullptr;
    }
}

void soft_exit_handler(int sig, siginfo_t *info, void *) {
    if (s_exit_requested) {
        // A second request while the first is still pending: stop now.
        signal(sig, SIG_DFL);
        raise(sig);
        return;
    }
    const char *console = console_ctrl_origin(sig, info);
    psx_exit_request(console          ? console
                     : sig == SIGINT  ? "signal_sigint"
                     : sig == SIGTERM ? "signal_sigterm"
                                      : "signal_soft");
    // Wake the helper that exits when no host loop takes the request.
    if (s_exit_pipe[1] >= 0) {
        const char b = 1;
        (void)!write(s_exit_pipe[1], &b, 1);
    }
}

void fatal_signal_handler(int sig, siginfo_t *info, void *uc) {
    safe_format(s_signal_reason, sizeof s_signal_reason, "signal_%d", sig);
    SignalContext sc{sig, info, static_cast<ucontext_t *>(uc)};
    psx_crash_trace_dump(s_signal_reason, &sc);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = s_signal_reason;
    freeze_heartbeat_fatal_dump(s_signal_reason);
    signal(sig, SIG_DFL);
    raise(sig);
}

void atexit_handler() {
    if (!g_psx_fatal_reason) psx_crash_trace_dump("atexit", nullptr);
}

// Carries out an exit request when no host loop asks for it.
void exit_request_thread() {
    char b;
    while (read(s_exit_pipe[0], &b, 1) < 0) {
    }
    if (s_exit_honoured.load()) return;
    int none = 0;
    if (!s_exit_owner.compare_exchange_strong(none, 2)) return;
    std::exit(0);
}

}  // namespace

namespace {

// First fatal halt: the reason becomes the report's, and the report and the
// freeze heartbeat's fatal dump are written.
void fatal_halt_report(const char *reason) {
    g_psx_fatal_reason = reason;
    psx_crash_trace_dump(reason, nullptr);
    freeze_heartbeat_fatal_dump(reason);
}

// While the debug server listens the emulation stays frozen and the server
// keeps answering ring queries until an exit is requested (quit, SIGINT,
// SIGTERM).
void fatal_halt_hold(const char *reason) {
    int listening = 0, port = 0;
    debug_server_get_status(&listening, &port, nullptr);
    if (!listening) return;
    std::fprintf(stderr,
                 "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for "
                 "post-mortem ring queries.\n",
                 reason, port);
    std::fflush(stderr);
    for (;;) {
        debug_server_poll();
        if (psx_exit_requested()) {
            debug_server_shutdown();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

extern "C" int psx_crash_trace_install_handlers(void) {
    static bool installed = false;
    if (installed) return 0;
    installed = true;
    static const PsxFatalHaltServices fatal_services = {fatal_halt_report, fatal_halt_hold};
    psx_fatal_halt_set_services(&fatal_services);
    s_image.known = plat_image_text_range(reinterpret_cast<const void *>(&psx_crash_trace_dump),
                                          &s_image.load, &s_image.text_lo, &s_image.text_hi) != 0;

    stack_t ss{};
    ss.ss_sp = s_alt_stack;
    ss.ss_size = sizeof s_alt_stack;
    sigaltstack(&ss, nullptr);

    struct sigaction soft {};
    soft.sa_sigaction = soft_exit_handler;
    soft.sa_flags = SA_SIGINFO;
    sigemptyset(&soft.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(sig, &soft, nullptr);

    struct sigaction fatal {};
    fatal.sa_sigaction = fatal_signal_handler;
    fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&fatal.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &fatal, nullptr);

    if (pipe2(s_exit_pipe, O_CLOEXEC) == 0) {
        try {
            std::thread(exit_request_thread).detach();
        } catch (...) {
        }
    }
    return std::atexit(atexit_handler);
}

extern "C" void psx_crash_trace_set_exit_origin(const char *origin) {
    if (origin) s_exit_origin = origin;
}

extern "C" const char *psx_crash_trace_exit_origin(void) { return s_exit_origin; }

extern "C" void psx_exit_request(const char *origin) {
    if (s_exit_requested) return;
    if (origin) s_exit_origin = origin;
    s_exit_requested = 1;
}

extern "C" int psx_exit_requested(void) {
    s_exit_honoured.store(1);
    if (!s_exit_requested) return 0;
    int owner = 0;
    if (s_exit_owner.compare_exchange_strong(owner, 1) || owner == 1) return 1;
    // The helper thread woke before this first ask and is already ending
    // the process: a second exit here would run the at-exit handlers twice
    // at once (the report half written). Wait for the process to end.
    for (;;) pause();
}

extern "C" int psx_exit_request_honoured(void) { return s_exit_honoured.load(); }

extern "C" int psx_crash_trace_dump(const char *reason, const void *ctx) {
    const long me = thread_id();
    long expected = 0;
    if (s_dump_owner.load() == me) return -1;  // a fault inside this thread's own dump
    // Another thread is dumping: wait for it (up to about 10 s), then write ours.
    for (int tries = 0; !s_dump_owner.compare_exchange_strong(expected, me); ++tries) {
        expected = 0;
        if (tries > 10000) return -1;
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }
    const int rc = dump_locked(reason, static_cast<const SignalContext *>(ctx));
    s_dump_owner.store(0);
    return rc;
}

extern "C" int psx_crash_text_write(const char *msg) {
    std::string text = msg ? msg : "";
    text.push_back('\n');
    char path[1100];
    if (!psx_report_path(kCrashTextName, path, sizeof path)) return -1;
    return psx::atomic_write_file(path, text) ? 0 : -1;
}

extern "C" uint32_t crash_peek_guest(uint32_t addr, void *out, uint32_t len) {
    const uint32_t p = addr & 0x1FFFFFFFu;
    if (p - 0x1F800000u < 1024u) {
        const uint8_t *sp = memory_get_scratchpad_ptr();
        if (!sp) return 0;
        const uint32_t off = p - 0x1F800000u;
        const uint32_t n = len < 1024u - off ? len : 1024u - off;
        std::memcpy(out, sp + off, n);
        return n;
    }
    if (p & 0x1F800000u) return 0;
    if (!g_psx_ram) return 0;
    const uint32_t off = p & g_psx_ram_mask;
    if (off >= g_psx_ram_size) return 0;
    const uint32_t n = len < g_psx_ram_size - off ? len : g_psx_ram_size - off;
    std::memcpy(out, g_psx_ram + off, n);
    return n;
}

extern "C" void psx_unknown_dispatch_record(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0,
                                            uint32_t a1) {
    const uint64_t seq = s_unknown_seq++;
    s_unknown_ring[seq & 0xFFFFu] =
        UnknownDispatchEntry{seq, addr, phys, ra, a0, a1, uint32_t(s_frame_count)};
    for (uint32_t i = phys >> 2; i < (phys >> 2) + 1024u; ++i) {
        UniqueSlot &slot = s_unknown_unique[i & 0x3FFu];
        if (slot.phys == phys) {
            ++slot.count;
            return;
        }
        if (slot.phys == 0) {
            slot.phys = phys;
            slot.count = 1;
            ++s_unknown_unique_count;
            return;
        }
    }
}

extern "C" UnknownDispatchEntry *crash_trace_unknown_get(UnknownDispatchEntry *out, uint32_t index) {
    if (out) *out = s_unknown_ring[index & 0xFFFFu];
    return out;
}

extern "C" uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }

extern "C" uint32_t crash_trace_unknown_unique_count(void) { return s_unknown_unique_count; }

extern "C" UnknownDispatchUnique *crash_trace_unknown_unique_table(uint32_t **used_count) {
    if (used_count) *used_count = &s_unknown_unique_count;
    return s_unknown_unique;
}

extern "C" uint32_t crash_trace_dispatch_ring_get(uint32_t) { return 0; }

extern "C" uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
