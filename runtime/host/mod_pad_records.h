// The size-tagged records a mod exchanges with the host about pads: a
// controller source's state, a pad transform's registration, the frame it
// sees and the output it returns. Each begins with its size, which the host
// checks exactly.
#pragma once

#include <cstdint>

struct PSXModControllerState {
    std::uint32_t struct_size;  // 28
    std::uint32_t buttons;      // active-low button word, at most 0xFFFF
    std::uint32_t lx, ly, rx, ry;
    std::uint32_t analog;  // 1 analog, 0 digital
};

struct PSXModPadFrame {
    std::uint32_t struct_size;  // 44
    std::uint32_t port;
    std::uint32_t buttons;
    std::uint32_t lx, ly, rx, ry;
    std::uint32_t type;   // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    std::uint32_t flags;  // 1 gamepad, 2 left trigger, 4 right trigger, 8 from a source
    std::uint32_t l2, r2;
};

struct PSXModPadOutput {
    std::uint32_t struct_size;  // 40
    std::uint32_t buttons;
    std::uint32_t type;
    std::uint32_t lx, ly, rx, ry;
    std::uint32_t negcon_i, negcon_ii, negcon_l;
};

struct PSXModPadTransform;
// Returns nonzero when it wrote a result.
using PSXModPadTransformFn = int (*)(const PSXModPadFrame* frame, PSXModPadOutput* result,
                                     const PSXModPadTransform* registration, std::uint32_t port);
struct PSXModPadTransform {
    std::uint32_t struct_size;    // 24
    std::uint32_t allowed_types;  // bit n: type n may be output
    std::uint32_t initial_type;
    PSXModPadTransformFn callback;
};

// Fills the pre-filled state; returns nonzero when it did.
using PSXModControllerSourceFn = int (*)(PSXModControllerState* state);

constexpr std::uint32_t kModControllerStateSize = 28;
constexpr std::uint32_t kModPadFrameSize = 44;
constexpr std::uint32_t kModPadOutputSize = 40;
constexpr std::uint32_t kModPadTransformSize = 24;
static_assert(sizeof(PSXModControllerState) == kModControllerStateSize);
static_assert(sizeof(PSXModPadFrame) == kModPadFrameSize);
static_assert(sizeof(PSXModPadOutput) == kModPadOutputSize);
static_assert(sizeof(PSXModPadTransform) == kModPadTransformSize);
