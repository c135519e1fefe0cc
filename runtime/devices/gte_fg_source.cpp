// Frame-generation vertex sources: while frame generation runs, every vertex
// RTPS and RTPT project is recorded in a ring with a stable identity (a hash
// of the projecting code address and the model-space vertex), its view-space
// position and projection distance, and indexed by the integer screen point
// it landed on; a point keeps up to two distinct vertices per frame and
// becomes ambiguous at the third.

#include <cstdlib>
#include <cstring>

#include "base/fnv1a.h"
#include "devices/gte_hooks.h"
#include "devices/gte_precision.h"
#include "devices/gte_projection_state.h"
#include "devices/gte_screen_grid.h"
#include "devices/gte_state.h"

namespace {

using gte_screen_grid::kSide;
constexpr uint32_t kRingSize = 0x20000;
constexpr uint32_t kMaxAge = 4;

struct FgRing {
    uint32_t id, hash, source;
    int32_t vx, vy, vz, h;
};
struct FgCell {
    uint32_t primary, secondary, tag;  // tag: stamp x 2 + ambiguous bit
};
static_assert(sizeof(FgRing) == 28 && sizeof(FgCell) == 12, "source record layouts");

FgRing *s_fgsrc_ring = nullptr;
FgCell *s_fgsrc = nullptr;
uint32_t s_fgsrc_seq = 0;

inline uint32_t fg_frame_now() {
    using Tessary::GTE::g_gte_hooks;
    return g_gte_hooks.frame_count ? g_gte_hooks.frame_count() : 0;
}

using gte_screen_grid::in_grid;

inline const FgRing *record_of(uint32_t id) {
    const FgRing &r = s_fgsrc_ring[id & (kRingSize - 1)];
    return id != 0 && r.id == id ? &r : nullptr;
}

inline bool near2(const FgRing &a, const FgRing &b) {
    auto close = [](int32_t p, int32_t q) { return int64_t(p) - q >= -2 && int64_t(p) - q <= 2; };
    return close(a.vx, b.vx) && close(a.vy, b.vy) && close(a.vz, b.vz);
}

uint32_t identity(uint32_t source, int16_t vx, int16_t vy, int16_t vz) {
    uint8_t bytes[16];
    const uint32_t words[4] = {source, uint16_t(vx), uint16_t(vy), uint16_t(vz)};
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
    const uint32_t h = fnv1a32(bytes, sizeof bytes);
    return h == 0 ? 1 : h;
}

int32_t row(const Tessary::GTE::GTEState &s, int r, const int16_t *v) {
    const auto m = [&](int i) -> int64_t {
        const uint32_t w = s.rt[i >> 1];
        return int16_t((i & 1) ? (w >> 16) : (w & 0xFFFFu));
    };
    const int64_t sum = int64_t(s.tr[r]) * 4096 + m(3 * r) * v[0] + m(3 * r + 1) * v[1] + m(3 * r + 2) * v[2];
    return int32_t(sum >> 12);
}

void note(const Tessary::GTE::GTEState &s, uint32_t sxy, uint32_t source, int vertex) {
    const int32_t sx = int16_t(sxy & 0xFFFFu), sy = int16_t(sxy >> 16);
    if (!in_grid(sx) || !in_grid(sy)) return;
    uint32_t id = s_fgsrc_seq + 1;
    if (id == 0) id = 1;
    s_fgsrc_seq = id;
    const int16_t *v = &s.v[3 * vertex];
    FgRing &r = s_fgsrc_ring[id & (kRingSize - 1)];
    r = FgRing{id,           identity(source, v[0], v[1], v[2]),    source, row(s, 0, v), row(s, 1, v),
               row(s, 2, v), int32_t(Tessary::GTE::gte_h_scaled(s))};
    FgCell &c = s_fgsrc[uint32_t(sy + 1024) * kSide + uint32_t(sx + 1024)];
    const uint32_t f = (fg_frame_now() + 1) & 0x7FFFFFFFu;
    if ((c.tag >> 1) != f) {
        c = FgCell{id, 0, f * 2};
        return;
    }
    if (const FgRing *p = record_of(c.primary); p && near2(*p, r)) {
        if (r.hash < p->hash) c.primary = id;
        return;
    }
    if (c.secondary == 0) {
        c.secondary = id;
        return;
    }
    if (const FgRing *q = record_of(c.secondary); q && near2(*q, r)) {
        if (r.hash < q->hash) c.secondary = id;
        return;
    }
    c.tag |= 1u;
}

}  // namespace

extern "C" int gte_fg_source_set(int on) {
    if (!on) {
        std::free(s_fgsrc);
        std::free(s_fgsrc_ring);
        s_fgsrc = nullptr;
        s_fgsrc_ring = nullptr;
        return 0;
    }
    if (s_fgsrc) return 1;
    s_fgsrc = static_cast<FgCell *>(std::calloc(size_t(kSide) * kSide, sizeof(FgCell)));
    s_fgsrc_ring = static_cast<FgRing *>(std::calloc(kRingSize, sizeof(FgRing)));
    if (!s_fgsrc || !s_fgsrc_ring) {
        std::free(s_fgsrc);
        std::free(s_fgsrc_ring);
        s_fgsrc = nullptr;
        s_fgsrc_ring = nullptr;
        return 0;
    }
    return 1;
}

extern "C" int gte_fg_source_enabled(void) { return s_fgsrc ? 1 : 0; }

extern "C" int gte_fg_source_lookup(uint32_t xy, GteFgSourceRecord out[2]) {
    if (!s_fgsrc) return 0;
    const int32_t sx = int16_t(xy & 0xFFFFu), sy = int16_t(xy >> 16);
    if (!in_grid(sx) || !in_grid(sy)) return 0;
    const FgCell &c = s_fgsrc[uint32_t(sy + 1024) * kSide + uint32_t(sx + 1024)];
    if (c.primary == 0 || (c.tag & 1u)) return 0;
    if (((fg_frame_now() - (c.tag >> 1) + 1) & 0x7FFFFFFFu) > kMaxAge) return 0;
    int n = 0;
    for (uint32_t id : {c.primary, c.secondary}) {
        const FgRing *r = record_of(id);
        if (!r) continue;
        out[n++] = GteFgSourceRecord{r->hash, r->source, r->vx, r->vy, r->vz, r->h};
    }
    return n;
}

// After RTPS (op 0x01) or RTPT (op 0x30): the projected points with the
// caller's return address as their source.
extern "C" void gte_fg_source_note_command(CPUState *cpu, uint32_t op) {
    if (!s_fgsrc) return;
    Tessary::GTE::GTEState s;
    Tessary::GTE::gte_unpack(cpu, s);
    const uint32_t source = cpu->gpr[31] & 0x1FFFFFFFu;
    if (op == 0x30) {
        for (int i = 0; i < 3; ++i) note(s, s.sxy[i], source, i);
    } else {
        note(s, s.sxy[2], source, 0);
    }
}
