// Per-seat input history of a rollback session (the last 128 ticks of each
// seat's pad as it was simulated, real or invented, with hold-last and idle
// invention and promotion to confirmed) and the input contract: fixed rules
// that decide whether a confirmed stick input that differs from the
// prediction is a real correction or may replace it without a rollback.
#pragma once

#include <stdint.h>

// One seat's pad for one tick (16 bytes; the element of the controller's
// seal table too).
struct ZNetInputFrame {
    uint32_t tick;
    uint16_t buttons;   // active low, 0xFFFF nothing pressed
    int8_t stick_x;     // first analog byte of the pad minus 0x80
    int8_t stick_y;     // second analog byte minus 0x80
    uint8_t predicted;  // 1 when invented
    uint8_t valid;      // 1 when the slot holds a frame
    uint8_t pad_type;   // 0..3
    uint8_t analog2;    // third analog byte of the pad, as it is
    uint8_t analog3;    // fourth analog byte of the pad, as it is
    uint8_t zero[3];
};
static_assert(sizeof(ZNetInputFrame) == 16, "an input frame is 16 bytes");

inline constexpr int kZNetIhSeats = 8;
inline constexpr int kZNetIhTicks = 128;

// Caller-allocated; the frame of tick t of seat s sits at s * 128 + t % 128.
struct ZNetInputHistory {
    ZNetInputFrame frames[kZNetIhSeats * kZNetIhTicks];
    int32_t seat_count;                    // 1..8
    uint32_t invented;                     // frames written by the two invent operations
    uint32_t promoted;                     // frames written by znet_ih_promote
    ZNetInputFrame neutral[kZNetIhSeats];  // each seat's idle input
};

// Every operation returns 0 for a null record, a seat outside the seat
// count or a missing frame argument, else 1.
int znet_ih_reset(ZNetInputHistory* h, int seat_count);
// Seat 0..7: the idle input takes the frame's buttons, sticks, pad type
// and raw analog bytes.
int znet_ih_set_neutral(ZNetInputHistory* h, int seat, const ZNetInputFrame* frame);
// Stores a frame whose valid byte is set at its tick's slot.
int znet_ih_put(ZNetInputHistory* h, int seat, const ZNetInputFrame* frame);
// 1 and a copy when the slot holds exactly this tick.
int znet_ih_get(const ZNetInputHistory* h, int seat, uint32_t tick, ZNetInputFrame* out);
// A predicted frame at the tick from the last known frame of the 127 ticks
// before it (or the idle input): hold-last repeats its buttons and sticks,
// idle keeps only its pad type. Out may be null.
int znet_ih_invent_hold_last(ZNetInputHistory* h, int seat, uint32_t tick, ZNetInputFrame* out);
int znet_ih_invent_idle(ZNetInputHistory* h, int seat, uint32_t tick, ZNetInputFrame* out);
// Writes a valid frame into its slot as confirmed.
int znet_ih_promote(ZNetInputHistory* h, int seat, const ZNetInputFrame* frame);

// The contract's view of a frame.
struct ZNetInputContractFrame {
    uint32_t tick;
    uint16_t buttons;
    int8_t stick_x;
    int8_t stick_y;
    uint8_t predicted;  // 0 or 1
};

// A null frame gives all zeros; 0 without an out record.
int znet_ih_frame_to_contract(const ZNetInputFrame* frame, ZNetInputContractFrame* out);

struct ZNetInputContractParams {
    int32_t release_deadzone;  // released box; ordinary significance
    int32_t tip_deadzone;      // significance at the tip; push from rest
    int32_t wobble_max;        // largest change that is wobble
    int32_t adjust_max;        // largest change that is an adjustment
    int32_t analog_deadzone;   // a stick is analog only beyond it
    int32_t sign_min;          // magnitude from which signs must agree
    int32_t reserved;
    int32_t flip_min;          // magnitude above which opposite signs matter
    int32_t jump_max;          // change above which a correction always matters
    int32_t dash_gate;         // the game's dash threshold on X; 0 or less: off
    int8_t digital_magnitude;  // what digital directions produce; 0: off
};

void znet_input_contract_params_init_defaults(ZNetInputContractParams* p);

// Optional hooks of the replacement decision (the rollback controller keeps
// one table; the emulator fills only on_accept_predicted).
struct ZNetStickReplaceHooks {
    void* user;
    bool (*on_identical)(void* user, const ZNetInputContractFrame* arriving, int mode,
                         const ZNetInputContractParams* params);
    bool (*on_buttons_equal)(void* user, const ZNetInputContractFrame* arriving, int mode);
    bool (*on_score)(void* user, int dx, int dy, int wobble_max, int stored_predicted);
    bool (*on_veto)(void* user);
    bool (*on_accept_predicted)(void* user);
    bool (*on_mode0_accept)(void* user, const ZNetInputContractFrame* arriving, int stored_magnitude,
                            int stored_y);
};

bool znet_input_contract_stick_looks_analog(int8_t x, int8_t y, const ZNetInputContractParams* p);
bool znet_input_contract_stick_same_analog_intent(int8_t sx, int8_t sy, int8_t ax, int8_t ay,
                                                  const ZNetInputContractParams* p);
bool znet_input_contract_stick_dash_gate_disagree_x(int8_t sx, int8_t ax, const ZNetInputContractParams* p);
bool znet_input_contract_stick_replace_is_release(const ZNetInputContractFrame* stored,
                                                  const ZNetInputContractFrame* arriving,
                                                  const ZNetInputContractParams* p);
bool znet_input_contract_correction_is_significant(const ZNetInputContractFrame* stored,
                                                   const ZNetInputContractFrame* arriving, int tip,
                                                   const ZNetInputContractParams* p);

// Classes of a correction.
enum ZNetCorrectionClass : int {
    kZNetCorrectionButtons = 0,
    kZNetCorrectionRelease = 1,
    kZNetCorrectionPushFromRest = 2,
    kZNetCorrectionWobble = 3,
    kZNetCorrectionAdjust = 4,
    kZNetCorrectionOther = 5,
};
int znet_input_contract_classify_correction(const ZNetInputContractFrame* stored,
                                            const ZNetInputContractFrame* arriving,
                                            const ZNetInputContractParams* p);

// 0: a real correction (roll back); above 1: the arriving frame may replace
// the stored one in place (2 identical, 3 buttons-equal hook, 4 score hook,
// 5 wobble, 6 adjustment, 7 accepted prediction, 8 mode-0 hook, 9 not
// significant); 1: identical to a prediction the hook accepted. Mode 0 or 1;
// hooks may be null.
int znet_input_contract_stick_replace_decide(const ZNetInputContractFrame* stored,
                                             const ZNetInputContractFrame* arriving, int mode,
                                             const ZNetInputContractParams* p,
                                             const ZNetStickReplaceHooks* hooks);
