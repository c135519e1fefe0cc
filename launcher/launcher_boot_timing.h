// Boot timing marks: with PSX_LAUNCHER_BOOT_TIMING (else LNG_BOOT_TIMING) set
// to a value not starting with "0", each mark prints the milliseconds since
// the previous mark and since the first one on standard error.
#pragma once

void launcher_boot_timing_mark(const char* label);
