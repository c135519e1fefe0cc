// Quoting arguments into one Windows command line, the inverse of the rules
// by which the C runtime splits it again.
#pragma once

#include <cstddef>

// Writes the quoted form of `arg` (null counts as empty) into buf (null:
// measure only), truncated and terminated to cap bytes. Returns the full
// quoted length without the terminator.
std::size_t psx_win_cmdline_quote(const char* arg, char* buf, std::size_t cap);
// The quoted arguments joined by single spaces, in a malloc'd string the
// caller frees ("" for argc <= 0); null when allocation fails.
char* psx_win_cmdline_join(int argc, char* const* argv);
