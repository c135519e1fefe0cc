// Phase sampler and profiling commands: a thread samples once a millisecond
// which kind of code the emulation thread runs (interpreted, native overlay,
// compiled, GPU command processing, other) into per-second buckets and two
// hot-address tables; the commands read them as shares and hot lists, and
// report the stack profile, the idle-skip counters and the call-entry
// profile placeholder.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/idle_skip.h"
#include "core/interpreter.h"
#include "core/text_appender.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "gpu/present/present_ring.h"
#include "native/overlay_loader.h"
#include "psx_inline.h"
#include "psx_interrupts.h"

namespace {

// Counters written by the sampler thread and read by the commands on the
// emulation thread. Each has one writer, so an increment is a relaxed load
// and store (no locked instruction); a reply may mix neighbouring samples.
using Counter32 = std::atomic<uint32_t>;
using Counter64 = std::atomic<uint64_t>;

template <typename T>
void bump(std::atomic<T> &c) {
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

// A second s is counted in bucket s % 64, so second 130 shares bucket 2 with second 66, and
// s_phase_sec tells which of them the bucket holds.
constexpr int kBuckets = 64;
constexpr uint32_t kHotSlots = 4096;

// The second a bucket's counters belong to. A reader compares it with the second it wants before
// it uses the counts.
Counter64 s_phase_sec[kBuckets];
// The exception counter overlaps the others: one sample can raise both it and a phase counter.
Counter32 s_phase_total[kBuckets], s_phase_interp[kBuckets], s_phase_native[kBuckets],
    s_phase_static[kBuckets], s_phase_gpu[kBuckets], s_phase_exc[kBuckets];
// These run on since the start or the last reset and do not age out with the buckets.
Counter64 s_phase_samples_all, s_phase_interp_all, s_phot_native_total, s_phot_static_total, s_phot_drops,
    s_phots_drops;

// An open-addressed hash table in which address 0 marks a free slot. Entries are not removed one
// by one, so a search may stop at the first free slot.
struct HotTable {
    std::atomic<uint32_t> addr[kHotSlots];
    Counter64 count[kHotSlots];
};
HotTable s_phot;   // native overlay code, keyed by the running overlay function
HotTable s_phots;  // compiled code, keyed by the last function entry

std::thread s_sampler;
std::atomic<bool> s_sampler_stop{false};
std::atomic<bool> s_sampler_running{false};
// Replaces g_exec_phase as the source of the phase when it is not null.
std::atomic<int (*)(void)> s_phase_source{nullptr};

// Whole seconds of the steady clock, so a change of the wall time does not disturb the buckets.
// The sampler and the reader must both use it, because they compare its values.
uint64_t now_seconds() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) / 1000;
}

// Looks through up to 16 neighbouring slots from the hashed one. Address 4 gives the hash
// 0x9E3779B1, whose low 12 bits are 0x9B1, so slots 2481 to 2496 are tried. Addresses 16 KiB apart
// start at the same slot. The address must not be 0, which would match a free slot.
void hot_count(HotTable &t, Counter64 &drops, uint32_t address) {
    const uint32_t h = (address >> 2) * 0x9E3779B1u;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t slot = (h + k) % kHotSlots;
        const uint32_t held = t.addr[slot].load(std::memory_order_relaxed);
        if (held == address) {
            bump(t.count[slot]);
            return;
        }
        if (held == 0) {
            t.count[slot].store(1, std::memory_order_relaxed);
            t.addr[slot].store(address, std::memory_order_relaxed);
            return;
        }
    }
    // All 16 slots hold other addresses. The sample is missing from the hot list, but the phase
    // total still includes it.
    bump(drops);
}

void sample_once() {
    const uint64_t s = now_seconds();
    const int b = int(s % kBuckets);
    // The bucket still holds an older second, at least 64 seconds back, so it is retagged and
    // cleared before the first count of the new one.
    if (s_phase_sec[b].load(std::memory_order_relaxed) != s) {
        s_phase_sec[b].store(s, std::memory_order_relaxed);
        for (Counter32 *c :
             {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu, s_phase_exc})
            c[b].store(0, std::memory_order_relaxed);
    }
    bump(s_phase_total[b]);
    bump(s_phase_samples_all);
    int (*source)(void) = s_phase_source.load(std::memory_order_relaxed);
    // The emulation thread changes this plain variable while the sampler reads it, hence the
    // atomic load.
    const int phase = source ? source() : __atomic_load_n(&g_exec_phase, __ATOMIC_RELAXED);
    switch (phase) {
        case 1:
            bump(s_phase_interp[b]);
            bump(s_phase_interp_all);
            break;
        case 2: {
            bump(s_phase_native[b]);
            bump(s_phot_native_total);
            const uint32_t at = overlay_loader_native_inprogress();
            // With no function address the sample counts for the phase but gets no slot in the hot
            // table.
            if (at) hot_count(s_phot, s_phot_drops, at);
            break;
        }
        case 3: {
            bump(s_phase_static[b]);
            bump(s_phot_static_total);
            const uint32_t at = __atomic_load_n(&g_psx_last_fn_entry, __ATOMIC_RELAXED);
            if (at) hot_count(s_phots, s_phots_drops, at);
            break;
        }
        case 4:
            bump(s_phase_gpu[b]);
            break;
        // Other phases raise the total alone. The reader derives its "other" figure from that gap.
        default:
            break;
    }
    if (psx_get_in_exception()) bump(s_phase_exc[b]);
}

// The sleep lasts at least a millisecond, so a second holds at most about 1000 samples. Shares are
// therefore taken from the samples counted, not from the elapsed time.
void sampler_main() {
    while (!s_sampler_stop.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sample_once();
    }
}

// An empty total gives 0, since a division by zero would put a NaN into the JSON.
double share(uint64_t part, uint64_t whole) { return whole ? double(part) / double(whole) : 0.0; }

void cmd_phase_profile(int id, const char *line) {
    int window = json_get_int(line, "window", 10);
    if (window < 1) window = 1;
    // The 62 finished seconds and the running one fill 63 of the 64 buckets, so the oldest one
    // read is not due for reuse until two seconds later.
    if (window > 62) window = 62;
    const uint64_t now = now_seconds();
    uint64_t total = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    // Starts at 1 to leave out the running second, which is incomplete. With now = 1000 and a
    // window of 10 it reads seconds 999 down to 990, in buckets 39 down to 30.
    for (int k = 1; k <= window; ++k) {
        const uint64_t s = now - uint64_t(k);
        const int b = int(s % kBuckets);
        // No sample was taken in that second, so the bucket holds another one. The reply may thus
        // cover fewer seconds than window_s says.
        if (s_phase_sec[b].load(std::memory_order_relaxed) != s) continue;
        total += s_phase_total[b].load(std::memory_order_relaxed);
        interp += s_phase_interp[b].load(std::memory_order_relaxed);
        native += s_phase_native[b].load(std::memory_order_relaxed);
        stat += s_phase_static[b].load(std::memory_order_relaxed);
        gpu += s_phase_gpu[b].load(std::memory_order_relaxed);
        exc += s_phase_exc[b].load(std::memory_order_relaxed);
    }
    // A bucket reset mid-sum can leave the parts above the total.
    const uint64_t parts = interp + native + stat + gpu;
    const uint64_t other = total > parts ? total - parts : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
        "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_samples\":%u,"
        "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, unsigned(total), unsigned(interp), share(interp, total), unsigned(native),
        share(native, total), unsigned(stat), share(stat, total), unsigned(gpu), share(gpu, total),
        unsigned(other), share(other, total), unsigned(exc), share(exc, total),
        (unsigned long long)s_phase_samples_all.load(), (unsigned long long)s_phase_interp_all.load());
}

void cmd_phase_hot(int id, const char *line) {
    int top = json_get_int(line, "top", 20);
    if (top < 1) top = 1;
    if (top > 64) top = 64;
    char set[16] = "native";
    json_get_str(line, "set", set, sizeof set);
    // The first letter decides: "static" picks the compiled table, and a text that does not begin
    // with s picks the native one.
    const bool compiled = set[0] == 's';
    const HotTable &t = compiled ? s_phots : s_phot;
    const uint64_t phase_total = (compiled ? s_phot_static_total : s_phot_native_total).load();
    const uint64_t drops = (compiled ? s_phots_drops : s_phot_drops).load();
    struct Pick {
        uint32_t addr;
        uint64_t count;
    } picks[64];
    int n = 0;
    for (uint32_t i = 0; i < kHotSlots; ++i) {
        const uint32_t a = t.addr[i].load(std::memory_order_relaxed);
        if (a == 0) continue;
        const uint64_t c = t.count[i].load(std::memory_order_relaxed);
        // The list is full and this count does not beat its last entry.
        if (n == top && c <= picks[n - 1].count) continue;
        // Insertion into a list sorted by falling count; when it is full, the last entry gives
        // way. With top = 2 and counts 5, 9, 7 the list goes from 5 to 9, 5 and then to 9, 7.
        int at = n < top ? n : top - 1;
        // After every entry whose count is equal or larger.
        while (at > 0 && picks[at - 1].count < c) {
            if (at < top) picks[at] = picks[at - 1];
            --at;
        }
        picks[at] = Pick{a, c};
        if (n < top) ++n;
    }
    char buf[4096];
    TextAppender out{buf, int(sizeof buf)};
    out.add(
        "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
        id, compiled ? "static" : "native", (unsigned long long)phase_total, (unsigned long long)drops);
    // The limit leaves 96 characters of the buffer for one more entry and the closing brackets.
    for (int i = 0; i < n && out.len < 4000; ++i) {
        out.add("%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", i ? "," : "", picks[i].addr,
                (unsigned long long)picks[i].count, share(picks[i].count, phase_total));
    }
    out.add("]}");
    debug_server_send_line(buf);
}

void cmd_stack_profile(int id, const char *) {
    static char buf[24576];
    // An empty object keeps the reply valid JSON when there is no profile.
    if (stack_profile_json(buf, int(sizeof buf)) <= 0) std::snprintf(buf, sizeof buf, "{}");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sp\":%s}", id, buf);
}

void cmd_ce_profile(int id, const char *) {
    static char buf[49152];
    ce_profile_json(buf, int(sizeof buf));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":%s}", id, buf);
}

void cmd_idle_skip(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    // The default of -1 and other values leave the setting alone, so the command also serves as a
    // plain query. The reply shows the state after the change.
    if (enable == 0 || enable == 1) psx_idle_skip_set_enabled(enable);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,"
        "\"last_pc\":\"0x%08X\",\"last_quantum\":%u}",
        id, int(g_idle_skip_enabled), (unsigned long long)g_idle_skip_count,
        (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

}  // namespace

int ce_profile_json(char *buf, int size) {
    if (!buf || size <= 0) return 0;
    const int n = std::snprintf(
        buf, size_t(size),
        "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,"
        "\"kb\":%u,\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
        4294967295u, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    // snprintf returns the length the full text would need. When that does not fit, the text was
    // cut to size - 1 characters.
    return n < size ? n : size - 1;
}

void debug_sampler_start(void) {
    if (s_sampler_running.load()) return;
    // Must come before the thread starts: the flag is still set after an earlier stop, and the new
    // thread would end at once.
    s_sampler_stop.store(false);
    try {
        s_sampler = std::thread(sampler_main);
        s_sampler_running.store(true);
    } catch (...) {
        // Runs without the sampler; every count stays 0.
    }
}

void debug_sampler_stop(void) {
    if (!s_sampler_running.load()) return;
    s_sampler_stop.store(true);
    // A thread cannot join itself, so a call from the sampler thread skips the join.
    if (s_sampler.joinable() && s_sampler.get_id() != std::this_thread::get_id()) s_sampler.join();
    s_sampler_running.store(false);
}

int debug_sampler_running(void) { return s_sampler_running.load() ? 1 : 0; }

// The function runs on the sampler thread, about once a millisecond. Null goes back to
// g_exec_phase.
void debug_sampler_set_phase_source(int (*phase_fn)(void)) { s_phase_source.store(phase_fn); }

void debug_sampler_reset_for_test(void) {
    // The counters allow one writer, so nothing is cleared while the sampler runs.
    if (s_sampler_running.load()) return;
    for (int b = 0; b < kBuckets; ++b) {
        s_phase_sec[b].store(0);
        for (Counter32 *c :
             {s_phase_total, s_phase_interp, s_phase_native, s_phase_static, s_phase_gpu, s_phase_exc})
            c[b].store(0);
    }
    for (Counter64 *c : {&s_phase_samples_all, &s_phase_interp_all, &s_phot_native_total,
                         &s_phot_static_total, &s_phot_drops, &s_phots_drops})
        c->store(0);
    for (HotTable *t : {&s_phot, &s_phots}) {
        for (uint32_t i = 0; i < kHotSlots; ++i) {
            t->addr[i].store(0);
            t->count[i].store(0);
        }
    }
}

// Fills a hot table without raising the phase total. It writes on the calling thread, so the
// sampler must not be counting at the same time.
void debug_sampler_count_hot_for_test(int compiled, uint32_t address) {
    if (compiled)
        hot_count(s_phots, s_phots_drops, address);
    else
        hot_count(s_phot, s_phot_drops, address);
}

// The null pair ends the table. A const array has internal linkage by default, so extern is what
// makes it visible to other files.
extern const DebugCommand debug_cmds_sampler[] = {
    {"phase_profile", cmd_phase_profile}, {"phase_hot", cmd_phase_hot}, {"stack_profile", cmd_stack_profile},
    {"ce_profile", cmd_ce_profile},       {"idle_skip", cmd_idle_skip}, {nullptr, nullptr},
};
