#pragma once
// The freeze watchdog's decisions, free of threads and files: the wedge
// classifier over a window of heartbeat samples, the function-diversity
// count of the guest cycle profile that tells a spin from busy work, and the
// dump policy (one successful automatic dump per class per process, one dump
// per wedge episode plus one escalation to a hard freeze).

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FREEZE_WEDGE_NONE = 0,
    FREEZE_WEDGE_HARD = 1,
    FREEZE_WEDGE_REENTRY_STORM = 2,
    FREEZE_WEDGE_SLOW_FRAMES = 3,
    FREEZE_WEDGE_FATAL = 4,
    FREEZE_WEDGE_SPIN = 5,
};

typedef struct FreezeWindowSample {
    uint64_t frame;
    uint64_t exc_re;
    uint64_t dirty_insns;
    uint32_t cur_fn;
    uint32_t store_pc;
} FreezeWindowSample;

typedef int (*FreezeMdecRecentFn)(uint32_t frames);
// Guest cycle profile sample seq: 1 when held, with its function and flag bit.
typedef int (*FreezeSampleFn)(uint64_t seq, uint32_t *function, uint32_t *flag);

typedef struct FreezeDumpPolicy {
    uint32_t dumps_written;
    uint32_t dumps_failed;
    uint32_t events_suppressed;
    uint32_t quiet_ticks;
    uint32_t episode_kind;
    uint32_t pending_kind;
    uint32_t other_failures;
    uint32_t hard_failures;
    uint32_t other_latch;
    uint32_t hard_latch;
    uint32_t in_episode;
} FreezeDumpPolicy;

const char *freeze_wedge_kind_name(uint32_t kind);
// Classifies a window (oldest first); diversity is the profile's distinct
// function count (0xFFFFFFFF unknown), mdec_recent may be null.
uint32_t freeze_wedge_classify(const FreezeWindowSample *window, uint32_t count, uint32_t diversity,
                               FreezeMdecRecentFn mdec_recent);
uint32_t freeze_window_fn_diversity(uint64_t first_seq, uint64_t end_seq, uint64_t oldest_seq,
                                    FreezeSampleFn sample);
// A set of up to nine values in words 0..8, its count in word 9; 1 exactly
// when value is new and the ninth, and on every call once past eight.
int freeze_distinct_add(uint32_t *set, uint32_t value);
int freeze_dump_policy_observe(FreezeDumpPolicy *p, uint32_t kind, int fatal_present);
void freeze_dump_policy_record_result(FreezeDumpPolicy *p, int ok);
int freeze_dump_format_path(char *buf, size_t size, const char *label, int64_t epoch, uint32_t sequence);

#ifdef __cplusplus
}
#endif
