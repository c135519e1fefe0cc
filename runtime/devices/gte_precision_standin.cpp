// Neutral stand-in for the GTE's precise store of screen coordinates until
// PGXP exists: there is no precise value to carry into memory.

#include <stdint.h>

#include "psx_gte.h"

extern "C" void gte_precision_store_word(uint32_t, uint32_t) {}
