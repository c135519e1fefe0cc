// Angular visibility tests widened for the wide view: view half-angle
// constants (Q12) replaced by the angle whose tangent is larger by the
// widening factor, and cosine cone tests repeated in 3D with a horizontally
// widened cone, a guard band, hysteresis per (site, object) pair and a guard
// that keeps the game's fixed-size object queues from overfilling.

#include <cmath>
#include <cstring>

#include "gpu/core/gpu_ws_sites.h"
#include "gpu/core/gpu_ws_sites_internal.h"
#include "gpu/core/gpu_ws_state.h"
#include "psx_memory.h"

namespace {

using ws_sites_detail::kSiteMask;
// Caps both site tables; the setters drop entries past it and the lookups scan linearly.
constexpr int kConeSiteCap = 256;
// Must stay a power of two, since track() uses kTrackSize - 1 as a mask.
constexpr int kTrackSize = 512;
constexpr uint32_t kStaleFrames = 120;

// Both fields must match, so another instruction loaded at the same address is left alone.
struct AngleSite {
    uint32_t address, word;
};
AngleSite ws_angle_sites[kConeSiteCap];
int32_t ws_angle_n = 0;
uint64_t ws_angle_calls = 0, ws_angle_43_identity = 0;
int32_t ws_angle_max_vanilla = 0, ws_angle_max_widened = 0;

// The order is visible outside: both counter getters copy by index. Each call counts kCalls plus
// exactly one of the other outcomes.
enum Counter {
    kCalls,
    kIdentity43,
    kVanillaKeep,
    kVisibleKeep,
    kGuardKeep,
    kHysteresisKeep,
    kOutsideReject,
    kQueueReject,
    kCounterCount
};

// The cosine is in 1/1024 units; the *_reg fields index the CPU registers that hold the object
// address and its camera-relative coordinates at the site.
struct ConeSite {
    uint32_t address, word;
    int32_t cosine;
    uint8_t object_reg, x_reg, z_reg, y_reg, queue_guard;
    uint64_t counters[kCounterCount];
};
ConeSite ws_aspect_cone_sites[kConeSiteCap];
int32_t ws_aspect_cone_n = 0;
// Guest address of the view direction, read as three signed Q12 halfwords in the order x, z, y.
uint32_t ws_aspect_cone_forward_addr = 0;
int32_t ws_aspect_cone_forward_offsets[3] = {0, 2, 4};
int32_t ws_aspect_cone_object_type_offset = 0;
int32_t ws_aspect_cone_hysteresis_pixels = 0;
int32_t ws_aspect_cone_queue_reserve = 0;
uint32_t ws_aspect_cone_queue_count_addrs[3];
uint32_t ws_aspect_cone_queue_capacities[3];
uint32_t ws_aspect_cone_queue_type_masks[3];

// Remembers whether the pair was last kept, which is what allows the hysteresis test. An object of
// 0 marks a free slot.
struct TrackEntry {
    uint32_t site, object, last_frame;
    uint8_t inside;
};
TrackEntry ws_aspect_cone_state[kTrackSize];
// Set by wide calls, so that the first 4:3 call afterwards clears the tracked pairs once rather
// than on every call.
int32_t ws_aspect_cone_wide_latched = 0;
uint64_t ws_aspect_cone_counters[kCounterCount];
uint32_t ws_aspect_cone_queue_highwater[3];

using ws_sites_detail::s16;

// Pixels on the game's screen expressed on a 320-pixel screen, as the
// normalised margin is.
int32_t normalise_320(int32_t pixels) {
    const int64_t h = ws_cull_half_width();
    // Also avoids dividing by zero. With a half width of 256, 10 pixels give (1600 + 128) / 256 =
    // 6.
    if (h == 160 || h <= 0) return pixels;
    return int32_t((int64_t(pixels) * 160 + h / 2) / h);
}

void count_cone(ConeSite &s, Counter c) {
    ++ws_aspect_cone_counters[c];
    ++s.counters[c];
}

// Probes eight slots from the hashed position and takes the first that matches, is free or is
// stale. A new entry starts with inside = 0, so it gets no hysteresis until it has been kept once.
TrackEntry &track(uint32_t site, uint32_t object) {
    const uint32_t now = ws_frame_now();
    const uint32_t h = ((object >> 2) * 0x9E3779B1u) ^ ((site >> 2) * 0x85EBCA77u);
    TrackEntry *oldest = nullptr;
    for (uint32_t j = 0; j < 8; ++j) {
        TrackEntry &e = ws_aspect_cone_state[(h + j) & (kTrackSize - 1)];
        if (e.site == site && e.object == object) {
            e.last_frame = now;
            return e;
        }
        // The unsigned difference stays correct when the frame counter wraps.
        if (e.object == 0 || now - e.last_frame > kStaleFrames) {
            e = TrackEntry{site, object, now, 0};
            return e;
        }
        if (!oldest || now - e.last_frame > now - oldest->last_frame) oldest = &e;
    }
    *oldest = TrackEntry{site, object, now, 0};
    // With all eight slots live, the pair unused for longest loses its history.
    return *oldest;
}

// The queue guard for a keep in the guard or hysteresis band: true when the
// object may be kept without filling its queue past the reserve.
bool queue_allows(uint32_t object) {
    if (object == 0) return false;
    const uint32_t t = psx_read_byte(object + uint32_t(ws_aspect_cone_object_type_offset));
    // Types above 31 have no bit in the masks, and shifting by them would be undefined.
    if (t > 31) return true;
    int k = -1;
    for (int q = 0; q < 3; ++q) {
        // If several masks contain the type, the lowest queue index wins.
        if (ws_aspect_cone_queue_type_masks[q] & (1u << t)) {
            k = q;
            break;
        }
    }
    if (k < 0) return true;
    const uint32_t cap = ws_aspect_cone_queue_capacities[k], addr = ws_aspect_cone_queue_count_addrs[k];
    if (cap == 0 || addr == 0) return true;
    const uint32_t reserve = uint32_t(ws_aspect_cone_queue_reserve);
    // Prevents the unsigned cap - reserve below from wrapping. With capacity 64 and reserve 8, a
    // count of 55 still admits the object and 56 does not.
    if (reserve >= cap) return false;
    return (psx_read_half(addr) & 0xFFFFu) < cap - reserve;
}

// Returns the game's own convention: 0 keeps the object, 1 rejects it.
int keep_or_queue_reject(ConeSite &s, TrackEntry &e, Counter keep, uint32_t object) {
    if (s.queue_guard && !queue_allows(object)) {
        count_cone(s, kQueueReject);
        // Forgets the pair, so a refused object cannot come back through the hysteresis band
        // alone.
        e.inside = 0;
        return 1;
    }
    count_cone(s, keep);
    e.inside = 1;
    return 0;
}

// Compares the address only; aspect_cone_site has already checked the instruction word when it was
// given one.
ConeSite *cone_site_at(uint32_t pc) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_aspect_cone_n; ++i)
        if (ws_aspect_cone_sites[i].address == key) return &ws_aspect_cone_sites[i];
    return nullptr;
}

int widen_counted(int a) {
    ++ws_angle_calls;
    const int m = psx_ws_x_margin_320();
    if (m <= 0) {
        ++ws_angle_43_identity;
        return a;
    }
    const int widened = psx_ws_widen_angle_q12(a, m);
    if (a > ws_angle_max_vanilla) ws_angle_max_vanilla = a;
    if (widened > ws_angle_max_widened) ws_angle_max_widened = widened;
    return widened;
}

}  // namespace

namespace ws_sites_detail {

// The angle is the signed 16-bit immediate in the instruction itself. A null out only asks whether
// the site is listed, without touching the counters.
int angle_site(uint32_t pc, uint32_t insn, int *out) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_angle_n; ++i) {
        if (ws_angle_sites[i].address != key || ws_angle_sites[i].word != insn) continue;
        if (out) *out = widen_counted(s16(insn));
        return 1;
    }
    return 0;
}

int aspect_cone_site(CPUState *cpu, uint32_t pc, uint32_t insn, int game_result, int *out) {
    const uint32_t key = pc & kSiteMask;
    for (int32_t i = 0; i < ws_aspect_cone_n; ++i) {
        const ConeSite &s = ws_aspect_cone_sites[i];
        // An insn of 0 means the word is unknown and the address alone decides.
        if (s.address != key || (insn != 0 && s.word != insn)) continue;
        if (out) {
            const uint32_t *r = cpu->gpr;
            *out = psx_ws_aspect_cone_result(pc, game_result, r[s.object_reg], s16(r[s.x_reg]),
                                             s16(r[s.z_reg]), s16(r[s.y_reg]));
        }
        return 1;
    }
    return 0;
}

bool angle_cone_present() { return ws_angle_n > 0 || ws_aspect_cone_n > 0; }

// Only addresses go in, so a filter hit still needs the word comparison in the lookups above.
void angle_cone_filter(uint64_t *filter) {
    for (int32_t i = 0; i < ws_angle_n; ++i) filter_add(filter, ws_angle_sites[i].address);
    for (int32_t i = 0; i < ws_aspect_cone_n; ++i) filter_add(filter, ws_aspect_cone_sites[i].address);
}

}  // namespace ws_sites_detail

extern "C" {

// A null array or a count of zero or less empties the table. Addresses are masked here because
// lookups compare them with a masked pc.
void gpu_ws_set_angle_sites(const uint32_t *addresses, const uint32_t *words, int count) {
    const int n = addresses && words ? (count < 0 ? 0 : (count > kConeSiteCap ? kConeSiteCap : count)) : 0;
    for (int i = 0; i < n; ++i) ws_angle_sites[i] = {addresses[i] & kSiteMask, words[i]};
    ws_angle_n = n;
    ws_angle_calls = ws_angle_43_identity = 0;
    ws_angle_max_vanilla = ws_angle_max_widened = 0;
    gpu_ws_sites_refresh();
}

int psx_ws_angle_widen(int angle) { return widen_counted(angle); }

// In Q12, 4096 is a full turn. For a = 512 (45 degrees) and m = 53, the tangent 1 becomes 213 /
// 160 = 1.331, whose angle is about 53.09 degrees, or 604.
int psx_ws_widen_angle_q12(int a, int m) {
    if (m <= 0 || a == 0) return a;
    // The cast also catches negative angles. At 1024 (90 degrees) the tangent has no finite value,
    // so the result stops just below.
    if (uint32_t(a) >= 1024u) return 1023;
    const double theta = double(a) * 2.0 * M_PI / 4096.0;
    const double widened = std::atan((double(m) + 160.0) / 160.0 * std::tan(theta));
    const long r = std::lround(widened * 4096.0 / (2.0 * M_PI));
    return int(r < 1 ? 1 : (r > 1023 ? 1023 : r));
}

// Replaces the whole configuration and drops all history. Only addresses and words are required;
// the other arrays may be null. Without cosines the value 0 makes every cone test fail, so the
// game's rejections stand.
void gpu_ws_set_aspect_cone(const uint32_t *addresses, const uint32_t *words, const int32_t *cosines,
                            const uint32_t *object_regs, const uint32_t *x_regs, const uint32_t *z_regs,
                            const uint32_t *y_regs, const uint32_t *queue_guards, int count,
                            uint32_t forward_addr, const int32_t *forward_offsets, int32_t object_type_offset,
                            int32_t hysteresis_pixels, int32_t queue_reserve,
                            const uint32_t *queue_count_addrs, const uint32_t *queue_capacities,
                            const uint32_t *queue_type_masks) {
    int n = count < 0 ? 0 : (count > kConeSiteCap ? kConeSiteCap : count);
    if (!addresses || !words) n = 0;
    std::memset(ws_aspect_cone_sites, 0, sizeof ws_aspect_cone_sites);
    // Masking with 31 keeps the index inside the 32 general registers.
    auto reg = [](const uint32_t *a, int i) { return a ? uint8_t(a[i] & 0xFFu & 31u) : uint8_t(0); };
    for (int i = 0; i < n; ++i) {
        ConeSite &s = ws_aspect_cone_sites[i];
        s.address = addresses[i] & kSiteMask;
        s.word = words[i];
        s.cosine = cosines ? cosines[i] : 0;
        s.object_reg = reg(object_regs, i);
        s.x_reg = reg(x_regs, i);
        s.z_reg = reg(z_regs, i);
        s.y_reg = reg(y_regs, i);
        s.queue_guard = queue_guards ? (queue_guards[i] != 0) : 1;
    }
    ws_aspect_cone_n = n;
    ws_aspect_cone_forward_addr = forward_addr;
    for (int k = 0; k < 3; ++k) {
        ws_aspect_cone_forward_offsets[k] = forward_offsets ? forward_offsets[k] : 2 * k;
        ws_aspect_cone_queue_count_addrs[k] = queue_count_addrs ? queue_count_addrs[k] : 0;
        ws_aspect_cone_queue_capacities[k] = queue_capacities ? queue_capacities[k] : 0;
        ws_aspect_cone_queue_type_masks[k] = queue_type_masks ? queue_type_masks[k] : 0;
    }
    ws_aspect_cone_object_type_offset = object_type_offset;
    ws_aspect_cone_hysteresis_pixels = hysteresis_pixels;
    ws_aspect_cone_queue_reserve = queue_reserve;
    ws_aspect_cone_wide_latched = 0;
    std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
    std::memset(ws_aspect_cone_counters, 0, sizeof ws_aspect_cone_counters);
    std::memset(ws_aspect_cone_queue_highwater, 0, sizeof ws_aspect_cone_queue_highwater);
    gpu_ws_sites_refresh();
}

// g is the game's verdict, 0 for keep. In wide mode a keep always stands and only a rejection is
// tested again, against the visible area, then the guard band, then the hysteresis band.
int psx_ws_aspect_cone_result(uint32_t pc, int g, uint32_t object, int x, int z, int y) {
    ConeSite *sp = cone_site_at(pc);
    if (!sp) return g;
    ConeSite &s = *sp;
    count_cone(s, kCalls);
    const int m = psx_ws_x_margin_320();
    if (m <= 0) {
        count_cone(s, kIdentity43);
        if (ws_aspect_cone_wide_latched) {
            ws_aspect_cone_wide_latched = 0;
            std::memset(ws_aspect_cone_state, 0, sizeof ws_aspect_cone_state);
        }
        return g;
    }
    ws_aspect_cone_wide_latched = 1;
    // Sampled before this object is decided, so the peak covers what the queues held on entry.
    for (int q = 0; q < 3; ++q) {
        if (ws_aspect_cone_queue_count_addrs[q] == 0) continue;
        const uint32_t c = psx_read_half(ws_aspect_cone_queue_count_addrs[q]) & 0xFFFFu;
        if (c > ws_aspect_cone_queue_highwater[q]) ws_aspect_cone_queue_highwater[q] = c;
    }
    TrackEntry &e = track(s.address, object);
    // Marked inside, so an object leaving the game's own cone can use the hysteresis band on its
    // next test.
    if (g == 0) {
        count_cone(s, kVanillaKeep);
        e.inside = 1;
        return 0;
    }
    const uint32_t f = ws_aspect_cone_forward_addr;
    const int fx = s16(psx_read_half(f + uint32_t(ws_aspect_cone_forward_offsets[0])));
    const int fz = s16(psx_read_half(f + uint32_t(ws_aspect_cone_forward_offsets[1])));
    const int fy = s16(psx_read_half(f + uint32_t(ws_aspect_cone_forward_offsets[2])));
    const int guard = normalise_320(ws_cull_guard_pixels);
    const int hysteresis = normalise_320(ws_aspect_cone_hysteresis_pixels);
    // With m = 53 and guard = 16, the visible test uses 37 and the guard band reaches to 53; a
    // hysteresis of 8 extends it to 61 for pairs already inside. A guard as large as m leaves the
    // 4:3 width.
    const int inner = guard < m ? m - guard : 0;
    // This keep bypasses the queue guard: the reserve is held back for objects that can be seen.
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, s.cosine, inner)) {
        count_cone(s, kVisibleKeep);
        e.inside = 1;
        return 0;
    }
    if (psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, s.cosine, m))
        return keep_or_queue_reject(s, e, kGuardKeep, object);
    if (e.inside && psx_ws_aspect_cone_contains(x, z, y, fx, fz, fy, s.cosine, m + hysteresis))
        return keep_or_queue_reject(s, e, kHysteresisKeep, object);
    count_cone(s, kOutsideReject);
    e.inside = 0;
    return 1;
}

// Tests a rectangular pyramid: the vertical limit stays at the game's angle and only the
// horizontal one grows with margin. Looking along z with cosine 724 (about 45 degrees), a point at
// x = 1200, z = 1000 is outside at margin 0 (limit about 1000) and inside at margin 53 (limit
// about 1331).
int psx_ws_aspect_cone_contains(int x, int z, int y, int fx, int fz, int fy, int cosine, int margin) {
    if (cosine < 1 || cosine > 1023 || margin < 0) return 0;
    const double X = x, Z = z, Y = y, FX = fx, FZ = fz, FY = fy;
    const double r = std::hypot(FX, FZ);
    // A view straight up or down has no horizontal direction, and r is a divisor below.
    if (r < 1.0) return 0;
    const double d = (FX * X + FZ * Z + FY * Y) / 4096.0;
    if (d <= 0.0) return 0;
    const double c = cosine / 1024.0;
    // Depth times the tangent of the half-angle, with the tangent derived from the cosine.
    const double half_width = d * std::sqrt((1.0 - c * c) / (c * c));
    // Distance along the camera's up axis, which is perpendicular to the view direction; u below
    // is the distance along its level right axis.
    const double v = std::fabs((FX * FY * X - r * r * Y + FY * FZ * Z) / (4096.0 * r));
    if (v > half_width) return 0;
    const double u = std::fabs((FZ * X - FX * Z) / r);
    return (margin + 160.0) / 160.0 * half_width >= u ? 1 : 0;
}

// out needs nine slots: the address in KSEG0 form, then the eight counters in enum order.
int gpu_ws_get_aspect_cone_site_debug(uint32_t pc, uint64_t out[9]) {
    const ConeSite *s = out ? cone_site_at(pc) : nullptr;
    if (!s) return 0;
    out[0] = uint64_t(s->address | 0x80000000u);
    for (int i = 0; i < kCounterCount; ++i) out[1 + i] = s->counters[i];
    return 1;
}

void gpu_ws_angle_cone_counters(GpuWsAngleConeCounters *out) {
    if (!out) return;
    out->angle_calls = ws_angle_calls;
    out->angle_43_identity = ws_angle_43_identity;
    out->angle_max_vanilla = ws_angle_max_vanilla;
    out->angle_max_widened = ws_angle_max_widened;
    for (int i = 0; i < kCounterCount; ++i) out->cone[i] = ws_aspect_cone_counters[i];
    for (int q = 0; q < 3; ++q) out->queue_highwater[q] = ws_aspect_cone_queue_highwater[q];
}

}  // extern "C"
