// Audio trace: per-tap PCM counters and the timing-event ring. Counters are
// plain (no locks); tap 2 is fed from the host audio thread, so a reader on
// another thread may see it mid-update.

#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "devices/audio_trace.h"

namespace {

struct Tap {
    uint64_t frames;
    uint64_t nonzero;
    uint64_t audible;
    int32_t peak;
};

Tap s_taps[AUDIO_TRACE_TAPS];
int32_t s_tap_rate[AUDIO_TRACE_TAPS] = {44100, 44100, 44100, 44100};
AudioTraceEvent s_events[AUDIO_TRACE_RING];
uint64_t s_event_head;
uint32_t s_noted_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
uint32_t s_queue_hiwater;
uint32_t s_queue_lowater = 0xFFFFFFFFu;

bool tap_ok(int32_t tap) { return tap >= 0 && tap < AUDIO_TRACE_TAPS; }

}  // namespace

extern "C" {

void audio_trace_init(void) {
    memset(s_taps, 0, sizeof s_taps);
    s_event_head = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
    s_queue_hiwater = 0;
    s_queue_lowater = 0xFFFFFFFFu;
}

void audio_trace_pcm(int32_t tap, const int16_t *frames, int32_t n) {
    if (!frames || n <= 0 || !tap_ok(tap)) return;
    Tap &t = s_taps[tap];
    uint64_t nonzero = 0, audible = 0;
    int32_t peak = t.peak;
    int32_t i = 0;
#if defined(__SSE2__)
    // Four frames at a time; a frame's level is the larger magnitude of its
    // two channels (|-32768| counts as 32768).
    __m128i v_nonzero = _mm_setzero_si128(), v_audible = _mm_setzero_si128();
    __m128i v_peak = _mm_set1_epi32(peak);
    const __m128i zero = _mm_setzero_si128(), threshold = _mm_set1_epi32(256);
    const __m128i low_half = _mm_set1_epi32(0xFFFF);
    auto max32 = [](__m128i a, __m128i b) {
        const __m128i gt = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    };
    for (; i + 4 <= n; i += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frames + i * 2));
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i mag = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);  // 0..0x8000, unsigned
        const __m128i m = max32(_mm_and_si128(mag, low_half), _mm_srli_epi32(mag, 16));
        v_nonzero = _mm_sub_epi32(v_nonzero, _mm_cmpgt_epi32(m, zero));
        v_audible = _mm_sub_epi32(v_audible, _mm_cmpgt_epi32(m, threshold));
        v_peak = max32(v_peak, m);
    }
    alignas(16) int32_t lanes[3][4];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), v_nonzero);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), v_audible);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[2]), v_peak);
    for (int32_t k = 0; k < 4; ++k) {
        nonzero += uint32_t(lanes[0][k]);
        audible += uint32_t(lanes[1][k]);
        if (lanes[2][k] > peak) peak = lanes[2][k];
    }
#endif
    for (; i < n; ++i) {
        int32_t l = frames[i * 2], r = frames[i * 2 + 1];
        l = l < 0 ? -l : l;
        r = r < 0 ? -r : r;
        const int32_t m = l > r ? l : r;
        if (m > 0) nonzero++;
        if (m > 256) audible++;
        if (m > peak) peak = m;
    }
    t.nonzero += nonzero;
    t.audible += audible;
    t.peak = peak;
    t.frames += uint64_t(n);
}

void audio_trace_event(uint32_t kind, int32_t a, uint32_t b) {
    AudioTraceEvent &e = s_events[s_event_head & (AUDIO_TRACE_RING - 1u)];
    e.seq = s_event_head;
    e.sample_pos = s_taps[AUDIO_TRACE_TAP_SPU_OUT].frames;
    e.frame = s_noted_frame;
    e.kind = uint16_t(kind);
    e.a = a;
    e.b = b;
    s_event_head++;
    switch (kind) {
        case AUDIO_EV_RENDER:
            s_pump_calls++;
            if (b > s_queue_hiwater) s_queue_hiwater = b;
            if (b < s_queue_lowater) s_queue_lowater = b;
            break;
        case AUDIO_EV_SKIP:
            s_pump_skips++;
            break;
        case AUDIO_EV_UNDERRUN:
            s_underruns++;
            break;
        case AUDIO_EV_MUTE:
            s_mute_events++;
            break;
        case AUDIO_EV_UNMUTE:
            s_unmute_events++;
            break;
        default:
            break;
    }
}

void audio_trace_note_frame(uint32_t frame) { s_noted_frame = frame; }

void audio_trace_set_tap_rate(int32_t tap, int32_t rate) {
    if (!tap_ok(tap) || rate == 0) return;
    s_tap_rate[tap] = rate;
}

int32_t audio_trace_tap_rate(int32_t tap) { return tap_ok(tap) ? s_tap_rate[tap] : 44100; }

uint64_t audio_trace_tap_total(int32_t tap) { return tap_ok(tap) ? s_taps[tap].frames : 0; }

void audio_trace_get_stats(AudioTraceStats *out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    for (int i = 0; i < AUDIO_TRACE_TAPS; ++i) {
        out->tap[i].frames = s_taps[i].frames;
        out->tap[i].nonzero = s_taps[i].nonzero;
        out->tap[i].audible = s_taps[i].audible;
        out->tap[i].peak = s_taps[i].peak;
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_queue_lowater == 0xFFFFFFFFu ? 0 : s_queue_lowater;
    out->mutes = s_mute_events;
    out->unmutes = s_unmute_events;
    out->events_total = s_event_head;
}

uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t n) {
    if (!out || n == 0 || s_event_head == 0) return 0;
    uint64_t count = n;
    if (count > s_event_head) count = s_event_head;
    if (count > AUDIO_TRACE_RING) count = AUDIO_TRACE_RING;
    const uint64_t first = s_event_head - count;
    for (uint64_t i = 0; i < count; ++i) out[i] = s_events[(first + i) & (AUDIO_TRACE_RING - 1u)];
    return uint32_t(count);
}

// The trace keeps counters, not PCM history, so there is never anything to dump.
int64_t audio_trace_dump_wav(int32_t, const char *, int64_t, uint64_t) { return -1; }

}  // extern "C"
