// The background compiler's status while none is part of this build:
// nothing is degraded. The background compiler replaces this file.

#include "native/overlay_loader_status.h"

extern "C" {

const char *autocompile_degraded_reason(void) { return nullptr; }
}
