// Mod controller sources and pad transforms resolved into a port's pad:
// validation of what a mod returns, the one released or neutral frame after
// a removal, the NeGcon packing, the save-state input guard, and a
// disconnected source reaching the serial port.

#include <gtest/gtest.h>

#include <string>

#include "devices/sio.h"
#include "host/host_input_config.h"
#include "host/host_pad_ext.h"
#include "host/mod_controller_source.h"
#include "host/mod_pad_transform.h"
#include "host/pad_external_input.h"

namespace {

// A fake host: the local pad, and counters of the mouse slots.
struct FakeHost {
    bool local = true, guard = false;
    // Buttons are active low, so 0xFFFF is nothing pressed and 0x80 is a centred stick. The last
    // two values are the type (1 is analog) and the valid flag.
    PsxNetPad pad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 1};
    int mouse_resets = 0, mouse_folds = 0;
};

// Only the host side is faked: source sampling and pad transforms go to the real modules. The
// callbacks are plain function pointers and reach the host through `user`, so `h` must outlive the
// returned ops.
PadExtOps fake_ops(FakeHost& h) {
    PadExtOps o{};
    o.user = &h;
    o.guard_active = [](void* u) { return static_cast<FakeHost*>(u)->guard ? 1 : 0; };
    o.capture_local = [](void* u, int, PsxNetPad* out, int) {
        auto* h = static_cast<FakeHost*>(u);
        if (!h->local) return 0;
        *out = h->pad;
        return 1;
    };
    o.source_sample = [](void*, int port, PSXModControllerState* s, int* released) {
        return mod_controller_source_sample(port, s, released);
    };
    // Writes the sticks and the type but not the buttons or the valid flag. The casts keep the low
    // byte only, so 256 would arrive as 0.
    o.source_resolve = [](void*, int, const PSXModControllerState* s, int, PsxNetPad* out) {
        out->lx = std::uint8_t(s->lx), out->ly = std::uint8_t(s->ly);
        out->rx = std::uint8_t(s->rx), out->ry = std::uint8_t(s->ry);
        out->type = s->analog ? 1 : 0;
    };
    o.mouse_reset = [](void* u) { ++static_cast<FakeHost*>(u)->mouse_resets; };
    o.mouse_fold = [](void* u, int, int, std::uint16_t, std::uint8_t*, std::uint8_t*) {
        ++static_cast<FakeHost*>(u)->mouse_folds;
    };
    o.pad_transform = [](void*, int port, const PSXModPadFrame* f, const PSXModPadOutput* c,
                         PSXModPadOutput* out) { return mod_pad_transform_run(port, f, c, out); };
    return o;
}

// The source callback gets no user pointer, so the tests pass its answer through this global. The
// whole struct is copied, size field included, which lets a test return a wrong size.
PSXModControllerState g_state;
int state_source(PSXModControllerState* s) {
    *s = g_state;
    return 1;
}

PSXModPadOutput g_result;
// Ignores the frame it is given and answers with whatever `g_result` holds, valid or not.
int result_transform(const PSXModPadFrame*, PSXModPadOutput* r, const PSXModPadTransform*, std::uint32_t) {
    *r = g_result;
    return 1;
}

class ModPadInput : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Both registries outlive a test. A removal owes one released or neutral frame, and if it were
    // not used up here, the next test's first frame would get it instead of its own input.
    static void reset() {
        mod_controller_source_reset();
        mod_pad_transform_reset();
        for (int p = 0; p < 2; ++p) {
            // Drain the releases the resets owe.
            PSXModControllerState s;
            int r;
            mod_controller_source_begin_frame();
            mod_controller_source_sample(p, &s, &r);
            PSXModPadFrame f{44, std::uint32_t(p), 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1, 0, 0, 0};
            PSXModPadOutput o;
            mod_pad_transform_run(p, &f, nullptr, &o);
        }
        mod_controller_source_begin_frame();
    }
    // Plays one whole frame. Starting a new frame is what lets the source be called again; `ops`
    // and `last` stay behind so that a test can resolve again within the same frame or look at the
    // return value.
    PsxNetPad frame(int port = 0) {
        mod_controller_source_begin_frame();
        // Zeroed each time, so a field that the resolve leaves unwritten cannot show a value from
        // the frame before.
        PsxNetPad out{};
        ops = fake_ops(host);
        last = pad_ext_resolve(&ops, port, &out);
        return out;
    }
    FakeHost host;
    PadExtOps ops{};
    int last = 0;
};

TEST_F(ModPadInput, SourceStatesAreValidatedAndLocalPressesStillCount) {
    host.pad.buttons = static_cast<std::uint16_t>(~0x4000);  // cross held locally
    ASSERT_EQ(psx_mod_set_controller_source(0, state_source), 1);
    EXPECT_EQ(psx_mod_set_controller_source(2, state_source), 0);

    // Digital with off-centre sticks: the sticks are centred.
    g_state = {28, 0xFFF7, 10, 20, 30, 40, 0};
    PsxNetPad p = frame();
    // A pressed button is a 0 bit, so ANDing the two pads keeps the presses of both: 0xFFF7 &
    // 0xBFFF = 0xBFF7, bit 3 from the source and bit 14 from the local pad.
    EXPECT_EQ(p.buttons, 0xFFF7 & 0xBFFF);
    EXPECT_EQ(p.lx, 0x80);
    EXPECT_EQ(p.ry, 0x80);
    EXPECT_EQ(p.type, 0);

    // Invalid states deliver neutral; the message on the 1st and 601st only.
    const PSXModControllerState bad[] = {{27, 0xFFFF, 0, 0, 0, 0, 1}, {28, 0xFFFF, 0, 0, 0, 0, 2}};
    // The first state has a wrong struct size (27), the second an analog flag that is neither 0
    // nor 1.
    for (const auto& b : bad) {
        ASSERT_EQ(psx_mod_set_controller_source(0, state_source), 1);  // clears the count
        g_state = b;
        testing::internal::CaptureStderr();
        // 601 frames are the fewest that show the second message; with 600 only the first would be
        // there.
        for (int i = 0; i < 601; ++i) {
            p = frame();
            ASSERT_EQ(p.lx, 0x80);
            ASSERT_EQ(p.type, 1);
            ASSERT_EQ(p.buttons, 0xBFFF);  // neutral state AND the local press
        }
        const std::string err = testing::internal::GetCapturedStderr();
        std::size_t lines = 0;
        // The step to `at + 1` moves past the hit just counted; without it the search would find
        // the same one for ever.
        for (std::size_t at = 0; (at = err.find("returned an invalid state", at)) != std::string::npos; ++at)
            ++lines;
        EXPECT_EQ(lines, 2u);
        EXPECT_NE(err.find("(struct_size " + std::to_string(b.struct_size) + ", expected 28;"),
                  std::string::npos);
        EXPECT_NE(err.find("delivering neutral (601 so far)"), std::string::npos);
    }
}

TEST_F(ModPadInput, SourceIsCalledOncePerFrame) {
    // Static because a lambda that becomes a plain function pointer cannot capture a local. It is
    // set to 0 separately so that a repeated run of the test starts afresh.
    static int calls;
    calls = 0;
    psx_mod_set_controller_source(0, [](PSXModControllerState* s) {
        ++calls;
        // Only the buttons are written, so the state handed in must already be valid: an invalid
        // one would deliver neutral, 0xFFFF in place of 0xFFFE.
        s->buttons = 0xFFFE;
        return 1;
    });
    frame();
    PsxNetPad second{};
    pad_ext_resolve(&ops, 0, &second);  // the late sample of the same frame
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(second.buttons, 0xFFFE);
    frame();
    EXPECT_EQ(calls, 2);
}

TEST_F(ModPadInput, RemovedSourceDeliversExactlyOneReleasedPad) {
    host.pad = PsxNetPad{0x0FFF, 1, 2, 3, 4, 1, 1};
    // The source presses everything and the local pad four buttons, so the 0xFFFF expected after
    // the removal can come from neither of them.
    g_state = {28, 0x0000, 0, 0, 0, 0, 1};
    psx_mod_set_controller_source(0, state_source);
    ASSERT_EQ(psx_mod_set_pad_transform(0, nullptr), 1);
    frame();
    psx_mod_set_controller_source(0, nullptr);
    // Taken just before the removal frame, as earlier frames may have reset the mouse too.
    const int resets = host.mouse_resets;
    PsxNetPad p = frame();
    EXPECT_EQ(last, 1);
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.lx, 0x80);
    EXPECT_EQ(p.valid, 1);
    EXPECT_EQ(host.mouse_resets, resets + 1);
    p = frame();
    EXPECT_EQ(p.buttons, 0x0FFF);  // back to the local pad
    // Removing twice owes nothing more.
    psx_mod_set_controller_source(0, nullptr);
    EXPECT_EQ(frame().buttons, 0x0FFF);
}

TEST_F(ModPadInput, DisconnectedSourceUnplugsThePort) {
    sio_init();
    // Plugged in first, so that the 0 read at the end is the work of the resolve.
    sio_set_pad_connected(0, 1);
    g_state = {28, 0xFFFF, 0x80, 0x80, 0x80, 0x80, 1};
    psx_mod_set_controller_source(0, state_source);
    EXPECT_EQ(psx_mod_set_controller_source_connected(0, 2), 0);
    EXPECT_EQ(psx_mod_set_controller_source_connected(1, 0), 0);  // no source there
    ASSERT_EQ(psx_mod_set_controller_source_connected(0, 0), 1);
    mod_controller_source_begin_frame();
    PsxNetPad p{};
    // Uses the host's own callbacks, since the fake ones never touch the serial port. The resolve
    // still returns 1: the source goes on deciding the port, with a pad that is not valid.
    ASSERT_EQ(pad_ext_resolve(&host_pad_ext_ops(), 0, &p), 1);
    EXPECT_EQ(p.valid, 0);
    EXPECT_EQ(sio_get_pad_connected(0), 0);
}

// Through the host's own callbacks on port 2: once the source has gone, a
// player without input of its own is unplugged again.
TEST_F(ModPadInput, RemovedSourceUnplugsAPortWithoutInput) {
    sio_init();
    const PlayerInput saved = g_players[1];
    g_players[1] = PlayerInput{};  // no input source
    g_state = {28, 0xFFFF, 0x10, 0x20, 0x30, 0x40, 1};
    psx_mod_set_controller_source(1, state_source);
    mod_controller_source_begin_frame();
    PsxNetPad p{};
    ASSERT_EQ(pad_ext_resolve(&host_pad_ext_ops(), 1, &p), 1);
    EXPECT_EQ(sio_get_pad_connected(1), 1);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.lx, 0x10);

    psx_mod_set_controller_source(1, nullptr);
    mod_controller_source_begin_frame();
    // The released pad is delivered and the port unplugged in the same frame; only the next
    // resolve returns 0.
    ASSERT_EQ(pad_ext_resolve(&host_pad_ext_ops(), 1, &p), 1);  // the released pad
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(sio_get_pad_connected(1), 0);
    mod_controller_source_begin_frame();
    EXPECT_EQ(pad_ext_resolve(&host_pad_ext_ops(), 1, &p), 0);  // nothing there any more

    g_players[1] = saved;
}

TEST_F(ModPadInput, TransformRegistrationRules) {
    const struct {
        PSXModPadTransform t;
        int accepted;
    } cases[] = {
        {{24, 0x2, 0, result_transform}, 0}, {{24, 0x3, 1, result_transform}, 1},
        {{23, 0x3, 1, result_transform}, 0}, {{24, 0x3, 1, nullptr}, 0},
        {{24, 0, 0, result_transform}, 0},   {{24, 16, 4, result_transform}, 0},
        {{24, 0xF, 3, result_transform}, 1},
    };
    // Bit n of the mask allows type n, and the initial type must be allowed: mask 0x2 with type 0
    // fails, 0x3 with type 1 passes. Mask 16 with type 4 fails although its bit is set, as the
    // types end at 3.
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_mod_set_pad_transform(1, &c.t), c.accepted)
            << c.t.allowed_types << "/" << c.t.initial_type;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("mod pad transform (player 1) rejected") != std::string::npos, !c.accepted);
    }
    // The last accepted case started with type 3, so that registration is the one in force.
    EXPECT_EQ(mod_pad_transform_initial_type(1), 3);
    // This case was accepted for player 2, so only the port number can be the reason for the
    // refusal.
    EXPECT_EQ(psx_mod_set_pad_transform(2, &cases[1].t), 0);
}

TEST_F(ModPadInput, NegconResultFillsTheFourBytesAndSkipsTheMouse) {
    const PSXModPadTransform t{24, 0xA, 1, result_transform};
    ASSERT_EQ(psx_mod_set_pad_transform(0, &t), 1);
    // After size, buttons and type come four stick values, then I, II and L. In a NeGcon result
    // only the first stick value is used; 22, 33 and 44 must not reach the pad.
    g_result = {40, 0xFFF0, 3, 11, 22, 33, 44, 55, 66, 77};
    PsxNetPad p = frame();
    EXPECT_EQ(p.type, 3);
    EXPECT_EQ(p.buttons, 0xFFF0);
    EXPECT_EQ(p.lx, 11);
    EXPECT_EQ(p.ly, 77);  // L
    EXPECT_EQ(p.rx, 55);  // I
    EXPECT_EQ(p.ry, 66);  // II
    EXPECT_EQ(host.mouse_folds, 0);
    EXPECT_GE(host.mouse_resets, 1);

    // A NeGcon result from a transform without bit 3, or a stick byte
    // above 255, is invalid: the neutral output with the frame's type.
    const PSXModPadTransform analog_only{24, 0x2, 1, result_transform};
    psx_mod_set_pad_transform(0, &analog_only);
    // The first result has type 3 where the mask 0x2 allows type 1 only. The second has 256 in a
    // stick, which cut down to a byte would pass for 0.
    for (const PSXModPadOutput bad : {PSXModPadOutput{40, 0xFFF0, 3, 11, 22, 33, 44, 55, 66, 77},
                                      PSXModPadOutput{40, 0xFFF0, 1, 256, 22, 33, 44, 0, 0, 0}}) {
        g_result = bad;
        testing::internal::CaptureStderr();
        p = frame();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(p.type, 1);
        EXPECT_EQ(p.buttons, 0xFFFF);
        EXPECT_EQ(p.lx, 0x80);
    }
}

TEST_F(ModPadInput, RemovedTransformGivesOneNeutralFrameThenThePlainPad) {
    host.pad = PsxNetPad{0x1234, 1, 2, 3, 4, 1, 1};
    const PSXModPadTransform t{24, 0x3, 1, result_transform};
    psx_mod_set_pad_transform(0, &t);
    g_result = {40, 0x0000, 1, 9, 9, 9, 9, 0, 0, 0};
    EXPECT_EQ(frame().buttons, 0x0000);
    psx_mod_set_pad_transform(0, nullptr);
    // Neutral even though the local pad has buttons down; its 0x1234 must wait for the next frame.
    PsxNetPad p = frame();
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.type, 1);
    EXPECT_EQ(p.lx, 0x80);
    p = frame();
    EXPECT_EQ(p.buttons, 0x1234);
    EXPECT_EQ(p.lx, 1);
}

TEST_F(ModPadInput, DuringTheGuardATransformMayChangeTypeButThePadIsNeutral) {
    host.guard = true;
    const PSXModPadTransform t{24, 0x7, 1, result_transform};
    psx_mod_set_pad_transform(0, &t);
    // Type 2 differs from the initial type 1, so seeing it proves that the result's type was taken
    // while its presses and sticks were dropped.
    g_result = {40, 0x0000, 2, 9, 9, 9, 9, 0, 0, 0};
    const PsxNetPad p = frame();
    EXPECT_EQ(p.type, 2);
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.lx, 0x80);
    EXPECT_EQ(p.ry, 0x80);
    EXPECT_EQ(host.mouse_folds, 0);
}

TEST(PadExtGuard, HoldsAtLeastNinetyAndAtMostSevenHundredMilliseconds) {
    // Armed at t = 1000 (and across the 32-bit wrap): min 1090, max 1700.
    for (const std::uint32_t t0 : {1000u, 0xFFFFFF00u}) {
        struct Step {
            std::uint32_t at;
            bool held;
            int guarding;
        };
        auto run = [t0](std::initializer_list<Step> steps) {
            // From 0xFFFFFF00 the earliest end is still below the wrap, but the latest wraps to
            // 444. A plain "now < hi" would then call the guard over at once.
            std::uint32_t lo = t0 + 90, hi = t0 + 700;
            for (const Step& s : steps)
                EXPECT_EQ(pad_ext_guard_check(t0 + s.at, &lo, &hi, s.held), s.guarding) << s.at;
            return hi;
        };
        // With nothing held the guard ends at 90, and a press at 95 does not start it again. The
        // returned 0 shows that the end time was cleared.
        EXPECT_EQ(run({{0, false, 1}, {89, false, 1}, {90, false, 0}, {95, true, 0}}), 0u);
        // A held button stretches the guard past 90, but at 700 it ends even if still held.
        EXPECT_EQ(run({{90, true, 1}, {699, true, 1}, {700, true, 0}}), 0u);
    }
    // Two zero times mean that no guard is armed, so a held button has no effect.
    std::uint32_t lo = 0, hi = 0;
    EXPECT_EQ(pad_ext_guard_check(5, &lo, &hi, true), 0);
}

TEST(PadExtLive, AnyReasonStopsTheMouse) {
    EXPECT_EQ(pad_ext_live(nullptr), 0);
    PadExtLiveInputs in{};
    EXPECT_EQ(pad_ext_live(&in), 1);
    // Sets one of the eleven fields from `caller` on at a time, in a fresh zeroed struct, so each
    // must stop the mouse by itself. The count has to follow the struct's fields.
    for (int i = 0; i < 11; ++i) {
        PadExtLiveInputs r{};
        (&r.caller)[i] = 1;
        EXPECT_EQ(pad_ext_live(&r), 0) << i;
    }
}

TEST(PadExtTrigger, AxisToByte) {
    const std::pair<std::int32_t, std::uint32_t> cases[] = {
        {-5, 0}, {0, 0}, {1, 0}, {64, 0}, {65, 1}, {16384, 128}, {32766, 255}, {32767, 255}};
    // The values fit v * 255 / 32767 rounded to nearest, with negatives giving 0: 64 gives 0.498
    // and so 0, 65 gives 0.506 and so 1.
    for (const auto& [v, b] : cases) EXPECT_EQ(pad_ext_trigger_byte(v), b) << v;
}

}  // namespace
