// Pad transforms while no mod can install one: no port has a transform, so
// no port presents a transform's type. The mod pad-transform registry
// replaces this file.

#include "host/mod_pad_transform.h"

int mod_pad_transform_initial_type(int) { return -1; }
