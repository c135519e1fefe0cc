// Projection histories: two record arrays that swap each frame, a key index
// (open addressing on the record key, chains in capture order) used for
// pairing and for replay lookups, and the GTE hook that records or replaces.
// Every array is reserved at creation so the hook never allocates.

#include "gpu/present/projection_capture.h"

#include <cstdlib>
#include <cstring>

#include "devices/gte_hooks.h"
#include "psx_memory.h"

struct PsxProjectionHistory {
    uint32_t capacity;
    Projection *records[2];  // [current_slot] is the current frame
    uint32_t count[2];
    uint32_t current_slot;
    // Key index: slots of (key, first record), chained through next[] in
    // capture order. Built over either array.
    uint64_t *slot_keys;
    uint32_t *slot_heads;  // record + 1; 0 = empty slot
    uint32_t slot_mask;
    uint32_t *next;  // record + 1 of the next with the same key; 0 = end
    uint8_t *used;
    PsxProjectionStats counters;
    uint8_t capturing, replaying, has_history;
    double fraction;
    PsxProjectionHistory *link;
};

namespace {

constexpr uint32_t kMaxCapacity = 262144;
constexpr uint64_t kKeyBasis = 0x14650FB0739D0383ull;
constexpr uint64_t kKeyPrime = 0x100000001B3ull;
constexpr double kMaxBlendAngle = 1.2;

PsxProjectionHistory *s_histories;
PsxProjectionHistory *s_active;

int hook(CPUState *cpu, uint32_t command, int) { return psx_projection_command(cpu, command); }

void install_hook() { Tessary::GTE::g_gte_hooks.projection_command = hook; }
void clear_hook() { Tessary::GTE::g_gte_hooks.projection_command = nullptr; }

void deactivate(PsxProjectionHistory *h) {
    if (s_active == h) {
        s_active = nullptr;
        clear_hook();
    }
}

bool is_rtpt(uint32_t command) { return (command & 0x3F) == 0x30; }

uint64_t record_key(const Projection &r) {
    uint64_t h = kKeyBasis;
    const int n = is_rtpt(r.command) ? 6 : 2;
    const uint32_t head[2] = {r.pc, r.command};
    for (uint32_t w : head) h = (h ^ w) * kKeyPrime;
    for (int i = 0; i < n; ++i) h = (h ^ r.inputs[i]) * kKeyPrime;
    return h;
}

void fill_record(const CPUState *cpu, uint32_t command, Projection &r) {
    const bool rtpt = is_rtpt(command);
    r.inputs[0] = cpu->gte_data[0];
    r.inputs[1] = cpu->gte_data[1] & 0xFFFFu;
    r.inputs[2] = rtpt ? cpu->gte_data[2] : 0;
    r.inputs[3] = rtpt ? cpu->gte_data[3] & 0xFFFFu : 0;
    r.inputs[4] = rtpt ? cpu->gte_data[4] : 0;
    r.inputs[5] = rtpt ? cpu->gte_data[5] & 0xFFFFu : 0;
    r.pc = cpu->pc & 0x1FFFFFFFu;
    r.command = command;
    const uint32_t *c = cpu->gte_ctrl;
    for (int i = 0; i < 4; ++i) {
        r.current.rotation[2 * i] = int16_t(c[i] & 0xFFFF);
        r.current.rotation[2 * i + 1] = int16_t(c[i] >> 16);
    }
    r.current.rotation[8] = int16_t(c[4] & 0xFFFF);
    r.current.pad = 0;
    for (int i = 0; i < 3; ++i) r.current.translation[i] = int32_t(c[5 + i]);
    r.previous = PsxGuestMatrix{};
    r.has_previous = 0;
    r.key = record_key(r);
}

void load_matrix(CPUState *cpu, const PsxGuestMatrix &m) {
    uint32_t *c = cpu->gte_ctrl;
    for (int i = 0; i < 4; ++i)
        c[i] = uint32_t(uint16_t(m.rotation[2 * i])) | (uint32_t(uint16_t(m.rotation[2 * i + 1])) << 16);
    // RT33 is a 16-bit register; its upper half reads as the sign.
    c[4] = uint32_t(int32_t(m.rotation[8]));
    for (int i = 0; i < 3; ++i) c[5 + i] = uint32_t(m.translation[i]);
}

bool same_matrix(const PsxGuestMatrix &a, const PsxGuestMatrix &b) {
    return std::memcmp(a.rotation, b.rotation, sizeof a.rotation) == 0 &&
           std::memcmp(a.translation, b.translation, sizeof a.translation) == 0;
}

bool same_command(const Projection &a, const Projection &b) {
    return a.pc == b.pc && a.command == b.command && std::memcmp(a.inputs, b.inputs, sizeof a.inputs) == 0;
}

void index_clear(PsxProjectionHistory *h) {
    std::memset(h->slot_heads, 0, (size_t(h->slot_mask) + 1) * sizeof(uint32_t));
}

// Indexes `count` records of array `slot`; chains keep capture order.
void index_build(PsxProjectionHistory *h, uint32_t slot) {
    index_clear(h);
    const Projection *r = h->records[slot];
    for (uint32_t i = h->count[slot]; i-- > 0;) {
        uint32_t s = uint32_t(r[i].key) & h->slot_mask;
        while (h->slot_heads[s] && h->slot_keys[s] != r[i].key) s = (s + 1) & h->slot_mask;
        h->next[i] = h->slot_heads[s];
        h->slot_keys[s] = r[i].key;
        h->slot_heads[s] = i + 1;
    }
}

// The first record (+1) with this key, or 0.
uint32_t index_find(const PsxProjectionHistory *h, uint64_t key) {
    uint32_t s = uint32_t(key) & h->slot_mask;
    while (h->slot_heads[s]) {
        if (h->slot_keys[s] == key) return h->slot_heads[s];
        s = (s + 1) & h->slot_mask;
    }
    return 0;
}

double pair_score(const PsxGuestMatrix &a, const PsxGuestMatrix &b) {
    double score = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = double(int64_t(a.translation[i]) - b.translation[i]);
        score += d * d;
    }
    for (int i = 0; i < 9; ++i) {
        const double d = (double(a.rotation[i]) - b.rotation[i]) / 16.0;
        score += d * d;
    }
    return score;
}

void empty_records(PsxProjectionHistory *h) {
    h->count[0] = h->count[1] = 0;
    index_clear(h);
    std::memset(h->used, 0, h->capacity);
    h->counters = PsxProjectionStats{};
    h->capturing = h->replaying = h->has_history = 0;
}

void pair_with_previous(PsxProjectionHistory *h, double step_limit) {
    const uint32_t cur = h->current_slot, prev = cur ^ 1u;
    index_build(h, prev);
    std::memset(h->used, 0, h->count[prev]);
    Projection *p = h->records[prev];
    Projection *c = h->records[cur];
    for (uint32_t i = 0; i < h->count[cur]; ++i) {
        Projection &r = c[i];
        uint32_t best = 0;
        double best_score = 0.0;
        for (uint32_t at = index_find(h, r.key); at; at = h->next[at - 1]) {
            const uint32_t j = at - 1;
            if (h->used[j] || !same_command(p[j], r)) continue;
            const double score = pair_score(p[j].current, r.current);
            if (!best || score < best_score) {
                best = at;
                best_score = score;
            }
        }
        if (!best) {
            ++h->counters.unmatched;
            continue;
        }
        h->used[best - 1] = 1;
        r.previous = p[best - 1].current;
        bool step_ok = true;
        for (int k = 0; k < 3; ++k) {
            const double d = double(int64_t(r.current.translation[k]) - r.previous.translation[k]);
            if (d > step_limit || -d > step_limit) step_ok = false;
        }
        PsxGuestMatrix scratch;
        if (!step_ok || !psx_motion_blend_matrix(&r.previous, &r.current, 0.5, kMaxBlendAngle, &scratch)) {
            r.has_previous = 0;
            ++h->counters.rejected;
            continue;
        }
        r.has_previous = 1;
        ++h->counters.blendable;
        if (!same_matrix(r.previous, r.current)) ++h->counters.moving;
    }
}

}  // namespace

extern "C" {

PsxProjectionHistory *psx_projection_create(uint32_t capacity) {
    if (capacity < 1 || capacity > kMaxCapacity) return nullptr;
    auto *h = static_cast<PsxProjectionHistory *>(std::calloc(1, sizeof(PsxProjectionHistory)));
    if (!h) return nullptr;
    h->capacity = capacity;
    uint32_t slots = 2;
    while (slots < 2 * capacity) slots <<= 1;
    h->slot_mask = slots - 1;
    h->records[0] = static_cast<Projection *>(std::calloc(capacity, sizeof(Projection)));
    h->records[1] = static_cast<Projection *>(std::calloc(capacity, sizeof(Projection)));
    h->slot_keys = static_cast<uint64_t *>(std::calloc(slots, sizeof(uint64_t)));
    h->slot_heads = static_cast<uint32_t *>(std::calloc(slots, sizeof(uint32_t)));
    h->next = static_cast<uint32_t *>(std::calloc(capacity, sizeof(uint32_t)));
    h->used = static_cast<uint8_t *>(std::calloc(capacity, 1));
    h->fraction = 1.0;
    if (!h->records[0] || !h->records[1] || !h->slot_keys || !h->slot_heads || !h->next || !h->used) {
        std::free(h->records[0]);
        std::free(h->records[1]);
        std::free(h->slot_keys);
        std::free(h->slot_heads);
        std::free(h->next);
        std::free(h->used);
        std::free(h);
        return nullptr;
    }
    h->link = s_histories;
    s_histories = h;
    return h;
}

void psx_projection_destroy(PsxProjectionHistory *h) {
    if (!h) return;
    psx_projection_invalidate(h);
    for (PsxProjectionHistory **p = &s_histories; *p; p = &(*p)->link)
        if (*p == h) {
            *p = h->link;
            break;
        }
    std::free(h->records[0]);
    std::free(h->records[1]);
    std::free(h->slot_keys);
    std::free(h->slot_heads);
    std::free(h->next);
    std::free(h->used);
    std::free(h);
}

void psx_projection_invalidate(PsxProjectionHistory *h) {
    if (!h) return;
    deactivate(h);
    empty_records(h);
}

void psx_projection_reset_session(void) {
    for (PsxProjectionHistory *h = s_histories; h; h = h->link) {
        if (s_active == h) s_active = nullptr;
        empty_records(h);
    }
    clear_hook();
}

void psx_projection_capture_begin(PsxProjectionHistory *h) {
    if (!h || g_psx_render_pass_active) return;
    h->current_slot ^= 1u;
    h->count[h->current_slot] = 0;
    // The index described the array that is now the previous one.
    index_clear(h);
    s_active = h;
    h->capturing = 1;
    h->replaying = 0;
    h->counters = PsxProjectionStats{};
    install_hook();
}

void psx_projection_capture_end(PsxProjectionHistory *h, uint32_t stamp_delta, double max_step) {
    if (!h) return;
    h->capturing = 0;
    deactivate(h);
    const uint32_t cur = h->current_slot;
    h->counters.captures = h->count[cur];
    index_clear(h);
    const bool clean = h->counters.dropped == 0 && h->count[cur] > 0;
    if (!h->has_history || stamp_delta < 1 || stamp_delta > 8) {
        h->counters.unmatched = h->counters.captures;
        h->has_history = clean;
    } else if (h->counters.dropped) {
        h->has_history = 0;
        h->counters.unmatched = h->counters.captures;
    } else {
        pair_with_previous(h, double(stamp_delta) * max_step);
        h->has_history = clean;
    }
    index_build(h, cur);
}

void psx_projection_replay_begin(PsxProjectionHistory *h, uint32_t fraction) {
    if (!h || !g_psx_render_pass_active) return;
    h->replaying = 1;
    h->capturing = 0;
    std::memset(h->used, 0, h->count[h->current_slot]);
    h->counters.replaced = 0;
    s_active = h;
    install_hook();
    h->fraction = double(fraction < 65536u ? fraction : 65536u) / 65536.0;
}

void psx_projection_replay_end(PsxProjectionHistory *h) {
    if (!h) return;
    h->replaying = 0;
    deactivate(h);
}

void psx_projection_stats(const PsxProjectionHistory *h, PsxProjectionStats *out) {
    if (!out) return;
    *out = h ? h->counters : PsxProjectionStats{};
}

int psx_projection_command(CPUState *cpu, uint32_t command) {
    PsxProjectionHistory *h = s_active;
    const uint32_t op = command & 0x3F;
    if (!h || !cpu || (op != 0x01 && op != 0x30)) return 0;
    if (h->replaying && !g_psx_render_pass_active) {
        // The pass is over: replay ends with it.
        h->replaying = 0;
        deactivate(h);
        return 0;
    }
    if (h->capturing) {
        if (g_psx_render_pass_active) return 0;
        const uint32_t cur = h->current_slot;
        if (h->count[cur] >= h->capacity) {
            ++h->counters.dropped;
            return 0;
        }
        fill_record(cpu, command, h->records[cur][h->count[cur]++]);
        return 0;
    }
    if (!h->replaying) return 0;
    Projection live;
    fill_record(cpu, command, live);
    const Projection *r = h->records[h->current_slot];
    for (uint32_t at = index_find(h, live.key); at; at = h->next[at - 1]) {
        const uint32_t j = at - 1;
        if (h->used[j] || !same_command(r[j], live) || !same_matrix(r[j].current, live.current)) continue;
        h->used[j] = 1;
        if (!r[j].has_previous || same_matrix(r[j].previous, r[j].current)) return 0;
        PsxGuestMatrix blended;
        psx_motion_blend_matrix(&r[j].previous, &r[j].current, h->fraction, kMaxBlendAngle, &blended);
        load_matrix(cpu, blended);
        ++h->counters.replaced;
        return 1;
    }
    return 0;
}

}  // extern "C"
