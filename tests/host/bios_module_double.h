// A stand-in for the native BIOS module builder in the host tests: it
// replaces the program's "no modules" answers (its functions are linked
// into the test program instead of those), builds nothing and, when asked,
// answers as a builder beside the executable would.
#pragma once

#include <cstdint>
#include <string>

namespace bios_module_double {

struct State {
    bool supported = false;       // modules can be built beside the executable
    std::uint32_t known_crc = 0;  // this CRC-32 (of a 512 KiB image) is SCPH-1001
    bool cached = false;          // the module is in the cache already
    bool build_fails = false;     // acquiring fails with `failure`
    std::string failure = "the toolchain beside the executable is missing";
    int acquired = 0;  // successful acquisitions
};

// The double's state; reset() returns it to "no modules" and forgets the
// backend it registered.
State& state();
void reset();

}  // namespace bios_module_double
