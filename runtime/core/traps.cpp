// Fatal traps (BREAK, signed overflow, misaligned accesses), the unknown
// dispatch target fallback with its trampolines, and the bail ledger.

#include "psx_traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal_halt.h"
#include "core/dispatch_neighbours.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

extern "C" {
uint32_t g_pc0_reason;
uint32_t g_bail_first_wild_pc, g_bail_first_site_ra, g_bail_first_site_sp;
uint32_t g_bail_first_guest_sp, g_bail_first_frame, g_bail_first_in_exc;
uint32_t g_ra_tw_latched, g_ra_tw_site, g_ra_tw_prev_ra, g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_in_exc,
    g_ra_tw_sp;
}

namespace {

BailLedgerEntry s_bail_ledger[PSX_BAIL_LEDGER_LEN];
uint32_t s_bail_unique;
bool s_bail_any;
int s_fail_fast = -1;
int s_unaligned_hits;

bool fail_fast() {
    if (s_fail_fast < 0) {
        const char *v = std::getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        s_fail_fast = (v && v[0] == '0') ? 0 : 1;
    }
    return s_fail_fast != 0;
}

inline uint32_t sext16(uint32_t v) { return uint32_t(int32_t(int16_t(v & 0xFFFFu))); }

// Appends printf-style text while room is left (the report is cut, never
// overrun).
struct Report {
    char *buf;
    size_t cap;
    size_t len = 0;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= cap) return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
        va_end(ap);
        if (n < 0) return;
        len = size_t(n) >= cap - len ? cap - 1 : len + size_t(n);
    }
    bool nearly_full() const { return len + 128 >= cap; }
};

[[noreturn]] void misaligned_target(CPUState *cpu, uint32_t target, uint32_t phys) {
    static char buf[16384];
    Report r{buf, sizeof buf};
    r.add(
        "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
        "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n"
        "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
        "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
        target, target & ~3u, phys, cpu->pc, cpu->gpr[31], cpu->gpr[25], cpu->gpr[2], cpu->gpr[4],
        cpu->gpr[5], cpu->gpr[6], cpu->gpr[7], cpu->cop0[14], cpu->cop0[12], cpu->cop0[13]);
    uint64_t seq = g_core_debug_hooks.crash_trace_dispatch_seq_get();
    uint32_t n = seq < 32 ? uint32_t(seq) : 32u;
    r.add("\n  dispatch_tail (last %d of %llu):\n", int(n), (unsigned long long)seq);
    for (uint32_t i = 0; i < n && !r.nearly_full(); ++i)
        r.add("    [%3d] 0x%08X\n", int(i),
              g_core_debug_hooks.crash_trace_dispatch_ring_get(uint32_t(seq - n + i)));
    const uint32_t wanted[2] = {target, target & ~3u};
    for (uint32_t w : wanted) {
        if (r.nearly_full()) break;
        r.add("\n  RAM scan for 0x%08X:\n", w);
        int found = 0;
        for (uint32_t off = 0; g_psx_ram && off + 4 <= g_psx_ram_size && found < 16 && !r.nearly_full();
             off += 4) {
            uint32_t v;
            std::memcpy(&v, g_psx_ram + off, 4);
            if (v == w) {
                r.add("    RAM[0x%08X] = 0x%08X\n", 0x80000000u + off, v);
                ++found;
            }
        }
        if (!found) r.add("    (not found in live PSX RAM)\n");
    }
    std::fputs(buf, stderr);
    trap_crash(buf);
}

// Small jump trampolines the translator had no body for.
bool trampoline(CPUState *cpu, uint32_t target) {
    uint32_t w0 = cpu->read32(target), w1 = cpu->read32(target + 4), w2 = cpu->read32(target + 8);
    uint32_t op0 = w0 >> 26;
    if (op0 == 2) {
        cpu->pc = (target & 0xF0000000u) | ((w0 << 2) & 0x0FFFFFFCu);
        return true;
    }
    if (op0 == 0 && (w0 & 0x3Fu) == 8) {
        cpu->pc = cpu->gpr[(w0 >> 21) & 31];
        return true;
    }
    auto is_jr = [](uint32_t w, uint32_t rs) {
        return (w >> 26) == 0 && (w & 0x3Fu) == 8 && ((w >> 21) & 31) == rs;
    };
    uint32_t rt = (w0 >> 16) & 31;
    if (op0 == 9 && ((w0 >> 21) & 31) == 0 && is_jr(w1, rt)) {
        if ((w2 >> 26) == 9 && ((w2 >> 21) & 31) == 0) {
            uint32_t rx = (w2 >> 16) & 31;
            if (rx) cpu->gpr[rx] = sext16(w2);
        }
        cpu->pc = sext16(w0);
        return true;
    }
    if (op0 == 0x0F && ((w1 >> 26) == 9 || (w1 >> 26) == 0x0D) && ((w1 >> 21) & 31) == rt &&
        ((w1 >> 16) & 31) == rt) {
        uint32_t hi = (w0 & 0xFFFFu) << 16;
        uint32_t value = (w1 >> 26) == 9 ? hi + sext16(w1) : hi | (w1 & 0xFFFFu);
        if (is_jr(w2, rt)) {
            cpu->pc = value;
            return true;
        }
        // Jump table: SLL rd, rx, 2 / ADD(U) rt, rt, rd / LW rt, off(rt) / JR rt.
        if ((w2 >> 26) == 0 && (w2 & 0x3Fu) == 0 && ((w2 >> 6) & 31) == 2) {
            uint32_t rd = (w2 >> 11) & 31, rx = (w2 >> 16) & 31;
            uint32_t w3 = cpu->read32(target + 12), w4 = cpu->read32(target + 16);
            uint32_t s3 = (w3 >> 21) & 31, t3 = (w3 >> 16) & 31;
            bool add = (w3 >> 26) == 0 && ((w3 & 0x3Fu) == 0x20 || (w3 & 0x3Fu) == 0x21) &&
                       ((w3 >> 11) & 31) == rt && ((s3 == rt && t3 == rd) || (s3 == rd && t3 == rt));
            bool lw = (w4 >> 26) == 0x23 && ((w4 >> 21) & 31) == rt && ((w4 >> 16) & 31) == rt;
            if (add && lw) {
                uint32_t w5 = cpu->read32(target + 20);
                if (w5 == 0) w5 = cpu->read32(target + 24);
                if (is_jr(w5, rt)) {
                    cpu->pc = cpu->read32(value + 4 * cpu->gpr[rx]);
                    return true;
                }
            }
        }
    }
    return false;
}

}  // namespace

extern "C" {

// The one-line crash text is published atomically, so a crash while it is
// written never leaves a torn psx_crash.txt behind; a failed write does not
// stop the halt.
void trap_crash(const char *msg) {
    g_core_debug_hooks.psx_crash_text_write(msg);
    psx_fatal_halt(msg);
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXC_SENTINEL; }

void psx_break(CPUState *, uint32_t code, uint32_t pc) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFFu);
    trap_crash(msg);
}

void psx_arith_overflow(CPUState *cpu) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(msg);
}

void psx_unaligned_access(CPUState *cpu, uint32_t addr, uint32_t pc) {
    char buf[1024];
    Report r{buf, sizeof buf};
    r.add(
        "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
        "  Callback table at 0x800DFEE0:",
        addr, pc, cpu->gpr[31], cpu->gpr[2], cpu->gpr[4], cpu->gpr[25], ++s_unaligned_hits);
    for (int i = 0; i < 11; ++i) r.add(" [%d]=0x%08X", i, cpu->read32(0x800DFEE0u + 4u * uint32_t(i)));
    r.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", cpu->read32(0x800DFF0Cu), cpu->gpr[16],
          cpu->gpr[17], cpu->gpr[18]);
    trap_crash(buf);
}

void psx_unknown_dispatch(CPUState *cpu, uint32_t target, uint32_t phys) {
    if (target == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    if (target == PSX_EXC_SENTINEL && psx_get_in_exception()) {
        // The handler returned to the sentinel it was given: it is over.
        ++g_sentinel_reach_traps;
        cpu->pc = 0;
        psx_exception_longjmp();
    }
    if ((target & 0x1FFFFFFFu) == 0x00000E10u) {
        cpu->pc = 0;
        return;
    }
    if (target & 3u) misaligned_target(cpu, target, phys);
    if (trampoline(cpu, target)) return;
    g_core_debug_hooks.psx_unknown_dispatch_record(target, phys, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
    if (fail_fast()) {
        g_core_debug_hooks.psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
        char msg[512];
        std::snprintf(
            msg, sizeof msg,
            "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X"
            " \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM,"
            " seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen; "
            "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to"
            " survive-and-log instead)\n",
            target, phys, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
        trap_crash(msg);
    }
    g_pc0_reason = 4;
    cpu->pc = 0;
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    uint32_t frame = uint32_t(s_frame_count);
    if (!s_bail_any) {
        s_bail_any = true;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_ra = site_ra;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = frame;
        g_bail_first_in_exc = psx_get_in_exception() ? 1 : 0;
    }
    uint32_t h = (site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u);
    uint32_t home = h & (PSX_BAIL_LEDGER_LEN - 1);
    for (uint32_t i = 0; i < 16; ++i) {
        BailLedgerEntry &e = s_bail_ledger[(home + i) & (PSX_BAIL_LEDGER_LEN - 1)];
        if (!e.used) {
            e = BailLedgerEntry{site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
            ++s_bail_unique;
            return;
        }
        if (e.site_ra == site_ra && e.wild_pc == wild_pc) {
            ++e.count;
            return;
        }
    }
    ++s_bail_ledger[home].count;
}

void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique) {
    const BailLedgerEntry *best = nullptr;
    for (const BailLedgerEntry &e : s_bail_ledger)
        if (e.used && (!best || e.count > best->count)) best = &e;
    if (site_ra) *site_ra = best ? best->site_ra : 0;
    if (wild_pc) *wild_pc = best ? best->wild_pc : 0;
    if (site_sp) *site_sp = best ? best->site_sp : 0;
    if (guest_sp) *guest_sp = best ? best->guest_sp : 0;
    if (count) *count = best ? best->count : 0;
    if (unique) *unique = s_bail_unique;
}

const BailLedgerEntry *psx_bail_ledger(void) { return s_bail_ledger; }

void psx_bail_ledger_clear(void) {
    std::memset(s_bail_ledger, 0, sizeof s_bail_ledger);
    s_bail_unique = 0;
    s_bail_any = false;
}

void psx_ra_tripwire(CPUState *cpu, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    if (g_ra_tw_latched || cpu->gpr[31] != 1 || prev_ra == 1) return;
    g_ra_tw_latched = 1;
    g_ra_tw_site = site;
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_pc = pc;
    g_ra_tw_frame = uint32_t(s_frame_count);
    g_ra_tw_in_exc = psx_get_in_exception() ? 1 : 0;
    g_ra_tw_sp = cpu->gpr[29];
}

uint32_t traps_parity_rw(CPUState *cpu, uint32_t addr) { return cpu->read32(addr); }

}  // extern "C"
