// What a test needs of the machine that scripts/setup installs (the virtual
// X server, xdotool, user and network namespaces, coturn, the lavapipe
// Vulkan device, the disc tools). On a developer machine a missing one skips
// the test with the reason; under CI (CI=true) it fails the test with one
// line naming it, so a runner without it cannot report the test as passing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace test_common {

// True under CI: CI is "true" or "1".
inline bool on_ci() {
    const char* v = std::getenv("CI");
    return v && (std::strcmp(v, "true") == 0 || std::strcmp(v, "1") == 0);
}

// The test's outcome when a precondition is missing.
inline ::testing::TestPartResult::Type missing_precondition_outcome() {
    return on_ci() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline std::string missing_precondition_line(const std::string& what) {
    return on_ci() ? "tessary: missing on this CI machine: " + what : what;
}

}  // namespace test_common

// Ends the test (or its SetUp): skipped with `what` on a developer machine,
// failed with one line naming it under CI. More text may be streamed after.
#define TESSARY_MISSING(what)                                                                       \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__, "", ::test_common::missing_precondition_outcome()) \
           << ::test_common::missing_precondition_line(what)
