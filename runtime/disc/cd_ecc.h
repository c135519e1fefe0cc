// Reed-Solomon product code (P and Q parity) of CD-ROM data sectors.
#pragma once

#include <cstdint>

namespace PS1 {

// Writes the 12-byte sync pattern and the 276 parity bytes (P at 2076,
// Q at 2248) of a 2352-byte Mode 1 or Mode 2 Form 1 sector from its
// header and data. The parity of a Mode 2 sector (mode byte 15 is 2) does
// not cover the 4-byte address, which counts as zero.
void cd_ecc_regenerate(uint8_t* sector);

}  // namespace PS1
