// Motion-set capture, sorting, pairing, plausibility tests and blends.

#include "gpu/present/motion_set.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/fnv1a.h"
#include "gpu/present/vr_pose.h"
#include "mods/mod_interface.h"

namespace {

// Captures transforms from guest memory into one of two generations, pairs them with the
// generation before, and blends each pair at a fraction x. The calls go in order: begin flips the
// generations, track appends captures, prepare sorts both sides and builds the pairs, then apply
// writes the blends to guest memory or blend_at returns one to the caller. Pairs are indices into
// the sorted entry arrays, so begin drops them. The captured entries are not altered by blending,
// so one prepared set can be blended at several values of x.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Tolerances for calling a 4.12 matrix a rotation, where 4096 is 1.0. Row lengths may be off by 4
// percent, so about 3932 to 4260 passes, and two rows' dot product may reach 0.04 in units of 4096
// squared.
constexpr double kRowLengthSlack = 4096.0 * 0.04;
constexpr double kRowDotLimit = 0.04 * 4096.0 * 4096.0;

bool has_rotation(uint8_t type) { return type == PSX_MOTION_MATRIX || type == PSX_MOTION_ROTATION; }
bool is_matrix(uint8_t type) { return type == PSX_MOTION_MATRIX || type == PSX_MOTION_MATRIX_TRANSLATION; }

int32_t read_half(uint32_t address) { return int32_t(int16_t(psx_mod_read_half(address))); }
int32_t read_word(uint32_t address) { return int32_t(psx_mod_read_word(address)); }

// Fills only the words the type has and leaves the rest of data alone, so a caller that compares
// or blends all twelve must clear them first. In the matrix layout nine halfwords take bytes 0 to
// 17 and the translation starts at 20, which skips two bytes.
void read_item(uint8_t type, uint32_t address, int32_t data[12]) {
    switch (type) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_MATRIX_TRANSLATION:
            for (int i = 0; i < 9; ++i) data[i] = read_half(address + 2 * i);
            for (int i = 0; i < 3; ++i) data[9 + i] = read_word(address + 20 + 4 * i);
            break;
        case PSX_MOTION_LONG_VECTOR:
            for (int i = 0; i < 3; ++i) data[i] = read_word(address + 4 * i);
            break;
        case PSX_MOTION_SHORT_VECTOR:
        case PSX_MOTION_ANGLE_VECTOR:
            for (int i = 0; i < 3; ++i) data[i] = read_half(address + 2 * i);
            break;
        case PSX_MOTION_SCALAR:
            data[0] = read_word(address);
            break;
        case PSX_MOTION_ROTATION:
            for (int i = 0; i < 9; ++i) data[i] = read_half(address + 2 * i);
            break;
    }
}

// The counterpart of read_item, except that a translation-only matrix is captured whole but
// written back without its rotation, so the guest's rotation halfwords stay as they are.
void write_item(uint8_t type, uint32_t address, const int32_t data[12]) {
    switch (type) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_ROTATION:
            for (int i = 0; i < 9; ++i) psx_mod_write_half(address + 2 * i, uint16_t(data[i]));
            if (type == PSX_MOTION_MATRIX)
                for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 20 + 4 * i, uint32_t(data[9 + i]));
            break;
        case PSX_MOTION_MATRIX_TRANSLATION:
            for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 20 + 4 * i, uint32_t(data[9 + i]));
            break;
        case PSX_MOTION_LONG_VECTOR:
            for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 4 * i, uint32_t(data[i]));
            break;
        case PSX_MOTION_SHORT_VECTOR:
            for (int i = 0; i < 3; ++i) psx_mod_write_half(address + 2 * i, uint16_t(data[i]));
            break;
        case PSX_MOTION_ANGLE_VECTOR:
            // A blend across the wrap can leave 0..4095, so the angle is masked back into one
            // turn: 4098 is stored as 2.
            for (int i = 0; i < 3; ++i) psx_mod_write_half(address + 2 * i, uint16_t(data[i] & 0xFFF));
            break;
        case PSX_MOTION_SCALAR:
            psx_mod_write_word(address, uint32_t(data[0]));
            break;
    }
}

// Angle difference wrapped to -2048..2048 (one turn = 4096).
int32_t wrapped_angle(int32_t previous, int32_t current) {
    // The mask makes the difference a forward turn of 0..4095, and more than half a turn becomes
    // the shorter way back. From 4000 to 100 it gives 196, from 100 to 4000 it gives -196; exactly
    // half a turn is +2048 either way.
    const int32_t d = (current - previous) & 0xFFF;
    return d > 2048 ? d - 4096 : d;
}

int32_t lerp32(int32_t p, int32_t c, double x) {
    // The subtraction is done in 64 bits because two words of opposite sign can differ by more
    // than 32 bits hold. From 100 to 200 at x = 0.25 the result is 125.
    return int32_t(std::llround(double(c - int64_t(p)) * x + p));
}

// ---- Rotations on 4.12 integers ----

bool orthonormal(const int32_t r[9]) {
    for (int i = 0; i < 3; ++i) {
        double len = 0.0;
        for (int k = 0; k < 3; ++k) len += double(r[i * 3 + k]) * r[i * 3 + k];
        len = std::sqrt(len);
        if (len < 4096.0 - kRowLengthSlack || len > 4096.0 + kRowLengthSlack) return false;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            double dot = 0.0;
            for (int k = 0; k < 3; ++k) dot += double(r[i * 3 + k]) * r[j * 3 + k];
            if (std::fabs(dot) > kRowDotLimit) return false;
        }
    return true;
}

double determinant(const double m[9]) {
    return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
           m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Unit matrix (entries / 4096) with an improper one's third row negated;
// returns whether it was improper.
bool to_unit_matrix(const int32_t r[9], double m[9]) {
    for (int i = 0; i < 9; ++i) m[i] = r[i] / 4096.0;
    const bool improper = determinant(m) < 0.0;
    if (improper)
        for (int k = 6; k < 9; ++k) m[k] = -m[k];
    return improper;
}

// Quaternion (x, y, z, w) of a rotation matrix, normalised.
void to_quaternion(const double m[9], double q[4]) {
    const double trace = m[0] + m[4] + m[8];
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q[3] = 0.25 * s;
        q[0] = (m[7] - m[5]) / s;
        q[1] = (m[2] - m[6]) / s;
        q[2] = (m[3] - m[1]) / s;
    } else if (m[0] > m[4] && m[0] > m[8]) {
        const double s = std::sqrt(1.0 + m[0] - m[4] - m[8]) * 2.0;
        q[3] = (m[7] - m[5]) / s;
        q[0] = 0.25 * s;
        q[1] = (m[1] + m[3]) / s;
        q[2] = (m[2] + m[6]) / s;
    } else if (m[4] > m[8]) {
        const double s = std::sqrt(1.0 + m[4] - m[0] - m[8]) * 2.0;
        q[3] = (m[2] - m[6]) / s;
        q[0] = (m[1] + m[3]) / s;
        q[1] = 0.25 * s;
        q[2] = (m[5] + m[7]) / s;
    } else {
        const double s = std::sqrt(1.0 + m[8] - m[0] - m[4]) * 2.0;
        q[3] = (m[3] - m[1]) / s;
        q[0] = (m[2] + m[6]) / s;
        q[1] = (m[5] + m[7]) / s;
        q[2] = 0.25 * s;
    }
    // The input rows may be a few percent off unit length, so the quaternion has to be scaled
    // before its dot products can serve as cosines.
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (int i = 0; i < 4; ++i) q[i] /= n;
}

double dot4(const double a[4], const double b[4]) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
}

// The rotation part of the pairing test.
bool rotation_plausible(const int32_t p[9], const int32_t c[9], double angle_limit) {
    if (orthonormal(p) && orthonormal(c)) {
        double mp[9], mc[9];
        const bool ip = to_unit_matrix(p, mp), ic = to_unit_matrix(c, mc);
        // No rotation leads from a matrix to a mirrored one, so such a pair passes only when the
        // limit is a full turn or more.
        if (ip != ic) return angle_limit >= kTwoPi;
        double qp[4], qc[4];
        to_quaternion(mp, qp);
        to_quaternion(mc, qc);
        // q and -q are the same rotation, hence the absolute value, which keeps the angle within 0
        // to pi. The cap at 1 keeps rounding from pushing acos outside its domain.
        const double angle = 2.0 * std::acos(std::min(1.0, std::fabs(dot4(qp, qc))));
        return angle <= angle_limit;
    }
    // Scaled or sheared matrices have no single angle, so the angle limit is not used for them:
    // each element may change by at most 4096, which is 1.0.
    for (int i = 0; i < 9; ++i)
        if (std::abs(int64_t(c[i]) - p[i]) > 4096) return false;
    return true;
}

// Blends rotations P and C at x into out (1), or copies C (0).
int blend_rotation(const int32_t p[9], const int32_t c[9], double x, double max_angle, int32_t out[9]) {
    if (orthonormal(p) && orthonormal(c)) {
        double mp[9], mc[9];
        const bool ip = to_unit_matrix(p, mp), ic = to_unit_matrix(c, mc);
        if (ip == ic) {
            double q0[4], q1[4];
            to_quaternion(mp, q0);
            to_quaternion(mc, q1);
            double dot = dot4(q0, q1);
            // Negating one quaternion keeps its rotation but makes the blend take the shorter arc.
            if (dot < 0.0) {
                for (double &v : q1) v = -v;
                dot = -dot;
            }
            const double theta = std::acos(std::min(1.0, dot));
            // theta is half the turn between the two rotations, so twice theta is compared. After
            // the sign change above that is at most pi, so the default limit refuses nothing.
            const double limit = max_angle > 0.0 ? max_angle : kPi;
            if (!(2.0 * theta > limit)) {
                double w0 = 1.0 - x, w1 = x;
                // For nearly equal rotations sin(theta) approaches zero and the division would
                // fail; the linear weights set before are as good there.
                if (theta > 0.000001) {
                    const double s = std::sin(theta);
                    w0 = std::sin((1.0 - x) * theta) / s;
                    w1 = std::sin(x * theta) / s;
                }
                double q[4];
                for (int i = 0; i < 4; ++i) q[i] = w0 * q0[i] + w1 * q1[i];
                const double n = std::sqrt(dot4(q, q));
                double m[9];
                if (n > 0.0) {
                    for (double &v : q) v /= n;
                    vr_pose::matrix(q, m);
                    for (int i = 0; i < 9; ++i)
                        out[i] = int32_t(std::lround(std::clamp(m[i] * 4096.0, -32768.0, 32767.0)));
                    // Undoes the third-row negation of to_unit_matrix, so a mirrored pair gives a
                    // mirrored result.
                    if (ip)
                        for (int k = 6; k < 9; ++k) out[k] = -out[k];
                    return 1;
                }
            }
        }
        std::memcpy(out, c, 9 * sizeof(int32_t));
        return 0;
    }
    // All nine elements are checked before any is blended, so the result is never a mix of blended
    // and current elements.
    for (int i = 0; i < 9; ++i)
        if (std::abs(int64_t(c[i]) - p[i]) > 4096) {
            std::memcpy(out, c, 9 * sizeof(int32_t));
            return 0;
        }
    for (int i = 0; i < 9; ++i)
        out[i] = int32_t(std::lround(std::clamp(double(c[i] - p[i]) * x + p[i], -32768.0, 32767.0)));
    return 1;
}

// Twelve blended words of a pair; a rotation that cannot blend keeps the
// current value.
void blend_entry(const PsxMotionEntry &p, const PsxMotionEntry &c, double x, int32_t out[12]) {
    // Starting from the current values means words the type does not blend, such as the rotation
    // of a translation-only matrix, come out as captured.
    std::memcpy(out, c.data, sizeof c.data);
    switch (c.type) {
        case PSX_MOTION_MATRIX:
        case PSX_MOTION_ROTATION:
            // The full-turn limit switches off the angle test, because pairing has already applied
            // the caller's limit. If the rotation still cannot blend, the translation below is
            // blended all the same.
            blend_rotation(p.data, c.data, x, kTwoPi, out);
            for (int i = 9; i < 12; ++i) out[i] = lerp32(p.data[i], c.data[i], x);
            break;
        case PSX_MOTION_MATRIX_TRANSLATION:
            for (int i = 9; i < 12; ++i) out[i] = lerp32(p.data[i], c.data[i], x);
            break;
        case PSX_MOTION_ANGLE_VECTOR:
            for (int i = 0; i < 3; ++i)
                out[i] = int32_t(std::lround(double(wrapped_angle(p.data[i], c.data[i])) * x + p.data[i]));
            break;
        default:
            for (int i = 0; i < 3; ++i) out[i] = lerp32(p.data[i], c.data[i], x);
            break;
    }
}

double distance3(const int32_t *a, const int32_t *b) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double d = double(int64_t(b[i]) - a[i]);
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Decides whether two captures of one item are close enough to be one motion rather than a jump.
// Translations, vectors and scalars are held to dist_limit in their own units, rotations and
// angles to angle_limit in radians.
bool pair_plausible(const PsxMotionEntry &p, const PsxMotionEntry &c, double dist_limit, double angle_limit) {
    switch (c.type) {
        case PSX_MOTION_MATRIX:
            return distance3(p.data + 9, c.data + 9) <= dist_limit &&
                   rotation_plausible(p.data, c.data, angle_limit);
        case PSX_MOTION_ROTATION:
            return rotation_plausible(p.data, c.data, angle_limit);
        case PSX_MOTION_MATRIX_TRANSLATION:
            return distance3(p.data + 9, c.data + 9) <= dist_limit;
        case PSX_MOTION_LONG_VECTOR:
        case PSX_MOTION_SHORT_VECTOR:
            return distance3(p.data, c.data) <= dist_limit;
        case PSX_MOTION_ANGLE_VECTOR: {
            // Converts radians to angle units. The default of pi becomes 2048, the largest wrapped
            // difference, so by default every angle pair passes.
            const double most = angle_limit * 4096.0 / kTwoPi;
            for (int i = 0; i < 3; ++i)
                if (std::abs(wrapped_angle(p.data[i], c.data[i])) > most) return false;
            return true;
        }
        case PSX_MOTION_SCALAR:
            return std::fabs(double(int64_t(c.data[0]) - p.data[0])) <= dist_limit;
    }
    return false;
}

// Must order items as sort_generation does: the merge in psx_motion_prepare and the binary search
// in psx_motion_blend_at both depend on it.
bool item_less(const PsxMotionEntry &a, uint32_t address, uint8_t type) {
    return a.address != address ? a.address < address : a.type < type;
}

// Sorts a generation by address, type and capture order, and keeps only
// the latest capture of each item.
void sort_generation(PsxMotionSet *s, uint32_t g) {
    if (s->sorted[g]) return;
    PsxMotionEntry *e = s->entries[g];
    const uint32_t n = s->used[g];
    std::sort(e, e + n, [](const PsxMotionEntry &a, const PsxMotionEntry &b) {
        if (a.address != b.address) return a.address < b.address;
        if (a.type != b.type) return a.type < b.type;
        // std::sort does not keep equal elements in order, so the capture number is needed to put
        // the latest capture at the end of its run.
        return a.sequence < b.sequence;
    });
    uint32_t out = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const bool last_of_run = i + 1 == n || e[i + 1].address != e[i].address || e[i + 1].type != e[i].type;
        if (!last_of_run) continue;
        // out never passes i, so the compaction does not overwrite an entry that is still to be
        // examined.
        if (out != i) e[out] = e[i];
        ++out;
    }
    s->used[g] = out;
    s->sorted[g] = 1;
}

// The caller's buffer must suit the type: a PsxGuestMatrix for the three matrix types, one 32-bit
// word for a scalar and three for vectors, even where the guest holds halfwords.
void entry_to_output(uint8_t type, const int32_t data[12], void *out) {
    if (has_rotation(type) || is_matrix(type)) {
        PsxGuestMatrix m{};
        for (int i = 0; i < 9; ++i) m.rotation[i] = int16_t(data[i]);
        for (int i = 0; i < 3; ++i) m.translation[i] = data[9 + i];
        std::memcpy(out, &m, sizeof m);
    } else if (type == PSX_MOTION_SCALAR) {
        std::memcpy(out, data, sizeof(int32_t));
    } else {
        std::memcpy(out, data, 3 * sizeof(int32_t));
    }
}

}  // namespace

extern "C" {

// Zeroed memory leaves both generations invalid, so nothing can be tracked before the first
// psx_motion_begin. The pair array needs no more than capacity, as a current entry joins at most
// one pair.
PsxMotionSet *psx_motion_set_create(uint32_t capacity) {
    if (capacity == 0) return nullptr;
    auto *s = static_cast<PsxMotionSet *>(std::calloc(1, sizeof(PsxMotionSet)));
    if (!s) return nullptr;
    s->capacity = capacity;
    s->entries[0] = static_cast<PsxMotionEntry *>(std::calloc(capacity, sizeof(PsxMotionEntry)));
    s->entries[1] = static_cast<PsxMotionEntry *>(std::calloc(capacity, sizeof(PsxMotionEntry)));
    s->pairs = static_cast<PsxMotionPair *>(std::calloc(capacity, sizeof(PsxMotionPair)));
    if (!s->entries[0] || !s->entries[1] || !s->pairs) {
        // Arrays that could not be allocated are null here, which free accepts.
        psx_motion_set_destroy(s);
        return nullptr;
    }
    return s;
}

void psx_motion_set_destroy(PsxMotionSet *s) {
    if (!s) return;
    std::free(s->entries[0]);
    std::free(s->entries[1]);
    std::free(s->pairs);
    std::free(s);
}

// Forgets both generations but keeps the memory. Tracking is refused until the next begin, and
// pairs need a second begin after that, because the first one finds no valid predecessor.
void psx_motion_invalidate(PsxMotionSet *s) {
    if (!s) return;
    s->previous_valid = 0;
    s->valid[0] = s->valid[1] = 0;
    s->used[0] = s->used[1] = 0;
    s->pair_count = 0;
    s->stamp_delta = 0;
}

void psx_motion_begin(PsxMotionSet *s, uint32_t stamp) {
    if (!s) return;
    // Has to be read before the flip, while current still names the generation that is about to
    // become the previous one.
    s->previous_valid = s->valid[s->current];
    s->current ^= 1u;
    const uint32_t g = s->current;
    s->used[g] = 0;
    s->stamp[g] = stamp;
    s->valid[g] = 1;
    s->sorted[g] = 0;
    s->pair_count = 0;
    s->stamp_delta = 0;
}

// Returns 1 when the item was captured, and 0 for an unknown type, before any begin, or once the
// generation is full. The guest memory is read at once, so later guest writes do not change the
// capture.
int psx_motion_track(PsxMotionSet *s, uint8_t type, uint32_t address, int32_t tag) {
    if (type < PSX_MOTION_MATRIX || type > PSX_MOTION_ROTATION || !s) return 0;
    const uint32_t g = s->current;
    if (!s->valid[g] || s->used[g] >= s->capacity) return 0;
    PsxMotionEntry &e = s->entries[g][s->used[g]];
    // Clears the data words read_item does not fill; old contents would otherwise be blended along
    // with a scalar or a rotation.
    e = PsxMotionEntry{};
    e.address = address;
    e.tag = tag;
    e.type = type;
    e.sequence = s->used[g];
    ++s->used[g];
    s->sorted[g] = 0;
    read_item(type, address, e.data);
    return 1;
}

// Returns the number of pairs, and can be called again after more captures because it rebuilds
// them from nothing. The counts in stats refer to items left after duplicates were removed.
uint32_t psx_motion_prepare(PsxMotionSet *s, const PsxMotionLimits *limits, PsxMotionStats *stats) {
    if (!s || !s->valid[s->current]) {
        if (stats) *stats = PsxMotionStats{};
        return 0;
    }
    const uint32_t g = s->current, o = g ^ 1u;
    sort_generation(s, g);
    s->pair_count = 0;
    s->stamp_delta = 0;
    // Unsigned subtraction survives a wrap of the stamp: from 0xFFFFFFFF to 2 the difference is 3.
    // Equal stamps, steps backwards and gaps above 8 leave everything unmatched.
    const uint32_t d = s->stamp[g] - s->stamp[o];
    if (!s->previous_valid || !s->valid[o] || d < 1 || d > 8) {
        if (stats) *stats = PsxMotionStats{s->used[g], 0, 0, s->used[g], 0};
        return 0;
    }
    s->stamp_delta = d;
    sort_generation(s, o);

    double dist_limit = INFINITY, angle_limit = kPi;
    if (limits) {
        // The distance limit is per stamp step, so a limit of 100 allows 200 across two steps. The
        // angle limit is not scaled. Zero or negative limits keep the defaults, unlimited distance
        // and half a turn.
        if (limits->max_distance > 0.0) dist_limit = double(d) * limits->max_distance;
        if (limits->max_angle > 0.0) angle_limit = limits->max_angle;
    }
    const PsxMotionEntry *prev = s->entries[o];
    const PsxMotionEntry *cur = s->entries[g];
    const uint32_t np = s->used[o], nc = s->used[g];
    uint32_t rejected = 0, unmatched = 0, p = 0;
    // Merges the two sorted lists in one pass; p never moves back, since the next current item has
    // a larger key. Pairs therefore come out in rising order of their current index, which
    // psx_motion_blend_at searches by.
    for (uint32_t i = 0; i < nc; ++i) {
        const PsxMotionEntry &c = cur[i];
        while (p < np && item_less(prev[p], c.address, c.type)) ++p;
        if (p == np) {
            // The previous list is used up, so this item and all after it have no partner: with 5
            // items and i = 3, two are added.
            unmatched += nc - i;
            break;
        }
        const PsxMotionEntry &m = prev[p];
        // A different tag at the same address and type counts as another object there, so the two
        // are not blended.
        if (m.address != c.address || m.type != c.type || m.tag != c.tag) {
            ++unmatched;
        } else if (pair_plausible(m, c, dist_limit, angle_limit)) {
            s->pairs[s->pair_count++] = PsxMotionPair{p, i};
        } else {
            ++rejected;
        }
    }
    if (stats) *stats = PsxMotionStats{nc, s->pair_count, rejected, unmatched, d};
    return s->pair_count;
}

// Writes only paired items; the guest values of all others stay untouched. At x = 0 the previous
// values are written, at x = 1 the current ones, apart from rounding in rotations.
void psx_motion_apply(PsxMotionSet *s, double x) {
    if (!s || s->pair_count == 0) return;
    const PsxMotionEntry *prev = s->entries[s->current ^ 1u];
    const PsxMotionEntry *cur = s->entries[s->current];
    for (uint32_t i = 0; i < s->pair_count; ++i) {
        const PsxMotionEntry &c = cur[s->pairs[i].current];
        int32_t out[12];
        blend_entry(prev[s->pairs[i].previous], c, x, out);
        write_item(c.type, c.address, out);
    }
}

// Returns 1 for a blended value, 0 for the current capture when the item has no pair, and
// 0xFFFFFFFF with out untouched when it was not captured.
uint32_t psx_motion_blend_at(PsxMotionSet *s, uint8_t type, uint32_t address, double x, void *out) {
    if (!s || !out || !s->valid[s->current]) return 0xFFFFFFFFu;
    const uint32_t g = s->current;
    const PsxMotionEntry *e = s->entries[g];
    const uint32_t n = s->used[g];
    if (!s->sorted[g]) {
        // Before prepare the entries are still in capture order and may hold duplicates, so the
        // search runs from the end to meet the latest capture first. No pairs can be used in this
        // state.
        for (uint32_t i = n; i-- > 0;)
            if (e[i].address == address && e[i].type == type) {
                entry_to_output(type, e[i].data, out);
                return 0;
            }
        return 0xFFFFFFFFu;
    }
    // The 0 is only a placeholder for the value lower_bound demands; the lambda compares with
    // address and type directly.
    const PsxMotionEntry *it = std::lower_bound(
        e, e + n, 0, [&](const PsxMotionEntry &a, int) { return item_less(a, address, type); });
    if (it == e + n || it->address != address || it->type != type) return 0xFFFFFFFFu;
    const uint32_t index = uint32_t(it - e);
    const PsxMotionPair *pairs = s->pairs;
    const PsxMotionPair *pair =
        std::lower_bound(pairs, pairs + s->pair_count, index,
                         [](const PsxMotionPair &a, uint32_t v) { return a.current < v; });
    if (pair != pairs + s->pair_count && pair->current == index) {
        int32_t blended[12];
        blend_entry(s->entries[g ^ 1u][pair->previous], *it, x, blended);
        entry_to_output(type, blended, out);
        return 1;
    }
    entry_to_output(type, it->data, out);
    return 0;
}

int psx_motion_blend_matrix(const PsxGuestMatrix *previous, const PsxGuestMatrix *current, double x,
                            double max_angle, PsxGuestMatrix *out) {
    if (!previous || !current || !out) return 0;
    int32_t p[9], c[9], r[9];
    for (int i = 0; i < 9; ++i) {
        p[i] = previous->rotation[i];
        c[i] = current->rotation[i];
    }
    // Unlike blend_entry, a refused rotation here also keeps the current translation, so the
    // result is one whole captured matrix. A max_angle of zero or less means half a turn.
    const int ok = blend_rotation(p, c, x, max_angle, r);
    // Built in a local and copied at the end, so out may be the same matrix as either input.
    PsxGuestMatrix m{};
    for (int i = 0; i < 9; ++i) m.rotation[i] = int16_t(r[i]);
    for (int i = 0; i < 3; ++i)
        m.translation[i] =
            ok ? lerp32(previous->translation[i], current->translation[i], x) : current->translation[i];
    *out = m;
    return ok;
}

void psx_motion_read_matrix(uint32_t address, PsxGuestMatrix *out) {
    if (!out) return;
    int32_t data[12];
    read_item(PSX_MOTION_MATRIX, address, data);
    entry_to_output(PSX_MOTION_MATRIX, data, out);
}

// With write_rotation 0 only the translation words change. The two bytes between rotation and
// translation are not written in either case.
void psx_motion_write_matrix(uint32_t address, const PsxGuestMatrix *m, int write_rotation) {
    if (!m) return;
    if (write_rotation)
        for (int i = 0; i < 9; ++i) psx_mod_write_half(address + 2 * i, uint16_t(m->rotation[i]));
    for (int i = 0; i < 3; ++i) psx_mod_write_word(address + 20 + 4 * i, uint32_t(m->translation[i]));
}

// The words are split into bytes lowest first by shifting, so the hash does not depend on the
// host's byte order. The order of a, b and c matters.
uint32_t psx_motion_identity(uint32_t a, uint32_t b, uint32_t c) {
    uint8_t bytes[12];
    const uint32_t words[3] = {a, b, c};
    for (int w = 0; w < 3; ++w)
        for (int i = 0; i < 4; ++i) bytes[w * 4 + i] = uint8_t(words[w] >> (8 * i));
    return fnv1a32(bytes, sizeof bytes);
}

}  // extern "C"
