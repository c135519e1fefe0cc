// Host profiling ring commands: per-frame wall-clock stamps, host timing
// spans, the input-to-present latency ring, the guest cycle profile
// (summary, CSV file or grouped top list), the starvation ring and the host
// PC sampler's profile.

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/guest_cycle_profile.h"
#include "debug/host_sampler.h"
#include "debug/host_span_ring.h"
#include "debug/latency_ring.h"
#include "debug/starvation_hooks.h"
#include "debug/trace_reply.h"

namespace {

using debug_cmd_helpers::clamp_int;

// First sequence number a ring walk starts at: from when it is still held,
// else the oldest held.
uint64_t walk_start(int from, uint64_t oldest) {
    // The sign test comes before the cast, since -1 turned into an unsigned number would look
    // newer than anything held. With 500 as the oldest, 600 stays 600, while 100 and -1 both give
    // 500. A start past the total is kept and makes the caller's loop run zero times.
    return from >= 0 && uint64_t(from) >= oldest ? uint64_t(from) : oldest;
}

// Returns stamps as one flat number array to keep large replies small. The stride of 6 tells the
// client how to cut it: frame, time, work, extra, faults, kib, with the second stamp starting at
// element 6.
void cmd_frame_wall_ring(int id, const char *line) {
    const int from = json_get_int(line, "from", -1);
    const int n = clamp_int(json_get_int(line, "n", 20000), 1, HOST_FRAME_STAMP_RING_SIZE);
    const uint64_t total = host_frame_stamp_total();
    // The test avoids an unsigned wrap while the ring is not yet full.
    const uint64_t oldest = total < HOST_FRAME_STAMP_RING_SIZE ? 0 : total - HOST_FRAME_STAMP_RING_SIZE;
    const uint64_t start = walk_start(from, oldest);
    TraceReply r;
    if (!r.open(id, size_t(n + 3) * 64)) return;
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"from\":%llu,\"now_us\":%llu,\"stride\":6,"
          "\"f\":[",
          id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)start,
          (unsigned long long)host_clock_us());
    int written = 0;
    // Ends at the newest stamp, at the requested number or when fewer than 96 bytes are left,
    // whichever comes first, so a tight buffer shortens the list.
    for (uint64_t s = start; s < total && written < n && r.len + 96 <= r.cap; ++s) {
        uint32_t frame, work, extra, faults, kib;
        uint64_t time;
        // A stamp that cannot be fetched is skipped and does not count towards n. The comma
        // therefore depends on the number written, not on the sequence number.
        if (!host_frame_stamp_get(s, &frame, &time, &work, &extra, &faults, &kib)) continue;
        if (!r.add(8, "%s%u,%llu,%u,%u,%u,%u", written ? "," : "", frame, (unsigned long long)time, work,
                   extra, faults, kib))
            break;
        ++written;
    }
    r.close("]}");
    r.send();
}

void cmd_host_span_ring(int id, const char *line) {
    const int from = json_get_int(line, "from", -1);
    const int n = clamp_int(json_get_int(line, "n", 4096), 1, HOST_SPAN_RING_SIZE);
    const uint64_t total = host_span_total();
    const uint64_t oldest = total < HOST_SPAN_RING_SIZE ? 0 : total - HOST_SPAN_RING_SIZE;
    TraceReply r;
    if (!r.open(id, size_t(n) * 96 + 160)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"now_us\":%llu,\"events\":[", id,
          (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)host_clock_us());
    int written = 0;
    // Events carry their own sequence number because skipped spans leave gaps. A client can
    // continue by sending the last number it got plus one as \"from\".
    for (uint64_t s = walk_start(from, oldest); s < total && written < n && r.len + 128 <= r.cap; ++s) {
        HostSpan span;
        if (!host_span_get(s, &span)) continue;
        if (!r.add(8, "%s[%llu,\"%s\",%llu,%u,%u,%u,%u]", written ? "," : "", (unsigned long long)s,
                   host_span_kind_name(span.kind), (unsigned long long)span.start, span.duration, span.frame,
                   unsigned(span.on_frame_thread), span.arg))
            break;
        ++written;
    }
    r.close("]}");
    r.send();
}

void cmd_latency(int id, const char *line) {
    const int window = json_get_int(line, "window", 240);
    const int raw = json_get_int(line, "raw", 0);
    const int count = json_get_int(line, "count", 120);
    char summary[2048];
    // The summary is pasted into the reply without quotes, so it has to be a complete JSON value.
    // The same holds for the frame dump below.
    latency_ring_summary_json(summary, int(sizeof summary), window);
    if (!raw) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id, summary);
        return;
    }
    // Allocated after the plain summary reply has returned, so the common request needs no heap
    // memory.
    std::unique_ptr<char[]> frames(new (std::nothrow) char[16384]);
    if (!frames) return debug_reply_error(id, "oom");
    latency_ring_dump_json(frames.get(), 16384, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id, summary, frames.get());
}

// Selects the sample field to group by from one letter; letters other than b, r, n and d fall back
// to fn.
uint32_t gcp_key_value(const GcpSample &s, char key) {
    switch (key) {
        case 'b':
            return s.block;
        case 'r':
            return s.ra;
        case 'n':
            return s.native;
        case 'd':
            return s.disp;
        default:
            return s.fn;
    }
}

// Must stay a power of two, as the hash and the probe wrap slot numbers by masking with kGcpSlots
// - 1.
constexpr uint32_t kGcpSlots = 16384;

// One command with three replies: a path writes the frame range as CSV, a key returns the heaviest
// values of that field, and neither returns the summary alone. The path wins when both are given.
void cmd_gcp_ring(int id, const char *line) {
    const uint64_t total = guest_cycle_profile_total();
    const uint64_t first = guest_cycle_profile_oldest();
    GcpSample a{}, b{};
    // True when both the first and the last sample could be read; otherwise the frame and cycle
    // limits are reported as 0.
    const bool ends =
        first < total && guest_cycle_profile_get(first, &a) && guest_cycle_profile_get(total - 1, &b);
    const int frame_lo_in = json_get_int(line, "frame_lo", 0);
    const int frame_hi_in = json_get_int(line, "frame_hi", -1);
    // Negative limits mean an open end, 0 below and the largest 32-bit number above. Both limits
    // are inclusive in the grouping loop.
    const uint32_t frame_lo = frame_lo_in < 0 ? 0u : uint32_t(frame_lo_in);
    const uint32_t frame_hi = frame_hi_in < 0 ? 0xFFFFFFFFu : uint32_t(frame_hi_in);
    char summary[384];
    // The summary leaves out its opening brace and closing brace, so the replies below can append
    // their own fields to it.
    std::snprintf(summary, sizeof summary,
                  "\"id\":%d,\"ok\":true,\"period\":%u,\"total\":%llu,\"capacity\":%u,\"oldest_frame\":%u,"
                  "\"newest_frame\":%u,\"oldest_cycle\":%llu,\"newest_cycle\":%llu",
                  id, guest_cycle_profile_period(), (unsigned long long)total,
                  unsigned(guest_cycle_profile_capacity()), ends ? a.frame : 0u, ends ? b.frame : 0u,
                  (unsigned long long)(ends ? a.cycle : 0), (unsigned long long)(ends ? b.cycle : 0));
    char path[512];
    if (json_get_str(line, "path", path, sizeof path) && path[0]) {
        // The CSV goes into the server's output folder under its rules.
        FILE *f = debug_out_open(path, nullptr);
        if (!f) return debug_reply_error(id, "cannot open path");
        uint64_t rows = 0, weight = 0;
        const int ok = guest_cycle_profile_write_csv_stream(f, frame_lo, frame_hi, &rows, &weight);
        // The close is the left operand, so it also runs when the write has failed and the file
        // does not stay open.
        if (!debug_out_close(f, ok) || !ok) return debug_reply_error(id, "cannot open path");
        debug_server_send_fmt("{%s,\"rows\":%llu,\"weight\":%llu}", summary, (unsigned long long)rows,
                              (unsigned long long)weight);
        return;
    }
    char key[8];
    if (!json_get_str(line, "key", key, sizeof key) || !key[0]) {
        debug_server_send_fmt("{%s}", summary);
        return;
    }
    const int top = clamp_int(json_get_int(line, "top", 32), 1, 256);
    // The empty parentheses zero the arrays, which the table needs: a used flag of 0 marks a free
    // slot. The flag is separate because 0 is a possible key value.
    std::unique_ptr<uint32_t[]> keys(new (std::nothrow) uint32_t[kGcpSlots]());
    std::unique_ptr<uint64_t[]> weights(new (std::nothrow) uint64_t[kGcpSlots]());
    std::unique_ptr<uint8_t[]> used(new (std::nothrow) uint8_t[kGcpSlots]());
    if (!keys || !weights || !used) return debug_reply_error(id, "oom");
    uint64_t rows = 0, weight_total = 0, drops = 0;
    for (uint64_t s = first; s < total; ++s) {
        GcpSample g;
        if (!guest_cycle_profile_get(s, &g) || g.frame < frame_lo || g.frame > frame_hi) continue;
        ++rows;
        weight_total += g.weight;
        const uint32_t v = gcp_key_value(g, key[0]);
        // Dividing by 4 drops the low two bits, then a multiplication spreads neighbours and the
        // mask keeps 14 bits: value 4 starts at slot 14769 and value 8 at 13154. Values that
        // differ in the low two bits alone share a start slot but stay apart, as the whole value
        // is compared.
        uint32_t slot = uint32_t((v / 4) * 0x9E3779B1u) & (kGcpSlots - 1);
        bool placed = false;
        // Linear probing, limited to 64 slots so that a crowded table cannot make a sample scan it
        // all.
        for (int probe = 0; probe < 64 && !placed; ++probe, slot = (slot + 1) & (kGcpSlots - 1)) {
            if (!used[slot]) {
                used[slot] = 1;
                keys[slot] = v;
                weights[slot] = g.weight;
                placed = true;
            } else if (keys[slot] == v) {
                weights[slot] += g.weight;
                placed = true;
            }
        }
        // Counts lost weight, not lost samples. That weight is already in the total, so the shares
        // below stay relative to everything that matched the frame range.
        if (!placed) drops += g.weight;
    }
    TraceReply r;
    if (!r.open(id, size_t(top) * 96 + 1024)) return;
    char key_esc[48];
    // The key comes from the request and is escaped before it is echoed. It has at most 7
    // characters, which need 42 bytes even at six per character.
    json_escape_string(key_esc, sizeof key_esc, key);
    r.add(0, "{%s,\"key\":\"%s\",\"rows\":%llu,\"weight\":%llu,\"drops\":%llu,\"top\":[", summary, key_esc,
          (unsigned long long)rows, (unsigned long long)weight_total, (unsigned long long)drops);
    // Picks the heaviest slot again for each row and clears its used flag afterwards, which takes
    // it out of the next search. This costs at most 256 scans of 16384 slots, and no sort is
    // needed. On equal weights the lower slot comes first.
    for (int k = 0; k < top; ++k) {
        int best = -1;
        for (uint32_t i = 0; i < kGcpSlots; ++i) {
            if (used[i] && (best < 0 || weights[i] > weights[best])) best = int(i);
        }
        if (best < 0) break;
        const double share = weight_total ? double(weights[best]) / double(weight_total) : 0.0;
        if (!r.add(8, "%s{\"addr\":\"0x%08X\",\"weight\":%llu,\"share\":%.4f}", k ? "," : "", keys[best],
                   (unsigned long long)weights[best], share))
            break;
        used[best] = 0;
    }
    r.close("]}");
    r.send();
}

// The starvation ring of this build holds no records, so its reply is
// always the empty list with the ring's total.
void cmd_starv_ring(int id, const char *) {
    TraceReply r;
    if (!r.open(id, 320)) return;
    r.add(0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id,
          (unsigned long long)starvation_ring_total(), 0);
    r.close("]}");
    r.send();
}

// The pc is relative to the sampler's image base, which module_name adds back before its lookup.
struct PcBin {
    uint64_t pc;
    uint32_t count;
};
struct ModuleRow {
    char name[96];
    uint64_t samples;
};

// Base address of the program's own image.
int first_image(struct dl_phdr_info *info, size_t, void *data) {
    *static_cast<uintptr_t *>(data) = uintptr_t(info->dlpi_addr);
    // A non-zero result stops dl_iterate_phdr after its first object, which is the main program.
    return 1;
}

void module_name(uint64_t pc, char out[96]) {
    if (pc == 0) {
        std::snprintf(out, 96, "(non-image pc)");
        return;
    }
    const uintptr_t address = uintptr_t(host_sampler_image_base()) + uintptr_t(pc);
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object.
    if (!dladdr(reinterpret_cast<void *>(address), &info) || !info.dli_fbase) {
        std::snprintf(out, 96, "(unknown)");
        return;
    }
    uintptr_t exe = 0;
    dl_iterate_phdr(first_image, &exe);
    if (uintptr_t(info.dli_fbase) == exe) {
        std::snprintf(out, 96, "(exe)");
        return;
    }
    if (!info.dli_fname || !info.dli_fname[0]) {
        std::snprintf(out, 96, "(unknown)");
        return;
    }
    // Keeps the part after the last slash, so /usr/lib/libm.so.6 becomes libm.so.6.
    const char *slash = std::strrchr(info.dli_fname, '/');
    std::snprintf(out, 96, "%s", slash ? slash + 1 : info.dli_fname);
}

constexpr int kMaxBins = 4096;
constexpr int kMaxModules = 24;
// Shared by successive calls and not cleared between them. Entries are set up when claimed, and
// those at or beyond the current count hold leftovers that must not be read.
PcBin s_bins[kMaxBins];
ModuleRow s_modules[kMaxModules];

void cmd_host_profile(int id, const char *line) {
    const int since = json_get_int(line, "since", -1);
    const int frames = json_get_int(line, "frames", -1);
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const int pass = json_get_int(line, "pass", -1);
    const int top = clamp_int(json_get_int(line, "top", 60), 1, 400);
    const uint64_t seq = host_sampler_seq();
    // Starts at the oldest sample the ring can hold. \"since\" can move the start forward but not
    // back past that point.
    uint64_t start = seq > HOST_SAMPLER_RING_LEN ? seq - HOST_SAMPLER_RING_LEN : 0;
    if (since >= 0 && uint64_t(since) > start) start = uint64_t(since);
    int bins = 0;
    uint64_t samples = 0, unbinned = 0;
    for (uint64_t s = start; s < seq; ++s) {
        HostPcSample h;
        if (!host_sampler_get(s, &h)) continue;
        // The signed 64-bit difference keeps the subtraction from wrapping. At frame count 1000,
        // frames 60 keeps frame 940 and later and drops 939.
        if (frames >= 1 && int64_t(h.frame) - int64_t(s_frame_count) < -int64_t(frames)) continue;
        if (frame_lo >= 0 && h.frame < uint32_t(frame_lo)) continue;
        if (frame_hi >= 0 && h.frame > uint32_t(frame_hi)) continue;
        if (pass >= 0 && h.pass != uint32_t(pass)) continue;
        ++samples;
        int at = -1;
        for (int i = 0; i < bins; ++i) {
            if (s_bins[i].pc == h.pc) {
                at = i;
                break;
            }
        }
        // When the 4096 bins are taken, a new pc is counted as unbinned, while pcs that already
        // have a bin go on counting. Samples is therefore the sum of the bins plus unbinned.
        if (at < 0 && bins < kMaxBins) {
            at = bins++;
            s_bins[at] = PcBin{h.pc, 0};
        }
        if (at < 0) {
            ++unbinned;
        } else {
            ++s_bins[at].count;
        }
    }
    // Grouping by module must come before the top list, which sets the counts to 0 as it prints.
    // It covers the whole set of bins, not just the ones listed.
    int modules = 0;
    for (int i = 0; i < bins; ++i) {
        char name[96];
        module_name(s_bins[i].pc, name);
        int at = -1;
        for (int m = 0; m < modules; ++m) {
            if (std::strcmp(s_modules[m].name, name) == 0) {
                at = m;
                break;
            }
        }
        if (at < 0 && modules < kMaxModules) {
            at = modules++;
            std::memcpy(s_modules[at].name, name, sizeof name);
            s_modules[at].samples = 0;
        }
        // Once the 24 rows are taken, samples of further modules go to the last row, so the rows
        // still add up to the binned samples.
        if (at < 0) at = kMaxModules - 1;
        s_modules[at].samples += s_bins[i].count;
    }
    TraceReply r;
    if (!r.open(id, size_t(top) * 48 + 3328)) return;
    r.add(0,
          "{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":%llu,"
          "\"unbinned\":%llu,\"top\":[",
          id, host_sampler_supported(), (unsigned long long)seq,
          (unsigned long long)uintptr_t(host_sampler_image_base()), (unsigned long long)samples,
          (unsigned long long)unbinned);
    for (int k = 0; k < top; ++k) {
        int best = -1;
        // A count of 0 marks a bin as already printed. The strict comparison lets the pc seen
        // first win a tie.
        for (int i = 0; i < bins; ++i) {
            if (s_bins[i].count && (best < 0 || s_bins[i].count > s_bins[best].count)) best = i;
        }
        if (best < 0) break;
        if (!r.add(kTraceReplyTail, "%s[\"0x%llX\",%u]", k ? "," : "", (unsigned long long)s_bins[best].pc,
                   s_bins[best].count))
            break;
        s_bins[best].count = 0;
    }
    r.add(kTraceReplyTail, "],\"modules\":[");
    for (int m = 0; m < modules; ++m) {
        char esc[200];
        json_escape_string(esc, sizeof esc, s_modules[m].name);
        if (!r.add(8, "%s[\"%s\",%llu]", m ? "," : "", esc, (unsigned long long)s_modules[m].samples)) break;
    }
    r.close("]}");
    r.send();
}

}  // namespace

// A const array at namespace scope is local to its source file by default; extern makes the table
// visible to other files.
extern const DebugCommand debug_cmds_host_profile[] = {
    {"frame_wall_ring", cmd_frame_wall_ring},
    {"host_span_ring", cmd_host_span_ring},
    {"latency", cmd_latency},
    {"gcp_ring", cmd_gcp_ring},
    {"starv_ring", cmd_starv_ring},
    {"host_profile", cmd_host_profile},
    {nullptr, nullptr},
};
