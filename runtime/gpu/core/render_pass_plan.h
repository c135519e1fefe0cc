// Render-pass planning: which display refreshes inside a guest span get a
// pass (phases in Q16), picking between rendered phases and stored
// generations, the pass cost estimator and budget, what a guest store does
// while a pass runs, and the VRAM journal that lets a pass be rolled back.
//
// Plain functions over caller-owned records: no state of their own, and the
// store policy allocates nothing and takes no lock. Times are in whatever
// unit the caller uses, as long as it is one unit throughout.
#pragma once

#include <cstdint>

#include "core/arena_journal.h"

// Input of phase planning.
struct RenderPassPhaseRequest {
    double next_present;    // any display refresh; earlier ones are stepped forward
    double present_period;  // > 0 and finite
    double span_start;
    double span_length;  // > 0 and finite
    double pass_cost;    // <= 0: unknown
    double budget;       // < 0: unlimited
    std::uint32_t max_phases;
};

// Smoothed estimate of one pass's cost, with warm-up and re-measuring.
struct RenderPassCost {
    double estimate;
    double warm[3];  // the first three samples after a (re)start
    std::uint32_t samples;
    std::uint32_t skipped;             // flagged samples ignored in a row
    std::uint32_t plans_since_sample;  // plans since the last used sample
    std::uint32_t window;              // plans without a sample before going cold; 0 = 30
    double previous_estimate;          // estimate when it last went cold; 0 = none
};

// Device classes of a refused store (index of the dropped-write counters).
enum RenderPassDeviceClass : int {
    RENDER_PASS_ALLOWED = -1,
    RENDER_PASS_DROP_SPU = 0,
    RENDER_PASS_DROP_CD = 1,
    RENDER_PASS_DROP_TIMER = 2,
    RENDER_PASS_DROP_DMA = 3,
    RENDER_PASS_DROP_GPU = 4,
    RENDER_PASS_DROP_OTHER = 5,
};

inline constexpr int kRenderPassJournalEntries = 64;
inline constexpr int kRenderPassMaxPhases = 16;

// VRAM rectangles saved before a pass overwrote them outside its target.
// Buffers are kept across rollbacks and reused by later entries of the same
// index; only render_pass_journal_free releases them.
struct RenderPassVramJournal {
    std::int32_t count;
    std::int32_t x[kRenderPassJournalEntries];
    std::int32_t y[kRenderPassJournalEntries];
    std::int32_t width[kRenderPassJournalEntries];
    std::int32_t height[kRenderPassJournalEntries];
    std::uint16_t *pixels[kRenderPassJournalEntries];   // rows packed without gaps
    std::uint64_t capacity[kRenderPassJournalEntries];  // pixels each buffer holds
};

// Writes up to min(16, max_phases) phases into out; returns how many.
// candidates, when given, receives the number of refreshes that qualified
// before the count and budget limits.
std::uint32_t render_pass_plan_phases(const RenderPassPhaseRequest *req, std::uint32_t *out,
                                      std::uint32_t *candidates);

// Which two ascending phases bracket position x (in spans) and the blend
// weight between them. 0 when there are no phases.
int render_pass_select(const std::uint32_t *phases, std::uint32_t count, double x, std::uint32_t *lower,
                       std::uint32_t *upper, float *weight);
// As render_pass_select, also refusing x > 4 or NaN.
int render_pass_gen_select(const std::uint32_t *phases, std::uint32_t count, double x, std::uint32_t *lower,
                           std::uint32_t *upper, float *weight);
// As render_pass_gen_select; with hold set the older image is held, not blended.
int render_pass_gen_select_mode(const std::uint32_t *phases, std::uint32_t count, double x, int hold,
                                std::uint32_t *lower, std::uint32_t *upper, float *weight);

// Generation slots: valid mask, stamps (smaller is older), slot count (only
// the first 32 slots are considered).
int render_pass_generation_oldest(std::uint32_t valid, const std::uint64_t *stamps, std::uint32_t count);
// The slot the next result goes to; never the slot being shown.
int render_pass_generation_write(int current, std::uint32_t valid, const std::uint64_t *stamps,
                                 std::uint32_t count);
// Identity: two flip-position values, source path, capture width, capture height.
int render_pass_gen_flip_matches(int shown, const std::int64_t a[5], const std::int64_t b[5]);

double render_pass_ema(double average, double sample);
RenderPassCost *render_pass_cost_add(RenderPassCost *cost, double sample, int flagged);
double render_pass_cost_estimate(const RenderPassCost *cost);
// Counts one plan; 1 when the estimator just went cold and wants a new measurement.
int render_pass_cost_note_plan(RenderPassCost *cost);
double render_pass_budget(double slack, double previous_pass, double cap, double fraction);

// Class of a store to a physical address in the device window; -1 allowed.
int render_pass_mmio_class(std::uint32_t phys, std::uint32_t value, std::uint32_t size);
// One guest store during a pass: -1 handled (written, passed on or
// swallowed), else the device class it was dropped as.
int render_pass_store_to(const RenderPassStoreContext *ctx, std::uint32_t address, std::uint32_t value,
                         std::uint32_t size);

// What a VRAM write rectangle needs during a pass: 0 nothing, 1 journal the
// (clipped, possibly widened) rectangle written back through x/y/w/h, 2 refuse.
int render_pass_vram_policy(const RenderPassVramJournal *j, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int journaling, int *x, int *y, int *w, int *h);
// Saves a rectangle; the entry index, or -1 (journal unchanged).
int render_pass_journal_add(RenderPassVramJournal *j, const std::uint16_t *vram, int stride, int x, int y,
                            int w, int h);
// Restores every entry, newest first, and empties the journal.
void render_pass_journal_rollback(RenderPassVramJournal *j, std::uint16_t *vram, int stride);
void render_pass_journal_free(RenderPassVramJournal *j);

// A stereo pair stamped at guest cycle pair is fresh for 24 guest frames.
int render_pass_stereo_pair_fresh(std::uint64_t pair, std::uint64_t now, std::uint32_t cycles_per_vblank);
