// Frame trace: the open record, its setters, the ring of committed records
// and the three text writers (JSON, CSV, Chrome trace events), each sized
// in two passes by its return value instead of allocating.

#include "debug/frame_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static_assert(sizeof(FrameTraceRecord) == 36 * 8, "a frame record is 36 words");

namespace {

const char *const kStageNames[FRAME_TRACE_STAGES] = {
    "guest_sim",     "pair_total",    "eye_begin_l",  "eye_guest_l",   "eye_end_l",     "eye_restore_l",
    "eye_begin_r",   "eye_guest_r",   "eye_end_r",    "eye_restore_r", "xr_wait_frame", "xr_begin_frame",
    "xr_acquire",    "xr_wait_image", "xr_copy",      "xr_release",    "xr_end_frame",  "pose_age",
    "hud_capture",   "hud_draw",      "hud_readback", "game_env",      "game_world",    "game_text",
    "game_traverse", "game_icon",     "game_submit",  "game_laser",    "game_select"};

const char *const kFlagNames[] = {"published", "stale", "shed",         "failed",          "xr_empty",
                                  "scene",     "io",    "no_telemetry", "baseline_reused", "xr_repeat"};

struct State {
    int configured = 0;
    int enabled = 0;
    uint32_t cap = FRAME_TRACE_DEFAULT_CAP;
    uint64_t (*clock)() = nullptr;
    uint64_t opened = 0, committed = 0, missing = 0;
    uint64_t last_open = 0, last_published_open = 0;
    int published_seen = 0;
    int open = 0;
    char runtime[128] = "";
    uint32_t target_period_us = 0;
    FrameTraceRecord cur{};
};
State s;
FrameTraceRecord s_frame_ring[FRAME_TRACE_MAX_CAP];

void configure_once() {
    if (!s.configured) psx_frame_trace_configure_from_env();
}

bool is_open() {
    configure_once();
    return s.enabled && s.open;
}

void copy_text(char *dst, size_t n, const char *src) { std::snprintf(dst, n, "%s", src ? src : ""); }

// Text appended snprintf-style: len counts the whole text, out holds what fits.
struct Out {
    char *buf;
    int size;
    long long len = 0;
    void put(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, fmt);
        const long long room = (buf && len < size) ? size - len : 0;
        const int n = std::vsnprintf(room > 0 ? buf + len : nullptr, size_t(room), fmt, ap);
        va_end(ap);
        if (n > 0) len += n;
    }
    int finish() const {
        if (buf && size > 0 && len >= size) buf[size - 1] = '\0';
        return len > 0x7FFFFFFF ? 0x7FFFFFFF : int(len);
    }
};

// JSON escape of text into out, cut before an escape that would pass limit
// output characters.
void escape(char *out, size_t cap, const char *text, size_t limit) {
    size_t o = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; ++p) {
        char piece[8];
        if (*p == '"' || *p == '\\') {
            piece[0] = '\\';
            piece[1] = char(*p);
            piece[2] = '\0';
        } else if (*p == '\n') {
            std::memcpy(piece, "\\n", 3);
        } else if (*p < 0x20) {
            std::snprintf(piece, sizeof piece, "\\u%04x", *p);
        } else {
            piece[0] = char(*p);
            piece[1] = '\0';
        }
        const size_t n = std::strlen(piece);
        if (o + n > limit || o + n >= cap) break;
        std::memcpy(out + o, piece, n);
        o += n;
    }
    out[o] = '\0';
}

// A CSV field's text with each quote doubled, so that a quote in a note
// cannot end its field early.
void csv_text(char *out, size_t cap, const char *text) {
    size_t o = 0;
    for (const char *p = text; *p && o + 2 < cap; ++p) {
        if (*p == '"') out[o++] = '"';
        out[o++] = *p;
    }
    out[o] = '\0';
}

// The records to write: the last n held, oldest first.
uint64_t selection(uint32_t n, uint64_t *first) {
    const uint64_t held = s.committed < s.cap ? s.committed : s.cap;
    const uint64_t count = (n != 0 && n < held) ? n : held;
    *first = s.committed - count + 1;
    return count;
}

const FrameTraceRecord *held(uint64_t seq) {
    const FrameTraceRecord &r = s_frame_ring[(seq - 1) & (s.cap - 1)];
    return r.seq == seq ? &r : nullptr;
}

}  // namespace

extern "C" {

void psx_frame_trace_configure_from_env(void) {
    s.configured = 1;
    const char *v = std::getenv("PSX_FRAME_TRACE");
    s.enabled = (v && v[0] != '\0' && v[0] != '0') ? 1 : 0;
    s.cap = FRAME_TRACE_DEFAULT_CAP;
    if (const char *c = std::getenv("PSX_FRAME_TRACE_CAP")) {
        const long want = std::strtol(c, nullptr, 0);
        if (want >= 64) {
            uint32_t cap = 64;
            while (cap < uint32_t(want) && cap < FRAME_TRACE_MAX_CAP) cap <<= 1;
            s.cap = cap;
        }
    }
}

int psx_frame_trace_enabled(void) {
    configure_once();
    return s.enabled;
}

void psx_frame_trace_set_enabled(int on) {
    configure_once();
    s.enabled = on ? 1 : 0;
}

void psx_frame_trace_set_clock(uint64_t (*ms)(void)) { s.clock = ms; }

void psx_frame_trace_session(const char *runtime, uint32_t target_period_us) {
    if (!psx_frame_trace_enabled()) return;
    if (runtime && std::strcmp(runtime, s.runtime) != 0) copy_text(s.runtime, sizeof s.runtime, runtime);
    s.target_period_us = target_period_us;
}

void psx_frame_trace_reset(void) {
    configure_once();
    std::memset(s_frame_ring, 0, sizeof s_frame_ring);
    s.opened = s.committed = s.missing = 0;
    s.last_open = s.last_published_open = 0;
    s.published_seen = 0;
    s.open = 0;
    s.runtime[0] = '\0';
    s.target_period_us = 0;
    s.cur = FrameTraceRecord{};
}

int psx_frame_trace_open(void) {
    configure_once();
    if (!s.enabled || s.open) return 0;
    s.cur = FrameTraceRecord{};
    s.cur.seq = s.opened + 1;
    s.cur.eye_failed = -1;
    const uint64_t now = s.clock ? s.clock() : 0;
    s.cur.open = now > s.last_open ? now : s.last_open;
    s.last_open = s.cur.open;
    ++s.opened;
    s.open = 1;
    return 1;
}

void psx_frame_trace_add(uint32_t stage, uint64_t us) {
    if (!is_open() || stage >= FRAME_TRACE_STAGES) return;
    const uint64_t sum = uint64_t(s.cur.stages[stage]) + us;
    s.cur.stages[stage] = sum > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sum);
}

void psx_frame_trace_ids(uint64_t guest_frame, uint64_t guest_cycle) {
    if (!is_open()) return;
    s.cur.guest_frame = guest_frame;
    s.cur.guest_cycle = guest_cycle;
}

void psx_frame_trace_attempt(uint64_t time, uint32_t shed, uint32_t shed_ms) {
    if (!is_open()) return;
    s.cur.attempt = time;
    s.cur.shed = shed;
    s.cur.shed_ms = shed_ms;
    if (shed) s.cur.flags |= FRAME_TRACE_SHED;
}

void psx_frame_trace_result(int ok, uint64_t pair_id, int code, const char *reason) {
    if (!is_open()) return;
    s.cur.pair_id = pair_id;
    s.cur.eye_failed = code < 0 ? -1 : code;
    if (ok) {
        s.cur.source = 1;
        s.cur.flags |= FRAME_TRACE_PUBLISHED;
        return;
    }
    s.cur.flags |= FRAME_TRACE_STALE;
    if (reason && *reason) {
        s.cur.flags |= FRAME_TRACE_FAILED;
        copy_text(s.cur.failure, sizeof s.cur.failure, reason);
    }
}

void psx_frame_trace_source(uint8_t source) {
    if (is_open() && s.cur.source == 0) s.cur.source = source;
}

void psx_frame_trace_draw(uint32_t eye, uint32_t prims, uint32_t tex_prims) {
    if (!is_open() || eye > 1) return;
    s.cur.prims = prims;
    s.cur.tex_prims = tex_prims;
    (eye == 0 ? s.cur.prims_l : s.cur.prims_r) = prims;
    (eye == 0 ? s.cur.tex_prims_l : s.cur.tex_prims_r) = tex_prims;
}

void psx_frame_trace_eye_cycles(uint32_t eye, uint32_t cycles) {
    if (!is_open() || eye > 1) return;
    (eye == 0 ? s.cur.cycles_l : s.cur.cycles_r) = cycles;
}

void psx_frame_trace_gpu(uint64_t tex_bytes, uint32_t vram_leaks) {
    if (!is_open()) return;
    s.cur.tex_bytes += tex_bytes;
    const uint64_t leaks = uint64_t(s.cur.vram_leaks) + vram_leaks;
    s.cur.vram_leaks = leaks > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(leaks);
}

void psx_frame_trace_xr_cadence(int32_t delta_us, int fresh) {
    if (!is_open()) return;
    s.cur.xr_display_delta_us = delta_us;
    s.cur.xr_submit_fresh = fresh ? 1 : 0;
    if (!fresh) s.cur.flags |= FRAME_TRACE_XR_REPEAT;
}

void psx_frame_trace_flag(uint32_t bits) {
    if (is_open()) s.cur.flags |= bits;
}

void psx_frame_trace_note(const char *text) {
    if (is_open()) copy_text(s.cur.note, sizeof s.cur.note, text);
}

void psx_frame_trace_io(const char *text) {
    if (!is_open()) return;
    s.cur.flags |= FRAME_TRACE_IO;
    if (text) copy_text(s.cur.note, sizeof s.cur.note, text);
}

void psx_frame_trace_commit(void) {
    if (!is_open()) return;
    bool timed = false;
    for (uint32_t t : s.cur.stages) timed = timed || t != 0;
    if (!timed && !(s.cur.flags & FRAME_TRACE_SHED)) {
        ++s.missing;
        s.cur.flags |= FRAME_TRACE_NO_TELEMETRY;
    }
    if (s.cur.flags & FRAME_TRACE_PUBLISHED) {
        s.cur.pair_age = 0;
        s.last_published_open = s.cur.open;
        s.published_seen = 1;
    } else if (s.published_seen) {
        s.cur.pair_age = s.cur.open - s.last_published_open;
    }
    ++s.committed;
    s.open = 0;
    s_frame_ring[(s.cur.seq - 1) & (s.cap - 1)] = s.cur;
}

uint32_t psx_frame_trace_capacity(void) {
    configure_once();
    return s.cap;
}

uint64_t psx_frame_trace_committed(void) { return s.committed; }

uint64_t psx_frame_trace_dropped(void) {
    configure_once();
    return s.committed > s.cap ? s.committed - s.cap : 0;
}

uint64_t psx_frame_trace_missing(void) { return s.missing; }

uint32_t psx_frame_trace_read(FrameTraceRecord *out, uint32_t n) {
    configure_once();
    if (!out) return 0;
    uint64_t first = 0;
    const uint64_t count = selection(n, &first);
    uint32_t copied = 0;
    for (uint64_t seq = first; seq < first + count; ++seq) {
        if (const FrameTraceRecord *r = held(seq)) out[copied++] = *r;
    }
    return copied;
}

const char *psx_frame_trace_stage_name(uint32_t stage) {
    return stage < FRAME_TRACE_STAGES ? kStageNames[stage] : "?";
}

void psx_frame_trace_flag_names(uint32_t flags, char *out, int size) {
    if (!out || size <= 0) return;
    char text[96];
    size_t len = 0;
    text[0] = '\0';
    for (unsigned bit = 0; bit < sizeof kFlagNames / sizeof kFlagNames[0]; ++bit) {
        if (!(flags & (1u << bit))) continue;
        const size_t n = std::strlen(kFlagNames[bit]) + (len ? 1 : 0);
        if (len + n > 95) break;
        std::snprintf(text + len, sizeof text - len, "%s%s", len ? "|" : "", kFlagNames[bit]);
        len += n;
    }
    copy_text(out, size_t(size), text);
}

int psx_frame_trace_to_json(char *out, int size, uint32_t n) {
    configure_once();
    if (size < 0 || (size == 0 && out)) return 0;
    Out o{out, size};
    char runtime[256];
    escape(runtime, sizeof runtime, s.runtime, 255);
    o.put(
        "{\"enabled\":%d,\"capacity\":%u,\"count\":%llu,\"dropped\":%llu,\"missing\":%llu,\"runtime\":\"%s\","
        "\"target_period_us\":%u,\"records\":[",
        s.enabled, s.cap, (unsigned long long)s.committed, (unsigned long long)psx_frame_trace_dropped(),
        (unsigned long long)s.missing, runtime, s.target_period_us);
    uint64_t first = 0;
    const uint64_t count = selection(n, &first);
    bool any = false;
    for (uint64_t seq = first; seq < first + count; ++seq) {
        const FrameTraceRecord *r = held(seq);
        if (!r) continue;
        char failure[64], note[64];
        escape(failure, sizeof failure, r->failure, 55);
        escape(note, sizeof note, r->note, 55);
        o.put(
            "%s{\"seq\":%llu,\"open_ms\":%llu,\"guest_frame\":%llu,\"guest_cycle\":%llu,\"attempt\":%llu,"
            "\"pair_id\":%llu,\"pair_age_ms\":%llu,\"source\":%u,\"eye_failed\":%d,\"shed\":%u,\"shed_ms\":%"
            "u,"
            "\"prims\":%u,\"tex_prims\":%u,\"prims_l\":%u,\"prims_r\":%u,\"tex_prims_l\":%u,"
            "\"tex_prims_r\":%u,\"cycles_l\":%u,\"cycles_r\":%u,\"vram_leaks\":%u,\"tex_bytes\":%llu,"
            "\"flags\":%u,\"xr_display_delta_us\":%u,\"xr_submit_fresh\":%u,\"failure\":\"%s\","
            "\"note\":\"%s\",\"stages_us\":{",
            any ? "," : "", (unsigned long long)r->seq, (unsigned long long)r->open,
            (unsigned long long)r->guest_frame, (unsigned long long)r->guest_cycle,
            (unsigned long long)r->attempt, (unsigned long long)r->pair_id, (unsigned long long)r->pair_age,
            unsigned(r->source), r->eye_failed, r->shed, r->shed_ms, r->prims, r->tex_prims, r->prims_l,
            r->prims_r, r->tex_prims_l, r->tex_prims_r, r->cycles_l, r->cycles_r, r->vram_leaks,
            (unsigned long long)r->tex_bytes, r->flags, uint32_t(r->xr_display_delta_us),
            unsigned(r->xr_submit_fresh), failure, note);
        for (uint32_t i = 0; i < FRAME_TRACE_STAGES; ++i)
            o.put("%s\"%s\":%u", i ? "," : "", kStageNames[i], r->stages[i]);
        o.put("}}");
        any = true;
    }
    o.put("]}");
    return o.finish();
}

int psx_frame_trace_to_csv(char *out, int size, uint32_t n) {
    configure_once();
    if (size < 0 || (size == 0 && out)) return 0;
    Out o{out, size};
    o.put(
        "seq,open_ms,guest_frame,guest_cycle,attempt,pair_id,pair_age_ms,source,eye_failed,flags,shed,"
        "streak_ms,prims,tex_prims,prims_l,prims_r,tex_prims_l,tex_prims_r,cycles_l,cycles_r,vram_leaks,"
        "tex_bytes,xr_display_delta_us,xr_submit_fresh");
    for (const char *name : kStageNames) o.put(",%s", name);
    o.put(",failure,note\n");
    uint64_t first = 0;
    const uint64_t count = selection(n, &first);
    for (uint64_t seq = first; seq < first + count; ++seq) {
        const FrameTraceRecord *r = held(seq);
        if (!r) continue;
        char flags[96];
        psx_frame_trace_flag_names(r->flags, flags, sizeof flags);
        o.put("%llu,%llu,%llu,%llu,%llu,%llu,%llu,%u,%d,\"%s\",%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%llu,%u,%u",
              (unsigned long long)r->seq, (unsigned long long)r->open, (unsigned long long)r->guest_frame,
              (unsigned long long)r->guest_cycle, (unsigned long long)r->attempt,
              (unsigned long long)r->pair_id, (unsigned long long)r->pair_age, unsigned(r->source),
              r->eye_failed, flags, r->shed, r->shed_ms, r->prims, r->tex_prims, r->prims_l, r->prims_r,
              r->tex_prims_l, r->tex_prims_r, r->cycles_l, r->cycles_r, r->vram_leaks,
              (unsigned long long)r->tex_bytes, uint32_t(r->xr_display_delta_us),
              unsigned(r->xr_submit_fresh));
        for (uint32_t t : r->stages) o.put(",%u", t);
        char failure[64], note[64];
        csv_text(failure, sizeof failure, r->failure);
        csv_text(note, sizeof note, r->note);
        o.put(",\"%s\",\"%s\"\n", failure, note);
    }
    return o.finish();
}

int psx_frame_trace_to_chrome_json(char *out, int size, uint32_t n) {
    configure_once();
    if (size < 0 || (size == 0 && out)) return 0;
    Out o{out, size};
    o.put("{\"traceEvents\":[");
    uint64_t first = 0;
    const uint64_t count = selection(n, &first);
    bool any = false;
    for (uint64_t seq = first; seq < first + count; ++seq) {
        const FrameTraceRecord *r = held(seq);
        if (!r) continue;
        char flags[96];
        psx_frame_trace_flag_names(r->flags, flags, sizeof flags);
        uint64_t ts = r->open * 1000;
        for (uint32_t i = 0; i < FRAME_TRACE_STAGES; ++i) {
            if (!r->stages[i]) continue;
            o.put(
                "%s{\"name\":\"%s\",\"ph\":\"X\",\"ts\":%llu,\"dur\":%llu,\"pid\":1,\"tid\":1,\"args\":{"
                "\"seq\":%llu,\"attempt\":%llu,\"pair_id\":%llu,\"flags\":\"%s\"}}",
                any ? "," : "", kStageNames[i], (unsigned long long)ts, (unsigned long long)r->stages[i],
                (unsigned long long)r->seq, (unsigned long long)r->attempt, (unsigned long long)r->pair_id,
                flags);
            ts += r->stages[i];
            any = true;
        }
    }
    o.put("]}");
    return o.finish();
}

}  // extern "C"
