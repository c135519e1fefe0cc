// The disc fingerprint the netplay tests' peers and sessions agree on.
#pragma once

namespace netplay_test {

inline constexpr char kFp[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

}  // namespace netplay_test
