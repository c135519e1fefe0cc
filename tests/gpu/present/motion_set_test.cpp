// Motion sets over guest RAM: the later capture of an item wins, pairing
// needs a stamp step of 1..8 and equal tags, the distance and angle limits,
// angle wrap-around, quaternion slerp with its fallbacks, and write-back.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "core/guest_runner.h"
#include "gpu/present/motion_set.h"
#include "mods/mod_interface.h"

namespace {

// The items lie 0x100 bytes apart, so the twelve-byte vector tracked at kA cannot overlap the
// scalars at kB and kB + 4.
constexpr uint32_t kA = 0x80040000u;
constexpr uint32_t kB = 0x80040100u;

// Rotation elements are fixed point with 4096 as 1.0, stored row by row; kQuarterZ therefore has
// first row (0, -1, 0), a turn of 90 degrees about z.
const int16_t kIdentity[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, 4096};
const int16_t kQuarterZ[9] = {0, -4096, 0, 4096, 0, 0, 0, 0, 4096};
const int16_t kMirrorZ[9] = {4096, 0, 0, 0, 4096, 0, 0, 0, -4096};  // improper

PsxGuestMatrix guest_matrix(const int16_t r[9], int32_t tx = 0, int32_t ty = 0, int32_t tz = 0) {
    PsxGuestMatrix m{};
    for (int i = 0; i < 9; ++i) m.rotation[i] = r[i];
    m.translation[0] = tx;
    m.translation[1] = ty;
    m.translation[2] = tz;
    return m;
}

// Each test gets its own booted machine and an empty set with room for eight items, so stamps and
// captures never carry over from one test to another.
struct MotionSet : ::testing::Test {
    core_test::GuestMachine machine;
    PsxMotionSet *set = nullptr;

    void SetUp() override {
        machine.boot();
        set = psx_motion_set_create(8);
        ASSERT_NE(set, nullptr);
    }
    void TearDown() override { psx_motion_set_destroy(set); }

    // One frame: `write` puts the values in RAM, then item (type, addr) is tracked.
    void frame(uint32_t stamp, uint8_t type, uint32_t address, const std::function<void()> &write,
               int32_t tag = 0) {
        // The order matters: begin opens the frame, write() changes RAM, and only then does track
        // capture the value. Tracking before write() would capture the previous frame's contents.
        // A failed ASSERT here leaves only this helper, not the calling test.
        psx_motion_begin(set, stamp);
        write();
        ASSERT_EQ(psx_motion_track(set, type, address, tag), 1);
    }
    static void put_halves(uint32_t address, std::initializer_list<int> v) {
        uint32_t a = address;
        // Halves are two bytes apart; the comma keeps the write and the address step in one loop
        // body.
        for (int h : v) psx_mod_write_half(a, uint16_t(h)), a += 2;
    }
    static int16_t half(uint32_t address) { return int16_t(psx_mod_read_half(address)); }
};

TEST_F(MotionSet, CreateTrackAndCapacityRefusals) {
    EXPECT_EQ(psx_motion_set_create(0), nullptr);
    EXPECT_EQ(psx_motion_track(set, 6, kA, 0), 0) << "no frame begun";
    psx_motion_begin(set, 1);
    EXPECT_EQ(psx_motion_track(set, 0, kA, 0), 0);
    EXPECT_EQ(psx_motion_track(set, 8, kA, 0), 0);
    EXPECT_EQ(psx_motion_track(nullptr, 6, kA, 0), 0);
    // Scalars four bytes apart fill the eight places asked for in SetUp. That all eight succeed
    // also shows that the refused calls above used up no place.
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(psx_motion_track(set, 6, kA + 4 * i, 0), 1);
    // The address has to be a new one, because tracking a known item again replaces its capture
    // instead of adding one.
    EXPECT_EQ(psx_motion_track(set, 6, kA + 64, 0), 0) << "capacity reached";
    PsxMotionStats st{};
    EXPECT_EQ(psx_motion_prepare(nullptr, nullptr, &st), 0u);
    EXPECT_EQ(st.captures, 0u);
    // FNV-1a of twelve zero bytes.
    EXPECT_EQ(psx_motion_identity(0, 0, 0), 0xE23C62B5u);
}

TEST_F(MotionSet, LaterCaptureWinsAndStampStepMustBeOneToEight) {
    psx_motion_begin(set, 10);
    psx_mod_write_word(kA, 5);
    ASSERT_EQ(psx_motion_track(set, 6, kA, 0), 1);
    psx_mod_write_word(kA, 9);
    ASSERT_EQ(psx_motion_track(set, 6, kA, 0), 1);
    int32_t v = 0;
    // The return value separates three outcomes: 1 for a blended pair, 0 when only the current
    // value is given, and 0xFFFFFFFF for an item that was not tracked.
    EXPECT_EQ(psx_motion_blend_at(set, 6, kA, 0.5, &v), 0u);
    EXPECT_EQ(v, 9) << "before prepare the latest capture is found";
    EXPECT_EQ(psx_motion_blend_at(set, 6, kB, 0.5, &v), 0xFFFFFFFFu);
    PsxMotionStats st{};
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 0u) << "no previous frame";
    // Two tracks of the same type and address count as one capture, and with no earlier frame that
    // one is unmatched.
    EXPECT_EQ(st.captures, 1u);
    EXPECT_EQ(st.unmatched, 1u);

    struct Step {
        uint32_t stamp;
        uint32_t pairs;
    } steps[] = {{19, 0}, {19, 0}, {27, 1}, {26, 0}};  // deltas 9, 0, 8, and backwards
    // A frame that fails to pair still becomes the previous frame, so `last` moves at every step.
    // Stamp 27 pairs because it is 8 past the unpaired 19; measured from 10 it would be 17 and
    // refused.
    uint32_t last = 10;
    for (const Step &s : steps) {
        frame(s.stamp, 6, kA, [&] { psx_mod_write_word(kA, 19); });
        EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), s.pairs) << s.stamp;
        EXPECT_EQ(st.stamp_delta, s.pairs ? s.stamp - last : 0u);
        EXPECT_EQ(st.unmatched, s.pairs ? 0u : 1u);
        last = s.stamp;
    }
    // After invalidate the next frame cannot pair.
    psx_motion_invalidate(set);
    // Stamp 27 is one step after 26 and the value in RAM is unchanged, so without the invalidate
    // this frame would pair.
    frame(27, 6, kA, [] {});
    EXPECT_EQ(psx_motion_prepare(set, nullptr, &st), 0u);
}

TEST_F(MotionSet, PairsByAddressKindAndTagWithinTheDistanceLimit) {
    psx_motion_begin(set, 1);
    psx_mod_write_word(kA, 0);  // long vector (0, 0, 0)
    psx_mod_write_word(kA + 4, 0);
    psx_mod_write_word(kA + 8, 0);
    psx_mod_write_word(kB, 100);  // scalar
    ASSERT_EQ(psx_motion_track(set, 3, kA, 1), 1);
    ASSERT_EQ(psx_motion_track(set, 6, kB, 1), 1);
    // Nothing in this test writes kB + 4, so its value is the same in both frames and the
    // differing tag alone keeps it from pairing.
    ASSERT_EQ(psx_motion_track(set, 6, kB + 4, 1), 1);
    psx_motion_prepare(set, nullptr, nullptr);

    psx_motion_begin(set, 3);  // two stamp steps: the limit doubles
    psx_mod_write_word(kA, 12);
    psx_mod_write_word(kA + 4, 16);  // distance 20
    psx_mod_write_word(kB, 121);     // 21 away
    ASSERT_EQ(psx_motion_track(set, 3, kA, 1), 1);
    ASSERT_EQ(psx_motion_track(set, 6, kB, 1), 1);
    ASSERT_EQ(psx_motion_track(set, 6, kB + 4, 2), 1);  // tag differs
    // The distance limit is per stamp step: 10 times 2 steps allows 20. The vector moves sqrt(12 *
    // 12 + 16 * 16) = 20 and is accepted, so the limit is inclusive, while the scalar's move of 21
    // is refused.
    const PsxMotionLimits limits{10.0, 0.0};
    PsxMotionStats st{};
    EXPECT_EQ(psx_motion_prepare(set, &limits, &st), 1u);
    // An item with a partner that moved too far counts as rejected; one whose tag has no partner
    // counts as unmatched.
    EXPECT_EQ(st.rejected, 1u);
    EXPECT_EQ(st.unmatched, 1u);
    int32_t v[3] = {};
    // A quarter of the way from (0, 0) to (12, 16) is (3, 4); blend_at only reports it, and RAM
    // changes in the apply below.
    EXPECT_EQ(psx_motion_blend_at(set, 3, kA, 0.25, v), 1u);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 4);
    EXPECT_EQ(psx_motion_blend_at(set, 6, kB, 0.5, v), 0u) << "a rejected pair gives the current value";
    EXPECT_EQ(v[0], 121);
    psx_motion_apply(set, 0.5);
    EXPECT_EQ(int32_t(psx_mod_read_word(kA)), 6);
    EXPECT_EQ(int32_t(psx_mod_read_word(kA + 4)), 8);
    EXPECT_EQ(int32_t(psx_mod_read_word(kB)), 121);
}

TEST_F(MotionSet, AnglesBlendAcrossTheWrapAndAreMaskedOnWrite) {
    // A full turn is 4096 units, so from 4000 to 100 the short way is 196 units forward through
    // the wrap, not 3900 back.
    frame(1, 5, kA, [&] { put_halves(kA, {4000, 0, 2048}); });
    psx_motion_prepare(set, nullptr, nullptr);
    frame(2, 5, kA, [&] { put_halves(kA, {100, 0, 2048}); });
    ASSERT_EQ(psx_motion_prepare(set, nullptr, nullptr), 1u);
    psx_motion_apply(set, 0.5);
    EXPECT_EQ(half(kA), 2) << "4000 + 196 / 2 = 4098, masked to 12 bits";
    EXPECT_EQ(half(kA + 4), 2048);
    // A step of 196 units (about 0.3 rad) is refused under an angle limit of 0.2 rad.
    frame(3, 5, kA, [&] { put_halves(kA, {296, 0, 2048}); });
    // From 100 to 296 is 196 units, and 196 / 4096 of a full turn is about 0.30 rad. The distance
    // limit of 0 plays no part in the refusal.
    const PsxMotionLimits tight{0.0, 0.2};
    PsxMotionStats st{};
    EXPECT_EQ(psx_motion_prepare(set, &tight, &st), 0u);
    EXPECT_EQ(st.rejected, 1u);
}

TEST_F(MotionSet, RotationSlerpAndItsFallbacks) {
    const PsxGuestMatrix id = guest_matrix(kIdentity, 0, 0, 0);
    const PsxGuestMatrix quarter = guest_matrix(kQuarterZ, 100, -50, 8);
    PsxGuestMatrix out{};
    ASSERT_EQ(psx_motion_blend_matrix(&id, &quarter, 0.5, 0.0, &out), 1);
    // Halfway is a turn of 45 degrees, and 4096 * cos 45 is about 2896. A plain element blend
    // would give (4096 + 0) / 2 = 2048, so these values show that the rotation itself was
    // interpolated.
    const int16_t eighth[9] = {2896, -2896, 0, 2896, 2896, 0, 0, 0, 4096};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out.rotation[i], eighth[i]) << i;
    EXPECT_EQ(out.translation[0], 50);
    EXPECT_EQ(out.translation[1], -25);
    EXPECT_EQ(out.translation[2], 4);

    // A quarter turn is past a limit of 1 rad: the current matrix, whole.
    EXPECT_EQ(psx_motion_blend_matrix(&id, &quarter, 0.5, 1.0, &out), 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(out.rotation[i], kQuarterZ[i]) << i;
    // The translation is not blended either: 100 and not 50, so a refused blend never mixes a
    // current rotation with a halfway position.
    EXPECT_EQ(out.translation[0], 100);

    // Exactly one improper matrix never blends.
    const PsxGuestMatrix mirror = guest_matrix(kMirrorZ);
    // The limit of 7 rad is more than a full turn, so the refusal comes from the mirror and not
    // from the angle.
    EXPECT_EQ(psx_motion_blend_matrix(&id, &mirror, 0.5, 7.0, &out), 0);
    EXPECT_EQ(out.rotation[8], -4096);

    // Not orthonormal but close element-wise: a plain element blend.
    const int16_t zeros[9] = {};
    const PsxGuestMatrix zero = guest_matrix(zeros);
    // The zero matrix is no rotation, so each element goes halfway by itself: (0 + 4096) / 2 =
    // 2048.
    EXPECT_EQ(psx_motion_blend_matrix(&zero, &id, 0.5, 0.0, &out), 1);
    EXPECT_EQ(out.rotation[0], 2048);
    EXPECT_EQ(out.rotation[1], 0);
    EXPECT_EQ(out.rotation[8], 2048);
}

TEST_F(MotionSet, MatrixPairsFollowTheAngleLimitAndApplyWritesTheBlend) {
    struct Case {
        const int16_t *current;
        double max_angle;
        uint32_t pairs;
        int16_t written0;  // element 0 after apply at 0.5
    } cases[] = {
        {kQuarterZ, 0.0, 1, 2896},      // limit pi
        {kQuarterZ, 1.0, 0, 0},         // rejected: memory keeps the current value
        {kMirrorZ, 0.0, 0, 4096},       // one improper matrix: refused under pi
        {kMirrorZ, 2 * M_PI, 1, 4096},  // accepted at 2 pi, yet the blend keeps the current matrix
    };
    for (const Case &c : cases) {
        // Each case starts again at stamp 1, so the frame left by the case before it is dropped
        // first.
        psx_motion_invalidate(set);
        const PsxGuestMatrix id = guest_matrix(kIdentity);
        frame(1, 1, kA, [&] { psx_motion_write_matrix(kA, &id, 1); });
        psx_motion_prepare(set, nullptr, nullptr);
        const PsxGuestMatrix cur = guest_matrix(c.current, 40, 0, 0);
        frame(2, 1, kA, [&] { psx_motion_write_matrix(kA, &cur, 1); });
        // A distance limit of 0 means no limit: the translation moves by 40 and the first case
        // still pairs. An angle limit of 0 stands for pi.
        const PsxMotionLimits limits{0.0, c.max_angle};
        EXPECT_EQ(psx_motion_prepare(set, &limits, nullptr), c.pairs) << c.max_angle;
        psx_motion_apply(set, 0.5);
        PsxGuestMatrix m{};
        psx_motion_read_matrix(kA, &m);
        EXPECT_EQ(m.rotation[0], c.written0) << c.max_angle;
        // Paired cases move the translation halfway, from 0 to 20 of 40; refused ones leave the 40
        // that the frame wrote.
        EXPECT_EQ(m.translation[0], c.pairs ? 20 : 40) << c.max_angle;
    }
}

}  // namespace
