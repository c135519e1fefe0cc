// Registers the title's compiled-in mods before main runs. The mod
// runtime's activation refers to this file, so a program linking the
// runtime from its static library always keeps the registrations.

#include "mods/ironveil_plugins.h"

#include "mods/ironveil_widescreen.h"

namespace {

const int s_registered = iron_veil_register_widescreen();

}  // namespace

extern "C" int psx_ironveil_plugins_registered(void) { return s_registered; }
