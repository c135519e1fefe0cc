// Root counters stepped against guest cycles. Each counter advances by whole
// ticks of its clock source; the prescaler remainders carry the cycles that
// have not made a tick yet, so stepping in slices of any size gives the same
// result as stepping cycle by cycle.

#include "devices/timers.h"

#include "devices/device_neighbours.h"
#include "devices/section_fields.h"
#include "devices/video_timing.h"

namespace {

struct Counter {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;
};

constexpr uint32_t kTimersBase = 0x1F801100u;
constexpr uint32_t kEnd = 0x1F801130u;
constexpr uint32_t kIrqBit[3] = {4, 5, 6};

constexpr uint32_t kModeResetOnTarget = 1u << 3;
constexpr uint32_t kModeIrqTarget = 1u << 4;
constexpr uint32_t kModeIrqWrap = 1u << 5;
constexpr uint32_t kModeRepeat = 1u << 6;
constexpr uint32_t kModeToggle = 1u << 7;
constexpr uint32_t kModeNoRequest = 1u << 10;
constexpr uint32_t kModeReachedTarget = 1u << 11;
constexpr uint32_t kModeReachedWrap = 1u << 12;

Counter s_timers[3];
uint32_t s_frac[3];

// Cycles the counters have been given but not yet stepped, and how many
// cycles from where they stand the next request fires (0: not known). While
// the owed cycles stay short of that firing, stepping them later in one
// slice gives what stepping them now would (slices of any size count the
// same), so the step is put off until a request fires or something looks at
// a counter. A counter on the line clock steps at once: its period comes
// from the video timing, which may change in between.
uint64_t s_timers_owed;
uint64_t s_timers_fire_in;

// The 48-byte save-state section: one register of every counter, then the
// next (counts, modes, targets, toggle phases), then the three prescaler
// remainders.
enum : uint8_t { kCounters, kRemainders };

constexpr auto kSectionFields = section_fields::list({
    SECTION_FIELD(kCounters, Counter, count, 2).elements(3, sizeof(Counter)),
    SECTION_FIELD(kCounters, Counter, mode, 4).elements(3, sizeof(Counter)),
    SECTION_FIELD(kCounters, Counter, target, 2).elements(3, sizeof(Counter)),
    SECTION_FIELD(kCounters, Counter, toggle, 4).elements(3, sizeof(Counter)).range(0, 1),
    // A remainder is always below its divider's longest period: 5, a PAL
    // line (2157 cycles), 8.
    section_fields::value<uint32_t>("dot-clock remainder", kRemainders, 0, 4).range(0, 4),
    section_fields::value<uint32_t>("line remainder", kRemainders, 4, 4).range(0, 2156),
    section_fields::value<uint32_t>("divide-by-8 remainder", kRemainders, 8, 4).range(0, 7),
});
constexpr section_fields::Group kTimersSection[] = {kSectionFields};
static_assert(section_fields::bytes(kTimersSection) == TIMERS_SNAPSHOT_BYTES);

void fire(int i) {
    Counter &t = s_timers[i];
    ++g_timer_irq_fired[i];
    if (t.mode & kModeToggle) {
        t.toggle ^= 1u;
        if (t.toggle) {
            t.mode &= ~kModeNoRequest;
            device_irq_raise(kIrqBit[i], uint32_t(i));
        } else {
            t.mode |= kModeNoRequest;
        }
    } else {
        t.mode &= ~kModeNoRequest;
        device_irq_raise(kIrqBit[i], uint32_t(i));
        t.mode |= kModeNoRequest;
    }
    if (!(t.mode & kModeRepeat)) t.mode &= ~(kModeIrqTarget | kModeIrqWrap);
    g_core_debug_hooks.event_ring_record_aux(10, 24 + i, t.count);
}

// Ticks to the target (a full period when the count already equals it).
inline uint32_t ticks_to_target(const Counter &t) {
    const uint32_t d = uint16_t(t.target - t.count);
    return d == 0 ? 0x10000u : d;
}

// Ticks from a count of 0 back to 0: to the target when the counter resets
// there (a target of 0 is a full period), else the whole 16-bit range.
inline uint32_t ticks_per_cycle(const Counter &t) {
    return ((t.mode & kModeResetOnTarget) && t.target != 0) ? t.target : 0x10000u;
}

// Steps counter t by k ticks; its requests fire as counter i (none when i
// is negative: a copy looked at from another thread).
void step_counter_on(Counter &t, int i, uint64_t k) {
    // With no request to fire, a counter at 0 only comes back to 0 every
    // cycle, and its reached flags are set once one whole cycle has run:
    // every cycle after the first leaves it as it was, so they are skipped.
    const bool fires = i >= 0 && (t.mode & (kModeIrqTarget | kModeIrqWrap));
    while (k > 0) {
        if (!fires && t.count == 0) {
            const uint32_t cycle = ticks_per_cycle(t);
            if (k >= 2ull * cycle) k = cycle + k % cycle;
        }
        const uint32_t d = ticks_to_target(t);
        const uint32_t w = 0x10000u - t.count;
        uint64_t s = k;
        if (s > d) s = d;
        if (s > w) s = w;
        t.count = uint16_t(t.count + s);
        k -= s;
        if (s == d) {
            t.mode |= kModeReachedTarget;
            if ((t.mode & kModeIrqTarget) && i >= 0) fire(i);
            if (t.mode & kModeResetOnTarget) t.count = 0;
        }
        if (s == w) {
            t.mode |= kModeReachedWrap;
            if ((t.mode & kModeIrqWrap) && i >= 0) fire(i);
        }
    }
}

void step_counter(int i, uint64_t k) { step_counter_on(s_timers[i], i, k); }

// Divider period of counter i in guest cycles (1 for the system clock).
inline uint32_t period(int i) {
    const uint32_t m = s_timers[i].mode;
    switch (i) {
        case 0:
            return (m & 0x100u) ? 5u : 1u;
        case 1:
            return (m & 0x100u) ? uint32_t(g_psx_hblank_cycles) : 1u;
        default:
            return (m & 0x200u) ? 8u : 1u;
    }
}

// Ticks of counter i in `cycles` more cycles from the remainder *frac,
// which is left with what stays over.
uint64_t counter_ticks(int i, uint64_t cycles, uint32_t *frac) {
    const uint32_t p = period(i);
    if (p <= 1) return cycles;
    const uint64_t sum = uint64_t(*frac) + cycles;
    *frac = uint32_t(sum % p);
    return sum / p;
}

void counters_step(uint64_t cycles) {
    for (int i = 0; i < 3; ++i) step_counter(i, counter_ticks(i, cycles, &s_frac[i]));
}

// Counter i as stepping what it owes would leave it, without stepping it:
// what another thread may look at (the owed cycles fire nothing).
Counter counter_view(int i) {
    Counter t = s_timers[i];
    uint32_t frac = s_frac[i];
    step_counter_on(t, -1, counter_ticks(i, s_timers_owed, &frac));
    return t;
}

uint32_t counters_cycles_to_request(uint32_t imask);

// Steps the owed cycles; the next firing is then looked up afresh.
void counters_settle() {
    if (s_timers_owed) {
        const uint64_t k = s_timers_owed;
        s_timers_owed = 0;
        counters_step(k);
    }
    s_timers_fire_in = 0;
}

}  // namespace

extern "C" {

uint64_t g_timer_irq_fired[3];

void timers_init(void) {
    s_timers_owed = 0;
    s_timers_fire_in = 0;
    for (int i = 0; i < 3; ++i) {
        s_timers[i] = Counter{};
        s_frac[i] = 0;
    }
}

uint32_t timers_read(uint32_t address) {
    if (address < kTimersBase || address >= kEnd) return 0;
    counters_settle();
    Counter &t = s_timers[(address - kTimersBase) >> 4];
    switch (address & 0xFu) {
        case 0:
            return t.count;
        case 4: {
            const uint32_t v = t.mode;
            t.mode &= ~(kModeReachedTarget | kModeReachedWrap);
            return v;
        }
        case 8:
            return t.target;
        default:
            return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    if (address < kTimersBase || address >= kEnd) return;
    counters_settle();
    const int i = int((address - kTimersBase) >> 4);
    Counter &t = s_timers[i];
    switch (address & 0xFu) {
        case 0:
            t.count = uint16_t(value);
            break;
        case 4:
            t.mode = (value & 0x3FFu) | kModeNoRequest;
            t.count = 0;
            t.toggle = 0;
            s_frac[i] = 0;
            g_core_debug_hooks.event_ring_record_aux(9, 24 + i, t.target);
            break;
        case 8:
            t.target = uint16_t(value);
            break;
        default:
            break;
    }
}

void timers_advance(uint32_t cycles) {
    if (cycles == 0) return;
    if (s_timers[1].mode & 0x100u) {
        counters_settle();
        counters_step(cycles);
        return;
    }
    if (s_timers_fire_in == 0) {
        counters_settle();
        s_timers_fire_in = uint64_t(counters_cycles_to_request(0xFFFFFFFFu)) + 1;
    }
    s_timers_owed += cycles;
    // The owed cycles reach a firing: step them now, so that it fires in
    // this step as it would have.
    if (s_timers_owed + 1 >= s_timers_fire_in) counters_settle();
}

uint32_t timers_cycles_to_irq(uint32_t imask) {
    // Every counter asked about: the answer from where the counters stand,
    // less what they owe (which stays short of the firing).
    if (s_timers_owed && (imask & 0x70u) == 0x70u && s_timers_fire_in != 0) {
        const uint64_t d = s_timers_fire_in - 1;
        return d >= 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(d - s_timers_owed);
    }
    counters_settle();
    return counters_cycles_to_request(imask);
}

}  // extern "C"

namespace {

uint32_t counters_cycles_to_request(uint32_t imask) {
    uint64_t best = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i) {
        const Counter &t = s_timers[i];
        if (!(imask & (1u << kIrqBit[i]))) continue;
        const bool on_target = (t.mode & kModeIrqTarget) != 0;
        const bool on_wrap = (t.mode & kModeIrqWrap) != 0;
        if (!on_target && !on_wrap) continue;
        const uint32_t w = 0x10000u - t.count;
        uint32_t ticks = w;
        if (on_target) {
            ticks = ticks_to_target(t);
            if (on_wrap && w <= ticks) ticks = w;
        }
        const uint64_t product = uint64_t(ticks) * period(i);
        const uint64_t c = s_frac[i] >= product ? 0 : product - s_frac[i];
        if (c < best) best = c;
    }
    return uint32_t(best);
}

}  // namespace

extern "C" {

void timers_tick(uint32_t steps) {
    counters_settle();
    // Counter 0: the system clock only; the dot clock is not stepped here.
    // A counter stepped by n ticks at once fires as it would tick by tick.
    if (!(s_timers[0].mode & 0x100u)) step_counter(0, steps);
    if (s_timers[1].mode & 0x100u) {
        if (g_psx_lines_per_frame > 0) step_counter(1, uint64_t(g_psx_lines_per_frame));
    } else {
        step_counter(1, steps);
    }
    step_counter(2, (s_timers[2].mode & 0x200u) ? (steps >> 3) : steps);
}

void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]) {
    counters_settle();
    for (int i = 0; i < 3; ++i) {
        count[i] = s_timers[i].count;
        mode[i] = s_timers[i].mode;
        target[i] = s_timers[i].target;
        toggle[i] = s_timers[i].toggle;
        frac[i] = s_frac[i];
    }
}

void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]) {
    s_timers_owed = 0;
    s_timers_fire_in = 0;
    for (int i = 0; i < 3; ++i) {
        s_timers[i].count = count[i];
        s_timers[i].mode = mode[i];
        s_timers[i].target = target[i];
        s_timers[i].toggle = toggle[i];
        s_frac[i] = frac[i];
    }
}

void timers_snapshot_write(uint8_t out[TIMERS_SNAPSHOT_BYTES]) {
    counters_settle();
    section_fields::write(kTimersSection, {s_timers, s_frac}, out);
}

int timers_snapshot_read(const uint8_t *data, uint32_t len) {
    if (!data || len != TIMERS_SNAPSHOT_BYTES) return 0;
    if (section_fields::first_fault(kTimersSection, data)) return 0;
    s_timers_owed = 0;
    s_timers_fire_in = 0;
    section_fields::read(kTimersSection, {s_timers, s_frac}, data);
    return 1;
}

void timers_get_debug(uint32_t index, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired) {
    if (index > 2) return;
    const Counter t = counter_view(int(index));
    if (count) *count = t.count;
    if (target) *target = t.target;
    if (mode) *mode = t.mode;
    if (fired) *fired = g_timer_irq_fired[index];
}

}  // extern "C"
