// The execution event ring: plain stores into a fixed ring on the emulation
// thread, and its JSON tail and file.

#include "debug/event_ring.h"

#include <cstdio>
#include <cstring>

#include "core/core_debug_hooks.h"
#include "core/interpreter.h"
#include "debug/diag_ring_memory.h"
#include "native/overlay_loader_status.h"
#include "psx_cycles.h"
#include "psx_interrupts.h"
#include "psx_memory.h"

namespace {

ExecEvent *const s_ring = diag_ring_map_array<ExecEvent>(EVENT_RING_CAPACITY);
uint64_t s_event_seq;

int format_event(char *out, size_t cap, const ExecEvent &e) {
    return std::snprintf(out, cap,
                         "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                         "\"detail\":%u,\"aux\":\"0x%08X\"}",
                         (unsigned long long)e.seq, (unsigned long long)e.cycle, event_ring_kind_name(e.kind),
                         event_ring_mode_name(e.mode), e.pc, e.func, e.ovl, e.istat, e.imask,
                         unsigned(e.detail), e.aux);
}

}  // namespace

extern "C" uint8_t event_ring_record_aux(uint16_t kind, uint8_t detail, uint32_t aux) {
    const uint64_t seq = s_event_seq++;
    const uint32_t ovl = overlay_loader_get_inprogress();
    const uint8_t mode = ovl ? 2 : dirty_ram_interp_is_active() ? 3 : 1;
    ExecEvent &e = s_ring[seq & (EVENT_RING_CAPACITY - 1)];
    e.seq = seq;
    e.cycle = psx_get_cycle_count();
    e.pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ovl = ovl;
    e.istat = i_stat;
    e.imask = i_mask;
    e.aux = aux;
    e.kind = kind;
    e.mode = mode;
    e.detail = detail;
    return mode;
}

extern "C" uint8_t event_ring_record(uint16_t kind, uint8_t detail) {
    return event_ring_record_aux(kind, detail, 0);
}

extern "C" void event_ring_clear(void) {
    s_event_seq = 0;
    diag_ring_zero(s_ring, sizeof(ExecEvent) * EVENT_RING_CAPACITY);
}

extern "C" uint64_t event_ring_total(void) { return s_event_seq; }

extern "C" int event_ring_get(uint64_t seq, ExecEvent *out) {
    if (!out || seq >= s_event_seq || s_event_seq - seq > EVENT_RING_CAPACITY) return 0;
    *out = s_ring[seq & (EVENT_RING_CAPACITY - 1)];
    return 1;
}

extern "C" const char *event_ring_kind_name(uint32_t kind) {
    static const char *const names[] = {"NONE",         "IRQ_DELIVER", "IRQ_GATE", "ISTAT_RAISE",
                                        "ISTAT_CHANGE", "DMA_KICK",    "DMA_DONE", "MODE",
                                        "DMA_SCHED",    "ENQ",         "DEQ"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "NONE";
}

extern "C" const char *event_ring_mode_name(uint32_t mode) {
    switch (mode) {
        case 1:
            return "STATIC";
        case 2:
            return "NATIVE_OVERLAY";
        case 3:
            return "INTERP";
        default:
            return "UNKNOWN";
    }
}

extern "C" int event_ring_dump_json(char *buf, int size, int count) {
    if (!buf || size <= 0) return 0;
    if (count <= 0) count = 256;
    const uint64_t total = s_event_seq;
    int pos = std::snprintf(buf, size_t(size), "{\"total\":%llu,\"events\":[", (unsigned long long)total);
    if (pos < 0 || pos >= size) {
        buf[0] = '\0';
        return 0;
    }
    const uint64_t first = total > uint64_t(count) ? total - uint64_t(count) : 0;
    char one[512];
    bool any = false;
    for (uint64_t s = first; s < total; ++s) {
        // Past the capacity the slot shows the newer event that overwrote it.
        const int n = format_event(one, sizeof one, s_ring[s & (EVENT_RING_CAPACITY - 1)]);
        if (n < 0 || pos + n + 1 > size - 600) break;
        if (any) buf[pos++] = ',';
        std::memcpy(buf + pos, one, size_t(n));
        pos += n;
        any = true;
    }
    if (pos + 3 <= size) {
        std::memcpy(buf + pos, "]}", 3);
        pos += 2;
    }
    return pos;
}

extern "C" uint32_t event_ring_dump_stream(std::FILE *f) {
    const uint64_t total = s_event_seq;
    const uint64_t first = total > EVENT_RING_CAPACITY ? total - EVENT_RING_CAPACITY : 0;
    std::fputs("[", f);
    char one[512];
    for (uint64_t s = first; s < total; ++s) {
        format_event(one, sizeof one, s_ring[s & (EVENT_RING_CAPACITY - 1)]);
        std::fputs(one, f);
        if (s + 1 < total) std::fputs(",\n", f);
    }
    std::fputs("]\n", f);
    return uint32_t(total - first);
}

extern "C" uint32_t event_ring_dump_file(const char *path) {
    std::FILE *f = std::fopen(path ? path : "event_ring.json", "w");
    if (!f) return 0xFFFFFFFFu;
    const uint32_t n = event_ring_dump_stream(f);
    std::fclose(f);
    return n;
}
