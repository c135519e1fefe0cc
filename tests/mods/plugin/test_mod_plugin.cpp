// A compiled-in plugin that exists only in the mods tests: it registers
// from a static initialiser, and nothing refers to this file, so the test
// that finds its id shows registering objects survive the link.
#include "mods/mod_registry.h"

namespace {

int vblanks = 0;

void count_vblank() { ++vblanks; }

const bool registered = TessaryV4::mod_register_vblank_plugin("test-linked-plugin", count_vblank);

}  // namespace
