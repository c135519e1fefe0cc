// The dub builder's failure: a runtime_error with the message.
#pragma once

#include <stdexcept>

namespace ironveil::lumicast::lumicast_fail {

[[noreturn]] inline void fail(const char* message) { throw std::runtime_error(message); }

}  // namespace ironveil::lumicast::lumicast_fail
