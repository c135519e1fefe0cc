#pragma once
// A renderer backend that records every call the front door makes, with its
// arguments, and otherwise reads and writes the GPU's VRAM directly. Tests
// install it, drive the GPU ports and compare the recorded calls.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gpu/core/gpu.h"
#include "gpu/core/gpu_render.h"

namespace gputest {

struct Call {
    std::string op;
    std::vector<int64_t> a;
    bool operator==(const Call &o) const { return op == o.op && a == o.a; }
};

inline std::ostream &operator<<(std::ostream &os, const Call &c) {
    os << c.op << "(";
    for (size_t i = 0; i < c.a.size(); ++i) os << (i ? ", " : "") << c.a[i];
    return os << ")";
}

std::vector<Call> &calls();
// The recorded calls whose operation is one of the drawing, fill, copy or
// transfer operations (state setters left out).
std::vector<Call> draws();
std::vector<Call> named(const std::string &op);
// Whole table; tests may copy it and empty single slots.
const GpuBackendOps &recording_ops();

// Resets the GPU with the recording backend installed (VRAM cleared) and
// forgets the calls the reset made.
void reset_with_recorder(int clear_vram = 1);

// Writes GP0 words in order.
void gp0(std::initializer_list<uint32_t> words);

}  // namespace gputest
