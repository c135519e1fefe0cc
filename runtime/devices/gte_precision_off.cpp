// The GTE's precise hand-offs to memory while precise-vertex tracking is
// off: a store of screen coordinates carries no precise value, and a guest
// store has no shadow value to drop. Precise-vertex tracking replaces both
// when it is built.

#include <stdint.h>

#include "core/neighbour_services.h"
#include "psx_gte.h"

extern "C" {
void gte_precision_store_word(uint32_t, uint32_t) {}
void pgxp_invalidate_word(uint32_t) {}
}
