// Wedge classification, the spin test's function diversity and the freeze
// dump policy.

#include "debug/freeze_dump_policy.h"

#include <cstdio>

namespace {

// Decides whether a run of heartbeat samples shows a stuck guest, which kind of wedge it is, and
// whether it deserves a dump. The classifier looks at the first and last sample before it compares
// the ones between, and the function count only matters for a suspected spin. The policy groups
// the resulting kinds into episodes: observe returns 1 when a dump is due, and the caller must
// then report the outcome through record_result, which sets the latches. All state lives in the
// caller's structures and nothing here locks, so one policy must not be used by two threads at
// once.
constexpr uint32_t kUnknownDiversity = 0xFFFFFFFFu;
// The test uses integer division and a strict comparison: over 10 frames, 200009 re-entries give
// 20000 and pass, while 200010 give 20001 and count as a storm.
constexpr uint32_t kReentryPerFrameLimit = 20000;
constexpr uint32_t kSlowFramesMax = 9;
constexpr uint32_t kQuietTicksToClose = 20;
constexpr uint32_t kFailuresToLatch = 3;

}  // namespace

extern "C" {

const char *freeze_wedge_kind_name(uint32_t kind) {
    switch (kind) {
        case FREEZE_WEDGE_NONE:
            return "(none)";
        case FREEZE_WEDGE_HARD:
            return "hard_freeze";
        case FREEZE_WEDGE_REENTRY_STORM:
            return "reentry_storm";
        case FREEZE_WEDGE_SLOW_FRAMES:
            return "slow_frames";
        case FREEZE_WEDGE_FATAL:
            return "fatal";
        case FREEZE_WEDGE_SPIN:
            return "spin_freeze";
        default:
            return "unknown";
    }
}

uint32_t freeze_wedge_classify(const FreezeWindowSample *window, uint32_t count, uint32_t diversity,
                               FreezeMdecRecentFn mdec_recent) {
    if (!window || count <= 1) return FREEZE_WEDGE_NONE;
    const FreezeWindowSample &first = window[0];
    const FreezeWindowSample &last = window[count - 1];
    // A frame counter that went backwards counts as a hard freeze; the early return also keeps the
    // unsigned subtraction from wrapping.
    if (last.frame < first.frame) return FREEZE_WEDGE_HARD;
    const uint64_t frames = last.frame - first.frame;
    if (frames == 0) return FREEZE_WEDGE_HARD;
    // The counter comparison guards the subtraction against wrapping, and frames is known to be
    // nonzero here. This test precedes the slow-frame one, so a storm that also slows the frames
    // is reported as a storm.
    if (last.exc_re >= first.exc_re && (last.exc_re - first.exc_re) / frames > kReentryPerFrameLimit)
        return FREEZE_WEDGE_REENTRY_STORM;
    if (frames <= kSlowFramesMax) return FREEZE_WEDGE_SLOW_FRAMES;
    // One sample that differs from the first in function, store address or dirty instruction count
    // is enough to prove progress.
    for (uint32_t i = 1; i < count; ++i) {
        if (window[i].cur_fn != first.cur_fn || window[i].store_pc != first.store_pc ||
            window[i].dirty_insns != first.dirty_insns)
            return FREEZE_WEDGE_NONE;
    }
    // Frames advance but the guest sits in one place: a spin, unless the
    // profile saw the guest busy in nine or more functions, or a movie is
    // being decoded (which looks the same from here).
    if (diversity >= 9 && diversity != kUnknownDiversity) return FREEZE_WEDGE_NONE;
    // Both ends of the window count, so frames 100 to 220 ask the decoder about 121 frames. The
    // value saturates instead of being cut to 32 bits.
    const uint32_t recent = frames + 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(frames + 1);
    if (mdec_recent && mdec_recent(recent)) return FREEZE_WEDGE_NONE;
    return FREEZE_WEDGE_SPIN;
}

int freeze_distinct_add(uint32_t *set, uint32_t value) {
    if (!set) return 0;
    // The count lives in the caller's array, so that word must be zero before the first call.
    uint32_t &n = set[9];
    if (n > 8) return 1;
    for (uint32_t i = 0; i < n; ++i)
        if (set[i] == value) return 0;
    set[n++] = value;
    return n == 9 ? 1 : 0;
}

uint32_t freeze_window_fn_diversity(uint64_t first_seq, uint64_t end_seq, uint64_t oldest_seq,
                                    FreezeSampleFn sample) {
    const uint64_t start = first_seq > oldest_seq ? first_seq : oldest_seq;
    // Unknown is the largest 32-bit value, which is why the classifier excludes it by name when it
    // tests for nine or more.
    if (start >= end_seq || !sample) return kUnknownDiversity;
    uint32_t set[10] = {};
    bool any = false;
    for (uint64_t seq = start; seq < end_seq; ++seq) {
        uint32_t fn = 0, flag = 0;
        if (!sample(seq, &fn, &flag) || flag) continue;
        // Separates a range without usable samples, reported as unknown, from one with a real
        // count.
        any = true;
        // The classifier only asks for nine or more, so the walk can end here.
        if (freeze_distinct_add(set, fn)) return 9;
    }
    return any ? set[9] : kUnknownDiversity;
}

int freeze_dump_policy_observe(FreezeDumpPolicy *p, uint32_t kind, int fatal_present) {
    // With a fatal error present the policy stands still: neither quiet ticks nor episodes change.
    if (!p || fatal_present) return 0;
    if (kind == FREEZE_WEDGE_NONE) {
        if (!p->in_episode) return 0;
        // The quiet ticks must be consecutive, because a wedge seen in between sets the count back
        // to zero.
        if (++p->quiet_ticks >= kQuietTicksToClose) {
            p->quiet_ticks = 0;
            p->episode_kind = 0;
            p->in_episode = 0;
        }
        return 0;
    }
    if (kind != FREEZE_WEDGE_HARD && kind != FREEZE_WEDGE_REENTRY_STORM && kind != FREEZE_WEDGE_SLOW_FRAMES &&
        kind != FREEZE_WEDGE_SPIN)
        return 0;
    p->quiet_ticks = 0;
    if (p->in_episode) {
        // Inside an episode only an escalation to a hard freeze goes on.
        if (kind != FREEZE_WEDGE_HARD || p->episode_kind == FREEZE_WEDGE_HARD) return 0;
        p->episode_kind = FREEZE_WEDGE_HARD;
    } else {
        p->in_episode = 1;
        p->episode_kind = kind;
    }
    const uint32_t latch = kind == FREEZE_WEDGE_HARD ? p->hard_latch : p->other_latch;
    if (latch) {
        // The episode was opened above even though the class is latched, so a lasting wedge counts
        // as one suppressed event and not one per tick.
        ++p->events_suppressed;
        return 0;
    }
    p->pending_kind = kind;
    return 1;
}

void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int ok) {
    // The pending kind is cleared at the end, so a second report for the same dump changes
    // nothing.
    if (!p || !p->pending_kind) return;
    const bool hard = p->pending_kind == FREEZE_WEDGE_HARD;
    if (ok) {
        (hard ? p->hard_latch : p->other_latch) = 1;
        ++p->dumps_written;
    } else {
        ++p->dumps_failed;
        uint32_t &failures = hard ? p->hard_failures : p->other_failures;
        // Failures add up over the whole process; the third one in a class latches it just as a
        // success does.
        if (++failures >= kFailuresToLatch) (hard ? p->hard_latch : p->other_latch) = 1;
        // The episode closes so the next observation of the wedge tries again.
        p->in_episode = 0;
        p->episode_kind = 0;
        p->quiet_ticks = 0;
    }
    p->pending_kind = 0;
}

int freeze_dump_format_path(char *buf, size_t size, const char *label, int64_t epoch, uint32_t sequence) {
    if (!buf || !size || !label) return 0;
    const int n =
        std::snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", label, (long long)epoch, sequence);
    // snprintf returns the length it needed, so a result of size or more means a cut name. Label
    // psx-runtime, epoch 100 and sequence 0 need 38 characters, hence a buffer of at least 39
    // bytes.
    return n > 0 && size_t(n) < size ? 1 : 0;
}

}  // extern "C"
