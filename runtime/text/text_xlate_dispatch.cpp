// Run-time string replacement and capture: at every guest dispatch the
// argument registers a0..a3 are read as possible Shift-JIS strings; one
// with a table translation is re-encoded into a copy that the register is
// pointed at, and untranslated-looking ones are remembered for translators.

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/fnv1a.h"
#include "base/messages.h"
#include "core/core_debug_hooks.h"
#include "core/core_session_hooks.h"
#include "core/mod_arenas.h"
#include "psx_memory.h"
#include "text/text_xlate.h"
#include "text/text_xlate_detail.h"

namespace text_xlate_detail {

std::unordered_map<uint64_t, CapturedString> g_inv;
std::vector<uint64_t> g_inv_order;
std::atomic<uint64_t> g_calls{0}, g_hits{0};
uint32_t g_scratch_ring[kRingSlots];
std::atomic<uint32_t> g_scratch_pos{0};

namespace {

constexpr uint32_t kRecordMax = 511;  // bytes before the terminator
constexpr uint32_t kRingGuard = 516;  // a copy's bytes and terminator
constexpr uint32_t kLowestStack = 0x80001000u;

std::atomic<int> s_allow_nul{-1};
std::atomic<bool> s_netplay_noted{false};

inline uint8_t byte_at(const uint8_t *ram, uint32_t addr) { return ram[ram_index(addr)]; }

bool inside_recent_copy(uint32_t a) {
    for (uint32_t s : g_scratch_ring)
        if (s != 0 && s <= a && a - s < kRingGuard) return true;
    return false;
}

// The string starts at a: nothing of it lies before (window edge, NUL, or
// the FFFF terminator of the string before).
bool at_string_start(const uint8_t *ram, uint32_t a) {
    const uint32_t p1 = a - 1, p2 = a - 2;
    if (!in_window(p1) || byte_at(ram, p1) == 0x00) return true;
    return in_window(p2) && byte_at(ram, p2) == 0xFF && byte_at(ram, p1) == 0xFF;
}

void capture(const uint8_t *bytes, uint32_t len, Term term, uint64_t key, uint32_t addr, uint32_t pc,
             uint32_t ra) {
    std::lock_guard<std::mutex> lock(g_mtx);
    const auto it = g_inv.find(key);
    if (it != g_inv.end()) {
        ++it->second.count;
        it->second.addr = addr;
        it->second.pc = pc;
        it->second.ra = ra;
        return;
    }
    if (g_inv.size() >= kInventoryMax) return;
    CapturedString c;
    c.copied = uint8_t(len < kCapturedBytes ? len : kCapturedBytes);
    std::memcpy(c.bytes, bytes, c.copied);
    c.len = uint16_t(len);
    c.addr = addr;
    c.pc = pc;
    c.ra = ra;
    c.frame = uint32_t(s_frame_count);
    c.count = 1;
    c.term = uint32_t(term);
    c.xl = g_table.count(key) != 0;
    g_inv.emplace(key, c);
    g_inv_order.push_back(key);
}

// Control bytes other than line feed and 0x10 mark a string that carries
// codes of its own; it is left alone unless it ends in FFFF or
// PSX_XLATE_ALLOW_NUL is set.
bool has_foreign_controls(const uint8_t *b, uint32_t len) {
    for (uint32_t i = 0; i < len;) {
        if (sj_lead(b[i]) && i + 1 < len && sj_trail(b[i + 1])) {
            i += 2;
            continue;
        }
        if (b[i] >= 0x01 && b[i] <= 0x1F && b[i] != 0x0A && b[i] != 0x10) return true;
        ++i;
    }
    return false;
}

// Builds the guest bytes of a translation: line feeds become the FFFF
// string's line break 0xFFFE (or are dropped), form feed and carriage
// return the game's page and return codes.
void build_output(const std::vector<uint8_t> &enc, Term e, std::vector<uint8_t> &out) {
    out.clear();
    for (uint8_t b : enc) {
        if (b == 0x0A) {
            if (e == kTermFfff) {
                out.push_back(0xFE);
                out.push_back(0xFF);
            }
        } else if (b == 0x0C) {
            out.push_back(0x30);
            out.push_back(0xFC);
        } else if (b == 0x0D) {
            out.push_back(0x10);
            out.push_back(0xFC);
        } else {
            out.push_back(b);
        }
    }
}

// Writes the copy and its terminator into the next ring slot; the guest
// address of the copy, or 0 when there is no ring.
uint32_t write_copy(uint32_t base, const std::vector<uint8_t> &out, Term e) {
    if (base == 0) return 0;
    const uint32_t slot = g_scratch_pos.fetch_add(1, std::memory_order_relaxed) % kRingSlots;
    const uint32_t x = base + slot * kSlotBytes;
    uint8_t words[kSlotBytes] = {};
    std::memcpy(words, out.data(), out.size());
    if (e == kTermFfff) {
        words[out.size()] = 0xFF;
        words[out.size() + 1] = 0xFF;
    }
    const uint32_t n = (uint32_t(out.size()) + 2 + 3) & ~3u;
    for (uint32_t i = 0; i < n; i += 4) {
        uint32_t w;
        std::memcpy(&w, words + i, 4);
        psx_host_write_word(x + i, w);
    }
    g_scratch_ring[slot] = x;
    return x;
}

void replace(CPUState *cpu, int reg, const uint8_t *b, uint32_t len, Term t, uint64_t key) {
    XlateEntry entry;
    uint32_t ring_base;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        const auto it = g_table.find(key);
        if (it == g_table.end()) return;
        entry = it->second;
        if (g_ring_generation != mod_memory_generation) ensure_copy_ring_locked();
        ring_base = g_ring_base;
    }
    if (t != kTermFfff && !allow_nul() && has_foreign_controls(b, len)) return;
    thread_local std::vector<uint8_t> enc, out;
    enc.clear();
    sj_transcode(entry.text, enc);
    if (enc.empty()) return;
    const Term e = entry.term == kTermNul ? t : entry.term;
    build_output(enc, e, out);
    if (out.empty() || out.size() > kMaxCopyBytes) return;
    if (cpu->gpr[29] < kLowestStack) return;
    const uint32_t x = write_copy(ring_base, out, e);
    if (x == 0) return;
    cpu->gpr[reg] = x;
    g_hits.fetch_add(1, std::memory_order_relaxed);
}

// The record walk; Flat: `ram` points at the string's first byte and every
// byte the walk can reach lies in the window.
template <bool Flat>
bool walk_record(const uint8_t *ram, uint32_t addr, uint8_t out[512], uint32_t *out_len, Term *term) {
    const auto in = [&](uint32_t k) { return Flat || in_window(addr + k); };
    const auto at = [&](uint32_t k) { return Flat ? ram[k] : byte_at(ram, addr + k); };
    uint32_t k = 0, pairs = 0, visible = 0;
    Term t = kTermNul;
    for (;;) {
        if (!in(k)) break;
        const uint8_t b = at(k);
        if (b == 0x00) break;
        const bool next_in = in(k + 1);
        const uint8_t nb = next_in ? at(k + 1) : 0;
        if (b == 0xFF && next_in && nb == 0xFF) {
            t = kTermFfff;
            break;
        }
        if (sj_lead(b) && next_in && sj_trail(nb)) {
            if (k + 2 > kRecordMax) return false;
            out[k] = b;
            out[k + 1] = nb;
            k += 2;
            ++pairs;
            ++visible;
            continue;
        }
        if (k + 1 > kRecordMax) return false;
        out[k++] = b;
        if ((b >= 0x20 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF)) ++visible;
    }
    if (pairs < 2 && visible < 3) return false;
    *out_len = k;
    *term = t;
    return true;
}

__attribute__((noinline)) void dispatch_active(CPUState *cpu, uint32_t pc, bool capture_on, bool apply) {
    uint8_t *ram = memory_get_ram_ptr();
    if (!ram) return;
    if (g_core_netplay_hooks.psx_netplay_active()) {
        if (!s_netplay_noted.exchange(true))
            psx_message(
                "text translation is off during netplay: the language and tables are not part of "
                "the content agreement yet");
        return;
    }
    const uint64_t n = g_calls.fetch_add(1, std::memory_order_relaxed);
    if (apply && (n & 511u) == 0) run_fixed_passes(ram);
    uint8_t rec[512];
    for (int reg = 4; reg <= 7; ++reg) {
        const uint32_t a = cpu->gpr[reg];
        if (!in_window(a) || !sj_first_byte_textish(byte_at(ram, a))) continue;
        if (inside_recent_copy(a)) continue;
        uint32_t len = 0;
        Term t = kTermNul;
        if (!sj_read_record(ram, a, rec, &len, &t)) continue;
        const uint64_t key = fnv1a64(rec, len);
        if (capture_on && at_string_start(ram, a) && sj_capture_worthy(rec, len))
            capture(rec, len, t, key, a, pc, cpu->gpr[31]);
        if (apply) replace(cpu, reg, rec, len, t, key);
    }
}

}  // namespace

bool allow_nul() {
    int v = s_allow_nul.load(std::memory_order_relaxed);
    if (v < 0) {
        const char *e = std::getenv("PSX_XLATE_ALLOW_NUL");
        v = (e && e[0] == '1') ? 1 : 0;
        s_allow_nul.store(v, std::memory_order_relaxed);
    }
    return v != 0;
}

void reset_for_test() {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_dir.clear();
    g_lang = "en";
    g_capture_on = false;
    load_tables_locked();
    g_inv.clear();
    g_inv_order.clear();
    g_calls = 0;
    g_hits = 0;
    g_scratch_pos = 0;
    for (uint32_t &s : g_scratch_ring) s = 0;
    s_allow_nul = -1;
    s_netplay_noted = false;
    reset_env_choices_for_test();
}

bool sj_first_byte_textish(uint8_t b) {
    return (b >= 0x20 && b <= 0x7E) || (b >= 0x81 && b <= 0x9F) || (b >= 0xA1 && b <= 0xFC);
}

bool sj_read_record(const uint8_t *ram, uint32_t addr, uint8_t out[512], uint32_t *out_len, Term *term) {
    if (!in_window(addr) || !sj_first_byte_textish(byte_at(ram, addr))) return false;
    // The walk looks at most kRecordMax + 2 bytes ahead. When they all lie
    // in the window and in one stretch of the RAM array, it reads them
    // straight from there; near a window edge or a mirror seam it checks
    // every address.
    const uint32_t reach = kRecordMax + 1;
    const uint32_t first = ram_index(addr);
    const bool flat = in_window(addr + reach) && (addr >> 23) == ((addr + reach) >> 23) &&
                      ram_index(addr + reach) == first + reach;
    return flat ? walk_record<true>(ram + first, addr, out, out_len, term)
                : walk_record<false>(ram, addr, out, out_len, term);
}

bool sj_capture_worthy(const uint8_t *b, uint32_t len) {
    if (len <= 3) return false;
    uint32_t p = 0, c = 0, kana = 0;
    for (uint32_t i = 0; i + 2 <= len;) {
        if (sj_lead(b[i]) && sj_trail(b[i + 1])) {
            const uint8_t lead = b[i], trail = b[i + 1];
            ++p;
            if ((lead >= 0x81 && lead <= 0x83) || (lead >= 0x88 && lead <= 0x9F) ||
                (lead >= 0xE0 && lead <= 0xEA))
                ++c;
            if (lead == 0x83 || (lead == 0x82 && trail > 0x4E)) ++kana;
            i += 2;
        } else {
            ++i;
        }
    }
    return kana >= 2 && p >= 1 && 5 * c >= 4 * p && 4 * c >= len;
}

}  // namespace text_xlate_detail

using namespace text_xlate_detail;

extern "C" void text_xlate_on_dispatch(CPUState *cpu, uint32_t pc) {
    const bool capture_on = g_capture_on.load(std::memory_order_relaxed);
    const bool apply = g_apply_armed.load(std::memory_order_relaxed);
    if (!capture_on && !apply) return;
    dispatch_active(cpu, pc, capture_on, apply);
}
