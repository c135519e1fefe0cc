// The present routine's diagnostic trails: the present ring, load and turbo transitions,
// stack-depth samples with their signal-safe JSON, and netplay present gaps.

#include "gpu/present/present_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "gpu/core/gpu_ws.h"
#include "gpu/present/host_time.h"
#include "gpu/present/present_neighbours.h"

namespace {

PresentRingEntry s_pres_ring[kPresentRingSize];
std::atomic<std::uint64_t> s_pres_ring_total{0};

LoadTransitionEntry s_load_ring[kLoadTransitionSize];
std::atomic<std::uint64_t> s_load_transition_total{0};
int s_prev_cd_read = -1, s_prev_loading = -1, s_prev_turbo = -1;

struct StackSample {
    std::uint32_t frame;
    std::uint32_t kb;
};
StackSample s_stack_ring[512];
std::atomic<std::uint32_t> g_stack_prof_seq{0};

NetplayAdmitTiming s_np_admit_timing{};

std::uint32_t s_present_gaps_ms[128];
int s_present_gaps_n = 0;
std::uint64_t s_present_last_ms = 0;

int netplay_timing_enabled() {
    static int s_np_timing_enabled = -1;
    if (s_np_timing_enabled < 0) {
        const char* v = std::getenv("PSX_NETPLAY_TIMING");
        s_np_timing_enabled = (v && *v && *v != '0') ? 1 : 0;
    }
    return s_np_timing_enabled;
}

}  // namespace

std::atomic<std::uint32_t> g_stack_used_now_kb{0};
std::atomic<std::uint32_t> g_stack_frame_now{0};
std::atomic<std::uint32_t> g_stack_used_max_kb{0};

NetplayAdmitTiming* netplay_admit_timing() { return netplay_timing_enabled() ? &s_np_admit_timing : nullptr; }

std::int32_t present_frames_since(std::uint64_t now, std::uint64_t stamp) {
    const std::int64_t d = std::int64_t(now - stamp);
    if (d > INT32_MAX || d < INT32_MIN) return 0x7FFFFFFF;
    return std::int32_t(d);
}

extern "C" std::uint64_t s_frame_count;

PresentRingEntry* present_ring_commit(std::uint8_t mode, std::uint16_t width, std::uint16_t height,
                                      std::uint16_t present_width) {
    // The widescreen facts the present was made under.
    GpuWsDebugInfo ws{};
    gpu_ws_get_debug(&ws);
    // The count is published before the entry is filled; readers tolerate it.
    const std::uint64_t seq = s_pres_ring_total.load(std::memory_order_relaxed);
    s_pres_ring_total.store(seq + 1, std::memory_order_relaxed);
    PresentRingEntry& e = s_pres_ring[seq % kPresentRingSize];
    e.frame = std::uint32_t(s_frame_count);
    e.width = width;
    e.height = height;
    e.present_width = present_width;
    e.nw_offset = std::uint16_t(ws.nw_extra > 0 ? std::min(ws.nw_extra, 0xFFFF) : 0);
    e.mode = mode;
    e.wide_fallback = 0;
    e.ws_game_mode = std::uint8_t(ws.game_mode);
    e.ws_native43 = std::uint8_t(ws.present_native_43 ? 1 : 0);
    e.frames_since_tag = present_frames_since(s_frame_count, ws.last_tag_frame);
    e.gte_vertices = std::uint16_t(std::min<std::uint32_t>(ws.gte_verts, 0xFFFF));
    e.overhead_prims = std::uint16_t(std::min<std::uint32_t>(ws.ovh_prims, 0xFFFF));
    // A backdrop veto is live only while its short backdrop is at most six
    // frames old.
    e.backdrop_recent = std::uint8_t(ws.backdrop.veto ? 1 : 0);
    return &e;
}

std::uint64_t present_ring_total() { return s_pres_ring_total.load(std::memory_order_relaxed); }

int present_ring_get(std::uint64_t seq, PresentRingEntry* out) {
    const std::uint64_t total = present_ring_total();
    if (!out || seq >= total || total - seq > kPresentRingSize) return 0;
    *out = s_pres_ring[seq % kPresentRingSize];
    return 1;
}

const char* present_mode_name(std::uint8_t mode) {
    switch (mode) {
        case PRESENT_MODE_BLANK:
            return "blank";
        case PRESENT_MODE_NATIVE43:
            return "native43";
        case PRESENT_MODE_WIDE:
            return "wide";
        case PRESENT_MODE_CANONICAL:
            return "canonical";
        default:
            return "?";
    }
}

int load_transition_note(std::uint32_t frame, std::uint32_t ticks_ms, std::uint32_t load_run, int cd_read,
                         int loading, int turbo) {
    cd_read = cd_read ? 1 : 0;
    loading = loading ? 1 : 0;
    turbo = turbo ? 1 : 0;
    if (cd_read == s_prev_cd_read && loading == s_prev_loading && turbo == s_prev_turbo) return 0;
    s_prev_cd_read = cd_read;
    s_prev_loading = loading;
    s_prev_turbo = turbo;
    const std::uint64_t seq = s_load_transition_total.load(std::memory_order_relaxed);
    s_load_transition_total.store(seq + 1, std::memory_order_relaxed);
    LoadTransitionEntry& e = s_load_ring[seq % kLoadTransitionSize];
    e.frame = frame;
    e.ticks_ms = ticks_ms;
    e.load_run = std::uint16_t(load_run > 0xFFFF ? 0xFFFF : load_run);
    e.cd_read = std::uint8_t(cd_read);
    e.loading = std::uint8_t(loading);
    e.turbo = std::uint8_t(turbo);
    return 1;
}

std::uint64_t load_transition_total() { return s_load_transition_total.load(std::memory_order_relaxed); }

int load_transition_get(std::uint64_t seq, LoadTransitionEntry* out) {
    const std::uint64_t total = load_transition_total();
    if (!out || seq >= total || total - seq > kLoadTransitionSize) return 0;
    *out = s_load_ring[seq % kLoadTransitionSize];
    return 1;
}

void stack_profile_sample(std::uint64_t frame, std::uint32_t kb) {
    g_stack_used_now_kb.store(kb, std::memory_order_relaxed);
    g_stack_frame_now.store(std::uint32_t(frame), std::memory_order_relaxed);
    if (kb > g_stack_used_max_kb.load(std::memory_order_relaxed)) {
        g_stack_used_max_kb.store(kb, std::memory_order_relaxed);
    }
    if (frame % 128 != 0) return;
    const std::uint32_t seq = g_stack_prof_seq.load(std::memory_order_relaxed);
    s_stack_ring[seq % 512] = {std::uint32_t(frame), kb};
    g_stack_prof_seq.store(seq + 1, std::memory_order_relaxed);
}

namespace {

// A bounded text writer for the profile. It formats by hand, without the
// C library's printf family, because the crash handlers call it from a
// signal handler.
struct ProfileText {
    char* buf;
    int size;
    int pos;

    void put(const char* text) {
        while (*text && pos + 1 < size) buf[pos++] = *text++;
        buf[pos] = '\0';
    }
    void put_u32(std::uint32_t v) {
        char digits[10];
        int n = 0;
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        char text[11];
        for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
        text[n] = '\0';
        put(text);
    }
};

}  // namespace

extern "C" int stack_profile_json(char* buf, int size) {
    if (!buf || size <= 0) return 0;
    constexpr std::uint32_t kRing = sizeof s_stack_ring / sizeof s_stack_ring[0];
    const std::uint32_t seq = g_stack_prof_seq.load(std::memory_order_relaxed);
    const std::uint32_t count = seq < kRing ? seq : kRing;
    ProfileText t{buf, size, 0};
    buf[0] = '\0';
    t.put("{\"now\":{\"f\":");
    t.put_u32(g_stack_frame_now.load(std::memory_order_relaxed));
    t.put(",\"kb\":");
    t.put_u32(g_stack_used_now_kb.load(std::memory_order_relaxed));
    t.put("},\"max_kb\":");
    t.put_u32(g_stack_used_max_kb.load(std::memory_order_relaxed));
    t.put(",\"stride\":128,\"count\":");
    t.put_u32(count);
    t.put(",\"samples\":[");
    for (std::uint32_t i = 0; i < count && size - t.pos > 48; ++i) {
        const StackSample& e = s_stack_ring[(seq - count + i) % kRing];
        t.put(i ? ",{\"f\":" : "{\"f\":");
        t.put_u32(e.frame);
        t.put(",\"kb\":");
        t.put_u32(e.kb);
        t.put("}");
    }
    t.put("]}");
    return t.pos;
}

std::uint64_t netplay_note_present_at(std::uint64_t now, int recording) {
    if (!recording) return 0;
    if (s_present_last_ms != 0 && s_present_last_ms < now && s_present_gaps_n < 128) {
        s_present_gaps_ms[s_present_gaps_n++] = std::uint32_t(now - s_present_last_ms);
    }
    s_present_last_ms = now ? now : 1;
    return s_present_last_ms;
}

std::uint64_t netplay_note_present() {
    return netplay_note_present_at(psx_host_mono_ms(), psx_netplay_active() && netplay_timing_enabled());
}

int present_gaps_count() { return s_present_gaps_n; }

int present_gaps_take(std::uint32_t* out, int cap) {
    const int n = s_present_gaps_n < cap ? s_present_gaps_n : cap;
    if (out && n > 0) std::memcpy(out, s_present_gaps_ms, sizeof(std::uint32_t) * std::size_t(n));
    s_present_gaps_n = 0;
    return n;
}
