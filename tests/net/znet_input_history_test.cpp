// The input history (seat limits, exact-tick slots, hold-last and idle
// invention within the 127-tick look-back, promotion) and the input
// contract's stick rules: the replacement decision as one table, the
// significance and classification of corrections.

#include "net/znet_input_history.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

ZNetInputFrame frame(uint32_t tick, uint16_t buttons, int8_t x, int8_t y, uint8_t type = 1) {
    ZNetInputFrame f{};
    f.tick = tick;
    f.buttons = buttons;
    f.stick_x = x;
    f.stick_y = y;
    f.valid = 1;
    f.pad_type = type;
    f.analog2 = 0x40;
    f.analog3 = 0xC0;
    return f;
}

TEST(ZNetInputHistory, SlotsAnswerOnlyForTheirExactTick) {
    auto h = std::make_unique<ZNetInputHistory>();
    ASSERT_EQ(znet_ih_reset(h.get(), 0), 1);
    EXPECT_EQ(h->seat_count, 1);
    ASSERT_EQ(znet_ih_reset(h.get(), 12), 1);
    EXPECT_EQ(h->seat_count, 8);
    ASSERT_EQ(znet_ih_reset(h.get(), 2), 1);
    EXPECT_EQ(h->neutral[5].buttons, 0xFFFF);

    ZNetInputFrame out{};
    const ZNetInputFrame f133 = frame(133, 0xFFFE, 10, -10);
    ASSERT_EQ(znet_ih_put(h.get(), 1, &f133), 1);
    EXPECT_EQ(znet_ih_get(h.get(), 1, 5, &out), 0);  // tick 5 shares the slot
    ASSERT_EQ(znet_ih_get(h.get(), 1, 133, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFE);

    ZNetInputFrame invalid = frame(3, 0, 0, 0);
    invalid.valid = 0;
    EXPECT_EQ(znet_ih_put(h.get(), 0, &invalid), 0);
    EXPECT_EQ(znet_ih_put(h.get(), 2, &out), 0);  // seat beyond the count
    EXPECT_EQ(znet_ih_put(nullptr, 0, &out), 0);
    EXPECT_EQ(znet_ih_get(h.get(), 0, 133, nullptr), 0);
}

TEST(ZNetInputHistory, InventionHoldsTheLastKnownOrIdles) {
    auto h = std::make_unique<ZNetInputHistory>();
    znet_ih_reset(h.get(), 2);
    ZNetInputFrame out{};

    // Nothing known at tick 0: the neutral frame, predicted and valid.
    ASSERT_EQ(znet_ih_invent_hold_last(h.get(), 0, 0, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.stick_x, 0);
    EXPECT_EQ(out.predicted, 1);
    EXPECT_EQ(out.valid, 1);

    const ZNetInputFrame known = frame(200, 0xBFFF, 50, -20, 2);
    znet_ih_put(h.get(), 0, &known);
    ASSERT_EQ(znet_ih_invent_hold_last(h.get(), 0, 203, &out), 1);
    EXPECT_EQ(out.tick, 203u);
    EXPECT_EQ(out.buttons, 0xBFFF);
    EXPECT_EQ(out.stick_x, 50);
    EXPECT_EQ(out.stick_y, -20);
    EXPECT_EQ(out.pad_type, 2);
    EXPECT_EQ(out.analog2, 0x40);
    EXPECT_EQ(out.predicted, 1);
    // Invented frames are known to later look-backs.
    ASSERT_EQ(znet_ih_get(h.get(), 0, 203, &out), 1);
    EXPECT_EQ(out.predicted, 1);

    // Idle keeps only the pad type of the last known frame.
    ASSERT_EQ(znet_ih_invent_idle(h.get(), 0, 204, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFFF);
    EXPECT_EQ(out.stick_x, 0);
    EXPECT_EQ(out.analog2, 0);
    EXPECT_EQ(out.pad_type, 2);

    // 128 ticks or more back is out of reach: the neutral frame (here one
    // the caller set).
    ZNetInputFrame n = frame(0, 0xFFF0, 0, 0, 3);
    znet_ih_set_neutral(h.get(), 1, &n);
    const ZNetInputFrame old = frame(10, 0x0000, 90, 90);
    znet_ih_put(h.get(), 1, &old);
    ASSERT_EQ(znet_ih_invent_hold_last(h.get(), 1, 138, nullptr), 1);
    ASSERT_EQ(znet_ih_get(h.get(), 1, 138, &out), 1);
    EXPECT_EQ(out.buttons, 0xFFF0);
    EXPECT_EQ(out.pad_type, 3);
    // (Tick 138 took tick 10's slot; put it back.) 127 back is found.
    znet_ih_put(h.get(), 1, &old);
    ASSERT_EQ(znet_ih_invent_hold_last(h.get(), 1, 137, &out), 1);
    EXPECT_EQ(out.buttons, 0x0000);
    EXPECT_EQ(h->invented, 5u);

    // Promotion confirms the real input in place.
    const ZNetInputFrame real = frame(204, 0xFFFD, 3, 4, 1);
    ASSERT_EQ(znet_ih_promote(h.get(), 0, &real), 1);
    ASSERT_EQ(znet_ih_get(h.get(), 0, 204, &out), 1);
    EXPECT_EQ(out.predicted, 0);
    EXPECT_EQ(out.buttons, 0xFFFD);
    EXPECT_EQ(h->promoted, 1u);
}

ZNetInputContractFrame cf(int8_t x, int8_t y, uint16_t buttons = 0xFFFF, uint8_t predicted = 0,
                          uint32_t tick = 9) {
    return ZNetInputContractFrame{tick, buttons, x, y, predicted};
}

TEST(ZNetInputContract, ReplacementDecision) {
    ZNetInputContractParams p;
    znet_input_contract_params_init_defaults(&p);
    const struct {
        ZNetInputContractFrame stored, arriving;
        int mode;
        int want;
    } cases[] = {
        {cf(40, 0), cf(40, 0), 1, 2},                    // identical confirmed frames
        {cf(40, 0), cf(43, 0, 0xFFFF, 0, 10), 1, 5},     // wobble
        {cf(40, 0), cf(50, 0, 0xFFFF, 0, 10), 1, 6},     // adjustment
        {cf(40, 0), cf(53, 0, 0xFFFF, 0, 10), 1, 0},     // beyond adjustment
        {cf(58, 0), cf(50, 0, 0xFFFF, 0, 10), 1, 0},     // across the dash gate
        {cf(60, 0), cf(40, 0, 0xFFFF, 0, 10), 1, 0},     // pull-back
        {cf(60, 0), cf(40, 0, 0xFFFF, 0, 10), 0, 0},     // pull-back in mode 0
        {cf(85, 0), cf(84, 0, 0xFFFF, 0, 10), 1, 0},     // a digital direction is not analog
        {cf(40, 0), cf(43, 0, 0xFFFE, 0, 10), 1, 0},     // buttons differ
        {cf(40, 0, 0xFFFF, 1), cf(43, 0), 1, 0},         // predicted, no hooks
        {cf(30, 20), cf(33, 22, 0xFFFF, 0, 10), 0, 9},   // mode 0: not significant
        {cf(30, 20), cf(-30, 20, 0xFFFF, 0, 10), 0, 0},  // mode 0: a flip
    };
    for (const auto& c : cases)
        EXPECT_EQ(znet_input_contract_stick_replace_decide(&c.stored, &c.arriving, c.mode, &p, nullptr),
                  c.want)
            << int(c.stored.stick_x) << "," << int(c.stored.stick_y) << " -> " << int(c.arriving.stick_x)
            << "," << int(c.arriving.stick_y) << " mode " << c.mode;

    EXPECT_FALSE(znet_input_contract_stick_looks_analog(85, 0, &p));
    EXPECT_TRUE(znet_input_contract_stick_looks_analog(84, 0, &p));
    EXPECT_FALSE(znet_input_contract_stick_looks_analog(12, -12, &p));

    // Hooks: an accepted prediction within the adjustment range, and an
    // identical prediction the hook accepts.
    ZNetStickReplaceHooks hooks{};
    hooks.on_accept_predicted = [](void*) { return true; };
    hooks.on_identical = [](void*, const ZNetInputContractFrame*, int, const ZNetInputContractParams*) {
        return true;
    };
    const ZNetInputContractFrame pred = cf(40, 0, 0xFFFF, 1);
    const ZNetInputContractFrame near = cf(50, 0, 0xFFFF, 0, 10);
    const ZNetInputContractFrame far = cf(53, 0, 0xFFFF, 0, 10);
    EXPECT_EQ(znet_input_contract_stick_replace_decide(&pred, &near, 1, &p, &hooks), 7);
    EXPECT_EQ(znet_input_contract_stick_replace_decide(&pred, &far, 1, &p, &hooks), 0);
    EXPECT_EQ(znet_input_contract_stick_replace_decide(&pred, &pred, 1, &p, &hooks), 1);
}

TEST(ZNetInputContract, SignificanceAndClassification) {
    ZNetInputContractParams p;
    znet_input_contract_params_init_defaults(&p);
    const struct {
        ZNetInputContractFrame stored, arriving;
        int tip;
        bool significant;
    } sig[] = {
        {cf(0, 0), cf(5, 5), 0, false},           // small move inside the release box
        {cf(0, 0), cf(13, 0), 0, true},           // leaves the box from rest
        {cf(0, 0), cf(13, 0), 1, false},          // the tip's wider box
        {cf(0, 85), cf(0, 20), 1, false},         // a digital direction let go at the tip
        {cf(0, 85), cf(0, 20), 0, true},          // ...but not away from it
        {cf(60, 0), cf(105, 0), 0, true},         // a jump
        {cf(30, 30), cf(-30, 30), 0, true},       // opposite X signs
        {cf(30, 30), cf(0, 0, 0xFFFE), 0, true},  // buttons
    };
    for (const auto& c : sig)
        EXPECT_EQ(znet_input_contract_correction_is_significant(&c.stored, &c.arriving, c.tip, &p),
                  c.significant)
            << int(c.stored.stick_x) << "," << int(c.stored.stick_y) << " -> " << int(c.arriving.stick_x)
            << "," << int(c.arriving.stick_y) << " tip " << c.tip;

    const struct {
        ZNetInputContractFrame stored, arriving;
        int cls;
    } classes[] = {
        {cf(40, 0), cf(40, 0, 0xFFFE), kZNetCorrectionButtons}, {cf(60, 0), cf(5, 0), kZNetCorrectionRelease},
        {cf(0, 0), cf(30, 0), kZNetCorrectionPushFromRest},     {cf(40, 0), cf(42, 0), kZNetCorrectionWobble},
        {cf(40, 0), cf(50, 0), kZNetCorrectionAdjust},          {cf(40, 0), cf(55, 0), kZNetCorrectionOther},
        {cf(85, 0), cf(80, 0), kZNetCorrectionOther},
    };
    for (const auto& c : classes)
        EXPECT_EQ(znet_input_contract_classify_correction(&c.stored, &c.arriving, &p), c.cls)
            << int(c.stored.stick_x) << " -> " << int(c.arriving.stick_x);

    ZNetInputContractFrame zero{1, 1, 1, 1, 1};
    ASSERT_EQ(znet_ih_frame_to_contract(nullptr, &zero), 1);
    EXPECT_EQ(zero.tick, 0u);
    EXPECT_EQ(zero.buttons, 0);
}

}  // namespace
