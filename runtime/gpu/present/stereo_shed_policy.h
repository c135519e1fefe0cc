// The stereo shed policy: a running average of stereo pair times against a
// time budget, deciding when the pair driver skips a pair (a shed streak of
// bounded length and duration) and when it renders one as a probe.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StereoShedPolicy {
    int32_t enabled;
    double budget_ms;
    double probe_ms;      // longest shed streak in time
    uint32_t max_streak;  // longest shed streak in skipped pairs
    double hysteresis;    // leave the over-budget state below budget x hysteresis
    double avg_ms;
    int32_t over_budget;
    int32_t resample;  // the next noted pair replaces the average
    uint32_t streak_sheds;
    uint64_t streak_start_ms;
    uint64_t last_pair_ms;
    int32_t have_last_pair;
    uint64_t pairs_noted;
    uint64_t total_sheds;
} StereoShedPolicy;

// Every entry ignores a null policy (and yields 0). Times are milliseconds
// of the host's monotonic clock, given by the caller.
void stereo_shed_policy_init(StereoShedPolicy *p);
// Applies PSX_STEREO_SHED, PSX_STEREO_SHED_PROBE_MS,
// PSX_STEREO_SHED_MAX_STREAK and PSX_STEREO_SHED_HYSTERESIS; a variable
// that is not set leaves its field as it is.
void stereo_shed_policy_configure_from_env(StereoShedPolicy *p);
// A budget not above 0 is stored as 0.
void stereo_shed_policy_set_budget(StereoShedPolicy *p, double budget_ms);
// Forgets the average, the over-budget state and the streak; keeps the last
// pair time and the total of sheds.
void stereo_shed_policy_reset(StereoShedPolicy *p);
// 1 when the next pair should be skipped.
int stereo_shed_policy_should_shed(StereoShedPolicy *p, uint64_t now_ms);
// Records a pair's time; rendered marks a published pair.
void stereo_shed_policy_note_pair(StereoShedPolicy *p, double pair_ms, uint64_t now_ms, int rendered);
uint32_t stereo_shed_policy_streak_sheds(const StereoShedPolicy *p);
uint32_t stereo_shed_policy_streak_ms(const StereoShedPolicy *p, uint64_t now_ms);
double stereo_shed_policy_avg_ms(const StereoShedPolicy *p);
uint64_t stereo_shed_policy_pair_age_ms(const StereoShedPolicy *p, uint64_t now_ms);

#ifdef __cplusplus
}
#endif
