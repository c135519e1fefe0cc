// BIOS, HLE and recorded-history commands: the server's BIOS call ring and
// register-probe trace, the guest's TTY output, the active BIOS image, the
// BIOS HLE call ring, the GPU's VRAM transfer histories, the function
// override registry and the kernel-blessing statistics.

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/bios_hle.h"
#include "core/dirty_ram.h"
#include "core/func_override.h"
#include "core/ram_geometry.h"
#include "core/text_appender.h"
#include "debug/debug_cmd_helpers.h"
#include "debug/debug_commands.h"
#include "debug/debug_instruments.h"
#include "debug/debug_json.h"
#include "debug/debug_server.h"
#include "debug/diag_ring_memory.h"
#include "gpu/core/gpu_xfer_history.h"
#include "native/bios_backend.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

struct BiosCallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
};

struct BiosCallUnique {
    uint32_t table;
    uint32_t index;
    uint64_t count;  // 0 = empty slot
};

constexpr uint32_t kBiosUniqueLen = 2048;

BiosCallRecord *s_bioscall_ring;  // mapped on first record
uint64_t s_bioscall_seq;
BiosCallUnique s_bioscall_unique[kBiosUniqueLen];
int s_bioscall_unique_count;

ProbeTraceRecord *s_probe_trace;  // mapped on first record
uint64_t s_probe_trace_seq;

using debug_cmd_helpers::reply_buffer;

void cmd_bioscall_dump(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0);
    const int index = json_get_int(line, "index", -1);
    uint64_t table64 = 0;
    const bool by_table = debug_read_num(line, "table", &table64) != 0;
    const uint32_t table = uint32_t(table64);
    constexpr size_t kCap = 2u * 1024u * 1024u;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const uint64_t total = s_bioscall_seq;
    auto matches = [&](uint32_t t, uint32_t i) {
        return (index < 0 || i == uint32_t(index)) && (!by_table || t == table);
    };
    int k = 0;
    if (tail < 1) {
        out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id,
                (unsigned long long)total, s_bioscall_unique_count);
        for (uint32_t s = 0; s < kBiosUniqueLen && out.len <= 2096896; ++s) {
            const BiosCallUnique &u = s_bioscall_unique[s];
            if (u.count == 0 || !matches(u.table, u.index)) continue;
            out.add("%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}", k++ ? "," : "", u.table, u.index,
                    (unsigned long long)u.count);
        }
    } else {
        uint64_t n = uint64_t(tail);
        if (n > total) n = total;
        if (n > DEBUG_BIOSCALL_RING_LEN) n = DEBUG_BIOSCALL_RING_LEN;
        out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id,
                (unsigned long long)total, int(n));
        for (uint64_t s = total - n; s < total && out.len <= 2096640; ++s) {
            const BiosCallRecord &r = s_bioscall_ring[s % DEBUG_BIOSCALL_RING_LEN];
            if (!matches(r.table, r.index)) continue;
            out.add(
                "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":\"0x%08X\","
                "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                "\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                k++ ? "," : "", (unsigned long long)r.seq, r.table, r.index, r.func, r.a0, r.a1, r.a2, r.a3,
                r.ra, r.current_func, unsigned(r.in_exc), r.frame);
        }
    }
    out.add("]}\n");
    debug_server_send_line(buf.get());
}

void cmd_guest_tty_dump(int id, const char *line) {
    int tail = json_get_int(line, "tail", 4096);
    if (tail < 0) tail = 0;
    if (tail > 65536) tail = 65536;
    auto raw = reply_buffer(id, size_t(tail) + 1);
    if (!raw) return;
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(raw.get(), size_t(tail), &total);
    const size_t cap = n * 2 + 128;
    auto buf = reply_buffer(id, cap);
    if (!buf) return;
    int len = std::snprintf(buf.get(), cap, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"",
                            id, (unsigned long long)total, (unsigned long long)n);
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(raw[i]);
        buf[size_t(len++)] = digits[c >> 4];
        buf[size_t(len++)] = digits[c & 15];
    }
    std::snprintf(buf.get() + len, cap - size_t(len), "\"}\n");
    debug_server_send_line(buf.get());
}

void cmd_bios_info(int id, const char *) {
    const PsxBiosImage &img = psx_bios_active_image;
    char name[128], digest[160];
    json_escape_string(name, sizeof name, img.image_id ? img.image_id : "");
    json_escape_string(digest, sizeof digest, img.sha256 ? img.sha256 : "");
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
        "\"bundled\":%d,"
        "\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
        "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
        "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
        id, name, digest, img.crc32, img.size, int(img.bundled), img.kbless_ram_lo, img.kbless_ram_hi,
        img.kbless_rom_off, img.shell_entry_phys, img.deliver_event_ret, img.image_wordsum, loaded,
        img.image_wordsum == loaded ? 1 : 0);
}

void cmd_hle_dump(int id, const char *line) {
    const int tail = json_get_int(line, "tail", 0);
    const int fn = json_get_int(line, "fn", -1);
    const int route = json_get_int(line, "route", -1);
    const int since = json_get_int(line, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%"
            "llu}\n",
            id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
            psx_bios_hle_boot_turbo_active(), (unsigned long long)total);
        return;
    }
    uint64_t start;
    if (since < 0) {
        uint64_t n = uint64_t(tail);
        if (n > total) n = total;
        if (n > PSX_HLE_RING_LEN) n = PSX_HLE_RING_LEN;
        start = total - n;
    } else {
        start = uint64_t(since);
        if (start + PSX_HLE_RING_LEN < total) start = total - PSX_HLE_RING_LEN;
    }
    constexpr size_t kCap = 8u * 1024u * 1024u;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    out.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
            (unsigned long long)total, (unsigned long long)start);
    int k = 0, truncated = 0;
    for (uint64_t s = start; s < total; ++s) {
        const HleCallRecord *r = psx_hle_ring_entry(s);
        if (!r) continue;
        if (fn >= 0 && r->fn != uint32_t(fn)) continue;
        if (route >= 0 && r->kind != uint32_t(route)) continue;
        if (out.len > 8388096) {
            truncated = 1;
            break;
        }
        out.add(
            "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
            "\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
            k++ ? "," : "", (unsigned long long)r->seq, (unsigned long long)r->first_cycle,
            (unsigned long long)r->last_cycle, r->id, r->fn, r->a0, r->a1, r->a2, r->a3, r->ra, r->result,
            r->repeat, r->tcb, unsigned(r->in_exception), unsigned(r->kind));
    }
    out.add("],\"truncated\":%d}\n", truncated);
    debug_server_send_line(buf.get());
}

void cmd_a0_history(int id, const char *) {
    constexpr size_t kCap = 64u * 1024u;
    auto buf = reply_buffer(id, kCap, "OOM");
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const int count = gpu_get_a0_count();
    out.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    for (int i = 0; i < count && out.len < 65036; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0,
                 frame = 0;
        uint32_t stk[10] = {};
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        out.add(
            "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":"
            "%d,"
            "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
            "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[\"0x%08X\",\"0x%08X\",\"0x%08X\","
            "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
            i ? "," : "", i, x, y, w, h, fw0, fw1, int(words), func, sp, ra, s1, s2, a0, a1, frame, stk[0],
            stk[1], stk[2], stk[3], stk[4], stk[5], stk[6], stk[7], stk[8], stk[9]);
    }
    out.add("]}");
    debug_server_send_line(buf.get());
}

void cmd_c0_history(int id, const char *) {
    constexpr size_t kCap = 64u * 1024u;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const int count = gpu_get_c0_count();
    out.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count,
            (unsigned long long)gpu_get_c0_total());
    for (int i = 0; i < count && out.len < 65236; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, reads = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads);
        out.add(
            "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%"
            "08X\","
            "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
            i ? "," : "", i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, int(reads));
    }
    out.add("]}");
    debug_server_send_line(buf.get());
}

void cmd_func_override(int id, const char *) {
    constexpr size_t kCap = 16u * 1024u;
    auto buf = reply_buffer(id, kCap);
    if (!buf) return;
    TextAppender out{buf.get(), int(kCap)};
    const int count = func_override_count();
    out.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"overrides\":[", id, count);
    int k = 0;
    for (int i = 0; i < count && out.len <= 16127; ++i) {
        char owner[64] = {}, esc[160];
        uint32_t addr = 0, kind = 0;
        uint64_t calls = 0, misses = 0;
        int32_t credit = 0;
        if (!func_override_get_ex(i, owner, sizeof owner, &addr, &calls, &misses, &kind, &credit)) continue;
        json_escape_string(esc, sizeof esc, owner);
        char credit_text[24];
        if (credit < 0)
            std::snprintf(credit_text, sizeof credit_text, "\"self\"");
        else
            std::snprintf(credit_text, sizeof credit_text, "%d", credit);
        out.add(
            "%s{\"id\":\"%s\",\"addr\":\"0x%08X\",\"calls\":%llu,\"guard_misses\":%llu,\"guarded\":%d,"
            "\"credit\":%s}",
            k++ ? "," : "", esc, addr, (unsigned long long)calls, (unsigned long long)misses, kind ? 1 : 0,
            credit_text);
    }
    out.add("]}");
    debug_server_send_line(buf.get());
}

void cmd_kernel_bless(int id, const char *) {
    KernelBlessStats st{};
    psx_kernel_bless_stats(&st);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,"
        "\"native_hits\":%llu,\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,"
        "\"patch_skips\":%llu}",
        id, (unsigned long long)st.body_count, (unsigned long long)st.verified,
        (unsigned long long)st.mismatched, (unsigned long long)st.native_hits,
        (unsigned long long)st.verifies, (unsigned long long)st.invalidations,
        (unsigned long long)st.patch_ranges, (unsigned long long)st.patch_skips);
}

void cmd_probe_trace(int id, const char *line) {
    int count = json_get_int(line, "count", 200);
    if (count < 0) count = 0;
    if (count > 65536) count = 65536;
    const uint64_t total = s_probe_trace_seq;
    const uint64_t available = total < DEBUG_PROBE_TRACE_LEN ? total : DEBUG_PROBE_TRACE_LEN;
    const uint64_t n = available < uint64_t(count) ? available : uint64_t(count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                          (unsigned long long)total, (unsigned long long)available);
    for (uint64_t s = total - n; s < total; ++s) {
        const ProbeTraceRecord &r = s_probe_trace[s % DEBUG_PROBE_TRACE_LEN];
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,"
            "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\","
            "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\","
            "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
            s == total - n ? "" : ",", (unsigned long long)r.seq, r.pc, r.func, r.store_pc, r.byte_seq, r.ra,
            r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.frame,
            unsigned(r.in_exc));
    }
    debug_server_send_line("]}\n");
}

void cmd_probe_clear(int id, const char *) {
    if (s_probe_trace) diag_ring_zero(s_probe_trace, sizeof(ProbeTraceRecord) * DEBUG_PROBE_TRACE_LEN);
    s_probe_trace_seq = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

}  // namespace

int psx_bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1, uint32_t a2,
                        uint32_t a3, uint32_t ra) {
    if (!s_bioscall_ring) s_bioscall_ring = diag_ring_map_array<BiosCallRecord>(DEBUG_BIOSCALL_RING_LEN);
    const uint64_t seq = s_bioscall_seq++;
    s_bioscall_ring[seq % DEBUG_BIOSCALL_RING_LEN] = BiosCallRecord{seq,
                                                                    table,
                                                                    index,
                                                                    func,
                                                                    a0,
                                                                    a1,
                                                                    a2,
                                                                    a3,
                                                                    ra,
                                                                    g_debug_current_func_addr,
                                                                    uint32_t(s_frame_count),
                                                                    uint8_t(psx_get_in_exception() ? 1 : 0)};
    const uint32_t start = (index * 0x9E3779B1u) ^ (table >> 2);
    for (uint32_t k = 0; k < kBiosUniqueLen; ++k) {
        const uint32_t slot = (start + k) % kBiosUniqueLen;
        BiosCallUnique &u = s_bioscall_unique[slot];
        if (u.count != 0 && u.table == table && u.index == index) {
            ++u.count;
            return int(slot);
        }
        if (u.count == 0) {
            u = BiosCallUnique{table, index, 1};
            ++s_bioscall_unique_count;
            return int(slot);
        }
    }
    return -1;
}

void debug_probe_trace_append(const ProbeTraceRecord *record) {
    if (!record) return;
    if (!s_probe_trace) s_probe_trace = diag_ring_map_array<ProbeTraceRecord>(DEBUG_PROBE_TRACE_LEN);
    ProbeTraceRecord &slot = s_probe_trace[s_probe_trace_seq % DEBUG_PROBE_TRACE_LEN];
    slot = *record;
    slot.seq = s_probe_trace_seq++;
}

extern const DebugCommand debug_cmds_bios[] = {
    {"bioscall_dump", cmd_bioscall_dump},
    {"guest_tty_dump", cmd_guest_tty_dump},
    {"bios_info", cmd_bios_info},
    {"hle_dump", cmd_hle_dump},
    {"a0_history", cmd_a0_history},
    {"c0_history", cmd_c0_history},
    {"func_override", cmd_func_override},
    {"kernel_bless", cmd_kernel_bless},
    {"probe_trace", cmd_probe_trace},
    {"probe_clear", cmd_probe_clear},
    {nullptr, nullptr},
};
