// Registers the title's compiled-in mods before main runs. The mod
// runtime's activation refers to this file, so a program linking the
// runtime from its static library always keeps the registrations.

#include "mods/ironveil_plugins.h"

#include "mods/ironveil_widescreen.h"
#include "mods/lumicast_prepare.h"

namespace {

const int s_registered = iron_veil_register_widescreen() & iron_veil_register_lumicast();

}  // namespace

extern "C" int psx_ironveil_plugins_registered(void) { return s_registered; }
