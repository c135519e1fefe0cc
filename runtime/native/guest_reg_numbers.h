// The guest's general registers the native stand-ins read and write by name.
#pragma once

#include <cstdint>

namespace guest_regs {

enum GuestReg : uint32_t {
    V0 = 2,
    V1 = 3,
    A0 = 4,
    A1 = 5,
    A2 = 6,
    T1 = 9,
    S0 = 16,
    S1 = 17,
    S2 = 18,
    S3 = 19,
    S4 = 20,
    S5 = 21,
    S6 = 22,
    S7 = 23,
    SP = 29,
    RA = 31
};

}  // namespace guest_regs
