// The input history (per-seat ring of 128 ticks, invention and promotion)
// and the input contract's stick rules.

#include "net/znet_input_history.h"

#include <string.h>

namespace {

// Keeps recent input frames for each seat and judges how an arriving frame differs from a stored
// one. Received frames enter through put; when one is absent, the invent functions write a
// predicted frame into the same ring, and promote later overwrites it with the real input. The
// contract functions hold no history: they compare two frames by buttons and stick distance under
// a set of thresholds, where null means the defaults. Reset must run before a history is used,
// because it sets the seat count that the other calls check.
bool seat_ok(const ZNetInputHistory* h, int seat) { return h && seat >= 0 && seat < h->seat_count; }

// Each seat owns a run of 128 slots, so seat 1, tick 130 is at 128 + 2 = 130. Ticks 128 apart
// share a slot, so a reader must compare the stored tick before using the frame.
ZNetInputFrame& slot_of(ZNetInputHistory* h, int seat, uint32_t tick) {
    return h->frames[seat * kZNetIhTicks + static_cast<int>(tick % kZNetIhTicks)];
}

const ZNetInputFrame& slot_of(const ZNetInputHistory* h, int seat, uint32_t tick) {
    return h->frames[seat * kZNetIhTicks + static_cast<int>(tick % kZNetIhTicks)];
}

// The most recent frame held for one of the 127 ticks before `tick`.
const ZNetInputFrame* last_known(const ZNetInputHistory* h, int seat, uint32_t tick) {
    // Stopping at back == tick keeps the subtraction from passing tick 0. Predicted frames qualify
    // too, so a run of inventions carries the last input forward.
    for (uint32_t back = 1; back < static_cast<uint32_t>(kZNetIhTicks) && back <= tick; ++back) {
        const ZNetInputFrame& f = slot_of(h, seat, tick - back);
        if (f.valid && f.tick == tick - back) return &f;
    }
    return nullptr;
}

// Builds a frame from the seat's neutral one, taking the pad type, and with hold_last also the
// buttons and sticks, from the last known frame. The slot is written unconditionally, replacing
// whatever it held, predicted or not.
int invent(ZNetInputHistory* h, int seat, uint32_t tick, ZNetInputFrame* out, bool hold_last) {
    if (!seat_ok(h, seat)) return 0;
    ZNetInputFrame f = h->neutral[seat];
    if (const ZNetInputFrame* known = last_known(h, seat, tick)) {
        f.pad_type = known->pad_type;
        if (hold_last) {
            f.buttons = known->buttons;
            f.stick_x = known->stick_x;
            f.stick_y = known->stick_y;
            f.analog2 = known->analog2;
            f.analog3 = known->analog3;
        }
    }
    f.tick = tick;
    f.predicted = 1;
    f.valid = 1;
    memset(f.zero, 0, sizeof f.zero);
    slot_of(h, seat, tick) = f;
    ++h->invented;
    if (out) *out = f;
    return 1;
}

// Magnitude of a signed stick byte (-128 counts as 128).
int mag(int v) { return v < 0 ? -v : v; }
int sign(int v) { return (v > 0) - (v < 0); }

bool inside(int x, int y, int box) { return mag(x) <= box && mag(y) <= box; }
int larger(int x, int y) { return mag(x) > mag(y) ? mag(x) : mag(y); }
// A magnitude of 0 turns digital detection off; otherwise a centred stick would count as digital.
bool is_digital(int v, int d) { return d != 0 && (v == d || v == -d); }

const ZNetInputContractParams& params_or_defaults(const ZNetInputContractParams* p) {
    // Built once on first use; the reference stays valid for the life of the process.
    static const ZNetInputContractParams defaults = [] {
        ZNetInputContractParams d;
        znet_input_contract_params_init_defaults(&d);
        return d;
    }();
    return p ? *p : defaults;
}

// True when the stick was outside the deadzone box and comes back inside it, or its larger axis
// drops by more than the deadzone. With 12, going from 80 to 60 is a release (72 < 80), but 80 to
// 68 is not (80 < 80 fails).
bool is_release(const ZNetInputContractFrame& s, const ZNetInputContractFrame& a,
                const ZNetInputContractParams& p) {
    const int r = p.release_deadzone;
    if (inside(s.stick_x, s.stick_y, r)) return false;
    return inside(a.stick_x, a.stick_y, r) || larger(a.stick_x, a.stick_y) + r < larger(s.stick_x, s.stick_y);
}

int largest_change(const ZNetInputContractFrame& s, const ZNetInputContractFrame& a) {
    // Subtracting as int matters: -128 to 127 is a change of 255, which a signed byte cannot hold.
    const int dx = mag(int(s.stick_x) - int(a.stick_x));
    const int dy = mag(int(s.stick_y) - int(a.stick_y));
    return dx > dy ? dx : dy;
}

}  // namespace

int znet_ih_reset(ZNetInputHistory* h, int seat_count) {
    if (!h) return 0;
    // Zeroing marks all slots invalid and clears the counters and the neutral frames, so custom
    // neutral frames must be set after a reset.
    memset(h, 0, sizeof *h);
    h->seat_count = seat_count < 1 ? 1 : seat_count > kZNetIhSeats ? kZNetIhSeats : seat_count;
    for (ZNetInputFrame& n : h->neutral) n.buttons = 0xFFFF;
    return 1;
}

int znet_ih_set_neutral(ZNetInputHistory* h, int seat, const ZNetInputFrame* frame) {
    // Checked against the array size rather than the current seat count, so a seat not in use can
    // be prepared too.
    if (!h || !frame || seat < 0 || seat >= kZNetIhSeats) return 0;
    ZNetInputFrame& n = h->neutral[seat];
    n.buttons = frame->buttons;
    n.stick_x = frame->stick_x;
    n.stick_y = frame->stick_y;
    n.pad_type = frame->pad_type;
    n.analog2 = frame->analog2;
    n.analog3 = frame->analog3;
    return 1;
}

int znet_ih_put(ZNetInputHistory* h, int seat, const ZNetInputFrame* frame) {
    if (!seat_ok(h, seat) || !frame || !frame->valid) return 0;
    // The slot's old tick is not compared: storing tick 130 replaces tick 2. The frame's predicted
    // flag is kept as given.
    ZNetInputFrame& s = slot_of(h, seat, frame->tick);
    s = *frame;
    s.valid = 1;
    return 1;
}

int znet_ih_get(const ZNetInputHistory* h, int seat, uint32_t tick, ZNetInputFrame* out) {
    if (!seat_ok(h, seat) || !out) return 0;
    const ZNetInputFrame& s = slot_of(h, seat, tick);
    // Once the ring has wrapped, the slot may hold another tick; that counts as a miss and leaves
    // *out untouched.
    if (!s.valid || s.tick != tick) return 0;
    *out = s;
    return 1;
}

int znet_ih_invent_hold_last(ZNetInputHistory* h, int seat, uint32_t tick, ZNetInputFrame* out) {
    return invent(h, seat, tick, out, true);
}

int znet_ih_invent_idle(ZNetInputHistory* h, int seat, uint32_t tick, ZNetInputFrame* out) {
    return invent(h, seat, tick, out, false);
}

// Writes real input over the slot and clears the predicted mark. The slot need not hold a
// prediction for this tick; the counter rises for each accepted frame.
int znet_ih_promote(ZNetInputHistory* h, int seat, const ZNetInputFrame* frame) {
    if (!seat_ok(h, seat) || !frame || !frame->valid) return 0;
    ZNetInputFrame& s = slot_of(h, seat, frame->tick);
    s.tick = frame->tick;
    s.buttons = frame->buttons;
    s.stick_x = frame->stick_x;
    s.stick_y = frame->stick_y;
    s.pad_type = frame->pad_type;
    s.analog2 = frame->analog2;
    s.analog3 = frame->analog3;
    s.predicted = 0;
    s.valid = 1;
    ++h->promoted;
    return 1;
}

int znet_ih_frame_to_contract(const ZNetInputFrame* frame, ZNetInputContractFrame* out) {
    if (!out) return 0;
    *out = ZNetInputContractFrame{};
    // A null frame still succeeds and gives an all-zero result, whose buttons are 0 and not the
    // 0xFFFF that reset puts in the neutral frames.
    if (!frame) return 1;
    out->tick = frame->tick;
    out->buttons = frame->buttons;
    out->stick_x = frame->stick_x;
    out->stick_y = frame->stick_y;
    out->predicted = frame->predicted ? 1 : 0;
    return 1;
}

// Some values also act as switches: a zero digital_magnitude stops digital detection, a zero
// wobble_max removes the wobble result, and a dash_gate of 0 or less disables that test. The
// adjust result needs wobble_max below adjust_max.
void znet_input_contract_params_init_defaults(ZNetInputContractParams* p) {
    if (!p) return;
    p->release_deadzone = 12;
    p->tip_deadzone = 14;
    p->wobble_max = 3;
    p->adjust_max = 12;
    p->analog_deadzone = 12;
    p->sign_min = 8;
    p->reserved = 14;
    p->flip_min = 4;
    p->jump_max = 40;
    p->dash_gate = 56;
    p->digital_magnitude = 85;
}

bool znet_input_contract_stick_looks_analog(int8_t x, int8_t y, const ZNetInputContractParams* params) {
    const ZNetInputContractParams& p = params_or_defaults(params);
    if (mag(x) <= p.analog_deadzone && mag(y) <= p.analog_deadzone) return false;
    // One axis at exactly the digital magnitude is enough to say no: by default (85, 10) is not
    // analog, while (84, 10) is.
    return !is_digital(x, p.digital_magnitude) && !is_digital(y, p.digital_magnitude);
}

bool znet_input_contract_stick_same_analog_intent(int8_t sx, int8_t sy, int8_t ax, int8_t ay,
                                                  const ZNetInputContractParams* params) {
    const ZNetInputContractParams& p = params_or_defaults(params);
    if (!znet_input_contract_stick_looks_analog(sx, sy, &p) ||
        !znet_input_contract_stick_looks_analog(ax, ay, &p))
        return false;
    auto agree = [&p](int s, int a) {
        // Signs are compared only when both values reach sign_min. With 8, a 7 against -40 agrees,
        // since 7 is too small to show a direction, but 8 against -40 does not.
        return mag(s) < p.sign_min || mag(a) < p.sign_min || sign(s) == sign(a);
    };
    return agree(sx, ax) && agree(sy, ay);
}

bool znet_input_contract_stick_dash_gate_disagree_x(int8_t sx, int8_t ax,
                                                    const ZNetInputContractParams* params) {
    const ZNetInputContractParams& p = params_or_defaults(params);
    const int g = p.dash_gate;
    if (g <= 0) return false;
    const bool s_in = mag(sx) >= g, a_in = mag(ax) >= g;
    // With a gate of 56, 55 against 56 disagrees because one side is past the gate, and 60 against
    // -60 because the directions differ; 10 against -10 agrees.
    return s_in != a_in || (s_in && sign(sx) != sign(ax));
}

bool znet_input_contract_stick_replace_is_release(const ZNetInputContractFrame* stored,
                                                  const ZNetInputContractFrame* arriving,
                                                  const ZNetInputContractParams* params) {
    if (!stored || !arriving) return false;
    return is_release(*stored, *arriving, params_or_defaults(params));
}

bool znet_input_contract_correction_is_significant(const ZNetInputContractFrame* stored,
                                                   const ZNetInputContractFrame* arriving, int tip,
                                                   const ZNetInputContractParams* params) {
    // A missing frame or any button difference is significant whatever the sticks do.
    if (!stored || !arriving || stored->buttons != arriving->buttons) return true;
    const ZNetInputContractParams& p = params_or_defaults(params);
    const int px = stored->stick_x, py = stored->stick_y, ax = arriving->stick_x, ay = arriving->stick_y;
    int t = p.release_deadzone;
    if (tip) {
        const int d = p.digital_magnitude;
        if (d != 0) {
            // A digital direction let go at the tip, on either axis.
            if (is_digital(py, d) && !is_digital(ay, d) && mag(px) <= 14 && mag(ax) <= 14 && mag(ay) <= 25)
                return false;
            if (is_digital(px, d) && !is_digital(ax, d) && mag(py) <= 14 && mag(ay) <= 14 && mag(ax) <= 25)
                return false;
        }
        t = p.tip_deadzone;
    }
    // Leaving rest counts even for a small step: with a threshold of 12, going from 12 to 13 on
    // one axis is significant.
    if (inside(px, py, t) && (!inside(ax, ay, t) || mag(ax) > 25 || mag(ay) > 25)) return true;
    // A change of horizontal direction counts even when the distance is small: 5 to -5 is only 10
    // apart, yet both exceed the default flip_min of 4.
    if (mag(px) > p.flip_min && mag(ax) > p.flip_min && sign(px) != sign(ax)) return true;
    const int m = largest_change(*stored, *arriving);
    if (m > p.jump_max) return true;
    if (t == 0) return px != ax || py != ay;
    return m > t;
}

int znet_input_contract_classify_correction(const ZNetInputContractFrame* stored,
                                            const ZNetInputContractFrame* arriving,
                                            const ZNetInputContractParams* params) {
    if (!stored || !arriving || stored->buttons != arriving->buttons) return kZNetCorrectionButtons;
    const ZNetInputContractParams& p = params_or_defaults(params);
    const int px = stored->stick_x, py = stored->stick_y, ax = arriving->stick_x, ay = arriving->stick_y;
    // The order decides the result where rules overlap: release and push from rest are settled
    // before the distance is looked at.
    if (is_release(*stored, *arriving, p)) return kZNetCorrectionRelease;
    if (inside(px, py, p.tip_deadzone) && !inside(ax, ay, p.tip_deadzone)) return kZNetCorrectionPushFromRest;
    const int d = p.digital_magnitude;
    if (inside(px, py, p.analog_deadzone) || inside(ax, ay, p.analog_deadzone) || is_digital(px, d) ||
        is_digital(py, d) || is_digital(ax, d) || is_digital(ay, d) ||
        !znet_input_contract_stick_same_analog_intent(stored->stick_x, stored->stick_y, arriving->stick_x,
                                                      arriving->stick_y, &p))
        return kZNetCorrectionOther;
    const int m = largest_change(*stored, *arriving);
    // By default a largest change of 3 is wobble, 4 to 12 is adjust and 13 is other. With
    // wobble_max at 0, changes up to adjust_max are all adjust.
    if (p.wobble_max != 0 && m <= p.wobble_max) return kZNetCorrectionWobble;
    if (m <= p.adjust_max && p.wobble_max < p.adjust_max) return kZNetCorrectionAdjust;
    return kZNetCorrectionOther;
}

// The result tells which rule decided, and 0 covers the cases where none accepted. Hooks are
// optional, both as a table and one by one, and their call order is part of the behaviour: each
// runs only if the earlier tests did not return.
int znet_input_contract_stick_replace_decide(const ZNetInputContractFrame* stored,
                                             const ZNetInputContractFrame* arriving, int mode,
                                             const ZNetInputContractParams* params,
                                             const ZNetStickReplaceHooks* hooks) {
    if (!stored || !arriving) return 0;
    const ZNetInputContractParams& p = params_or_defaults(params);
    const ZNetInputContractFrame& s = *stored;
    const ZNetInputContractFrame& a = *arriving;
    const bool same_buttons = s.buttons == a.buttons;
    // An identical frame gives 1 when the stored one was predicted and the hook agrees, otherwise
    // 2.
    if (s.tick == a.tick && same_buttons && s.stick_x == a.stick_x && s.stick_y == a.stick_y)
        return s.predicted && hooks && hooks->on_identical && hooks->on_identical(hooks->user, &a, mode, &p)
                   ? 1
                   : 2;
    if (hooks && same_buttons && hooks->on_buttons_equal && hooks->on_buttons_equal(hooks->user, &a, mode))
        return 3;
    if (mode == 0) {
        if (is_release(s, a, p)) return 0;
        // A stick at rest is reported to the hook as the deadzone itself, so small noise around
        // the centre does not vary the value.
        const int stored_mag = inside(s.stick_x, s.stick_y, p.release_deadzone)
                                   ? p.release_deadzone
                                   : larger(s.stick_x, s.stick_y);
        if (hooks && hooks->on_mode0_accept && hooks->on_mode0_accept(hooks->user, &a, stored_mag, s.stick_y))
            return 8;
        return znet_input_contract_correction_is_significant(&s, &a, 0, &p) ? 0 : 9;
    }
    if (!same_buttons) return 0;
    // The analog path: only small moves of one analog intent are replaced.
    if (is_release(s, a, p)) return 0;
    if (!znet_input_contract_stick_looks_analog(s.stick_x, s.stick_y, &p) ||
        !znet_input_contract_stick_looks_analog(a.stick_x, a.stick_y, &p))
        return 0;
    if (!znet_input_contract_stick_same_analog_intent(s.stick_x, s.stick_y, a.stick_x, a.stick_y, &p))
        return 0;
    // Even a one-step move is refused when it crosses the gate, as 55 to 56 does by default.
    if (znet_input_contract_stick_dash_gate_disagree_x(s.stick_x, a.stick_x, &p)) return 0;
    const int dx = mag(int(s.stick_x) - int(a.stick_x));
    const int dy = mag(int(s.stick_y) - int(a.stick_y));
    const int m = dx > dy ? dx : dy;
    if (hooks) {
        if (hooks->on_score && hooks->on_score(hooks->user, dx, dy, p.wobble_max, s.predicted)) return 4;
        if (hooks->on_veto && hooks->on_veto(hooks->user)) return 0;
    } else if (s.predicted) {
        // Without hooks a predicted frame stops here, which is why the predicted branch below can
        // use hooks without a null test.
        return 0;
    }
    if (s.predicted) {
        if (m > p.adjust_max) return 0;
        return hooks->on_accept_predicted && hooks->on_accept_predicted(hooks->user) ? 7 : 0;
    }
    // For a stored frame that was not predicted, the defaults give 5 for a change up to 3, 6 for 4
    // to 12, and 0 beyond that.
    if (p.wobble_max != 0 && m <= p.wobble_max) return 5;
    if (p.wobble_max < p.adjust_max && m <= p.adjust_max) return 6;
    return 0;
}
